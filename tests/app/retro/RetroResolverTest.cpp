// The "ombrix" scheme's answers over a page folder in a temporary folder: what each URL serves,
// with which type and headers, the paths that try to leave the folder, and the skin archive the
// page is served in place of the file.

#include "retro/RetroResolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PageUnzipper.h"
#include "SkinArchives.h"
#include "retro/RetroSkinStore.h"

namespace ombrix {
namespace {

using ombrix::testing::lastDirectory;
using ombrix::testing::littleSkin;

// What the page is served for a skin file that passes the check.
QByteArray served(const QByteArray& file) {
  return packSkinForPage(QStringLiteral("skin.wsz"), file).archive.value_or(QByteArray("refused"));
}

class RetroResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(QStringLiteral("retro/index.html"), "<html>");
    put(QStringLiteral("retro/js/main.JS"), "js");
    put(QStringLiteral("retro/js/mod.mjs"), "mjs");
    put(QStringLiteral("retro/retro.css"), "css");
    put(QStringLiteral("retro/data.json"), "{}");
    put(QStringLiteral("retro/a.png"), "png");
    put(QStringLiteral("retro/b.svg"), "svg");
    put(QStringLiteral("retro/notes"), "plain");
    put(QStringLiteral("retro/with space.txt"), "spaced");
    put(QStringLiteral("retro/skins/ombrix-classic.wsz"), littleSkin("builtin"));
    put(QStringLiteral("retro2/secret.txt"), "sibling");
    put(QStringLiteral("secret.txt"), "parent");
    put(QStringLiteral("Skins/My Skin.wsz"), littleSkin("mine"));
    put(QStringLiteral("Skins/ombrix-classic.wsz"), littleSkin("user-copy"));
    // A link in the skins folder to a file of the user's.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/secret.txt"),
                            tmp.path() + QStringLiteral("/Skins/passwd.wsz")));
  }

  void put(const QString& relative, const QByteArray& bytes) {
    const QString path = tmp.path() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  QString page() const { return tmp.path() + QStringLiteral("/retro"); }
  RetroResolver resolver() const {
    return RetroResolver(page(), retroSkinReader(page(), tmp.path() + QStringLiteral("/Skins")));
  }

  QTemporaryDir tmp;
};

struct UrlCase {
  const char* url;
  int status;
  QByteArray body;
  QByteArray type;
};

TEST_F(RetroResolverTest, AnswersEveryUrlAsTheTableSays) {
  const UrlCase cases[] = {
      {"ombrix://app/", 200, "<html>", "text/html"},
      {"ombrix://app", 200, "<html>", "text/html"},
      {"ombrix://app/index.html", 200, "<html>", "text/html"},
      {"ombrix://app/js/main.JS", 200, "js", "text/javascript"},
      {"ombrix://app/js/mod.mjs", 200, "mjs", "text/javascript"},
      {"ombrix://app/retro.css", 200, "css", "text/css"},
      {"ombrix://app/data.json", 200, "{}", "application/json"},
      {"ombrix://app/a.png", 200, "png", "image/png"},
      {"ombrix://app/b.svg", 200, "svg", "image/svg+xml"},
      {"ombrix://app/notes", 200, "plain", "application/octet-stream"},
      {"ombrix://app/with%20space.txt", 200, "spaced", "application/octet-stream"},
      {"ombrix://app/js/../index.html", 200, "<html>", "text/html"},
      {"ombrix://app/missing.html", 404, {}, {}},
      {"ombrix://app/js", 404, {}, {}},
      // Out of the page folder, however it is written.
      {"ombrix://app/../secret.txt", 404, {}, {}},
      {"ombrix://app/..%2Fsecret.txt", 404, {}, {}},
      {"ombrix://app/%2e%2e/secret.txt", 404, {}, {}},
      {"ombrix://app/%2E%2E%2Fsecret.txt", 404, {}, {}},
      {"ombrix://app/js/..%2F..%2Fsecret.txt", 404, {}, {}},
      {"ombrix://app/../retro2/secret.txt", 404, {}, {}},
      {"ombrix://app/..%2Fretro2%2Fsecret.txt", 404, {}, {}},
      {"ombrix://app/index.html%00.png", 404, {}, {}},
      {"ombrix://app/%00", 404, {}, {}},
      // Skins: the built-in one from the page folder, the others from the user's folder.
      {"ombrix://skins/ombrix-classic.wsz", 200, served(littleSkin("builtin")),
       "application/octet-stream"},
      {"ombrix://skins/My%20Skin.wsz", 200, served(littleSkin("mine")), "application/octet-stream"},
      {"ombrix://skins/nothing.wsz", 404, {}, {}},
      {"ombrix://skins/passwd.wsz", 404, {}, {}},
      {"ombrix://skins/", 404, {}, {}},
      {"ombrix://skins/..", 404, {}, {}},
      {"ombrix://skins/%2e%2e", 404, {}, {}},
      {"ombrix://skins/..%2Fsecret.txt", 404, {}, {}},
      {"ombrix://skins/My%20Skin.wsz%00", 404, {}, {}},
      // Other hosts, no host.
      {"ombrix://other/index.html", 404, {}, {}},
      {"ombrix:///index.html", 404, {}, {}},
      {"ombrix:index.html", 404, {}, {}},
  };
  const RetroResolver r = resolver();
  for (const UrlCase& c : cases) {
    const RetroAnswer a = r.answer(QUrl(QString::fromLatin1(c.url)));
    EXPECT_EQ(a.status, c.status) << c.url;
    EXPECT_EQ(a.body, c.body) << c.url;
    if (c.status == 200) {
      ASSERT_EQ(a.headers.size(), 4U) << c.url;
      EXPECT_EQ(a.header("Content-Type"), c.type) << c.url;
      EXPECT_EQ(a.header("Content-Length"), QByteArray::number(c.body.size())) << c.url;
      EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "ombrix://app") << c.url;
      EXPECT_EQ(a.header("Cache-Control"), "no-cache") << c.url;
    } else {
      EXPECT_TRUE(a.headers.empty()) << c.url;
    }
  }
}

TEST_F(RetroResolverTest, SkinNamesAreDecodedAndReducedToAFileName) {
  std::vector<QString> asked;
  const RetroResolver r(page(), [&](const QString& name) -> std::optional<QByteArray> {
    asked.push_back(name);
    return QByteArray("PK");
  });
  EXPECT_EQ(r.answer(QUrl(QStringLiteral("ombrix://skins/A%20B%23.wsz"))).status, 200);
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0], QStringLiteral("A B#.wsz"));

  // The window's reader keeps only the last path component.
  const RetroResolver::SkinData reader =
      retroSkinReader(page(), tmp.path() + QStringLiteral("/Skins"));
  EXPECT_EQ(reader(QStringLiteral("sub/dir/My Skin.wsz")), served(littleSkin("mine")));
  EXPECT_EQ(reader(QStringLiteral("../retro/skins/ombrix-classic.wsz")),
            served(littleSkin("builtin")));
}

// The page unpacks a skin with a reader of its own, which takes the last directory record of a
// file; the check's reader can take another. A file crafted for that is an ordinary little skin to
// the check and a 1 GiB bitmap to the page, whether the second record follows the first or hides
// in its comment (so that the first record ends the file, as a careful reader wants). The page is
// served an archive written from what the check unpacked: it holds the file the page reads of
// that, and nothing else.
TEST_F(RetroResolverTest, ASkinIsServedAsWhatTheCheckUnpackedNeverAsTheFileCame) {
  using Entries = std::vector<std::pair<QByteArray, uint32_t>>;
  constexpr uint32_t kGiB = 1024U * 1024U * 1024U;
  const QByteArray shown = ombrix::testing::bitmapBytes("shown");
  const QByteArray little =
      ombrix::testing::zipArchive({ombrix::testing::storedEntry("Little/main.bmp", shown),
                                   ombrix::testing::deflatedEntry("Little/readme.txt", "A skin.")});
  const QByteArray bomb =
      ombrix::testing::zipArchive({ombrix::testing::zerosEntry("main.bmp", 1024, kGiB, "BM")});
  const Entries checked = {{"MAIN.bmp", static_cast<uint32_t>(shown.size())}};
  const RetroResolver r = resolver();
  for (const bool inComment : {false, true}) {
    SCOPED_TRACE(inComment ? "the second record in the first one's comment" : "two records");
    const QByteArray crafted = ombrix::testing::twoDirectories(little, bomb, inComment);
    ASSERT_LT(crafted.size(), 1100 * 1024);
    ASSERT_EQ(checkSkinArchive(QStringLiteral("Crafted.wsz"), crafted), std::nullopt);
    ASSERT_EQ(lastDirectory(crafted), (Entries{{"main.bmp", kGiB}}));
    put(QStringLiteral("Skins/Crafted.wsz"), crafted);

    const RetroAnswer a = r.answer(QUrl(QStringLiteral("ombrix://skins/Crafted.wsz")));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(lastDirectory(a.body), checked);
    EXPECT_EQ(a.body.count(QByteArray("PK\x05\x06", 4)), 1) << "one directory record";
    EXPECT_EQ(a.body.indexOf(QByteArray("PK\x05\x06", 4)), a.body.size() - 22)
        << "the record ends the archive, with no comment";
    // Stored as unpacked, with sizes and checksums the check agrees with.
    EXPECT_TRUE(a.body.contains(shown));
    EXPECT_EQ(checkSkinArchive(QStringLiteral("Served.wsz"), a.body), std::nullopt);
  }
}

// The page's unzipper reads a name otherwise than the check does: it drops "." segments and
// resolves "..", and decodes overlong UTF-8 forms (with or without the archive's UTF-8 flag), so
// that "pledit.bmp/." or "x", C0 AF, "pledit.bmp" is the playlist's sheet to it, and the later
// entry takes the place of the honest one. Each of these names, on a bitmap declaring
// 16384 x 16384 added to the built-in skin, is read by the page as the app serves it: for every
// sheet, cursor and text file, the page finds the file the check read as that.
TEST(PageArchive, ThePageFindsEachFileWhereTheCheckReadIt) {
  using ombrix::testing::storedEntry;
  QFile file(QStringLiteral(OMBRIX_BUILT_IN_SKIN));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::optional<QByteArray> builtIn =
      packSkinForPage(QStringLiteral("classic.wsz"), file.readAll()).archive;
  ASSERT_TRUE(builtIn);
  const std::vector<ombrix::testing::ZipEntry> honest = ombrix::testing::storedEntries(*builtIn);
  // Each file as the player asks for it, and what it should find.
  std::map<QByteArray, std::optional<QByteArray>> expected = {{"NORMAL CUR", std::nullopt}};
  for (const ombrix::testing::ZipEntry& e : honest) {
    const QByteArray base = e.name.left(e.name.lastIndexOf('.')).toUpper();
    const QByteArray ext = e.name.mid(e.name.lastIndexOf('.') + 1).toLower();
    expected[base + ' ' + (ext == "cur" ? "CUR" : ext == "txt" ? "txt" : "(png|bmp)")] = e.packed;
  }
  ASSERT_TRUE(expected["PLEDIT (png|bmp)"] && expected["MAIN (png|bmp)"]);
  std::vector<QByteArray> queries;
  for (const auto& entry : expected) {
    queries.push_back(entry.first);
  }
  const QByteArray huge = ombrix::testing::rleBitmap(16384, 16384);
  const struct {
    const char* what;
    QByteArray name;
  } cases[] = {
      {"the built-in skin", {}},
      {"a \".\" segment", "pledit.bmp/."},
      {"a \"..\" segment", "pledit.bmp/x/.."},
      {"an overlong \"/\"", "x\xc0\xafpledit.bmp"},
      {"an overlong first letter", "\xc1\x90LEDIT.bmp"},
      {"an overlong last letter", "pledit.bm\xc1\xb0"},
      {"a backslash", "Skin\\pledit.bmp"},
      {"an empty segment", "Skin//pledit.bmp"},
      {"a control byte", "pledit\x01bmp"},
      {"a cursor's name with a \".\" segment", "normal.cur/."},
  };
  std::vector<QByteArray> served;
  std::vector<std::string> names;
  for (const auto& c : cases) {
    for (const uint16_t flags : {0, 0x0800}) {
      if (c.name.isEmpty() && flags != 0) {
        continue;
      }
      std::vector<ombrix::testing::ZipEntry> entries = honest;
      if (!c.name.isEmpty()) {
        entries.push_back(storedEntry(c.name, huge));
        entries.back().flags = flags;
      }
      const RetroSkinPack pack =
          packSkinForPage(QStringLiteral("Crafted.wsz"), ombrix::testing::zipArchive(entries));
      const std::string what = std::string(c.what) + (flags != 0 ? ", UTF-8 flag" : "");
      // Refused outright is as good (libzip takes a UTF-8 name with a control byte for damage).
      ASSERT_TRUE(pack.archive || !c.name.isEmpty()) << what;
      if (!pack.archive) {
        continue;
      }
      names.push_back(what);
      // Nothing but the skin's own files, under their plain names.
      EXPECT_EQ(lastDirectory(*pack.archive), lastDirectory(*builtIn)) << names.back();
      served.push_back(*pack.archive);
    }
  }
#ifdef OMBRIX_RETRO_VENDOR
  QString error;
  const QDir vendor(QStringLiteral(OMBRIX_RETRO_VENDOR));
  const QStringList bundles = vendor.entryList({QStringLiteral("*.js")}, QDir::Files);
  ASSERT_EQ(bundles.size(), 1) << "the player bundle alone in " << OMBRIX_RETRO_VENDOR;
  const std::vector<ombrix::testing::PageFiles> found =
      ombrix::testing::pageUnzip(vendor.filePath(bundles[0]), served, queries, &error);
  ASSERT_EQ(found.size(), served.size()) << error.toStdString();
  for (size_t i = 0; i < found.size(); ++i) {
    for (const QByteArray& query : queries) {
      const auto it = found[i].find(query);
      ASSERT_TRUE(it != found[i].end()) << names[i] << ": " << query.toStdString();
      EXPECT_TRUE(it->second == expected[query]) << names[i] << ": " << query.toStdString();
    }
  }
#else
  GTEST_SKIP() << "the player bundle is not installed: the page's reading is not checked";
#endif
}

TEST_F(RetroResolverTest, TheWebChannelClientIsServedAsOneOfThePagesScripts) {
  const RetroAnswer a = resolver().answer(QUrl(QStringLiteral("ombrix://app/js/qwebchannel.js")));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "text/javascript");
  EXPECT_TRUE(a.body.contains("QWebChannel = function")) << a.body.left(200).toStdString();
}

TEST_F(RetroResolverTest, WithoutAPageFolderOnlySkinsAreServed) {
  const RetroResolver r(QString(),
                        retroSkinReader(QString(), tmp.path() + QStringLiteral("/Skins")));
  EXPECT_EQ(r.answer(QUrl(QStringLiteral("ombrix://app/index.html"))).status, 404);
  EXPECT_EQ(r.answer(QUrl(QStringLiteral("ombrix://app/js/qwebchannel.js"))).status, 404);
  // With no page folder the built-in name is read from the user's folder, like any other.
  EXPECT_EQ(r.answer(QUrl(QStringLiteral("ombrix://skins/ombrix-classic.wsz"))).body,
            served(littleSkin("user-copy")));
}

}  // namespace
}  // namespace ombrix

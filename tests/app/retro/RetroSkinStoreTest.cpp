// The skin folder in temporary folders: listing and its order (regular files only), installing
// (the archive check, reuse of an identical file, safe names, clashes, the built-in name),
// removing, and reading by id without waiting on what is no file; the check itself over archives
// built here, zip bombs among them.

#include "retro/RetroSkinStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FifoTrap.h"
#include "SkinArchives.h"

namespace ombrix {
namespace {

using ombrix::testing::littleSkin;

class RetroSkinStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString folder() const { return tmp.path() + QStringLiteral("/Ombrix/Skins"); }
  RetroSkinStore store{folder()};

  void put(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder());
    QFile f(folder() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList files() const {
    return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  std::vector<QString> ids() const {
    std::vector<QString> out;
    for (const RetroSkin& s : store.skins()) {
      out.push_back(s.id);
    }
    return out;
  }
};

TEST_F(RetroSkinStoreTest, AMissingOrEmptyFolderListsOnlyTheBuiltInSkin) {
  ASSERT_EQ(store.skins(), std::vector<RetroSkin>{RetroSkinStore::builtIn()});
  QDir().mkpath(folder());
  ASSERT_EQ(store.skins().size(), 1U);
  EXPECT_EQ(store.skins()[0].name, QStringLiteral("Ombrix Classic"));
  EXPECT_EQ(store.skins()[0].id, QStringLiteral("ombrix-classic.wsz"));
}

TEST_F(RetroSkinStoreTest, ListsSkinFilesByNameAfterTheBuiltInSkin) {
  put(QStringLiteral("b.WSZ"), "PK1");
  put(QStringLiteral("a_skin.zip"), "PK2");
  put(QStringLiteral("notes.txt"), "PK3");
  put(QStringLiteral("A.wsz"), "PK4");
  put(QStringLiteral("Skin 10.wsz"), "PK5");
  put(QStringLiteral("Skin 9.wsz"), "PK6");
  QDir().mkpath(folder() + QStringLiteral("/folder.wsz"));
  const std::vector<RetroSkin> skins = store.skins();
  const std::vector<RetroSkin> expected = {
      RetroSkinStore::builtIn(),
      {QStringLiteral("A.wsz"), QStringLiteral("A")},
      {QStringLiteral("a_skin.zip"), QStringLiteral("a skin")},
      {QStringLiteral("b.WSZ"), QStringLiteral("b")},
      {QStringLiteral("Skin 9.wsz"), QStringLiteral("Skin 9")},
      {QStringLiteral("Skin 10.wsz"), QStringLiteral("Skin 10")},
  };
  EXPECT_EQ(skins, expected);
  EXPECT_EQ(store.skin(QStringLiteral("a_skin.zip"))->name, QStringLiteral("a skin"));
  EXPECT_EQ(store.skin(QStringLiteral("ombrix-classic.wsz")), RetroSkinStore::builtIn());
  EXPECT_FALSE(store.skin(QStringLiteral("notes.txt")));
}

TEST_F(RetroSkinStoreTest, InstallingRefusesBytesThatAreNotAZipArchive) {
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("P"), QByteArray("PNG..."), QByteArray("pk\x03\x04"),
        QByteArray("PK\x03\x04broken"), ombrix::testing::zipArchive({})}) {
    const RetroSkinInstall r = store.installSkin(QStringLiteral("Cool.wsz"), bytes);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, RetroSkinError::Kind::notASkin);
    EXPECT_EQ(r.error->description(),
              QStringLiteral("\u201CCool.wsz\u201D isn't a skin file (.wsz or .zip)."));
  }
  EXPECT_FALSE(QDir(folder()).exists()) << "nothing is created for a refused skin";
}

TEST_F(RetroSkinStoreTest, InstallingWritesAWszAndReusesAnIdenticalFile) {
  const RetroSkinInstall first = store.installSkin(QStringLiteral("Base.zip"), littleSkin());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first.skin, (RetroSkin{QStringLiteral("Base.wsz"), QStringLiteral("Base")}));
  const RetroSkinInstall again = store.installSkin(QStringLiteral("Other name.wsz"), littleSkin());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again.skin, *first.skin) << "the same bytes are the same skin";
  EXPECT_EQ(files(), QStringList{QStringLiteral("Base.wsz")});
  EXPECT_EQ(store.readSkin(QStringLiteral("Base.wsz")), littleSkin());
}

TEST_F(RetroSkinStoreTest, AClashGetsTheNextFreeNumber) {
  put(QStringLiteral("Base.wsz"), "PK-a");
  EXPECT_EQ(store.installSkin(QStringLiteral("Base.zip"), littleSkin("b")).skin->id,
            QStringLiteral("Base 2.wsz"));
  EXPECT_EQ(store.installSkin(QStringLiteral("Base.wsz"), littleSkin("c")).skin->id,
            QStringLiteral("Base 3.wsz"));
  // A folder of the candidate's name counts as taken too.
  QDir().mkpath(folder() + QStringLiteral("/Dir.wsz"));
  EXPECT_EQ(store.installSkin(QStringLiteral("Dir"), littleSkin("d")).skin->id,
            QStringLiteral("Dir 2.wsz"));
}

TEST_F(RetroSkinStoreTest, TheBuiltInNameIsNeverWritten) {
  const RetroSkinInstall r = store.installSkin(QStringLiteral("ombrix-classic.wsz"), littleSkin());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r.skin, (RetroSkin{QStringLiteral("ombrix-classic 2.wsz"),
                                QStringLiteral("ombrix-classic 2")}));
  EXPECT_EQ(files(), QStringList{QStringLiteral("ombrix-classic 2.wsz")});
}

TEST_F(RetroSkinStoreTest, RemovingDeletesOnlyAPlainUserSkinFile) {
  put(QStringLiteral("Gone.wsz"), "PK");
  put(QStringLiteral("ombrix-classic.wsz"), "PK-user");
  QFile outside(tmp.path() + QStringLiteral("/Ombrix/outside.wsz"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  store.removeSkin(QStringLiteral("ombrix-classic.wsz"));
  store.removeSkin(QStringLiteral("../outside.wsz"));
  store.removeSkin(QStringLiteral(".."));
  store.removeSkin(QStringLiteral("missing.wsz"));
  EXPECT_TRUE(outside.exists());
  EXPECT_EQ(files(), (QStringList{QStringLiteral("Gone.wsz"), QStringLiteral("ombrix-classic.wsz")}));
  store.removeSkin(QStringLiteral("Gone.wsz"));
  EXPECT_EQ(files(), QStringList{QStringLiteral("ombrix-classic.wsz")});
}

TEST_F(RetroSkinStoreTest, ReadingRefusesNamesThatLeaveTheFolder) {
  put(QStringLiteral("a.wsz"), "PK-a");
  EXPECT_EQ(store.readSkin(QStringLiteral("a.wsz")), QByteArray("PK-a"));
  for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."),
                             QStringLiteral("../Skins/a.wsz"), QStringLiteral("a.wsz\u0000x")}) {
    EXPECT_FALSE(store.readSkin(bad)) << bad.toStdString();
  }
}

TEST_F(RetroSkinStoreTest, AFolderThatCannotBeCreatedIsReportedAndNothingIsAdded) {
  QFile blocker(tmp.path() + QStringLiteral("/Ombrix"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should go
  blocker.close();
  const RetroSkinInstall r = store.installSkin(QStringLiteral("x.wsz"), littleSkin());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error->kind, RetroSkinError::Kind::io);
  EXPECT_EQ(store.skins().size(), 1U);
}

// Only regular files are skins: a link in the folder could stand for any file of the user's.
TEST_F(RetroSkinStoreTest, LinksInTheFolderAreNeitherListedNorRead) {
  put(QStringLiteral("Real.wsz"), littleSkin());
  QFile secret(tmp.path() + QStringLiteral("/secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("root:x:0:0");
  secret.close();
  ASSERT_TRUE(QFile::link(secret.fileName(), folder() + QStringLiteral("/Linked.wsz")));
  ASSERT_TRUE(
      QFile::link(folder() + QStringLiteral("/Real.wsz"), folder() + QStringLiteral("/Alias.wsz")));
  EXPECT_EQ(ids(), (std::vector<QString>{QStringLiteral("ombrix-classic.wsz"),
                                         QStringLiteral("Real.wsz")}));
  EXPECT_FALSE(store.readSkin(QStringLiteral("Linked.wsz")));
  EXPECT_FALSE(store.readSkin(QStringLiteral("Alias.wsz")));
  EXPECT_EQ(store.readSkin(QStringLiteral("Real.wsz")), littleSkin());
}

// A FIFO holds whoever opens it until some writer comes: a pool thread or the GUI thread, and
// then a quit that waits for them. A link to nothing is no skin either.
TEST_F(RetroSkinStoreTest, AFifoOrALinkToNothingIsNeitherListedNorWaitedOn) {
  put(QStringLiteral("Real.wsz"), littleSkin());
  ombrix::testing::FifoTrap fifo(folder() + QStringLiteral("/Stuck.wsz"));
  ASSERT_TRUE(fifo.made());
  ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/nothing.wsz"),
                          folder() + QStringLiteral("/Gone.wsz")));
  EXPECT_EQ(ids(), (std::vector<QString>{QStringLiteral("ombrix-classic.wsz"),
                                         QStringLiteral("Real.wsz")}));
  EXPECT_TRUE(fifo.runsWithoutWaiting([&] {
    const RetroSkinInstall r = store.installSkin(QStringLiteral("New.wsz"), littleSkin("new"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.skin->id, QStringLiteral("New.wsz"));
  })) << "the install read the FIFO while looking for an identical skin";
  for (const QString& id : {QStringLiteral("Stuck.wsz"), QStringLiteral("Gone.wsz")}) {
    EXPECT_TRUE(fifo.runsWithoutWaiting([&] {
      EXPECT_FALSE(store.readSkin(id));
      EXPECT_TRUE(store.checkSkin(id));
    })) << id.toStdString();
  }
  // A file the user chose: a FIFO is no skin, whatever its name says.
  EXPECT_TRUE(fifo.runsWithoutWaiting([&] {
    const RetroSkinRead read = readSkinFile(folder() + QStringLiteral("/Stuck.wsz"), 100);
    EXPECT_FALSE(read.bytes);
    EXPECT_EQ(read.error, QString());
  }));
  EXPECT_EQ(readSkinFile(folder() + QStringLiteral("/Real.wsz"), 100).bytes,
            littleSkin().left(100));
  EXPECT_FALSE(readSkinFile(folder() + QStringLiteral("/Gone.wsz"), 100).error.isEmpty());
}

TEST_F(RetroSkinStoreTest, AStoredSkinIsCheckedBeforeItIsUsed) {
  put(QStringLiteral("Good.wsz"), littleSkin());
  put(QStringLiteral("Bomb.wsz"), ombrix::testing::zipBomb(100'000));
  put(QStringLiteral("Big.wsz"), QByteArray(RetroSkinLimits::fileBytes + 1, 'P'));
  EXPECT_EQ(store.checkSkin(QStringLiteral("Good.wsz")), std::nullopt);
  EXPECT_EQ(store.checkSkin(QStringLiteral("Bomb.wsz"))->kind,
            RetroSkinError::Kind::unpacksTooLarge);
  EXPECT_EQ(store.checkSkin(QStringLiteral("Big.wsz"))->kind, RetroSkinError::Kind::tooLarge);
  EXPECT_FALSE(store.readSkin(QStringLiteral("Big.wsz"))) << "a file over the cap is not read";
  EXPECT_EQ(store.checkSkin(QStringLiteral("Missing.wsz"))->kind, RetroSkinError::Kind::damaged);
}

struct ArchiveCase {
  const char* what;
  QByteArray bytes;
  std::optional<RetroSkinError::Kind> refused;
};

QByteArray withByteChanged(QByteArray bytes, qsizetype at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

TEST(CheckSkinArchive, PassesRealSkinsAndRefusesWhatIsNoSkinOrUnpacksTooFar) {
  using ombrix::testing::deflatedEntry;
  using ombrix::testing::storedEntry;
  using ombrix::testing::zerosEntry;
  using ombrix::testing::zipArchive;
  using K = RetroSkinError::Kind;
  QFile builtIn(QStringLiteral(OMBRIX_BUILT_IN_SKIN));
  ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
  const QByteArray main = ombrix::testing::bitmapBytes("m");
  std::vector<ombrix::testing::ZipEntry> crowd;
  for (int i = 0; i < RetroSkinLimits::entries; ++i) {
    crowd.push_back(storedEntry("f" + QByteArray::number(i), "x"));
  }
  crowd.push_back(storedEntry("main.bmp", main));
  const QByteArray little = littleSkin();
  const qsizetype mainData = little.indexOf("BM");
  ombrix::testing::ZipEntry bzip2 = storedEntry("main.bmp", main);
  bzip2.method = 12;
  const uint32_t mib = 1024 * 1024;
  const ArchiveCase cases[] = {
      {"the built-in skin", builtIn.readAll(), std::nullopt},
      {"a little skin", little, std::nullopt},
      {"its main bitmap in a folder, any case", zipArchive({deflatedEntry("Skin/MAIN.BMP", main)}),
       std::nullopt},
      {"a skin of exactly the caps",
       zipArchive({zerosEntry("main.bmp", 4, 4 * mib, "BM"), zerosEntry("a.bmp", 4, 4 * mib),
                   zerosEntry("b.bmp", 4, 4 * mib), zerosEntry("c.bmp", 4, 4 * mib)}),
       std::nullopt},
      {"nothing", QByteArray(), K::notASkin},
      {"a signature and junk", QByteArray("PK\x03\x04 corrupt"), K::notASkin},
      {"an empty archive", zipArchive({}), K::notASkin},
      {"no main bitmap", zipArchive({storedEntry("readme.txt", "hi")}), K::notASkin},
      {"a main bitmap that is none", zipArchive({storedEntry("main.bmp", "GIF89a")}), K::notASkin},
      {"an empty main bitmap", zipArchive({storedEntry("main.bmp", "")}), K::notASkin},
      {"a file over the cap", QByteArray("PK") + QByteArray(RetroSkinLimits::fileBytes, 0),
       K::tooLarge},
      {"too many files", zipArchive(crowd), K::tooManyFiles},
      {"a bomb that says what it is", ombrix::testing::zipBomb(1024 * mib), K::unpacksTooLarge},
      {"a bomb that says it is small", ombrix::testing::zipBomb(100'000), K::unpacksTooLarge},
      {"a bomb that says it is empty", ombrix::testing::zipBomb(0), K::unpacksTooLarge},
      {"one file a byte over the cap",
       zipArchive({storedEntry("main.bmp", main), zerosEntry("big.bmp", 5, 4 * mib + 1)}),
       K::unpacksTooLarge},
      {"files under the cap one by one, over it together",
       zipArchive({zerosEntry("main.bmp", 4, 4 * mib, "BM"), zerosEntry("a.bmp", 4, 4 * mib),
                   zerosEntry("b.bmp", 4, 4 * mib), zerosEntry("c.bmp", 4, 4 * mib),
                   storedEntry("d.bmp", "x")}),
       K::unpacksTooLarge},
      {"a damaged bitmap (its checksum fails)", withByteChanged(little, mainData + 10), K::damaged},
      {"a method the page cannot unpack", zipArchive({bzip2}), K::damaged},
  };
  for (const ArchiveCase& c : cases) {
    const std::optional<RetroSkinError> refused =
        checkSkinArchive(QStringLiteral("S.wsz"), c.bytes);
    EXPECT_EQ(refused ? std::optional(refused->kind) : std::nullopt, c.refused) << c.what;
  }
}

TEST_F(RetroSkinStoreTest, ARefusedSkinIsToldWhyAndNothingIsWritten) {
  const struct {
    QByteArray bytes;
    RetroSkinError::Kind kind;
    const char* told;
  } cases[] = {
      {ombrix::testing::zipBomb(100'000), RetroSkinError::Kind::unpacksTooLarge,
       "\u201CCool.wsz\u201D unpacks to more than a skin needs (over 16 MB)."},
      {QByteArray(RetroSkinLimits::fileBytes + 1, 'P'), RetroSkinError::Kind::tooLarge,
       "\u201CCool.wsz\u201D is too large for a skin (over 8 MB)."},
      {withByteChanged(littleSkin(), littleSkin().indexOf("BM") + 10),
       RetroSkinError::Kind::damaged, "\u201CCool.wsz\u201D is damaged or can't be unpacked."},
  };
  for (const auto& c : cases) {
    const RetroSkinInstall r = store.installSkin(QStringLiteral("Cool.wsz"), c.bytes);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, c.kind);
    EXPECT_EQ(r.error->description(), QString::fromUtf8(c.told));
  }
  EXPECT_FALSE(QDir(folder()).exists()) << "nothing is created for a refused skin";
}

// A name of one character can still be too long for the file system once made safe.
TEST_F(RetroSkinStoreTest, ALongNameIsShortenedToFitAFileName) {
  const QString marks = QStringLiteral("a") + QString(300, QChar(0x0301));
  QString wide;
  for (int i = 0; i < 100; ++i) {
    wide += QStringLiteral("\U00020000");  // a letter of four bytes
  }
  for (const QString& name : {marks, wide, QString(300, QChar(0x4E2D))}) {
    const RetroSkinInstall first =
        store.installSkin(name + QStringLiteral(".wsz"), littleSkin("1"));
    ASSERT_TRUE(first) << (first.error ? first.error->description().toStdString() : "");
    const RetroSkinInstall second =
        store.installSkin(name + QStringLiteral(".zip"), littleSkin("2"));
    ASSERT_TRUE(second);
    for (const QString& id : {first.skin->id, second.skin->id}) {
      const QByteArray encoded = QFile::encodeName(id);
      EXPECT_LE(encoded.size(), 255);
      EXPECT_EQ(QString::fromUtf8(encoded), id) << "cut inside a character's bytes";
      EXPECT_TRUE(id.endsWith(QStringLiteral(".wsz")));
      EXPECT_EQ(store.readSkin(id), id == first.skin->id ? littleSkin("1") : littleSkin("2"));
    }
    EXPECT_EQ(second.skin->id, first.skin->id.chopped(4) + QStringLiteral(" 2.wsz"));
  }
}

struct NameCase {
  QString given;
  QString safe;
};

TEST(SkinDisplayName, KeepsLettersMarksNumbersAndAFewSigns) {
  const NameCase cases[] = {
      {QStringLiteral("  my/skin:blue .wsz"), QStringLiteral("my_skin_blue")},
      {QStringLiteral("   .wsz"), QStringLiteral("Skin")},
      {QStringLiteral("***"), QStringLiteral("___")},
      {QStringLiteral("Tab\there\nnbsp\u00A0.zip"), QStringLiteral("Tab_here_nbsp_")},
      {QStringLiteral("Caf\u00E9 (Ret-ro)_1.0.wsz"), QStringLiteral("Caf\u00E9 (Ret-ro)_1.0")},
      {QStringLiteral("no extension"), QStringLiteral("no extension")},
      {QStringLiteral("dir.v2/name"), QStringLiteral("dir.v2_name")},
      {QString(), QStringLiteral("Skin")},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(skinDisplayName(c.given), c.safe) << c.given.toStdString();
  }
  EXPECT_EQ(skinNameOfFile(QStringLiteral("___.wsz")), QStringLiteral("   "));
}

TEST(SkinDisplayName, IsCutToEightyCharacters) {
  EXPECT_EQ(skinDisplayName(QString(100, u'a') + QStringLiteral(".wsz")), QString(80, u'a'));
  // Characters, not code units: a letter with a combining mark is one.
  QString marked;
  for (int i = 0; i < 100; ++i) {
    marked += QStringLiteral("e\u0301");
  }
  EXPECT_EQ(skinDisplayName(marked), marked.left(160));
  // Within the bytes of a file name: whole characters while one fits, else whole code points.
  QString notes;
  for (int i = 0; i < 100; ++i) {
    notes += QStringLiteral("\U00020000");  // a letter of four bytes
  }
  EXPECT_EQ(skinDisplayName(notes), notes.left(2 * (kMaxNameBytes / 4)));
  const QString oneLong = QStringLiteral("a") + QString(300, QChar(0x0301));
  EXPECT_EQ(skinDisplayName(oneLong), oneLong.left(1 + (kMaxNameBytes - 1) / 2));
}

}  // namespace
}  // namespace ombrix

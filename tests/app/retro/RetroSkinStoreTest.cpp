// The skin folder in temporary folders: listing and its order (regular files only), installing
// (the archive check, reuse of an identical file, safe names, clashes, the built-in name),
// removing, and reading by id without waiting on what is no file; the check itself over archives
// built here, zip bombs among them.

#include "retro/RetroSkinStore.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FifoTrap.h"
#include "SkinArchives.h"
#include "retro/RetroSkinHashes.h"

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
  // The folder's files but the store's own hashes of them.
  QStringList files() const {
    QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(SkinHashes::fileName());
    return names;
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

// Every file opened in one folder, as the kernel reports it (inotify).
class FolderOpens {
 public:
  explicit FolderOpens(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(m_fd, 0);
    EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
  }
  ~FolderOpens() { ::close(m_fd); }
  Q_DISABLE_COPY(FolderOpens)

  // How often each file of `names` was opened since the last call.
  QHash<QString, int> of(const QStringList& names) {
    QHash<QString, int> counts;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
        if (names.contains(name)) {
          ++counts[name];
        }
        at += ssize_t(sizeof(inotify_event)) + event->len;
      }
    }
    return counts;
  }

 private:
  int m_fd;
};

// Adding a skin beside many others reads none of them: only a file of the new skin's size can
// hold its bytes, and of those only one whose kept hash is the skin's; that one is read to be
// sure. Skins that came by other means are hashed once, when a skin of their size comes.
TEST_F(RetroSkinStoreTest, AddingASkinBesideManyReadsNoneOfThemWhole) {
  QStringList installed;
  for (int i = 0; i < 40; ++i) {
    const QByteArray tag = QByteArray::number(1000 + i);
    const RetroSkinInstall r =
        store.installSkin(QString::fromLatin1("Skin " + tag), littleSkin(tag));
    ASSERT_TRUE(r);
    installed.append(r.skin->id);
  }
  const QByteArray fresh = littleSkin("2000");
  qsizetype sameSize = 0;
  for (const QString& id : installed) {
    sameSize += QFileInfo(folder() + u'/' + id).size() == fresh.size() ? 1 : 0;
  }
  ASSERT_GE(sameSize, 30) << "the test needs many skins of the new one's size";
  FolderOpens opens(folder());

  const RetroSkinInstall added = store.installSkin(QStringLiteral("Fresh.wsz"), fresh);
  ASSERT_TRUE(added);
  EXPECT_EQ(added.skin->id, QStringLiteral("Fresh.wsz"));
  EXPECT_EQ(opens.of(installed), (QHash<QString, int>{}));

  // The same bytes again: the one file that holds them is read, and it is the skin answered.
  const RetroSkinInstall again = store.installSkin(QStringLiteral("Copy.wsz"), littleSkin("1032"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.skin->id, QStringLiteral("Skin 1032.wsz"));
  EXPECT_EQ(opens.of(installed), (QHash<QString, int>{{QStringLiteral("Skin 1032.wsz"), 1}}));

  // Skins put there by an older version or by hand: no hashes. A skin of another size reads
  // none; one of their size reads each of its size once, and the next one none.
  QFile::remove(folder() + u'/' + SkinHashes::fileName());
  const RetroSkinInstall other =
      store.installSkin(QStringLiteral("Other.wsz"), littleSkin("a longer tag of its own"));
  ASSERT_TRUE(other);
  EXPECT_EQ(opens.of(installed), (QHash<QString, int>{}));
  ASSERT_EQ(littleSkin("3000").size(), fresh.size());
  ASSERT_TRUE(store.installSkin(QStringLiteral("Later.wsz"), littleSkin("3000")));
  const QHash<QString, int> hashed = opens.of(installed);
  EXPECT_EQ(hashed.size(), sameSize);
  for (auto it = hashed.cbegin(); it != hashed.cend(); ++it) {
    EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  }
  ASSERT_TRUE(store.installSkin(QStringLiteral("Last.wsz"), littleSkin("4000")));
  EXPECT_EQ(opens.of(installed), (QHash<QString, int>{}));

  // A skin file changed in place is hashed again, not taken for what it was.
  put(QStringLiteral("Skin 1007.wsz"), littleSkin("5000"));  // same size, new bytes
  const RetroSkinInstall changed = store.installSkin(QStringLiteral("New.wsz"), littleSkin("5000"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed.skin->id, QStringLiteral("Skin 1007.wsz"));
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
  EXPECT_EQ(files(),
            (QStringList{QStringLiteral("Gone.wsz"), QStringLiteral("ombrix-classic.wsz")}));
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
  // The headers of the largest bitmap a skin may hold, its pixels the zeros that follow.
  const QByteArray fullBitmap = ombrix::testing::bitmapFile({1024, 1024, 24, 0, 40});
  const ArchiveCase cases[] = {
      {"the built-in skin", builtIn.readAll(), std::nullopt},
      {"a little skin", little, std::nullopt},
      {"its main bitmap in a folder, any case", zipArchive({deflatedEntry("Skin/MAIN.BMP", main)}),
       std::nullopt},
      {"a skin of exactly the caps",
       zipArchive({zerosEntry("main.bmp", 4, 4 * mib, fullBitmap), zerosEntry("a.bmp", 4, 4 * mib),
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
       zipArchive({zerosEntry("main.bmp", 4, 4 * mib, fullBitmap), zerosEntry("a.bmp", 4, 4 * mib),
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

// The first bytes of a PNG file of `width` x `height`: its signature and header chunk.
QByteArray pngBytes(uint32_t width, uint32_t height) {
  QByteArray out("\x89PNG\r\n\x1a\n");
  const auto be32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.append(static_cast<char>((v >> shift) & 0xff));
    }
  };
  be32(13);
  out += "IHDR";
  be32(width);
  be32(height);
  out += QByteArray("\x08\x06\0\0\0", 5);  // 8 bits, RGBA
  be32(0);                                 // its checksum, which no reader here looks at
  return out;
}

// A cursor file whose directory lists pictures of these sides (0 stands for 256), each entry
// pointing at `picture`.
QByteArray cursorFile(std::initializer_list<uint8_t> sides, const QByteArray& picture) {
  using ombrix::testing::put16;
  using ombrix::testing::put32;
  QByteArray out;
  put16(out, 0);
  put16(out, 2);
  put16(out, static_cast<uint32_t>(sides.size()));
  const auto at = static_cast<uint32_t>(6 + 16 * sides.size());
  for (const uint8_t side : sides) {
    out.append(static_cast<char>(side));
    out.append(static_cast<char>(side));
    put16(out, 0);
    put16(out, 1);  // hot spot
    put16(out, 1);
    put32(out, static_cast<uint32_t>(picture.size()));
    put32(out, at);
  }
  return out + picture;
}

// An animated cursor: a RIFF "ACON" file with a header chunk, a "rate" chunk of `steps` entries
// when there are any, and one "icon" chunk a frame.
QByteArray animatedCursor(const std::vector<QByteArray>& frames, uint32_t steps = 0) {
  using ombrix::testing::put32;
  QByteArray list("fram");
  for (const QByteArray& frame : frames) {
    list += "icon";
    put32(list, static_cast<uint32_t>(frame.size()));
    list += frame;
    if (frame.size() % 2 != 0) {
      list += '\0';
    }
  }
  QByteArray body("ACONanih");
  put32(body, 36);
  put32(body, 36);
  put32(body, static_cast<uint32_t>(frames.size()));
  put32(body, static_cast<uint32_t>(frames.size()));
  body += QByteArray(20, '\0');
  put32(body, 1);  // frames are icons
  if (steps > 0) {
    body += "rate";
    put32(body, 4 * steps);
    for (uint32_t i = 0; i < steps; ++i) {
      put32(body, 1);
    }
  }
  body += "LIST";
  put32(body, static_cast<uint32_t>(list.size()));
  body += list;
  QByteArray out("RIFF");
  put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// An animated cursor as large as an entry may be with a frame at every 16 bytes: "icon", a size,
// and a cursor directory of 65,535 entries, which are the 16-byte steps after it, each a picture
// of 1 x 1.
QByteArray cursorOfOverlappingFrames() {
  using ombrix::testing::put32;
  const QByteArray step("icon\x10\0\0\0\0\0\2\0\xff\xff\x01\x01", 16);
  QByteArray body("ACON");
  body += step.repeated((RetroSkinLimits::entryBytes - 64) / step.size());
  QByteArray out("RIFF");
  put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// The page's engine makes room for every pixel a picture's header declares before it decodes a
// row: each file the page decodes as a picture must declare what a skin's pictures are, and say
// it as the engine reads it. The files are added to a skin whose main bitmap passes.
TEST(CheckSkinArchive, RefusesPicturesThatDeclareWhatNoSkinHas) {
  using ombrix::testing::bitmapFile;
  using ombrix::testing::rleBitmap;
  using ombrix::testing::storedEntry;
  using ombrix::testing::zipArchive;
  using K = RetroSkinError::Kind;
  const qint32 side = RetroSkinLimits::pictureSide;
  const QByteArray small = bitmapFile({32, 32, 24, 0, 40}, QByteArray(32 * 32 * 3, 'p'));
  const QByteArray dot = bitmapFile({1, 1, 24, 0, 40}, QByteArray(4, 'p'));
  struct Picture {
    const char* what;
    std::vector<std::pair<QByteArray, QByteArray>> files;
    bool refused;
  };
  const Picture cases[] = {
      {"a main bitmap of 1 KB declaring 16384 x 16384",
       {{"main.bmp", rleBitmap(16384, 16384)}},
       true},
      {"three sheets of 16384 x 16384",
       {{"pledit.bmp", rleBitmap(16384, 16384)},
        {"eqmain.bmp", rleBitmap(16384, 16384)},
        {"gen.bmp", rleBitmap(16384, 16384)}},
       true},
      {"a sheet at the side cap", {{"pledit.bmp", rleBitmap(side, side)}}, false},
      {"a sheet a pixel wider", {{"pledit.bmp", rleBitmap(side + 1, 1)}}, true},
      {"a sheet a pixel taller", {{"pledit.bmp", rleBitmap(1, side + 1)}}, true},
      {"sheets of the pixel cap in all",
       {{"main.bmp", rleBitmap(side, side)},
        {"eqmain.bmp", rleBitmap(side, side)},
        {"gen.bmp", rleBitmap(side, side)},
        {"genex.bmp", rleBitmap(side, side)}},
       false},
      {"a pixel over it",
       {{"main.bmp", rleBitmap(side, side)},
        {"eqmain.bmp", rleBitmap(side, side)},
        {"gen.bmp", rleBitmap(side, side)},
        {"genex.bmp", rleBitmap(side, side)},
        {"text.bmp", rleBitmap(1, 1)}},
       true},
      // Where and how the page finds its files.
      {"in a folder, in capitals", {{"Skin/PLEDIT.BMP", rleBitmap(16384, 16384)}}, true},
      // A name the page's unzipper would read otherwise is not handed to the page at all.
      {"in a folder written with a backslash, left out",
       {{"Skin\\gen.bmp", rleBitmap(16384, 16384)}},
       false},
      {"any character before the extension", {{"gen_bmp", rleBitmap(16384, 16384)}}, true},
      {"a sheet as PNG", {{"titlebar.png", pngBytes(16384, 16384)}}, true},
      {"a PNG of a sheet's size", {{"titlebar.png", pngBytes(344, 87)}}, false},
      {"a PNG named as a bitmap", {{"numbers.bmp", pngBytes(16384, 16384)}}, true},
      {"a bitmap the page never reads", {{"extra.bmp", rleBitmap(16384, 16384)}}, false},
      {"a file of another name ending alike", {{"mygen.bmp", rleBitmap(16384, 16384)}}, false},
      // Where a sheet or cursor is, only what skins have there.
      {"text where a sheet would be", {{"volume.bmp", "no picture at all"}}, true},
      {"nothing where a sheet would be", {{"volume.bmp", ""}}, true},
      {"an OS/2 bitmap array wrapping a huge bitmap",
       {{"pledit.bmp", QByteArray("BA") + QByteArray(12, '\0') + rleBitmap(16384, 16384)}},
       true},
      {"an OS/2 bitmap array wrapping a small one",
       {{"pledit.bmp", QByteArray("BA") + QByteArray(12, '\0') + rleBitmap(280, 186)}},
       true},
      // Header values the engine reads otherwise than a plain check would.
      {"stored top-down", {{"pledit.bmp", bitmapFile({280, -186, 24, 0, 40})}}, false},
      {"top-down and huge", {{"pledit.bmp", bitmapFile({280, -16384, 24, 0, 40})}}, true},
      {"top-down at the lowest height",
       {{"pledit.bmp", bitmapFile({280, INT32_MIN, 24, 0, 40})}},
       true},
      {"top-down and compressed", {{"pledit.bmp", bitmapFile({280, -186, 8, 1, 40})}}, true},
      {"no width", {{"pledit.bmp", bitmapFile({0, 186, 24, 0, 40})}}, true},
      {"a negative width", {{"pledit.bmp", bitmapFile({-280, 186, 24, 0, 40})}}, true},
      {"no height", {{"pledit.bmp", bitmapFile({280, 0, 24, 0, 40})}}, true},
      {"the old core header", {{"pledit.bmp", bitmapFile({280, 186, 8, 0, 12})}}, false},
      {"the old core header, huge", {{"pledit.bmp", bitmapFile({65535, 65535, 8, 0, 12})}}, true},
      {"the version 4 header", {{"pledit.bmp", bitmapFile({280, 186, 32, 3, 108})}}, false},
      {"the version 5 header", {{"pledit.bmp", bitmapFile({280, 186, 24, 0, 124})}}, false},
      {"a header size of no bitmap", {{"pledit.bmp", bitmapFile({280, 186, 24, 0, 44})}}, true},
      {"OS/2's long header", {{"pledit.bmp", bitmapFile({280, 186, 24, 0, 64})}}, true},
      {"a header cut short", {{"pledit.bmp", bitmapFile({280, 186, 24, 0, 40}).left(30)}}, true},
      {"a depth of 32", {{"pledit.bmp", bitmapFile({280, 186, 32, 0, 40})}}, false},
      {"a depth of 7", {{"pledit.bmp", bitmapFile({280, 186, 7, 0, 40})}}, true},
      {"RLE8 of 24 bits", {{"pledit.bmp", bitmapFile({280, 186, 24, 1, 40})}}, true},
      {"RLE4 of 8 bits", {{"pledit.bmp", bitmapFile({280, 186, 8, 2, 40})}}, true},
      {"bit fields of 16 bits", {{"pledit.bmp", bitmapFile({280, 186, 16, 3, 40})}}, false},
      {"bit fields of 1 bit", {{"pledit.bmp", bitmapFile({280, 186, 1, 3, 40})}}, true},
      {"a JPEG inside", {{"pledit.bmp", bitmapFile({280, 186, 0, 4, 40})}}, true},
      {"a compression of none", {{"pledit.bmp", bitmapFile({280, 186, 24, 9, 40})}}, true},
      // Kinds of picture the engine decodes that skins are not made of.
      {"a JPEG", {{"cbuttons.bmp", QByteArray("\xff\xd8\xff\xe0 jfif")}}, true},
      {"a GIF", {{"cbuttons.bmp", QByteArray("GIF89a\x01\0\x01\0")}}, true},
      {"a WebP", {{"cbuttons.png", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)}}, true},
      // Cursors: a file of pictures at most 256 a side, or an animated one of such files.
      {"a cursor", {{"normal.cur", cursorFile({32}, small)}}, false},
      {"a cursor of the largest sides", {{"normal.cur", cursorFile({0, 0}, small)}}, false},
      {"a cursor with an empty directory", {{"normal.cur", cursorFile({}, small)}}, true},
      {"a bitmap in a cursor's place", {{"PSIZE.CUR", rleBitmap(16384, 16384)}}, true},
      {"a small bitmap in a cursor's place", {{"PSIZE.CUR", rleBitmap(32, 32)}}, true},
      {"a PNG in a cursor's place", {{"PSIZE.CUR", pngBytes(32, 32)}}, true},
      {"an animated cursor with a frame in an OS/2 bitmap array",
       {{"normal.cur",
         animatedCursor({QByteArray("BA") + QByteArray(12, '\0') + rleBitmap(16384, 16384)})}},
       true},
      {"an animated cursor", {{"normal.cur", animatedCursor({cursorFile({32}, small)})}}, false},
      {"an animated cursor with a huge frame",
       {{"normal.cur", animatedCursor({cursorFile({32}, small), rleBitmap(16384, 16384)})}},
       true},
      {"an animated cursor of frames over the pixel cap",
       {{"normal.cur", animatedCursor(std::vector<QByteArray>(65, cursorFile({0}, small)))}},
       true},
      // The player writes every frame and every step into the page's style sheet, pictures or
      // not: a little file of many costs the page as much as large pictures do.
      {"an animated cursor of 30 frames and steps",
       {{"normal.cur", animatedCursor(std::vector<QByteArray>(30, cursorFile({32}, small)), 30)}},
       false},
      {"an animated cursor of 5,000 frames of 1 x 1",
       {{"normal.cur", animatedCursor(std::vector<QByteArray>(5000, cursorFile({1}, dot)))}},
       true},
      {"an animated cursor of 5,000 frames of no picture",
       {{"normal.cur", animatedCursor(std::vector<QByteArray>(5000, QByteArray()))}},
       true},
      {"an animated cursor of one frame and 5,000 steps",
       {{"normal.cur", animatedCursor({cursorFile({32}, small)}, 5000)}},
       true},
      // Read whole, the directories would take billions of steps.
      {"an animated cursor of overlapping frames",
       {{"normal.cur", cursorOfOverlappingFrames()}},
       true},
  };
  for (const Picture& c : cases) {
    std::vector<ombrix::testing::ZipEntry> entries;
    bool hasMain = false;
    for (const auto& [name, bytes] : c.files) {
      entries.push_back(storedEntry(name, bytes));
      hasMain = hasMain || name == "main.bmp";
    }
    if (!hasMain) {
      entries.push_back(storedEntry("main.bmp", bitmapFile({275, 116, 24, 0, 40})));
    }
    const std::optional<RetroSkinError> refused =
        checkSkinArchive(QStringLiteral("S.wsz"), zipArchive(entries));
    EXPECT_EQ(refused.has_value(), c.refused) << c.what;
    if (refused) {
      EXPECT_TRUE(refused->kind == K::pictureTooLarge || refused->kind == K::unfitPicture)
          << c.what << ": " << refused->description().toStdString();
    }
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
      {ombrix::testing::hugeBitmapSkin({"main.bmp", "Skin/pledit.bmp"}),
       RetroSkinError::Kind::pictureTooLarge,
       "\u201CCool.wsz\u201D has pictures too large for a skin: \u201CMAIN.bmp\u201D is over 1024 "
       "pixels a side, or takes them over 4 megapixels in all."},
      {ombrix::testing::zipArchive(
           {ombrix::testing::storedEntry("main.bmp", ombrix::testing::bitmapBytes("m")),
            ombrix::testing::storedEntry("Skin/Pledit.bmp", "GIF89a")}),
       RetroSkinError::Kind::unfitPicture,
       "\u201CCool.wsz\u201D: \u201CPLEDIT.bmp\u201D isn't a picture a skin can use (sprite "
       "sheets are BMP or PNG files, cursors CUR or ANI files)."},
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

// The skin folder in temporary folders: listing and its order, installing (signature, reuse of
// an identical file, safe names, clashes, the built-in name), removing, and reading by id.

#include "retro/RetroSkinStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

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
  for (const QByteArray& bytes : {QByteArray(), QByteArray("P"), QByteArray("PNG..."),
                                  QByteArray("pk\x03\x04")}) {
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
  const RetroSkinInstall first = store.installSkin(QStringLiteral("Base.zip"), "PK-one");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first.skin, (RetroSkin{QStringLiteral("Base.wsz"), QStringLiteral("Base")}));
  const RetroSkinInstall again = store.installSkin(QStringLiteral("Other name.wsz"), "PK-one");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again.skin, *first.skin) << "the same bytes are the same skin";
  EXPECT_EQ(files(), QStringList{QStringLiteral("Base.wsz")});
  EXPECT_EQ(store.readSkin(QStringLiteral("Base.wsz")), QByteArray("PK-one"));
}

TEST_F(RetroSkinStoreTest, AClashGetsTheNextFreeNumber) {
  put(QStringLiteral("Base.wsz"), "PK-a");
  EXPECT_EQ(store.installSkin(QStringLiteral("Base.zip"), "PK-b").skin->id,
            QStringLiteral("Base 2.wsz"));
  EXPECT_EQ(store.installSkin(QStringLiteral("Base.wsz"), "PK-c").skin->id,
            QStringLiteral("Base 3.wsz"));
  // A folder of the candidate's name counts as taken too.
  QDir().mkpath(folder() + QStringLiteral("/Dir.wsz"));
  EXPECT_EQ(store.installSkin(QStringLiteral("Dir"), "PK-d").skin->id, QStringLiteral("Dir 2.wsz"));
}

TEST_F(RetroSkinStoreTest, TheBuiltInNameIsNeverWritten) {
  const RetroSkinInstall r = store.installSkin(QStringLiteral("ombrix-classic.wsz"), "PK-mine");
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
  const RetroSkinInstall r = store.installSkin(QStringLiteral("x.wsz"), "PK");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error->kind, RetroSkinError::Kind::io);
  EXPECT_EQ(store.skins().size(), 1U);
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
}

}  // namespace
}  // namespace ombrix

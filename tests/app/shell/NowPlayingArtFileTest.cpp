/*
 * Drives the art file through real writes in a temporary folder and checks the result on disk:
 * path, mode bits, decoded size and which files remain. Writes may finish after setImage returns,
 * so the tests run the event loop until a URL appears, or for a fixed time when none should. The
 * second test covers the folder choice and an empty folder path.
 */
#include "shell/platform/NowPlayingArtFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed stat
// gives 0, which matches neither expected mode, so a missing path fails the check.
unsigned modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    return 0;
  }
  return st.st_mode & 07777u;
}

// Hidden is included so that dot-named leftovers count too.
QStringList filesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

TEST(NowPlayingArtFileTest, KeepsOnlyTheCurrentPictureReadableByTheUserAlone) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString dir = runtime.path() + u"/app"_s;
  NowPlayingArtFile art(dir);
  QSignalSpy changed(&art, &NowPlayingArtFile::urlChanged);

  art.setImage(u"a"_s, picture(8, 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !art.url().isEmpty(); }));
  const QString first = art.url().toLocalFile();
  EXPECT_EQ(modeOf(first), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(QImage(first, "PNG").size(), QSize(8, 4));
  art.setImage(u"a"_s, picture(8, 4));
  EXPECT_EQ(art.url().toLocalFile(), first) << "the same picture was written again";

  // The previous picture is gone at once. The new one may already have landed when its write
  // finished before setImage returned; otherwise there is no picture until it does.
  art.setImage(u"b"_s, picture(6, 6));
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(art.url().isEmpty() || art.url().toLocalFile() != first);
  // A picture superseded while it is written never lands (only c's file is left below).
  art.setImage(u"c"_s, picture(2, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !art.url().isEmpty(); }));
  // Gives a late write of b time to land, so the checks below would catch it.
  QTest::qWait(50);
  EXPECT_EQ(art.key(), u"c"_s);
  EXPECT_EQ(QImage(art.url().toLocalFile(), "PNG").size(), QSize(2, 3));
  EXPECT_EQ(filesIn(dir), QStringList{QFileInfo(art.url().toLocalFile()).fileName()});

  art.clear();
  EXPECT_TRUE(art.url().isEmpty());
  EXPECT_TRUE(filesIn(dir).isEmpty());
  // At least a appearing, a removed, c appearing and the clear; b may add more if it landed
  // briefly.
  EXPECT_GE(changed.count(), 4);
}

TEST(NowPlayingArtFileTest, WithoutARuntimeFolderNothingIsWritten) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  for (const QByteArray& value : {QByteArray(), QByteArray("relative/dir")}) {
    qputenv("XDG_RUNTIME_DIR", value);
    EXPECT_TRUE(NowPlayingArtFile::defaultDirectory().isEmpty()) << value.constData();
  }
  qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(NowPlayingArtFile::defaultDirectory(), u"/run/user/1000/io.ombrix.Ombrix"_s);
  qputenv("XDG_RUNTIME_DIR", saved);

  // Braces are needed: with parentheses this line would declare a function.
  NowPlayingArtFile art{QString()};
  art.setImage(u"a"_s, picture(4, 4));
  QTest::qWait(50);
  EXPECT_TRUE(art.url().isEmpty());
}

}  // namespace
}  // namespace ombrix

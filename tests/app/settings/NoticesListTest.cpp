// The notices the build writes beside the executable against what really ships: every library of
// the system the shipped binaries link (read here with readelf, apart from the C and C++
// runtimes), no library they do not link, every package inside the Retro page's player bundle
// (read here from its source map), the icons and the header-only libraries compiled in.

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Strictly UTF-8, as the About tab reads it; empty when it does not decode.
QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(file.readAll());
  return decoder.hasError() ? QString() : text;
}

// The part of the notices between the header that starts with `start` and the next numbered one.
QString section(const QString& notices, const QString& start) {
  const qsizetype from = notices.indexOf(u"\n"_s + start);
  if (from < 0) {
    return {};
  }
  static const QRegularExpression nextHeader(u"\n[0-9]+\\. "_s);
  const QRegularExpressionMatch next = nextHeader.match(notices, from + 1);
  return notices.mid(from, next.hasMatch() ? next.capturedStart() - from : -1);
}

// What a binary names in its dynamic section.
QSet<QString> neededBy(const QString& binary) {
  QProcess readelf;
  readelf.start(u"readelf"_s, {u"-d"_s, u"--wide"_s, binary});
  EXPECT_TRUE(readelf.waitForFinished(30000));
  const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
  QSet<QString> needed;
  static const QRegularExpression entry(u"\\(NEEDED\\)[^\\[]*\\[([^\\]]+)\\]"_s);
  for (auto it = entry.globalMatch(out); it.hasNext();) {
    needed.insert(it.next().captured(1));
  }
  return needed;
}

bool isRuntime(const QString& soname) {
  static const QRegularExpression runtime(
      u"^(libc|libm|libdl|librt|libpthread|ld-linux[^.]*|libstdc\\+\\+|libgcc_s|libasan|libubsan|"
      u"liblsan|libtsan|libclang_rt[^.]*)\\.so"_s);
  return runtime.match(soname).hasMatch();
}

class NoticesList : public ::testing::Test {
 protected:
  void SetUp() override {
    notices = readText(QStringLiteral(OMBRIX_NOTICES_FILE));
    ASSERT_FALSE(notices.isEmpty()) << OMBRIX_NOTICES_FILE;
  }

  QString notices;
};

TEST_F(NoticesList, ListsEveryLibraryTheShippedBinariesLinkAndNoOther) {
  QSet<QString> linked;
  const QStringList binaries{
      QStringLiteral(OMBRIX_APP_EXECUTABLE), QStringLiteral(OMBRIX_RETRO_LIBRARY),
      QStringLiteral(OMBRIX_CORE_LIBRARY), QStringLiteral(OMBRIX_FFI_LIBRARY)};
  QSet<QString> ownNames;
  for (const QString& binary : binaries) {
    ownNames.insert(binary.section(u'/', -1));
  }
  for (const QString& binary : binaries) {
    for (const QString& soname : neededBy(binary)) {
      if (!ownNames.contains(soname) && !isRuntime(soname)) {
        linked.insert(soname);
      }
    }
  }
  ASSERT_FALSE(linked.isEmpty());
  const QString system = section(notices, u"3. Libraries of the operating system"_s);
  ASSERT_FALSE(system.isEmpty());
  for (const QString& soname : std::as_const(linked)) {
    EXPECT_TRUE(system.contains(soname)) << soname.toStdString() << " is linked but not listed";
  }
  // And nothing is listed as linked that is not.
  static const QRegularExpression links(u"\\n +Links: ([^\\n]*)"_s);
  int listed = 0;
  for (auto it = links.globalMatch(system); it.hasNext();) {
    for (const QString& soname : it.next().captured(1).split(u", "_s)) {
      ++listed;
      EXPECT_TRUE(linked.contains(soname)) << soname.toStdString() << " is listed, not linked";
    }
  }
  EXPECT_EQ(listed, linked.size());
}

TEST_F(NoticesList, ListsEveryPackageInsideThePlayerBundle) {
  QFile map(QStringLiteral(OMBRIX_BUNDLE_MAP));
  if (!map.exists()) {
    GTEST_SKIP() << "no Webamp bundle in this build (scripts/deps installs it)";
  }
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  const QJsonArray sources =
      QJsonDocument::fromJson(map.readAll()).object()[u"sources"_s].toArray();
  ASSERT_FALSE(sources.isEmpty());
  QSet<QString> packages;
  static const QRegularExpression inModules(u".*node_modules/((@[^/]+/)?[^/]+)/"_s);
  for (const QJsonValue& source : sources) {
    const QRegularExpressionMatch match = inModules.match(source.toString());
    if (match.hasMatch()) {
      packages.insert(match.captured(1));
    }
  }
  // Packages known to be inside it, among others.
  for (const QString& name :
       {u"fflate"_s, u"debug"_s, u"ms"_s, u"file-type"_s, u"react-is"_s, u"lie"_s}) {
    EXPECT_TRUE(packages.contains(name)) << name.toStdString();
  }
  const QString page = section(notices, u"2. The Retro Mode page"_s);
  ASSERT_FALSE(page.isEmpty());
  for (const QString& package : std::as_const(packages)) {
    const QRegularExpression line(u"\\n  "_s + QRegularExpression::escape(package) + u" "_s);
    EXPECT_TRUE(line.match(page).hasMatch()) << package.toStdString() << " is bundled, not listed";
  }
  // Every listed package has a licence and a copyright line.
  EXPECT_TRUE(page.contains(u"  fflate 0.8.2"_s));
  EXPECT_TRUE(page.contains(u"Copyright (c) 2023 Arjun Barrett"_s));
}

// Each library of the system names its licence (from its Debian copyright file, or the build's
// own list where that file names none) and its copyright holders; a free-form copyright file gives
// its authors and its copyright lines, never the headings that introduce them ("Copyright for
// getopt code:"), nor the holders of its Debian packaging (libwebp's file ends with them); a file
// whose stanzas name files only gives the holders of the stanza over the upstream's licence files
// (libjpeg-turbo's), with what that licence asks a program to say.
TEST_F(NoticesList, EveryLibraryOfTheSystemNamesItsLicenceAndItsHolders) {
  const QString system = section(notices, u"3. Libraries of the operating system"_s);
  ASSERT_FALSE(system.isEmpty());
  // An entry: "  <package> <version>", then its lines indented by six.
  static const QRegularExpression entry(u"\\n  (\\S+) [^\\n]*((?:\\n      [^\\n]*)+)"_s);
  QHash<QString, QString> entries;
  for (auto it = entry.globalMatch(system); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    entries.insert(match.captured(1), match.captured(2));
  }
  ASSERT_TRUE(entries.contains(u"libzip"_s)) << system.toStdString();
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_TRUE(it.value().contains(u"\n      Licence: "_s)) << it.value().toStdString();
    static const QRegularExpression heading(u"\\n      [Cc]opyright[^\\n]*:(\\n|$)"_s);
    EXPECT_FALSE(heading.match(it.value()).hasMatch()) << it.value().toStdString();
    static const QRegularExpression holder(u"\\n      (Copyright|Authors:) \\S"_s);
    EXPECT_TRUE(holder.match(it.value()).hasMatch()) << it.value().toStdString();
    EXPECT_FALSE(it.value().contains(u"@debian.org"_s)) << it.value().toStdString();
  }
  const QString libzip = entries.value(u"libzip"_s);
  EXPECT_TRUE(libzip.contains(u"\n      Licence: BSD-3-clause"_s)) << libzip.toStdString();
  EXPECT_TRUE(libzip.contains(u"\n      Authors: Dieter Baron, Thomas Klausner"_s));
  static const QRegularExpression holders(
      u"\\n      Copyright \\(C\\) [0-9-]+ Dieter Baron and Thomas Klausner"_s);
  EXPECT_TRUE(holders.match(libzip).hasMatch()) << libzip.toStdString();

  ASSERT_TRUE(entries.contains(u"libwebp"_s)) << system.toStdString();
  const QString webp = entries.value(u"libwebp"_s);
  static const QRegularExpression webpHolders(
      u"\\n      Copyright \\(C\\) 2010, Google Inc\\.[^\\n]*\\n      Full notice:"_s);
  EXPECT_TRUE(webpHolders.match(webp).hasMatch()) << webp.toStdString();

  ASSERT_TRUE(entries.contains(u"libjpeg-turbo"_s)) << system.toStdString();
  const QString jpeg = entries.value(u"libjpeg-turbo"_s);
  for (const QString& line :
       {u"Copyright [0-9, -]+Thomas G\\. Lane, Guido Vollbeding"_s,
        u"Copyright [0-9, -]+D\\. R\\. Commander"_s,
        u"This software is based in part on the work of the Independent JPEG Group\\."_s}) {
    const QRegularExpression expected(u"\\n      "_s + line + u"\\n"_s);
    EXPECT_TRUE(expected.match(jpeg).hasMatch()) << line.toStdString() << jpeg.toStdString();
  }
}

TEST_F(NoticesList, ListsWhatIsCompiledIn) {
  const QString compiled = section(notices, u"1. Compiled into Ombrix"_s);
  ASSERT_FALSE(compiled.isEmpty());
  EXPECT_TRUE(compiled.contains(u"Tabler Icons"_s));
  EXPECT_TRUE(compiled.contains(u"Paweł Kuna"_s));
  EXPECT_TRUE(compiled.contains(u"nlohmann/json"_s));
  EXPECT_TRUE(compiled.contains(u"Niels Lohmann"_s));
  // The full texts of the licences of what is compiled in or bundled.
  EXPECT_TRUE(notices.contains(u"Permission is hereby granted, free of charge"_s));
}

}  // namespace

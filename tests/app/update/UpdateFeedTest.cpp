/*
 * Pins down the updater's decisions that need no network: how two versions compare, when an entry
 * is newer than the running one, which feed entries survive parsing and which of them is offered.
 * The tests are tables of cases run through one loop. The parsing cases start from one good entry
 * and change a single key, so a failing case points at the rule for that key.
 */
#include "shell/update/UpdateFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ombrix::update {
namespace {

struct VersionCase {
  const char* a;
  const char* b;
  // Sign of a compared with b; nullopt when the two cannot be compared because one is malformed.
  std::optional<int> order;
};

// Missing parts count as zero, so 1.4 equals 1.4.0. Pre-release parts compare one by one: numbers
// by value, so beta.0010 is above beta.9, a number below a word, and a shorter list below a longer
// one that starts the same. A leading v, a space, a line break, an empty text or a fifth number
// makes a version invalid.
TEST(UpdateVersionTest, OrdersVersionsNumericallyAndReleasesAbovePreReleases) {
  const VersionCase cases[] = {
      {"1.4", "1.4.0", 0},
      {"1.10.0", "1.9.9", 1},
      {"2", "10", -1},
      {"1.4.0-beta.2", "1.4.0", -1},
      {"1.4.0-beta.2", "1.4.0-beta.10", -1},
      {"1.4.0-beta.0010", "1.4.0-beta.9", 1},
      {"1.4.0-1", "1.4.0-alpha", -1},
      {"1.4.0-beta", "1.4.0-beta.1", -1},
      {"1.4.0-rc.1", "1.4.0-beta.5", 1},
      {"v1.2", "1.2", std::nullopt},
      {"1.2 beta", "1.2", std::nullopt},
      {"1.2\nbuild=9", "1.2", std::nullopt},
      {"", "1.2", std::nullopt},
      {"1.2.3.4.5", "1.2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto a = QString::fromUtf8(c.a);
    const auto b = QString::fromUtf8(c.b);
    EXPECT_EQ(compareVersions(a, b), c.order) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign; otherwise the newest entry would depend on the order
    // of the feed.
    if (c.order) {
      EXPECT_EQ(compareVersions(b, a), -*c.order) << c.b << " vs " << c.a;
    }
  }
}

// The running version is 0.1.0 build 5. Build 6 of it is newer, while an empty build or x7 is no
// number and so never newer. A differing version decides alone: 0.0.9 stays older even with build
// 99.
TEST(UpdateVersionTest, SameVersionIsNewerOnlyWithAHigherNumericBuild) {
  struct Case {
    const char* version;
    const char* build;
    bool newer;
  };
  const Case cases[] = {
      {"0.1.0", "6", true},   {"0.1.0", "5", false},  {"0.1.0", "4", false}, {"0.1.0", "", false},
      {"0.1.0", "x7", false}, {"0.0.9", "99", false}, {"0.1.1", "1", true},
  };
  for (const auto& c : cases) {
    UpdateEntry entry;
    entry.version = QString::fromUtf8(c.version);
    entry.build = QString::fromUtf8(c.build);
    EXPECT_EQ(isNewer(entry, QStringLiteral("0.1.0"), QStringLiteral("5")), c.newer)
        << c.version << " (" << c.build << ")";
  }
}

// Has a valid value under each key the cases below change. The checksum is 64 hex digits for 32
// bytes, and the signature is the base64 of 64 bytes; only their form matters here, as parsing
// does not verify them.
QJsonObject goodEntry() {
  return QJsonObject{
      {QStringLiteral("version"), QStringLiteral("1.2.0")},
      {QStringLiteral("build"), QStringLiteral("120")},
      {QStringLiteral("channel"), QStringLiteral("beta")},
      {QStringLiteral("url"), QStringLiteral("https://updates.example/Ombrix-1.2.0.AppImage")},
      {QStringLiteral("length"), 1000},
      {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
      {QStringLiteral("ed25519"), QString::fromLatin1(QByteArray(64, 'x').toBase64())},
  };
}

QByteArray feedWith(const QJsonObject& entry) {
  return QJsonDocument(QJsonObject{{QStringLiteral("entries"), QJsonArray{entry}}}).toJson();
}

// A bad entry is dropped and counted in skipped, and the feed as a whole still parses. One
// malformed release therefore does not make the feed unreadable.
TEST(UpdateFeedTest, KeepsWellFormedEntriesAndSkipsTheRest) {
  struct Case {
    const char* name;
    const char* key;
    QJsonValue value;  // undefined removes the key
    bool kept;
  };
  const Case cases[] = {
      {"as written", "version", QStringLiteral("1.2.0"), true},
      {"no build", "build", QJsonValue::Undefined, true},
      {"no channel means stable", "channel", QJsonValue::Undefined, true},
      {"http download", "url", QStringLiteral("http://updates.example/Ombrix"), false},
      {"relative download", "url", QStringLiteral("/Ombrix"), false},
      {"unknown channel", "channel", QStringLiteral("nightly"), false},
      {"version with a space", "version", QStringLiteral("1.2 beta"), false},
      {"build with a line break", "build", QStringLiteral("12\nchannel=stable"), false},
      {"fractional length", "length", 1000.5, false},
      {"zero length", "length", 0, false},
      {"length as text", "length", QStringLiteral("1000"), false},
      {"short checksum", "sha256", QString(63, QLatin1Char('a')), false},
      {"checksum not hex", "sha256", QString(64, QLatin1Char('g')), false},
      {"signature not base64", "ed25519", QStringLiteral("!!!"), false},
      {"short signature", "ed25519", QString::fromLatin1(QByteArray(63, 'x').toBase64()), false},
      {"no signature", "ed25519", QJsonValue::Undefined, false},
  };
  for (const auto& c : cases) {
    auto entry = goodEntry();
    if (c.value.isUndefined()) {
      entry.remove(QString::fromLatin1(c.key));
    } else {
      entry.insert(QString::fromLatin1(c.key), c.value);
    }
    const auto feed = parseUpdateFeed(feedWith(entry));
    ASSERT_TRUE(feed) << c.name;
    EXPECT_EQ(feed->entries.size(), c.kept ? 1 : 0) << c.name;
    EXPECT_EQ(feed->skipped, c.kept ? 0 : 1) << c.name;
  }

  const auto feed = parseUpdateFeed(feedWith(goodEntry()));
  ASSERT_TRUE(feed && feed->entries.size() == 1);
  // The pairs "aa" are decoded: 64 digits become 32 bytes of 0xaa.
  EXPECT_EQ(feed->entries[0].sha256, QByteArray(32, '\xaa'));
  EXPECT_EQ(feed->entries[0].displayVersion(), QStringLiteral("1.2.0 (120)"));

  auto plain = goodEntry();
  plain.remove(QStringLiteral("channel"));
  EXPECT_EQ(parseUpdateFeed(feedWith(plain))->entries[0].channel, QStringLiteral("stable"));
}

// Unlike a bad entry, a document of the wrong shape gives no feed at all. The last one is valid
// JSON with an entries array, but its padding alone is kMaxFeedBytes long, so the whole exceeds
// the limit.
TEST(UpdateFeedTest, RefusesDocumentsThatAreNotAFeed) {
  const QByteArray documents[] = {
      "not json",
      "[]",
      R"({"entries": {}})",
      R"({"items": []})",
      "{\"entries\": [], \"pad\": \"" + QByteArray(kMaxFeedBytes, 'x') + "\"}",
  };
  for (const auto& doc : documents) {
    EXPECT_FALSE(parseUpdateFeed(doc)) << doc.left(40).constData();
  }
}

TEST(UpdateFeedTest, OffersTheNewestEntryOfAnAllowedChannelAboveTheRunningVersion) {
  struct Entry {
    const char* version;
    const char* channel;
  };
  struct Case {
    const char* name;
    QList<Entry> entries;
    QSet<QString> allowed;
    const char* offered;  // nullptr: nothing
  };
  const QSet<QString> beta{QStringLiteral("beta")};
  const Case cases[] = {
      {"stable skips a newer beta", {{"0.2.0", "stable"}, {"0.3.0", "beta"}}, {}, "0.2.0"},
      {"beta takes the newer beta", {{"0.2.0", "stable"}, {"0.3.0", "beta"}}, beta, "0.3.0"},
      {"beta still gets a newer stable", {{"0.4.0", "stable"}, {"0.3.0", "beta"}}, beta, "0.4.0"},
      {"only a beta, on stable", {{"0.3.0", "beta"}}, {}, nullptr},
      {"older and equal never", {{"0.0.9", "stable"}, {"0.1.0", "stable"}}, beta, nullptr},
      {"a release outranks its pre-release",
       {{"0.2.0-beta.1", "beta"}, {"0.2.0", "stable"}},
       beta,
       "0.2.0"},
      {"pre-release of the running version", {{"0.1.0-beta.3", "beta"}}, beta, nullptr},
  };
  for (const auto& c : cases) {
    QList<UpdateEntry> entries;
    for (const auto& e : c.entries) {
      UpdateEntry entry;
      entry.version = QString::fromLatin1(e.version);
      entry.channel = QString::fromLatin1(e.channel);
      entries.append(entry);
    }
    // The entries carry no build and neither does the running version, so 0.1.0 against 0.1.0 is a
    // plain tie and nothing is offered.
    const auto offered = selectUpdate(entries, c.allowed, QStringLiteral("0.1.0"), QString());
    if (c.offered == nullptr) {
      // The message is built only when the check fails, so offered is read only when it holds an
      // entry.
      EXPECT_FALSE(offered) << c.name << ": offered " << offered->version.toStdString();
    } else {
      ASSERT_TRUE(offered) << c.name;
      EXPECT_EQ(offered->version, QString::fromLatin1(c.offered)) << c.name;
    }
  }
}

}  // namespace
}  // namespace ombrix::update

/*
 * Turns the feed's JSON into checked entries, orders versions, picks the update to offer and
 * builds the text its signature covers. parseUpdateFeed passes each array element through
 * readEntry, which accepts it whole or rejects it, so later code can rely on the formats and
 * ranges tested there. selectUpdate rests on isNewer, which rests on compareVersions; a version
 * that cannot be read makes the answer "not newer". The functions keep no state between calls
 * apart from compiled patterns.
 */
#include "shell/update/UpdateFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ombrix::update {

namespace {

// Numbers of at most 9 digits each, so every part fits an integer; pre-release identifiers as
// semantic versions write them. No other characters, so a version never spans lines of the
// signed text.
const QRegularExpression& versionPattern() {
  // "1.4.0-beta.2" yields "1.4.0" and "beta.2". A fifth number, a leading "v" or a "+" suffix
  // makes the match fail.
  static const QRegularExpression pattern(QStringLiteral(
      "^([0-9]{1,9}(?:\\.[0-9]{1,9}){0,3})(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?$"));
  return pattern;
}

// The empty string matches because the build is optional. "140a" is accepted too, but isNewer
// cannot rank it against another build of the same version.
const QRegularExpression& buildPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z.]{0,32}$"));
  return pattern;
}

struct Version {
  QList<qint64> numbers;
  QStringList preRelease;
};

std::optional<Version> readVersion(const QString& text) {
  const auto match = versionPattern().match(text);
  if (!match.hasMatch()) {
    return std::nullopt;
  }
  Version version;
  for (const auto& part : match.captured(1).split(QLatin1Char('.'))) {
    version.numbers.append(part.toLongLong());
  }
  if (match.hasCaptured(2)) {
    version.preRelease = match.captured(2).split(QLatin1Char('.'));
  }
  return version;
}

// The empty test is needed because all_of is true for an empty range.
bool isNumeric(const QString& s) {
  return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// Keeps the last digit, so "007" gives "7" and "000" gives "0". The view points into `digits`,
// which must outlive it.
QStringView withoutLeadingZeros(const QString& digits) {
  qsizetype i = 0;
  while (i + 1 < digits.size() && digits[i] == u'0') {
    ++i;
  }
  return QStringView(digits).mid(i);
}

int comparePreReleaseIdentifier(const QString& a, const QString& b) {
  const bool numA = isNumeric(a);
  const bool numB = isNumeric(b);
  if (numA && numB) {
    // Compare by significant length first: identifiers may be longer than any integer type.
    const auto ta = withoutLeadingZeros(a);
    const auto tb = withoutLeadingZeros(b);
    // Without leading zeros the longer number is the larger: "9" sorts below "10", which plain
    // text comparison would reverse. Equal lengths compare correctly as text.
    if (ta.size() != tb.size()) {
      return ta.size() < tb.size() ? -1 : 1;
    }
    return ta.compare(tb);
  }
  if (numA != numB) {
    return numA ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
  }
  // Case-sensitive comparison by character code, so "Beta" sorts below "beta".
  return QString::compare(a, b);
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

// std::nullopt means the field is unusable, while an empty string means an optional field was left
// out. A JSON null is present but not a string, so it is rejected even for an optional field.
std::optional<QString> stringField(const QJsonObject& o, QLatin1StringView key, bool required) {
  const auto value = o.value(key);
  if (value.isUndefined()) {
    return required ? std::nullopt : std::optional<QString>(QString());
  }
  if (!value.isString()) {
    return std::nullopt;
  }
  return value.toString();
}

std::optional<UpdateEntry> readEntry(const QJsonValue& value) {
  if (!value.isObject()) {
    return std::nullopt;
  }
  const auto o = value.toObject();
  UpdateEntry entry;

  const auto version = stringField(o, QLatin1StringView("version"), true);
  if (!version || !readVersion(*version)) {
    return std::nullopt;
  }
  entry.version = *version;

  const auto build = stringField(o, QLatin1StringView("build"), false);
  if (!build || !buildPattern().match(*build).hasMatch()) {
    return std::nullopt;
  }
  entry.build = *build;

  const auto channel = stringField(o, QLatin1StringView("channel"), false);
  if (!channel) {
    return std::nullopt;
  }
  // The default is written into the entry, so signedMessage produces "channel=stable" even when
  // the feed leaves the field out. The signer has to use the same text.
  entry.channel = channel->isEmpty() ? QStringLiteral("stable") : *channel;
  if (entry.channel != u"stable" && entry.channel != u"beta") {
    return std::nullopt;
  }

  const auto url = stringField(o, QLatin1StringView("url"), true);
  if (!url) {
    return std::nullopt;
  }
  entry.url = QUrl(*url, QUrl::StrictMode);
  // Updates come over HTTPS only, whatever the feed says.
  if (!entry.url.isValid() || entry.url.scheme() != u"https" || entry.url.host().isEmpty()) {
    return std::nullopt;
  }

  const auto length = o.value(QLatin1StringView("length"));
  // -1 stands in for a missing or non-numeric value and fails the range test. The floor test
  // rejects fractions such as 1.5, and doubles hold every whole number up to the 2 GiB limit
  // exactly, so the cast loses nothing.
  const double bytes = length.toDouble(-1);
  if (!length.isDouble() || bytes < 1 || bytes > static_cast<double>(kMaxUpdateBytes) ||
      std::floor(bytes) != bytes) {
    return std::nullopt;
  }
  entry.length = static_cast<qint64>(bytes);

  const auto sha = stringField(o, QLatin1StringView("sha256"), true);
  static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  if (!sha || !hex64.match(*sha).hasMatch()) {
    return std::nullopt;
  }
  // Stored as raw bytes to compare directly with the computed digest. Upper-case hex in the feed
  // becomes lower case in the signed text, because toHex writes it that way.
  entry.sha256 = QByteArray::fromHex(sha->toLatin1());

  const auto sig = stringField(o, QLatin1StringView("ed25519"), true);
  if (!sig) {
    return std::nullopt;
  }
  // Without the abort option, characters outside base64 would be skipped and a damaged signature
  // could still decode.
  const auto decoded =
      QByteArray::fromBase64Encoding(sig->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64) {
    return std::nullopt;
  }
  entry.signature = decoded.decoded;
  return entry;
}

}  // namespace

QString UpdateEntry::displayVersion() const {
  return build.isEmpty() ? version : QStringLiteral("%1 (%2)").arg(version, build);
}

std::optional<ParsedFeed> parseUpdateFeed(const QByteArray& json) {
  // The engine adds the last bytes of a reply without measuring them, so the limit is applied
  // again here to the complete document.
  if (json.size() > kMaxFeedBytes) {
    return std::nullopt;
  }
  QJsonParseError error{};
  const auto doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return std::nullopt;
  }
  const auto entries = doc.object().value(QLatin1StringView("entries"));
  if (!entries.isArray()) {
    return std::nullopt;
  }
  ParsedFeed feed;
  for (const auto& value : entries.toArray()) {
    if (auto entry = readEntry(value)) {
      feed.entries.append(std::move(*entry));
    } else {
      ++feed.skipped;
    }
  }
  return feed;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
  const auto va = readVersion(a);
  const auto vb = readVersion(b);
  if (!va || !vb) {
    return std::nullopt;
  }
  const auto parts = std::max(va->numbers.size(), vb->numbers.size());
  for (qsizetype i = 0; i < parts; ++i) {
    // Missing parts count as 0: "1.4" against "1.4.1" compares 1 with 1, 4 with 4, then 0 with 1
    // and returns -1.
    const qint64 x = i < va->numbers.size() ? va->numbers[i] : 0;
    const qint64 y = i < vb->numbers.size() ? vb->numbers[i] : 0;
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  const auto& pa = va->preRelease;
  const auto& pb = vb->preRelease;
  if (pa.isEmpty() || pb.isEmpty()) {
    // Reached when at least one side is a release. Both give 0; otherwise the release is higher,
    // so "1.4.0" against "1.4.0-beta" gives 1.
    return pa.isEmpty() == pb.isEmpty() ? 0 : (pa.isEmpty() ? 1 : -1);
  }
  for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    if (const int c = comparePreReleaseIdentifier(pa[i], pb[i]); c != 0) {
      return sign(c);
    }
  }
  // All shared identifiers are equal, so the longer list is higher: "beta" sorts below "beta.2".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

bool isNewer(const UpdateEntry& entry, const QString& currentVersion, const QString& currentBuild) {
  const auto order = compareVersions(entry.version, currentVersion);
  if (!order) {
    return false;
  }
  if (*order != 0) {
    return *order > 0;
  }
  // Builds matter only when the versions are equal. Both must be whole numbers: "141" beats "140",
  // but an empty or lettered build on either side gives false.
  bool entryOk = false;
  bool currentOk = false;
  const auto entryBuild = entry.build.toULongLong(&entryOk);
  const auto runningBuild = currentBuild.toULongLong(&currentOk);
  return entryOk && currentOk && entryBuild > runningBuild;
}

std::optional<UpdateEntry> selectUpdate(const QList<UpdateEntry>& entries,
                                        const QSet<QString>& allowedChannels,
                                        const QString& currentVersion,
                                        const QString& currentBuild) {
  std::optional<UpdateEntry> best;
  for (const auto& entry : entries) {
    if (entry.channel != u"stable" && !allowedChannels.contains(entry.channel)) {
      continue;
    }
    if (!isNewer(entry, currentVersion, currentBuild)) {
      continue;
    }
    // Only a strictly newer entry displaces the best so far, so among entries that rank equal the
    // first in the feed wins.
    if (!best || isNewer(entry, best->version, best->build)) {
      best = entry;
    }
  }
  return best;
}

// The field order, the lower-case hex and the newline after every line, the last included, are all
// part of what is signed; any change makes existing signatures fail. The url is not included, so a
// file can move to another address and keep its signature.
QByteArray signedMessage(const UpdateEntry& entry) {
  QByteArray message("ombrix-update-v1\n");
  message += "version=" + entry.version.toUtf8() + '\n';
  message += "build=" + entry.build.toUtf8() + '\n';
  message += "channel=" + entry.channel.toUtf8() + '\n';
  message += "length=" + QByteArray::number(entry.length) + '\n';
  message += "sha256=" + entry.sha256.toHex() + '\n';
  return message;
}

}  // namespace ombrix::update

/*
 * Holds the preferences as typed fields, fills them once from the store and passes later changes
 * on to the store and to listeners. The stored*() helpers turn an untyped QVariant into a checked
 * value or a fallback, so load() does not depend on what the store contains. Most setters go
 * through assign(), which updates the field, calls write() and then emits the signal if the value
 * differs. write() queues at most one checkSaved() at a time, and that later step is where a
 * failed save is noticed. Migration has to come before load(), because the fields are not read
 * again afterwards.
 */
#include "shell/AppSettings.h"

#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

#include "shell/AppIdentity.h"
#include "shell/platform/DefaultsStore.h"

namespace ombrix {
namespace {

// Stored keys; frozen.
const QString kManualIPs = QStringLiteral("manualIPs");
const QString kPreferredInterface = QStringLiteral("preferredInterface");
const QString kForcePolling = QStringLiteral("forcePolling");
const QString kEnableS1Experimental = QStringLiteral("enableS1Experimental");
const QString kVolumeStep = QStringLiteral("volumeStep");
const QString kConfirmClearQueue = QStringLiteral("confirmClearQueue");
const QString kInternetArt = QStringLiteral("internetArt");
const QString kMenuBarExtra = QStringLiteral("menuBarExtra");
const QString kMenuBarOnly = QStringLiteral("menuBarOnly");
const QString kMediaKeys = QStringLiteral("mediaKeys");
const QString kTrackNotifications = QStringLiteral("trackNotifications");
const QString kFavouritesAsGrid = QStringLiteral("favouritesAsGrid");
const QString kHotkeys = QStringLiteral("hotkeys");
const QString kRetroSkin = QStringLiteral("retroSkin");
const QString kRetroOnLaunch = QStringLiteral("retroOnLaunch");
const QString kRetroReplacesMain = QStringLiteral("retroReplacesMain");
const QString kRetroAlwaysOnTop = QStringLiteral("retroAlwaysOnTop");
const QString kRetroScale = QStringLiteral("retroScale");
const QString kRetroOrigin = QStringLiteral("retroOrigin");
const QString kRetroShownAtQuit = QStringLiteral("retroShownAtQuit");
const QString kDefaultPlayAction = QStringLiteral("defaultPlayAction");
const QString kGroupPresets = QStringLiteral("groupPresets");
const QString kMainWindowState = QStringLiteral("mainWindowState");
const QString kLegacyDefaultsMigrated = QStringLiteral("legacyDefaultsMigrated");
// Keys of the old update framework; they mean nothing to this version.
constexpr QStringView kSkippedLegacyPrefix = u"SU";

const QString kDefaultRetroSkin = QStringLiteral("ombrix-classic.wsz");

// Bool and QString are left out although QVariant could convert them, so a stored true or "3" does
// not pass as a number.
bool isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

// The type must be Bool exactly: an integer 1 or the string "true" gives the fallback.
bool storedBool(const QVariant& value, bool fallback) {
  return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

// A whole number that fits an int; a double counts when it has no fraction.
int storedInt(const QVariant& value, int fallback) {
  if (!isNumber(value)) {
    return fallback;
  }
  const double number = value.toDouble();
  // 3.0 gives 3, while 3.5 gives the fallback. NaN differs from its own floor and infinity exceeds
  // the limits, so both are refused as well. The range is tested before the cast because
  // converting an out-of-range double to int is undefined.
  if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return int(number);
}

// An empty stored string is a value and is kept; only a missing entry or another type gives the
// fallback.
QString storedString(const QVariant& value, const QString& fallback) {
  return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

QStringList storedStringList(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList) {
    return value.toStringList();
  }
  // A list can also arrive as a QVariantList, which is accepted when its elements are strings.
  if (value.typeId() != QMetaType::QVariantList) {
    return {};
  }
  QStringList strings;
  for (const QVariant& element : value.toList()) {
    // One element of another type drops the whole list: ["a", 5] reads as empty, not as ["a"].
    if (element.typeId() != QMetaType::QString) {
      return {};
    }
    strings.append(element.toString());
  }
  return strings;
}

// nullopt marks a missing or mistyped entry; an empty byte array is still returned and left to the
// decoder.
std::optional<QByteArray> storedData(const QVariant& value) {
  if (value.typeId() != QMetaType::QByteArray) {
    return std::nullopt;
  }
  return value.toByteArray();
}

// Reads the two-number list [x, y] that setRetroOrigin() writes; a list of another length or with
// a non-number means no origin.
std::optional<QPointF> storedPoint(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList) {
    return std::nullopt;
  }
  const QVariantList list = value.toList();
  if (list.size() != 2 || !isNumber(list.at(0)) || !isNumber(list.at(1))) {
    return std::nullopt;
  }
  return QPointF(list.at(0).toDouble(), list.at(1).toDouble());
}

std::optional<MainWindowState> storedWindowState(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) {
    return std::nullopt;
  }
  const QVariantMap map = value.toMap();
  // A missing key yields an invalid QVariant, which fails isNumber(), so the four numbers are all
  // required. The limit keeps coordinates well inside the int range for the conversions below; a
  // width of 2e6 drops the whole state.
  for (const char* key : {"x", "y", "width", "height"}) {
    const QVariant number = map.value(QString::fromLatin1(key));
    if (!isNumber(number) || std::abs(number.toDouble()) > 1e6) {
      return std::nullopt;
    }
  }
  MainWindowState state;
  state.frame = QRect(
      map.value(QStringLiteral("x")).toInt(), map.value(QStringLiteral("y")).toInt(),
      map.value(QStringLiteral("width")).toInt(), map.value(QStringLiteral("height")).toInt());
  // Tested after the conversion to int, since a stored width of 0.4 is above zero as a double but
  // becomes 0 here.
  if (state.frame.width() <= 0 || state.frame.height() <= 0) {
    return std::nullopt;
  }
  // The two flags are optional: a missing or mistyped one reads as false and the frame is still
  // used.
  state.maximized = storedBool(map.value(QStringLiteral("maximized")), false);
  state.showQueue = storedBool(map.value(QStringLiteral("showQueue")), false);
  return state;
}

// Exact comparison: QPointF's own == is fuzzy.
bool samePoint(const std::optional<QPointF>& a, const std::optional<QPointF>& b) {
  // Two empty values are the same; an empty one and a point differ.
  if (!a || !b) {
    return a.has_value() == b.has_value();
  }
  return a->x() == b->x() && a->y() == b->y();
}

}  // namespace

const QStringList& AppSettings::defaultPlayActionValues() {
  static const QStringList values{QStringLiteral("replaceQueue"), QStringLiteral("playNext"),
                                  QStringLiteral("addToEnd")};
  return values;
}

AppSettings::AppSettings(DefaultsStore& store, QObject* parent) : QObject(parent), m_store(store) {
  // An unreadable store is left exactly as it is: migrating would write over it.
  if (m_store.isStandard() && m_store.isReadable()) {
    // Runs before load() so that copied values already count in this session.
    migrateLegacyDefaults();
  }
  load();
}

AppSettings::~AppSettings() = default;

// Copies the values of the other app id's domain into this store, for keys this store does not
// have yet.
void AppSettings::migrateLegacyDefaults() {
  if (storedBool(m_store.value(kLegacyDefaultsMigrated), false)) {
    return;
  }
  // The flag goes first, so an interrupted migration is never repeated.
  m_store.setValue(kLegacyDefaultsMigrated, true);
  m_store.sync();
  // The source is whichever id the application is not running under: as ownAppId() it reads
  // previousAppId(), and under any other id it reads ownAppId().
  const QString source = runningAppId() == ownAppId() ? previousAppId() : ownAppId();
  const QVariantMap legacy = DefaultsStore::readDomain(source);
  for (auto it = legacy.cbegin(); it != legacy.cend(); ++it) {
    // A value already in this store wins over the old one. This also covers the migration flag,
    // which was set above and so is not overwritten by a copy from the source.
    if (it.key().startsWith(kSkippedLegacyPrefix) || m_store.contains(it.key())) {
      continue;
    }
    m_store.setValue(it.key(), it.value());
  }
}

// Assigns the fields directly instead of calling the setters, so loading emits no signals and
// writes nothing back. The fallbacks repeat the initial values in the class declaration; change
// both together.
void AppSettings::load() {
  m_manualIPs = storedStringList(m_store.value(kManualIPs));
  m_preferredInterface = storedString(m_store.value(kPreferredInterface), QString());
  m_forcePolling = storedBool(m_store.value(kForcePolling), false);
  m_enableS1Experimental = storedBool(m_store.value(kEnableS1Experimental), false);
  m_volumeStep = storedInt(m_store.value(kVolumeStep), 3);
  m_confirmClearQueue = storedBool(m_store.value(kConfirmClearQueue), true);
  m_internetArt = storedBool(m_store.value(kInternetArt), true);
  m_menuBarExtra = storedBool(m_store.value(kMenuBarExtra), true);
  m_menuBarOnly = storedBool(m_store.value(kMenuBarOnly), false);
  m_mediaKeys = storedBool(m_store.value(kMediaKeys), true);
  m_trackNotifications = storedBool(m_store.value(kTrackNotifications), false);
  m_favouritesAsGrid = storedBool(m_store.value(kFavouritesAsGrid), true);
  // Data that cannot be decoded gives an empty map, the same result as no entry at all.
  if (const auto data = storedData(m_store.value(kHotkeys))) {
    m_hotkeys = decodeHotkeys(*data).value_or(HotkeyMap());
  }
  m_retroSkin = storedString(m_store.value(kRetroSkin), kDefaultRetroSkin);
  m_retroOnLaunch = storedBool(m_store.value(kRetroOnLaunch), false);
  m_retroReplacesMain = storedBool(m_store.value(kRetroReplacesMain), false);
  m_retroAlwaysOnTop = storedBool(m_store.value(kRetroAlwaysOnTop), false);
  m_retroScale = storedInt(m_store.value(kRetroScale), 0);
  m_retroOrigin = storedPoint(m_store.value(kRetroOrigin));
  m_retroShownAtQuit = storedBool(m_store.value(kRetroShownAtQuit), false);
  // A missing entry becomes an empty string, which is not in the list, so it takes the same path
  // as an unknown value and ends as "replaceQueue". The stored entry itself is not corrected here.
  const QString playAction = storedString(m_store.value(kDefaultPlayAction), QString());
  m_defaultPlayAction = defaultPlayActionValues().contains(playAction)
                            ? playAction
                            : defaultPlayActionValues().first();
  if (const auto data = storedData(m_store.value(kGroupPresets))) {
    m_presets = decodeGroupPresets(*data).value_or(QList<GroupPreset>());
  }
  m_mainWindowState = storedWindowState(m_store.value(kMainWindowState));
}

// Hands the value to the store at once but leaves the save check for later: three settings changed
// in one turn make three setValue() calls and one checkSaved(). After a failure values still go to
// the store, but no further check is queued, which keeps saveFailed() to a single emission.
void AppSettings::write(const QString& key, const QVariant& value) {
  m_store.setValue(key, value);
  if (m_saveFailed || m_saveCheckPending) {
    return;
  }
  m_saveCheckPending = true;
  // With this object as the timer's context, a pending check is dropped if the settings are
  // destroyed first.
  QTimer::singleShot(0, this, &AppSettings::checkSaved);
}

void AppSettings::checkSaved() {
  // Cleared first so that the next change can queue a check of its own.
  m_saveCheckPending = false;
  if (m_saveFailed || m_store.save()) {
    return;
  }
  // Set before the signal, so a slot that asks isSaving() gets false and a slot that changes a
  // setting queues no new check.
  m_saveFailed = true;
  qWarning("settings: %s cannot be written; changes last until Ombrix quits",
           qUtf8Printable(m_store.filePath()));
  Q_EMIT saveFailed();
}

// The comparison must come before the field is overwritten, and the signal comes last so that
// listeners find the new value in both field and store. An equal value is still written:
// setVolumeStep(3) on a fresh store records 3 without a signal. `stored` is separate from `value`
// because some types are kept in encoded form.
template <typename T>
void AppSettings::assign(T& field, const T& value, const QString& key, const QVariant& stored,
                         void (AppSettings::*changed)()) {
  const bool differs = !(field == value);
  field = value;
  write(key, stored);
  if (differs) {
    Q_EMIT(this->*changed)();
  }
}

void AppSettings::setManualIPs(const QStringList& value) {
  assign(m_manualIPs, value, kManualIPs, value, &AppSettings::manualIPsChanged);
}

void AppSettings::setPreferredInterface(const QString& value) {
  assign(m_preferredInterface, value, kPreferredInterface, value,
         &AppSettings::preferredInterfaceChanged);
}

void AppSettings::setForcePolling(bool value) {
  assign(m_forcePolling, value, kForcePolling, value, &AppSettings::forcePollingChanged);
}

void AppSettings::setEnableS1Experimental(bool value) {
  assign(m_enableS1Experimental, value, kEnableS1Experimental, value,
         &AppSettings::enableS1ExperimentalChanged);
}

void AppSettings::setVolumeStep(int value) {
  assign(m_volumeStep, value, kVolumeStep, value, &AppSettings::volumeStepChanged);
}

void AppSettings::setConfirmClearQueue(bool value) {
  assign(m_confirmClearQueue, value, kConfirmClearQueue, value,
         &AppSettings::confirmClearQueueChanged);
}

void AppSettings::setInternetArt(bool value) {
  assign(m_internetArt, value, kInternetArt, value, &AppSettings::internetArtChanged);
}

void AppSettings::setMenuBarExtra(bool value) {
  assign(m_menuBarExtra, value, kMenuBarExtra, value, &AppSettings::menuBarExtraChanged);
}

void AppSettings::setMenuBarOnly(bool value) {
  assign(m_menuBarOnly, value, kMenuBarOnly, value, &AppSettings::menuBarOnlyChanged);
}

void AppSettings::setMediaKeys(bool value) {
  assign(m_mediaKeys, value, kMediaKeys, value, &AppSettings::mediaKeysChanged);
}

void AppSettings::setTrackNotifications(bool value) {
  assign(m_trackNotifications, value, kTrackNotifications, value,
         &AppSettings::trackNotificationsChanged);
}

void AppSettings::setFavouritesAsGrid(bool value) {
  assign(m_favouritesAsGrid, value, kFavouritesAsGrid, value,
         &AppSettings::favouritesAsGridChanged);
}

// The field keeps the map itself, while the store gets the encodeHotkeys() form that load() passes
// to decodeHotkeys().
void AppSettings::setHotkeys(const HotkeyMap& value) {
  assign(m_hotkeys, value, kHotkeys, encodeHotkeys(value), &AppSettings::hotkeysChanged);
}

void AppSettings::setRetroSkin(const QString& value) {
  assign(m_retroSkin, value, kRetroSkin, value, &AppSettings::retroSkinChanged);
}

void AppSettings::setRetroOnLaunch(bool value) {
  assign(m_retroOnLaunch, value, kRetroOnLaunch, value, &AppSettings::retroOnLaunchChanged);
}

void AppSettings::setRetroReplacesMain(bool value) {
  assign(m_retroReplacesMain, value, kRetroReplacesMain, value,
         &AppSettings::retroReplacesMainChanged);
}

void AppSettings::setRetroAlwaysOnTop(bool value) {
  assign(m_retroAlwaysOnTop, value, kRetroAlwaysOnTop, value,
         &AppSettings::retroAlwaysOnTopChanged);
}

void AppSettings::setRetroScale(int value) {
  assign(m_retroScale, value, kRetroScale, value, &AppSettings::retroScaleChanged);
}

// Bypasses assign() and write(): this value has no change signal, an equal value is not stored
// again, and no checkSaved() is queued, which would need another turn of the event loop.
void AppSettings::setRetroShownAtQuit(bool value) {
  if (value != m_retroShownAtQuit) {
    m_retroShownAtQuit = value;
    m_store.setValue(kRetroShownAtQuit, value);
  }
}

void AppSettings::setRetroOrigin(const std::optional<QPointF>& value) {
  // Done by hand because assign() would compare with QPointF's own ==, and a very small move would
  // then go unannounced. The order is the same as there: compare, field, store, signal.
  const bool differs = !samePoint(m_retroOrigin, value);
  m_retroOrigin = value;
  // No origin is passed on as an invalid QVariant, a form storedPoint() reads as nullopt.
  write(kRetroOrigin, value ? QVariant(QVariantList{value->x(), value->y()}) : QVariant());
  if (differs) {
    Q_EMIT retroOriginChanged();
  }
}

void AppSettings::setDefaultPlayAction(const QString& value) {
  // With the same test in load(), this keeps the field to one of the listed values. The match is
  // case-sensitive.
  if (!defaultPlayActionValues().contains(value)) {
    qWarning("settings: refused an unknown default play action");
    return;
  }
  assign(m_defaultPlayAction, value, kDefaultPlayAction, value,
         &AppSettings::defaultPlayActionChanged);
}

void AppSettings::setPresets(const QList<GroupPreset>& value) {
  assign(m_presets, value, kGroupPresets, encodeGroupPresets(value), &AppSettings::presetsChanged);
}

void AppSettings::setMainWindowState(const MainWindowState& value) {
  // A frame without area is ignored and the last usable place stays. An equal state is not written
  // again, so repeated reports of the same place cost no save; the first one differs from the
  // empty optional and is stored.
  if (value.frame.width() <= 0 || value.frame.height() <= 0 || m_mainWindowState == value) {
    return;
  }
  m_mainWindowState = value;
  // These key names must match the ones storedWindowState() looks up, or the place is lost at the
  // next start.
  write(kMainWindowState, QVariantMap{{QStringLiteral("x"), value.frame.x()},
                                      {QStringLiteral("y"), value.frame.y()},
                                      {QStringLiteral("width"), value.frame.width()},
                                      {QStringLiteral("height"), value.frame.height()},
                                      {QStringLiteral("maximized"), value.maximized},
                                      {QStringLiteral("showQueue"), value.showQueue}});
}

// `change` works on the live field, so no old value is left to compare with; that is why the
// signal is unconditional. The write and the signal wait until `change` has returned, so several
// edits made inside it count as one.
void AppSettings::modifyManualIPs(const std::function<void(QStringList&)>& change) {
  change(m_manualIPs);
  write(kManualIPs, m_manualIPs);
  Q_EMIT manualIPsChanged();
}

void AppSettings::modifyHotkeys(const std::function<void(HotkeyMap&)>& change) {
  change(m_hotkeys);
  write(kHotkeys, encodeHotkeys(m_hotkeys));
  Q_EMIT hotkeysChanged();
}

// Adding a sixth preset encodes and writes all six, because the list is stored as one value.
void AppSettings::modifyPresets(const std::function<void(QList<GroupPreset>&)>& change) {
  change(m_presets);
  write(kGroupPresets, encodeGroupPresets(m_presets));
  Q_EMIT presetsChanged();
}

}  // namespace ombrix

// What a screen reader is told as the keyboard enters a list of the main window. Qt reports to
// assistive tools only while the desktop's accessibility bus says a tool listens: on the test's
// private session bus the test stands in for that bus's status service and points Qt at the
// session bus itself, then reads Qt's reports from the inside. Once on, Qt reports for the rest of
// the process, so these tests come last in their program.

#include "app/main/AppWindowFixture.h"

#include <QAccessible>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>

namespace contenttest {
namespace {

// The accessibility bus's address, as the desktop's launcher answers it.
class AccessibilityBus final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

 public:
  explicit AccessibilityBus(QObject* parent) : QDBusAbstractAdaptor(parent) {}

 public Q_SLOTS:
  QString GetAddress() const { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }
};

// "A screen reader runs".
class AccessibilityStatus final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
  Q_PROPERTY(bool IsEnabled READ on)
  Q_PROPERTY(bool ScreenReaderEnabled READ on)

 public:
  explicit AccessibilityStatus(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  bool on() const { return true; }
};

// The names of what Qt reported as focused, in order.
QStringList& focusReports() {
  static QStringList reports;
  return reports;
}

void recordFocus(QAccessibleEvent* event) {
  if (event->type() == QAccessible::Focus) {
    QAccessibleInterface* focused = event->accessibleInterface();
    focusReports() << (focused != nullptr ? focused->text(QAccessible::Name) : QString());
  }
}

class ListAnnouncementTest : public AppWindowFixture {
 protected:
  void SetUp() override {
    AppWindowFixture::SetUp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    static QObject service;
    static const bool registered = [] {
      new AccessibilityBus(&service);
      new AccessibilityStatus(&service);
      QDBusConnection bus = QDBusConnection::sessionBus();
      return bus.registerObject(u"/org/a11y/bus"_s, &service, QDBusConnection::ExportAdaptors) &&
             bus.registerService(u"org.a11y.Bus"_s);
    }();
    ASSERT_TRUE(registered);
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 10s));
    focusReports().clear();
    QAccessible::installUpdateHandler(recordFocus);
  }

  void TearDown() override {
    QAccessible::installUpdateHandler(nullptr);
    AppWindowFixture::TearDown();
  }
};

// Tab into a list: the list is announced, then the row the keys act on, so that is what the
// reader says last.
TEST_F(ListAnnouncementTest, TabIntoAListAnnouncesItsRowAfterTheList) {
  const struct {
    ombrix::Route route;
    const char16_t* list;
    const char16_t* name;
    const char16_t* row;
  } cases[] = {
      {ombrix::Route::radio, u"radioList", u"Radio stations", u"Meridian"},
      {ombrix::Route::library, u"browseList", u"Items", u"Amber Avenue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.list).toStdString());
    model().navigate(c.route);
    QListView* list = listWithRows(QString::fromUtf16(c.list), 3);
    ASSERT_NE(list, nullptr);
    window->searchField()->setFocus(Qt::TabFocusReason);
    focusReports().clear();
    ASSERT_TRUE(tabTo(list));
    ASSERT_TRUE(waitUntil([&] { return focusReports().size() >= 2; }, 5s));
    waitUntil([] { return false; }, 50ms);
    // The reports end with the list and then its row.
    const QStringList reports = focusReports();
    EXPECT_EQ(
        reports.mid(reports.lastIndexOf(QString::fromUtf16(c.name))).join(u" | "_s).toStdString(),
        (QString::fromUtf16(c.name) + u" | "_s + QString::fromUtf16(c.row)).toStdString())
        << reports.join(u" | "_s).toStdString();
  }
}

}  // namespace
}  // namespace contenttest

#include "ListAnnouncementTest.moc"

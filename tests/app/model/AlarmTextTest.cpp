#include "model/AlarmText.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

// Start time and duration share one reading; only the fallback differs (midnight, one hour).
TEST(AlarmTextTest, StartAndDurationReadStrictNumbers) {
  struct Case {
    std::string text;
    std::optional<int> minutes;  // none: the text does not hold two numbers
  };
  const std::vector<Case> cases = {
      {"07:30:00", 450},
      {"7:30", 450},
      {"00:45:00", 45},
      {"+07:+30", 450},
      {"-1:30", -30},
      {"::07::30::", 450},  // empty pieces are skipped
      {"07:3x:15", 435},    // so is a piece that is no number; the next one counts
      {"0007:0030", 450},
      {"", std::nullopt},
      {"07", std::nullopt},
      {"07:", std::nullopt},
      {" 7:30", std::nullopt},  // white space is not part of a number
      {"7:30 ", std::nullopt},
      {"7.5:30", std::nullopt},
      {"+:30", std::nullopt},
      {"--7:30", std::nullopt},
      {"0x7:30", std::nullopt},
      {"\xd9\xa7:30", std::nullopt},          // a non-ASCII digit
      {"99999999999:30", std::nullopt},       // beyond int: no number
      {"2147483647:2147483647", 2147483647},  // saturates instead of wrapping
      {"-2147483648:0", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Alarm alarm;
    alarm.startTime = c.text;
    alarm.duration = c.text;
    EXPECT_EQ(startMinutes(alarm), c.minutes.value_or(0));
    EXPECT_EQ(durationMinutes(alarm), c.minutes.value_or(60));
  }
}

TEST(AlarmTextTest, TimeTextIsTheLocalesShortTimeOfDay) {
  struct Case {
    std::string startTime;
    QLocale locale;
    QString text;
  };
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  const std::vector<Case> cases = {
      {"07:30:00", us, u"7:30 AM"_s},
      {"19:05:00", us, u"7:05 PM"_s},
      {"19:05:00", german, u"19:05"_s},
      {"bad", german, u"00:00"_s},
      {"25:10:00", german, u"01:10"_s},  // rolls over the day as a calendar does
      {"-1:30:00", german, u"23:30"_s},
      // The C locale's short format holds seconds; an alarm's time never shows them.
      {"05:50:00", QLocale::c(), u"05:50"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startTime + " " + c.locale.name().toStdString());
    Alarm alarm;
    alarm.startTime = c.startTime;
    EXPECT_EQ(timeText(alarm, c.locale), c.text);
  }
}

TEST(AlarmTextTest, ShortTimeFormatNeverHoldsSeconds) {
  // Every locale Qt knows: no seconds (nor milliseconds) outside quoted text, hours and minutes
  // kept.
  const QList<QLocale> locales =
      QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  ASSERT_GT(locales.size(), 100);
  const auto unquoted = [](const QString& format) {
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
      if (c == u'\'') {
        quoted = !quoted;
      } else if (!quoted) {
        out += c;
      }
    }
    return out;
  };
  int withSeconds = 0;
  for (const QLocale& locale : locales) {
    const QString original = locale.timeFormat(QLocale::ShortFormat);
    const QString format = shortTimeFormat(locale);
    SCOPED_TRACE(locale.name().toStdString() + " " + original.toStdString() + " -> " +
                 format.toStdString());
    const QString plain = unquoted(format);
    EXPECT_FALSE(plain.contains(u's') || plain.contains(u'z'));
    EXPECT_TRUE(plain.contains(u'h') || plain.contains(u'H'));
    EXPECT_TRUE(plain.contains(u'm'));
    if (unquoted(original).contains(u's')) {
      ++withSeconds;
      EXPECT_FALSE(plain.endsWith(u':') || plain.endsWith(u'.'));
    } else {
      EXPECT_EQ(format, original);  // nothing else is touched
    }
  }
  EXPECT_GT(withSeconds, 0);  // the C locale at least
}

TEST(AlarmTextTest, RecurrenceSummary) {
  using D = Weekday;
  struct Case {
    Recurrence recurrence;
    QString text;
  };
  const std::vector<Case> cases = {
      {Recurrence::Once{}, u"Once"_s},
      {Recurrence::Daily{}, u"Every day"_s},
      {Recurrence::Weekdays{}, u"Weekdays"_s},
      {Recurrence::Weekends{}, u"Weekends"_s},
      {Recurrence::Custom{{D::sun, D::mon, D::mon}}, u"Mon, Sun"_s},
      {Recurrence::Custom{{D::sat, D::fri, D::thu, D::wed, D::tue, D::mon, D::sun}},
       u"Mon, Tue, Wed, Thu, Fri, Sat, Sun"_s},
      {Recurrence::Custom{{D::wed}}, u"Wed"_s},
      {Recurrence::Custom{{}}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(summary(c.recurrence), c.text);
  }
}

}  // namespace
}  // namespace ombrix

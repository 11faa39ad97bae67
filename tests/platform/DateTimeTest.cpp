/*
 * Checks the DateTime value type: parsing typed dates, the text forms it prints, conversion to and
 * from days and seconds since 1970-01-01 and the host's serial day numbers, date arithmetic, the
 * local clock and field checks. Values are built with braces in the order year, month, day, hour,
 * minute, second, millisecond, and omitted fields are zero, so {2006, 5, 12} is midnight.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/DateTime.h"

namespace tavro {
namespace {

TEST(DateTimeParse, FormsPeopleType) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // Fractions of a second are cut to whole milliseconds, not rounded: .5 gives 500 and .123456
  // gives 123. Dates may use dashes or slashes or the Chinese year, month and day markers, with a
  // space or T before the time.
  const Case cases[] = {
      {"2006-5-12", {2006, 5, 12}},
      {"2006-05-12", {2006, 5, 12}},
      {"2006/5/12", {2006, 5, 12}},
      {"  2006-5-12  ", {2006, 5, 12}},
      {"2006-05-12 14:05:09", {2006, 5, 12, 14, 5, 9}},
      {"2006-5-12 9:05", {2006, 5, 12, 9, 5, 0}},
      {"2006-5-12   9:5:7", {2006, 5, 12, 9, 5, 7}},
      {"2006-05-12T14:05:09", {2006, 5, 12, 14, 5, 9}},
      {"2006-05-12 14:05:09.5", {2006, 5, 12, 14, 5, 9, 500}},
      {"2006-05-12T14:05:09.123456", {2006, 5, 12, 14, 5, 9, 123}},
      {"2006/5/12 23:59:59", {2006, 5, 12, 23, 59, 59}},
      {"2004-2-29", {2004, 2, 29}},
      {"2000-2-29", {2000, 2, 29}},
      {"2006年5月12日", {2006, 5, 12}},
      {"2006年5月12日 8:00:00", {2006, 5, 12, 8, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = DateTime::Parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(DateTimeParse, RejectsWhatIsNoDate) {
  // The cases cover impossible days, out-of-range fields, mixed separators, two-digit and zero
  // years, 24:00, a dot with no fraction and any leftover text. 2006-2-29 fails because 2006 is a
  // common year, and 1900-2-29 fails because a century year leaps only when divisible by 400, as
  // 2000 is above.
  for (const char* text : {"",
                           "   ",
                           "2006-2-30",
                           "2006-2-29",
                           "1900-2-29",
                           "2006-13-1",
                           "2006-0-10",
                           "2006-4-31",
                           "2006-5-0",
                           "2006-5-32",
                           "2006-5",
                           "06-5-12",
                           "2006-5/12",
                           "2006-5-12 24:00",
                           "2006-5-12 12:60",
                           "2006-5-12 12:00:60",
                           "2006-5-12 12",
                           "2006-5-12 12:00 extra",
                           "2006-5-12x",
                           "2006-5-12T",
                           "2006-5-123",
                           "abc",
                           "2006-05-12 14:05:09.",
                           "0000-1-1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DateTime::Parse(text).has_value());
  }
}

TEST(DateTimeFormat, AllForms) {
  const DateTime afternoon{2006, 5, 12, 14, 5, 9};
  EXPECT_EQ(afternoon.FormatGeneral(), "2006-5-12 14:05:09");
  EXPECT_EQ(afternoon.LongDate(), "2006年5月12日");
  EXPECT_EQ(afternoon.ShortDate(), "2006-5-12");
  EXPECT_EQ(afternoon.LongTime(), "14:05:09");
  EXPECT_EQ(afternoon.ShortTime(), "14:05");
  EXPECT_EQ(afternoon.ToIso(), "2006-05-12 14:05:09");

  // FormatGeneral and LongTime leave the hour unpadded while ShortTime and ToIso pad it, so the
  // same morning prints as 9:05:00 and as 09:05.
  const DateTime morning{2006, 11, 2, 9, 5, 0};
  EXPECT_EQ(morning.FormatGeneral(), "2006-11-2 9:05:00");
  EXPECT_EQ(morning.LongTime(), "9:05:00");
  EXPECT_EQ(morning.ShortTime(), "09:05");
  EXPECT_EQ(morning.ToIso(), "2006-11-02 09:05:00");

  // At midnight FormatGeneral prints only the date, and on 1899-12-30, the day whose serial is 0,
  // it prints only the time.
  const DateTime midnight{2006, 5, 12};
  EXPECT_EQ(midnight.FormatGeneral(), "2006-5-12");
  EXPECT_EQ(midnight.ToIso(), "2006-05-12 00:00:00");

  EXPECT_EQ((DateTime{1899, 12, 30, 8, 30, 0}).FormatGeneral(), "8:30:00");
}

TEST(DateTimeFormat, ParseOfEachFormGivesTheSameDay) {
  const DateTime t{2008, 8, 8, 20, 8, 0};
  EXPECT_EQ(DateTime::Parse(t.ToIso()), t);
  EXPECT_EQ(DateTime::Parse(t.FormatGeneral()), t);
  EXPECT_EQ(DateTime::Parse(t.LongDate()), t.Date());
  EXPECT_EQ(DateTime::Parse(t.ShortDate()), t.Date());
}

TEST(DateTimeEpoch, DaysSecondsAndWeekdays) {
  struct Case {
    DateTime date;
    int64_t days;
    int weekday;
  };
  // Weekdays count from Sunday as 0, so 1970-01-01 is 4. The 1899-12-30 row links the two scales
  // as serial = days + 25569, so 13280 days gives the serial 38849 checked below.
  const Case cases[] = {
      {{1970, 1, 1}, 0, 4},        {{1969, 12, 31}, -1, 3},     {{2000, 3, 1}, 11017, 3},
      {{2006, 5, 12}, 13280, 5},   {{1899, 12, 30}, -25569, 6}, {{2038, 1, 19}, 24855, 2},
      {{1600, 2, 29}, -135081, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.ToIso());
    EXPECT_EQ(c.date.DaysSinceEpoch(), c.days);
    EXPECT_EQ(c.date.DayOfWeek(), c.weekday);
    EXPECT_EQ(DateTime::FromEpochSeconds(c.days * 86400), c.date);
  }
  // The seconds are 13280 × 86400 + 14 × 3600 + 5 × 60 + 9 = 1147442709.
  const DateTime t{2006, 5, 12, 14, 5, 9};
  EXPECT_EQ(t.EpochSeconds(), 1147442709);
  EXPECT_EQ(DateTime::FromEpochSeconds(1147442709), t);
  EXPECT_EQ(DateTime::FromEpochSeconds(-1), (DateTime{1969, 12, 31, 23, 59, 59}));
}

TEST(DateTimeEpoch, ArithmeticCrossesMonthsAndYears) {
  EXPECT_EQ((DateTime{2006, 12, 31, 23, 59, 30}).AddSeconds(45), (DateTime{2007, 1, 1, 0, 0, 15}));
  EXPECT_EQ((DateTime{2004, 2, 28, 10, 0, 0}).AddDays(1), (DateTime{2004, 2, 29, 10, 0, 0}));
  EXPECT_EQ((DateTime{2006, 3, 1}).AddDays(-1), (DateTime{2006, 2, 28}));
  EXPECT_EQ((DateTime{2006, 5, 12, 14, 5, 9}).Date(), (DateTime{2006, 5, 12}));
}

TEST(DateTimeSerial, MatchesTheHostsNumbers) {
  EXPECT_DOUBLE_EQ(DateTime{}.ToSerial(), 0.0);
  EXPECT_DOUBLE_EQ((DateTime{2006, 5, 12}).ToSerial(), 38849.0);
  // A negative serial still counts its fraction forward from midnight. -1.5 is one day before
  // 1899-12-30 at 12:00, not 1899-12-28 at 12:00. 38849.25 adds a quarter day, which is 6:00, and
  // three million days lies past year 9999, so it gives no value.
  EXPECT_DOUBLE_EQ((DateTime{1899, 12, 29, 12, 0, 0}).ToSerial(), -1.5);
  EXPECT_EQ(DateTime::FromSerial(-1.5), (DateTime{1899, 12, 29, 12, 0, 0}));
  EXPECT_EQ(DateTime::FromSerial(38849.25), (DateTime{2006, 5, 12, 6, 0, 0}));
  EXPECT_FALSE(DateTime::FromSerial(3e6).has_value());
}

TEST(DateTimeNow, IsTheLocalClock) {
  // Now is bracketed by two std::time readings converted with localtime_r. Its milliseconds are
  // cleared because those bounds hold whole seconds.
  const std::time_t before = std::time(nullptr);
  const DateTime now = DateTime::Now();
  const std::time_t after = std::time(nullptr);
  std::tm lo{}, hi{};
  localtime_r(&before, &lo);
  localtime_r(&after, &hi);
  const DateTime a{lo.tm_year + 1900, lo.tm_mon + 1, lo.tm_mday, lo.tm_hour, lo.tm_min, lo.tm_sec};
  const DateTime b{hi.tm_year + 1900, hi.tm_mon + 1, hi.tm_mday, hi.tm_hour, hi.tm_min, hi.tm_sec};
  DateTime whole = now;
  whole.millisecond = 0;
  EXPECT_LE(a, whole);
  EXPECT_LE(whole, b);
  EXPECT_TRUE(now.IsValid());
}

TEST(DateTimeValid, ChecksEveryField) {
  EXPECT_TRUE((DateTime{2006, 5, 12, 23, 59, 59, 999}).IsValid());
  EXPECT_FALSE((DateTime{2006, 2, 29}).IsValid());
  EXPECT_FALSE((DateTime{2006, 5, 12, 24, 0, 0}).IsValid());
  EXPECT_FALSE((DateTime{10000, 1, 1}).IsValid());
}

}  // namespace
}  // namespace tavro

#pragma once
// Calendar date and time without a time zone, as the site's server writes and reads it.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

struct DateTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int millisecond = 0;

  static DateTime Now();
  // The forms people type: 2006-5-12, 2006-05-12 14:05:09, 2006/5/12, 2006-5-12 9:05,
  // ISO with a "T", optional fractional seconds, and 2006年5月12日 (the long form); surrounding
  // blanks are ignored. Empty when the text is no valid date (2006-2-30 included).
  static std::optional<DateTime> Parse(std::string_view text);

  std::string ToIso() const;  // 2006-05-12 14:05:09 (database text)
  // 2006-05-12 14:05:09.123, the stored form of a date value that keeps its milliseconds, and
  // its reader (the whole text, nothing else).
  std::string ToIsoMillis() const;
  static std::optional<DateTime> ParseIsoMillis(std::string_view text);
  // 2006-5-12 14:05:09, the date alone at midnight, the time alone on day zero (1899-12-30).
  std::string FormatGeneral() const;
  std::string LongDate() const;   // 2006年5月12日
  std::string ShortDate() const;  // 2006-5-12
  std::string LongTime() const;   // 14:05:09
  std::string ShortTime() const;  // 14:05 (two-digit hour: 09:05)

  // Days since 1970-01-01 and seconds since the epoch (no time zone applied).
  int64_t DaysSinceEpoch() const;
  int64_t EpochSeconds() const;
  static DateTime FromEpochSeconds(int64_t seconds);
  // The local time of a clock reading (a leap second reads as :59).
  static DateTime FromLocalTime(std::time_t t);
  // The fields of a broken-down time (a leap second read as :59).
  static DateTime FromTm(const std::tm& tm);
  DateTime AddSeconds(int64_t seconds) const;
  DateTime AddDays(int64_t days) const;
  DateTime Date() const;  // the same day at midnight
  int DayOfWeek() const;  // 0 Sunday .. 6 Saturday
  bool IsValid() const;   // a real calendar day (years 1..9999) and time of day

  // Date serial of the scripting host: days since 1899-12-30, the fraction the time of day.
  double ToSerial() const;
  static std::optional<DateTime> FromSerial(double serial);  // empty outside years 100..9999

  auto operator<=>(const DateTime&) const = default;
};

}  // namespace tavro

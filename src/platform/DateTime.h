#pragma once
// Calendar date and time without a time zone, as the site's server writes and reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

struct DateTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  int millisecond = 0;

  static DateTime Now();
  // The forms people type: 2006-5-12, 2006-05-12 14:05:09, 2006/5/12, 2006-5-12 9:05,
  // ISO with a "T"; surrounding blanks are ignored. Empty when the text is no valid date.
  static std::optional<DateTime> Parse(std::string_view text);

  std::string ToIso() const;        // 2006-05-12 14:05:09 (database text)
  std::string FormatGeneral() const;  // 2006-5-12 14:05:09, or the date alone at midnight
  std::string LongDate() const;     // 2006年5月12日
  std::string ShortDate() const;    // 2006-5-12
  std::string LongTime() const;     // 14:05:09
  std::string ShortTime() const;    // 14:05

  // Days since 1970-01-01 and seconds since the epoch (no time zone applied).
  int64_t DaysSinceEpoch() const;
  int64_t EpochSeconds() const;
  static DateTime FromEpochSeconds(int64_t seconds);
  DateTime AddSeconds(int64_t seconds) const;
  int DayOfWeek() const;  // 0 Sunday .. 6 Saturday

  auto operator<=>(const DateTime&) const = default;
};

}  // namespace tavro

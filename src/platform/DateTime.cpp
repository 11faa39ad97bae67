/*
 * Implements the DateTime value: parsing typed dates, formatting them, and converting between
 * calendar fields, days or seconds since 1970-01-01, and the scripting host's day serial. Date
 * arithmetic goes through epoch days: DaysFromCivil and CivilFromDays map between proleptic
 * Gregorian dates and day counts, and AddSeconds, FromSerial and DayOfWeek go through them. Parse
 * walks the text with one Scanner, the date first and an optional time after it. Only Now and
 * FromLocalTime involve a time zone, by reading local time.
 */
#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tavro {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1899-12-30 (serial 0 of the scripting host's dates) to 1970-01-01.
constexpr int64_t kSerialEpochDays = 25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March so that February 29 falls at a year's end, and era is a 400-year
  // cycle of 146097 days, floored for negative years. Example: 1970-01-01 gives y 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // The inverse of DaysFromCivil. Example: z 0 becomes 719468, so era is 4, doe 135080, yoe 369,
  // doy 306 and mp 10, which yield day 1, month 1 and year 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Floors where C++ division truncates toward zero. FloorDiv(-1, 86400) is -1, so one second before
// the epoch falls on 1969-12-31.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Small cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i >= s.size(); }
  bool Eat(std::string_view token) {
    if (s.substr(i, token.size()) == token) {
      i += token.size();
      return true;
    }
    return false;
  }
  // Reads between minDigits and maxDigits decimal digits.
  bool Number(int minDigits, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    // The loop stops at maxDigits, and the check after it fails when yet another digit follows, so
    // "20061" is not read as a four-digit year.
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    return n >= minDigits && (i >= s.size() || s[i] < '0' || s[i] > '9');
  }
  void SkipBlanks() {
    while (i < s.size() && IsBlank(s[i])) ++i;
  }
};

bool ParseTime(Scanner& sc, DateTime& dt) {
  if (!sc.Number(1, 2, dt.hour) || !sc.Eat(":") || !sc.Number(1, 2, dt.minute)) return false;
  if (sc.Eat(":")) {
    if (!sc.Number(1, 2, dt.second)) return false;
    if (sc.Eat(".") || sc.Eat(",")) {
      int digits = 0, ms = 0;
      // Every fraction digit is consumed but only the first three are kept, and fewer are scaled
      // up: ".5" gives 500 ms and ".12345" gives 123.
      while (!sc.AtEnd() && sc.s[sc.i] >= '0' && sc.s[sc.i] <= '9') {
        if (digits < 3) ms = ms * 10 + (sc.s[sc.i] - '0');
        ++digits;
        ++sc.i;
      }
      if (digits == 0) return false;
      for (int k = digits; k < 3; ++k) ms *= 10;
      dt.millisecond = ms;
    }
  }
  // Only upper bounds are checked, because Number never yields a negative value.
  return dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59;
}

std::string Printf(const char* format, auto... args) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  // A negative return from snprintf (an encoding error) gives an empty string.
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

DateTime DateTime::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  DateTime dt = FromLocalTime(system_clock::to_time_t(now));
  // The milliseconds come from the same clock reading as the seconds, and the correction keeps
  // them in 0..999 for readings before 1970, where % gives a negative remainder.
  dt.millisecond =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  if (dt.millisecond < 0) dt.millisecond += 1000;
  return dt;
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  Scanner sc{text};
  sc.SkipBlanks();
  DateTime dt;
  if (!sc.Number(4, 4, dt.year)) return std::nullopt;
  bool chinese = false;
  // The long form is matched as the literal's UTF-8 bytes, so the text must already be UTF-8.
  if (sc.Eat("年")) {
    chinese = true;
    if (!sc.Number(1, 2, dt.month) || !sc.Eat("月") || !sc.Number(1, 2, dt.day) || !sc.Eat("日"))
      return std::nullopt;
  } else {
    char separator = sc.AtEnd() ? '\0' : sc.s[sc.i];
    // The separator found after the year must also follow the month, so "2006-5/12" fails.
    if (separator != '-' && separator != '/') return std::nullopt;
    ++sc.i;
    if (!sc.Number(1, 2, dt.month) || sc.AtEnd() || sc.s[sc.i] != separator) return std::nullopt;
    ++sc.i;
    if (!sc.Number(1, 2, dt.day)) return std::nullopt;
  }
  // Rejects days the month lacks, such as 2006-2-30 and 2005-2-29.
  if (dt.year < 1 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
      dt.day > DaysInMonth(dt.year, dt.month))
    return std::nullopt;

  const size_t afterDate = sc.i;
  sc.SkipBlanks();
  if (!sc.AtEnd()) {
    // A time needs blanks or a "T" before it, or the long form, where it may follow "日" directly.
    // "2006-5-12 9:05" and "2006-5-12T9:05" parse, but "2006-5-12x" fails.
    bool separated = sc.i > afterDate || chinese;
    if (!separated && !chinese && sc.Eat("T")) separated = true;
    if (!separated || !ParseTime(sc, dt)) return std::nullopt;
    sc.SkipBlanks();
    if (!sc.AtEnd()) return std::nullopt;
  }
  return dt;
}

std::string DateTime::ToIso() const {
  return Printf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

std::string DateTime::ToIsoMillis() const {
  return Printf("%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                millisecond);
}

std::optional<DateTime> DateTime::ParseIsoMillis(std::string_view text) {
  DateTime d;
  int n = 0;
  const std::string s(text);
  // %n records how many characters were consumed, so any trailing text makes the comparison fail.
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%d%n", &d.year, &d.month, &d.day, &d.hour,
                  &d.minute, &d.second, &d.millisecond, &n) != 7 ||
      static_cast<size_t>(n) != s.size()) {
    return std::nullopt;
  }
  return d;
}

std::string DateTime::FormatGeneral() const {
  // A midnight on day zero falls through to the third case and prints "0:00:00".
  const bool midnight = hour == 0 && minute == 0 && second == 0;
  const bool zeroDate = year == 1899 && month == 12 && day == 30;
  // As the scripting host shows it: the time alone on day zero, the date alone at midnight.
  if (zeroDate && !midnight) return LongTime();
  if (midnight && !zeroDate) return ShortDate();
  if (midnight) return LongTime();
  return ShortDate() + " " + LongTime();
}

std::string DateTime::LongDate() const { return Printf("%d年%d月%d日", year, month, day); }

std::string DateTime::ShortDate() const { return Printf("%d-%d-%d", year, month, day); }

std::string DateTime::LongTime() const { return Printf("%d:%02d:%02d", hour, minute, second); }

std::string DateTime::ShortTime() const { return Printf("%02d:%02d", hour, minute); }

int64_t DateTime::DaysSinceEpoch() const { return DaysFromCivil(year, month, day); }

int64_t DateTime::EpochSeconds() const {
  // The millisecond field is not counted.
  return DaysSinceEpoch() * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

DateTime DateTime::FromEpochSeconds(int64_t seconds) {
  DateTime dt;
  // Example: seconds -1 gives days -1 and rest 86399, which is 1969-12-31 23:59:59.
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t rest = seconds - days * kSecondsPerDay;
  CivilFromDays(days, dt.year, dt.month, dt.day);
  dt.hour = static_cast<int>(rest / 3600);
  dt.minute = static_cast<int>(rest / 60 % 60);
  dt.second = static_cast<int>(rest % 60);
  return dt;
}

DateTime DateTime::FromLocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm);
}

DateTime DateTime::FromTm(const std::tm& tm) {
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  // tm_sec can be 60 during a leap second.
  dt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return dt;
}

DateTime DateTime::AddSeconds(int64_t seconds) const {
  DateTime dt = FromEpochSeconds(EpochSeconds() + seconds);
  // The millisecond is copied back, because the EpochSeconds round trip drops it.
  dt.millisecond = millisecond;
  return dt;
}

DateTime DateTime::AddDays(int64_t days) const { return AddSeconds(days * kSecondsPerDay); }

DateTime DateTime::Date() const {
  // The time fields keep their defaults of zero.
  DateTime dt;
  dt.year = year;
  dt.month = month;
  dt.day = day;
  return dt;
}

int DateTime::DayOfWeek() const {
  // 1970-01-01 was a Thursday.
  const int64_t d = (DaysSinceEpoch() + 4) % 7;
  return static_cast<int>(d < 0 ? d + 7 : d);
}

double DateTime::ToSerial() const {
  // Before day zero, the fraction is subtracted: 1899-12-29 12:00 has days -1 and fraction 0.5, so
  // its serial is -1.5.
  const double days = static_cast<double>(DaysSinceEpoch() + kSerialEpochDays);
  const double fraction =
      (hour * 3600 + minute * 60 + second + millisecond / 1000.0) / double(kSecondsPerDay);
  // Before day zero the fraction still counts forward from midnight.
  return days < 0 ? days - fraction : days + fraction;
}

std::optional<DateTime> DateTime::FromSerial(double serial) {
  // Rejects NaN, infinities and serials outside the range the header gives as years 100..9999.
  if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) return std::nullopt;
  const double whole = std::trunc(serial);
  // The fraction is taken as a magnitude, matching ToSerial, so -1.5 gives whole -1 and 43200000
  // ms, read as 1899-12-29 12:00.
  int64_t ms = std::llround(std::fabs(serial - whole) * kSecondsPerDay * 1000.0);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= kSecondsPerDay * 1000) {  // rounding reached the next midnight
    ms -= kSecondsPerDay * 1000;
    // For a negative serial, the carry moves the day further from zero, because the fraction
    // counts away from zero there.
    days += serial < 0 ? -1 : 1;
  }
  // Whole seconds go through FromEpochSeconds, and the remainder under 1000 becomes the
  // millisecond field.
  DateTime dt = FromEpochSeconds((days - kSerialEpochDays) * kSecondsPerDay + ms / 1000);
  dt.millisecond = static_cast<int>(ms % 1000);
  return dt;
}

bool DateTime::IsValid() const {
  // Unlike Parse, this also caps the year at 9999 and checks lower bounds, because fields set
  // directly may be negative.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 && millisecond <= 999;
}

}  // namespace tavro

#include "platform/Variant.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/CmsError.h"

namespace tavro {
namespace {

constexpr const char* kSource = "Runtime";

// Quotes the text as given, untrimmed, in the error message.
[[noreturn]] void TypeMismatch(std::string_view text) {
  Raise(ErrNo::TypeMismatch, kSource, "类型不匹配: '" + std::string(text) + "'");
}

[[noreturn]] void Overflow() { Raise(ErrNo::Overflow, kSource, "溢出"); }

// A number written in text: optional sign, digits with an optional decimal point, optional
// exponent. Whole numbers are kept exactly; others as a double.
struct TextNumber {
  // plainInteger stays true when the digits do not fit an int64; then whole is false, and that
  // pair is how ToInteger tells an integer beyond 64 bits.
  bool plainInteger = false;  // digits only, no point or exponent
  bool whole = false;
  int64_t integer = 0;  // when whole and it fits
  double value = 0;
};

// Returns nullopt for anything else: "", "+", ".", "1e", "1x" and "0x10" are all rejected, while
// surrounding blanks, ".5" and "5." are accepted.
std::optional<TextNumber> ParseNumber(std::string_view text) {
  std::string_view s = Ascii::TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const size_t intStart = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const size_t intEnd = i;
  size_t fracStart = i, fracEnd = i;
  bool hasPoint = false, hasExponent = false;
  if (i < s.size() && s[i] == '.') {
    hasPoint = true;
    fracStart = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    fracEnd = i;
  }
  // At least one digit is needed on one side of the point.
  if (intEnd == intStart && fracEnd == fracStart) return std::nullopt;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    hasExponent = true;
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    const size_t expStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits beyond this bound no longer grow the exponent, so a huge exponent cannot overflow
      // int64 yet still drives from_chars out of range.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == expStart) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  // Any character left over, such as a second point or a unit, makes the text not a number.
  if (i != s.size()) return std::nullopt;

  TextNumber n;
  if (!hasPoint && !hasExponent) {
    n.plainInteger = true;
    // Plain integers are kept exactly (the magnitude as unsigned reaches INT64_MIN).
    uint64_t magnitude = 0;
    // Parses only the digits; the sign is applied by hand, which lets the magnitude 2^63 through
    // for a negative number: "-9223372036854775808" gives INT64_MIN, while "9223372036854775808"
    // leaves whole false.
    auto [p, ec] = std::from_chars(s.data() + intStart, s.data() + intEnd, magnitude);
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
    if (ec == std::errc() && magnitude <= kMaxPositive + (negative ? 1 : 0)) {
      n.whole = true;
      n.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
  }
  // Starts after the sign because from_chars does not accept '+'; the sign is applied below.
  auto [p, ec] = std::from_chars(s.data() + intStart, s.data() + s.size(), n.value);
  // Out of range means too large or too small; e.g. "1e400" has its first significant digit at
  // exponent 0+400 and overflows, while "0.000123e-320" gives -3-1-320 = -324 and becomes 0.
  if (ec == std::errc::result_out_of_range) {
    // Decimal exponent of the first significant digit decides: too large or merely tiny.
    int64_t magnitudeExponent = 0;
    size_t k = intStart;
    while (k < intEnd && s[k] == '0') ++k;
    if (k < intEnd) {
      magnitudeExponent = static_cast<int64_t>(intEnd - k) - 1 + exponent;
    } else {
      k = fracStart;
      while (k < fracEnd && s[k] == '0') ++k;
      magnitudeExponent = -static_cast<int64_t>(k - fracStart) - 1 + exponent;
    }
    if (magnitudeExponent > 0) Overflow();
    n.value = 0;
  } else if (ec != std::errc() || p != s.data() + s.size()) {
    return std::nullopt;
  }
  if (negative) n.value = -n.value;
  return n;
}

// Round half to even, then range check against [lo, hi].
int64_t RoundToInteger(double v, int64_t lo, int64_t hi) {
  // NaN fits no integer.
  if (std::isnan(v)) Overflow();
  // nearbyint follows the current rounding mode; switching to nearest gives halves to even (2.5 →
  // 2, 3.5 → 4, -2.5 → -2), and the caller's mode is restored at once.
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  // 2^63 is exactly representable; anything at or above it does not fit an int64.
  if (!(r >= static_cast<double>(lo)) || !(r < 9223372036854775808.0) ||
      r > static_cast<double>(hi))
    Overflow();
  // The cast is defined here because r lies in [lo, 2^63); 2^63 is checked by hand because
  // static_cast<double>(INT64_MAX) rounds up to 2^63, so "r > hi" would not reject it.
  const int64_t i = static_cast<int64_t>(r);
  if (i < lo || i > hi) Overflow();
  return i;
}

}  // namespace

// Empty and Null both give "", integers are written in full, and text is returned as stored.
std::string Variant::ToText() const {
  struct Visitor {
    std::string operator()(const Empty&) const { return {}; }
    std::string operator()(const Null&) const { return {}; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return Variant::FormatDouble(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const DateTime& d) const { return d.FormatGeneral(); }
  };
  return std::visit(Visitor{}, value_);
}

// e.g. 1e15 gives "1E+15", 0.00001 gives "1E-05", 0.0001 gives "0.0001", and 0.1+0.2 gives "0.3";
// negative zero also gives "0".
std::string Variant::FormatDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0";
  // Fifteen significant digits, exponent form below 1E-04 and from 1E+15 on, as the host does.
  char buffer[40];
  // 40 bytes hold any %.15g output: sign, 15 digits, point and exponent.
  int n = std::snprintf(buffer, sizeof buffer, "%.15g", d);
  std::string s(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

double Variant::ToDouble() const {
  struct Visitor {
    double operator()(const Empty&) const { return 0; }
    double operator()(const Null&) const { return 0; }
    // True counts as -1, as in the host language.
    double operator()(bool b) const { return b ? -1 : 0; }
    double operator()(int64_t i) const { return static_cast<double>(i); }
    double operator()(double d) const { return d; }
    double operator()(const std::string& s) const {
      // The comparison uses trimmed text; ParseNumber trims by itself.
      std::string_view t = Ascii::TrimBlanks(s);
      if (Ascii::EqualsNoCase(t, "true")) return -1;
      if (Ascii::EqualsNoCase(t, "false")) return 0;
      auto n = ParseNumber(s);
      if (!n) TypeMismatch(s);
      return n->whole ? static_cast<double>(n->integer) : n->value;
    }
    double operator()(const DateTime& d) const { return d.ToSerial(); }
  };
  return std::visit(Visitor{}, value_);
}

int64_t Variant::ToInteger(int64_t lo, int64_t hi) const {
  if (const int64_t* i = std::get_if<int64_t>(&value_)) {
    if (*i < lo || *i > hi) Overflow();
    return *i;
  }
  if (const std::string* s = std::get_if<std::string>(&value_)) {
    std::string_view t = Ascii::TrimBlanks(*s);
    if (Ascii::EqualsNoCase(t, "true")) return -1;
    if (Ascii::EqualsNoCase(t, "false")) return 0;
    auto n = ParseNumber(*s);
    if (!n) TypeMismatch(*s);
    if (n->plainInteger && !n->whole) Overflow();  // beyond 64 bits
    if (n->whole) {
      if (n->integer < lo || n->integer > hi) Overflow();
      return n->integer;
    }
    return RoundToInteger(n->value, lo, hi);
  }
  return RoundToInteger(ToDouble(), lo, hi);
}

int64_t Variant::ToInt64() const { return ToInteger(INT64_MIN, INT64_MAX); }

// ToInteger has already kept the value within the int32 range, so the cast does not change it.
int32_t Variant::ToInt32() const { return static_cast<int32_t>(ToInteger(INT32_MIN, INT32_MAX)); }

int16_t Variant::ToInt16() const { return static_cast<int16_t>(ToInteger(INT16_MIN, INT16_MAX)); }

// Text "0" or "0.0" is false, "2" true, and text that is neither a boolean word nor a number
// raises TypeMismatch instead of giving false.
bool Variant::ToBool() const {
  struct Visitor {
    bool operator()(const Empty&) const { return false; }
    bool operator()(const Null&) const { return false; }
    bool operator()(bool b) const { return b; }
    bool operator()(int64_t i) const { return i != 0; }
    bool operator()(double d) const { return d != 0; }
    bool operator()(const std::string& s) const {
      std::string_view t = Ascii::TrimBlanks(s);
      if (Ascii::EqualsNoCase(t, "true")) return true;
      if (Ascii::EqualsNoCase(t, "false")) return false;
      auto n = ParseNumber(s);
      if (!n) TypeMismatch(s);
      return n->whole ? n->integer != 0 : n->value != 0;
    }
    bool operator()(const DateTime& d) const { return d.ToSerial() != 0; }
  };
  return std::visit(Visitor{}, value_);
}

// Text is tried as a date first, so only text DateTime::Parse rejects is read as a serial; a
// serial FromSerial cannot turn into a date raises Overflow.
DateTime Variant::ToDate() const {
  if (IsDate()) return std::get<DateTime>(value_);
  if (IsText()) {
    const std::string& s = std::get<std::string>(value_);
    if (auto d = DateTime::Parse(s)) return *d;
    // A number in text is a date serial, as with any other number.
    auto n = ParseNumber(s);
    if (!n) TypeMismatch(s);
    auto d = DateTime::FromSerial(n->whole ? static_cast<double>(n->integer) : n->value);
    if (!d) Overflow();
    return *d;
  }
  if (IsEmpty() || IsNull()) return DateTime{};
  auto d = DateTime::FromSerial(ToDouble());
  if (!d) Overflow();
  return *d;
}

}  // namespace tavro

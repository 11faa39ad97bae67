#pragma once
// The untyped value of the session and application stores and of database fields.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/DateTime.h"

namespace tavro {

class Variant {
 public:
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };

  Variant() = default;
  Variant(bool v) : value_(v) {}
  Variant(int v) : value_(static_cast<int64_t>(v)) {}
  Variant(int64_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(DateTime v) : value_(v) {}
  static Variant MakeNull() {
    Variant v;
    v.value_ = Null{};
    return v;
  }

  bool IsEmpty() const { return std::holds_alternative<Empty>(value_); }
  bool IsNull() const { return std::holds_alternative<Null>(value_); }
  bool IsBool() const { return std::holds_alternative<bool>(value_); }
  bool IsInt() const { return std::holds_alternative<int64_t>(value_); }
  bool IsDouble() const { return std::holds_alternative<double>(value_); }
  bool IsText() const { return std::holds_alternative<std::string>(value_); }
  bool IsDate() const { return std::holds_alternative<DateTime>(value_); }

  // Text form as the scripting host writes it: empty and null give "", booleans "True" and
  // "False", dates in the general form, doubles without trailing zeros.
  std::string ToText() const;
  // Number conversions; text that is not a number fails with error 13, values that do not fit
  // with error 6; doubles round half to even. Text is trimmed of blanks; "True"/"False" (any
  // case) give -1 and 0, booleans too. Empty and null give 0; dates their serial (ToSerial).
  int64_t ToInt64() const;
  int32_t ToInt32() const;
  int16_t ToInt16() const;
  double ToDouble() const;
  // Booleans as themselves; numbers true when not zero; text "True"/"False" without regard to
  // case, or a number; empty is false.
  bool ToBool() const;
  // Dates as themselves, text in the forms DateTime::Parse takes (else a serial number),
  // numbers as serials; empty and null give day zero (1899-12-30).
  DateTime ToDate() const;

  // A double as ToText writes it: 15 significant digits, no trailing zeros, 1E+15 / 1E-05 form
  // outside that range.
  static std::string FormatDouble(double d);

  bool operator==(const Variant&) const = default;

 private:
  int64_t ToInteger(int64_t lo, int64_t hi) const;

  std::variant<Empty, Null, bool, int64_t, double, std::string, DateTime> value_;
};

}  // namespace tavro

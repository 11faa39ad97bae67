/*
 * Checks how Variant renders and converts its kinds: the text it writes for each scalar, integer,
 * double, bool and date conversions from text and from other kinds, and which CmsError number a
 * conversion raises when text is no number or a value does not fit. Most tests are tables walked
 * in a loop under SCOPED_TRACE, so a failing row names its input. ErrorOf turns a call into the
 * number of the error it raised, so refusals compare directly with ErrNo values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/CmsError.h"
#include "platform/Variant.h"
#include "support/Expect.h"

namespace tavro {
namespace {

// Number of the CmsError the call raises, 0 when it raises none.
int ErrorOf(const std::function<void()>& call) {
  // Only CmsError is caught; any other exception leaves ErrorOf and fails the test, and a call
  // that returns normally yields 0.
  try {
    call();
  } catch (const CmsError& e) {
    return e.Number();
  }
  return 0;
}

TEST(VariantText, ScalarsAsTheHostWritesThem) {
  struct Case {
    Variant value;
    const char* text;
  };
  // Doubles print with at most 15 significant digits, so 0.1 + 0.2 shows as 0.3 and 1/3 as fifteen
  // threes. Exponent form starts below 0.0001 (0.00001 gives 1E-05) and at 1e15 (a 15-digit
  // integer still prints plainly), and -0.0 prints as 0. Dates leave month and day unpadded, pad
  // the time fields, and drop the time when it is midnight.
  const Case cases[] = {
      {Variant(), ""},
      {Variant::MakeNull(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(42), "42"},
      {Variant(int64_t{-9000000000}), "-9000000000"},
      {Variant(2.5), "2.5"},
      {Variant(3.0), "3"},
      {Variant(-0.0), "0"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(1.0 / 3.0), "0.333333333333333"},
      {Variant(123456.789), "123456.789"},
      {Variant(0.0001), "0.0001"},
      {Variant(0.00001), "1E-05"},
      {Variant(1e15), "1E+15"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1.5e20), "1.5E+20"},
      {Variant("中文 text"), "中文 text"},
      {Variant(DateTime{2006, 5, 12, 14, 5, 9}), "2006-5-12 14:05:09"},
      {Variant(DateTime{2006, 5, 12}), "2006-5-12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ToText(), c.text);
}

TEST(VariantNumber, TextToIntegers) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Text is trimmed and may carry a sign, a fraction or an exponent ("1.25E2" gives 125). A
  // fraction rounds half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and 0.5 gives 0. "True"
  // in any case gives -1, and "007" reads as decimal 7.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"  12  ", 12},
      {"\t-7\n", -7},
      {"+8", 8},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.4", 2},
      {"2.6", 3},
      {"0.5", 0},
      {"1.5", 2},
      {"1e3", 1000},
      {"1.25E2", 125},
      {".5", 0},
      {"True", -1},
      {"false", 0},
      {" TRUE ", -1},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both widths must give the same value, so every row has to fit in 32 bits.
    EXPECT_EQ(Variant(c.text).ToInt32(), c.value);
    EXPECT_EQ(Variant(c.text).ToInt64(), c.value);
  }
}

TEST(VariantNumber, NotANumberIsTypeMismatch) {
  // Comma grouping, a hex prefix, nan and inf, inner spaces and a bare or missing exponent are all
  // refused alike by the integer, double and bool conversions. Empty or blank text is refused too,
  // although an empty Variant converts to 0.
  for (const char* text : {"", "   ", "abc", "12abc", "1,000", "1.2.3", "--1", "1e", "e5", "0x10",
                           "nan", "inf", "Truee", "1 2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { Variant(text).ToInt32(); }), ErrNo::TypeMismatch);
    EXPECT_EQ(ErrorOf([&] { Variant(text).ToDouble(); }), ErrNo::TypeMismatch);
    EXPECT_EQ(ErrorOf([&] { Variant(text).ToBool(); }), ErrNo::TypeMismatch);
  }
}

TEST(VariantNumber, TypeMismatchSaysSo) {
  test::ExpectCmsError([&] { Variant("abc").ToInt32(); }, 13, "", "类型不匹配");
}

TEST(VariantNumber, OutOfRangeIsOverflow) {
  struct Case {
    Variant value;
    int bits;  // 16, 32 or 64: the conversion that must overflow
  };
  // Rounding comes before the range check: 2147483647.5 rounds to 2147483648, one past the int32
  // maximum. 9.3e18 is above the int64 maximum of about 9.22e18, and "1e400" is beyond double
  // range.
  const Case cases[] = {
      {Variant("32768"), 16},
      {Variant("-32769"), 16},
      {Variant(32767.5), 16},  // rounds to 32768
      {Variant("2147483648"), 32},
      {Variant("-2147483649"), 32},
      {Variant(2147483647.5), 32},
      {Variant(int64_t{3000000000}), 32},
      {Variant("9223372036854775808"), 64},
      {Variant("-9223372036854775809"), 64},
      {Variant(9.3e18), 64},
      {Variant("1e400"), 64},
      {Variant(1e300), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.ToText());
    // Every row sets one of the three widths, so call is never left empty.
    std::function<void()> call;
    if (c.bits == 16) call = [&] { c.value.ToInt16(); };
    if (c.bits == 32) call = [&] { c.value.ToInt32(); };
    if (c.bits == 64) call = [&] { c.value.ToInt64(); };
    EXPECT_EQ(ErrorOf(call), ErrNo::Overflow);
  }
  EXPECT_EQ(ErrorOf([] { Variant("1e400").ToDouble(); }), ErrNo::Overflow);
}

TEST(VariantNumber, EdgesThatFit) {
  EXPECT_EQ(Variant("32767").ToInt16(), 32767);
  EXPECT_EQ(Variant("-32768").ToInt16(), -32768);
  // -32768.5 lies between -32769 and -32768, and the tie goes to the even one, -32768.
  EXPECT_EQ(Variant(-32768.5).ToInt16(), -32768);  // half to even stays in range
  EXPECT_EQ(Variant("9223372036854775807").ToInt64(), INT64_MAX);
  EXPECT_EQ(Variant("-9223372036854775808").ToInt64(), INT64_MIN);
  // 9007199254740993 is 2^53 + 1, which no double holds, so this exact result needs the text to
  // reach int64 without passing through double.
  EXPECT_EQ(Variant("9007199254740993").ToInt64(), 9007199254740993LL);  // kept exactly
  EXPECT_DOUBLE_EQ(Variant("1e-400").ToDouble(), 0.0);
}

TEST(VariantNumber, DoublesRoundHalfToEven) {
  struct Case {
    double value;
    int32_t rounded;
  };
  // Ties go to the even neighbour for both signs, so -0.5 gives 0. 2.500001 is past the tie and
  // rounds up, and -2.6 rounds to -3.
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},      {3.5, 4},   {-0.5, 0},
                        {-1.5, -2}, {-2.5, -2}, {2.500001, 3}, {-2.6, -3}, {7.0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Variant(c.value).ToInt32(), c.rounded);
    EXPECT_EQ(Variant(c.value).ToInt16(), c.rounded);
    EXPECT_EQ(Variant(c.value).ToInt64(), c.rounded);
  }
}

// Empty and Null both convert to 0, and True is -1 in every width. A date converts to a day number
// with the time as a fraction: 12:00 adds 0.5, and 18:00 gives 38849.75, which ToInt32 rounds to
// 38850.
TEST(VariantNumber, OtherKinds) {
  EXPECT_EQ(Variant().ToInt32(), 0);
  EXPECT_EQ(Variant::MakeNull().ToInt64(), 0);
  EXPECT_EQ(Variant(true).ToInt32(), -1);
  EXPECT_EQ(Variant(false).ToInt16(), 0);
  EXPECT_DOUBLE_EQ(Variant(true).ToDouble(), -1.0);
  EXPECT_DOUBLE_EQ(Variant(" 2.75 ").ToDouble(), 2.75);
  EXPECT_DOUBLE_EQ(Variant("-1.5e-3").ToDouble(), -0.0015);
  EXPECT_DOUBLE_EQ(Variant(DateTime{2006, 5, 12, 12, 0, 0}).ToDouble(), 38849.5);
  EXPECT_EQ(Variant(DateTime{2006, 5, 12, 18, 0, 0}).ToInt32(), 38850);
}

TEST(VariantBool, Conversions) {
  struct Case {
    Variant value;
    bool result;
  };
  // Numeric text goes through its number, so "0.0" is false and "-2" is true. Any nonzero number
  // is true.
  const Case cases[] = {
      {Variant(), false},          {Variant::MakeNull(), false}, {Variant(true), true},
      {Variant(false), false},     {Variant(0), false},          {Variant(-1), true},
      {Variant(5), true},          {Variant(0.0), false},        {Variant(0.25), true},
      {Variant("True"), true},     {Variant("tRuE"), true},      {Variant("FALSE"), false},
      {Variant(" false "), false}, {Variant("1"), true},         {Variant("0"), false},
      {Variant("0.0"), false},     {Variant("-2"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.ToText());
    EXPECT_EQ(c.value.ToBool(), c.result);
  }
}

TEST(VariantDate, Conversions) {
  // Text may omit the seconds, which default to 0. Numeric text and doubles are read as day
  // numbers with a fraction of a day. An empty Variant gives the default DateTime. An impossible
  // day is a type mismatch, while a day number far beyond the date range overflows.
  EXPECT_EQ(Variant("2006-5-12 9:05").ToDate(), (DateTime{2006, 5, 12, 9, 5, 0}));
  EXPECT_EQ(Variant(DateTime{2010, 1, 2}).ToDate(), (DateTime{2010, 1, 2}));
  EXPECT_EQ(Variant(38849.5).ToDate(), (DateTime{2006, 5, 12, 12, 0, 0}));
  EXPECT_EQ(Variant("38849").ToDate(), (DateTime{2006, 5, 12}));
  EXPECT_EQ(Variant().ToDate(), DateTime{});
  EXPECT_EQ(ErrorOf([] { Variant("2006-2-30").ToDate(); }), ErrNo::TypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant("yesterday").ToDate(); }), ErrNo::TypeMismatch);
  EXPECT_EQ(ErrorOf([] { Variant(1e9).ToDate(); }), ErrNo::Overflow);
}

TEST(VariantKinds, HoldWhatWasStored) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::MakeNull().IsNull());
  EXPECT_TRUE(Variant(3).IsInt());
  EXPECT_TRUE(Variant(3.0).IsDouble());
  EXPECT_TRUE(Variant("x").IsText());
  EXPECT_TRUE(Variant(std::string("x")).IsText());
  EXPECT_TRUE(Variant(DateTime{}).IsDate());
  EXPECT_TRUE(Variant(false).IsBool());
  // Text built from a char pointer and from std::string compares equal. Empty and Null stay
  // distinct, even though both render as "" and convert to 0.
  EXPECT_EQ(Variant("a"), Variant(std::string("a")));
  EXPECT_NE(Variant(), Variant::MakeNull());
}

}  // namespace
}  // namespace tavro

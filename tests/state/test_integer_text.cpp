/*
 * Runs parseIntegerText over tables of texts and compares each result with a 32-bit value or with
 * nullopt for a text that must not convert. One parameterised test body serves all the tables, so
 * a new rule needs only a new row. Together the rows allow leading spaces, then either a decimal
 * number with an optional sign or an unsigned hexadecimal one with a prefix, and nothing after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/integer_text.h"

namespace thermo {
namespace {

// The text is a std::string and not a char pointer, so that a row can contain a NUL character.
struct Case {
    std::string text;
    std::optional<std::int32_t> value;  // nullopt: does not convert
};

// GoogleTest finds this by the namespace of Case, so the two must stay together. The quotes make
// leading and trailing spaces visible in a failure message.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IntegerRule : public ::testing::TestWithParam<Case> {};

TEST_P(IntegerRule, ConvertsExactlyTheAllowedForms) {
    const Case& c = GetParam();
    // Compares optionals: an expected nullopt is not met by a parser that returns 0 for bad text.
    EXPECT_EQ(parseIntegerText(c.text), c.value);
}

const std::optional<std::int32_t> no = std::nullopt;

// Leading zeros mean neither octal nor overflow, so 007 is 7. Both ends of the 32-bit range
// convert and the next number beyond each is refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Decimal, IntegerRule,
    ::testing::Values(Case{"0", 0}, Case{"15", 15}, Case{"+15", 15}, Case{"-15", -15},
                      Case{"-0", 0}, Case{"007", 7}, Case{"000000000000000000000042", 42},
                      Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
                      Case{"+2147483647", 2147483647}, Case{"2147483648", no},
                      Case{"-2147483649", no}, Case{"99999999999999999999", no},
                      Case{"4294967295", no}));

// Digits are taken as a 32-bit pattern in two's complement: $80000000 is the smallest value and
// 0xfffffffe is -2. $100000000 needs a 33rd bit and is refused.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntegerRule,
    ::testing::Values(Case{"0x64", 100}, Case{"0X64", 100}, Case{"$64", 100}, Case{"x64", 100},
                      Case{"X64", 100}, Case{"0xff", 255}, Case{"0xFf", 255}, Case{"$0", 0},
                      Case{"$7FFFFFFF", 2147483647}, Case{"$80000000", INT32_MIN},
                      Case{"$FFFFFFFF", -1}, Case{"0xfffffffe", -2},
                      Case{"0x00000000FF", 255},  // leading zeros do not count against 32 bits
                      Case{"$100000000", no}, Case{"0x", no}, Case{"$", no}, Case{"x", no},
                      Case{"0xg", no}, Case{"$-1", no}, Case{"$+1", no}, Case{"0x 1", no}));

// Spaces may stand only in front of the sign or prefix. A sign goes with decimal digits alone, so
// -0x10 is refused while -12 converts.
INSTANTIATE_TEST_SUITE_P(SignsAndSpaces, IntegerRule,
                         ::testing::Values(Case{" 12", 12}, Case{"    -12", -12},
                                           Case{"   0x10", 16}, Case{"-0x10", no},
                                           Case{"+0x10", no}, Case{"-$10", no}, Case{"--1", no},
                                           Case{"+-1", no}, Case{"+", no}, Case{"-", no},
                                           Case{"- 1", no},
                                           Case{"\t12", no},  // only spaces are skipped
                                           Case{"12 ", no}, Case{"", no}, Case{"   ", no}));

// The NUL rows give the length 3 explicitly, as the constructor would otherwise stop at the NUL.
// The second literal is split because "\012" would be read as one octal escape.
INSTANTIATE_TEST_SUITE_P(TrailingAndOther, IntegerRule,
                         ::testing::Values(Case{"12abc", no}, Case{"abc", no}, Case{"1.5", no},
                                           Case{"1,5", no}, Case{"1e3", no}, Case{"0x10h", no},
                                           Case{"00x10", no}, Case{"0b101", no},
                                           Case{"１２", no},  // full-width digits are not digits
                                           Case{std::string("12\0", 3), no},
                                           Case{std::string("\0"
                                                            "12",
                                                            3),
                                                no}));

}  // namespace
}  // namespace thermo

/*
 * Checks a number field whose range is 1 to 120. Text set from outside is kept as it is and read
 * through value(), even out of range; it is brought into range when the focus is lost. Values set
 * by the program and steps are clamped at once. A separate filter decides which typed characters
 * are let in.
 */
#include <gtest/gtest.h>

#include "state/integer_text.h"
#include "state/spin_edit.h"

namespace thermo {
namespace {

struct TextCase {
    const char* text;
    std::int32_t value;  // while the field has the focus
    const char* afterFocusLost;
};

// Text that does not convert reads as 1 but is left alone on focus loss, the empty text included.
// Text in range keeps its form, so "+7" does not become "7".
TEST(SpinEdit, TextValueAndClampingOnFocusLoss) {
    const TextCase cases[] = {
        {"15", 15, "15"},    {"0", 0, "1"},      {"999", 999, "120"}, {"120", 120, "120"},
        {"121", 121, "120"}, {"-5", -5, "1"},    {"+7", 7, "+7"},     {"", 1, ""},
        {"-", 1, "-"},       {"+", 1, "+"},      {"1.5", 1, "1.5"},   {"1,5", 1, "1,5"},
        {"abc", 1, "abc"},   {"$10", 16, "$10"}, {" 42", 42, " 42"},
    };
    for (const TextCase& c : cases) {
        SpinEdit spin;
        spin.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(spin.value(), c.value) << c.text;
        spin.focusLost();
        EXPECT_EQ(spin.text(), QString::fromUtf8(c.afterFocusLost)) << c.text;
    }
}

TEST(SpinEdit, ProgramSetAndStepsClamp) {
    SpinEdit spin;
    for (auto [set, text] : {std::pair{500, "120"}, {0, "1"}, {-7, "1"}, {60, "60"}}) {
        spin.setValue(set);
        EXPECT_EQ(spin.text(), text) << set;
    }
    spin.setText("abc");
    spin.stepBy(1);  // from the value 1 of a text that does not convert
    EXPECT_EQ(spin.text(), "2");
    spin.setText("120");
    spin.stepBy(1);
    EXPECT_EQ(spin.text(), "120");
    spin.setText("1");
    spin.stepBy(-1);
    EXPECT_EQ(spin.text(), "1");
    // The step starts from the unclamped value: 999 - 1 is 998, which is then clamped to 120.
    spin.setText("999");
    spin.stepBy(-1);
    EXPECT_EQ(spin.text(), "120");
}

TEST(SpinEdit, TypingAcceptsDigitsSignsAndTheDecimalSeparatorOnly) {
    const QChar separator('.');
    for (char c : std::string("0123456789+-."))
        EXPECT_TRUE(SpinEdit::acceptsTypedChar(c, separator)) << c;
    // '$', 'x' and the space are refused here although the field can read "$10" and " 42": such
    // text comes in through setText, not by typing. The comma is refused only while the separator
    // is a point.
    for (char c : std::string("aZ $x,\r\n\t"))
        EXPECT_FALSE(SpinEdit::acceptsTypedChar(c, separator)) << int(c);
    EXPECT_TRUE(SpinEdit::acceptsTypedChar(',', QChar(',')));
}

}  // namespace
}  // namespace thermo

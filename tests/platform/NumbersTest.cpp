/*
 * Checks the text-to-number parsers. ParseInteger and ParseDecimal need the whole text to be
 * digits with an optional sign, and ParseDecimal allows one point. ParseFloat also takes an
 * exponent, and ParseIniInteger allows blanks and hexadecimal written with $ or 0x. LeadingInteger
 * reads only the digits at the start of a text.
 */
#include <gtest/gtest.h>

#include "platform/Numbers.h"

using namespace vexlo;

// 2147483648 fails as an int yet passes as a decimal, so ParseInteger into an int checks the
// range. Exponents, inf, nan and hex are all refused.
TEST(Numbers, WholeTextIntegersAndDecimals) {
    struct Case {
        const char* text;
        bool integer, decimal;
        double value;
    } cases[] = {
        {"42", true, true, 42},        {"-7", true, true, -7},     {"+7", true, true, 7},
        {"29.97", false, true, 29.97}, {"-.5", false, true, -0.5}, {"3.", false, true, 3},
        {"", false, false, 0},         {" 1", false, false, 0},    {"1 ", false, false, 0},
        {"+-1", false, false, 0},      {"--1", false, false, 0},   {"1e3", false, false, 0},
        {"inf", false, false, 0},      {"nan", false, false, 0},   {".", false, false, 0},
        {"1.2.3", false, false, 0},    {"0x10", false, false, 0},  {"2147483648", false, true, 2147483648.0},
    };
    for (const auto& c : cases) {
        int i = -1;
        double d = -1;
        EXPECT_EQ(ParseInteger(c.text, i), c.integer) << c.text;
        EXPECT_EQ(ParseDecimal(c.text, d), c.decimal) << c.text;
        if (c.decimal) {
            EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        }
    }
    // The same text fits when the output is 64 bits, so the range follows the type of the output
    // argument.
    int64_t big = 0;
    EXPECT_TRUE(ParseInteger("2147483648", big));  // beyond int, within 64 bits
    EXPECT_EQ(big, 2147483648LL);
}

TEST(Numbers, FloatsTakeAnExponent) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1e1", true, 10}, {"2.5E-1", true, 0.25}, {"-3", true, -3},  {"e1", false, 0},
                 {"1e", false, 0},  {"1e1.5", false, 0},    {"inf", false, 0}, {"0x1p3", false, 0}};
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(ParseFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// $FFFFFFFF gives -1, so 32-bit hex wraps into a signed int. Decimal 2147483648 and $100000000 are
// refused as out of range.
TEST(Numbers, SettingsIntegersTakeHexAndBlanks) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{" 12 ", true, 12},      {"$1F", true, 31},        {"0x1f", true, 31},       {"-$10", true, -16},
                 {"$FFFFFFFF", true, -1}, {"2147483648", false, 0}, {"$100000000", false, 0}, {"$", false, 0},
                 {"1.5", false, 0},       {"", false, 0},           {"-+1", false, 0}};
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(ParseIniInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Reads up to the first non-digit. No digits gives 0, and too large a number clamps to 2147483647.
TEST(Numbers, LeadingIntegerOfTags) {
    EXPECT_EQ(LeadingInteger("2009-05-01"), 2009);
    EXPECT_EQ(LeadingInteger("3/12"), 3);
    EXPECT_EQ(LeadingInteger("none"), 0);
    EXPECT_EQ(LeadingInteger("99999999999"), 2147483647);
}

#pragma once
// Every number the program reads from text: settings and format files, notices, the command
// line and media tags. The whole-text parsers take all of the text or nothing.
#include <cstdint>
#include <string>

namespace vexlo {

// Decimal integer with an optional sign and nothing else; false when out of range.
bool ParseInteger(const std::string& text, int& out);
bool ParseInteger(const std::string& text, int64_t& out);
// An integer, or digits with a decimal point ("1.5", "-.5", "3."): no exponent, no blanks.
bool ParseDecimal(const std::string& text, double& out);
// C's floating-point forms: a decimal, optionally with an exponent ("1e3", "2.5E-1").
bool ParseFloat(const std::string& text, double& out);
// Whole text, 32 bits.
inline bool IsIntegerText(const std::string& text) {
    int v;
    return ParseInteger(text, v);
}
inline bool IsDecimalText(const std::string& text) {
    double v;
    return ParseDecimal(text, v);
}
// As the settings files were written: blanks around, an optional sign, decimal or hex
// ("$1F", "0x1F"); a hex value of up to 32 bits wraps into the signed range.
bool ParseIniInteger(const std::string& text, int& out);
// The decimal integer the text starts with ("2009-05-01" gives 2009), 0 when none; clamped.
int32_t LeadingInteger(const std::string& text);

}  // namespace vexlo

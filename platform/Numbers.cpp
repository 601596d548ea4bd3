/*
 * Converts text to numbers with std::from_chars. The strict parsers take the whole text or fail;
 * there are also lenient readers for settings values and leading integers. ParseSigned does the
 * final conversion for integers and doubles alike. ParseDecimal and ParseFloat first check the
 * shape of the text, because from_chars accepts more forms than they allow.
 */
#include "platform/Numbers.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/Text.h"

namespace vexlo {
namespace {

// from_chars takes no '+'; a sign is one character at most.
template <typename T>
bool ParseSigned(const std::string& text, T& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    const bool plus = first != last && *first == '+';
    if (plus) ++first;
    // Rejects empty text and "+-5", which from_chars would read as negative once the plus is
    // skipped.
    if (first == last || (plus && *first == '-')) return false;
    T value{};
    auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters or an out-of-range value fail the whole parse and leave out unchanged.
    if (ec != std::errc() || end != last) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseInteger(const std::string& text, int& out) { return ParseSigned(text, out); }
bool ParseInteger(const std::string& text, int64_t& out) { return ParseSigned(text, out); }

bool ParseDecimal(const std::string& text, double& out) {
    // Digits on at least one side of an optional point; from_chars alone would also take
    // exponents, "inf" and "nan".
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    size_t digits = 0, points = 0;
    // A second point falls to the else branch, so "1.2.3" fails, while "-.5" and "3." pass.
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] >= '0' && text[j] <= '9')
            ++digits;
        else if (text[j] == '.' && ++points == 1)
            continue;
        else
            return false;
    }
    return digits > 0 && ParseSigned(text, out);
}

bool ParseFloat(const std::string& text, double& out) {
    const size_t e = text.find_first_of("eE");
    double mantissa;
    int exponent;
    // The exponent must be a whole signed integer: "1e+3" passes, while "1e" and "1e2.5" fail. The
    // part before it must be a plain decimal. from_chars then converts the full text, exponent
    // included.
    if (e != std::string::npos && !ParseInteger(text.substr(e + 1), exponent)) return false;
    return ParseDecimal(text.substr(0, e), mantissa) && ParseSigned(text, out);
}

bool ParseIniInteger(const std::string& text, int& out) {
    std::string t = Trim(text);
    size_t pos = 0;
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        pos = 1;
    }
    int base = 10;
    if (t.compare(pos, 1, "$") == 0) {
        base = 16;
        pos += 1;
    } else if (t.size() > pos + 1 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    const char* first = t.data() + pos;
    const char* last = t.data() + t.size();
    if (first == last || *first == '-' || *first == '+') return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v, base);
    // More than 32 bits fails in either base. A decimal must also fit the signed range, while hex
    // wraps: "$FFFFFFFF" gives -1.
    if (ec != std::errc() || end != last || v > 0xFFFFFFFFull) return false;
    int64_t s = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (base == 10 && (s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min()))
        return false;
    out = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(s)));
    return true;
}

int32_t LeadingInteger(const std::string& text) {
    // strtoll skips leading blanks, stops at the first non-digit and gives 0 when there are no
    // digits. Values past 32 bits clamp: "99999999999" gives 2147483647.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace vexlo

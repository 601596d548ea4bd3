// libFuzzer target for the option lines the engine takes ("name=value" lines separated by
// line breaks or "<CRLF>"): any text splits without a crash into trimmed, one-line pairs,
// and the pairs written out as lines split into the same pairs again.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/OptionLines.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

// Lines are trimmed of blanks and tabs at both ends, and of the CR of a CR LF at the end.
bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool lower : {false, true}) {
        const vexlo::TOptionLines lines = vexlo::SplitOptionLines(text, lower);
        std::string again;
        for (const auto& [name, value] : lines) {
            Require(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
            Require(name.find('=') == std::string::npos);
            Require(name.empty() || !Blank(name.front()));
            Require(value.empty() || (!Blank(value.back()) && value.back() != '\r'));
            if (lower)
                for (char c : name) Require(!std::isupper(static_cast<unsigned char>(c)));
            again += name + "=" + value + "\n";
        }
        // A missing "=" reads as an empty value; written out, the pairs come back as they were.
        Require(vexlo::SplitOptionLines(again, lower) == lines);
    }
    return 0;
}

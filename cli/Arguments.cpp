/*
 * Splits command words into file names and options that each take a value, and holds small helpers
 * the commands share for usage errors and bounded integers. ParseArguments stops at the first
 * unknown option or missing value and puts the message in Error, keeping what it gathered before
 * that word.
 */
#include "cli/Arguments.h"

#include "platform/Numbers.h"

#include <cstdio>
#include <cstdlib>

namespace vexlo::cli {

// A repeated option keeps every value, and the last one given wins: "--out a --out b" reads as
// "b". An absent option, or one with no values, gives def.
std::string TArguments::Value(const std::string& name, const std::string& def) const {
    auto it = Options.find(name);
    return it == Options.end() || it->second.empty() ? def : it->second.back();
}

TArguments ParseArguments(const std::vector<std::string>& words, const std::set<std::string>& valueOptions) {
    TArguments a;
    bool filesOnly = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A word is a file unless it has at least three characters and starts with "--". A lone
        // "--" switches to files only, so later words such as "--out" become file names.
        if (filesOnly || w.size() < 3 || w.compare(0, 2, "--") != 0) {
            if (w == "--")
                filesOnly = true;
            else
                a.Files.push_back(w);
            continue;
        }
        std::string name = w.substr(2), value;
        size_t eq = name.find('=');
        // "--name=value" carries its value inline, even an empty one ("--text=" gives "").
        // Otherwise the next word is taken as the value, even when it starts with "--".
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (!valueOptions.count(name)) {
            a.Error = "unknown option --" + name;
            return a;
        }
        if (!inlineValue) {
            if (i + 1 >= words.size()) {
                a.Error = "--" + name + " needs a value";
                return a;
            }
            value = words[++i];
        }
        a.Options[name].push_back(value);
    }
    return a;
}

int UsageError(const char* command, const std::string& message, const char* usage) {
    std::fprintf(stderr, "vexlo-cli %s: %s\n%s", command, message.c_str(), usage);
    return 2;
}

// out is written only on success, so a caller's default survives a bad or out-of-range text.
bool ParseIntegerIn(const std::string& text, int lo, int hi, int& out) {
    int v;
    if (!ParseInteger(text, v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace vexlo::cli

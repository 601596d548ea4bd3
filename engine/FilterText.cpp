#include "engine/FilterText.h"

#include <algorithm>
#include <vector>

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace vexlo {
namespace {

// The positional arguments of "name=a:b:c" when all of them are plain (no "key=value").
bool Positional(const std::string& filter, const std::string& name, std::vector<std::string>& args) {
    if (filter.rfind(name + "=", 0) != 0) return false;
    args = Split(filter.substr(name.size() + 1), ':');
    for (const auto& a : args)
        if (a.empty() || a.find('=') != std::string::npos) return false;
    return true;
}

bool Numbers(const std::vector<std::string>& args, size_t count, int* out) {
    if (args.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseInteger(args[i], out[i])) return false;
    return true;
}

}  // namespace

std::string WithoutIdlePads(const std::string& chain, int width, int height) {
    if (chain.find_first_of("[];\\'\"") != std::string::npos) return chain;
    std::string out;
    bool known = width > 0 && height > 0;  // the size of the pictures at this point
    for (const std::string& filter : Split(chain, ',')) {
        std::vector<std::string> args;
        int n[4] = {};
        bool idle = false;
        if (Positional(filter, "pad", args) && args.size() <= 5 && Numbers(args, std::min<size_t>(args.size(), 4), n)) {
            // A width or height of 0 is the input's; missing offsets are 0.
            const int w = n[0] ? n[0] : width, h = n[1] ? n[1] : height;
            idle = known && w == width && h == height && n[2] == 0 && n[3] == 0;
            known = idle;  // a real pad rounds its size to the chroma grid
        } else if (Positional(filter, "scale", args) && Numbers(args, 2, n) && n[0] > 0 && n[1] > 0) {
            width = n[0], height = n[1];
            known = true;
        } else {
            known = false;  // crop rounds its size to the chroma grid, other filters are not followed
        }
        if (!idle) out += (out.empty() ? "" : ",") + filter;
    }
    return out;
}

}  // namespace vexlo

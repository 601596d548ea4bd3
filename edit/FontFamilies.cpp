/*
 * Lists the installed font family names through fontconfig, taking each face's first family name.
 * Names are sorted case-insensitively and exact duplicates removed. Any fontconfig failure gives
 * an empty list.
 */
#include "edit/FontFamilies.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace vexlo {

std::vector<std::string> InstalledFontFamilies() {
    std::vector<std::string> names;
    if (!FcInit()) return names;
    // An empty pattern matches every font, and the object set asks only for the family. The
    // unique_ptrs free both on every return.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                        FcObjectSetDestroy);
    if (!pattern || !objects) return names;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  FcFontSetDestroy);
    if (!fonts) return names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // A face may carry its family in several languages; the first is its own name.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
            names.emplace_back(reinterpret_cast<const char*>(family));
    }
    // Case-insensitive order with a byte comparison for ties, so the order is strict. "Arial"
    // sorts before "arial" because 'A' < 'a'.
    auto less = [](const std::string& a, const std::string& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(names.begin(), names.end(), less);
    // Equal names sit next to each other after the sort, so unique removes every duplicate. Names
    // differing only in case both stay.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace vexlo

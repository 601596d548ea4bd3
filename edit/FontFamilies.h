#pragma once
// The font families fontconfig knows, as the text watermark's font list offers them.
#include <string>
#include <vector>

namespace vexlo {

// Every installed family name once, sorted without regard to case.
std::vector<std::string> InstalledFontFamilies();

}  // namespace vexlo

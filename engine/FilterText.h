#pragma once
// Filter chains as the engine builds them.
#include <string>

namespace vexlo {

// The chain without its "pad" filters that pad nothing (same size, no offset), for pictures of
// width x height arriving at it: such a pad would still copy every picture. The size is
// followed through scale and pad filters with plain numbers; a chain with labels,
// several chains or escapes is left as it is.
std::string WithoutIdlePads(const std::string& chain, int width, int height);

}  // namespace vexlo

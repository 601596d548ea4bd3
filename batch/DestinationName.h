#pragma once
#include <set>
#include <string>

namespace vexlo {

// The longest file name, in bytes, that the folder's file system takes.
size_t FileNameLimit(const std::string& folder);

// Output folder + the source's base name + "_(new)" + suffix, or "_(new_" n ")" with the
// first n from 1 up whose name is neither an existing file nor in `handedOut`, the names
// already given to earlier rows of the same batch. The base name is shortened (at a whole
// character) when the name would be longer than the folder's file system allows.
std::string MakeDestinationName(const std::string& sourcePath, const std::string& suffix,
                                const std::set<std::string>& handedOut = {});
// The same in a given folder, which is neither made nor checked (for showing names).
std::string MakeDestinationNameIn(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                                  const std::set<std::string>& handedOut = {});

}  // namespace vexlo

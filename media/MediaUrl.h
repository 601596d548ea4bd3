#pragma once
// How a file name reaches the media libraries. The libraries read "name:" at the start of a
// name as a protocol, so a local file called "clip: final.mp4" or "a:b.mp4" would be taken
// for one; local files always go through the file protocol instead.
#include <string>

namespace vexlo {

struct TMediaUrl {
    std::string Url;     // what the libraries are given
    bool Local = false;  // a file on this machine (inputs then may use local protocols only)
};

// What a local input may reach: a playlist or a concatenation in a local file must not
// fetch from the network.
constexpr const char* kLocalProtocols = "file,crypto,data";

// A name is local unless it starts with a protocol the libraries know and names no
// existing file. Needs the format library loaded.
TMediaUrl MediaUrl(const std::string& name);

// The file name back from a library's URL (a "file:" we added is taken off again).
std::string MediaFileName(const std::string& url);

}  // namespace vexlo

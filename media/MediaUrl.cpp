/*
 * Decides the URL and locality of a name passed to the libraries. A name without a protocol-style
 * prefix passes unchanged as local. A prefixed name that is an existing file, or whose prefix no
 * protocol claims, gets "file:" in front. A known non-file protocol stays as it is and is marked
 * not local. MediaFileName takes a leading "file:" off again.
 */
#include "media/MediaUrl.h"

#include <sys/stat.h>

#include <cstring>

#include "media/FFmpegApi.h"

namespace vexlo {
namespace {

constexpr const char kFileScheme[] = "file:";

// What the format library would read as a protocol prefix: scheme characters, then ':'.
bool LooksLikeUrl(const std::string& name) {
    static const char kSchemeChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    const size_t n = std::strspn(name.c_str(), kSchemeChars);
    if (n > 0 && n < name.size() && name[n] == ':') return true;
    return name.rfind("subfile,", 0) == 0;
}

}  // namespace

TMediaUrl MediaUrl(const std::string& name) {
    if (!LooksLikeUrl(name)) return {name, true};
    struct stat st;
    // For example, an existing "a:b.mp4" becomes "file:a:b.mp4".
    if (::stat(name.c_str(), &st) == 0) return {kFileScheme + name, true};
    const char* protocol = ff::avformat.avio_find_protocol_name(name.c_str());
    if (protocol && std::strcmp(protocol, "file") == 0) return {name, true};  // "file:..." itself
    if (protocol) return {name, false};
    // For example, a missing "clip: final.mp4" becomes "file:clip: final.mp4".
    return {kFileScheme + name, true};
}

std::string MediaFileName(const std::string& url) {
    // sizeof counts the terminator, so 5 characters come off. A "file:" the caller wrote is taken
    // off too.
    return url.rfind(kFileScheme, 0) == 0 ? url.substr(sizeof kFileScheme - 1) : url;
}

}  // namespace vexlo

/*
 * Converts the format file's list texts into box items, and the chosen items into the values the
 * settings file stores. Encoder, channel and volume items go through fixed tables looked up by
 * text. A miss returns no value, which leaves the stored setting unchanged.
 */
#include "profiles/ParameterMaps.h"

#include <climits>
#include <cstdlib>

#include "platform/Text.h"

namespace vexlo {

const char* const kAsSource = "as source";
const char* const kNull = "null";
const char* const kZoomValues[4] = {"full", "lbox", "pan", "center"};
const char* const kH264Keys[7] = {"paraBitExact", "paraMaxBitrate", "paraBufferSize", "paraLevel",
                                  "paraQscale",   "paraGop",        "paraCoder"};

std::vector<std::string> ParseChoiceList(const std::string& text) {
    // Only the exact text "null" gives no items; any other text, empty included, is split.
    if (text == kNull) return {};
    return Split(text, ',');
}

namespace {

struct MapEntry {
    const char* item;
    const char* stored;
};

// A linear search: the first entry whose item equals key wins, and the comparison is
// case-sensitive.
std::optional<std::string> Lookup(const MapEntry* begin, const MapEntry* end, const std::string& key) {
    for (auto* e = begin; e != end; ++e)
        if (key == e->item) return std::string(e->stored);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MapVideoEncoder(const std::string& item) {
    static const MapEntry map[] = {
        {"mpeg-4", "mpeg4"},
        {"3gp", "3gp"},
        {"3g2", "3g2"},
        {"xvid", "libxvid"},
        {"mov", "mov"},
        {"wmv1", "wmv1"},
        {"wmv2", "wmv2"},
        {"wmv3", "wmv3"},
        {"flv", "flv"},
        {"swf", "swf"},
        {"msmpeg4", "msmpeg4"},
        {"msmpeg4v1", "msmpeg4v1"},
        {"msmpeg4v2", "msmpeg4v2"},
        {"mpeg1video", "mpeg1video"},
        {"mpeg2video", "mpeg2video"},
        {"h263", "h263"},
        {"h263p", "h263p"},
        {"rawvideo", "rawvideo"},
        {"rv10", "rv10"},
        {"rv20", "rv20"},
        {"dvvideo", "dvvideo"},
        {"huffyuv", "huffyuv"},
        {"ljpeg", "ljpeg"},
        {"mjpeg", "mjpeg"},
        {"svq1", "svq1"},
        {"zlib", "zlib"},
        {"h264", "libx264"},
        {"h265", "libx265"},
        {"vp9", "libvpx-vp9"},
        {"av1", "libsvtav1"},
    };
    // The item is lower-cased first, so "MPEG-4" finds "mpeg-4". Any encoder not listed gives no
    // value.
    return Lookup(std::begin(map), std::end(map), ToLowerAscii(item));
}

std::optional<std::string> MapAudioEncoder(const std::string& item) {
    static const MapEntry map[] = {
        {"mp3", "libmp3lame"},
        {"ogg", "vorbis"},
        {"mp2", "mp2"},
        {"aac", "libfaac"},
        {"ac-3", "ac3"},
        {"flac", "libflac"},
        {"amr_nb", "libopencore_amrnb"},
        {"pcm_s16", "pcm_s16le"},
        {"pcm_u16", "pcm_u16le"},
        {"pcm_alaw", "pcm_alaw"},
        {"pcm_mulaw ", "pcm_mulaw"},
        {"adpcm_ms", "adpcm_ms"},
        {"adpcm_ima_wav", "adpcm_ima_wav"},
        {"wma1", "wmav1"},
        {"wma2", "wmav2"},
        {"opus", "libopus"},
    };
    return Lookup(std::begin(map), std::end(map), ToLowerAscii(item));
}

std::optional<std::string> MapChannel(const std::string& item) {
    static const MapEntry map[] = {{"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}};
    // Compared as written, without lower-casing, so the item's case must match.
    return Lookup(std::begin(map), std::end(map), item);
}

std::optional<std::string> MapVolume(const std::string& item) {
    static const struct {
        int percent, stored;
    } map[] = {{25, 64},   {50, 128},  {75, 192},  {100, 256}, {125, 320}, {150, 384},
               {175, 448}, {200, 512}, {250, 640}, {300, 768}, {350, 896}, {400, 1024}};
    // The stored value is percent × 256 / 100: 25% gives 64 and 100% gives 256. The last
    // character, the "%" sign, is dropped before parsing, and a percentage not in the table gives
    // no value.
    if (item.empty()) return std::nullopt;
    int percent;
    if (!ParseInteger(item.substr(0, item.size() - 1), percent)) return std::nullopt;
    for (const auto& e : map)
        if (e.percent == percent) return std::to_string(e.stored);
    return std::nullopt;
}

bool IsH264EncoderItem(const std::string& item) { return ToLowerAscii(item) == "h264"; }

int ZoomPositionOf(const std::string& stored) {
    // An exact match. Position 3, "center", can be returned here even though the zoom box has only
    // three items.
    for (int i = 0; i < 4; ++i)
        if (stored == kZoomValues[i]) return i;
    return -1;
}

}  // namespace vexlo

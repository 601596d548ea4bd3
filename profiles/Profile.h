#pragma once
// One output profile as a conversion uses it: the format file's facts and the user's stored
// choices, read once (at Start) and handed to the option builder by value.
#include <optional>
#include <string>

namespace vexlo {

struct TProfile {
    int FormatCode = 0;
    std::string FormatKeyword = "null";  // the format file's Format, as written
    std::string FileExt = "mp4";
    std::string ZoomMode = "lbox";  // "full", "lbox" or "pan"
    // The choices as stored; empty when the profile stores none, and the builder's fallback
    // applies (it differs by use, e.g. the audio encoder of an audio-only profile).
    std::optional<std::string> VideoSize, VideoEncoder, VideoBitRate, FrameRate, SampleRate, AudioEncoder, Channel,
        AudioBitRate, Volume;

    bool operator==(const TProfile&) const = default;
};

// The profile of formatCode from the format file and the settings; a profile never chosen
// before gets its defaults stored first, as the settings window would.
TProfile ReadProfile(int formatCode);

// A stored choice, or fallback.
inline std::string ChoiceOr(const std::optional<std::string>& choice, const char* fallback) {
    return choice ? *choice : fallback;
}

}  // namespace vexlo

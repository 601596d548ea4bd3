#pragma once
// Measurements of a media file's sound, decoded by the ffmpeg program: where a tone starts,
// where the sound ends, how loud a tone is.
#include <string>
#include <vector>

namespace vexlo::test {

// The first sound stream as 32-bit float samples at the file's own rate (channels
// interleaved; no samples added or dropped for time stamps).
struct TDecodedSound {
    int rate = 0, channels = 0;
    std::vector<float> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};
TDecodedSound DecodeSound(const std::string& file);

// Seconds from the start of the file (where a player's clock starts) to the first sample
// above 0.05 of full scale; -1 when there is none.
double ToneOnset(const std::string& file);
// Seconds from the start of the file to the end of its decoded sound.
double SoundEnd(const std::string& file);
// RMS level in dBFS of a tone of `hz` in one channel, over one second from `start`.
double ToneLevel(const TDecodedSound& sound, int channel, double hz, double start = 0.5);

}  // namespace vexlo::test

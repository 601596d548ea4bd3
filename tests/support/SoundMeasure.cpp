#include "support/SoundMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/MediaFixtures.h"

namespace vexlo::test {
namespace {

double Number(const std::string& s) { return s.empty() || s == "N/A" ? 0 : std::atof(s.c_str()); }

// The time of the first decoded frame, from the start of the file. (Decoders that start
// late give no frame for the first packets, so the packets' times would not do.)
double FirstSoundTime(const std::string& file) {
    std::string frames = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "frame=pts_time", "-of", "default=nw=1:nk=1", file});
    return Number(frames.substr(0, frames.find('\n'))) - Number(FfprobeValue(file, "format=start_time"));
}

}  // namespace

TDecodedSound DecodeSound(const std::string& file) {
    TDecodedSound sound;
    sound.rate = std::atoi(FfprobeValue(file, "stream=sample_rate", "a:0").c_str());
    sound.channels = std::atoi(FfprobeValue(file, "stream=channels", "a:0").c_str());
    std::string pcm = RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:a:0", "-c:a", "pcm_f32le", "-f", "f32le", "-"});
    sound.samples.resize(pcm.size() / sizeof(float));
    std::memcpy(sound.samples.data(), pcm.data(), sound.samples.size() * sizeof(float));
    return sound;
}

double ToneOnset(const std::string& file) {
    TDecodedSound sound = DecodeSound(file);
    if (!sound.rate || !sound.channels) return -1;
    for (size_t i = 0; i < sound.samples.size(); ++i)
        if (std::fabs(sound.samples[i]) > 0.05f)
            return FirstSoundTime(file) + static_cast<double>(i / sound.channels) / sound.rate;
    return -1;
}

double SoundEnd(const std::string& file) {
    TDecodedSound sound = DecodeSound(file);
    return FirstSoundTime(file) + (sound.rate ? static_cast<double>(sound.Frames()) / sound.rate : 0);
}

double ToneLevel(const TDecodedSound& sound, int channel, double hz, double start) {
    // Goertzel over a whole second: a whole number of cycles of any whole frequency.
    const size_t from = static_cast<size_t>(start * sound.rate), n = sound.rate;
    if (channel >= sound.channels || sound.Frames() < from + n) return -200;
    const double w = 2 * M_PI * hz / sound.rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = sound.samples[(from + i) * sound.channels + channel] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double amplitude = 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / n;
    return 20 * std::log10(std::max(amplitude / std::sqrt(2.0), 1e-10));
}

}  // namespace vexlo::test

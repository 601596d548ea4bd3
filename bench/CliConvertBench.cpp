// vexlo-cli convert against the ffmpeg program at equal settings, on a generated 720p clip
// with sound (30 s unless asked otherwise), for the "MPEG-4 Video (*.mp4)" and
// "H.264/MPEG-4 AVC Video (*.mp4)" profiles: plain, with a brightness change, with a text
// watermark (against ffmpeg's drawtext on the YUV pictures) and with an image watermark
// (against overlay). The picture adjustments (brightness, contrast with saturation, exposure,
// all four) also run against ffmpeg's own filters for the same kind of change on the YUV
// pictures: eq, and curves for exposure (a tone curve per RGB channel through 0 and 255, the
// renderer's formula; eq's gamma, a luma-only power curve, as a second yardstick).
// Also today's formats 800 (H.264 phone), 802 (HEVC), 803 (VP9 + Opus) and 805 (H.264 in two
// passes to 8 MB) against ffmpeg with their default settings, the two passes of ffmpeg counted
// together.
// Each case converts the clip once per round; the ratios vexlo / ffmpeg of CPU time (user +
// system) and of wall time are printed. Also the peak memory of a batch of 40 files against
// one ("batch" as the case name part measures only that).
// Run: build/bin/bench_CliConvertBench [rounds, default 3] [clip seconds, default 30] [case name part]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "edit/BmpFile.h"
#include "edit/TextWatermark.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "profiles/DeliveryTargets.h"

extern char** environ;

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

int gSeconds = 30;

// The watermarks: a line of text at 5 %, 5 % and a 200 x 80 picture at 70 %, 70 % of the
// 1280 x 720 frame, blended at 168 / 256.
const char* const kText = "Vexlo Mobile Video Converter";
constexpr int kTextPoints = 24, kTextX = 64, kTextY = 36, kImageX = 896, kImageY = 504, kImageAlpha = 168;

// A 720p H.264 clip with a stereo tone, made once.
void MakeClip(const std::string& clip, const std::string& seconds) {
    if (fs::exists(clip)) return;
    bench::RunSilenced({"ffmpeg",    "-y",
                        "-f",        "lavfi",
                        "-i",        "testsrc2=size=1280x720:rate=25:duration=" + seconds,
                        "-f",        "lavfi",
                        "-i",        "sine=frequency=440:sample_rate=44100:duration=" + seconds,
                        "-ac",       "2",
                        "-c:v",      "libx264",
                        "-preset",   "veryfast",
                        "-pix_fmt",  "yuv420p",
                        "-c:a",      "aac",
                        "-shortest", clip});
}

struct TBenchFiles {
    std::string folder, clip, out, image;
    TBenchFiles() {
        folder = (fs::temp_directory_path() / "vexlo-bench").string();
        // Its own output folder: other runs of this bench on the machine clear theirs.
        out = folder + "/out-" + std::to_string(getpid());
        fs::create_directories(out);
        const std::string seconds = std::to_string(gSeconds);
        clip = folder + "/clip-720p-" + seconds + "s.mp4";
        MakeClip(clip, seconds);
        image = folder + "/mark.bmp";
        if (!fs::exists(image)) {
            TBitmap mark(200, 80);
            for (int y = 0; y < mark.Height(); ++y)
                for (int x = 0; x < mark.Width(); ++x) {
                    uint8_t* p = mark.ScanLine(y) + x * 3;
                    p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y * 3),
                    p[2] = static_cast<uint8_t>(x ^ y);
                }
            SaveBmpFile(mark, image);
        }
        // The run's own settings: the shipped defaults of every profile.
        setenv("VEXLO_SETTINGS_DIR", folder.c_str(), 1);
    }
};

TBenchFiles& Files() {
    static TBenchFiles files;
    return files;
}

enum class TEffect {
    None,
    Brightness,
    Text,
    Image,
    EqBrightness,
    ContrastSaturation,
    Exposure,
    ExposureGamma,
    AllFour
};

// The adjustments' settings and ffmpeg's nearest filters: brightness 300 is a gain of 1.17
// (about +0.1 at mid grey), contrast 30 a spread of 1 / cos(30 * pi / 200) = 1.12 around the
// pivot, saturation 384 a gain of 1.5, and exposure 100 the tone curve below (the renderer's
// own values at nine points) or the gamma that meets it at mid grey.
const char* const kEqBrightness = "eq=brightness=0.1";
const char* const kEqContrastSaturation = "eq=contrast=1.12:saturation=1.5";
const char* const kExposureCurve =
    "curves=all='0/0 0.125/0.278 0.251/0.490 0.376/0.651 0.502/0.769 0.627/0.859 0.753/0.922 0.878/0.969 1/1'";
const char* const kEqExposureGamma = "eq=gamma=2.62";

struct TCase {
    const char* name;
    int profile;
    TEffect effect;
};

// What the two profiles store by default, as ffmpeg options: the same codecs, rates,
// bit rates and (for H.264) the x264 settings of the profile's preset. The brightness
// change is done as vexlo does it, on 24-bit RGB pictures; the watermarks as ffmpeg users
// draw them, on the YUV pictures, with the face vexlo's font name resolves to.
std::vector<std::string> FfmpegArgs(const TCase& c, const std::string& out) {
    std::vector<std::string> a = {"ffmpeg", "-y", "-nostdin", "-threads", "0", "-i", Files().clip};
    if (c.effect == TEffect::Brightness)
        a.insert(a.end(), {"-vf", "format=bgr24,lutrgb=r=val*300/255:g=val*300/255:b=val*300/255,format=yuv420p"});
    if (c.effect == TEffect::EqBrightness) a.insert(a.end(), {"-vf", kEqBrightness});
    if (c.effect == TEffect::ContrastSaturation) a.insert(a.end(), {"-vf", kEqContrastSaturation});
    if (c.effect == TEffect::Exposure) a.insert(a.end(), {"-vf", kExposureCurve});
    if (c.effect == TEffect::ExposureGamma) a.insert(a.end(), {"-vf", kEqExposureGamma});
    if (c.effect == TEffect::AllFour)
        a.insert(a.end(), {"-vf", Format("eq=brightness=0.1:contrast=1.12:saturation=1.5,%s", kExposureCurve)});
    if (c.effect == TEffect::Text)
        a.insert(a.end(), {"-vf", Format("drawtext=fontfile=%s:text=%s:fontsize=%d:fontcolor=white:x=%d:y=%d",
                                         WatermarkFontFile(TWatermarkFont{}).c_str(), kText, FontPixelSize(kTextPoints),
                                         kTextX, kTextY)});
    if (c.effect == TEffect::Image) {
        a.insert(a.end(), {"-i", Files().image, "-filter_complex",
                           Format("[1:v]format=yuva420p,colorchannelmixer=aa=%.4f[m];[0:v][m]overlay=%d:%d",
                                  kImageAlpha / 256.0, kImageX, kImageY),
                           "-map", "0:v", "-map", "0:a"});
    }
    if (c.profile == 603)
        // The profile's 1500 kbit/s over its preset "libx264-mp4".
        a.insert(a.end(), {"-c:v",
                           "libx264",
                           "-b:v",
                           "1500k",
                           "-maxrate",
                           "1500k",
                           "-bufsize",
                           "4000k",
                           "-bt",
                           "256k",
                           "-coder",
                           "1",
                           "-level",
                           "30",
                           "-partitions",
                           "+parti4x4+parti8x8+partp8x8+partb8x8",
                           "-me_method",
                           "umh",
                           "-subq",
                           "7",
                           "-me_range",
                           "16",
                           "-g",
                           "250",
                           "-keyint_min",
                           "25",
                           "-sc_threshold",
                           "40",
                           "-i_qfactor",
                           "0.71",
                           "-b_strategy",
                           "1",
                           "-qcomp",
                           "0.6",
                           "-qmin",
                           "10",
                           "-qmax",
                           "51",
                           "-qdiff",
                           "4",
                           "-bf",
                           "3",
                           "-refs",
                           "1",
                           "-trellis",
                           "2",
                           "-x264-params",
                           "direct=spatial"});
    else
        a.insert(a.end(), {"-c:v", "mpeg4", "-b:v", "1024k"});
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2", out});
    return a;
}

// Today's formats with their defaults on the 1280x720 clip: the picture keeps its size (the
// phone and HEVC rates scaled from their 1080p lists to it), sound at 48 kHz stereo. One
// ffmpeg run each, two for the share format's passes.
std::vector<std::vector<std::string>> ModernFfmpegRuns(const TCase& c, const std::string& folder) {
    std::vector<std::string> a = {"ffmpeg", "-y",         "-nostdin", "-threads", "0",
                                  "-i",     Files().clip, "-pix_fmt", "yuv420p"};
    const std::vector<std::string> aac = {"-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2"};
    const std::string scaled = [](int kbps) {
        return std::to_string(static_cast<long long>(kbps) * 1000 * 1280 * 720 / (1920 * 1080));
    }(c.profile == 800 ? 6000 : 4000);
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    if (c.profile == 800) {
        a = with(a, {"-c:v", "libx264", "-b:v", scaled});
        a.insert(a.end(), aac.begin(), aac.end());
        return {with(a, {"-movflags", "+faststart", folder + "/ffmpeg.mp4"})};
    }
    if (c.profile == 802) {
        a = with(a, {"-c:v", "libx265", "-preset", "fast", "-b:v", scaled, "-tag:v", "hvc1"});
        a.insert(a.end(), aac.begin(), aac.end());
        return {with(a, {"-movflags", "+faststart", folder + "/ffmpeg.mp4"})};
    }
    if (c.profile == 803)
        return {with(a, {"-c:v", "libvpx-vp9", "-b:v", "2000k", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1",
                         "-c:a", "libopus", "-b:a", "128k", "-ar", "48000", "-ac", "2", folder + "/ffmpeg.webm"})};
    // 805: 8 MB over the clip's length.
    const std::string rate =
        std::to_string(SizeLimitVideoBitRate(8, static_cast<long long>(gSeconds) * 1000000, 128000));
    const std::string log = folder + "/ffmpeg2pass";
    a = with(a, {"-c:v", "libx264", "-b:v", rate, "-passlogfile", log});
    std::vector<std::string> second = with(a, {"-pass", "2"});
    second.insert(second.end(), aac.begin(), aac.end());
    return {with(a, {"-pass", "1", "-an", "-f", "null", "/dev/null"}),
            with(second, {"-movflags", "+faststart", folder + "/ffmpeg.mp4"})};
}

std::vector<std::string> VexloArgs(const TCase& c) {
    std::vector<std::string> a = {ProgramFolder() + "vexlo-cli", "convert", "--profile",
                                  std::to_string(c.profile),     "--out",   Files().out};
    if (c.effect == TEffect::Brightness || c.effect == TEffect::EqBrightness || c.effect == TEffect::AllFour)
        a.insert(a.end(), {"--brightness", "300"});
    if (c.effect == TEffect::ContrastSaturation || c.effect == TEffect::AllFour)
        a.insert(a.end(), {"--contrast", "30", "--saturation", "384"});
    if (c.effect == TEffect::Exposure || c.effect == TEffect::ExposureGamma || c.effect == TEffect::AllFour)
        a.insert(a.end(), {"--exposure", "100"});
    if (c.effect == TEffect::Text)
        a.insert(a.end(), {"--text", kText, "--font-size", std::to_string(kTextPoints), "--font-color", "#FFFFFF",
                           "--text-pos", "5%,5%"});
    if (c.effect == TEffect::Image)
        a.insert(a.end(),
                 {"--image", Files().image, "--image-pos", "70%,70%", "--image-alpha", std::to_string(kImageAlpha)});
    a.push_back(Files().clip);
    return a;
}

struct TTimes {
    double wall = -1, cpu = -1;  // seconds; negative when the conversion failed
};

TTimes TimeOne(const TCase& c, bool vexlo) {
    fs::remove_all(Files().out);
    fs::create_directories(Files().out);
    TTimes t;
    auto start = std::chrono::steady_clock::now();
    double cpu = 0;
    bool ok = true;
    if (vexlo) {
        ok = bench::RunSilenced(VexloArgs(c), &cpu);
    } else if (c.profile >= 800) {
        for (const auto& run : ModernFfmpegRuns(c, Files().out)) {
            double part = 0;
            ok = ok && bench::RunSilenced(run, &part);
            cpu += part;
        }
    } else {
        ok = bench::RunSilenced(FfmpegArgs(c, Files().out + "/ffmpeg.mp4"), &cpu);
    }
    if (ok) t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), t.cpu = cpu;
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

const TCase kCases[] = {{"MPEG-4", 602, TEffect::None},
                        {"MPEG-4+text", 602, TEffect::Text},
                        {"MPEG-4+image", 602, TEffect::Image},
                        {"MPEG-4+brightness", 602, TEffect::Brightness},
                        {"H.264", 603, TEffect::None},
                        {"H.264+text", 603, TEffect::Text},
                        {"H.264+image", 603, TEffect::Image},
                        {"H.264+brightness", 603, TEffect::Brightness},
                        {"MPEG-4+eq brightness", 602, TEffect::EqBrightness},
                        {"MPEG-4+eq contrast+sat", 602, TEffect::ContrastSaturation},
                        {"MPEG-4+exposure/curves", 602, TEffect::Exposure},
                        {"MPEG-4+exposure/gamma", 602, TEffect::ExposureGamma},
                        {"MPEG-4+all four", 602, TEffect::AllFour},
                        {"800 phone H.264", 800, TEffect::None},
                        {"802 HEVC", 802, TEffect::None},
                        {"803 VP9+Opus", 803, TEffect::None},
                        {"805 share 8 MB", 805, TEffect::None}};

}  // namespace

// Peak memory of one vexlo-cli convert of 40 short 720p files against that of one of them
// (default profile, each file a link to the same 2 s clip).
void BatchMemory() {
    const std::string folder = Files().folder + "/batch", clip = folder + "/clip-720p-2s.mp4";
    fs::create_directories(folder);
    MakeClip(clip, "2");
    std::vector<std::string> many = {ProgramFolder() + "vexlo-cli", "convert", "--out", Files().out};
    for (int i = 0; i < 40; ++i) {
        const std::string link = folder + "/job" + std::to_string(i) + ".mp4";
        if (!fs::exists(link)) fs::create_symlink(clip, link);
        many.push_back(link);
    }
    const std::vector<std::string> one = {many[0], many[1], many[2], many[3], many[4]};
    long peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        fs::remove_all(Files().out);
        fs::create_directories(Files().out);
        if (!bench::RunSilenced(k ? many : one, nullptr, &peak[k])) {
            std::printf("  %-24s vexlo-cli failed\n", "batch memory");
            return;
        }
    }
    std::printf("  %-24s %.2f  (40 files %ld MB, 1 file %ld MB; target 1.15)\n", "batch memory",
                static_cast<double>(peak[1]) / peak[0], peak[1] / 1024, peak[0] / 1024);
}

int main(int argc, char** argv) {
    // Rounds alternate the two programs, so that a busy spell of a shared machine weighs on
    // neither side alone; each side keeps its fastest and its median time.
    int rounds = 3;
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) gSeconds = std::max(1, std::atoi(argv[2]));
    const std::string only = argc > 3 ? argv[3] : "";
    Files();
    std::printf(
        "vexlo-cli / ffmpeg on a %d s 720p clip, %d alternating rounds (targets: CPU 1.00 plain and with "
        "watermarks, 1.35 with brightness)\n",
        gSeconds, rounds);
    std::printf("  (adjustments against ffmpeg's eq / curves: targets CPU 1.30, wall 1.10)\n");
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("  %-24s %-23s %-23s %-23s %s\n", "case", "CPU fastest", "CPU median", "wall fastest", "wall median");
    bool failed = false;
    if (only.empty() || only == "batch") BatchMemory();
    for (const TCase& c : kCases) {
        if (only == "batch") break;
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        std::vector<double> cpu[2], wall[2];
        for (int r = 0; r < rounds; ++r)
            for (bool vexlo : {false, true}) {
                const TTimes t = TimeOne(c, vexlo);
                if (t.cpu < 0) {
                    std::printf("  %-24s %s failed\n", c.name, vexlo ? "vexlo-cli" : "ffmpeg");
                    failed = true;
                    continue;
                }
                cpu[vexlo].push_back(t.cpu);
                wall[vexlo].push_back(t.wall);
            }
        if (cpu[0].empty() || cpu[1].empty()) continue;
        const double fastV = *std::min_element(cpu[1].begin(), cpu[1].end()),
                     fastF = *std::min_element(cpu[0].begin(), cpu[0].end());
        const double medV = Median(cpu[1]), medF = Median(cpu[0]);
        const double wallV = *std::min_element(wall[1].begin(), wall[1].end()),
                     wallF = *std::min_element(wall[0].begin(), wall[0].end());
        const double wallMedV = Median(wall[1]), wallMedF = Median(wall[0]);
        std::printf(
            "  %-24s %.2f (%5.2f / %5.2f s)  %.2f (%5.2f / %5.2f s)  %.2f (%5.2f / %5.2f s)  %.2f (%5.2f / %5.2f s)\n",
            c.name, fastV / fastF, fastV, fastF, medV / medF, medV, medF, wallV / wallF, wallV, wallF,
            wallMedV / wallMedF, wallMedV, wallMedF);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

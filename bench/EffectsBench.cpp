// Speed of the per-frame picture adjustments on a full-HD frame, against a plain copy of the
// same frame measured in the same run; and the conversion hook's two ways with a 720p 4:2:0
// frame: through 24-bit RGB and back with the library's scaler, or in one pass on the planes
// (on one thread and split across the converting thread's helpers).
// Run: build/bin/bench_EffectsBench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <map>
#include <random>
#include <string>

#include "edit/ColorAdjust.h"
#include "edit/ColorAdjustBands.h"
#include "edit/ColorAdjustYuv.h"
#include "media/Bitmap.h"
#include "media/FFmpegLoader.h"
#include "media/FrameBitmap.h"

using namespace vexlo;

namespace {

TBitmap Frame() {
    TBitmap b(1920, 1080);
    std::mt19937 rng(1);
    for (size_t i = 0; i < b.ByteSize(); ++i) b.Bits()[i] = static_cast<uint8_t>(rng());
    return b;
}

void FrameCopy(benchmark::State& state) {
    const TBitmap source = Frame();
    TBitmap target(1920, 1080);
    for (auto _ : state) {
        std::memcpy(target.Bits(), source.Bits(), source.ByteSize());
        benchmark::ClobberMemory();
    }
}

void ColorAdjust(benchmark::State& state) {
    TBitmap b = Frame();
    for (auto _ : state) {
        ApplyColorAdjust(b, 300, 30, 320);
        benchmark::ClobberMemory();
    }
}

// Brightness and contrast without a saturation change: the channels stay apart.
void BrightnessAndContrast(benchmark::State& state) {
    TBitmap b = Frame();
    for (auto _ : state) {
        ApplyColorAdjust(b, 300, 30, 255);
        benchmark::ClobberMemory();
    }
}

void Exposure(benchmark::State& state) {
    TBitmap b = Frame();
    for (auto _ : state) {
        ApplyExposure(b, 100);
        benchmark::ClobberMemory();
    }
}

void ColorAdjustAndExposure(benchmark::State& state) {
    TBitmap b = Frame();
    for (auto _ : state) {
        ApplyColorAdjust(b, 300, 30, 320);
        ApplyExposure(b, 100);
        benchmark::ClobberMemory();
    }
}

// What the renderer runs when a job has both: one pass with the two tables folded together.
void ColorAdjustAndExposureOnePass(benchmark::State& state) {
    TBitmap b = Frame();
    for (auto _ : state) {
        ApplyColorAdjustAndExposure(b, 300, 30, 320, 100);
        benchmark::ClobberMemory();
    }
}

// A 720p 4:2:0 frame of smooth gradients with noise, as decoders give them (padded rows).
struct TYuvFrame {
    static constexpr int kWidth = 1280, kHeight = 720, kStride = 1344;
    std::vector<uint8_t> y, u, v;
    TYuvFrame() : y(kStride * kHeight), u(kStride / 2 * kHeight / 2), v(kStride / 2 * kHeight / 2) {
        std::mt19937 rng(2);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c) y[r * kStride + c] = static_cast<uint8_t>(16 + (r + c) % 200 + rng() % 16);
        for (int r = 0; r < kHeight / 2; ++r)
            for (int c = 0; c < kWidth / 2; ++c) {
                u[r * kStride / 2 + c] = static_cast<uint8_t>(64 + (r * 3 + c) % 128);
                v[r * kStride / 2 + c] = static_cast<uint8_t>(64 + (r + c * 5) % 128);
            }
    }
    TYuvPlanes Planes() {
        TYuvPlanes p;
        p.Data[0] = y.data(), p.Data[1] = u.data(), p.Data[2] = v.data();
        p.Linesize[0] = kStride, p.Linesize[1] = p.Linesize[2] = kStride / 2;
        p.Width = kWidth, p.Height = kHeight, p.ChromaShiftX = p.ChromaShiftY = 1;
        return p;
    }
};

// Brightness, contrast and saturation: the case with a table row per channel average.
void HookThroughRgb(benchmark::State& state) {
    if (!TFFmpegLoader::Instance().Load(kConverterLibraries)) {
        state.SkipWithError("no FFmpeg libraries");
        return;
    }
    TYuvFrame frame;
    const TYuvPlanes p = frame.Planes();
    TFrameBitmap conv;
    for (auto _ : state) {
        conv.Convert(p.Data, p.Linesize, AV_PIX_FMT_YUV420P, p.Width, p.Height);
        ApplyColorAdjust(conv.Bitmap(), 300, 30, 384);
        conv.WriteBack(p.Data, p.Linesize, AV_PIX_FMT_YUV420P, p.Width, p.Height);
        benchmark::ClobberMemory();
    }
}

void HookOnPlanes(benchmark::State& state) {
    TYuvFrame frame;
    const TYuvPlanes p = frame.Planes();
    auto table = std::make_unique<TColorAdjustTable>();
    MakeColorAdjustTable(*table, true, 300, 30, state.range(0) ? 384 : 255, 0);
    TRowBands* bands = state.range(1) ? &TRowBands::ForThisThread() : nullptr;
    AllowBytePermutes(state.range(2) != 0);
    for (auto _ : state) {
        ApplyColorAdjustTable(p, *table, bands);
        benchmark::ClobberMemory();
    }
    AllowBytePermutes(true);
}

BENCHMARK(HookThroughRgb)->Unit(benchmark::kMillisecond);
// (saturation change, helpers, byte permutes where the processor has them)
BENCHMARK(HookOnPlanes)->ArgsProduct({{1, 0}, {0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(FrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorAdjust)->Unit(benchmark::kMillisecond);
BENCHMARK(BrightnessAndContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(Exposure)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorAdjustAndExposure)->Unit(benchmark::kMillisecond);
BENCHMARK(ColorAdjustAndExposureOnePass)->Unit(benchmark::kMillisecond);

// Prints as usual, and keeps each benchmark's CPU time per iteration for the ratios (CPU time,
// so that other work on the machine disturbs the ratio less).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto copy = reporter.seconds.find("FrameCopy");
    if (copy == reporter.seconds.end() || copy->second <= 0) return 0;
    std::printf("\nCPU time in frame copies (1920x1080, 24-bit):\n");
    for (const auto& [name, s] : reporter.seconds)
        if (name != "FrameCopy") std::printf("  %-24s %6.2f copies\n", name.c_str(), s / copy->second);
    benchmark::Shutdown();
    return 0;
}

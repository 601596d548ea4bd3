// The effects window's hand-off: the GUI thread changes the preview settings as fast as it
// can while the player's decoding thread draws them on every picture (run under
// ThreadSanitizer in CI).
#include <chrono>

#include "PlayerHelpers.h"
#include "edit/BmpFile.h"
#include "edit/EffectsPreviewSettings.h"

using namespace vexlo;
using namespace vexlo::test;

TEST_F(PlayerTest, EffectsPreviewSettingsChangedRapidlyWhilePlaying) {
    TBitmap mark(40, 30);
    for (int y = 0; y < 30; ++y) std::fill(mark.ScanLine(y), mark.ScanLine(y) + 40 * 3, uint8_t{200});
    const std::string image = dir.file("mark.bmp");
    SaveBmpFile(mark, image);

    TEffectsPreviewSettings settings;
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    std::atomic<int> drawn{0};
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t) {
        settings.Draw(*b);
        ++drawn;
    });
    ASSERT_TRUE(player.Open(SeekClip(), &surface, false)) << player.LastError();

    // Until a good number of pictures went through the hook meanwhile (a bound in time only
    // for a stuck player). A slow machine (or a sanitizer) drops late pictures before the hook,
    // so the clip is played again from the start as often as that takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int ends = 0;
    for (int i = 0; drawn < 20 && std::chrono::steady_clock::now() < until; ++i) {
        if (rec.Count(psEnd) > ends) {
            ends = rec.Count(psEnd);
            player.Seek(0, 0, false);
            player.Resume();
        }
        TEffectsPreviewValues v;
        v.Effects.Brightness = i % 513;
        v.Effects.Contrast = i % 201 - 100;
        v.Effects.Saturation = (i * 7) % 513;
        v.Effects.Exposure = i % 768 - 255;
        v.Effects.ProcessText = i % 2 == 0;
        v.Effects.ProcessImage = i % 3 == 0;
        v.Effects.WatermarkText = i % 3 == 0 ? "" : "frame " + std::to_string(i);
        v.Effects.WatermarkFont.Size = 7 + i % 64;
        v.Effects.WatermarkFont.Bold = i % 4 == 0;
        v.Effects.WatermarkImage = i % 2 == 0 ? image : "";
        v.Effects.ImageBlend = 1 + i % 2;
        v.TextLeftPercent = i % 101;
        v.TextTopPercent = (i * 3) % 101;
        v.ImageLeftPercent = (i * 5) % 101;
        v.ImageTopPercent = (i * 11) % 101;
        v.Crop.CropLeft = i % 50;
        settings.Set(v);
        (void)settings.Positions();
        if (i % 97 == 0) settings.ClearImage();
        if (i % 50 == 0) PumpSome(1);
    }
    EXPECT_GE(drawn.load(), 5);  // the clip has 75

    // The last values reach the next pictures: a black frame, the text's place from this size.
    TEffectsPreviewValues last;
    last.Effects.Brightness = 0;
    last.TextLeftPercent = 50;
    last.ImageTopPercent = 100;
    settings.Set(last);
    player.Seek(0, 0, false);
    if (rec.Count(psEnd) > ends) player.Resume();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0 && surface.Last().MeanLuma < 5; })) << surface.Last().MeanLuma;
    EXPECT_EQ(settings.Positions(), (TEffectsPositions{160, 0, 0, 240}));
    player.Stop(true);
}

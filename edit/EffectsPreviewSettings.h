#pragma once
// What the effects window's preview draws. The window sets the values on the GUI thread at
// every change of its controls; the player's decoding thread takes a copy under a short lock
// for each picture, so neither thread ever waits for the other's work. The picture size the
// hook saw goes back the same way, so that OK stores pixel positions.
#include <mutex>

#include "edit/JobEffects.h"
#include "edit/WatermarkImageCache.h"
#include "media/Bitmap.h"

namespace vexlo {

struct TEffectsPreviewValues {
    // Everything but the four pixel positions, which come from the percents below.
    TJobEffects Effects;
    int TextLeftPercent = 0, TextTopPercent = 0;
    int ImageLeftPercent = 0, ImageTopPercent = 0;
    TCropMargins Crop;
};

struct TEffectsPositions {
    int TextLeft = 0, TextTop = 0;
    int ImageLeft = 0, ImageTop = 0;
    bool operator==(const TEffectsPositions&) const = default;
};

class TEffectsPreviewSettings {
public:
    void Set(const TEffectsPreviewValues& values);
    TEffectsPreviewValues Values() const;

    // The pixel positions of the current percents on the last previewed picture; all 0
    // until a picture went through Draw.
    TEffectsPositions Positions() const;

    // The preview hook (decoding thread): the effects, the text and image at their percents
    // of this picture's size, and the crop margins' frame inset so that all of it shows.
    // Throws what the renderer throws (an unreadable image, an unusable font).
    void Draw(TBitmap& picture);

    // Drops the image read so far (Clear Image, the end of playback): the next picture
    // reads it again from its file.
    void ClearImage() { images_.Clear(); }

private:
    static TEffectsPositions PositionsIn(const TEffectsPreviewValues& v, int width, int height);

    mutable std::mutex mutex_;
    TEffectsPreviewValues values_;
    int width_ = 0, height_ = 0;  // of the last previewed picture; 0 before the first
    TWatermarkImageCache images_;
};

}  // namespace vexlo

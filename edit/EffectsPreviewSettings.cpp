#include "edit/EffectsPreviewSettings.h"

#include "edit/EffectHooks.h"

namespace vexlo {

void TEffectsPreviewSettings::Set(const TEffectsPreviewValues& values) {
    std::lock_guard lock(mutex_);
    values_ = values;
}

TEffectsPreviewValues TEffectsPreviewSettings::Values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

TEffectsPositions TEffectsPreviewSettings::PositionsIn(const TEffectsPreviewValues& v, int width, int height) {
    return {PercentPosition(width, v.TextLeftPercent), PercentPosition(height, v.TextTopPercent),
            PercentPosition(width, v.ImageLeftPercent), PercentPosition(height, v.ImageTopPercent)};
}

TEffectsPositions TEffectsPreviewSettings::Positions() const {
    std::lock_guard lock(mutex_);
    // Computed now rather than kept from the last picture: on a paused preview no picture
    // follows a moved slider, and OK must not store the old position with the new percent.
    return PositionsIn(values_, width_, height_);
}

void TEffectsPreviewSettings::Draw(TBitmap& picture) {
    TEffectsPreviewValues v;
    {
        std::lock_guard lock(mutex_);
        v = values_;
        width_ = picture.Width();
        height_ = picture.Height();
    }
    const TEffectsPositions at = PositionsIn(v, picture.Width(), picture.Height());
    v.Effects.TextLeft = at.TextLeft;
    v.Effects.TextTop = at.TextTop;
    v.Effects.ImageLeft = at.ImageLeft;
    v.Effects.ImageTop = at.ImageTop;
    DrawPreviewHook(picture, v.Effects, v.Crop, true, &images_);
}

}  // namespace vexlo

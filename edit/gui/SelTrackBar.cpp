/*
 * Paints a horizontal slider in three layers: the style's groove, a band between the two selection
 * values, then the handle only while it is shown, so the band lies under the handle. The setters
 * store the selection or the visibility and repaint only when a value actually changes.
 */
#include "edit/gui/SelTrackBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace vexlo::gui {

TSelTrackBar::TSelTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    // Skins fill the groove up to the handle, which would hide the band.
    setStyleSheet("QSlider::sub-page:horizontal { background: transparent; border: none; }");
}

void TSelTrackBar::SetSelStart(int value) { SetSelection(value, selEnd_); }
void TSelTrackBar::SetSelEnd(int value) { SetSelection(selStart_, value); }

// Start may be greater than end and either may lie outside the range; paintEvent orders and clamps
// them, so nothing is checked here.
void TSelTrackBar::SetSelection(int start, int end) {
    if (start == selStart_ && end == selEnd_) return;
    selStart_ = start;
    selEnd_ = end;
    update();
}

void TSelTrackBar::SetSliderVisible(bool visible) {
    if (visible == sliderVisible_) return;
    sliderVisible_ = visible;
    update();
}

void TSelTrackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);

    // The band runs between the handle's centres at the two values.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // Ordered, then clamped to the slider range; e.g. range 0..100 with start 150 and end 40 gives
    // lo 40 and hi 100.
    const int lo = std::clamp(std::min(selStart_, selEnd_), minimum(), maximum());
    const int hi = std::clamp(std::max(selStart_, selEnd_), minimum(), maximum());
    // An empty selection, or a range holding a single value, draws no band.
    if (hi > lo && maximum() > minimum()) {
        // Values map over the groove less one handle width, shifted by half a handle, so the band
        // ends where the handle's centre would sit; e.g. groove left 0, width 210, handle 10: span
        // 200, and value 50 of 0..100 gives x = 0 + 5 + 100 = 105.
        const int span = groove.width() - handle.width();
        const int x0 =
            groove.left() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span);
        const int x1 =
            groove.left() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span);
        const QColor band = isEnabled() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
        const int mid = groove.center().y();
        // A 5-pixel-high band centred on the groove, covering both end columns.
        p.fillRect(QRect(x0, mid - 2, x1 - x0 + 1, 5), band);
        // Marks at both ends, as a track bar shows its selection.
        p.setPen(band);
        for (int x : {x0, x1}) p.drawLine(x, mid - 6, x, mid + 6);
    }
    // Drawn last, so the handle covers the band where they overlap.
    if (sliderVisible_) {
        opt.subControls = QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    }
}

}  // namespace vexlo::gui

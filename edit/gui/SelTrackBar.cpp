#include "edit/gui/SelTrackBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace vexlo::gui {

TSelTrackBar::TSelTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
}

void TSelTrackBar::SetSelStart(int value) { SetSelection(value, selEnd_); }
void TSelTrackBar::SetSelEnd(int value) { SetSelection(selStart_, value); }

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

    // The band runs between the handle's centres at the two values, as the handle would
    // stand there.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int lo = std::clamp(std::min(selStart_, selEnd_), minimum(), maximum());
    const int hi = std::clamp(std::max(selStart_, selEnd_), minimum(), maximum());
    if (hi > lo && maximum() > minimum()) {
        const int span = groove.width() - handle.width();
        const int x0 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), lo, span, opt.upsideDown);
        const int x1 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), hi, span, opt.upsideDown);
        const int h = std::max(4, groove.height() / 2);
        const QColor band = isEnabled() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
        p.fillRect(QRect(std::min(x0, x1), groove.center().y() - h / 2 + 1, std::abs(x1 - x0) + 1, h), band);
    }
    if (sliderVisible_) {
        opt.subControls = QStyle::SC_SliderHandle;
        style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    }
}

}  // namespace vexlo::gui

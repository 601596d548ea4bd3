#pragma once
// A horizontal seek bar that also shows a selected range of its values as a band along the
// groove, under the handle.
#include <QSlider>

namespace vexlo::gui {

class TSelTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TSelTrackBar(QWidget* parent = nullptr);

    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int value);
    void SetSelEnd(int value);
    void SetSelection(int start, int end);
    // Whether the handle is drawn (a bar without a range to seek in has none).
    void SetSliderVisible(bool visible);
    bool SliderVisible() const { return sliderVisible_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int selStart_ = 0, selEnd_ = 0;
    bool sliderVisible_ = true;
};

}  // namespace vexlo::gui

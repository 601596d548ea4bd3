#pragma once
// TRectTracker: a rectangle the user moves by dragging inside it and resizes by its eight
// handles. It paints only its outline and handles, so the picture under it stays visible.
#include <QRect>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace vexlo::gui {

class TRectTracker : public QWidget {
    Q_OBJECT
public:
    // What a press at a point grabs.
    enum THandle {
        thNone,
        thMove,
        thLeft,
        thRight,
        thTop,
        thBottom,
        thTopLeft,
        thTopRight,
        thBottomLeft,
        thBottomRight
    };

    static constexpr int kMinSize = 10;
    static constexpr int kHandleSize = 5;
    static constexpr int kInset = 2;

    explicit TRectTracker(QWidget* parent = nullptr);

    // The bounds inset by 2: where the outline runs.
    QRect InnerRect() const { return rect().adjusted(kInset, kInset, -kInset, -kInset); }
    // The part under a point of the tracker, and the cursor it shows there.
    THandle HandleAt(const QPoint& p) const;
    static Qt::CursorShape HandleCursor(THandle h);
    // The part being dragged; thNone while the button is up.
    THandle Dragging() const { return dragging_; }

    // After a press; X, Y in tracker coordinates.
    std::function<void(TRectTracker* Sender, Qt::MouseButton Button, int X, int Y)> OnMouseDown;
    // After every mouse move, once a drag has been applied to the bounds.
    std::function<void(TRectTracker* Sender, Qt::MouseButtons Buttons, int X, int Y)> OnMouseMove;
    // When the button is released after the bounds changed; the handler may change TrackRect.
    std::function<void(TRectTracker* Sender, QRect& TrackRect)> OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The eight handles' squares with their parts.
    std::vector<std::pair<THandle, QRect>> Handles() const;

    THandle dragging_ = thNone;
    QPoint pressAt_;     // in the parent, where the drag started
    QRect startBounds_;  // the bounds when it started
};

}  // namespace vexlo::gui

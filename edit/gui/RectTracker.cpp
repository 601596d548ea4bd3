/*
 * Implements a rectangle outline widget with eight square handles that the user drags to move or
 * resize it. A left press stores which handle or move mode is under the pointer, the pointer in
 * parent coordinates and the starting geometry. Each later move rebuilds the geometry from those
 * stored values, and the release hands the final bounds to OnChange. OnMouseDown and OnMouseMove
 * are called on every press and move, whether or not a drag is under way.
 */
#include "edit/gui/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace vexlo::gui {

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
    setObjectName("RectTracker");
    setMouseTracking(true);  // the cursor follows the handle under the pointer
    setCursor(Qt::SizeAllCursor);
}

std::vector<std::pair<TRectTracker::THandle, QRect>> TRectTracker::Handles() const {
    const QRect in = InnerRect();
    const int l = in.left(), t = in.top(), r = in.right(), b = in.bottom();
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    // Centres a kHandleSize square on (x, y); with an even size the integer halving shifts it one
    // pixel up and left.
    auto at = [](int x, int y) { return QRect(x - kHandleSize / 2, y - kHandleSize / 2, kHandleSize, kHandleSize); };
    // Corners first: on a small tracker they win over the edge middles they overlap.
    return {{thTopLeft, at(l, t)}, {thTopRight, at(r, t)}, {thBottomLeft, at(l, b)}, {thBottomRight, at(r, b)},
            {thTop, at(cx, t)},    {thBottom, at(cx, b)},  {thLeft, at(l, cy)},      {thRight, at(r, cy)}};
}

TRectTracker::THandle TRectTracker::HandleAt(const QPoint& p) const {
    for (const auto& [handle, square] : Handles())
        if (square.adjusted(-1, -1, 1, 1).contains(p)) return handle;
    // Inside the widget but off every handle drags the whole tracker; thNone is only returned
    // outside it.
    return rect().contains(p) ? thMove : thNone;
}

Qt::CursorShape TRectTracker::HandleCursor(THandle h) {
    switch (h) {
        case thLeft:
        case thRight:
            return Qt::SizeHorCursor;
        case thTop:
        case thBottom:
            return Qt::SizeVerCursor;
        case thTopLeft:
        case thBottomRight:
            return Qt::SizeFDiagCursor;
        case thTopRight:
        case thBottomLeft:
            return Qt::SizeBDiagCursor;
        case thMove:
            return Qt::SizeAllCursor;
        case thNone:
            break;
    }
    return Qt::ArrowCursor;
}

void TRectTracker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outline = InnerRect();
    // Dots over a light line, so the outline shows on dark and light pictures alike.
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    // Shrunk by one pixel because a one-pixel pen draws the right and bottom edges past width-1,
    // outside the widget.
    p.drawRect(outline.adjusted(0, 0, -1, -1));
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(outline.adjusted(0, 0, -1, -1));
    for (const auto& handle : Handles()) p.fillRect(handle.second, Qt::black);
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        dragging_ = HandleAt(at);
        // Kept in parent coordinates because the widget itself moves during the drag, so its own
        // coordinates would drift.
        pressAt_ = mapToParent(at);
        startBounds_ = geometry();
    }
    if (OnMouseDown) OnMouseDown(this, event->button(), at.x(), at.y());
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
    const QPoint parentAt = mapToParent(event->position().toPoint());
    if (dragging_ == thNone) {
        setCursor(HandleCursor(HandleAt(event->position().toPoint())));
    } else {
        // From the bounds at the press, so corrections made by OnMouseMove do not pile up.
        const QPoint d = parentAt - pressAt_;
        const QRect s = startBounds_;
        // Right and bottom are exclusive here (x plus width), unlike QRect::right(), so r - l
        // gives back the width.
        int l = s.x(), t = s.y(), r = s.x() + s.width(), b = s.y() + s.height();
        if (dragging_ == thMove) {
            l += d.x(), r += d.x(), t += d.y(), b += d.y();
        } else {
            if (dragging_ == thLeft || dragging_ == thTopLeft || dragging_ == thBottomLeft)
                l = std::min(l + d.x(), r - kMinSize);
            if (dragging_ == thRight || dragging_ == thTopRight || dragging_ == thBottomRight)
                r = std::max(r + d.x(), l + kMinSize);
            if (dragging_ == thTop || dragging_ == thTopLeft || dragging_ == thTopRight)
                t = std::min(t + d.y(), b - kMinSize);
            if (dragging_ == thBottom || dragging_ == thBottomLeft || dragging_ == thBottomRight)
                b = std::max(b + d.y(), t + kMinSize);
        }
        setGeometry(l, t, r - l, b - t);
    }
    if (OnMouseMove) {
        // Mapped after setGeometry, so the callback gets coordinates relative to the tracker's new
        // position.
        const QPoint at = mapFromParent(parentAt);
        OnMouseMove(this, event->buttons(), at.x(), at.y());
    }
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
    // A release that ended no left-button drag changes nothing.
    if (event->button() != Qt::LeftButton || dragging_ == thNone) return;
    dragging_ = thNone;
    if (geometry() != startBounds_ && OnChange) {
        QRect track = geometry();
        OnChange(this, track);
        // The geometry is set from track after OnChange, so a handler that takes the rectangle by
        // reference can adjust the final bounds.
        setGeometry(track);
    }
}

}  // namespace vexlo::gui

/*
 * Shows the player's pictures in a widget. Show and Fill run on the player's threads: they only
 * copy into the shared state under the mutex and then queue a repaint. paintEvent and Shown read
 * that state under the same mutex. The widget's size is kept in atomics, so the player can ask for
 * it without touching the widget.
 */
#include "guikit/PlayerSurface.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <cstring>

namespace vexlo::gui {

TPlayerSurface::TPlayerSurface(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here; nothing of the parent needs to show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPlayerSurface::SetBackground(const QColor& colour) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        background_ = colour;
    }
    // Calls update directly instead of queueing, so this, like Clear, belongs on the GUI thread.
    update();
}

void TPlayerSurface::GetSize(int& AWidth, int& AHeight) {
    AWidth = width_.load();
    AHeight = height_.load();
}

void TPlayerSurface::Show(const TSurfacePicture& p) {
    if (!p.Pixels || p.Width <= 0 || p.Height <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The image is made anew only when the size changes; otherwise each picture's rows
        // overwrite the last one in place.
        if (picture_.width() != p.Width || picture_.height() != p.Height)
            picture_ = QImage(p.Width, p.Height, QImage::Format_RGB32);
        const size_t row = static_cast<size_t>(p.Width) * 4;
        for (int y = 0; y < p.Height; ++y)
            std::memcpy(picture_.scanLine(y), p.Pixels + static_cast<ptrdiff_t>(y) * p.Stride, row);
        rect_ = QRect(p.X, p.Y, p.Width, p.Height);
    }
    shown_.fetch_add(1);
    RequestRepaint();
}

void TPlayerSurface::Fill(uint32_t AColor, int, int) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A Fill drops the picture, so only the fill colour shows until the next Show; the size
        // arguments are not used.
        fill_ = QColor::fromRgb(AColor);
        filled_ = true;
        picture_ = QImage();
    }
    RequestRepaint();
}

void TPlayerSurface::Redraw() { RequestRepaint(); }

void TPlayerSurface::Clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        picture_ = QImage();
        filled_ = false;
    }
    update();
}

QImage TPlayerSurface::Shown() const {
    // Built from the stored state rather than read back from the screen, so it needs no visible
    // window.
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    std::lock_guard<std::mutex> lock(mutex_);
    p.fillRect(image.rect(), filled_ ? fill_ : background_);
    if (!picture_.isNull()) p.drawImage(rect_.topLeft(), picture_);
    return image;
}

void TPlayerSurface::RequestRepaint() {
    // One repaint request in the queue at a time, however fast pictures come.
    if (repaintPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintPending_ = false;
            update();
        },
        Qt::QueuedConnection);
}

void TPlayerSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    std::lock_guard<std::mutex> lock(mutex_);
    p.fillRect(rect(), filled_ ? fill_ : background_);
    if (!picture_.isNull()) p.drawImage(rect_.topLeft(), picture_);
}

void TPlayerSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stored after the base handler so that GetSize, called on the player's threads, sees the new
    // size.
    width_ = event->size().width();
    height_ = event->size().height();
}

}  // namespace vexlo::gui

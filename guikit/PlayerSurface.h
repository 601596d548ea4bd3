#pragma once
// The preview player's picture in a widget. The player's threads hand each finished picture
// over under a short lock and ask for a repaint; the widget paints the newest one on the GUI
// thread, so a busy GUI thread never holds up the player.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "player/DisplaySurface.h"

namespace vexlo::gui {

class TPlayerSurface : public QWidget, public TDisplaySurface {
    Q_OBJECT
public:
    explicit TPlayerSurface(QWidget* parent = nullptr);

    // What is left unpainted around a picture.
    void SetBackground(const QColor& colour);
    // The picture as last drawn, the size of the widget (tests, snapshots of the panel).
    QImage Shown() const;
    // Pictures handed over since the widget was made.
    int PicturesShown() const { return shown_.load(); }

    void GetSize(int& AWidth, int& AHeight) override;
    void Show(const TSurfacePicture& APicture) override;
    void Fill(uint32_t AColor, int ASurfaceWidth, int ASurfaceHeight) override;
    void Redraw() override;

    // Forgets the picture: the panel shows its background again (the player stopped).
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RequestRepaint();

    mutable std::mutex mutex_;  // guards everything below that the player's threads write
    QImage picture_;            // the newest picture, at its drawing rectangle's size
    QRect rect_;                // where it goes
    QColor fill_;               // the last Fill, drawn under the picture
    bool filled_ = false;
    QColor background_ = Qt::black;

    std::atomic<int> width_{0}, height_{0};
    std::atomic<int> shown_{0};
    std::atomic<bool> repaintPending_{false};
};

}  // namespace vexlo::gui

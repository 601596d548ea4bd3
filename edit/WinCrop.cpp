/*
 * Implements a modal crop dialog: it opens the record's source in a preview pane, shows frames
 * scaled into a fixed canvas, and takes four margins from spin boxes or from a tracker rectangle
 * dragged over the picture. Margins are in preview pixels measured from PictureRect; SourceMargin
 * scales them to source pixels, both for the live preview hook and when Ok writes the record. The
 * hook reads a settings snapshot under hookMutex_ and leaves each processed frame under
 * frameMutex_; a 100 ms timer copies that frame and paints it. While moving_ is set, the spin box
 * handlers ignore the values that code sets.
 */
#include "edit/WinCrop.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <cmath>

#include "edit/EffectHooks.h"
#include "edit/gui/RectTracker.h"
#include "guikit/BitmapImage.h"
#include "guikit/Icons.h"
#include "guikit/PlayerSurface.h"
#include "media/DisplayRotation.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo::gui {

namespace {

constexpr int kWidth = 615, kHeight = 435;
// The label, the canvas and the tracker all take their size from this one rectangle.
const QRect kPreviewGeometry(10, 10, 370, 253);
const QColor kPictureBackground(166, 202, 240);

template <typename W>
W* Named(W* w, const char* name, const QRect& geometry) {
    w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

QLabel* Caption(const char* text, const QRect& geometry, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

}  // namespace

// The frame is fitted into the canvas with its aspect kept and the slack split evenly: 1920×1080
// in 370×253 gives sx ≈ 5.19 and a height of 1080 / 5.19 ≈ 208.1, so the margin is round(22.4) =
// 22 and the result is (0, 22, 370, 209).
QRect FitFrameRect(int fw, int fh, int cw, int ch) {
    if (fw <= 0 || fh <= 0 || cw <= 0 || ch <= 0) return {};
    const double sx = static_cast<double>(fw) / cw, sy = static_cast<double>(fh) / ch;
    if (sx >= sy) {
        const int margin = static_cast<int>(std::nearbyint((ch - fh / sx) / 2));
        return QRect(0, margin, cw, ch - 2 * margin);
    }
    const int margin = static_cast<int>(std::nearbyint((cw - fw / sy) / 2));
    return QRect(margin, 0, cw - 2 * margin, ch);
}

// The preview margin is scaled to source pixels, rounded, then made even toward zero: with 1080
// source rows over 207 preview rows, 10 gives 52.2 → 52, and 11 gives 57.4 → 57 → 56. When the
// extents are equal the margin is only made even. A zero preview extent, or a result that is not
// finite or is huge, gives 0.
int32_t SourceMargin(int previewMargin, int sourceExtent, int previewExtent) {
    double scaled = previewMargin;
    if (sourceExtent != previewExtent)
        scaled = previewExtent > 0 ? static_cast<double>(previewMargin) * sourceExtent / previewExtent : 0.0;
    const double rounded = std::nearbyint(scaled);
    if (!(std::fabs(rounded) < 1e9)) return 0;
    return 2 * (static_cast<int32_t>(rounded) / 2);
}

TfrmCrop::TfrmCrop(TlvFilesRecord& record, QWidget* parent) : QDialog(parent), record_(&record) {
    setObjectName("frmCrop");
    setWindowTitle("Crop");
    setModal(true);
    setFixedSize(kWidth, kHeight);

    // The player's panel lies under the page control, which covers it.
    pan1 = Named(new TPlayerSurface(this), "pan1", QRect(400, 60, 64, 48));
    pgcCrop = Named(new QTabWidget(this), "pgcCrop", QRect(392, 10, 213, 330));
    auto* page = new QWidget;
    pgcCrop->addTab(page, "Crop");
    auto* group = Named(new QGroupBox("Crop Size", page), "grpCropSize", QRect(8, 8, 191, 210));
    struct Box {
        QSpinBox** box;
        const char* name;
        const char* caption;
    } boxes[] = {{&spedUp, "spedUp", "Up"},
                 {&spedLeft, "spedLeft", "Left"},
                 {&spedDown, "spedDown", "Down"},
                 {&spedRight, "spedRight", "Right"}};
    int y = 28;
    for (const Box& b : boxes) {
        Caption(b.caption, QRect(14, y, 50, 24), group);
        *b.box = Named(new QSpinBox(group), b.name, QRect(70, y, 105, 24));
        (*b.box)->setRange(0, INT_MAX);  // below 0 a margin would be 0 anyway
        (*b.box)->setSingleStep(1);
        y += 34;
    }
    btnReset = Named(new QPushButton("Reset", group), "btnReset", QRect(70, 168, 105, 26));
    // The box stays hidden, yet its index still decides ZoomMode in btnOkClick.
    cmbZoom = Named(new QComboBox(this), "cmbZoom", QRect(400, 300, 120, 24));
    cmbZoom->addItems({"Full screen", "Letterbox"});
    cmbZoom->hide();

    imgPreview = Named(new QLabel(this), "imgPreview", kPreviewGeometry);
    // FitFrame paints into this image, and the label shows a pixmap copy of it.
    canvas_ = QImage(kPreviewGeometry.size(), QImage::Format_RGB32);
    FillPicture();
    RectTracker = new TRectTracker(this);
    // The tracker sits one pixel inside the preview; PictureRect is the area that the margins are
    // measured from.
    RectTracker->setGeometry(kPreviewGeometry.adjusted(1, 1, -1, -1));
    PictureRect = RectTracker->geometry();

    trcPreview = Named(new QSlider(Qt::Horizontal, this), "trcPreview", QRect(10, 268, 370, 20));
    trcPreview->setTickPosition(QSlider::NoTicks);
    imgbtnPlay = Named(new QToolButton(this), "imgbtnPlay", QRect(10, 294, 24, 22));
    imgbtnPlay->setIcon(MakeIcon(TIcon::Play));
    imgbtnPlay->setToolTip("play");
    imgbtnpause = Named(new QToolButton(this), "imgbtnpause", QRect(36, 294, 24, 22));
    imgbtnpause->setIcon(MakeIcon(TIcon::Pause));
    imgbtnpause->setToolTip("pause");
    Caption("Time:", QRect(72, 294, 40, 22), this);
    lblPTS = Named(new QLabel(this), "lblPTS", QRect(112, 294, 80, 22));
    Caption("Length:", QRect(200, 294, 52, 22), this);
    lblLength = Named(new QLabel(this), "lblLength", QRect(252, 294, 128, 22));
    Caption("Source File:", QRect(10, 322, 80, 22), this);
    lblSourceName = Named(new QLabel(this), "lblSourceName", QRect(90, 322, 290, 22));

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(10, 386, kWidth - 20, 2);
    btnDefault = Named(new QPushButton("&Default", this), "btnDefault", QRect(10, 398, 86, 26));
    btnOk = Named(new QPushButton("Ok", this), "btnOk", QRect(423, 398, 86, 26));
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton("Cancel", this), "btnCancel", QRect(519, 398, 86, 26));

    Timer = new QTimer(this);
    // Every 100 ms the timer collects the latest frame from the hook.
    Timer->setInterval(100);

    RectTracker->OnMouseDown = [this](TRectTracker*, Qt::MouseButton, int, int) { RectTrackerMouseDown(); };
    RectTracker->OnMouseMove = [this](TRectTracker*, Qt::MouseButtons, int, int) { RectTrackerMouseMove(); };
    connect(spedUp, &QSpinBox::valueChanged, this, &TfrmCrop::spedUpChange);
    connect(spedDown, &QSpinBox::valueChanged, this, &TfrmCrop::spedDownChange);
    connect(spedLeft, &QSpinBox::valueChanged, this, &TfrmCrop::spedLeftChange);
    connect(spedRight, &QSpinBox::valueChanged, this, &TfrmCrop::spedRightChange);
    connect(btnReset, &QPushButton::clicked, this, &TfrmCrop::btnResetClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmCrop::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmCrop::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCrop::btnCancelClick);
    connect(Timer, &QTimer::timeout, this, &TfrmCrop::TimerTimer);

    pane_ = std::make_unique<TPreviewPane>(FFPlayer, TPreviewControls{.Surface = pan1,
                                                                      .Bar = trcPreview,
                                                                      .Play = imgbtnPlay,
                                                                      .Pause = imgbtnpause,
                                                                      .Position = lblPTS,
                                                                      .Duration = lblLength});
    // The hook and its settings are copies in shared pointers, so the hook never reads a widget or
    // the record.
    pane_->OnFileOpen = [this](int64_t d, int, int) { FFPlayerFileOpen(d); };
    pane_->SetHook([this](TBitmap* b, int64_t pts) { FFPlayerHook(b, pts); });
    pane_->TakeKeys(this);
    FormCreate();
}

// The pane is released first so that its hook, which captures this, stops before any other member
// is destroyed.
TfrmCrop::~TfrmCrop() { pane_.reset(); }

void TfrmCrop::FormCreate() {
    if (!FFPlayer.LibrariesLoaded()) FFPlayer.LoadLibraries(ProgramFolder() + "LibAV");
}

void TfrmCrop::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show by the program resets the dialog; a spontaneous show, such as one from the
    // window system, leaves the current state alone.
    if (!event->spontaneous()) FormShow();
}

void TfrmCrop::FillPicture() {
    canvas_.fill(kPictureBackground);
    imgPreview->setPixmap(QPixmap::fromImage(canvas_));
}

// Frames are drawn into the fitted rectangle under the frame's own lock. An empty frame leaves the
// canvas as it is and returns an empty rectangle.
QRect TfrmCrop::FitFrame(const TBitmap& frame) {
    const QRect r = FitFrameRect(frame.Width(), frame.Height(), canvas_.width(), canvas_.height());
    if (r.isEmpty()) return r;
    {
        QPainter p(&canvas_);
        std::lock_guard lock(frame.CanvasLock());
        p.drawImage(r, BitmapImage(frame));
    }
    imgPreview->setPixmap(QPixmap::fromImage(canvas_));
    return r;
}

// Each change builds a new settings object and swaps the pointer under the lock, so a hook that
// already holds the old one finishes its frame unchanged.
void TfrmCrop::UpdateHookCrop() {
    if (!record_) return;
    auto settings = std::make_shared<THookSettings>();
    settings->Effects = JobEffectsOf(*record_);
    settings->Crop = {SourceMargin(spedUp->value(), SourceHeight, PictureRect.height()),
                      SourceMargin(spedLeft->value(), SourceWidth, PictureRect.width()),
                      SourceMargin(spedDown->value(), SourceHeight, PictureRect.height()),
                      SourceMargin(spedRight->value(), SourceWidth, PictureRect.width())};
    {
        std::lock_guard lock(hookMutex_);
        hookSettings_ = std::move(settings);
    }
    pane_->Redraw();
}

void TfrmCrop::FormShow() {
    setFixedSize(kWidth, kHeight);
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    lblSourceName->clear();
    lblPTS->clear();
    lblLength->clear();

    const std::string zoom = record_ ? record_->ZoomMode : std::string();
    // Only Full screen and Letterbox have an entry; Pan and Scan and Center leave the list
    // without a choice and so come back unchanged from Ok.
    cmbZoom->setCurrentIndex(zoom == "lbox" ? 1 : (zoom == "pan" || zoom == "center") ? -1 : 0);
    FillPicture();
    // The timer starts even without a record; it does nothing until the hook delivers a frame.
    Timer->start();
    if (!record_) return;

    // The hook works on copies: it never reads the record or a control.
    {
        auto settings = std::make_shared<THookSettings>();
        settings->Effects = JobEffectsOf(*record_);
        settings->Crop = CropMarginsOf(*record_);
        std::lock_guard lock(hookMutex_);
        hookSettings_ = std::move(settings);
    }
    // If the source cannot be opened, the picture stays blank and the boxes keep their values.
    if (!pane_->Open(record_->SourceFile)) return;

    TAVProbe& probe = FFPlayer.Probe();
    const bool video = probe.FirstVideoStream() >= 0;
    if (!video) {
        RectTracker->hide();
        RectTracker->setEnabled(false);
        // moving_ stops MarginChanged from acting on the zeroing.
        moving_ = true;
        for (QSpinBox* box : {spedUp, spedDown, spedLeft, spedRight}) {
            box->setValue(0);
            box->setEnabled(false);
        }
        moving_ = false;
        RememberMargins();
    } else {
        const TVideoStreamInfo info = probe.GetVideoStreamInfo();
        // The preview and the conversion both work on the upright picture.
        const bool turned = SwapsSides(info.Rotation);
        // A rotation that swaps the sides also swaps width and height; negative sizes become 0.
        SourceWidth = std::max(turned ? info.Height : info.Width, 0);
        SourceHeight = std::max(turned ? info.Width : info.Height, 0);
        QRect fitted = FitFrame(*FFPlayer.CurrentFrame());
        // Before any frame exists, the rectangle is fitted from the probed size instead.
        if (fitted.isEmpty()) fitted = FitFrameRect(SourceWidth, SourceHeight, canvas_.width(), canvas_.height());
        // The canvas lies at imgPreview's position, so the fitted rectangle is inset and moved
        // into dialog coordinates: (0, 22, 370, 209) becomes (11, 33, 368, 207).
        if (!fitted.isEmpty()) PictureRect = fitted.adjusted(1, 1, -1, -1).translated(imgPreview->pos());
        RectTracker->setGeometry(PictureRect);
        int up = record_->CropUpView, down = record_->CropDownView, left = record_->CropLeftView,
            right = record_->CropRightView;
        // Margins kept for another picture size start afresh.
        if (std::min({up, down, left, right}) < 0 || PictureRect.height() - up - down < TRectTracker::kMinSize ||
            PictureRect.width() - left - right < TRectTracker::kMinSize)
            up = down = left = right = 0;
        moving_ = true;
        spedUp->setValue(up);
        spedDown->setValue(down);
        spedLeft->setValue(left);
        spedRight->setValue(right);
        moving_ = false;
        PlaceTracker(up, down, left, right);
        RememberMargins();
    }

    const QString source = QString::fromStdString(record_->SourceFile);
    QString name = QString::fromStdString(ShortPath(record_->SourceFile, 50, 44));
    // Wide letters can still overrun the label: then the middle goes, the extension stays.
    const QFontMetrics metrics(lblSourceName->font());
    // ShortPath cuts by characters, so wide letters can still overrun the label, which is then
    // measured again.
    if (metrics.horizontalAdvance(name) > lblSourceName->width())
        name = metrics.elidedText(name, Qt::ElideMiddle, lblSourceName->width());
    lblSourceName->setText(name);
    lblSourceName->setToolTip(source);
    probe.Close();  // detached only; playing goes on
    // With the text read-only, the margins change only by stepping, and each step goes through
    // MarginChanged.
    for (QSpinBox* box : {spedUp, spedDown, spedLeft, spedRight})
        if (auto* edit = box->findChild<QLineEdit*>()) edit->setReadOnly(true);
    RectTracker->raise();
    RectTracker->update();
}

// The tracker is set from the four margins, and its position is kept as the drag origin.
void TfrmCrop::PlaceTracker(int up, int down, int left, int right) {
    RectTracker->setGeometry(PictureRect.left() + left, PictureRect.top() + up, PictureRect.width() - right - left,
                             PictureRect.height() - down - up);
    downTop_ = RectTracker->y();
    downLeft_ = RectTracker->x();
}

// The remembered margins let MarginChanged undo a growth once the tracker has reached its minimum
// size.
void TfrmCrop::RememberMargins() {
    lastUp_ = spedUp->value();
    lastDown_ = spedDown->value();
    lastLeft_ = spedLeft->value();
    lastRight_ = spedRight->value();
}

void TfrmCrop::FFPlayerFileOpen(int64_t ADuration) { Duration = ADuration; }

// The settings pointer is copied under the lock, the frame is drawn outside it, and the result is
// left for the timer; a frame the timer has not taken yet is overwritten.
void TfrmCrop::FFPlayerHook(TBitmap* ABitmap, int64_t) {
    if (!ABitmap) return;
    std::shared_ptr<const THookSettings> settings;
    {
        std::lock_guard lock(hookMutex_);
        settings = hookSettings_;
    }
    if (settings) DrawPreviewHook(*ABitmap, settings->Effects, settings->Crop, false, &hookImages_);
    std::lock_guard lock(frameMutex_);
    hookFrame_ = *ABitmap;
    frameReady_ = true;
}

// Only the copy is made under the lock; painting happens after it is released, so the hook is not
// held up by painting.
void TfrmCrop::TimerTimer() {
    {
        std::lock_guard lock(frameMutex_);
        if (!frameReady_) return;
        previewBitmap_ = hookFrame_;
        frameReady_ = false;
    }
    FitFrame(previewBitmap_);
}

void TfrmCrop::imgbtnPlayClick() { pane_->Play(); }

void TfrmCrop::imgbtnpauseClick() { pane_->Pause(); }

void TfrmCrop::RectTrackerMouseDown() {
    downTop_ = RectTracker->y();
    downLeft_ = RectTracker->x();
}

// The tracker is brought back inside the picture, the four margins are derived from its position,
// and the boxes are set while moving_ is on, so their handlers stay out; the preview hook is then
// updated once.
void TfrmCrop::RectTrackerMouseMove() {
    const TRectTracker::THandle drag = RectTracker->Dragging();
    if (drag == TRectTracker::thNone) return;
    moving_ = true;
    // The tracker has followed the pointer; bring it back inside the picture. A move keeps
    // its size, a resize stops the dragged edges at the picture's edges.
    const QRect p = PictureRect;
    QRect g = RectTracker->geometry();
    if (drag == TRectTracker::thMove) {
        // The upper bound is raised to at least the lower one, so std::clamp never gets hi < lo:
        // in a picture from x = 11 that is 368 wide, a tracker 100 wide at x = 300 stops at 279.
        g.moveLeft(std::clamp(g.left(), p.left(), std::max(p.left(), p.left() + p.width() - g.width())));
        g.moveTop(std::clamp(g.top(), p.top(), std::max(p.top(), p.top() + p.height() - g.height())));
    } else {
        const int l = std::max(g.left(), p.left()), t = std::max(g.top(), p.top());
        const int r = std::min(g.left() + g.width(), p.left() + p.width());
        const int b = std::min(g.top() + g.height(), p.top() + p.height());
        // A resize keeps only the part of the tracker that lies inside the picture.
        g = QRect(l, t, std::max(r - l, 0), std::max(b - t, 0));
    }
    if (g != RectTracker->geometry()) RectTracker->setGeometry(g);
    const int up = std::max(g.top() - p.top(), 0);
    // Down and right are whatever the tracker leaves over: a height of 207 with a tracker 150
    // high, 20 from the top, gives down = 37.
    const int down = std::max(p.height() - g.height() - up, 0);
    const int left = std::max(g.left() - p.left(), 0);
    const int right = std::max(p.width() - g.width() - left, 0);
    spedUp->setValue(up);
    spedDown->setValue(down);
    spedLeft->setValue(left);
    spedRight->setValue(right);
    RememberMargins();
    moving_ = false;
    UpdateHookCrop();
}

void TfrmCrop::SetBoxQuietly(QSpinBox* box, int value) {
    // Blocking the box's signals keeps the corrected value from calling MarginChanged again.
    const QSignalBlocker quiet(box);
    box->setValue(value);
}

void TfrmCrop::MarginChanged(QSpinBox* box, int& remembered, bool vertical) {
    if (moving_) return;
    const int extent = vertical ? RectTracker->height() : RectTracker->width();
    int value = box->value();
    // Once the tracker on this axis is at its minimum size, any increase is set back to the
    // remembered value; a decrease is still allowed.
    if (extent <= TRectTracker::kMinSize && value >= remembered) {
        SetBoxQuietly(box, remembered);
        return;
    }
    // A step of several pixels at once (Page Up) stops where the tracker is 10 pixels.
    QSpinBox* other = vertical ? (box == spedUp ? spedDown : spedUp) : (box == spedLeft ? spedRight : spedLeft);
    const int full = vertical ? PictureRect.height() : PictureRect.width();
    // A margin may not leave less than kMinSize between itself and the opposite margin; a picture
    // smaller than that allows only 0.
    const int most = std::max(full - other->value() - TRectTracker::kMinSize, 0);
    if (value < 0 || value > most) {
        value = std::clamp(value, 0, most);
        SetBoxQuietly(box, value);
    }
    if (vertical) {
        // The tracker's extent on this axis is rebuilt from both boxes, and the other axis keeps
        // its position and size.
        RectTracker->setGeometry(RectTracker->x(), PictureRect.top() + spedUp->value(), RectTracker->width(),
                                 PictureRect.height() - spedDown->value() - spedUp->value());
        lastUp_ = spedUp->value();
        lastDown_ = spedDown->value();
        downTop_ = PictureRect.top() + spedUp->value();
    } else {
        RectTracker->setGeometry(PictureRect.left() + spedLeft->value(), RectTracker->y(),
                                 PictureRect.width() - spedRight->value() - spedLeft->value(), RectTracker->height());
        lastLeft_ = spedLeft->value();
        lastRight_ = spedRight->value();
        downLeft_ = PictureRect.left() + spedLeft->value();
    }
    UpdateHookCrop();
}

void TfrmCrop::spedUpChange() { MarginChanged(spedUp, lastUp_, true); }
void TfrmCrop::spedDownChange() { MarginChanged(spedDown, lastDown_, true); }
void TfrmCrop::spedLeftChange() { MarginChanged(spedLeft, lastLeft_, false); }
void TfrmCrop::spedRightChange() { MarginChanged(spedRight, lastRight_, false); }

void TfrmCrop::btnResetClick() {
    moving_ = true;
    for (QSpinBox* box : {spedUp, spedDown, spedLeft, spedRight}) box->setValue(0);
    moving_ = false;
    PlaceTracker(0, 0, 0, 0);
    RememberMargins();
    UpdateHookCrop();
}

// The Default button does exactly what Reset does.
void TfrmCrop::btnDefaultClick() { btnResetClick(); }

void TfrmCrop::btnOkClick() {
    if (record_) {
        TlvFilesRecord& r = *record_;
        r.CropUpView = spedUp->value();
        r.CropLeftView = spedLeft->value();
        r.CropDownView = spedDown->value();
        r.CropRightView = spedRight->value();
        // The view margins are kept as they are for the next opening, while the crop itself is
        // stored in source pixels.
        r.CropTop = SourceMargin(r.CropUpView, SourceHeight, PictureRect.height());
        r.CropBottom = SourceMargin(r.CropDownView, SourceHeight, PictureRect.height());
        r.CropLeft = SourceMargin(r.CropLeftView, SourceWidth, PictureRect.width());
        r.CropRight = SourceMargin(r.CropRightView, SourceWidth, PictureRect.width());
        // An index of -1, as for pan or center, writes nothing, so ZoomMode stays as it was.
        if (cmbZoom->currentIndex() == 0) r.ZoomMode = "full";
        if (cmbZoom->currentIndex() == 1) r.ZoomMode = "lbox";
    }
    accept();
}

void TfrmCrop::btnCancelClick() { reject(); }

void TfrmCrop::FormClose() { Timer->stop(); }

void TfrmCrop::FormCloseQuery() {
    pane_->Stop();
    previewBitmap_ = TBitmap();
}

// Ok, Cancel and closing all pass through done, so the timer and playback are stopped and the held
// frame is released before the dialog closes.
void TfrmCrop::done(int result) {
    FormClose();
    FormCloseQuery();
    QDialog::done(result);
}

}  // namespace vexlo::gui

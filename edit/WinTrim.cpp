/*
 * Builds the trim dialog's controls in code and gives the preview's controls to a TPreviewPane,
 * which drives the player. Each start and end time is held in µs from the file's start. Each
 * showing asked for by the program runs FormShow. FormShow publishes the job's effects and crop as
 * one immutable settings object for the decoding-thread hook, opens the source and loads start_
 * and end_ from the record. Set Start and Set End copy the pane's current position into start_ and
 * end_. OK turns the two times into TrimStart and TrimLength, and done stops the pane before the
 * dialog closes.
 */
#include "edit/WinTrim.h"

#include <QShowEvent>
#include <algorithm>

#include "edit/EffectHooks.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/Icons.h"
#include "guikit/PlayerSurface.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo::gui {

namespace {

// The dialog's fixed size, which FormShow sets again on every showing.
constexpr int kWidth = 615, kHeight = 435;

// Names and places a new child and returns it with its own type, so creation, object name and
// geometry fit on one line.
template <class W>
W* Place(W* widget, const char* name, const QRect& at) {
    widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

QString TimeText(int64_t us) { return QString::fromStdString(FormatPTS(us)); }

}  // namespace

TfrmTrim::TfrmTrim(QWidget* parent) : QDialog(parent) {
    setObjectName("frmTrim");
    setWindowTitle("Trim");
    setModal(true);
    setFixedSize(kWidth, kHeight);

    lblSourceName = Place(new QLabel(this), "lblSourceName", {8, 6, 400, 22});
    imgPreview = Place(new TPlayerSurface(this), "imgPreview", {8, 32, 400, 280});
    imgPreview->SetBackground(Qt::black);
    trcPreview = Place(new TSelTrackBar(this), "trcPreview", {8, 316, 400, 22});
    imgbtnPlay = Place(new QToolButton(this), "imgbtnPlay", {8, 344, 24, 22});
    imgbtnPlay->setToolTip("play");
    imgbtnPlay->setIcon(MakeIcon(TIcon::Play));
    imgbtnpause = Place(new QToolButton(this), "imgbtnpause", {36, 344, 24, 22});
    imgbtnpause->setToolTip("pause");
    imgbtnpause->setIcon(MakeIcon(TIcon::Pause));
    for (QToolButton* b : {imgbtnPlay, imgbtnpause}) b->setIconSize(QSize(16, 16));
    lblPTS = Place(new QLabel(this), "lblPTS", {68, 344, 150, 22});
    lblLength = Place(new QLabel(this), "lblLength", {218, 344, 190, 22});
    lblLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    pgcTrim = Place(new QTabWidget(this), "pgcTrim", {416, 8, 191, 378});
    auto* page = new QWidget;
    page->setObjectName("tsTrim");
    pgcTrim->addTab(page, "Trim");
    // The edit is a reference, so the loop fills the window's own pointers. A null button pointer
    // leaves the Trim Length row without an Ok button.
    struct Row {
        const char* caption;
        QPushButton** button;
        const char* buttonName;
        QLineEdit*& edit;
        const char* editName;
    } rows[] = {{"Set Start Time:", &btnOk1, "btnOk1", edtStart, "edtStart"},
                {"Set End Time:", &btnOk2, "btnOk2", edtEnd, "edtEnd"},
                {"Trim Length:", nullptr, nullptr, edtTrimLength, "edtTrimLength"}};
    // Rows sit 84 pixels apart, at y 10, 94 and 178, which leaves y at 262 and puts the buttons
    // below at 270.
    int y = 10;
    for (const Row& r : rows) {
        auto* caption = new QLabel(r.caption, page);
        caption->setGeometry(8, y, 165, 20);
        if (r.button) *r.button = Place(new QPushButton("&Ok", page), r.buttonName, {8, y + 24, 40, 24});
        r.edit = Place(new QLineEdit(page), r.editName, {54, y + 24, 115, 24});
        r.edit->setEnabled(false);  // shows, never takes typing
        auto* format = new QLabel("(HH:MM:SS)", page);
        format->setGeometry(54, y + 50, 115, 18);
        y += 84;
    }
    btnReset = Place(new QPushButton("&Reset", page), "btnReset", {8, y + 8, 86, 26});
    // Beside Set Start and Set End: the exact picture to set is found by stepping to it.
    btnPrevFrame = Place(new QToolButton(page), "btnPrevFrame", {104, y + 8, 32, 26});
    btnPrevFrame->setText("<|");
    btnPrevFrame->setToolTip("previous picture (Left)");
    btnNextFrame = Place(new QToolButton(page), "btnNextFrame", {140, y + 8, 32, 26});
    btnNextFrame->setText("|>");
    btnNextFrame->setToolTip("next picture (Right)");

    btnDefault = Place(new QPushButton("&Default", this), "btnDefault", {8, 398, 86, 26});
    btnOk = Place(new QPushButton("Ok", this), "btnOk", {425, 398, 86, 26});
    btnCancel = Place(new QPushButton("Cancel", this), "btnCancel", {521, 398, 86, 26});

    connect(btnOk1, &QPushButton::clicked, this, &TfrmTrim::btnOk1Click);
    connect(btnOk2, &QPushButton::clicked, this, &TfrmTrim::btnOk2Click);
    connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::btnResetClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmTrim::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmTrim::btnCancelClick);

    // Playing, pausing, seeking and the position and length labels are left to the pane from here
    // on.
    pane_ = std::make_unique<TPreviewPane>(FFPlayer, TPreviewControls{.Surface = imgPreview,
                                                                      .Bar = trcPreview,
                                                                      .Play = imgbtnPlay,
                                                                      .Pause = imgbtnpause,
                                                                      .Position = lblPTS,
                                                                      .Duration = lblLength,
                                                                      .Prefixed = true});
    // The pane also passes two ints, which this window does not use.
    pane_->OnFileOpen = [this](int64_t d, int, int) { FFPlayerFileOpen(d); };
    // The hook runs on the decoding thread and ignores the picture's time.
    pane_->SetHook([this](TBitmap* b, int64_t) { FFPlayerHook(b); });
    pane_->TakeKeys(this);
    // Stepping one picture back or forward moves the position that Set Start and Set End read.
    connect(btnPrevFrame, &QToolButton::clicked, this, [this] { pane_->StepPicture(-1); });
    connect(btnNextFrame, &QToolButton::clicked, this, [this] { pane_->StepPicture(1); });
}

// Resetting the pane first stops playback while every member its callbacks touch still exists.
TfrmTrim::~TfrmTrim() { pane_.reset(); }

TfrmTrim* TfrmTrim::Of(QWidget* owner) {
    // Only a trim window that is a direct child is reused. A new one gets the owner as its Qt
    // parent, which then owns it.
    if (auto* w = owner->findChild<TfrmTrim*>(QString(), Qt::FindDirectChildrenOnly)) return w;
    return new TfrmTrim(owner);
}

int TfrmTrim::Execute(TlvFilesRecord& record) {
    record_ = &record;
    return exec();
}

// When the window is already on screen, show() raises no show event, so the job is loaded by hand.
void TfrmTrim::ShowFor(TlvFilesRecord& record) {
    record_ = &record;
    if (isVisible())
        FormShow();
    else
        show();
}

// Spontaneous shows come from the window system, such as a restore from minimised, and keep the
// current state. Only a show asked for by the program reloads the job.
void TfrmTrim::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmTrim::FormShow() {
    setFixedSize(kWidth, kHeight);
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    lblSourceName->clear();
    lblPTS->clear();
    lblLength->clear();
    // This is cleared before any early return, so Set Start, Set End and OK do nothing unless this
    // showing's file opens.
    opened_ = false;
    if (!record_) return;
    const TlvFilesRecord& record = *record_;
    {
        // The settings are built outside the lock, and only the pointer swap is guarded.
        auto settings = std::make_shared<THookSettings>();
        settings->Effects = JobEffectsOf(record);
        settings->Crop = CropMarginsOf(record);
        std::lock_guard lock(hookMutex_);
        hookSettings_ = std::move(settings);
    }
    // Nothing to play: the window keeps what it showed before, and OK leaves the job alone.
    if (!pane_->Open(record.SourceFile)) return;
    opened_ = true;
    lblSourceName->setText(QString::fromStdString(ShortPath(record.SourceFile, 50, 44)));
    // A negative TrimStart leaves start_ as it stands.
    if (record.TrimStart >= 0) start_ = record.TrimStart;
    // TrimStart 2,000,000 with TrimLength 5,000,000 gives end_ 7,000,000. A length of 0 or less
    // means up to the file's end.
    end_ = record.TrimLength > 0 ? record.TrimStart + record.TrimLength : duration_;
    ShowTrim();
    imgPreview->setFocus();
}

int TfrmTrim::BarValue(int64_t t) const {
    // For example, a bar maximum of 400 on a 10,000,000 µs file turns t 2,500,000 into 100.
    if (duration_ <= 0) return 0;
    // Max is the bar's width in pixels, so the product stays far inside 64 bits.
    return static_cast<int>(static_cast<int64_t>(trcPreview->maximum()) * t / duration_);
}

void TfrmTrim::ShowTrim() {
    edtStart->setText(TimeText(start_));
    edtEnd->setText(TimeText(end_));
    // What OK keeps: without an end after the start, from the start to the file's end.
    edtTrimLength->setText(TimeText(end_ > start_ ? end_ - start_ : std::max<int64_t>(duration_ - start_, 0)));
    trcPreview->SetSelection(BarValue(start_), BarValue(end_));
}

void TfrmTrim::FFPlayerFileOpen(int64_t ADuration) {
    duration_ = ADuration;
    // Any new file drops the times held so far and shows zero in all three boxes.
    start_ = end_ = 0;
    for (QLineEdit* e : {edtStart, edtEnd, edtTrimLength}) e->setText("00:00:00");
    trcPreview->SetSelection(0, 0);
    // Without a known length the bar shows no slider to drag.
    trcPreview->SetSliderVisible(ADuration > 0);
}

void TfrmTrim::FFPlayerHook(TBitmap* ABitmap) {
    if (!ABitmap) return;
    std::shared_ptr<const THookSettings> settings;
    {
        std::lock_guard lock(hookMutex_);
        settings = hookSettings_;
    }
    // The draw uses the copied pointer outside the lock, so FormShow can swap the settings
    // mid-frame without freeing the ones in use.
    if (settings) DrawPreviewHook(*ABitmap, settings->Effects, settings->Crop, false, &imageCache_);
}

void TfrmTrim::SeekTo(int64_t us) { pane_->SeekTo(us); }

void TfrmTrim::imgbtnPlayClick() { pane_->Play(); }

void TfrmTrim::imgbtnpauseClick() { pane_->Pause(); }

void TfrmTrim::btnOk1Click() {
    // The shown picture's time: the converted part starts with the picture on screen.
    if (!opened_) return;
    // Nothing keeps the start before the end here; ShowTrim and OK deal with an end that is not
    // after the start.
    start_ = pane_->Position();
    ShowTrim();
}

void TfrmTrim::btnOk2Click() {
    if (!opened_) return;
    end_ = pane_->Position();
    ShowTrim();
}

void TfrmTrim::btnResetClick() {
    // Selects the whole file, from 0 to duration_. duration_ stays 0 until a file reports its
    // length.
    start_ = 0;
    end_ = duration_;
    ShowTrim();
}

// Default does exactly what Reset does.
void TfrmTrim::btnDefaultClick() { btnResetClick(); }

void TfrmTrim::btnOkClick() {
    // Without this showing's file the window holds another job's times: keep the job as it is.
    if (opened_ && record_) {
        // The chosen part counts only when it is non-empty and lies inside the file; otherwise the
        // whole length is used.
        const bool chosen = start_ >= 0 && end_ > 0 && start_ < end_ && end_ <= duration_;
        const int64_t length = chosen ? end_ - start_ : duration_;
        TlvFilesRecord& record = *record_;
        // This happens only without a chosen part and with a duration of 0, and the job then keeps
        // no trim.
        if (length <= 0) {
            record.TrimStart = 0;
            record.TrimLength = 0;
        } else {
            record.TrimStart = start_ > 0 ? start_ : 0;
            // Within a millisecond of the end counts as the end.
            const int64_t keptEnd = record.TrimStart + length;
            // On a 10,000,000 µs file, start 2,000,000 and end 9,999,500 give a length of
            // 7,999,500, which ends 500 short of the file's end, so TrimLength is 0 and the job
            // runs to the end. A length under 1000 or one equal to the duration also stores 0.
            // Without a chosen part, keptEnd passes the file's end, so TrimLength is 0 as well.
            record.TrimLength = length < 1000 || duration_ - keptEnd < 1000 || length == duration_ ? 0 : length;
        }
    }
    // OK closes the window even when the record was left alone.
    accept();
}

void TfrmTrim::btnCancelClick() { reject(); }

void TfrmTrim::done(int result) {
    // FormCloseQuery. Waiting (with the event loop running) lets the next preview opened in
    // the program find no player of this window still winding down.
    pane_->Stop();
    QDialog::done(result);
}

}  // namespace vexlo::gui

/*
 * Builds and drives the modal progress window of a batch run. The batch pushes figures in through
 * ShowProgress, SetProgressBar, ShowJobLine and EndJobLine. The window calls back through OnPause,
 * OnResume, OnStop, OnSnapshot and OnChooseJob. Timer1 redraws the preview every 100 ms from the
 * main window's PreviewBitmap under that bitmap's lock, and tmr1 changes the notice every 10 s.
 * Both timers start in showEvent and stop in done, the one path every close takes.
 */
#include "batch/WinProgress.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <random>

#include "settings/ErrorReporter.h"
#include "settings/GlobalUnit.h"
#include "guikit/BitmapImage.h"
#include "guikit/Icons.h"
#include "batch/PreviewFit.h"
#include "batch/Snapshot.h"
#include "notice/UpdateNotice.h"
#include "platform/Shell.h"

namespace vexlo::gui {
namespace {
// A job line's data beside its task number: the job has ended.
constexpr int kEndedRole = Qt::UserRole + 1;
}  // namespace

const QColor TfrmProgress::kPreviewFill(0xA6, 0xCA, 0xF0);

// The canvas starts filled with the preview color, so the area is plain until a picture is drawn.
TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
    setFixedSize(TfrmProgress::kPreviewWidth, TfrmProgress::kPreviewHeight);
    Canvas = QImage(TfrmProgress::kPreviewWidth, TfrmProgress::kPreviewHeight, QImage::Format_RGB888);
    Canvas.fill(TfrmProgress::kPreviewFill);
}

// Only copies the canvas onto the widget. Timer1Timer and ClearPicture do all the drawing and then
// call update.
void TPreviewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Canvas);
}

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
    setObjectName("frmProgress");
    setWindowTitle("Converting");
    // Taller than the one-job window was, for the lines of jobs converting side by side.
    setFixedSize(450, 550);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    imgPreview = new TPreviewImage(this);
    imgPreview->setObjectName("imgPreview");
    layout->addWidget(imgPreview, 0, Qt::AlignHCenter);

    auto* figures = new QGridLayout;
    // Adds a caption and an empty value label one column to its right, and stores the value label
    // through the reference.
    auto value = [&](QLabel*& label, const char* name, const char* caption, int row, int column) {
        figures->addWidget(new QLabel(caption, this), row, column);
        label = new QLabel(this);
        label->setObjectName(name);
        figures->addWidget(label, row, column + 1);
    };
    value(lblTime, "lblTime", "Current Time:", 0, 0);
    value(lblLength, "lblLength", "Length:", 0, 2);
    value(lblSize, "lblSize", "File Size:", 1, 0);
    value(lblProgress, "lblProgress", "Progress:", 1, 2);
    figures->addWidget(new QLabel("File:", this), 2, 0);
    lblOutput = new QLabel(this);
    lblOutput->setObjectName("lblOutput");
    lblOutput->setFixedWidth(283);
    lblOutput->setWordWrap(false);
    // Spans columns 1 to 3. Its fixed width with no wrapping keeps a long file caption from
    // resizing the grid.
    figures->addWidget(lblOutput, 2, 1, 1, 3);
    figures->addWidget(new QLabel("Batch:", this), 3, 0);
    lblBatch = new QLabel(this);
    lblBatch->setObjectName("lblBatch");
    figures->addWidget(lblBatch, 3, 1, 1, 3);
    layout->addLayout(figures);
    lstJobs = new QListWidget(this);
    lstJobs->setObjectName("lstJobs");
    lstJobs->setToolTip("The jobs converting now; click one to see its picture");
    // Three text lines plus a small margin tall; further lines scroll.
    lstJobs->setFixedHeight(3 * lstJobs->fontMetrics().height() + 8);
    lstJobs->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(lstJobs);

    progbarFile = new QProgressBar(this);
    progbarFile->setObjectName("progbarFile");
    progbarFile->setRange(0, 100);
    progbarFile->setTextVisible(true);
    layout->addWidget(progbarFile);

    ckShutDown = new QCheckBox("Shut down computer after conversion", this);
    ckShutDown->setObjectName("ckShutDown");
    ckOpen = new QCheckBox("Open the output folder after conversion", this);
    ckOpen->setObjectName("ckOpen");
    layout->addWidget(ckShutDown);
    layout->addWidget(ckOpen);

    auto* buttons = new QHBoxLayout;
    imgbtnSnap = new QToolButton(this);
    imgbtnSnap->setObjectName("imgbtnSnap");
    imgbtnSnap->setText("Snap");
    imgbtnSnap->setToolTip("Save snapshot picture");
    imgbtnSnap->setIcon(MakeIcon(TIcon::Snapshot));
    buttons->addWidget(imgbtnSnap);
    buttons->addStretch();
    btnPause = new QPushButton("Pause", this);
    btnPause->setObjectName("btnPause");
    btnResume = new QPushButton("Resume", this);
    btnResume->setObjectName("btnResume");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    for (QPushButton* b : {btnPause, btnResume, btnCancel}) {
        // Not auto-default, so a button does not become the dialog's default just by taking focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    lblSnapshot = new QLabel(this);
    lblSnapshot->setObjectName("lblSnapshot");
    // Paths can be long: the line shows what fits, the tip all of it.
    lblSnapshot->setFixedWidth(420);
    layout->addWidget(lblSnapshot);

    mem1 = new QLabel(this);
    mem1->setObjectName("mem1");
    mem1->setCursor(Qt::PointingHandCursor);
    mem1->setTextInteractionFlags(Qt::NoTextInteraction);
    mem1->setFrameShape(QFrame::StyledPanel);
    // A label does not emit clicks on its own: eventFilter turns its mouse release into mem1Click.
    mem1->installEventFilter(this);
    layout->addWidget(mem1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    tmr1 = new QTimer(this);
    tmr1->setInterval(10000);

    connect(btnPause, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
    connect(btnResume, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
    // close rejects the dialog, which ends in done and therefore in OnStop.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::imgbtnSnapClick);
    // The click passes the task number that ShowJobLine stored under Qt::UserRole.
    connect(lstJobs, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // An ended job has no picture any more.
        if (OnChooseJob && !item->data(kEndedRole).toBool()) OnChooseJob(item->data(Qt::UserRole).toInt());
    });
    connect(Timer1, &QTimer::timeout, this, &TfrmProgress::Timer1Timer);
    connect(tmr1, &QTimer::timeout, this, &TfrmProgress::tmr1Timer);
}

void TfrmProgress::showEvent(QShowEvent* event) {
    // The window is centred on its parent each time it opens.
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    // Each show clears the last run's figures and lines, ticks ckOpen again, and enables Pause but
    // not Resume.
    for (QLabel* l : {lblTime, lblLength, lblSize, lblProgress, lblOutput}) l->clear();
    lstJobs->clear();
    ckOpen->setChecked(true);
    lblSnapshot->clear();
    imgbtnSnap->setEnabled(HasPicture());
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
    ClearPicture();
    // Timer1 starts here and stops in done, so the preview is only redrawn while the window is
    // open.
    Timer1->start();
    progbarFile->setRange(0, 100);
    progbarFile->setValue(0);
    // One notice is shown at once; tmr1 then replaces it every 10 s.
    ShowNotice();
    tmr1->start();
    QDialog::showEvent(event);
}

void TfrmProgress::done(int result) {
    // Cancel, Esc, the close button and the run's end all come here. Stopping may end the
    // run, whose end closes this window again: that inner call only waits for this one.
    if (closing_) return;
    // Set before OnStop so that a done reached from inside OnStop returns at once. Cleared before
    // QDialog::done so a later showing can close again.
    closing_ = true;
    if (OnStop) OnStop();
    Timer1->stop();
    tmr1->stop();
    closing_ = false;
    QDialog::done(result);
}

void TfrmProgress::ShowProgress(const TProgressTexts& texts) {
    // Percent is narrowed to int here, and SetProgressBar clamps it.
    SetProgressBar(static_cast<int>(texts.Percent));
    lblTime->setText(QString::fromStdString(texts.Time));
    lblLength->setText(QString::fromStdString(texts.Length));
    lblSize->setText(QString::fromStdString(texts.Size));
    lblProgress->setText(QString::fromStdString(texts.Progress));
    lblOutput->setText(QString::fromStdString(texts.Output));
}

void TfrmProgress::ShowJobLine(int task, const std::string& text, bool chosen) {
    QListWidgetItem* line = nullptr;
    // Lines are matched by their task number, not by their position.
    for (int i = 0; i < lstJobs->count() && !line; ++i)
        if (lstJobs->item(i)->data(Qt::UserRole).toInt() == task) line = lstJobs->item(i);
    if (!line) {
        // A new job takes the place of those that have ended.
        for (int i = lstJobs->count() - 1; i >= 0; --i)
            if (lstJobs->item(i)->data(kEndedRole).toBool()) delete lstJobs->takeItem(i);
        // In task order, as the batch runs them.
        int at = 0;
        while (at < lstJobs->count() && lstJobs->item(at)->data(Qt::UserRole).toInt() < task) ++at;
        // Inserted before the first line with a larger task: with tasks 2 and 5 shown, task 4 goes
        // in at index 1.
        line = new QListWidgetItem;
        line->setData(Qt::UserRole, task);
        lstJobs->insertItem(at, line);
    }
    line->setText(QString::fromStdString(text));
    // setCurrentItem does not emit itemClicked, so choosing a line here never calls OnChooseJob
    // back.
    if (chosen && !line->isSelected()) lstJobs->setCurrentItem(line);
}

// An unknown task changes nothing. A found line stays, marked ended, until ShowJobLine next adds a
// job.
void TfrmProgress::EndJobLine(int task, const std::string& text) {
    for (int i = 0; i < lstJobs->count(); ++i)
        if (QListWidgetItem* line = lstJobs->item(i); line->data(Qt::UserRole).toInt() == task) {
            line->setText(QString::fromStdString(text));
            line->setData(kEndedRole, true);
            return;
        }
}

void TfrmProgress::SetProgressBar(int percent) {
    // The bar shows 0..100; a figure beyond (a run past its announced length) stays at the end.
    progbarFile->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void TfrmProgress::btnPauseClick() {
    // The buttons swap even when no handler is set.
    if (OnPause) OnPause();
    btnPause->setEnabled(false);
    btnResume->setEnabled(true);
}

void TfrmProgress::btnResumeClick() {
    if (OnResume) OnResume();
    btnPause->setEnabled(true);
    btnResume->setEnabled(false);
}

void TfrmProgress::ClearPicture() {
    // With drawn_ false, Timer1Timer will not refill an area that is already blank.
    drawn_ = false;
    imgPreview->Canvas.fill(kPreviewFill);
    imgPreview->update();
}

void TfrmProgress::Timer1Timer() {
    // Checked on every tick, because PreviewBitmap may be set, emptied or filled between ticks.
    imgbtnSnap->setEnabled(HasPicture());
    if (!HasPicture()) {
        // The picture was an earlier job's; this one (audio only) has none to show.
        if (drawn_) ClearPicture();
        return;
    }
    QImage& canvas = imgPreview->Canvas;
    // The whole canvas is refilled first, so whatever the drawn rectangle leaves uncovered stays
    // the fill color.
    canvas.fill(kPreviewFill);
    // The rectangle FitPicture gives for the bitmap's size within the whole canvas.
    const TFitRect r =
        FitPicture(PreviewBitmap->Width(), PreviewBitmap->Height(), TFitRect{0, 0, canvas.width(), canvas.height()});
    {
        // Holds the bitmap's canvas lock while reading it; this is the same recursive mutex the
        // snapshot code takes.
        std::lock_guard<std::recursive_mutex> lock(PreviewBitmap->CanvasLock());
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), BitmapImage(*PreviewBitmap));
    }
    drawn_ = true;
    imgPreview->update();
}

void TfrmProgress::ShowNotice() {
    noticeLink_.clear();
    mem1->clear();
    if (!Notices || Notices->empty()) return;
    // The static generator is seeded once and serves every window and every showing.
    static std::mt19937 random{std::random_device{}()};
    // Uniform over the indices 0 to size - 1. The empty case has already returned, so size - 1
    // cannot wrap.
    const TAdInfo& notice = (*Notices)[std::uniform_int_distribution<size_t>(0, Notices->size() - 1)(random)];
    mem1->setStyleSheet("color: blue;");
    mem1->setText(QString::fromStdString(notice.Info));
    // The link is kept for mem1Click; with no notices it stays cleared.
    noticeLink_ = notice.Url;
}

void TfrmProgress::tmr1Timer() { ShowNotice(); }

void TfrmProgress::mem1Click() {
    // Only a web address is opened; any other link does nothing.
    if (!IsWebAddress(noticeLink_)) return;
    // The title and version travel as the query; blanks are encoded so the address stays one.
    const QString query = QString::fromStdString(GlobalObject().Title() + " " + LatestVersion);
    OpenOrTell(noticeLink_ + "?" + QUrl::toPercentEncoding(query).toStdString());
}

void TfrmProgress::imgbtnSnapClick() {
    // Before the first picture (or in an audio-only job) there is nothing to keep.
    if (!HasPicture()) {
        imgbtnSnap->setEnabled(false);
        return;
    }
    try {
        // OnSnapshot runs first so that the picture copied next is whole.
        if (OnSnapshot) OnSnapshot();
        TBitmap full;
        {
            std::lock_guard<std::recursive_mutex> lock(PreviewBitmap->CanvasLock());
            // Copied under the lock, so the save works on its own picture while the original may
            // change.
            full = *PreviewBitmap;
        }
        // The small picture is the preview canvas as drawn, 389 x 210 including its fill.
        const std::string text = SnapshotSavedText(SaveSnapshot(full, ImageBitmap(imgPreview->Canvas)));
        const QString shown = QString::fromStdString(text);
        // Elided in the middle so the start of the folder and the file names both stay visible;
        // the tooltip keeps the whole text.
        lblSnapshot->setText(lblSnapshot->fontMetrics().elidedText(shown, Qt::ElideMiddle, lblSnapshot->width()));
        lblSnapshot->setToolTip(shown);
    } catch (...) {
        // Any failure, including a file that cannot be written, is reported here and not passed on
        // to Qt's event loop.
        ReportException(std::current_exception(), kApplicationTitle);
    }
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mem1 && event->type() == QEvent::MouseButtonRelease) {
        mem1Click();
        // Returning true consumes the release. Other events and other watched objects go on to
        // QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vexlo::gui

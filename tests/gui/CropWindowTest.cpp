/*
 * Tests the crop window. It covers fitting a frame into the 370 x 253 picture control, turning
 * preview margins into even source pixels, keeping the spin boxes and the drag tracker in step,
 * and writing to the job record on Ok but not on Cancel. The fixture keeps a TlvFiles list whose
 * rows supply the record each TfrmCrop edits, and Open destroys any earlier window before making
 * the next. Source clips are built by MediaFixture from lavfi inputs. The last test goes through
 * the main window's Crop entry and Start, then decodes the first output frame with ffmpeg to look
 * for leftover border colour.
 */
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainBatch.h"
#include "app/gui/MainPreview.h"
#include "batch/gui/FilesList.h"
#include "edit/WinCrop.h"
#include "edit/gui/RectTracker.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// Pixels of the picture control that lie outside the fitted frame are expected to have exactly
// this colour.
const QColor kBackground(166, 202, 240);

// 640 x 480, red, with a tone.
std::string RedClip(int seconds) {
    const std::string d = std::to_string(seconds);
    // The length is part of the file name, so clips of different lengths are kept as different
    // files.
    return test::MediaFixture("gui_crop_red640_" + d + "s.mp4",
                              {"-f", "lavfi", "-i", "color=c=red:size=640x480:rate=25:duration=" + d, "-f", "lavfi",
                               "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-q:v", "2",
                               "-c:a", "aac", "-shortest"});
}

// 320 x 240: a red border 24 pixels wide round a blue picture.
std::string BorderClip() {
    // The box runs from 24 to 24 + 272 = 296 across and from 24 to 24 + 192 = 216 down, which
    // leaves 320 - 296 = 24 and 240 - 216 = 24 pixels of red on each side.
    return test::MediaFixture(
        "gui_crop_border320.mp4",
        {"-f", "lavfi", "-i",
         "color=c=red:size=320x240:rate=25:duration=2,drawbox=x=24:y=24:w=272:h=192:color=blue:t=fill", "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac",
         "-shortest"});
}

std::string ToneOnly() {
    return test::MediaFixture("gui_crop_tone.m4a",
                              {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac"});
}

struct QuietNotifier : TNotifier {
    void Notify(const std::string&, const std::string&) override {}
};

// qWaitFor keeps processing events while it polls, so the players and the window can go on working
// during the wait.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

class CropWindowTest : public test::GuiTest {
protected:
    // The window is released in TearDown while the list holding the record it edits still exists.
    void TearDown() override { frm.reset(); }
    TlvFilesRecord& AddRow(const std::string& file, const std::string& zoom = "full") {
        files.AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord(file, zoom)), 1000000);
        // The returned reference is used by tests across several Open calls, for as long as the
        // row stays in the list.
        return files.Row(files.Count() - 1)->Record();
    }
    // A new window for the selected row (the first when none is), shown (not modally) as
    // the main window would.
    TfrmCrop& Open() {
        // The old window goes first, so only one window edits the record at a time.
        frm.reset();
        // Selected() may be negative when no row is selected; std::max turns that case into the
        // first row.
        frm = std::make_unique<TfrmCrop>(files.Row(std::max(files.Selected(), 0))->Record());
        frm->show();
        return *frm;
    }
    // Open, and wait for the first picture in the control.
    TfrmCrop& OpenPlaying() {
        Open();
        // EXPECT rather than ASSERT, so the window is returned even when no picture arrives.
        EXPECT_TRUE(WaitFor([&] { return !frm->PreviewBitmap().Empty(); }));
        return *frm;
    }
    static void Step(QSpinBox* box, int steps) {
        // One stepBy call per step, so each step passes through the window's limits on its own; a
        // negative count steps down.
        for (int i = 0; i < std::abs(steps); ++i) box->stepBy(steps > 0 ? 1 : -1);
    }
    // The tracker inside the picture, with the boxes telling its margins.
    void ExpectTrackerMatchesBoxes() const {
        // Both rectangles are in the window's coordinates. QRect's right() and bottom() are
        // inclusive, so subtracting them gives the number of pixels cut on those sides, just as
        // top and left do.
        const QRect t = frm->RectTracker->geometry(), p = frm->PictureRect;
        EXPECT_TRUE(p.contains(t)) << "tracker " << t.x() << "," << t.y() << " " << t.width() << "x" << t.height();
        // The tracker is never allowed below 10 pixels on either side.
        EXPECT_GE(t.width(), 10);
        EXPECT_GE(t.height(), 10);
        EXPECT_EQ(frm->spedUp->value(), t.top() - p.top());
        EXPECT_EQ(frm->spedLeft->value(), t.left() - p.left());
        EXPECT_EQ(frm->spedDown->value(), p.bottom() - t.bottom());
        EXPECT_EQ(frm->spedRight->value(), p.right() - t.right());
    }

    TlvFiles files;
    std::unique_ptr<TfrmCrop> frm;
};

}  // namespace

TEST(CropFitTest, FramesAreCentredInThePictureControlWithTheirShapeKept) {
    struct Case {
        int fw, fh;
        QRect expected;
    } cases[] = {
        {640, 480, QRect(16, 0, 338, 253)},  // margin round(16.33)
        {640, 240, QRect(0, 57, 370, 139)},  // margin round(57.13)
        {370, 253, QRect(0, 0, 370, 253)},
        {0, 480, QRect()},
    };
    // The smaller scale wins: 253 / 480 gives 640 -> 337.33 wide, centred with (370 - 337.33) / 2
    // margins. A zero dimension yields an empty QRect.
    for (const Case& c : cases) EXPECT_EQ(FitFrameRect(c.fw, c.fh, 370, 253), c.expected) << c.fw << "x" << c.fh;
}

TEST_F(CropWindowTest, A640x480SourceFillsTheControlFrom16To354WithTheJobsCropFrame) {
    TlvFilesRecord& job = AddRow(RedClip(4));
    job.CropLeft = 40;
    job.CropTop = 30;
    OpenPlaying();
    EXPECT_EQ(frm->windowTitle(), "Crop");
    EXPECT_EQ(frm->size(), QSize(615, 435));
    EXPECT_EQ(frm->SourceWidth, 640);
    EXPECT_EQ(frm->SourceHeight, 480);
    // The picture rectangle, inset 1 in the frame's place, in window coordinates.
    const QPoint at = frm->imgPreview->pos();
    // The fitted rect is x 16, width 338, y 0, height 253. Insetting by 1 gives 16 + 1 = 17, 338 -
    // 2 = 336, 0 + 1 = 1 and 253 - 2 = 251.
    EXPECT_EQ(frm->PictureRect, QRect(at.x() + 17, at.y() + 1, 336, 251));
    // The tracker starts at the full picture even though CropLeft is 40, because it follows the
    // view margins, which are still 0 here.
    EXPECT_EQ(frm->RectTracker->geometry(), frm->PictureRect);
    EXPECT_TRUE(frm->RectTracker->isVisible());

    const QImage& shown = frm->PreviewPicture();
    ASSERT_EQ(shown.size(), QSize(370, 253));
    for (int y : {0, 126, 252}) {
        // The frame covers columns 16 through 16 + 338 - 1 = 353, so columns 15 and 354 are
        // background on the top, middle and bottom rows.
        EXPECT_EQ(shown.pixelColor(15, y), kBackground) << y;
        EXPECT_NE(shown.pixelColor(16, y), kBackground) << y;
        EXPECT_NE(shown.pixelColor(353, y), kBackground) << y;
        EXPECT_EQ(shown.pixelColor(354, y), kBackground) << y;
    }
    const QColor middle = shown.pixelColor(185, 126);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    // The hooked frame carries the saved crop frame in green, the source size.
    const TBitmap& frame = frm->PreviewBitmap();
    ASSERT_EQ(frame.Width(), 640);
    // Three bytes per pixel; the red byte comes last, as the checks at columns 40 and 20 read
    // them. Column 40 is the CropLeft margin.
    const uint8_t* row = frame.ScanLine(240);
    EXPECT_EQ(row[40 * 3 + 1], 128);  // green at the left margin
    EXPECT_EQ(row[40 * 3 + 2], 0);
    EXPECT_GT(row[20 * 3 + 2], 200);  // red outside it
    const QLabel* name = frm->lblSourceName;
    // The shown name may be shortened or padded to fit the label, so only its ending and its width
    // are checked; the tooltip keeps the full path.
    EXPECT_TRUE(name->text().endsWith(".mp4") || name->text().endsWith(".mp4  ")) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(name->toolTip().toStdString(), job.SourceFile);
    EXPECT_EQ(frm->lblLength->text(), "00:00:04.000");
}

TEST_F(CropWindowTest, OkStoresTheBoxesAndTheirEvenSourcePixels) {
    TlvFilesRecord& job = AddRow(RedClip(4));
    // Preview pixels to source pixels on the 336 x 251 picture of a 640 x 480 source.
    struct Case {
        // Member pointers let all four sides go through the same steps and checks: box, view field
        // and source field.
        QSpinBox* TfrmCrop::*box;
        int steps;
        int32_t TlvFilesRecord::*view;
        int32_t TlvFilesRecord::*source;
        int32_t expected;
    } cases[] = {
        {&TfrmCrop::spedUp, 10, &TlvFilesRecord::CropUpView, &TlvFilesRecord::CropTop, 18},        // 19.12 -> 19 -> 18
        {&TfrmCrop::spedDown, 5, &TlvFilesRecord::CropDownView, &TlvFilesRecord::CropBottom, 10},  // 9.56 -> 10
        {&TfrmCrop::spedLeft, 10, &TlvFilesRecord::CropLeftView, &TlvFilesRecord::CropLeft, 18},   // 19.05 -> 19 -> 18
        {&TfrmCrop::spedRight, 21, &TlvFilesRecord::CropRightView, &TlvFilesRecord::CropRight, 40},  // 40.0
    };
    OpenPlaying();
    for (const Case& c : cases) Step(frm.get()->*c.box, c.steps);
    ExpectTrackerMatchesBoxes();
    frm->btnOk->click();
    EXPECT_EQ(frm->result(), QDialog::Accepted);
    for (const Case& c : cases) {
        // The view fields store the preview pixel counts unchanged, while the source fields store
        // the even pixel counts worked out in the comments above.
        EXPECT_EQ(job.*c.view, c.steps);
        EXPECT_EQ(job.*c.source, c.expected) << c.steps;
    }

    // The next window starts from the stored margins; Cancel keeps the record as it is.
    OpenPlaying();
    for (const Case& c : cases) EXPECT_EQ((frm.get()->*c.box)->value(), c.steps);
    ExpectTrackerMatchesBoxes();
    frm->btnReset->click();
    for (const Case& c : cases) EXPECT_EQ((frm.get()->*c.box)->value(), 0);
    EXPECT_EQ(frm->RectTracker->geometry(), frm->PictureRect);
    frm->btnCancel->click();
    // Reset changed only the window, so after Cancel the values saved by Ok remain.
    EXPECT_EQ(job.CropTop, 18);
    EXPECT_EQ(job.CropUpView, 10);
}

TEST_F(CropWindowTest, APhoneClipIsCroppedUpright) {
    // Stored 568 x 320 with a quarter turn: shown and converted 320 x 568.
    TlvFilesRecord& job = AddRow(test::PhoneClip(90));
    OpenPlaying();
    EXPECT_EQ(frm->SourceWidth, 320);
    EXPECT_EQ(frm->SourceHeight, 568);
    EXPECT_EQ(frm->PreviewBitmap().Width(), 320);
    EXPECT_EQ(frm->PictureRect.size(), QSize(140, 251));
    Step(frm->spedUp, 10);    // 22.6 source lines
    Step(frm->spedLeft, 10);  // 22.9 source columns
    frm->btnOk->click();
    // 10 * 568 / 251 and 10 * 320 / 140 both round to the even number 22.
    EXPECT_EQ(job.CropTop, 22);
    EXPECT_EQ(job.CropLeft, 22);
}

TEST(CropSourceMarginTest, MarginsBecomeEvenSourcePixels) {
    struct Case {
        int preview, source, previewExtent;
        int32_t expected;
    } cases[] = {
        {10, 480, 251, 18},                    // 19.12
        {19, 251, 251, 18},                    // same size: odd values drop to the even number below
        {20, 251, 251, 20}, {1, 480, 251, 2},  // 1.91 -> 2
        {0, 480, 251, 0},   {5, 0, 251, 0},    // no source picture
        {5, 480, 0, 0},
    };
    // The preview count is scaled by source over previewExtent, rounded to the nearest pixel, and
    // lowered by one when odd. A zero source size or zero extent gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(SourceMargin(c.preview, c.source, c.previewExtent), c.expected)
            << c.preview << " of " << c.previewExtent << " on " << c.source;
}

TEST_F(CropWindowTest, AnArrowThatWouldEnlargeAMarginAtTenPixelsIsRefused) {
    AddRow(RedClip(4));
    OpenPlaying();
    struct Case {
        QSpinBox* TfrmCrop::*box;
        QSpinBox* TfrmCrop::*partner;
        bool vertical;
    } cases[] = {{&TfrmCrop::spedUp, &TfrmCrop::spedDown, true},
                 {&TfrmCrop::spedDown, &TfrmCrop::spedUp, true},
                 {&TfrmCrop::spedLeft, &TfrmCrop::spedRight, false},
                 {&TfrmCrop::spedRight, &TfrmCrop::spedLeft, false}};
    // Each side is tried together with the opposite side that shares its axis, starting from a
    // reset window each time.
    for (const Case& c : cases) {
        QSpinBox* box = frm.get()->*c.box;
        QSpinBox* partner = frm.get()->*c.partner;
        frm->btnResetClick();
        // The vertical pair changes the tracker's height, and the horizontal pair changes its
        // width.
        auto extent = [&] { return c.vertical ? frm->RectTracker->height() : frm->RectTracker->width(); };
        const int full = extent();
        // full - 11 steps leave 11 pixels; the next step reaches the 10-pixel minimum.
        Step(box, full - 11);
        ASSERT_EQ(extent(), 11) << box->objectName().toStdString();
        box->stepBy(1);
        EXPECT_EQ(extent(), 10);
        const int at10 = box->value();
        box->stepBy(1);      // refused
        partner->stepBy(1);  // refused
        EXPECT_EQ(box->value(), at10) << box->objectName().toStdString();
        EXPECT_EQ(partner->value(), 0) << box->objectName().toStdString();
        EXPECT_EQ(extent(), 10);
        box->stepBy(10);  // Page Up: refused as well
        EXPECT_EQ(box->value(), at10);
        box->stepBy(-1);  // a smaller margin is fine
        EXPECT_EQ(extent(), 11);
        ExpectTrackerMatchesBoxes();
    }
    // Many steps at once stop at 10 pixels.
    frm->btnResetClick();
    // A step of 1000 is clamped at the same minimum rather than refused.
    frm->spedUp->stepBy(1000);
    EXPECT_EQ(frm->RectTracker->height(), 10);
    ExpectTrackerMatchesBoxes();
}

TEST_F(CropWindowTest, DraggingNeverTakesTheTrackerOutOfThePicture) {
    AddRow(RedClip(4));
    OpenPlaying();
    TRectTracker* t = frm->RectTracker;
    // Presses and moves at window points, as a person's pointer would go.
    auto press = [&](QPoint at) { QTest::mousePress(t, Qt::LeftButton, {}, t->mapFromParent(at)); };
    // Every move checks the boxes, so they keep up with the tracker during a drag and not only on
    // release.
    auto move = [&](QPoint to) {
        QTest::mouseMove(t, t->mapFromParent(to));
        ExpectTrackerMatchesBoxes();
    };
    auto release = [&](QPoint at) { QTest::mouseRelease(t, Qt::LeftButton, {}, t->mapFromParent(at)); };
    const QRect p = frm->PictureRect;

    // The bottom-right handle in by 100 x 80.
    QPoint corner = t->geometry().topLeft() + t->InnerRect().bottomRight();
    EXPECT_EQ(t->HandleAt(t->mapFromParent(corner)), TRectTracker::thBottomRight);
    press(corner);
    move(corner - QPoint(50, 40));
    move(corner - QPoint(100, 80));
    release(corner - QPoint(100, 80));
    // Shrinking by 100 x 80 from the bottom-right shows up as the right and down margins.
    EXPECT_EQ(t->size(), p.size() - QSize(100, 80));
    EXPECT_EQ(frm->spedRight->value(), 100);
    EXPECT_EQ(frm->spedDown->value(), 80);

    // Moved from the middle far past the top-left, then past the bottom-right: it stops at the
    // edges and keeps its size.
    const QSize size = t->size();
    QPoint from = t->geometry().center();
    press(from);
    move(from + QPoint(-30, -20));
    move(from + QPoint(-600, -500));
    EXPECT_EQ(t->geometry().topLeft(), p.topLeft());
    EXPECT_EQ(t->size(), size);
    move(from + QPoint(600, 500));
    EXPECT_EQ(t->geometry().bottomRight(), p.bottomRight());
    EXPECT_EQ(t->size(), size);
    release(from + QPoint(600, 500));
    // Now that the tracker sits flush with the bottom-right, the 100 x 80 has moved to the up and
    // left margins.
    EXPECT_EQ(frm->spedUp->value(), 80);
    EXPECT_EQ(frm->spedLeft->value(), 100);

    // The top-left handle past the picture's corner: the edges stop there, the others stay.
    corner = t->geometry().topLeft() + t->InnerRect().topLeft();
    EXPECT_EQ(t->HandleAt(t->mapFromParent(corner)), TRectTracker::thTopLeft);
    press(corner);
    move(corner - QPoint(400, 400));
    release(corner - QPoint(400, 400));
    // Right and bottom are already at the picture's edges, so pulling the top-left out fills the
    // whole picture again.
    EXPECT_EQ(t->geometry(), p);

    // The left handle past the right edge: the tracker keeps 10 pixels.
    const QPoint leftMiddle = t->geometry().topLeft() + QPoint(t->InnerRect().left(), t->InnerRect().center().y());
    EXPECT_EQ(t->HandleAt(t->mapFromParent(leftMiddle)), TRectTracker::thLeft);
    press(leftMiddle);
    move(leftMiddle + QPoint(1000, 0));
    release(leftMiddle + QPoint(1000, 0));
    EXPECT_EQ(t->width(), 10);
    EXPECT_EQ(t->geometry().right(), p.right());
    // The left edge stops 10 pixels before the right edge, so the left margin is the picture's
    // width minus 10.
    EXPECT_EQ(frm->spedLeft->value(), p.width() - 10);
}

TEST_F(CropWindowTest, TheCursorFollowsTheHandleUnderThePointer) {
    TRectTracker t;
    t.setGeometry(0, 0, 100, 60);
    const struct {
        QPoint at;
        Qt::CursorShape cursor;
    } cases[] = {{{2, 2}, Qt::SizeFDiagCursor},  {{97, 57}, Qt::SizeFDiagCursor}, {{97, 2}, Qt::SizeBDiagCursor},
                 {{2, 57}, Qt::SizeBDiagCursor}, {{49, 2}, Qt::SizeVerCursor},    {{49, 57}, Qt::SizeVerCursor},
                 {{2, 29}, Qt::SizeHorCursor},   {{97, 29}, Qt::SizeHorCursor},   {{40, 20}, Qt::SizeAllCursor}};
    t.show();
    for (const auto& c : cases) {
        QTest::mouseMove(&t, c.at);
        EXPECT_EQ(t.cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

// Values stored before the window opens are cleared on Ok when the source has no picture.
TEST_F(CropWindowTest, AFileWithoutVideoHidesTheTrackerAndStoresNoCrop) {
    TlvFilesRecord& job = AddRow(ToneOnly());
    job.CropTop = job.CropLeft = 20;
    job.CropUpView = job.CropLeftView = 10;
    Open();
    // Pause stays available because the sound still plays.
    EXPECT_TRUE(frm->imgbtnpause->isEnabled());
    EXPECT_FALSE(frm->RectTracker->isVisible());
    for (QSpinBox* box : {frm->spedUp, frm->spedDown, frm->spedLeft, frm->spedRight}) {
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(box->value(), 0);
    }
    frm->btnOk->click();
    EXPECT_EQ(job.CropTop, 0);
    EXPECT_EQ(job.CropLeft, 0);
    EXPECT_EQ(job.CropUpView, 0);
    EXPECT_EQ(job.CropLeftView, 0);
}

TEST_F(CropWindowTest, AFileThatCannotBeOpenedLeavesTheWindowUsable) {
    const std::string bad = dir.file("notes.avi");
    test::WriteFile(bad, "not a video");
    TlvFilesRecord& job = AddRow(bad);
    Open();
    EXPECT_FALSE(frm->imgbtnPlay->isEnabled());
    EXPECT_FALSE(frm->imgbtnpause->isEnabled());
    EXPECT_TRUE(frm->RectTracker->isVisible());
    Step(frm->spedUp, 3);
    ExpectTrackerMatchesBoxes();
    frm->btnReset->click();
    Step(frm->spedLeft, 4);
    frm->btnOk->click();
    EXPECT_EQ(frm->result(), QDialog::Accepted);
    EXPECT_EQ(job.CropLeftView, 4);
    EXPECT_EQ(job.CropUpView, 0);
    // The view margin is stored, but the source margin is 0 because no source size is known.
    EXPECT_EQ(job.CropLeft, 0);  // no source picture to measure against
}

TEST_F(CropWindowTest, OkKeepsZoomModesTheHiddenListHasNoEntryFor) {
    const std::string bad = dir.file("notes.avi");
    test::WriteFile(bad, "not a video");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"full", "full"}, {"lbox", "lbox"}, {"pan", "pan"}, {"center", "center"}, {"", "full"}};
    for (const auto& c : cases) {
        TlvFilesRecord& job = AddRow(bad, c.in);
        // Open uses the selected row, so each case selects the row just added.
        files.SelectRow(files.Count() - 1);
        Open();
        frm->btnOk->click();
        // An empty zoom mode comes back as "full"; the other modes are kept unchanged.
        EXPECT_EQ(job.ZoomMode, c.out) << c.in;
    }
}

TEST_F(CropWindowTest, TheEndRewindsAndPausesAndPlayGoesOn) {
    AddRow(RedClip(1));
    OpenPlaying();
    EXPECT_FALSE(frm->imgbtnPlay->isEnabled());
    EXPECT_TRUE(frm->imgbtnpause->isEnabled());
    // A 1-second clip reaches its end within the wait; at the end the window pauses, enables Play
    // and goes back near the start.
    ASSERT_TRUE(WaitFor([&] { return frm->Paused() && frm->imgbtnPlay->isEnabled(); }, 15000));
    EXPECT_FALSE(frm->imgbtnpause->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return frm->FFPlayer.CurrentPosition() < 200000; })) << frm->FFPlayer.CurrentPosition();
    frm->imgbtnPlay->click();
    EXPECT_FALSE(frm->Paused());
    EXPECT_TRUE(frm->imgbtnpause->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return frm->FFPlayer.State() == psResume || frm->FFPlayer.State() == psPlay; }));
}

// The main window's Crop entry, then Start: the output has none of the cut border.
TEST_F(CropWindowTest, AJobCroppedInTheWindowConvertsWithoutItsMargins) {
    UseOutputFolder();
    TfrmMain main;
    main.Batch->Notifier = std::make_unique<QuietNotifier>();  // no message to the desktop's session
    main.show();
    const std::string clip = BorderClip();
    main.OpenFilesDialog = [clip] { return QStringList{QString::fromStdString(clip)}; };
    main.btnAddClick();
    ASSERT_EQ(main.lvFiles->Count(), 1);
    // The zoom mode is set so the output size follows the crop alone.
    main.lvFiles->Row(0)->Record().ZoomMode = "full";
    main.lvFiles->SelectRow(0);
    // The main preview is playing, so the test can check that opening the crop window stops it.
    main.imgbtnPlayClick();
    ASSERT_FALSE(main.PlayerStopped);

    // 320 x 240 on a 336 x 251 picture: 42 -> 40 source pixels across, 32 -> 30.6 -> 30 down.
    bool cropped = false, previewStopped = false;
    QTimer watch;
    // Crop1Click does not return while the crop window is open, so a timer finds that window and
    // works it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* crop = qobject_cast<TfrmCrop*>(QApplication::activeModalWidget());
        if (!crop || cropped || crop->PreviewBitmap().Empty()) return;
        cropped = true;
        previewStopped = main.PlayerStopped && main.Preview->FFPlayer.State() == psStop;
        Step(crop->spedLeft, 42);
        Step(crop->spedRight, 42);
        Step(crop->spedUp, 32);
        Step(crop->spedDown, 32);
        crop->btnOk->click();
    });
    watch.start(20);
    main.Crop1Click();
    watch.stop();
    ASSERT_TRUE(cropped);
    EXPECT_TRUE(previewStopped);  // one player at a time
    const TlvFilesRecord& job = main.lvFiles->Row(0)->Record();
    EXPECT_EQ((std::vector<int>{job.CropLeft, job.CropRight, job.CropTop, job.CropBottom}),
              (std::vector<int>{40, 40, 30, 30}));

    main.btnStart->click();  // returns when the run is over
    const std::string out = main.lvFiles->Row(0)->toolTip(TlvFiles::colDestination).toStdString();
    ASSERT_TRUE(FileExists(out)) << out;
    const int w = std::stoi(test::FfprobeValue(out, "stream=width", "v:0"));
    const int h = std::stoi(test::FfprobeValue(out, "stream=height", "v:0"));
    int status = -1;
    // Decodes one frame to raw rgb24 on standard output, so the data must be exactly w * h * 3
    // bytes.
    const std::string rgb = test::RunProgram(
        {"ffmpeg", "-v", "error", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
    int reddish = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const int r = static_cast<uint8_t>(rgb[i]), b = static_cast<uint8_t>(rgb[i + 2]);
        // Any pixel with more red than blue counts as border left in the output.
        if (r > b) ++reddish;
    }
    EXPECT_EQ(reddish, 0) << w << "x" << h;
    main.ClosingForUpdate = true;
    main.close();
}

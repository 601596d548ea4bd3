// The preview every window shows: one seek-bar behaviour in all four, changes shown while
// paused, keys, and sound on a fresh install.
#include <QAbstractButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <atomic>
#include <functional>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainPreview.h"
#include "batch/gui/FilesList.h"
#include "edit/WinCrop.h"
#include "edit/WinTrim.h"
#include "edit/WinWaterMark.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/PlayerSurface.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// One picture's length in microseconds at 30 a second: 1000000 / 30 = 33333 by integer division.
constexpr int64_t kPicture = 1000000 / 30;

// 10 s at 30 pictures a second, one key picture, with a tone.
std::string Clip() {
    // -g 300, -keyint_min 300 and -sc_threshold 0 keep every other picture of the 300 dependent on
    // the first, so reaching an exact picture means decoding forward from that one key picture.
    // -shortest ends the file with the shorter stream.
    return test::MediaFixture("gui_preview_pane_10s.mp4", {"-f",
                                                           "lavfi",
                                                           "-i",
                                                           "testsrc2=size=320x240:rate=30:duration=10",
                                                           "-f",
                                                           "lavfi",
                                                           "-i",
                                                           "sine=frequency=440:sample_rate=44100:duration=10",
                                                           "-c:v",
                                                           "libx264",
                                                           "-preset",
                                                           "ultrafast",
                                                           "-g",
                                                           "300",
                                                           "-keyint_min",
                                                           "300",
                                                           "-sc_threshold",
                                                           "0",
                                                           "-pix_fmt",
                                                           "yuv420p",
                                                           "-c:a",
                                                           "aac",
                                                           "-shortest"});
}

// Runs the event loop while polling `done`, for up to 10 s by default.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

// Waits until `count` has stayed the same over three looks 50 ms apart: the paused preview
// has drawn what it was asked to.
bool Settled(const std::function<int()>& count) {
    // last starts at -1, so the first look never counts. Trace: readings 5,5,5,5 move `same`
    // through 0,1,2,3 and succeed on the fourth look, and any change resets it to 0.
    int last = -1, same = 0;
    return WaitFor([&] {
        const int now = count();
        same = now == last ? same + 1 : 0;
        last = now;
        // Sleeps only while not yet settled, so the final look returns at once.
        if (same < 3) QTest::qSleep(50);
        return same >= 3;
    });
}

// A window showing the clip in its preview, and its preview's parts.
struct TShownPreview {
    // Held by shared_ptr so the main window can carry its own deleter; the other pointers point
    // into this window and are only good while it lives.
    std::shared_ptr<QWidget> window;
    TFFPlayer* player = nullptr;
    QSlider* bar = nullptr;
    QAbstractButton *play = nullptr, *pause = nullptr;
};

TShownPreview MainWindow(TlvFilesRecord&) {
    // The deleter closes through ClosingForUpdate before deleting, like CloseQuietly, so closing
    // needs no answered question.
    auto frm = std::shared_ptr<TfrmMain>(new TfrmMain, [](TfrmMain* f) {
        f->ClosingForUpdate = true;
        f->close();
        delete f;
    });
    frm->show();
    const QString clip = QString::fromStdString(Clip());
    // The hook returns the clip so btnAddClick adds it without a dialog; Play then starts it. The
    // record argument exists only to fit TWindowCase's signature.
    frm->OpenFilesDialog = [clip] { return QStringList{clip}; };
    frm->btnAddClick();
    frm->imgbtnPlay->click();
    return {frm, &frm->Preview->FFPlayer, frm->trcPreview, frm->imgbtnPlay, frm->imgbtnPAuse};
}

TShownPreview TrimWindow(TlvFilesRecord& record) {
    auto w = std::make_shared<TfrmTrim>();
    // Trim is opened with ShowFor on the record, while crop and effects take the record in their
    // constructors.
    w->ShowFor(record);
    return {w, &w->FFPlayer, w->trcPreview, w->imgbtnPlay, w->imgbtnpause};
}

TShownPreview CropWindow(TlvFilesRecord& record) {
    auto w = std::make_shared<TfrmCrop>(record);
    w->show();
    return {w, &w->FFPlayer, w->trcPreview, w->imgbtnPlay, w->imgbtnpause};
}

TShownPreview EffectsWindow(TlvFilesRecord& record) {
    auto w = std::make_shared<TfrmWaterMark>(record);
    w->show();
    return {w, &w->FFPlayer, w->trcPreview, w->spdBtnPlay, w->spdBtnPause};
}

struct TWindowCase {
    const char* name;
    TShownPreview (*open)(TlvFilesRecord&);
};

class SeekBarTest : public test::GuiTest, public ::testing::WithParamInterface<TWindowCase> {};

// Where the bar's handle is drawn.
QRect Handle(QSlider* bar) {
    // Fills a style option the way a horizontal QSlider would, so the style reports where it draws
    // the handle.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
}

}  // namespace

// Dragging seeks once, where the handle is let go, to the exact picture; a click beside the
// handle seeks at once; the arrow keys step a picture; a paused preview stays paused.
TEST_P(SeekBarTest, EveryPreviewSeeksTheSameWay) {
    TlvFilesRecord record = NewJobRecord(Clip(), "full");
    TShownPreview p = GetParam().open(record);
    TFFPlayer& player = *p.player;
    // Play is running once Pause is enabled and the player reports a position of 0 or more; the
    // player's last error goes into the failure message.
    ASSERT_TRUE(WaitFor([&] { return p.pause->isEnabled() && player.CurrentPosition() >= 0; })) << player.LastError();
    p.pause->click();
    ASSERT_TRUE(WaitFor([&] { return player.State() == psPause; }));
    QSlider* bar = p.bar;
    ASSERT_TRUE(bar->isEnabled());
    // Maximum equals width, so one step is one pixel. time maps a value onto the 10 s clip in
    // microseconds: with width 400, value 160 gives 160 * 10000000 / 400 = 4000000.
    ASSERT_EQ(bar->maximum(), bar->width());
    const auto time = [&](int value) { return int64_t{value} * 10000000 / bar->maximum(); };

    // The drag starts on the handle's centre and ends at two fifths of the bar's width, on the
    // same height.
    const QPoint from = Handle(bar).center(), to(bar->width() * 2 / 5, from.y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    EXPECT_GT(bar->value(), bar->maximum() / 4);
    QTest::qWait(300);
    // After 300 ms of holding the drag, the player is still within its first second.
    EXPECT_LT(player.CurrentPosition(), 1000000) << "no seek before the mouse lets go";
    const int64_t target = time(bar->value());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    EXPECT_TRUE(WaitFor([&] {
        const int64_t at = player.CurrentPosition();
        // Accepts from one microsecond before the target to just under one picture after it, which
        // is the picture holding the target.
        return at >= target - 1 && at - target < kPicture;
    })) << player.CurrentPosition()
        << " for " << target;
    EXPECT_TRUE(p.play->isEnabled());
    EXPECT_FALSE(p.pause->isEnabled());

    // Beside the handle, towards the end: a page further at once.
    const int before = bar->value();
    // Three pixels from the right edge lies beside the handle, towards the end.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, from.y()));
    EXPECT_TRUE(WaitFor([&] { return bar->value() > before; }));
    const int64_t paged = time(bar->value());
    EXPECT_TRUE(WaitFor([&] { return std::llabs(player.CurrentPosition() - paged) < kPicture; }))
        << player.CurrentPosition() << " for " << paged;

    // The bar's arrow keys step one picture.
    const int64_t shown = player.CurrentPosition();
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    // One key press moves exactly one picture, within 1 microsecond, and playback stays paused.
    EXPECT_TRUE(WaitFor([&] { return std::llabs(player.CurrentPosition() - (shown + kPicture)) <= 1; }))
        << player.CurrentPosition() << " after " << shown;
    EXPECT_EQ(player.State(), psPause);
}

// The name lambda gives each instance its window's name, such as Main or Trim, as test suffix.
INSTANTIATE_TEST_SUITE_P(FourWindows, SeekBarTest,
                         ::testing::Values(TWindowCase{"Main", &MainWindow}, TWindowCase{"Trim", &TrimWindow},
                                           TWindowCase{"Crop", &CropWindow}, TWindowCase{"Effects", &EffectsWindow}),
                         [](const ::testing::TestParamInfo<TWindowCase>& info) { return info.param.name; });

class PausedPreviewTest : public test::GuiTest {};

// A paused picture is drawn again with a changed setting; the shown time stays.
TEST_F(PausedPreviewTest, EffectsWatermarkAndCropChangesShowWhilePaused) {
    TlvFilesRecord record = NewJobRecord(Clip(), "full");
    {
        TfrmWaterMark w(record);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.spdBtnPause->isEnabled() && w.imgPreview->PicturesShown() > 0; }));
        w.spdBtnPause->click();
        // Seeks to exactly 4 s while paused.
        w.SeekTo(4000000);
        ASSERT_TRUE(WaitFor([&] { return w.FFPlayer.CurrentPosition() == 4000000; }));
        // Waits until drawing stops so `before` holds the seeked picture and not one still
        // arriving.
        ASSERT_TRUE(Settled([&] { return w.imgPreview->PicturesShown(); }));
        const int64_t at = w.FFPlayer.CurrentPosition();
        // Applies one change and reports whether the shown picture differs within 5 s, while
        // checking the position did not move.
        const auto changes = [&](const std::function<void()>& change) {
            const QImage before = w.imgPreview->Shown();
            change();
            const bool changed = WaitFor([&] { return w.imgPreview->Shown() != before; }, 5000);
            EXPECT_EQ(w.FFPlayer.CurrentPosition(), at);
            return changed;
        };
        EXPECT_TRUE(changes([&] { w.trcBrightness->setValue(120); })) << "brightness";
        EXPECT_TRUE(changes([&] { w.edtFont->setText("MARK"); })) << "a text watermark";
        EXPECT_TRUE(changes([&] { w.trcTextHoriz->setValue(60); })) << "its position";
        EXPECT_EQ(w.FFPlayer.State(), psPause);
        w.btnCancel->click();
    }
    {
        TfrmCrop w(record);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return !w.PreviewBitmap().Empty(); }));
        w.imgbtnpause->click();
        ASSERT_TRUE(WaitFor([&] { return w.FFPlayer.State() == psPause; }));
        // The crop window offers no drawing counter, so a checksum of the picture's bytes is
        // watched until it settles.
        ASSERT_TRUE(Settled([&] {
            const QImage& im = w.PreviewPicture();
            return int{qChecksum(QByteArrayView(reinterpret_cast<const char*>(im.constBits()), im.sizeInBytes()))};
        }));
        const int64_t at = w.FFPlayer.CurrentPosition();
        const QImage before = w.PreviewPicture();
        // Twenty single steps on the left crop spin box.
        for (int i = 0; i < 20; ++i) w.spedLeft->stepBy(1);
        EXPECT_TRUE(WaitFor([&] { return w.PreviewPicture() != before; }, 5000)) << "the crop frame";
        EXPECT_EQ(w.FFPlayer.CurrentPosition(), at);
        w.btnCancel->click();
    }
}

class MainPreviewKeysTest : public test::GuiTest {};

// A fresh install plays the preview's sound at full volume, as its slider shows; Space in
// the job list plays and pauses rather than unchecking the row.
TEST_F(MainPreviewKeysTest, AFreshInstallIsHeardAndSpacePlaysFromTheJobList) {
    // An unused record only to fit MainWindow's signature; the clip is added through the file
    // hook.
    TlvFilesRecord unused;
    TShownPreview p = MainWindow(unused);
    auto* frm = static_cast<TfrmMain*>(p.window.get());
    TFFPlayer& player = *p.player;
    // Atomic because the tap callback and the waiting test both touch it. The tap keeps the
    // largest sample magnitude over all interleaved samples, frames times channels.
    std::atomic<int> loudest{0};
    player.SetOnAudioTap([&](const int16_t* s, int frames, int channels, int64_t) {
        int most = loudest;
        for (int i = 0; i < frames * channels; ++i) most = std::max(most, std::abs(int{s[i]}));
        loudest = most;
    });
    EXPECT_EQ(frm->trcVolume->value(), 128);
    EXPECT_EQ(player.AudioVolume(), 128);
    // A peak above 1000 on the 16-bit sample scale shows the tone is heard, not silent.
    EXPECT_TRUE(WaitFor([&] { return loudest > 1000; })) << loudest;

    frm->lvFiles->setFocus();
    // Space pauses and leaves row 0 checked.
    QTest::keyClick(frm->lvFiles, Qt::Key_Space);
    EXPECT_TRUE(frm->PlayerPaused);
    EXPECT_EQ(frm->lvFiles->Row(0)->checkState(0), Qt::Checked);
    QTest::keyClick(frm->lvFiles, Qt::Key_Space);
    EXPECT_FALSE(frm->PlayerPaused);
    frm->imgbtnStop->click();
    EXPECT_TRUE(frm->PlayerStopped);
    QTest::keyClick(frm->lvFiles, Qt::Key_Space);  // opens the selected row again
    EXPECT_FALSE(frm->PlayerStopped);
    EXPECT_EQ(frm->lvFiles->Row(0)->checkState(0), Qt::Checked);
}

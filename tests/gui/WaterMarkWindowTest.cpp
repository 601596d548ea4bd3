// The effects and watermark window: its controls taken from and stored into the job's
// record, its live preview, and what the conversion then writes.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainPreview.h"
#include "batch/gui/FilesList.h"
#include "edit/BmpFile.h"
#include "edit/WinWaterMark.h"
#include "guikit/PlayerSurface.h"
#include "media/FFmpegLogger.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// 720 pixels wide, so that percents give round pixel positions.
std::string WideClip() {
    // Generated with ffmpeg's lavfi testsrc: 3 s at 25 fps, MPEG-4 at quality 3. At 720 x 160, 50
    // % of the width is 360 and 100 % of the height is 160.
    return test::MediaFixture(
        "gui_effects_720x160_3s.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=720x160:rate=25:duration=3", "-c:v", "mpeg4", "-q:v", "3"});
}
// One second long, so the preview reaches its end quickly.
std::string ShortClip() {
    return test::MediaFixture("gui_effects_320x240_1s.mp4",
                              {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "mpeg4"});
}

// A 64 x 48 picture: a horizontal ramp of red over a vertical ramp of blue.
std::string WatermarkBmp(const test::TempDir& dir) {
    TBitmap image(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each pixel is three bytes in blue, green, red order: blue is y × 5, which tops out
            // at 235 for y = 47; green is a constant 200; red is x × 4, which tops out at 252 for
            // x = 63. All of these fit in a byte.
            uint8_t* p = image.ScanLine(y) + x * 3;
            p[0] = static_cast<uint8_t>(y * 5), p[1] = 200, p[2] = static_cast<uint8_t>(x * 4);
        }
    const std::string path = dir.path() + "mark.bmp";
    SaveBmpFile(image, path);
    return path;
}

// Lines the engine's logger delivered, from any thread.
struct LogLines {
    std::mutex m;
    std::vector<std::string> lines;
    LogLines() {
        // Log callbacks run on the engine's own thread instead of being queued to the main thread.
        // That way lines arrive even while the test thread is blocked, and the mutex guards the
        // vector.
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel, const std::string& text) {
            std::lock_guard lock(m);
            lines.push_back(text);
        });
    }
    // Removes the callback so the logger cannot call into this destroyed object.
    ~LogLines() { FFLogger().SetOnLog(nullptr); }
    int Count(const std::string& text) {
        std::lock_guard lock(m);
        int n = 0;
        // Counts the lines that contain text at least once, not the total number of occurrences.
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
};

// Both bounds of area are inclusive, matching QRect's bottom and right, and qGray gives the
// weighted luma 0..255 of each pixel.
double MeanLuma(const QImage& image, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

class WaterMarkWindowTest : public test::GuiTest {
protected:
    // The window over `record`, shown and playing (when it can).
    TfrmWaterMark& Open(TlvFilesRecord& record) {
        // A second Open replaces and destroys the previous window. The window edits record in
        // place, so OK writes straight into the caller's record.
        frm = std::make_unique<TfrmWaterMark>(record);
        frm->show();
        return *frm;
    }
    // A picture has gone through the preview hook and reached the panel.
    bool Previewed(int pictures = 1) {
        // Counts the pictures that reached the preview panel, waiting up to 20 s because decoding
        // may be slow.
        return QTest::qWaitFor([&] { return frm->imgPreview->PicturesShown() >= pictures; }, 20000);
    }
    std::unique_ptr<TfrmWaterMark> frm;
};

}  // namespace

TEST_F(WaterMarkWindowTest, CaptionNamesTheSourceAndShortensLongPaths) {
    // 21 characters of folder, 40 letters and ".mp4" make 65, long enough to be cut.
    const QString longPath = "/home/someone/videos/" + QString(40, 'a') + ".mp4";  // 65 characters
    const struct {
        QString path, caption;
    } cases[] = {
        {"/v/clip.mp4", "Water Mark  /v/clip.mp4"},
        {QString(55, 'x'), "Water Mark  " + QString(55, 'x')},
        {longPath, "Water Mark  " + longPath.left(50) + "...mp4  "},
        // Characters, not bytes: a long name in another script is cut between letters.
        {QString(60, QChar(0x4E2D)) + ".avi", "Water Mark  " + QString(50, QChar(0x4E2D)) + "...avi  "},
    };
    // The 55-character path is kept whole. Longer ones keep their first 50 characters, followed by
    // "...", the extension without its dot and two spaces.
    for (const auto& c : cases) EXPECT_EQ(WaterMarkCaption(c.path), c.caption) << c.path.toStdString();
}

TEST_F(WaterMarkWindowTest, ANewJobOpensWithNeutralControlsOnTheImagePage) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    EXPECT_EQ(w.size(), QSize(786, 605));
    EXPECT_EQ(w.windowTitle(), WaterMarkCaption(QString::fromStdString(record.SourceFile)));
    EXPECT_EQ(w.suiPageControl1->currentWidget(), w.tsAddImage);
    // The neutral values are brightness 255, contrast 0, saturation 255 and exposure 0, on the
    // sliders and on the boxes alike.
    EXPECT_EQ((std::vector<int>{w.trcBrightness->value(), w.trcContrast->value(), w.trcSaturation->value(),
                                w.trcExposure->value()}),
              (std::vector<int>{255, 0, 255, 0}));
    EXPECT_EQ((std::vector<int>{w.spedtBrightness->value(), w.spedtContrast->value(), w.spedtSaturation->value(),
                                w.spedtExposure->value()}),
              (std::vector<int>{255, 0, 255, 0}));
    // With no image the opacity starts at 168, while Clear Image later sets 125.
    EXPECT_EQ(w.trcImageAlpha->value(), 168);
    EXPECT_EQ(w.edtImageAlpha->text(), "168");
    EXPECT_TRUE(w.rbTransparent1->isChecked());
    EXPECT_FALSE(w.chkProcessText->isChecked());
    EXPECT_FALSE(w.chkProcessImage->isChecked());
    // No text and no image: their sliders wait for one.
    for (QSlider* s : {w.trcTextHoriz, w.trcTextVert, w.trcImageHoriz, w.trcImageVert, w.trcImageAlpha})
        EXPECT_FALSE(s->isEnabled()) << s->objectName().toStdString();
    // Sizes run from 7 to 70, which is 64 entries.
    EXPECT_EQ(w.suiFontSizeCmb->count(), 64);
    EXPECT_EQ(w.suiFontSizeCmb->itemText(0), "7");
    EXPECT_EQ(w.suiFontSizeCmb->itemText(63), "70");
    EXPECT_EQ(w.suiFontCmb->currentIndex(), 0);
    EXPECT_EQ(w.suiFontSizeCmb->currentIndex(), 0);
    EXPECT_EQ(w.suiColorBoxcmb->currentText(), "Black");
    EXPECT_GT(w.suiFontCmb->count(), 0);  // the installed fonts
    // The preview plays, with Pause offered.
    EXPECT_FALSE(w.spdBtnPlay->isEnabled());
    EXPECT_TRUE(w.spdBtnPause->isEnabled());
    EXPECT_TRUE(Previewed());
    EXPECT_EQ(w.lblLength->text(), "Duration:    00:00:03.000");
    EXPECT_TRUE(w.trcPreview->isEnabled());
}

TEST_F(WaterMarkWindowTest, OkRightAfterOpeningStoresThePositionsOfTheFirstPreviewedPicture) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    record.WatermarkText = "Vexlo";
    record.TextLeftPercent = 50;
    record.TextTopPercent = 100;  // the frame's height
    record.WatermarkImage = WatermarkBmp(dir);
    record.ImageLeftPercent = 100;  // the frame's width
    record.ImageTopPercent = 33;
    // Pixel positions as an older frame size left them: replaced by this source's.
    record.TextLeft = record.TextTop = record.ImageLeft = record.ImageTop = 7;
    Open(record);
    ASSERT_TRUE(Previewed());
    frm->btnOk->click();
    EXPECT_EQ(frm->result(), QDialog::Accepted);
    // Pixel positions come from the percents and this source's 720 x 160 frame: 50 % of 720 is
    // 360, and 100 % of 160 is 160. The stale 7s are discarded.
    EXPECT_EQ(record.TextLeft, 360);
    EXPECT_EQ(record.TextTop, 160);
    EXPECT_EQ(record.ImageLeft, 720);
    EXPECT_EQ(record.ImageTop, 52);  // 160 x 33 / 100 = 52.8, cut
    EXPECT_EQ((std::vector<int>{record.TextLeftPercent, record.TextTopPercent, record.ImageLeftPercent,
                                record.ImageTopPercent}),
              (std::vector<int>{50, 100, 100, 33}));
    // OK stops the preview player.
    EXPECT_EQ(frm->FFPlayer.State(), psStop);
}

TEST_F(WaterMarkWindowTest, PositionsFollowASliderMovedWhileThePreviewIsPaused) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    record.WatermarkText = "Vexlo";
    Open(record);
    ASSERT_TRUE(Previewed());
    frm->spdBtnPauseClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->FFPlayer.State() == psPause; }));
    // No picture follows while paused; OK must not pair the new percent with an old position.
    frm->trcTextHoriz->setValue(25);
    // OK recomputes the position from the known frame width without waiting for a new picture: 25
    // % of 720 is 180.
    frm->btnOkClick();
    EXPECT_EQ(record.TextLeftPercent, 25);
    EXPECT_EQ(record.TextLeft, 180);
}

TEST_F(WaterMarkWindowTest, WithoutAPreviewOkStoresZeroPositionsAndTheSlidersPercents) {
    TlvFilesRecord record = NewJobRecord(dir.path() + "missing.mp4", "full");
    record.WatermarkText = "Vexlo";
    record.TextLeftPercent = 40;
    Open(record);
    // The source is missing, so nothing plays and Pause stays disabled.
    EXPECT_FALSE(frm->spdBtnPause->isEnabled());
    frm->btnOkClick();
    // With no frame size known, the pixel position is 0, but the slider's 40 % is still stored.
    EXPECT_EQ(record.TextLeft, 0);
    EXPECT_EQ(record.TextLeftPercent, 40);
}

TEST_F(WaterMarkWindowTest, EveryFieldOfTheRecordIsShownAndStoredAgain) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "lbox");
    record.WatermarkText = "Zürich 2026";
    // Not installed: kept by name, the renderer falls back for it.
    record.WatermarkFont = {"MS Sans Serif", 23, RGBColor(12, 34, 56), true, false, true, false};
    record.TextLeftPercent = 10;
    record.TextTopPercent = 20;
    record.WatermarkImage = WatermarkBmp(dir);
    record.ImageLeftPercent = 30;
    record.ImageTopPercent = 40;
    record.ImageAlpha = 77;
    // Blend 2 selects the second transparency button.
    record.ImageBlend = 2;
    record.Brightness = 300;
    record.Contrast = -40;
    record.Saturation = 100;
    record.Exposure = -200;
    record.ProcessText = true;
    record.ProcessImage = true;
    record.CropTop = 4;
    TfrmWaterMark& w = Open(record);
    EXPECT_EQ(w.edtFont->text().toStdString(), record.WatermarkText);
    EXPECT_EQ(w.suiFontCmb->currentText(), "MS Sans Serif");
    EXPECT_EQ(w.suiFontSizeCmb->currentText(), "23");
    EXPECT_EQ(w.edtFont->font().pointSize(), 23);
    EXPECT_TRUE(w.edtFont->font().bold());
    EXPECT_TRUE(w.edtFont->font().underline());
    EXPECT_FALSE(w.edtFont->font().italic());
    EXPECT_EQ(w.edtFont->palette().color(QPalette::Text), QColor(12, 34, 56));
    EXPECT_TRUE(w.suiChkBold->isChecked());
    EXPECT_TRUE(w.suiChkUnderline->isChecked());
    EXPECT_EQ(w.edtTextVert->text(), "20");
    EXPECT_EQ(w.edtAddImage->text().toStdString(), record.WatermarkImage);
    EXPECT_EQ(w.edtImageAlpha->text(), "77");
    EXPECT_TRUE(w.rbTransparent2->isChecked());
    EXPECT_EQ(w.spedtExposure->value(), -200);
    EXPECT_TRUE(w.trcImageHoriz->isEnabled());
    EXPECT_TRUE(w.trcTextHoriz->isEnabled());
    ASSERT_TRUE(Previewed());
    TlvFilesRecord expected = record;
    // The expected positions come from the 720 x 160 frame: 10 % of 720 is 72, 20 % of 160 is 32,
    // 30 % of 720 is 216 and 40 % of 160 is 64.
    expected.TextLeft = 72, expected.TextTop = 32, expected.ImageLeft = 216, expected.ImageTop = 64;
    w.btnOkClick();
    EXPECT_EQ(record.WatermarkText, expected.WatermarkText);
    EXPECT_EQ(record.WatermarkFont, expected.WatermarkFont);
    // Compares all effect fields at once through JobEffectsOf.
    EXPECT_TRUE(JobEffectsOf(record) == JobEffectsOf(expected));
    EXPECT_EQ((std::vector<int>{record.TextLeftPercent, record.TextTopPercent, record.ImageLeftPercent,
                                record.ImageTopPercent, record.CropTop}),
              (std::vector<int>{10, 20, 30, 40, 4}));
}

TEST_F(WaterMarkWindowTest, CancelStoresNothing) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    Open(record);
    frm->trcBrightness->setValue(10);
    frm->edtFont->setText("never stored");
    frm->btnCancel->click();
    EXPECT_EQ(frm->result(), QDialog::Rejected);
    EXPECT_EQ(record.Brightness, 255);
    EXPECT_TRUE(record.WatermarkText.empty());
    EXPECT_EQ(frm->FFPlayer.State(), psStop);
}

TEST_F(WaterMarkWindowTest, AnEmptyTextSelectsTheFirstEntriesAndALaterTextTakesSizeSeven) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    record.WatermarkFont = {"DejaVu Sans", 30, RGBColor(255, 0, 0), false, false, false, false};
    TfrmWaterMark& w = Open(record);
    EXPECT_EQ(w.suiFontCmb->currentIndex(), 0);
    // With no text, the record's font is not shown; the first family, size 7 and the first colour,
    // Black, are selected.
    EXPECT_EQ(w.suiFontSizeCmb->currentText(), "7");
    EXPECT_EQ(w.suiColorBoxcmb->currentIndex(), 0);
    // Typing a text enables its sliders and applies the lists' current selections. The record's
    // font therefore becomes the first family, size 7 and black, replacing the one it held.
    w.edtFont->setText("late");
    EXPECT_TRUE(w.trcTextHoriz->isEnabled());
    EXPECT_EQ(w.edtFont->font().pointSize(), 7);
    EXPECT_EQ(w.edtFont->font().family(), w.suiFontCmb->itemText(0));
    w.btnOkClick();
    EXPECT_EQ(record.WatermarkText, "late");
    EXPECT_EQ(record.WatermarkFont.Size, 7);
    EXPECT_EQ(record.WatermarkFont.Name, w.suiFontCmb->itemText(0).toStdString());
    EXPECT_EQ(record.WatermarkFont.Color, RGBColor(0, 0, 0));
}

TEST_F(WaterMarkWindowTest, FontControlsChangeTheTextsFontAndClearTextResetsItsPlace) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    // Before there is a text the lists change nothing.
    w.suiFontSizeCmb->setCurrentText("40");
    EXPECT_NE(w.edtFont->font().pointSize(), 40);
    w.edtFont->setText("Vexlo");
    EXPECT_EQ(w.edtFont->font().pointSize(), 40);
    w.suiFontSizeCmb->setCurrentText("12");
    w.suiColorBoxcmb->setCurrentText("Red");
    w.suiChkItalic->click();
    w.suiChkStrikeOut->click();
    const QFont font = w.edtFont->font();
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.strikeOut());
    EXPECT_EQ(w.edtFont->palette().color(QPalette::Text), QColor(255, 0, 0));
    w.suiChkItalic->click();
    EXPECT_FALSE(w.edtFont->font().italic());
    w.trcTextHoriz->setValue(30);
    w.trcTextVert->setValue(60);
    EXPECT_EQ(w.edtTextHoriz->text(), "30");
    EXPECT_EQ(w.edtTextVert->text(), "60");
    // Clearing the text zeroes and disables its position sliders but leaves the font settings, so
    // size 12 and strike-out are still stored on OK.
    w.btnClearText->click();
    EXPECT_TRUE(w.edtFont->text().isEmpty());
    EXPECT_EQ((std::vector<int>{w.trcTextHoriz->value(), w.trcTextVert->value()}), (std::vector<int>{0, 0}));
    EXPECT_EQ(w.edtTextHoriz->text(), "0");
    EXPECT_FALSE(w.trcTextHoriz->isEnabled());
    w.btnOkClick();
    EXPECT_TRUE(record.WatermarkText.empty());
    EXPECT_EQ(record.TextLeft, 0);
    EXPECT_EQ(record.WatermarkFont.Size, 12);
    EXPECT_TRUE(record.WatermarkFont.StrikeOut);
}

TEST_F(WaterMarkWindowTest, BrowsPicksTheImageAndClearImageResetsTransparencyTo125) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    const std::string image = WatermarkBmp(dir);
    // OpenImageDialog stands in for the file dialog, and whatever path it returns is taken as the
    // choice.
    w.OpenImageDialog = [&](const QString&) { return QString::fromStdString(image); };
    w.btnBrows->click();
    EXPECT_EQ(w.edtAddImage->text().toStdString(), image);
    EXPECT_TRUE(w.edtAddImage->isReadOnly());
    EXPECT_TRUE(w.trcImageAlpha->isEnabled());
    w.trcImageHoriz->setValue(50);
    w.trcImageAlpha->setValue(200);
    EXPECT_EQ(w.edtImageAlpha->text(), "200");
    // Nothing chosen: the path stays.
    w.OpenImageDialog = [](const QString&) { return QString(); };
    w.btnBrows->click();
    EXPECT_EQ(w.edtAddImage->text().toStdString(), image);
    w.btnClearImage->click();
    EXPECT_TRUE(w.edtAddImage->text().isEmpty());
    EXPECT_EQ(w.trcImageAlpha->value(), 125);
    EXPECT_EQ(w.edtImageAlpha->text(), "125");
    EXPECT_EQ(w.trcImageHoriz->value(), 0);
    EXPECT_FALSE(w.trcImageHoriz->isEnabled());
    // The preview hook stays installed after the image is cleared.
    EXPECT_TRUE(w.FFPlayer.Hook());
    w.btnOkClick();
    EXPECT_TRUE(record.WatermarkImage.empty());
    EXPECT_EQ(record.ImageAlpha, 125);
    EXPECT_EQ(record.ImageLeft, 0);
}

// An image that cannot be read keeps the window open with a message naming it; nothing is stored.
TEST_F(WaterMarkWindowTest, OkWithAnUnreadableImageSaysSoAndStoresNothing) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    const std::string broken = dir.file("broken logo.png");
    test::WriteFile(broken, "\x89PNG\r\n\x1a\n not a picture");
    w.OpenImageDialog = [&](const QString&) { return QString::fromStdString(broken); };
    w.btnBrows->click();
    w.btnOkClick();
    ASSERT_EQ(prompts.shown().size(), 1u);
    // The message contains the path in quotes followed by ": ", so a name with a space remains
    // readable.
    EXPECT_NE(prompts.shown()[0].text.find("\"" + broken + "\": "), std::string::npos) << prompts.shown()[0].text;
    EXPECT_NE(w.result(), QDialog::Accepted);
    // The record never held an image, and a failed OK writes nothing into it.
    EXPECT_TRUE(record.WatermarkImage.empty());
}

TEST_F(WaterMarkWindowTest, EffectBoxesMoveOnlyByTheirArrowsAndResetRestoresNeutral) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    for (QSpinBox* box : {w.spedtBrightness, w.spedtContrast, w.spedtSaturation, w.spedtExposure}) {
        auto* text = box->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // The boxes' text fields are read-only, so their values change only through the arrows or
        // the paired slider.
        EXPECT_TRUE(text->isReadOnly()) << box->objectName().toStdString();
    }
    const struct {
        QSlider* slider;
        QSpinBox* box;
        int min, max;
    } pairs[] = {{w.trcBrightness, w.spedtBrightness, 0, 512},
                 {w.trcContrast, w.spedtContrast, -100, 100},
                 {w.trcSaturation, w.spedtSaturation, 0, 512},
                 {w.trcExposure, w.spedtExposure, -255, 512}};
    for (const auto& p : pairs) {
        EXPECT_EQ(p.slider->minimum(), p.min);
        EXPECT_EQ(p.slider->maximum(), p.max);
        EXPECT_EQ(p.box->minimum(), p.min);
        EXPECT_EQ(p.box->maximum(), p.max);
        // The slider drives its box, and one step down on the box moves the slider back by one, so
        // each pair stays in step in both directions.
        p.slider->setValue(p.max);
        EXPECT_EQ(p.box->value(), p.max);
        p.box->stepDown();
        EXPECT_EQ(p.slider->value(), p.max - 1) << p.slider->objectName().toStdString();
    }
    w.chkProcessText->setChecked(true);
    w.chkProcessImage->setChecked(true);
    // Reset restores the neutral values and also unchecks both processing boxes.
    w.btnReset->click();
    EXPECT_EQ((std::vector<int>{w.trcBrightness->value(), w.trcContrast->value(), w.trcSaturation->value(),
                                w.trcExposure->value(), w.spedtBrightness->value(), w.spedtContrast->value(),
                                w.spedtSaturation->value(), w.spedtExposure->value()}),
              (std::vector<int>{255, 0, 255, 0, 255, 0, 255, 0}));
    EXPECT_FALSE(w.chkProcessText->isChecked());
    EXPECT_FALSE(w.chkProcessImage->isChecked());
}

TEST_F(WaterMarkWindowTest, ThePlayingPreviewFollowsTheControls) {
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    TfrmWaterMark& w = Open(record);
    ASSERT_TRUE(Previewed());
    // 720 x 160 in the 432 x 324 panel: 432 x 96, centred.
    const QRect picture(10, 324 / 2 - 40, 412, 80);
    const double before = MeanLuma(w.imgPreview->Shown(), picture);
    EXPECT_GT(before, 60);
    w.trcBrightness->setValue(0);
    // Brightness 0 has to darken the next pictures drawn while playing, bringing the mean luma
    // below 10.
    EXPECT_TRUE(QTest::qWaitFor([&] { return MeanLuma(w.imgPreview->Shown(), picture) < 10; }, 20000))
        << MeanLuma(w.imgPreview->Shown(), picture);
    w.btnReset->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return MeanLuma(w.imgPreview->Shown(), picture) > 60; }, 20000));
}

TEST_F(WaterMarkWindowTest, AMissingImageIsLoggedAndThePreviewGoesOnWithoutEffects) {
    LogLines log;
    TlvFilesRecord record = NewJobRecord(WideClip(), "full");
    record.WatermarkImage = dir.path() + "gone.bmp";
    record.Brightness = 0;
    TfrmWaterMark& w = Open(record);
    // Waiting for five pictures means the hook has run and failed several times.
    ASSERT_TRUE(Previewed(5));
    EXPECT_GT(log.Count("Error occurs OnHook: "), 0);
    // The pictures come unchanged: not darkened by the brightness of 0.
    EXPECT_GT(MeanLuma(w.imgPreview->Shown(), QRect(10, 324 / 2 - 40, 412, 80)), 60);
    // Despite the hook errors, the player keeps going.
    EXPECT_NE(w.FFPlayer.State(), psStop);
}

TEST_F(WaterMarkWindowTest, TheEndOfThePreviewRewindsAndWaitsForPlay) {
    TlvFilesRecord record = NewJobRecord(ShortClip(), "full");
    TfrmWaterMark& w = Open(record);
    // The one-second clip ends: Play becomes available again, Pause is disabled and the position
    // slider returns to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.spdBtnPlay->isEnabled(); }, 20000));
    EXPECT_FALSE(w.spdBtnPause->isEnabled());
    EXPECT_TRUE(w.trcPreview->isEnabled());  // paused at the start, a seek works
    EXPECT_EQ(w.trcPreview->value(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.FFPlayer.State() == psPause; }));
    w.spdBtnPlay->click();
    EXPECT_TRUE(w.trcPreview->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.FFPlayer.State() == psResume; }));
}

// The menu entry: the main preview stops, a new window edits the selected row each time.
TEST_F(WaterMarkWindowTest, TheMenuEntryEditsTheSelectedRowInANewWindowEachTime) {
    auto main = std::make_unique<TfrmMain>();
    main->show();
    const QStringList clips{QString::fromStdString(ShortClip()), QString::fromStdString(WideClip())};
    // The injected file dialog adds both clips without showing a real dialog.
    main->OpenFilesDialog = [clips] { return clips; };
    main->btnAddClick();
    ASSERT_EQ(main->lvFiles->Count(), 2);
    main->lvFiles->SelectRow(1);
    main->imgbtnPlay->click();
    ASSERT_FALSE(main->PlayerStopped);
    std::vector<TfrmWaterMark*> windows;
    std::vector<int> brightness;
    auto answer = [&](int value) {
        // VideoEffect1Click returns only once the modal window closes, so the answer is queued
        // beforehand and runs inside that window's event loop. value is captured by copy because
        // the timer fires after answer has returned.
        QTimer::singleShot(0, [&, value] {
            auto* w = qobject_cast<TfrmWaterMark*>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            windows.push_back(w);
            brightness.push_back(w->trcBrightness->value());
            w->trcBrightness->setValue(value);
            w->btnOk->click();
        });
    };
    answer(300);
    main->VideoEffect1Click();
    // Opening the window stops the main preview.
    EXPECT_TRUE(main->PlayerStopped);
    EXPECT_EQ(main->Preview->FFPlayer.State(), psStop);
    EXPECT_EQ(main->lvFiles->Row(1)->Record().Brightness, 300);
    // Only the selected row, row 1, is changed; row 0 keeps the neutral 255.
    EXPECT_EQ(main->lvFiles->Row(0)->Record().Brightness, 255);
    answer(310);
    main->VideoEffect1Click();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(brightness, (std::vector<int>{255, 300}));  // the second window shows what the first stored
    EXPECT_EQ(main->lvFiles->Row(1)->Record().Brightness, 310);
    main->ClosingForUpdate = true;
    main->close();
}

// What the preview showed at a time is what the conversion writes at that time.
TEST_F(WaterMarkWindowTest, TheConvertedFileShowsWhatThePreviewShowed) {
    UseOutputFolder();
    // The existing comment explains why this format is used: no scaling between source and output
    // pixels.
    settings::WriteString("FormatCode", "2");  // 320 x 240 MPEG-4: source pixels are output pixels
    const std::string clip = test::MediaFixture(
        "gui_effects_320x240_4s.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-shortest"});
    auto main = std::make_unique<TfrmMain>();
    main->show();
    main->OpenFilesDialog = [&] { return QStringList{QString::fromStdString(clip)}; };
    main->btnAddClick();
    ASSERT_EQ(main->lvFiles->Count(), 1);
    // A reference into the list's row: the window's OK writes directly into the job that the
    // conversion will use.
    TlvFilesRecord& record = main->lvFiles->Row(0)->Record();

    frm = std::make_unique<TfrmWaterMark>(record, main.get());
    frm->show();
    ASSERT_TRUE(Previewed());
    frm->trcBrightness->setValue(330);
    frm->edtFont->setText("Vexlo");
    frm->suiFontSizeCmb->setCurrentText("28");
    frm->suiColorBoxcmb->setCurrentText("Yellow");
    frm->suiChkBold->click();
    frm->trcTextHoriz->setValue(10);
    frm->trcTextVert->setValue(10);
    frm->edtAddImage->setText(QString::fromStdString(WatermarkBmp(dir)));
    frm->trcImageHoriz->setValue(50);
    frm->trcImageVert->setValue(60);
    frm->spdBtnPauseClick();
    // A picture drawn with all of that, paused at about 2 s.
    frm->FFPlayer.Seek(2000000, 0, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frm->FFPlayer.CurrentFrame() && frm->FFPlayer.CurrentFramePTS() >= 1900000; }, 20000))
        << frm->FFPlayer.CurrentFramePTS();
    QTest::qWait(300);
    // A copy of the picture, so it remains valid after the player is gone; 320 x 240 confirms that
    // it was not scaled.
    const TBitmap shown = *frm->FFPlayer.CurrentFrame();
    const int64_t t = frm->FFPlayer.CurrentFramePTS();
    ASSERT_EQ(shown.Width(), 320);
    ASSERT_EQ(shown.Height(), 240);
    frm->btnOkClick();
    // The window is destroyed before the run starts.
    frm.reset();

    main->btnStart->click();  // returns when the run has ended
    // The converted file's path is read from the row's tooltip in the destination column.
    const std::string written = main->lvFiles->Row(0)->toolTip(TlvFiles::colDestination).toStdString();
    ASSERT_EQ(test::FfprobeValue(written, "stream=width", "v:0"), "320");
    // The file's picture at t: the first one at or after t (less a little for rounding).
    int status = -1;
    // Starts 5 ms before t, so with t = 2 000 000 the seek is 1.995 s. The output is one raw BGR
    // frame of 320 × 240 × 3 = 230 400 bytes, the same byte order as the bitmap's scan lines.
    const std::string raw = test::RunProgram({"ffmpeg", "-v", "error", "-ss", std::to_string((t - 5000) / 1e6), "-i",
                                              written, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                                             &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(raw.size(), size_t{320 * 240 * 3});
    // The source's own picture at t, to show that the effects are there at all.
    const std::string source = test::RunProgram({"ffmpeg", "-v", "error", "-ss", std::to_string((t - 5000) / 1e6), "-i",
                                                 clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                                                &status);
    ASSERT_EQ(source.size(), raw.size());
    // The preview also outlines the crop margins two pixels inside its edges; those rows and
    // columns are left out.
    double sum = 0, textSum = 0, effectSum = 0;
    int count = 0, textCount = 0;
    // Rows 4 to 235 and byte columns 12 to 947 (pixels 4 to 315) skip a four-pixel border that
    // holds the outlines. i indexes the packed frame as y × 960 + x.
    for (int y = 4; y < 236; ++y)
        for (int x = 4 * 3; x < 316 * 3; ++x) {
            const size_t i = static_cast<size_t>(y * 320 * 3 + x);
            // Both buffers are std::string, whose char may be signed, so bytes are cast to uint8_t
            // before the difference is taken.
            const int file = static_cast<uint8_t>(raw[i]);
            const int d = std::abs(int{shown.ScanLine(y)[x]} - file);
            sum += d;
            effectSum += std::abs(int{static_cast<uint8_t>(source[i])} - file);
            ++count;
            // The text sits at 10 % of 320 = 32 and 10 % of 240 = 24. Pixels 32 to 139 across and
            // rows 24 to 63 cover it at size 28.
            if (y >= 24 && y < 64 && x >= 32 * 3 && x < 140 * 3) textSum += d, ++textCount;
        }
    const double mean = sum / count;
    std::printf(
        "preview at %.3f s against the converted file: mean absolute RGB difference %.2f (text area %.2f); "
        "source against the converted file %.2f\n",
        t / 1e6, mean, textSum / textCount, effectSum / count);
    // The whole picture must match the preview to within 3 levels, and the text area, with its
    // sharp edges, to within 8. The source must differ by more than 5, which shows that the
    // effects were actually written.
    EXPECT_LT(mean, 3.0);
    EXPECT_LT(textSum / textCount, 8.0);
    EXPECT_GT(effectSum / count, 5.0);
    main->ClosingForUpdate = true;
    main->close();
}

/*
 * Drives the file information window through ShowFile on generated clips and checks what each
 * label and box then shows. Before each test the fixture loads the converter libraries, and the
 * test stops with the loader's error text if that fails. The window is a fixture member, so every
 * test starts with a fresh one. The tests cover a standard clip's container, video and audio
 * facts, the resolution of a rotated phone clip, and that audio-only, unreadable or empty input
 * leaves boxes filled by an earlier file as they were.
 */
#include <gtest/gtest.h>

#include "GuiFixture.h"
#include "media/FFmpegLoader.h"
#include "probe/WinFileInfo.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

class FileInfoWindowTest : public test::GuiTest {
protected:
    void SetUp() override {
        auto& loader = TFFmpegLoader::Instance();
        // ASSERT inside SetUp ends the test before its body runs, so no probing is tried without
        // the libraries.
        ASSERT_TRUE(loader.Load(kConverterLibraries)) << loader.LastError();
    }
    std::string Text(QLineEdit* e) const { return e->text().toStdString(); }
    TfrmFileInfo frm;
};

}  // namespace

TEST_F(FileInfoWindowTest, ShowsTheSourcesContainerVideoAndAudioFacts) {
    const std::string clip = test::StandardClip("mp4");
    frm.ShowFile(clip);
    EXPECT_EQ(frm.windowTitle(), "File infomation");
    // A path shorter than 46 characters is expected whole. A longer one is expected as its first
    // 40 characters plus "...mp4  ", so a 60-character path shows 40 characters and that tail.
    EXPECT_EQ(frm.lblSourceName->text().toStdString(), clip.size() < 46 ? clip : clip.substr(0, 40) + "...mp4  ");
    EXPECT_TRUE(frm.lblFileLength->text().startsWith("2.")) << frm.lblFileLength->text().toStdString();
    EXPECT_TRUE(frm.lblFileLength->text().endsWith(" Second"));
    EXPECT_NE(Text(frm.edtFormat).find("mp4"), std::string::npos);
    EXPECT_EQ(Text(frm.edtResloution), "320x240");
    EXPECT_EQ(Text(frm.edtFrameRate), "25");
    EXPECT_EQ(Text(frm.edtTotalFrame), "50") << "2 s at 25 fps";
    EXPECT_GT(std::stoi(Text(frm.edtBitRate)), 0);
    EXPECT_EQ(Text(frm.edtSampleRate), "44100");
    EXPECT_EQ(Text(frm.edtChannel), "2");
    EXPECT_EQ(Text(frm.edtAudioForamt).substr(0, 3), "aac");
    EXPECT_TRUE(frm.edtAudioBitRate->isReadOnly());
    frm.show();
    // The window is shown first so that clicking btn1 closes a visible window.
    frm.btn1->click();
    EXPECT_FALSE(frm.Probe.Opened());  // closing lets go of the file
}

TEST_F(FileInfoWindowTest, APhoneClipShowsItsStoredSizeAndTheTurn) {
    frm.ShowFile(test::PhoneClip(90));
    EXPECT_EQ(frm.edtResloution->text(), QString::fromUtf8("568x320 (rotated 90\u00b0)"));
}

TEST_F(FileInfoWindowTest, AudioOnlyOrUnreadableFilesLeaveTheBoxesAsTheyWere) {
    frm.ShowFile(test::StandardClip("mp4"));
    const std::string audio = test::MediaFixture("fileinfo_tone.wav", {"-f", "lavfi", "-i", "sine=duration=1"});
    frm.ShowFile(audio);
    // The audio-only wav leaves the video box with the mp4's 320x240 and the sample rate box with
    // the mp4's 44100.
    EXPECT_EQ(Text(frm.edtResloution), "320x240");
    EXPECT_EQ(Text(frm.edtSampleRate), "44100");
    EXPECT_TRUE(frm.lblSourceName->text().isEmpty());
    test::WriteFile(dir.file("broken.avi"), "not a video");
    frm.ShowFile(dir.file("broken.avi"));
    EXPECT_EQ(Text(frm.edtResloution), "320x240");
    frm.ShowFile("");  // empty job list
    EXPECT_EQ(Text(frm.edtChannel), "2");
}

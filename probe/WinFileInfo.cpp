/*
 * Modal dialog that shows one source file's name, duration and container format, plus the main
 * facts of its first video and audio streams. The constructor builds the labels and read-only
 * boxes and stores their pointers in the public members. ShowFile then loads the converter
 * libraries, opens the file with the member probe, fills the widgets and closes the probe again.
 * Execute runs ShowFile before the modal loop, and done closes the probe however the dialog ends.
 */
#include "probe/WinFileInfo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "media/FFmpegLoader.h"
#include "probe/FileInfoTexts.h"

namespace vexlo::gui {

TfrmFileInfo::TfrmFileInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmFileInfo");
    setWindowTitle("File infomation");
    setFixedSize(420, 460);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* file = new QFormLayout;
    lblSourceName = new QLabel(this);
    lblSourceName->setObjectName("lblSourceName");
    lblSourceName->setFixedWidth(270);
    lblFileLength = new QLabel(this);
    lblFileLength->setObjectName("lblFileLength");
    file->addRow("File Name:", lblSourceName);
    file->addRow("Duration:", lblFileLength);
    layout->addLayout(file);

    // Holds a reference to a member pointer, so the group lambda stores each new box straight into
    // that member.
    struct Box {
        QLineEdit*& edit;
        const char* name;
        const char* caption;
    };
    // Each call adds one titled group box below the file rows, with one form row per Box in the
    // order given.
    auto group = [&](const char* title, std::initializer_list<Box> boxes) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        for (const Box& b : boxes) {
            b.edit = new QLineEdit(box);
            b.edit->setObjectName(b.name);
            b.edit->setReadOnly(true);
            form->addRow(b.caption, b.edit);
        }
        layout->addWidget(box);
    };
    group("Video ", {{edtFormat, "edtFormat", "Format:"},
                     {edtResloution, "edtResloution", "Resloution:"},
                     {edtBitRate, "edtBitRate", "Bit Rate:"},
                     {edtFrameRate, "edtFrameRate", "Frame Rate:"},
                     {edtTotalFrame, "edtTotalFrame", "Total Frame:"}});
    group("Audio", {{edtAudioForamt, "edtAudioForamt", "Format:"},
                    {edtSampleRate, "edtSampleRate", "Sample Rate:"},
                    {edtChannel, "edtChannel", "Channel:"},
                    {edtAudioBitRate, "edtAudioBitRate", "Bit Rate:"}});

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn1 = new QPushButton("&Ok", this);
    btn1->setObjectName("btn1");
    buttons->addWidget(btn1);
    layout->addLayout(buttons);
    // Ok ends the dialog through accept, which reaches the done override below.
    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmFileInfo::~TfrmFileInfo() = default;

void TfrmFileInfo::ShowFile(const std::string& sourceFile) {
    // The two labels are cleared first. An empty name or a file that fails to open therefore shows
    // blank labels, while the boxes keep the last file's values.
    lblSourceName->clear();
    lblFileLength->clear();
    if (sourceFile.empty()) return;
    TFFmpegLoader& loader = TFFmpegLoader::Instance();
    // The libraries are loaded on first use; if loading fails, nothing more is shown.
    if (!loader.Loaded(kConverterLibraries) && !loader.Load(kConverterLibraries)) return;
    TAVProbe& probe = Probe;
    // Closing first drops any file a previous call left open.
    probe.Close();
    if (!probe.Open(sourceFile) || probe.VideoStreamCount() <= 0) {
        probe.Close();
        return;
    }

    lblSourceName->setText(QString::fromStdString(ShortSourceName(sourceFile)));
    lblFileLength->setText(QString::fromStdString(DurationText(probe.GetFileStreamInfo().Duration)));
    edtFormat->setText(QString::fromStdString(probe.GetFormatName()));

    const int videoStream = probe.FirstVideoStream();
    // The first video stream is checked again before reading. Without one, the four video boxes
    // are cleared instead.
    if (probe.IsVideoStream(videoStream)) {
        const TVideoStreamInfo v = probe.GetVideoStreamInfo(videoStream);
        edtResloution->setText(QString::fromStdString(ResolutionText(v.Width, v.Height, v.Rotation)));
        edtBitRate->setText(QString::number(v.BitRate));
        // The rate and the frame count, rather than the two halves of the rate's fraction,
        // which read 30000 and 1001 for NTSC video.
        edtFrameRate->setText(QString::fromStdString(FrameRateText(v.FrameRateNum, v.FrameRateDen)));
        // The length is the stream's own in microseconds when it is known and positive, otherwise
        // the container duration.
        const int64_t length = v.DurationUs > 0 ? v.DurationUs : probe.GetFileStreamInfo().Duration;
        edtTotalFrame->setText(QString::fromStdString(TotalFramesText(length, v.FrameRateNum, v.FrameRateDen)));
    } else {
        for (QLineEdit* e : {edtResloution, edtBitRate, edtFrameRate, edtTotalFrame}) e->clear();
    }
    const int audioStream = probe.FirstAudioStream();
    if (probe.IsAudioStream(audioStream)) {
        const TAudioStreamInfo a = probe.GetAudioStreamInfo(audioStream);
        edtAudioBitRate->setText(QString::number(a.BitRate));
        edtSampleRate->setText(QString::number(a.SampleRate));
        edtChannel->setText(QString::number(a.Channels));
        // The audio format is the text after the first "Audio:" in the probe's info text.
        edtAudioForamt->setText(QString::fromStdString(AudioFormatFromInfoText(probe.GetInfoText())));
    } else {
        for (QLineEdit* e : {edtAudioForamt, edtSampleRate, edtChannel, edtAudioBitRate}) e->clear();
    }
    // The probe is closed once the widgets hold their texts.
    probe.Close();
}

int TfrmFileInfo::Execute(const std::string& sourceFile) {
    ShowFile(sourceFile);
    return exec();
}

void TfrmFileInfo::done(int result) {
    // accept and reject both end in done, so the probe is closed on every way out of the dialog.
    Probe.Close();
    QDialog::done(result);
}

}  // namespace vexlo::gui

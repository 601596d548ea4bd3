/*
 * Prints, for each source file, the input and output engine options a conversion would use,
 * without converting anything. RunOptionsCommand opens each file with one reused probe and has
 * PrepareJobTask build its task options. DescribeOptions turns each options record into
 * "Type.Field = value" lines through TFieldLister, which lists only the fields that differ from a
 * default-constructed record, plus those marked always. Each destination already handed out is
 * kept in a set that is passed to every later PrepareJobTask.
 */
#include "cli/OptionsCommand.h"

#include <cstdio>
#include <functional>
#include <set>

#include "batch/BatchStart.h"
#include "cli/Arguments.h"
#include "cli/JobArguments.h"
#include "cli/Libraries.h"
#include "media/TimeFormat.h"
#include "platform/Text.h"
#include "probe/AVProbe.h"

namespace vexlo::cli {
namespace {

const char* const kOptionsUsage =
    "usage: vexlo-cli options [--profile N] [--set KEY=VALUE]... [--out DIR] [the edits of convert] FILE...\n";

// Strings are quoted, so an empty value still shows as "".
std::string Text(const std::string& v) { return "\"" + v + "\""; }
std::string Text(int v) { return std::to_string(v); }
std::string Text(bool v) { return v ? "true" : "false"; }
std::string Text(float v) { return Format("%g", v); }
std::string Text(double v) { return Format("%g", v); }
// An int64_t field is read as a time in microseconds: 1500000 prints "1500000 us (" then
// FormatPTS's text and ")", and kNoPTS prints "no value".
std::string Text(int64_t v) { return v == kNoPTS ? "no value" : std::to_string(v) + " us (" + FormatPTS(v) + ")"; }

// Each call compares a field of the record with the same field of initial_ and appends a line only
// when they differ or always is set. Returning *this lets the calls chain in one expression. Only
// operator== is needed on a field type, since the test is !(a == b).
template <class Record>
class TFieldLister {
public:
    TFieldLister(const Record& r, const char* type) : r_(r), type_(type) {}
    template <class T>
    TFieldLister& operator()(const char* name, T Record::*field, bool always = false) {
        if (always || !(r_.*field == initial_.*field))
            text_ += std::string(type_) + "." + name + " = " + Text(r_.*field) + "\n";
        return *this;
    }
    template <class T>
    TFieldLister& Meta(const char* name, T TStreamInfo::*field) {
        if (!(r_.Metadata.*field == initial_.Metadata.*field))
            text_ += std::string(type_) + ".Metadata." + name + " = " + Text(r_.Metadata.*field) + "\n";
        return *this;
    }
    std::string text() const { return text_; }

private:
    // Held by reference, so the record must outlive the lister. DescribeOptions uses it within one
    // statement or one function.
    const Record& r_;
    // A value-initialized record whose fields are the baseline for "changed".
    const Record initial_{};
    const char* type_;
    std::string text_;
};

}  // namespace

std::string DescribeOptions(const TInputOptions& in) {
    using R = TInputOptions;
    // FileName is always listed, so each block starts with its file name even when that name
    // equals the default.
    return TFieldLister<R>(in, "TInputOptions")("FileName", &R::FileName, true)("FileFormat", &R::FileFormat)(
               "StartTime", &R::StartTime)("ProgramID", &R::ProgramID)("ExtOptions", &R::ExtOptions)
        .text();
}

std::string DescribeOptions(const TOutputOptions& out) {
    using R = TOutputOptions;
    TFieldLister<R> l(out, "TOutputOptions");
    l("FileName", &R::FileName, true)("FileFormat", &R::FileFormat)("PacketSize", &R::PacketSize)(
        "MuxRate", &R::MuxRate)("MuxDelay", &R::MuxDelay)("MuxPreload", &R::MuxPreload)("AudioCodec", &R::AudioCodec)(
        "AudioPreset", &R::AudioPreset)("DisableAudio", &R::DisableAudio)("Volume", &R::Volume)(
        "AudioChannels", &R::AudioChannels)("AudioSampleRate", &R::AudioSampleRate)("AudioBitrate", &R::AudioBitrate)(
        "AudioBitrateTolerance", &R::AudioBitrateTolerance)("AudioLanguage", &R::AudioLanguage)(
        "AudioSyncMethod", &R::AudioSyncMethod)("AudioTag", &R::AudioTag)("VideoCodec", &R::VideoCodec)(
        "VideoPreset", &R::VideoPreset)("DisableVideo", &R::DisableVideo)("FrameRate", &R::FrameRate)(
        "FrameSize", &R::FrameSize)("AspectRatio", &R::AspectRatio)("CropTop", &R::CropTop)(
        "CropBottom", &R::CropBottom)("CropLeft", &R::CropLeft)("CropRight", &R::CropRight)("GOPSize", &R::GOPSize)(
        "VideoBitrate", &R::VideoBitrate)("MaxRate", &R::MaxRate)("MinRate", &R::MinRate)(
        "BitrateTolerance", &R::BitrateTolerance)("BufferSize", &R::BufferSize)("VideoSyncMethod", &R::VideoSyncMethod)(
        "VideoTag", &R::VideoTag)("VideoFilters", &R::VideoFilters)("VideoLanguage", &R::VideoLanguage)(
        "SubtitleCodec", &R::SubtitleCodec)("SubtitlePreset", &R::SubtitlePreset)(
        "DisableSubtitle", &R::DisableSubtitle)("SubtitleLanguage", &R::SubtitleLanguage)("InputSync", &R::InputSync)(
        "CopyTimestamps", &R::CopyTimestamps)("StartTime", &R::StartTime)("RecordingTime", &R::RecordingTime)(
        "TargetType", &R::TargetType)("TargetNorm", &R::TargetNorm)("TargetFallbackNorm", &R::TargetFallbackNorm)(
        "CustomHook", &R::CustomHook)("Join", &R::Join)("ExtOptions", &R::ExtOptions);
    // The metadata lines follow every plain output field, after ExtOptions.
    l.Meta("Timestamp", &TStreamInfo::Timestamp)
        .Meta("Year", &TStreamInfo::Year)
        .Meta("Track", &TStreamInfo::Track)
        .Meta("Title", &TStreamInfo::Title)
        .Meta("Author", &TStreamInfo::Author)
        .Meta("Copyright", &TStreamInfo::Copyright)
        .Meta("Comment", &TStreamInfo::Comment)
        .Meta("Album", &TStreamInfo::Album)
        .Meta("Genre", &TStreamInfo::Genre);
    return l.text();
}

int RunOptionsCommand(const std::vector<std::string>& words) {
    TJobCommand job;
    // Any non-zero status from StartJobCommand ends the command at once, before the libraries are
    // loaded.
    if (int status = StartJobCommand("options", kOptionsUsage, words, job)) return status;
    if (!LoadConverterLibraries()) return 1;
    // The jobs are parsed as convert parses them, so --save-jobs has to be refused here.
    if (job.Args.Has("save-jobs")) return UsageError("options", "--save-jobs belongs to convert", kOptionsUsage);

    int status = 0;
    std::set<std::string> handedOut;
    TAVProbe probe;
    for (size_t i = 0; i < job.Jobs.size(); ++i) {
        const std::string& file = job.Jobs[i].Record.SourceFile;
        // A blank line separates the blocks of consecutive files, even when the next file then
        // fails to open.
        if (i > 0) std::printf("\n");
        if (!probe.Open(file)) {
            // Flushing stdout first keeps the error after the output already printed when both
            // streams go to one terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", NameOnce(file, probe.LastError()).c_str());
            status = 1;
            // A file that cannot be opened makes the exit status 1, but the files after it are
            // still described.
            continue;
        }
        TJobTaskOptions t = PrepareJobTask(job.Jobs[i], probe, handedOut);
        probe.Close();
        // Recording the destination makes later files' PrepareJobTask calls see that name as
        // taken.
        handedOut.insert(t.Destination);
        std::printf("%s%s", DescribeOptions(t.Input).c_str(), DescribeOptions(t.Output).c_str());
    }
    return status;
}

}  // namespace vexlo::cli

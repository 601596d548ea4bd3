/*
 * Builds the probe's multi-line description of an opened container in the layout of the library's
 * own dump: file facts, then container metadata, then each program with its streams, then any
 * stream no program claims. StreamLine composes one stream's line from the stream, its codec
 * parameters and a temporary codec context. AppendMetadataLines adds an indented metadata block
 * after the file, a program or a stream. InfoText collects whole lines in a vector and joins them
 * with CR LF only at the end.
 */
#include "probe/InfoText.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <numeric>

#include "media/DisplayRotation.h"
#include "media/FFmpegPtr.h"
#include "media/TimeFormat.h"
#include "platform/Text.h"
#include "probe/StreamFacts.h"

namespace vexlo {
namespace {

// One row of the rename table: the ID3v2 frame key as stored, and the name shown in its place.
struct KeyName {
    const char* frame;
    const char* name;
};

// ID3v2 frames (both the 4-letter and the older 3-letter forms) to plain names.
const KeyName kKeyNames[] = {
    {"TALB", "album"},     {"TAL", "album"},     {"TCOM", "composer"}, {"TCON", "genre"},     {"TCO", "genre"},
    {"TCOP", "copyright"}, {"TDRL", "date"},     {"TENC", "encoder"},  {"TEN", "encoder"},    {"TIT2", "title"},
    {"TT2", "title"},      {"TLAN", "language"}, {"TPE1", "artist"},   {"TP1", "artist"},     {"TPOS", "disc"},
    {"TPUB", "publisher"}, {"TRCK", "track"},    {"TRK", "track"},     {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
    {"TSOT", "titlesort"}, {"TYER", "year"},
};

// Target time base for av_rescale_q, turning stream ticks into microseconds.
constexpr AVRational kMicroseconds{1, 1000000};

// A rational with a zero part counts as unknown, which also keeps the later 1 / av_q2d from
// dividing by zero.
bool Known(AVRational r) { return r.num != 0 && r.den != 0; }

// Metadata value, else the key today's libraries use for it, else "N/A".
std::string ProgramValue(const AVDictionary* m, const char* key, const char* modernKey) {
    std::string v = MetadataValue(m, key);
    if (v.empty()) v = MetadataValue(m, modernKey);
    return v.empty() ? "N/A" : v;
}

void AppendStream(std::vector<std::string>& lines, const AVFormatContext* context, int index) {
    // The stream's own line comes first, then its metadata indented by two blanks.
    lines.push_back(StreamLine(context, index));
    AppendMetadataLines(lines, context->streams[index]->metadata, "  ");
}

}  // namespace

std::string FileSizeText(int64_t size) {
    // The bounds are inclusive: 1024 gives "1024 Byte", 1025 gives "1.00 KB", and 1048576 is still
    // "1024.00 KB".
    if (size <= 1024) return Format("%lld Byte", static_cast<long long>(size));
    double v = static_cast<double>(size);
    if (size <= 1048576) return Format("%.2f KB", v / 1024);
    if (size <= 1073741824) return Format("%.2f MB", v / 1048576);
    return Format("%.2f GB", v / 1073741824);
}

std::string RateText(double value, const char* label) {
    // The choice works on the value rounded to hundredths. 29.97 gives 2997, with a nonzero
    // remainder, so two decimals are shown. 25 gives 2500, so ", 25 fps". 90000 gives 9000000, a
    // multiple of 100000, so ", 90k tbn".
    long long hundredths = std::llround(value * 100);
    if (hundredths % 100) return Format(", %3.2f %s", value, label);
    if (hundredths % 100000) return Format(", %1.0f %s", value, label);
    return Format(", %1.0fk %s", value / 1000, label);
}

std::string MetadataKeyName(const std::string& key) {
    // The match is exact and case-sensitive, and the first matching table row wins.
    for (const auto& k : kKeyNames)
        if (key == k.frame) return k.name;
    return key;
}

std::string TimeStampText(int64_t seconds) {
    ::tzset();
    // timezone: seconds west of UTC in standard time.
    time_t t = static_cast<time_t>(seconds - ::timezone);
    // tzset above fills timezone from the environment. Subtracting it (seconds west) moves the
    // time to local standard time; for example, timezone -3600 adds an hour. gmtime_r then splits
    // the result with no daylight saving rule.
    struct tm tm {};
    ::gmtime_r(&t, &tm);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
}

std::string SecondsText(int64_t us) {
    // The magnitude is taken in unsigned arithmetic, so even the most negative int64 has no
    // overflowing negation; -1500000 gives "-1.500000".
    unsigned long long magnitude =
        us < 0 ? 0ULL - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
    return Format("%s%llu.%.6llu", us < 0 ? "-" : "", magnitude / 1000000, magnitude % 1000000);
}

void AppendMetadataLines(std::vector<std::string>& lines, const AVDictionary* metadata, const std::string& prefix) {
    if (!metadata) return;
    std::vector<std::string> entries;
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // walks the dictionary in order until it returns null.
    while ((e = ff::avutil.av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
        // Language is left out because StreamLine already shows it in parentheses after the stream
        // number.
        if (std::strcmp(e->key, "language") == 0) continue;
        entries.push_back(
            Format("%s  %-16s: %s", prefix.c_str(), MetadataKeyName(e->key).c_str(), e->value ? e->value : ""));
    }
    // Entries are collected before the header, so a block whose entries were all skipped adds no
    // "Metadata:" line.
    if (entries.empty()) return;
    lines.push_back(prefix + "Metadata:");
    lines.insert(lines.end(), entries.begin(), entries.end());
}

std::string StreamLine(const AVFormatContext* context, int index) {
    const AVStream* st = context->streams[index];
    const AVCodecParameters* par = st->codecpar;
    std::string line = Format("Stream #%d", index);
    // The stream id is shown in hex only for input formats that ask for ids to be shown.
    if (context->iformat && (context->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", st->id);
    std::string language = MetadataValue(st->metadata, "language");
    if (!language.empty()) line += "(" + language + ")";

    AVRational tb = st->time_base;
    int g = std::gcd(tb.num, tb.den);
    // gcd is 0 only when both parts are 0; using 1 then avoids a division by zero, and the line
    // prints "0/0".
    if (g == 0) g = 1;
    line += Format(", %d/%d", tb.num / g, tb.den / g);

    char description[256] = "";
    // A throwaway codec context lets avcodec_string describe the stream. If allocation or copying
    // fails, the description stays empty and the line shows just ": ".
    ff::CodecContextPtr codec(ff::avcodec.avcodec_alloc_context3(nullptr));
    if (codec && ff::avcodec.avcodec_parameters_to_context(codec.get(), par) >= 0) {
        // A decoder would take the usual layout for the channel count ("mono", not "1 channels").
        AVChannelLayout& layout = codec->ch_layout;
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels > 0) {
            int channels = layout.nb_channels;
            // The unspecified layout is released before the default layout for the same channel
            // count is set in its place.
            ff::avutil.av_channel_layout_uninit(&layout);
            ff::avutil.av_channel_layout_default(&layout, channels);
        }
        ff::avcodec.avcodec_string(description, sizeof description, codec.get(), 0);
    }
    line += ": ";
    line += description;

    AVRational sar = st->sample_aspect_ratio;
    // PAR and DAR are added only when the stream's sample aspect is set and differs from the one
    // in the codec parameters. DAR is width x sar.num : height x sar.den, reduced: 720x576 at
    // 16:15 gives 11520:8640, shown as "DAR 4:3".
    if (sar.num != 0 && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
        int darNum = 0, darDen = 0;
        ff::avutil.av_reduce(&darNum, &darDen, static_cast<int64_t>(par->width) * sar.num,
                             static_cast<int64_t>(par->height) * sar.den, 1024 * 1024);
        line += Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, darNum, darDen);
    }

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (int rotation = StreamRotation(st)) line += Format(", rotated %d degrees clockwise", rotation);
        if (Known(st->avg_frame_rate)) line += RateText(av_q2d(st->avg_frame_rate), "fps");
        if (Known(st->r_frame_rate)) line += RateText(av_q2d(st->r_frame_rate), "tbr");
        // tbn is the inverse of the stream time base, so 1/90000 gives ", 90k tbn".
        if (Known(tb)) line += RateText(1 / av_q2d(tb), "tbn");
        // Decoders no longer publish a time base of their own; shown when there is one.
        if (codec && Known(codec->time_base)) line += RateText(1 / av_q2d(codec->time_base), "tbc");
    }

    // Stream times are rescaled from stream ticks to microseconds before formatting. An unknown
    // start time is left out, while an unknown duration is shown as N/A.
    if (st->start_time != AV_NOPTS_VALUE)
        line += ", StartTime: " + SecondsText(ff::avutil.av_rescale_q(st->start_time, tb, kMicroseconds));
    if (st->duration == AV_NOPTS_VALUE)
        line += ", Duration: N/A";
    else
        line += ", Duration: " + FormatPTS(ff::avutil.av_rescale_q(st->duration, tb, kMicroseconds));
    return line;
}

std::string InfoText(const AVFormatContext* context, const std::string& fileName, int64_t fileSize,
                     const TFileStreamInfo& info) {
    std::vector<std::string> lines;
    const AVInputFormat* format = context->iformat;
    lines.push_back("File Name: " + fileName);
    lines.push_back(std::string("Format Name: ") + (format && format->name ? format->name : ""));
    lines.push_back(std::string("Format Long Name: ") + (format && format->long_name ? format->long_name : ""));
    lines.push_back("File Size: " + FileSizeText(fileSize));
    // Duration and start time come from the prepared record in microseconds, where -1 means
    // unknown. Bit rate and metadata are read from the context directly.
    lines.push_back(info.Duration < 0 ? "Duration: N/A" : "Duration: " + FormatPTS(info.Duration));
    if (info.StartTime >= 0) lines.push_back("StartTime: " + SecondsText(info.StartTime));
    // A bit rate below 1 bit/s counts as unknown; any other rate is shown in whole kb/s,
    // truncated.
    if (context->bit_rate < 1)
        lines.push_back("Bit Rate: N/A");
    else
        lines.push_back(Format("Bit Rate: %lld kb/s", static_cast<long long>(context->bit_rate / 1000)));
    if (info.Timestamp > 0) lines.push_back("Time Stamp: " + TimeStampText(info.Timestamp));
    AppendMetadataLines(lines, context->metadata, "");

    const int streams = static_cast<int>(context->nb_streams);
    // shown marks streams already printed under a program, so the closing loop lists only the
    // rest. A stream named by two programs still appears under each of them.
    std::vector<bool> shown(streams, false);
    for (unsigned p = 0; p < context->nb_programs; ++p) {
        const AVProgram* program = context->programs[p];
        lines.push_back(Format("Program %d %s@%s", program->id,
                               ProgramValue(program->metadata, "provider_name", "service_provider").c_str(),
                               ProgramValue(program->metadata, "name", "service_name").c_str()));
        AppendMetadataLines(lines, program->metadata, "  ");
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            int index = static_cast<int>(program->stream_index[k]);
            // Program indexes outside the stream array are skipped rather than read.
            if (index < 0 || index >= streams) continue;
            AppendStream(lines, context, index);
            shown[index] = true;
        }
    }
    for (int i = 0; i < streams; ++i)
        if (!shown[i]) AppendStream(lines, context, i);

    std::string text;
    // Every line, the last one included, ends in CR LF.
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

}  // namespace vexlo

// The option language of the task: dispatch of the option table, value parsing, the
// generic setter over the libraries' named parameters and codec lookup.
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "media/FFmpegLogger.h"
#include "engine/LegacyNames.h"
#include "engine/TranscoderState.h"
#include "platform/Paths.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace vexlo {

namespace {

// Every parse error in this file becomes an FFmpegException carrying the message.
[[noreturn]] void Fail(const std::string& msg) { throw FFmpegException(msg); }

// Only the exact text "0" is false; "false", "off" or "00" are true.
bool ParseBool(const std::string& v) { return v != "0"; }

template <typename T>
T ParseIntegerOrFail(const std::string& v) {
    // The value is trimmed before parsing, but the message quotes it as given.
    T x;
    if (!ParseInteger(Trim(v), x)) Fail(Format("'%s' is not a valid integer value", v.c_str()));
    return x;
}
int ParseInt(const std::string& v) { return ParseIntegerOrFail<int>(v); }
int64_t ParseInt64(const std::string& v) { return ParseIntegerOrFail<int64_t>(v); }

double ParseFloat(const std::string& v) {
    double x;
    // The call names the enclosing namespace, so the two-argument overload is reached; an
    // unqualified call would find only this one-argument function.
    if (!vexlo::ParseFloat(Trim(v), x)) Fail(Format("'%s' is not a valid floating point value", v.c_str()));
    return x;
}

// The result is in microseconds. As a duration, "1:30" gives 90,000,000; without the duration
// flag, the text is read as a date.
int64_t ParseTimeOrFail(const std::string& opt, const std::string& value, bool duration) {
    int64_t us = 0;
    if (ff::avutil.av_parse_time(&us, value.c_str(), duration ? 1 : 0) < 0)
        Fail(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date", opt.c_str(), value.c_str()));
    return us;
}

// strtol with base detection; one separator skipped after the number.
int ReadMapNumber(const char*& p) {
    // Base 0 reads "0x10" as 16 and "010" as 8. Whatever character follows the number is skipped,
    // so "0.1" and "0:1" both read 0 then 1. Text that is not a number reads as 0, and its first
    // character is skipped.
    char* end = nullptr;
    long v = std::strtol(p, &end, 0);
    p = end;
    if (*p) ++p;
    return static_cast<int>(v);
}

uint32_t Tag(const std::string& v, const char* what) {
    if (v.size() != 4) Fail(Format("Assertion failure: %s tag parameter must be 4 chars", what));
    // The first character goes into the lowest byte, so "XVID" becomes 'X' | 'V'<<8 | 'I'<<16 |
    // 'D'<<24.
    return static_cast<uint32_t>(static_cast<uint8_t>(v[0])) | static_cast<uint32_t>(static_cast<uint8_t>(v[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(v[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(v[3])) << 24;
}

std::vector<uint16_t> ParseMatrix(const std::string& v) {
    std::vector<uint16_t> m;
    const char* p = v.c_str();
    int i = 0;
    // Reading stops at the first entry that is not a number, or at a number not followed by a
    // comma before the 64th entry.
    for (; i < 64; ++i) {
        char* end = nullptr;
        long x = std::strtol(p, &end, 10);
        if (end == p) break;
        m.push_back(static_cast<uint16_t>(x));
        p = end;
        if (*p == ',')
            ++p;
        else if (i < 63) {
            ++i;
            break;
        }
    }
    // Fewer than 64 numbers fail. The reported coefficient is the last one read: "8,16" fails at
    // coeff 1.
    if (m.size() < 64)
        Fail(Format("Syntax error in matrix \"%s\" at coeff %d", v.c_str(), static_cast<int>(m.size()) - 1));
    return m;
}

// The index is the kind used by codecParams: 0 video, 1 audio, 3 subtitle. Indices 2 and 4 have no
// flag, so any codec option matches them.
const int kKindFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

const AVOption* FindOption(const AVClass* cls, const std::string& name, int flags) {
    if (!cls) return nullptr;
    const AVClass* c = cls;
    // AV_OPT_SEARCH_FAKE_OBJ lets the class be searched without a real object. A null class finds
    // nothing.
    return ff::avutil.av_opt_find(&c, name.c_str(), nullptr, flags, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
}

}  // namespace

// ---- generic setter ----

namespace {
// Validates a value on a scratch codec context; private encoder options cannot be checked
// before the encoder is known and are accepted.
bool CodecValueAccepted(const std::string& name, const std::string& value) {
    // If the scratch context cannot be made, the value is accepted. A name the plain context does
    // not know also passes, since the encoder chosen later may own it privately.
    ff::CodecContextPtr scratch(ff::avcodec.avcodec_alloc_context3(nullptr));
    if (!scratch) return true;
    int r = ff::avutil.av_opt_set(scratch.get(), name.c_str(), value.c_str(), 0);
    return r >= 0 || r == AVERROR_OPTION_NOT_FOUND;
}
}  // namespace

// Sets one parameter under today's name; found and refused report what happened.
bool SetCoreParam(TCustomFFmpeg::State& st, const std::string& name, const std::string& value, bool& refused) {
    // A codec option is stored once per kind whose flags match. A name valid for video and audio
    // lands in both lists, and every found codec option also lands in lists 2 and 4, whose flags
    // are 0.
    bool found = false;
    refused = false;
    const AVClass* codecClass = ff::avcodec.avcodec_get_class();
    for (int kind = 0; kind < 5 && !refused; ++kind) {
        if (name == "b" && kind != 0) continue;  // "b" is the video bit rate; audio has "ab"
        if (!FindOption(codecClass, name, kKindFlags[kind])) continue;
        found = true;
        if (!CodecValueAccepted(name, value)) {
            refused = true;
            break;
        }
        st.codecParams[kind].emplace_back(name, value);
    }
    if (!found) {
        // Format and scaler options are tried only for names that are not codec options, in that
        // order.
        if (FindOption(ff::avformat.avformat_get_class(), name, 0)) {
            found = true;
            st.formatParams.emplace_back(name, value);
        } else if (FindOption(ff::swscale.sws_get_class(), name, 0)) {
            found = true;
            st.swsParams.emplace_back(name, value);
        }
    }
    // A prefixed name like "vqmin" is retried as "qmin" for video. 'a' selects audio, 's'
    // subtitle.
    if (!found && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
        int kind = name[0] == 'v' ? 0 : name[0] == 'a' ? 1 : 3;
        std::string rest = name.substr(1);
        if (FindOption(codecClass, rest, kKindFlags[kind])) {
            found = true;
            if (CodecValueAccepted(rest, value))
                st.codecParams[kind].emplace_back(rest, value);
            else
                refused = true;
        }
    }
    return found && !refused;
}

bool TCustomFFmpeg::SetGenericOption(const std::string& rawName, const std::string& rawValue) {
    // Names and values are trimmed; an empty one is not a parameter and returns false.
    std::string name = Trim(rawName), value = Trim(rawValue);
    if (name.empty() || value.empty()) return false;

    std::vector<std::pair<std::string, std::string>> modern;
    std::string skipped;
    bool refused = false, ok = false;
    // A legacy name may expand into several modern pairs. Pairs stored before a refused one stay
    // stored.
    if (TranslateLegacyParameter(name, value, modern, &skipped)) {
        if (!skipped.empty())
            FFLogger().LogF(this, llWarning, "Legacy parameter without a modern meaning skipped: %s", skipped.c_str());
        ok = true;
        for (auto& [n, v] : modern) {
            // x264-params pieces are joined when the encoder is opened.
            if (n == "x264-params")
                st_->codecParams[0].emplace_back(n, v);
            else if (!SetCoreParam(*st_, n, v, refused))
                ok = false;
            if (refused) break;
        }
    } else {
        ok = SetCoreParam(*st_, name, value, refused);
    }
    // A refused value is logged through the library and returns false. An unknown name returns
    // false without a message.
    if (refused) {
        ff::avutil.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
                          name.c_str());
        return false;
    }
    if (!ok) return false;
    // The name is recorded as given, not as translated.
    st_->setNames.push_back(name);
    // A nonzero "debug" also raises the program's log level to debug.
    if (name == "debug" && value != "0") FFLogger().SetLogLevel(llDebug);
    return true;
}

// Each "b" or "ab" value is parsed as the scratch context's "b" option, so "200k" becomes 200000.
// The last parsable one wins; with none, or none parsable, -1 is returned.
int64_t TCustomFFmpeg_BitRateOf(const TParamList& list) {
    int64_t rate = -1;
    for (auto& [n, v] : list)
        if (n == "b" || n == "ab") {
            ff::CodecContextPtr scratch(ff::avcodec.avcodec_alloc_context3(nullptr));
            if (scratch && ff::avutil.av_opt_set(scratch.get(), "b", v.c_str(), 0) >= 0) rate = scratch->bit_rate;
        }
    return rate;
}

// ---- codec lookup ----

const AVCodec* LookupCodec(const std::string& rawName, AVMediaType kind, bool encoder, int strictness,
                           std::string& error) {
    // An empty name means no forced codec and is no error. Every failure sets error and then
    // throws.
    if (rawName.empty()) return nullptr;
    std::string name = ModernCodecName(rawName, encoder);
    const AVCodec* c = encoder ? ff::avcodec.avcodec_find_encoder_by_name(name.c_str())
                               : ff::avcodec.avcodec_find_decoder_by_name(name.c_str());
    const char* what = encoder ? "encoder" : "decoder";
    if (!c) {
        error = Format("Unknown %s '%s'", what, rawName.c_str());
        throw FFmpegException(error);
    }
    if (c->type != kind) {
        error = Format("Invalid %s type '%s'", what, rawName.c_str());
        throw FFmpegException(error);
    }
    // Callers pass 0 here, which is above FF_COMPLIANCE_EXPERIMENTAL (-2), so experimental codecs
    // are rejected. The default codec for the same id is suggested when it is not experimental.
    if ((c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
        error = Format(
            "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you want to use "
            "it.",
            what, rawName.c_str());
        const AVCodec* alt =
            encoder ? ff::avcodec.avcodec_find_encoder(c->id) : ff::avcodec.avcodec_find_decoder(c->id);
        if (alt && !(alt->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            error += "\r\n" + Format("Or use the non experimental %s '%s'.", what, alt->name);
        throw FFmpegException(error);
    }
    return c;
}

// ---- the option table ----

namespace {

// The options that only store their value in one field, by the value's kind.
template <typename T>
struct TOptionField {
    const char* name;
    // A pointer to member, so one table can set fields of any TTranscoderOptions.
    T TTranscoderOptions::*field;
};

// whole numbers
const TOptionField<int> kIntOptions[] = {
    {"dframes", &TTranscoderOptions::maxDataFrames},
    {"loop_output", &TTranscoderOptions::loopOutput},
    {"v", &TTranscoderOptions::verbose},
    {"vsync", &TTranscoderOptions::videoSyncMethod},
    {"async", &TTranscoderOptions::audioSyncMethod},
    {"vglobal", &TTranscoderOptions::videoGlobalHeader},
    {"programid", &TTranscoderOptions::programId},
    {"copyinkf", &TTranscoderOptions::copyInitialNonKeyframes},
    {"vframes", &TTranscoderOptions::maxVideoFrames},
    {"vdt", &TTranscoderOptions::videoDiscard},
    {"me_threshold", &TTranscoderOptions::meThreshold},
    {"top", &TTranscoderOptions::topFieldFirst},
    {"dc", &TTranscoderOptions::intraDcPrecision},
    {"aframes", &TTranscoderOptions::maxAudioFrames},
    {"vol", &TTranscoderOptions::volume},
};

// "0" is off, anything else on
const TOptionField<bool> kBoolOptions[] = {
    {"dump", &TTranscoderOptions::doPktDump},
    {"hex", &TTranscoderOptions::doHexDump},
    {"re", &TTranscoderOptions::rateEmu},
    {"loop_input", &TTranscoderOptions::loopInput},
    {"shortest", &TTranscoderOptions::shortest},
    {"intra", &TTranscoderOptions::intraOnly},
    {"vn", &TTranscoderOptions::videoDisable},
    {"sameq", &TTranscoderOptions::sameQuality},
    {"deinterlace", &TTranscoderOptions::deinterlace},
    {"psnr", &TTranscoderOptions::psnr},
    {"qphist", &TTranscoderOptions::qpHist},
    {"force_fps", &TTranscoderOptions::forceFps},
    {"an", &TTranscoderOptions::audioDisable},
    {"sn", &TTranscoderOptions::subtitleDisable},
    {"isync", &TTranscoderOptions::inputSync},
};

// decimals
const TOptionField<double> kFloatOptions[] = {
    {"adrift_threshold", &TTranscoderOptions::audioDriftThreshold},
    {"dts_delta_threshold", &TTranscoderOptions::dtsDeltaThreshold},
    {"aq", &TTranscoderOptions::audioQscale},
    {"muxdelay", &TTranscoderOptions::muxMaxDelay},
    {"muxpreload", &TTranscoderOptions::muxPreload},
};

// texts kept as given
const TOptionField<std::string> kTextOptions[] = {
    {"rc_override", &TTranscoderOptions::rcOverride}, {"passlogfile", &TTranscoderOptions::passLogFile},
    {"vstats_file", &TTranscoderOptions::vstatsFile}, {"vlang", &TTranscoderOptions::videoLanguage},
    {"alang", &TTranscoderOptions::audioLanguage},    {"slang", &TTranscoderOptions::subtitleLanguage},
    {"vc", &TTranscoderOptions::videoChannel},        {"tvstd", &TTranscoderOptions::tvStandard},
};

// switched on by their presence, whatever the value
const TOptionField<bool> kFlagOptions[] = {
    {"copyts", &TTranscoderOptions::copyTs},
    {"xerror", &TTranscoderOptions::exitOnError},
};

// durations ("90", "1:30", "00:01:30.5"), microseconds
const TOptionField<int64_t> kDurationOptions[] = {
    {"t", &TTranscoderOptions::recordingTime},
    {"ss", &TTranscoderOptions::startTime},
    {"itsoffset", &TTranscoderOptions::inputTsOffset},
};

// Tables are searched linearly. parse runs only on a match, so a value is never checked against a
// table that does not own the name.
template <typename T, size_t N, typename Parse>
bool SetField(const TOptionField<T> (&table)[N], TTranscoderOptions& o, const std::string& name, Parse parse) {
    for (const auto& entry : table)
        if (name == entry.name) {
            o.*entry.field = parse();
            return true;
        }
    return false;
}

// One of the single-field options; false for any other name.
bool SetFieldOption(TTranscoderOptions& o, const std::string& name, const std::string& value) {
    // Tables are tried in order and the first match ends the search. Flag options ignore their
    // value, so "copyts 0" still switches copying on. Durations are stored in microseconds: "ss
    // 1:30" gives 90,000,000.
    return SetField(kIntOptions, o, name, [&] { return ParseInt(value); }) ||
           SetField(kBoolOptions, o, name, [&] { return ParseBool(value); }) ||
           SetField(kFloatOptions, o, name, [&] { return ParseFloat(value); }) ||
           SetField(kTextOptions, o, name, [&] { return value; }) ||
           SetField(kFlagOptions, o, name, [] { return true; }) ||
           SetField(kDurationOptions, o, name, [&] { return ParseTimeOrFail(name, value, true); });
}

// "file.stream[:syncfile.syncstream]"; the stream is its own sync stream by default.
TStreamMap ParseStreamMap(const std::string& value) {
    // "0.1" maps file 0 stream 1, which syncs to itself; "0.1:1.0" syncs it to file 1 stream 0.
    TStreamMap m;
    const char* p = value.c_str();
    m.file = ReadMapNumber(p);
    m.stream = ReadMapNumber(p);
    // The separator after the stream was already skipped, so any remaining text is the sync part.
    if (*p) {
        m.syncFile = ReadMapNumber(p);
        m.syncStream = ReadMapNumber(p);
    } else {
        m.syncFile = m.file;
        m.syncStream = m.stream;
    }
    return m;
}

// "outfile:infile"
TMetaDataMap ParseMetaDataMap(const std::string& value) {
    // "1:0" copies input 1's metadata to output 1; the first number is the output.
    TMetaDataMap m;
    const char* p = value.c_str();
    m.outFile = ReadMapNumber(p);
    m.inFile = ReadMapNumber(p);
    return m;
}

// "stream:scale"
void SetTsScale(TTranscoderOptions& o, const std::string& value) {
    const char* p = value.c_str();
    char* end = nullptr;
    // "1:0.5" sets stream 1's scale to 0.5. The index must lie in 0 to kMaxStreams - 1, and a
    // missing scale reads as 0.
    long idx = std::strtol(p, &end, 10);
    if (idx < 0 || idx >= kMaxStreams) Fail(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
    p = end;
    if (*p) ++p;
    o.tsScale[idx] = std::strtod(p, nullptr);
}

AVRational ParseFrameRate(const std::string& value) {
    AVRational r{0, 0};
    if (ff::avutil.av_parse_video_rate(&r, value.c_str()) < 0) Fail("Incorrect frame rate");
    // A typed "29.97" (or 23.976, 59.94) parses as 2997/100; what is meant, and the only
    // rate DV and MPEG-2 take, is the exact NTSC one.
    for (int ntsc : {24000, 30000, 60000})
        if (r.den > 0 && std::fabs(static_cast<double>(r.num) / r.den - ntsc / 1001.0) < 0.005) r = {ntsc, 1001};
    return r;
}

// "16:9" or "1.7777"
double ParseAspect(const std::string& value) {
    double ar = 0;
    size_t colon = value.find(':');
    if (colon != std::string::npos) {
        // "16:9" gives 1.7778. A zero or negative divisor leaves 0, which fails.
        double x = std::strtod(value.c_str(), nullptr), y = std::strtod(value.c_str() + colon + 1, nullptr);
        if (y > 0) ar = x / y;
    } else {
        char* end = nullptr;
        ar = std::strtod(value.c_str(), &end);
        // In decimal form, any trailing text makes the value invalid.
        if (end == value.c_str() || *end) ar = 0;
    }
    if (ar == 0) Fail("Incorrect aspect ratio specification.");
    return ar;
}

// vstats_HHMMSS.log
std::string DefaultVstatsFile() {
    char buf[16];
    time_t now = time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    // The name carries the local time of day, so "-vstats" used again within one second gives the
    // same file.
    strftime(buf, sizeof buf, "%H%M%S", &lt);
    // Beside the settings: the program folder unless that is not writable.
    std::string dir = SettingsFolder();
    return Format("%svstats_%s.log", dir.c_str(), buf);
}

// "index:value", the container's id of an output stream
void SetStreamId(TTranscoderOptions& o, const std::string& name, const std::string& value) {
    size_t colon = value.find(':');
    char* end = nullptr;
    // "1:0x100" sets stream 1's id to 256: the index is read in base 10 and the id with base
    // detection. A colon with nothing after it fails.
    long idx = colon == std::string::npos ? -1 : std::strtol(value.c_str(), &end, 10);
    if (colon == std::string::npos || colon + 1 >= value.size() || idx < 0 || idx >= kMaxStreams)
        Fail(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", value.c_str(),
                    name.c_str()));
    o.streamIds[idx] = static_cast<int>(std::strtol(value.c_str() + colon + 1, nullptr, 0));
}

}  // namespace

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    TTranscoderOptions& o = opt_;
    // is checks the name against a list of names.
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (name == n) return true;
        return false;
    };
    // A parsed bit rate below 1000 suggests kbit/s were meant: "200" warns, and "200k" does not.
    auto lowBitrateCheck = [&](int kind) {
        int64_t rate = TCustomFFmpeg_BitRateOf(st_->codecParams[kind]);
        if (rate >= 0 && rate < 1000)
            FFLogger().Log(this, llWarning,
                           "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    };

    // Names in the single-field tables are handled first and never reach the branches below.
    if (SetFieldOption(o, name, value)) return;
    if (is({"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y", "benchmark"})) {
        FFLogger().Log(this, llInfo, "Do nothing: option - " + name);
    } else if (name == "threads") {
        Fail("TODO: option - " + name);
    } else if (name == "timelimit") {
        FFLogger().Log(this, llWarning, "Warning: -timelimit not implemented on Windows");
    } else if (name == "loglevel") {
        try {
            FFLogger().SetLevelByName(value);
        } catch (const std::invalid_argument&) {
            Fail(Format("Invalid loglevel \"%s\"", value.c_str()));
        }
    } else if (name == "f") {
        // The pgmyuv flag makes the next OpenInputFile force the pgmyuv decoder.
        if (value == "pgmyuv") {
            o.fileFormat = "image2";
            o.pgmyuv = true;
            FFLogger().Log(this, llInfo, "pgmyuv format is deprecated, use image2");
        } else {
            o.fileFormat = value;
        }
    } else if (name == "map") {
        o.streamMaps.push_back(ParseStreamMap(value));
    } else if (name == "map_meta_data") {
        o.metaDataMaps.push_back(ParseMetaDataMap(value));
    } else if (name == "fs") {
        o.limitFileSize = ParseInt64(value);
    } else if (name == "itsscale") {
        SetTsScale(o, value);
    } else if (name == "timestamp") {
        // The date is parsed in microseconds and stored in whole seconds, rounded.
        o.recTimestamp = static_cast<int64_t>(std::llround(ParseTimeOrFail(name, value, false) / 1000000.0));
    } else if (name == "metadata") {
        // The split is at the first '=', so the value may itself contain '=', and "key=" stores an
        // empty value.
        size_t eq = value.find('=');
        if (eq == std::string::npos) Fail("Missing =");
        o.metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "target") {
        // "pal-dvd" gives the norm "pal" and the target "dvd". Without a known prefix, the norm is
        // "auto".
        std::string norm = "auto", t = value;
        for (const char* pre : {"pal-", "ntsc-", "film-"})
            if (t.rfind(pre, 0) == 0) {
                norm = std::string(pre, std::strlen(pre) - 1);
                t = t.substr(std::strlen(pre));
                break;
            }
        SetTarget(t, norm, "ntsc");
    } else if (name == "b" || name == "vb") {
        // "vb" is stored under "b", the name the video bit-rate check reads.
        SetGenericOption(name == "vb" ? "b" : name, value);
        lowBitrateCheck(0);
    } else if (name == "r") {
        AVRational r = ParseFrameRate(value);
        o.rateNum = r.num;
        o.rateDen = r.den;
    } else if (name == "s") {
        int w = 0, h = 0;
        // Both "640x480" and named sizes the library knows are accepted.
        if (ff::avutil.av_parse_video_size(&w, &h, value.c_str()) < 0) Fail("Incorrect frame size");
        o.frameWidth = w;
        o.frameHeight = h;
    } else if (name == "aspect") {
        o.aspectRatio = ParseAspect(value);
    } else if (name == "pix_fmt") {
        if (value == "list") {
            for (const AVPixFmtDescriptor* d = nullptr; (d = ff::avutil.av_pix_fmt_desc_next(d));)
                FFLogger().Log(this, llInfo, d->name);
        } else {
            int f = ff::avutil.av_get_pix_fmt(value.c_str());
            if (f < 0) Fail(Format("Unknown pixel format requested: %s", value.c_str()));
            o.pixFmt = f;
        }
    } else if (is({"croptop", "cropbottom", "cropleft", "cropright"})) {
        // A value of zero or less is ignored. A crop must be smaller than the current frame side,
        // and it shrinks that side: a height of 480 with croptop 16 becomes 464. So "-s" must come
        // before the crop options.
        int v = ParseInt(value);
        if (v <= 0) return;
        bool vertical = name == "croptop" || name == "cropbottom";
        if ((vertical && v >= o.frameHeight) || (!vertical && v >= o.frameWidth))
            Fail(vertical ? "Vertical crop dimensions are outside the range of the original image.\nRemember to crop "
                            "first and scale second."
                          : "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop "
                            "first and scale second.");
        // "croptop" gives "Top" for the warning.
        std::string which = name.substr(4);
        which[0] = static_cast<char>(std::toupper(which[0]));
        FFLogger().Log(this, llWarning, "Crop" + which + " is deprecated in favor of the crop avfilter");
        if (name == "croptop")
            o.cropTop = v;
        else if (name == "cropbottom")
            o.cropBottom = v;
        else if (name == "cropleft")
            o.cropLeft = v;
        else
            o.cropRight = v;
        if (vertical)
            o.frameHeight -= v;
        else
            o.frameWidth -= v;
    } else if (is({"padtop", "padbottom", "padleft", "padright", "padcolor"})) {
        Fail("Please use vfilters=pad");
    } else if (name == "qscale") {
        double q = ParseFloat(value);
        // Accepted values range from above 0 up to 255.
        if (q <= 0 || q > 255) Fail("qscale must be > 0.0 and <= 255");
        o.videoQscale = q;
    } else if (name == "vcodec" || name == "acodec" || name == "scodec") {
        // "copy" turns copying on without clearing an earlier codec name; a named codec turns
        // copying off.
        bool copy = value == "copy";
        char k = name[0];
        (k == 'v' ? o.videoCopy : k == 'a' ? o.audioCopy : o.subtitleCopy) = copy;
        if (!copy) (k == 'v' ? o.videoCodec : k == 'a' ? o.audioCodec : o.subtitleCodec) = value;
    } else if (name == "pass") {
        int p = ParseInt(value);
        if (p != 1 && p != 2) Fail("pass number can be only 1 or 2");
        o.passNumber = p;
    } else if (name == "passes") {
        int p = ParseInt(value);
        if (p != 1 && p != 2) Fail("passes can be only 1 or 2");
        // Only 2 enables the two-pass run; 1 turns it off.
        o.twoPass = p == 2;
    } else if (name == "vstats") {
        o.vstatsFile = DefaultVstatsFile();
    } else if (name == "vhook") {
        if (!AddVideoHook(value)) Fail("Failed to add video hook function: " + value);
    } else if (name == "vfilters" || name == "vf") {
        o.videoFilters = value;
    } else if (name == "intra_matrix") {
        o.intraMatrix = ParseMatrix(value);
    } else if (name == "inter_matrix") {
        o.interMatrix = ParseMatrix(value);
    } else if (name == "vtag") {
        o.videoTag = Tag(value, "video");
    } else if (name == "atag") {
        o.audioTag = Tag(value, "audio");
    } else if (name == "stag") {
        o.subtitleTag = Tag(value, "subtitle");
    } else if (name == "newvideo" || name == "newaudio" || name == "newsubtitle") {
        // New streams go to the most recently opened output, with that kind's current settings.
        if (st_->outputs.empty()) Fail("At least one output file must be specified");
        AddOutputStream(static_cast<int>(st_->outputs.size()) - 1, name == "newvideo"   ? AVMEDIA_TYPE_VIDEO
                                                                   : name == "newaudio" ? AVMEDIA_TYPE_AUDIO
                                                                                        : AVMEDIA_TYPE_SUBTITLE);
    } else if (name == "streamid") {
        SetStreamId(o, name, value);
    } else if (name == "ab") {
        SetGenericOption("ab", value);
        lowBitrateCheck(1);
    } else if (name == "ar") {
        int v = ParseInt(value);
        // Zero or negative values are ignored.
        if (v > 0) o.sampleRate = v;
    } else if (name == "ac") {
        int v = ParseInt(value);
        if (v > 0) o.channels = v;
    } else if (name == "sample_fmt") {
        if (value == "list") {
            for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f) {
                const char* n = ff::avutil.av_get_sample_fmt_name(static_cast<AVSampleFormat>(f));
                if (n) FFLogger().Log(this, llInfo, n);
            }
        } else {
            // An unknown name stores AV_SAMPLE_FMT_NONE, so SetupAudioEncoder falls back to the
            // encoder's first listed format or to s16.
            o.sampleFmt = ff::avutil.av_get_sample_fmt(value.c_str());
        }
    } else if (name == "absf" || name == "vbsf" || name == "sbsf") {
        // The value is "name" or "name=args". Only the name is checked, but the whole value is
        // stored. An empty value, or one starting with '=', is ignored.
        if (value.empty() || value[0] == '=') return;
        std::string filter = value.substr(0, value.find('='));
        if (!ff::avcodec.av_bsf_get_by_name(filter.c_str()))
            Fail(Format("Unknown bitstream filter %s", filter.c_str()));
        (name[0] == 'a'   ? o.audioBitstreamFilters
         : name[0] == 'v' ? o.videoBitstreamFilters
                          : o.subtitleBitstreamFilters)
            .push_back(value);
    } else if (is({"apre", "vpre", "spre", "fpre"})) {
        LoadPreset(name, value);
    } else {
        // Any name not handled above is passed on as a generic parameter. Its false result is not
        // checked, so an unknown name stores nothing.
        SetGenericOption(name, value);
    }
}

}  // namespace vexlo

/*
 * Maps names from the classic converter onto today's libraries. Codec names go through fixed
 * encoder and decoder tables. Codec parameters are split into signed +/- tokens, and each token is
 * sorted into a modern option, a rebuilt generic flag string or the skipped list. Crop arguments
 * are put into today's order. Each function only reads its input and fills what it returns or is
 * given.
 */
#include "engine/LegacyNames.h"

#include <map>

#include "platform/Text.h"

namespace vexlo {

// Lookup is case-insensitive, but an unknown name comes back exactly as given; identity entries
// such as libvpx only fold a name's case, "LIBVPX" -> "libvpx".
std::string ModernCodecName(const std::string& name, bool encoder) {
    static const std::map<std::string, std::string> kEncoders = {
        {"libfaac", "aac"},
        {"libvo_aacenc", "aac"},
        {"libaacplus", "aac"},
        {"vorbis", "libvorbis"},
        {"libflac", "flac"},
        {"libamr_nb", "libopencore_amrnb"},
        {"libamr_wb", "libvo_amrwbenc"},
        {"mp3", "libmp3lame"},
        {"h264", "libx264"},
        {"xvid", "libxvid"},
        {"libdirac", "vc2"},
        {"libschroedinger", "vc2"},
        {"libvpx", "libvpx"},
        {"libgsm", "libgsm"},
        {"msmpeg4v1", "msmpeg4v2"},
    };
    // Decoders have their own table because one legacy name can point to different libraries:
    // libamr_wb encodes with libvo_amrwbenc but decodes with libopencore_amrwb.
    static const std::map<std::string, std::string> kDecoders = {
        {"libfaad", "aac"},
        {"libamr_nb", "libopencore_amrnb"},
        {"libamr_wb", "libopencore_amrwb"},
        {"libflac", "flac"},
        {"libdirac", "dirac"},
        {"libschroedinger", "dirac"},
    };
    const auto& table = encoder ? kEncoders : kDecoders;
    auto it = table.find(ToLowerAscii(name));
    return it == table.end() ? name : it->second;
}

namespace {

struct FlagToken {
    char sign;
    std::string name;
};

// Splits "a+b-c" into {+a}, {+b}, {-c}. A name takes the last sign before it, or '+' when there is
// none, and empty names from "++" or a trailing sign are dropped.
std::vector<FlagToken> FlagTokens(const std::string& value) {
    std::vector<FlagToken> out;
    size_t i = 0;
    char sign = '+';
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back({sign, cur});
        cur.clear();
    };
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+' || c == '-') {
            flush();
            sign = c;
        } else {
            cur += c;
        }
    }
    flush();
    return out;
}

// Anything but '-' counts as on.
std::string OnOff(char sign) { return sign == '-' ? "0" : "1"; }

// A null list discards the notes; otherwise entries are joined with ", ".
void Skip(std::string* skipped, const std::string& what) {
    if (!skipped) return;
    if (!skipped->empty()) *skipped += ", ";
    *skipped += what;
}

}  // namespace

bool TranslateLegacyParameter(const std::string& name, const std::string& value,
                              std::vector<std::pair<std::string, std::string>>& out, std::string* skipped) {
    // Example: "+dct8x8-fastpskip+fast" yields (8x8dct,1), (fast-pskip,0) and (flags2,+fast);
    // flags kept generic are rebuilt with their signs into one flags2 value.
    if (name == "flags2") {
        // libx264's switches moved from the codec-wide flags to the encoder's own options.
        static const std::map<std::string, std::string> kX264 = {{"dct8x8", "8x8dct"},
                                                                 {"wpred", "weightb"},
                                                                 {"mixed_refs", "mixed-refs"},
                                                                 {"fastpskip", "fast-pskip"},
                                                                 {"mbtree", "mbtree"},
                                                                 {"aud", "aud"},
                                                                 {"ssim", "ssim"},
                                                                 {"psy", "psy"}};
        static const std::map<std::string, int> kStillGeneric = {
            {"fast", 1},   {"noout", 1},   {"ignorecrop", 1}, {"local_header", 1},
            {"chunks", 1}, {"showall", 1}, {"export_mvs", 1}, {"skip_manual", 1}};
        std::string generic;
        for (const auto& t : FlagTokens(value)) {
            if (auto it = kX264.find(t.name); it != kX264.end())
                out.emplace_back(it->second, OnOff(t.sign));
            else if (t.name == "bpyramid")
                out.emplace_back("b-pyramid", t.sign == '-' ? "none" : "normal");
            else if (kStillGeneric.count(t.name))
                generic += t.sign + t.name;
            else
                Skip(skipped, "flags2 " + std::string(1, t.sign) + t.name);
        }
        if (!generic.empty()) out.emplace_back("flags2", generic);
        // Returns true even when every token was skipped, since the name itself was a legacy one.
        return true;
    }
    if (name == "flags") {
        static const std::map<std::string, std::string> kRenamed = {{"4mv", "mv4"}, {"aic", "aic"}};
        static const std::map<std::string, std::string> kMpv = {
            {"mv0", "mv0"}, {"naq", "naq"}, {"qprd", "qp_rd"}, {"cbp", "cbp_rd"}};
        static const std::map<std::string, int> kGeneric = {
            {"unaligned", 1},    {"mv4", 1},   {"qpel", 1},      {"loop", 1},          {"qscale", 1},
            {"pass1", 1},        {"pass2", 1}, {"gray", 1},      {"psnr", 1},          {"truncated", 1},
            {"drop_changed", 1}, {"ildct", 1}, {"low_delay", 1}, {"global_header", 1}, {"bitexact", 1},
            {"aic", 1},          {"cgop", 1},  {"ilme", 1},      {"output_corrupt", 1}};
        std::string generic, mpv;
        for (const auto& t : FlagTokens(value)) {
            std::string n = t.name;
            // Renaming comes first so "4mv" is sorted as "mv4", while skip notes keep the name as
            // written.
            if (auto it = kRenamed.find(n); it != kRenamed.end()) n = it->second;
            // "-loop" both becomes an x264 deblocking switch and stays in the generic flags.
            if (n == "loop" && t.sign == '-') out.emplace_back("x264-params", "no-deblock=1");
            // Example: "+4mv+qprd-loop" gives (x264-params,no-deblock=1), (flags,+mv4-loop) and
            // (mpv_flags,+qp_rd), in that order.
            if (kGeneric.count(n))
                generic += t.sign + n;
            else if (auto m = kMpv.find(n); m != kMpv.end())
                mpv += t.sign + m->second;
            else if (n == "gmc" || n == "scan_offset")
                out.emplace_back(n, OnOff(t.sign));
            else
                Skip(skipped, "flags " + std::string(1, t.sign) + t.name);
        }
        if (!generic.empty()) out.emplace_back("flags", generic);
        if (!mpv.empty()) out.emplace_back("mpv_flags", mpv);
        return true;
    }
    if (name == "partitions") {
        static const std::map<std::string, std::string> kParts = {{"parti4x4", "i4x4"},
                                                                  {"parti8x8", "i8x8"},
                                                                  {"partp4x4", "p4x4"},
                                                                  {"partp8x8", "p8x8"},
                                                                  {"partb8x8", "b8x8"}};
        std::string list;
        for (const auto& t : FlagTokens(value)) {
            auto it = kParts.find(t.name);
            if (it == kParts.end()) {
                Skip(skipped, "partitions " + t.name);
                continue;
            }
            // Known partitions with '-' are dropped, and unknown ones are skipped whatever their
            // sign: "+parti8x8+parti4x4-partb8x8" -> "i8x8,i4x4".
            if (t.sign == '+') list += (list.empty() ? "" : ",") + it->second;
        }
        // An empty list, even from an empty value, is written as "none".
        out.emplace_back("partitions", list.empty() ? "none" : list);
        return true;
    }
    if (name == "cmp") {
        std::string rest;
        for (const auto& t : FlagTokens(value)) {
            if (t.name == "chroma")
                out.emplace_back("x264-params", std::string("chroma-me=") + OnOff(t.sign));
            else
                rest += t.sign + t.name;
        }
        // Only a leading '+' is dropped: "sad" comes back as "sad", "-sad" stays signed, and
        // "+chroma+rd" gives "rd".
        if (!rest.empty()) out.emplace_back("cmp", rest[0] == '+' ? rest.substr(1) : rest);
        return true;
    }
    if (name == "directpred") {
        out.emplace_back("direct-pred", value);
        return true;
    }
    if (name == "cqp") {
        out.emplace_back("qp", value);
        return true;
    }
    // Any other name is left for the caller to use as it is.
    return false;
}

std::string ModernFilterGraph(const std::string& graph) {
    std::string out;
    for (const std::string& filter : Split(graph, ',')) {
        std::string f = filter;
        // Only a crop with exactly four plain values is reordered: "crop=10:20:320:240" becomes
        // "crop=320:240:10:20"; named values or other counts pass unchanged.
        if (f.rfind("crop=", 0) == 0) {
            std::vector<std::string> args = Split(f.substr(5), ':');
            bool positional = args.size() == 4;
            for (const auto& a : args) positional = positional && a.find('=') == std::string::npos;
            if (positional) f = "crop=" + args[2] + ":" + args[3] + ":" + args[0] + ":" + args[1];
        }
        out += (out.empty() ? "" : ",") + f;
    }
    return out;
}

}  // namespace vexlo

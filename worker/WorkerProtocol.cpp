/*
 * Turns the messages between a batch and its workers into bytes and back. Tasks and plan requests
 * travel as JSON objects that embed job-file text; planned tasks, refusals, progress, pictures,
 * log lines and ends use a binary layout of 8-byte little-endian integers and length-prefixed
 * strings. Each decoder returns false instead of throwing, and the binary ones also fail when
 * bytes remain after the last field. WriteWorkerMessage frames a payload with a type byte and a
 * 4-byte length, and TWorkerMessageReader::Next reads that frame back from a blocking descriptor.
 */
#include "worker/WorkerProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "job/JobFile.h"

namespace vexlo {
namespace {

// Fixed-width little-endian fields and length-prefixed strings.
class TPayloadWriter {
public:
    // Every integer takes 8 bytes, lowest first, whatever its type: 258 becomes 02 01 00 00 00 00
    // 00 00. Negatives go through uint64_t, so -1 writes eight 0xff bytes and reads back as -1.
    TPayloadWriter& Int(int64_t v) {
        for (int i = 0; i < 8; ++i) text_.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
        return *this;
    }
    // The length comes first as an 8-byte integer, then the raw bytes with no terminator, so "ab"
    // takes 10 bytes.
    TPayloadWriter& Text(std::string_view s) {
        Int(static_cast<int64_t>(s.size()));
        text_.append(s);
        return *this;
    }
    // Moves the buffer out, which leaves the writer empty; the chained calls end here.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

class TPayloadReader {
public:
    explicit TPayloadReader(std::string_view p) : p_(p) {}
    // Fails without consuming anything when fewer than 8 bytes remain, so the decoders' && chains
    // stop at the first short field.
    bool Int(int64_t& v) {
        if (p_.size() < 8) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
        v = static_cast<int64_t>(u);
        p_.remove_prefix(8);
        return true;
    }
    // Narrows by a plain cast with no range check; for bool fields such as Finished and Failed,
    // any nonzero value reads as true.
    template <class T>
    bool Int(T& v) {
        int64_t w = 0;
        if (!Int(w)) return false;
        v = static_cast<T>(w);
        return true;
    }
    bool Text(std::string& s) {
        int64_t n = 0;
        // Rejects a negative length or one beyond the bytes left, so a corrupt length cannot read
        // past the payload; the comparison happens in uint64_t only after the sign check.
        if (!Int(n) || n < 0 || static_cast<uint64_t>(n) > p_.size()) return false;
        s.assign(p_.substr(0, static_cast<size_t>(n)));
        p_.remove_prefix(static_cast<size_t>(n));
        return true;
    }
    std::string_view Rest() const { return p_; }
    bool AtEnd() const { return p_.empty(); }

private:
    std::string_view p_;
};

}  // namespace

// The single job goes through JobFileText as a one-entry list, so the decoder can reuse
// ParseJobFile; preview is a two-element array, width first.
std::string EncodeWorkerTask(const TWorkerTask& task) {
    TJobListEntry entry;
    entry.Job = task.Job;
    nlohmann::json j = {{"jobs", JobFileText({entry})},
                        {"destination", task.Destination},
                        {"part_file", task.PartFile},
                        {"priority", task.Priority},
                        {"preview", {task.PreviewWidth, task.PreviewHeight}},
                        {"progress_interval_ms", task.ProgressIntervalMs}};
    return j.dump();
}

// A missing key or a value of the wrong type makes the JSON library throw, and that is reported
// here; a ParseJobFile failure keeps its own error. On failure the task may be left partly filled.
bool DecodeWorkerTask(std::string_view payload, TWorkerTask& task, std::string& error) {
    try {
        const nlohmann::json j = nlohmann::json::parse(payload);
        std::vector<TJobListEntry> entries;
        if (!ParseJobFile(j.at("jobs").get<std::string>(), entries, error)) return false;
        // A list of zero jobs or of several is refused, and the error gives the count.
        if (entries.size() != 1) {
            error = "a worker converts one job, not " + std::to_string(entries.size());
            return false;
        }
        task.Job = std::move(entries[0].Job);
        task.Destination = j.at("destination").get<std::string>();
        task.PartFile = j.at("part_file").get<std::string>();
        task.Priority = j.at("priority").get<int>();
        task.PreviewWidth = j.at("preview").at(0).get<int>();
        task.PreviewHeight = j.at("preview").at(1).get<int>();
        task.ProgressIntervalMs = j.at("progress_interval_ms").get<int>();
    } catch (const std::exception& e) {
        error = std::string("the task cannot be read: ") + e.what();
        return false;
    }
    // Checked after parsing, so well-formed JSON with an empty destination or part file still
    // fails.
    if (task.Destination.empty() || task.PartFile.empty()) {
        error = "the task names no output file";
        return false;
    }
    return true;
}

std::string EncodePlanRequest(const TPlanRequest& request) {
    std::vector<TJobListEntry> entries;
    for (const TJob& job : request.Jobs) {
        TJobListEntry entry;
        entry.Job = job;
        entries.push_back(std::move(entry));
    }
    // Rows and Taken travel beside the job text as JSON arrays; their lengths are checked only
    // when decoding.
    const nlohmann::json j = {{"jobs", JobFileText(entries)}, {"rows", request.Rows}, {"taken", request.Taken}};
    return j.dump();
}

bool DecodePlanRequest(std::string_view payload, TPlanRequest& request, std::string& error) {
    try {
        const nlohmann::json j = nlohmann::json::parse(payload);
        std::vector<TJobListEntry> entries;
        if (!ParseJobFile(j.at("jobs").get<std::string>(), entries, error)) return false;
        // Cleared only after the job text parses, so a ParseJobFile failure leaves the request's
        // earlier jobs untouched.
        request.Jobs.clear();
        for (TJobListEntry& e : entries) request.Jobs.push_back(std::move(e.Job));
        request.Rows = j.at("rows").get<std::vector<int>>();
        request.Taken = j.at("taken").get<std::vector<std::string>>();
    } catch (const std::exception& e) {
        error = std::string("the jobs cannot be read: ") + e.what();
        return false;
    }
    // Rows pair with Jobs by index, so the two lengths must match; Taken may have any length.
    if (request.Rows.size() != request.Jobs.size()) {
        error = "the jobs and their rows differ in number";
        return false;
    }
    return true;
}

// The layout carries no names, so this field order must match DecodePlannedTask exactly.
std::string EncodePlannedTask(const TPlannedTask& t) {
    return TPayloadWriter()
        .Int(t.Row)
        .Text(t.Destination)
        .Text(t.SourceFile)
        .Text(t.Suffix)
        .Int(t.Length)
        .Int(t.Size)
        .Int(t.Cores)
        .Take();
}

bool DecodePlannedTask(std::string_view payload, TPlannedTask& t) {
    TPayloadReader r(payload);
    // AtEnd makes a payload with trailing bytes fail, not only a short one.
    return r.Int(t.Row) && r.Text(t.Destination) && r.Text(t.SourceFile) && r.Text(t.Suffix) && r.Int(t.Length) &&
           r.Int(t.Size) && r.Int(t.Cores) && r.AtEnd();
}

std::string EncodeRefusal(int row, const std::string& message) {
    return TPayloadWriter().Int(row).Text(message).Take();
}

bool DecodeRefusal(std::string_view payload, int& row, std::string& message) {
    TPayloadReader r(payload);
    return r.Int(row) && r.Text(message) && r.AtEnd();
}

std::string EncodeIndex(int64_t index) { return TPayloadWriter().Int(index).Take(); }

bool DecodeIndex(std::string_view payload, int64_t& index) {
    TPayloadReader r(payload);
    return r.Int(index) && r.AtEnd();
}

// Floats travel as thousandths in an integer: a quality of 2.5 goes as 2500 and reads back as 2.5.
// The cast truncates toward zero, so finer digits are lost.
std::string EncodeProgress(const TProgressInfo& i) {
    TPayloadWriter w;
    w.Int(i.TaskIndex).Int(i.FileIndex).Int(i.FrameNumber).Int(i.FPS);
    w.Int(static_cast<int64_t>(i.Quality * 1000.0f)).Int(static_cast<int64_t>(i.BitRate * 1000.0f));
    w.Int(i.CurrentSize).Int(i.CurrentDuration).Int(i.TotalDuration).Int(i.WrittenDuration);
    return w.Take();
}

bool DecodeProgress(std::string_view payload, TProgressInfo& i) {
    TPayloadReader r(payload);
    int64_t quality = 0, bitRate = 0;
    if (!(r.Int(i.TaskIndex) && r.Int(i.FileIndex) && r.Int(i.FrameNumber) && r.Int(i.FPS) && r.Int(quality) &&
          r.Int(bitRate) && r.Int(i.CurrentSize) && r.Int(i.CurrentDuration) && r.Int(i.TotalDuration) &&
          r.Int(i.WrittenDuration)))
        return false;
    i.Quality = static_cast<float>(quality) / 1000.0f;
    i.BitRate = static_cast<float>(bitRate) / 1000.0f;
    return r.AtEnd();
}

// Width and height as two 8-byte integers, then the bitmap's ByteSize bytes of pixels with no
// length prefix; the receiver derives their size from the dimensions.
std::string EncodePicture(const TBitmap& picture) {
    TPayloadWriter w;
    w.Int(picture.Width()).Int(picture.Height());
    std::string text = w.Take();
    text.append(reinterpret_cast<const char*>(picture.Bits()), picture.ByteSize());
    return text;
}

bool DecodePicture(std::string_view payload, TBitmap& picture) {
    TPayloadReader r(payload);
    int64_t width = 0, height = 0;
    // Each side must lie in 1..16384, which also keeps stride times height far from overflowing.
    if (!r.Int(width) || !r.Int(height) || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    // Rows take 3 bytes a pixel, rounded up to a multiple of 4: width 5 gives 15, which becomes
    // 16, and a 5×2 picture then needs exactly 32 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    if (r.Rest().size() != stride * static_cast<uint64_t>(height)) return false;
    picture.SetSize(static_cast<int>(width), static_cast<int>(height));
    // The copy length equals stride times height, because of the size check above.
    std::memcpy(picture.Bits(), r.Rest().data(), r.Rest().size());
    return true;
}

std::string EncodeLogLine(TLogLevel level, const std::string& line) {
    return TPayloadWriter().Int(level).Text(line).Take();
}

bool DecodeLogLine(std::string_view payload, TLogLevel& level, std::string& line) {
    TPayloadReader r(payload);
    int64_t l = 0;
    // The level must lie between llQuiet and llDebug before the cast, so an out-of-range number
    // never becomes a TLogLevel.
    if (!r.Int(l) || l < llQuiet || l > llDebug || !r.Text(line)) return false;
    level = static_cast<TLogLevel>(l);
    return r.AtEnd();
}

std::string EncodeEnd(const TTerminateInfo& i) {
    // Finished and Failed go as integers 0 or 1.
    return TPayloadWriter().Int(i.TaskIndex).Int(i.Finished).Int(i.Failed).Text(i.ErrorMessage).Text(i.Warning).Take();
}

bool DecodeEnd(std::string_view payload, TTerminateInfo& i) {
    TPayloadReader r(payload);
    return r.Int(i.TaskIndex) && r.Int(i.Finished) && r.Int(i.Failed) && r.Text(i.ErrorMessage) && r.Text(i.Warning) &&
           r.AtEnd();
}

// Payloads over kMaxWorkerPayload are refused before anything is sent, so the length always fits
// in 4 bytes and passes the reader's same limit.
bool WriteWorkerMessage(int fd, TWorkerMessage type, std::string_view payload) {
    if (payload.size() > kMaxWorkerPayload) {
        errno = EMSGSIZE;
        return false;
    }
    std::string head(5, '\0');
    head[0] = static_cast<char>(type);
    // Little-endian length: a 300-byte payload gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<char>((payload.size() >> (8 * i)) & 0xff);
    // send may take only part of the bytes, so the header and then the payload each loop until
    // empty. MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE.
    for (std::string_view part : {std::string_view(head), payload}) {
        while (!part.empty()) {
            const ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
            // An interrupted send is retried; any other failure, or a send of 0 bytes, returns
            // false.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            part.remove_prefix(static_cast<size_t>(n));
        }
    }
    return true;
}

// Loops because read may return fewer bytes than asked. An end of stream before all bytes arrive
// counts as failure, so a message cut short is never returned.
bool TWorkerMessageReader::ReadFully(void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool TWorkerMessageReader::Next(TWorkerMessage& type, std::string& payload) {
    unsigned char head[5];
    if (!ReadFully(head, sizeof head)) return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(head[1 + i]) << (8 * i);
    // The limit is checked before resizing, so a corrupt length cannot make the reader allocate a
    // huge buffer.
    if (size > kMaxWorkerPayload) return false;
    // The byte is cast unchecked, so callers see whatever type arrived, known or not.
    type = static_cast<TWorkerMessage>(head[0]);
    payload.resize(size);
    // A zero-length payload reads nothing more; the resize has already emptied the previous
    // payload.
    return size == 0 || ReadFully(payload.data(), size);
}

}  // namespace vexlo

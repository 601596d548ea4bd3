#pragma once
// What a batch and the worker process converting one of its jobs say to each other over a
// socket pair: the task and the commands go in; progress, pictures, log lines and the end
// come out. A message is a type byte, a 4-byte little-endian length and the payload.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FFmpegEvents.h"
#include "job/Job.h"
#include "media/Bitmap.h"
#include "media/FFmpegLogger.h"

namespace vexlo {

enum class TWorkerMessage : uint8_t {
    // To the worker.
    Task = 1,
    Pause = 2,
    Resume = 3,
    Stop = 4,
    Plan = 5,
    FullPicture = 6,  // the next picture whole, for a snapshot
    // From the worker.
    Progress = 16,
    Preview = 17,
    Log = 18,
    End = 19,
    Planned = 20,
    Refused = 21,
    WholePicture = 22,  // the answer to FullPicture
};

// Larger payloads are refused: a picture at the progress window's size is far below this.
constexpr uint32_t kMaxWorkerPayload = 64u << 20;

// One job as its worker converts it: the batch has chosen where its file goes.
struct TWorkerTask {
    TJob Job;
    std::string Destination;  // the name planned at Start
    std::string PartFile;     // what the worker writes; the batch gives it its final name
    int Priority = -1;        // 0 idle, 1 normal, 2 lower, 3 lowest; others leave it
    // The largest picture the worker sends, at most ten a second; 0 x 0 sends none.
    int PreviewWidth = 0, PreviewHeight = 0;
    int ProgressIntervalMs = 500;

    bool operator==(const TWorkerTask&) const = default;
};

std::string EncodeWorkerTask(const TWorkerTask& task);
// False with the reason.
bool DecodeWorkerTask(std::string_view payload, TWorkerTask& task, std::string& error);

// A batch's jobs for a worker to open and plan, one after another, before any converts: the
// batch itself never opens a source, so a file that blocks or crashes the libraries fails
// its job and nothing else.
struct TPlanRequest {
    std::vector<TJob> Jobs;
    std::vector<int> Rows;           // each job's row
    std::vector<std::string> Taken;  // names handed out already, by jobs planned before
    bool operator==(const TPlanRequest&) const = default;
};
std::string EncodePlanRequest(const TPlanRequest& request);
bool DecodePlanRequest(std::string_view payload, TPlanRequest& request, std::string& error);

// A job planned: what the batch needs to know of its task.
struct TPlannedTask {
    int Row = 0;
    std::string Destination;
    std::string SourceFile;  // as the source was opened
    std::string Suffix;      // "." and the extension
    int64_t Length = 0;      // µs the task reads, 0 unknown
    int64_t Size = 0;        // bytes it is expected to write
    int Cores = 0;           // EncoderCores
    bool operator==(const TPlannedTask&) const = default;
};
std::string EncodePlannedTask(const TPlannedTask& task);
bool DecodePlannedTask(std::string_view payload, TPlannedTask& task);
// A job that got no task: its row and the reason.
std::string EncodeRefusal(int row, const std::string& message);
bool DecodeRefusal(std::string_view payload, int& row, std::string& message);
std::string EncodeIndex(int64_t index);
bool DecodeIndex(std::string_view payload, int64_t& index);

std::string EncodeProgress(const TProgressInfo& info);
bool DecodeProgress(std::string_view payload, TProgressInfo& info);
std::string EncodePicture(const TBitmap& picture);
bool DecodePicture(std::string_view payload, TBitmap& picture);
std::string EncodeLogLine(TLogLevel level, const std::string& line);
bool DecodeLogLine(std::string_view payload, TLogLevel& level, std::string& line);
std::string EncodeEnd(const TTerminateInfo& info);
bool DecodeEnd(std::string_view payload, TTerminateInfo& info);

// Writes the whole message to a socket, through interruptions; false with errno on failure
// (a peer that has gone gives EPIPE, never a signal).
bool WriteWorkerMessage(int fd, TWorkerMessage type, std::string_view payload = {});

// Reads whole messages from a blocking descriptor.
class TWorkerMessageReader {
public:
    explicit TWorkerMessageReader(int fd) : fd_(fd) {}
    // False at the end of the stream, on an error or on a message too long or cut short.
    bool Next(TWorkerMessage& type, std::string& payload);

private:
    bool ReadFully(void* buffer, size_t size);
    int fd_;
};

}  // namespace vexlo

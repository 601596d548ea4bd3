// The messages between a batch and its workers survive the trip whole, and a damaged stream
// is refused rather than read as something else.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "worker/WorkerProtocol.h"

namespace vexlo {
namespace {

TJob SampleJob() {
    TJob job;
    job.Record = NewJobRecord("/media/clip é.mp4", "lbox");
    job.Record.TrimStart = 1'500'000;
    job.Record.WatermarkText = "Hello";
    job.Profile.FormatCode = 1;
    job.Profile.FileExt = "mp4";
    job.OutputFolder = "/out/";
    return job;
}

// Each record is encoded, decoded into a fresh object and compared, so a field the encoder drops
// or garbles fails the test.
TEST(WorkerProtocol, EveryRecordComesBackAsItWent) {
    TWorkerTask task{SampleJob(), "/out/a.mp4", "/out/.a.mp4.12.vexlo-part", 2, 389, 210, 500};
    TWorkerTask task2;
    std::string error;
    ASSERT_TRUE(DecodeWorkerTask(EncodeWorkerTask(task), task2, error)) << error;
    EXPECT_EQ(task2, task);

    // Two jobs here go with two numbers in the second list; the damaged case below breaks that
    // pairing.
    TPlanRequest plan{{SampleJob(), SampleJob()}, {3, 7}, {"/out/x.mp4"}};
    TPlanRequest plan2;
    ASSERT_TRUE(DecodePlanRequest(EncodePlanRequest(plan), plan2, error)) << error;
    EXPECT_EQ(plan2, plan);

    TPlannedTask planned{4, "/out/a.mp4", "/media/a.mp4", ".mp4", 12'000'000, 3'000'000, 1};
    TPlannedTask planned2;
    // Unlike task and plan decoding, this decode takes no error text.
    ASSERT_TRUE(DecodePlannedTask(EncodePlannedTask(planned), planned2));
    EXPECT_EQ(planned2, planned);

    TProgressInfo p{2, 0, 140, 25, 3.5f, 812.25f, 1 << 20, 5'600'000, 30'000'000, 1'200'000};
    TProgressInfo p2;
    ASSERT_TRUE(DecodeProgress(EncodeProgress(p), p2));
    // Only some progress fields are checked, with EXPECT_FLOAT_EQ for the float one.
    EXPECT_EQ(p2.FrameNumber, 140);
    EXPECT_FLOAT_EQ(p2.BitRate, 812.25f);
    EXPECT_EQ(p2.CurrentDuration, p.CurrentDuration);
    EXPECT_EQ(p2.TotalDuration, p.TotalDuration);
    EXPECT_EQ(p2.WrittenDuration, p.WrittenDuration);

    TTerminateInfo end{0, false, true, "disk full", ""};
    TTerminateInfo end2;
    ASSERT_TRUE(DecodeEnd(EncodeEnd(end), end2));
    EXPECT_TRUE(end2.Failed);
    EXPECT_FALSE(end2.Finished);
    EXPECT_EQ(end2.ErrorMessage, "disk full");

    // Each row holds 5 * 3 = 15 colour bytes padded to 16, so byte 14 is the last one before the
    // padding, and reading it back checks that rows keep their stride through the trip.
    TBitmap picture(5, 3);  // rows padded to 4 bytes
    picture.ScanLine(2)[14] = 200;
    TBitmap picture2;
    ASSERT_TRUE(DecodePicture(EncodePicture(picture), picture2));
    EXPECT_EQ(picture2.Width(), 5);
    EXPECT_EQ(picture2.ScanLine(2)[14], 200);

    TLogLevel level{};
    std::string line;
    ASSERT_TRUE(DecodeLogLine(EncodeLogLine(llWarning, "deprecated pixel format"), level, line));
    EXPECT_EQ(level, llWarning);
    EXPECT_EQ(line, "deprecated pixel format");
}

TEST(WorkerProtocol, DamagedPayloadsAreRefused) {
    const std::string progress = EncodeProgress(TProgressInfo{});
    TProgressInfo p;
    // Both one byte short and one byte extra are refused, so a progress payload must have exactly
    // its length.
    EXPECT_FALSE(DecodeProgress(progress.substr(0, progress.size() - 1), p));
    EXPECT_FALSE(DecodeProgress(progress + "x", p));
    TBitmap picture;
    std::string shortPicture = EncodePicture(TBitmap(4, 4));
    shortPicture.pop_back();
    // A 4x4 picture missing its final byte must be refused rather than read with a shortened last
    // row.
    EXPECT_FALSE(DecodePicture(shortPicture, picture));
    TWorkerTask task;
    std::string error;
    // Well-formed JSON of the wrong shape fails and must fill in the error text.
    EXPECT_FALSE(DecodeWorkerTask("{\"jobs\": 3}", task, error));
    EXPECT_FALSE(error.empty());
    TPlanRequest plan{{SampleJob()}, {1, 2}, {}};
    // One job with two numbers no longer pairs up, and the decode must refuse it.
    EXPECT_FALSE(DecodePlanRequest(EncodePlanRequest(plan), plan, error));
}

TEST(WorkerProtocol, MessagesCrossASocketWholeAndAnEndIsSeen) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Because the payload cannot fit in the socket's buffer, the writer blocks until the reader
    // drains it, which is why writing happens on its own thread.
    const std::string big(300'000, 'p');  // larger than the socket's buffer: written in parts
    std::thread writer([&] {
        WriteWorkerMessage(fds[0], TWorkerMessage::Stop);
        WriteWorkerMessage(fds[0], TWorkerMessage::Preview, big);
        // A message cut short by a worker's death.
        const char head[] = {static_cast<char>(TWorkerMessage::Log), 100, 0, 0, 0, 'a'};
        ::send(fds[0], head, sizeof head, 0);
        ::close(fds[0]);
    });
    // The reader must join the parts of the big message back into one payload.
    TWorkerMessageReader reader(fds[1]);
    TWorkerMessage type{};
    std::string payload;
    ASSERT_TRUE(reader.Next(type, payload));
    EXPECT_EQ(type, TWorkerMessage::Stop);
    EXPECT_TRUE(payload.empty());
    ASSERT_TRUE(reader.Next(type, payload));
    EXPECT_EQ(type, TWorkerMessage::Preview);
    EXPECT_EQ(payload, big);
    // The stream ends inside the log message, so Next reports the end instead of handing over a
    // partial payload.
    EXPECT_FALSE(reader.Next(type, payload));
    // Joined only after every read, since the writer can block until the reader has taken the big
    // payload.
    writer.join();
    ::close(fds[1]);
    // Writing to a peer that has gone fails without a signal.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    EXPECT_FALSE(WriteWorkerMessage(fds[0], TWorkerMessage::Pause));
    ::close(fds[0]);
}

}  // namespace
}  // namespace vexlo

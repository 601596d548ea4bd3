/*
 * Writes still pictures as BMP and JPEG files, full and small, into a folder, all under one number
 * that no existing snapshot file uses. kFiles fixes the four size/format pairs and their order.
 * FreeSnapshotNumber scans numbers until all four names of one are absent. WriteSnapshotFiles
 * encodes each chosen picture and creates its file exclusively through WriteNewFile, moving to a
 * higher number when a name turns out taken. SaveSnapshot ties this to the stored settings and
 * folder, and SnapshotSavedText reports the outcome.
 */
#include "batch/Snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "batch/JpegFile.h"
#include "edit/BmpFile.h"
#include "platform/Paths.h"
#include "settings/OutputFolder.h"
#include "settings/Settings.h"

namespace vexlo {
namespace {

// Both strings feed SnapshotFileName. size also picks which picture is written, and extension
// picks the encoder.
struct TSnapshotFile {
    const char* size;
    const char* extension;
};
// The order the files are written in.
constexpr TSnapshotFile kFiles[] = {{"full", ".bmp"}, {"small", ".bmp"}, {"full", ".jpg"}, {"small", ".jpg"}};

// Creates path with the bytes; false, writing nothing, when the file exists already.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL makes the open fail when the name exists, so checking and claiming the name are one
    // step and no existing file is truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Only an existing name is a soft failure: the caller moves on to another number. Every
        // other open error throws.
        if (errno == EEXIST) return false;
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    int error = 0;
    while (left > 0 && error == 0) {
        // write may write fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted call is retried. Any other error ends the loop with error set.
            if (errno != EINTR) error = errno;
            continue;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // A close failure only counts when the writes went well, so the first error is the one
    // reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        // A half picture under a snapshot's name would pass for a finished one.
        ::unlink(path.c_str());
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(error));
    }
    return true;
}

}  // namespace

TSnapshotChoices ReadSnapshotChoices() {
    TSnapshotChoices c;
    c.FullSize = settings::ReadBool("snapFullSize");
    c.SmallSize = settings::ReadBool("snapSmallSize");
    c.Bmp = settings::ReadBool("snapBmp");
    c.Jpg = settings::ReadBool("snapJpg");
    c.Quality = settings::ReadInteger("jpgCmp");
    return c;
}

std::string SnapshotFileName(const std::string& size, const std::string& extension, int number) {
    // Number 1 has no suffix: ("full", ".bmp", 1) gives "Snapshot_full.bmp" and ("small", ".jpg",
    // 3) gives "Snapshot_small_3.jpg".
    return "Snapshot_" + size + (number > 1 ? "_" + std::to_string(number) : std::string()) + extension;
}

// The loop only ends on a free number. A `from` below 1 starts at 1.
int FreeSnapshotNumber(const std::string& folder, int from) {
    // The four files of a number belong together, so a number is free only when all are.
    for (int n = std::max(1, from);; ++n) {
        // Even if Snapshot_small_2.jpg is the only file present, number 2 counts as taken.
        bool taken = false;
        for (const TSnapshotFile& f : kFiles)
            taken = taken || FileExists(folder + SnapshotFileName(f.size, f.extension, n));
        if (!taken) return n;
    }
}

std::vector<std::string> WriteSnapshotFiles(const TBitmap& full, const TBitmap& small, const std::string& folder,
                                            const TSnapshotChoices& choices) {
    std::vector<std::string> written;
    // Stays 0 until the first file is about to be written, so a snapshot that writes nothing never
    // scans the folder.
    int number = 0;
    for (const TSnapshotFile& f : kFiles) {
        const bool isFull = std::strcmp(f.size, "full") == 0, jpeg = std::strcmp(f.extension, ".jpg") == 0;
        const TBitmap& picture = isFull ? full : small;
        // A file is skipped when its size switch or its format switch is off, or when its picture
        // is empty. A skipped file claims no number.
        if (!(isFull ? choices.FullSize : choices.SmallSize) || !(jpeg ? choices.Jpg : choices.Bmp) || picture.Empty())
            continue;
        std::string bytes;
        if (jpeg) {
            bytes = EncodeJpeg(picture, choices.Quality);
        } else {
            // BMP encoding reads the bitmap while holding its recursive canvas lock.
            std::lock_guard<std::recursive_mutex> lock(picture.CanvasLock());
            bytes = EncodeBmp(picture);
        }
        // The number is chosen once, on the first file written; the later files reuse it.
        if (number == 0) number = FreeSnapshotNumber(folder);
        std::string path = folder + SnapshotFileName(f.size, f.extension, number);
        // Another snapshot (another window, another instance) took the name since.
        while (!WriteNewFile(path, bytes)) {
            // The search starts above the taken number, so files already written stay under the
            // old number while the rest of the snapshot moves on.
            number = FreeSnapshotNumber(folder, number + 1);
            path = folder + SnapshotFileName(f.size, f.extension, number);
        }
        written.push_back(path);
    }
    return written;
}

std::vector<std::string> SaveSnapshot(const TBitmap& full, const TBitmap& small) {
    const std::string folder = EnsureOutputFolder("SnapOutPutDir");
    // The choices are read anew at each snapshot, so a change in the preferences applies to the
    // next one.
    return WriteSnapshotFiles(full, small, folder, ReadSnapshotChoices());
}

std::string SnapshotSavedText(const std::vector<std::string>& written) {
    // An empty list means no file passed its switches or every chosen picture was empty.
    if (written.empty()) return "No snapshot saved: no picture size or format is chosen in the preferences.";
    std::string names;
    for (const std::string& path : written) names += (names.empty() ? "" : ", ") + ExtractFileName(path);
    // The folder shown is taken from the first path; all files of one call share the same folder.
    return "Snapshot saved in " + ExtractFilePath(written.front()) + ": " + names;
}

}  // namespace vexlo

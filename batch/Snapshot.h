#pragma once
// Still pictures of what is shown: BMP and/or JPEG, full and/or small, into the snapshot
// folder. Each snapshot takes a number of its own, so that none replaces an earlier one.
#include <string>
#include <vector>

#include "media/Bitmap.h"

namespace vexlo {

struct TSnapshotChoices {
    bool FullSize = true, SmallSize = true, Bmp = true, Jpg = true;
    int Quality = 30;  // JPEG, 1..100
};

// The switches and quality as stored now (section "settings"; exactly 1 means on).
TSnapshotChoices ReadSnapshotChoices();

// "Snapshot_full.bmp" for the first snapshot, "Snapshot_full_2.bmp" for the second, ...;
// size is "full" or "small", extension with its dot.
std::string SnapshotFileName(const std::string& size, const std::string& extension, int number);
// The lowest number from `from` on whose four files are all absent from folder.
int FreeSnapshotNumber(const std::string& folder, int from = 1);

// Writes each file whose size and format switches are both on, in the order full BMP,
// small BMP, full JPEG, small JPEG, into folder (with a trailing '/'), all under the first
// free number. An existing file is never replaced: one that appears meanwhile moves the rest
// of the snapshot to the next free number. An empty picture writes none of its files.
// Throws on the first file that cannot be written; those before it stay. Returns the paths
// written.
std::vector<std::string> WriteSnapshotFiles(const TBitmap& full, const TBitmap& small, const std::string& folder,
                                            const TSnapshotChoices& choices);

// The snapshot folder (created, or the default with its warning) and the files above,
// with the stored choices.
std::vector<std::string> SaveSnapshot(const TBitmap& full, const TBitmap& small);

// One line for the status line: where the snapshot's files went, or that none was written.
std::string SnapshotSavedText(const std::vector<std::string>& written);

}  // namespace vexlo

#pragma once
// Where a job writes until its file is whole: a hidden file beside the destination,
// ".NAME.PID.vexlo-part", which gets a final name only when the job has ended well or was
// stopped with its file completed. A name that exists is never replaced, and a run killed
// outright leaves only a hidden file, which a later run writing into that folder removes.
#include <string>
#include <vector>

namespace vexlo {

// The hidden file that process `pid` writes for `destination`, in the same folder. A long
// name gives way (at a whole character) so that the part file's name fits the file system.
std::string PartFileName(const std::string& destination, long pid);
// The same for this process.
std::string PartFileName(const std::string& destination);
// The process that wrote the part file of that name (a bare name or a path); 0 when the
// name is not one of ours.
long PartFileOwner(const std::string& name);
// Removes the part files in `folder` whose process has gone; the paths removed.
std::vector<std::string> RemoveOrphanedPartFiles(const std::string& folder);

// The text with the part file's path shown as the destination's, for messages of the
// libraries that name the file they were writing.
std::string ShownAsDestination(std::string text, const std::string& partFile, const std::string& destination);

// Moves `from` to `to` unless a file of that name exists (then false with errno EEXIST);
// false with errno on any other failure.
bool RenameNoReplace(const std::string& from, const std::string& to);
// The same for file systems that do not know RENAME_NOREPLACE: a hard link where they have
// those, else an exclusive create that holds the name while the file is moved onto it.
bool RenameNoReplaceFallback(const std::string& from, const std::string& to);

// Gives a job's part file its final name: `planned` when it is free at this moment, else
// the first free name MakeDestinationNameIn gives for the source and suffix in the same
// folder. The name given; empty with `error` (the system's text) when none could be.
std::string GiveFinalName(const std::string& partFile, const std::string& planned, const std::string& sourceFile,
                          const std::string& suffix, std::string& error);

}  // namespace vexlo

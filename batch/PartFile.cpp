/*
 * Names the hidden part files that tasks write, removes those left by dead processes, and moves a
 * finished part file to its final name without replacing an existing file. The writer's pid is put
 * in the name, and PartFileOwner reads it back. GiveFinalName retries with fresh names from
 * MakeDestinationNameIn while the planned one is taken.
 */
#include "batch/PartFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "batch/DestinationName.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo {
namespace {

const char kPartSuffix[] = ".vexlo-part";

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string PartFileName(const std::string& destination, long pid) {
    const std::string folder = ExtractFilePath(destination);
    const std::string tail = "." + std::to_string(pid) + kPartSuffix;
    const size_t limit = FileNameLimit(folder.empty() ? "." : folder);
    // Room for the destination's name after the leading dot and the tail: a limit of 255 with pid
    // 1234 gives the 16-byte tail ".1234.vexlo-part" and 238 bytes of room.
    const size_t room = limit > tail.size() + 1 ? limit - tail.size() - 1 : 0;
    return folder + "." + Utf8LeftBytes(ExtractFileName(destination), room) + tail;
}

std::string PartFileName(const std::string& destination) { return PartFileName(destination, ::getpid()); }

long PartFileOwner(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t suffix = sizeof kPartSuffix - 1;
    if (name.size() < suffix + 3 || name[0] != '.' || name.compare(name.size() - suffix, suffix, kPartSuffix) != 0)
        return 0;
    const std::string head = name.substr(0, name.size() - suffix);
    const size_t dot = head.rfind('.');
    // The pid is the digits after the last dot before the suffix. It has at most 9 digits, so the
    // sum fits a long; no digits or a non-digit gives 0.
    if (dot == 0 || dot == std::string::npos || dot + 1 == head.size() || head.size() - dot - 1 > 9) return 0;
    long pid = 0;
    for (size_t i = dot + 1; i < head.size(); ++i) {
        if (head[i] < '0' || head[i] > '9') return 0;
        pid = pid * 10 + (head[i] - '0');
    }
    return pid;
}

std::vector<std::string> RemoveOrphanedPartFiles(const std::string& folder) {
    std::vector<std::string> removed;
    const std::string dir = IncludeTrailingSlash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return removed;
    const long self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const long pid = PartFileOwner(e->d_name);
        // A process of another user answers EPERM: it is alive.
        if (pid <= 0 || pid == self || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = dir + e->d_name;
        if (IsRegularFile(path) && ::unlink(path.c_str()) == 0) removed.push_back(path);
    }
    ::closedir(d);
    return removed;
}

std::string ShownAsDestination(std::string text, const std::string& partFile, const std::string& destination) {
    if (partFile.empty()) return text;
    // Searching resumes past the inserted destination, so a destination that contains the
    // part-file name is not replaced twice.
    for (size_t at = 0; (at = text.find(partFile, at)) != std::string::npos; at += destination.size())
        text.replace(at, partFile.size(), destination);
    return text;
}

bool RenameNoReplaceFallback(const std::string& from, const std::string& to) {
    // link never replaces an existing name; the part name is dropped only once the new one exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // No hard links (FAT and the like): an exclusive create holds the name; the rename then
    // replaces only that empty file of our own.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // The kernel answers EEXIST for a taken target; only the errors meaning the flag or call is
    // unsupported reach the fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    return RenameNoReplaceFallback(from, to);
}

std::string GiveFinalName(const std::string& partFile, const std::string& planned, const std::string& sourceFile,
                          const std::string& suffix, std::string& error) {
    const std::string folder = ExtractFilePath(planned);
    std::set<std::string> taken;
    std::string candidate = planned;
    // Each round either names the file or finds one more name taken; the bound only
    // guards against a folder that fills as fast as we look.
    for (int round = 0; round < 10000; ++round) {
        // EEXIST adds the candidate to taken for the next name; any other error ends with its text
        // and an empty result.
        if (RenameNoReplace(partFile, candidate)) return candidate;
        if (errno != EEXIST) {
            error = std::strerror(errno);
            return "";
        }
        taken.insert(candidate);
        candidate = MakeDestinationNameIn(folder, sourceFile, suffix, taken);
    }
    error = std::strerror(EEXIST);
    return "";
}

}  // namespace vexlo

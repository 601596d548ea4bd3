#include "support/SmallDisk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vexlo::test {

SmallDisk::SmallDisk(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // Detached, so that a file a test left open cannot keep the folder from going.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace vexlo::test

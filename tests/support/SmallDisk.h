#pragma once
// A tiny file system of its own for a test, to fill up on purpose: a tmpfs of the given size
// mounted on a fresh folder and taken down again with everything on it. Mounting needs
// privileges; Mounted() tells whether it worked, so the test can skip.
#include <string>

#include "support/TempDir.h"

namespace vexlo::test {

class SmallDisk {
public:
    explicit SmallDisk(const std::string& size);  // "64k", "2m"
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // The mounted folder with a trailing '/'.
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace vexlo::test

/*
 * Keeps one decoded watermark image and hands out shared pointers to it. The image is read again
 * when the path, or the file's modification time, size or inode, differs from the last read. The
 * mutex covers the whole of Get, decoding included.
 */
#include "edit/WatermarkImageCache.h"

#include <sys/stat.h>

namespace vexlo {

std::shared_ptr<const TWatermarkImage> TWatermarkImageCache::Get(const std::string& path) {
    std::lock_guard lock(mutex_);
    struct stat st {};
    // When stat fails, nothing is compared and the file is loaded again, which throws for a
    // missing file.
    if (::stat(path.c_str(), &st) == 0) {
        const int64_t modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (image_ && path == path_ && modified == modified_ && st.st_size == size_ &&
            static_cast<int64_t>(st.st_ino) == inode_)
            return image_;
        modified_ = modified;
        size_ = st.st_size;
        inode_ = static_cast<int64_t>(st.st_ino);
    }
    // The old entry is dropped before loading, so a throw leaves nothing cached.
    image_.reset();
    path_.clear();
    auto image = std::make_shared<const TWatermarkImage>(LoadWatermarkImage(path));  // a missing file throws here
    path_ = path;
    image_ = image;
    return image;
}

void TWatermarkImageCache::Clear() {
    std::lock_guard lock(mutex_);
    image_.reset();
    path_.clear();
}

}  // namespace vexlo

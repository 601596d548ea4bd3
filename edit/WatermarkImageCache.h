#pragma once
// The watermark image of one job (or one preview window), read from its file once
// instead of for every frame. A different path, or a file changed on disk, is read again at
// the next request, so a changed setting takes effect on the next frame.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "edit/WatermarkImage.h"

namespace vexlo {

class TWatermarkImageCache {
public:
    // The image; throws EBitmapError naming the file when it cannot be read or decoded
    // (nothing is kept then, so the next frame tries again).
    std::shared_ptr<const TWatermarkImage> Get(const std::string& path);
    void Clear();

private:
    std::mutex mutex_;
    std::string path_;
    int64_t modified_ = 0, size_ = 0, inode_ = 0;
    std::shared_ptr<const TWatermarkImage> image_;
};

}  // namespace vexlo

#pragma once
// The engine's picture: 24-bit BGR rows, top row first, each row padded to 4 bytes.
// The hook hands decoded frames to effects in this form; windows wrap the same memory.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace vexlo {

// The scaler writes and reads pictures in SIMD blocks of 16 BGR pixels (48 bytes) that run
// past the end of the last row: 24 bytes at widths of 16n + 8, 44 at a width of 1. Every
// bitmap therefore keeps slack after its pixels, the media libraries' own input padding
// (64 bytes) on top of one such block, and starts on the libraries' alignment.
constexpr size_t kBitmapPadding = 128;
constexpr size_t kBitmapAlignment = 64;

// A rectangle of picture pixels; the right column and the bottom row are outside it.
struct TBitmapRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    int Width() const { return Right > Left ? Right - Left : 0; }
    int Height() const { return Bottom > Top ? Bottom - Top : 0; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    // An empty rectangle lies inside every rectangle.
    bool Contains(const TBitmapRect& r) const {
        return r.Empty() || (r.Left >= Left && r.Top >= Top && r.Right <= Right && r.Bottom <= Bottom);
    }
    bool operator==(const TBitmapRect&) const = default;
};

template <class T>
struct TBitmapAllocator {
    using value_type = T;
    TBitmapAllocator() = default;
    template <class U>
    TBitmapAllocator(const TBitmapAllocator<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kBitmapAlignment}));
    }
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{kBitmapAlignment}); }
    template <class U>
    bool operator==(const TBitmapAllocator<U>&) const {
        return true;
    }
};

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height) { SetSize(width, height); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    // Reallocates when the size changes; new pixels are black.
    void SetSize(int width, int height) {
        if (width < 0) width = 0;
        if (height < 0) height = 0;
        if (width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        stride_ = (width * 3 + 3) & ~3;
        size_ = static_cast<size_t>(stride_) * static_cast<size_t>(height);
        // A fresh buffer rather than assign(), which keeps the old capacity: a bitmap set
        // to 0 x 0 when its task ends gives its memory back.
        pixels_ = decltype(pixels_)(size_ + kBitmapPadding, 0);
    }

    uint8_t* ScanLine(int y) { return pixels_.data() + static_cast<size_t>(y) * stride_; }
    const uint8_t* ScanLine(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }
    uint8_t* Bits() { return pixels_.data(); }
    const uint8_t* Bits() const { return pixels_.data(); }
    // The pixel rows (stride x height), without the padding that follows them.
    size_t ByteSize() const { return size_; }

    // The canvas lock: held while one thread draws into or copies the picture.
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }
    std::recursive_mutex& CanvasLock() const { return lock_; }

    TBitmap(const TBitmap& o)
        : width_(o.width_), height_(o.height_), stride_(o.stride_), size_(o.size_), pixels_(o.pixels_) {}
    TBitmap& operator=(const TBitmap& o) {
        if (this != &o) {
            width_ = o.width_;
            height_ = o.height_;
            stride_ = o.stride_;
            size_ = o.size_;
            pixels_ = o.pixels_;
        }
        return *this;
    }

private:
    int width_ = 0, height_ = 0, stride_ = 0;
    size_t size_ = 0;
    std::vector<uint8_t, TBitmapAllocator<uint8_t>> pixels_;
    mutable std::recursive_mutex lock_;
};

}  // namespace vexlo

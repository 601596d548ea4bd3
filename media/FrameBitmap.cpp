#include "media/FrameBitmap.h"

#include <algorithm>
#include <cstring>

namespace vexlo {

// The scaler runs its SIMD blocks past the last row of the bitmaps it writes and reads.
static_assert(kBitmapPadding >= AV_INPUT_BUFFER_PADDING_SIZE && kBitmapAlignment >= 32);

namespace {
// The flags the filter graph converts with by default: they keep the fast SIMD paths, which
// accurate rounding and full-chroma interpolation would turn off (4 times slower at 720p).
constexpr int kHookScaleFlags = SWS_BICUBIC;

// The planar 8-bit YUV layouts decoders give: three planes of one byte per sample.
bool RegionFormat(int pixFmt) {
    switch (pixFmt) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUV411P:
            return true;
        default:
            return false;
    }
}

int ShiftUp(int v, int shift) { return -((-v) >> shift); }

// The part a region's pixels depend on in the scalers: a margin around it for the filter taps
// and for the last rows, which the library converts apart from the rows above them, aligned
// so that the library's SIMD blocks and chroma phases fall as in the whole picture.
TBitmapRect Surroundings(const TBitmapRect& r, int width, int height) {
    TBitmapRect e;
    e.Left = std::max(0, r.Left - 32) & ~31;
    e.Top = std::max(0, r.Top - 16) & ~15;
    e.Right = std::min(width, (r.Right + 32 + 31) & ~31);
    e.Bottom = std::min(height, (r.Bottom + 16 + 15) & ~15);
    return e;
}

SwsContext* Cached(ff::SwsPtr& slot, int key[3], int w, int h, AVPixelFormat src, AVPixelFormat dst, int fmtKey) {
    if (!slot || key[0] != w || key[1] != h || key[2] != fmtKey) {
        slot.reset(ff::swscale.sws_getContext(w, h, src, w, h, dst, kHookScaleFlags, nullptr, nullptr, nullptr));
        key[0] = w;
        key[1] = h;
        key[2] = fmtKey;
    }
    return slot.get();
}
}  // namespace

bool TFrameBitmap::Convert(const uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height) {
    bitmap_.SetSize(width, height);
    if (pixFmt == AV_PIX_FMT_BGR24 && width % 2 == 0 && height % 2 == 0 && linesize[0] == bitmap_.Stride()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap_.ScanLine(y), data[0] + static_cast<ptrdiff_t>(y) * linesize[0], bitmap_.Stride());
        return true;
    }
    SwsContext* sws =
        Cached(toRgb_, toKey_, width, height, static_cast<AVPixelFormat>(pixFmt), AV_PIX_FMT_BGR24, pixFmt);
    if (!sws) return false;
    ScaleToBitmap(sws, data, linesize, {0, 0, width, height});
    return true;
}

bool TFrameBitmap::WriteBack(uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height) {
    if (bitmap_.Width() != width || bitmap_.Height() != height) return false;
    if (pixFmt == AV_PIX_FMT_BGR24) {
        for (int y = 0; y < height; ++y)
            std::memcpy(data[0] + static_cast<ptrdiff_t>(y) * linesize[0], bitmap_.ScanLine(y),
                        static_cast<size_t>(width) * 3);
        return true;
    }
    SwsContext* sws =
        Cached(fromRgb_, fromKey_, width, height, AV_PIX_FMT_BGR24, static_cast<AVPixelFormat>(pixFmt), pixFmt);
    if (!sws) return false;
    const uint8_t* src[4] = {bitmap_.Bits(), nullptr, nullptr, nullptr};
    int srcStride[4] = {bitmap_.Stride(), 0, 0, 0};
    ff::swscale.sws_scale(sws, src, srcStride, 0, height, data, linesize);
    return true;
}

bool TFrameBitmap::RegionsSupported(int pixFmt, int width, int height) {
    return RegionFormat(pixFmt) && width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

TBitmapRect TFrameBitmap::RoundOut(int pixFmt, int width, int height, const TBitmapRect& wanted) {
    const AVPixFmtDescriptor* d = ff::avutil.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixFmt));
    const int gx = d ? 1 << d->log2_chroma_w : 1, gy = d ? 1 << d->log2_chroma_h : 1;
    TBitmapRect r;
    r.Left = std::max(wanted.Left, 0) / gx * gx;
    r.Top = std::max(wanted.Top, 0) / gy * gy;
    r.Right = static_cast<int>(std::min<int64_t>(width, (static_cast<int64_t>(wanted.Right) + gx - 1) / gx * gx));
    r.Bottom = static_cast<int>(std::min<int64_t>(height, (static_cast<int64_t>(wanted.Bottom) + gy - 1) / gy * gy));
    if (wanted.Empty() || r.Empty()) return {};
    return r;
}

bool TFrameBitmap::ConvertRegion(const uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height,
                                 const TBitmapRect& region) {
    bitmap_.SetSize(width, height);
    const TBitmapRect r = RoundOut(pixFmt, width, height, region);
    if (r.Empty()) return true;
    const TBitmapRect e = Surroundings(r, width, height);
    const AVPixFmtDescriptor* d = ff::avutil.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixFmt));
    const uint8_t* src[4] = {};
    for (int p = 0; p < 3; ++p) {
        const int hs = p ? d->log2_chroma_w : 0, vs = p ? d->log2_chroma_h : 0;
        src[p] = data[p] + static_cast<ptrdiff_t>(e.Top >> vs) * linesize[p] + (e.Left >> hs);
    }
    SwsContext* sws =
        Cached(toRgb_, toKey_, e.Width(), e.Height(), static_cast<AVPixelFormat>(pixFmt), AV_PIX_FMT_BGR24, pixFmt);
    if (!sws) return false;
    ScaleToBitmap(sws, src, linesize, e);
    return true;
}

void TFrameBitmap::ScaleToBitmap(SwsContext* sws, const uint8_t* const src[4], const int linesize[4],
                                 const TBitmapRect& e) {
    // The library's SIMD conversion works in blocks of 8 pixels and leaves out the last pixels
    // of a row ending inside a block when the rows lie closer together than whole blocks, as
    // the bitmap's do at widths of 8n + 2, 4 or 6 (854 for one): those rows go through rows of
    // whole blocks first.
    const int blockRow = (e.Width() + 7) / 8 * 8 * 3;
    if (blockRow <= bitmap_.Stride() - e.Left * 3) {
        uint8_t* dst[4] = {bitmap_.ScanLine(e.Top) + static_cast<ptrdiff_t>(e.Left) * 3, nullptr, nullptr, nullptr};
        int dstStride[4] = {bitmap_.Stride(), 0, 0, 0};
        ff::swscale.sws_scale(sws, src, linesize, 0, e.Height(), dst, dstStride);
        return;
    }
    const int stride = (blockRow + 63) & ~63;
    const size_t size = static_cast<size_t>(stride) * e.Height() + kBitmapPadding;
    if (rows_.size() < size) rows_.resize(size);
    uint8_t* dst[4] = {rows_.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    ff::swscale.sws_scale(sws, src, linesize, 0, e.Height(), dst, dstStride);
    for (int y = 0; y < e.Height(); ++y)
        std::memcpy(bitmap_.ScanLine(e.Top + y) + static_cast<ptrdiff_t>(e.Left) * 3,
                    rows_.data() + static_cast<size_t>(y) * stride, static_cast<size_t>(e.Width()) * 3);
}

bool TFrameBitmap::WriteBackRegion(uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height,
                                   const TBitmapRect& region) {
    if (bitmap_.Width() != width || bitmap_.Height() != height) return false;
    const TBitmapRect r = RoundOut(pixFmt, width, height, region);
    if (r.Empty()) return true;
    const TBitmapRect e = Surroundings(r, width, height);
    const AVPixFmtDescriptor* d = ff::avutil.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixFmt));
    int strides[4] = {}, rows[3] = {};
    size_t offsets[3] = {}, total = 0;
    for (int p = 0; p < 3; ++p) {
        const int hs = p ? d->log2_chroma_w : 0, vs = p ? d->log2_chroma_h : 0;
        strides[p] = (ShiftUp(e.Width(), hs) + 63) & ~63;
        rows[p] = ShiftUp(e.Height(), vs);
        offsets[p] = total;
        total += static_cast<size_t>(strides[p]) * rows[p];
    }
    if (planes_.size() < total + kBitmapPadding) planes_.resize(total + kBitmapPadding);
    uint8_t* planes[4] = {planes_.data() + offsets[0], planes_.data() + offsets[1], planes_.data() + offsets[2],
                          nullptr};
    SwsContext* sws =
        Cached(fromRgb_, fromKey_, e.Width(), e.Height(), AV_PIX_FMT_BGR24, static_cast<AVPixelFormat>(pixFmt), pixFmt);
    if (!sws) return false;
    const uint8_t* src[4] = {bitmap_.ScanLine(e.Top) + static_cast<ptrdiff_t>(e.Left) * 3, nullptr, nullptr, nullptr};
    int srcStride[4] = {bitmap_.Stride(), 0, 0, 0};
    ff::swscale.sws_scale(sws, src, srcStride, 0, e.Height(), planes, strides);
    // Only the region's own samples go into the frame.
    for (int p = 0; p < 3; ++p) {
        const int hs = p ? d->log2_chroma_w : 0, vs = p ? d->log2_chroma_h : 0;
        const int x0 = r.Left >> hs, x1 = ShiftUp(r.Right, hs), y0 = r.Top >> vs, y1 = ShiftUp(r.Bottom, vs);
        const int ex = e.Left >> hs, ey = e.Top >> vs;
        for (int y = y0; y < y1; ++y)
            std::memcpy(data[p] + static_cast<ptrdiff_t>(y) * linesize[p] + x0,
                        planes[p] + static_cast<ptrdiff_t>(y - ey) * strides[p] + (x0 - ex),
                        static_cast<size_t>(x1 - x0));
    }
    return true;
}

void TFrameBitmap::Reset() {
    bitmap_.SetSize(0, 0);
    toRgb_.reset();
    fromRgb_.reset();
    toKey_[0] = toKey_[1] = toKey_[2] = -1;
    fromKey_[0] = fromKey_[1] = fromKey_[2] = -1;
    decltype(planes_)().swap(planes_);
    decltype(rows_)().swap(rows_);
}

}  // namespace vexlo

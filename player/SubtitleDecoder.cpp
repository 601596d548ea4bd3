// Bitmap subtitles: the decoding thread, the four-slot subpicture queue, and blending a due
// subpicture into a planar YUV 4:2:0 picture.
#include <algorithm>

#include "player/Playback.h"

namespace vexlo {
namespace {

// One palette colour as Y, U, V and alpha.
struct Yuva {
    uint8_t y, u, v, a;
};

// Studio-range coefficients, as DVD palettes are meant.
Yuva FromArgb(uint32_t argb) {
    // For example, white 0xFFFFFFFF gives Y (220*255+128)/256+16 = 235 with U and V at 128, and
    // black gives Y 16.
    const int a = (argb >> 24) & 0xFF, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    Yuva c;
    c.y = static_cast<uint8_t>(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
    c.u = static_cast<uint8_t>(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
    c.v = static_cast<uint8_t>(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
    c.a = static_cast<uint8_t>(a);
    return c;
}

// Y goes in the top byte and alpha in the lowest, and Unpack reverses this.
uint32_t Pack(Yuva c) {
    return static_cast<uint32_t>(c.y) << 24 | static_cast<uint32_t>(c.u) << 16 | static_cast<uint32_t>(c.v) << 8 | c.a;
}

Yuva Unpack(uint32_t p) {
    return Yuva{static_cast<uint8_t>(p >> 24), static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                static_cast<uint8_t>(p)};
}

// Mixes one paletted rectangle into the picture, clipped to it; chroma takes the mean of the
// 2 x 2 luma pixels it covers (pixels outside the rectangle count as transparent).
void BlendRect(AVFrame* f, int width, int height, const AVSubtitleRect* r, const std::vector<uint32_t>& palette) {
    if (!r->data[0] || r->w <= 0 || r->h <= 0) return;
    // Points outside the rectangle or past the palette return alpha 0 and leave c as the caller's
    // zeros, so they add nothing.
    auto alphaAt = [&](int px, int py, Yuva& c) -> int {
        int rx = px - r->x, ry = py - r->y;
        if (rx < 0 || ry < 0 || rx >= r->w || ry >= r->h) return 0;
        uint8_t index = r->data[0][static_cast<size_t>(ry) * r->linesize[0] + rx];
        if (index >= palette.size()) return 0;
        c = Unpack(palette[index]);
        return c.a;
    };
    // The caller passes an even width and height, so the clipped area stays within the 4:2:0
    // planes.
    const int x0 = std::max(0, r->x), y0 = std::max(0, r->y);
    const int x1 = std::min(width, r->x + r->w), y1 = std::min(height, r->y + r->h);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = x0; x < x1; ++x) {
            Yuva c{};
            int a = alphaAt(x, y, c);
            // With rounding, a = 255 gives c.y exactly. For a = 128 over 16 with c.y 235:
            // (16*127+235*128+127)/255 = 126.
            if (a) row[x] = static_cast<uint8_t>((row[x] * (255 - a) + c.y * a + 127) / 255);
        }
    }
    // Each chroma sample covers luma rows 2cy and 2cy+1. For example, y0 3 and y1 8 give cy 1 to
    // 3.
    for (int cy = y0 / 2; cy * 2 < y1; ++cy) {
        uint8_t* urow = f->data[1] + static_cast<ptrdiff_t>(cy) * f->linesize[1];
        uint8_t* vrow = f->data[2] + static_cast<ptrdiff_t>(cy) * f->linesize[2];
        for (int cx = x0 / 2; cx * 2 < x1; ++cx) {
            int sumA = 0, sumU = 0, sumV = 0;
            for (int k = 0; k < 4; ++k) {
                Yuva c{};
                int a = alphaAt(cx * 2 + (k & 1), cy * 2 + (k >> 1), c);
                sumA += a;
                sumU += c.u * a;
                sumV += c.v * a;
            }
            if (!sumA) continue;
            // 1020 is four times 255, the alpha of four opaque pixels. When all four are opaque,
            // the old chroma is replaced by the mean of their U values.
            urow[cx] = static_cast<uint8_t>((urow[cx] * (1020 - sumA) + sumU + 510) / 1020);
            vrow[cx] = static_cast<uint8_t>((vrow[cx] * (1020 - sumA) + sumV + 510) / 1020);
        }
    }
}

}  // namespace

void TPlayback::SubtitleThread() {
    AVCodecContext* ctx = subtitleCodec_.get();
    const AVRational tb = subtitleStream_->time_base;
    while (!abortRequest_) {
        // While paused, decoding waits, unless a seek made while paused needs its picture.
        while (paused_ && !seekWhilePaused_ && !subtitleq_.Aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TPacketQueue::TItem item;
        // A negative result means the queue was aborted, which ends the thread.
        if (subtitleq_.Get(item, true) < 0) break;
        if (item.Kind == TPacketQueue::pkFlush) {
            // Subpictures decoded before a seek are dropped along with the decoder state.
            ff::avcodec.avcodec_flush_buffers(ctx);
            FreeSubPictures();
            continue;
        }
        if (!item.Packet) continue;
        {
            std::unique_lock<std::mutex> lock(subpMutex_);
            // Waiting for a free slot before decoding means every decoded subtitle has somewhere
            // to go. Freeing slots notifies subpCond_.
            subpCond_.wait(lock, [&] { return subpqSize_ < kSubPictures || abortRequest_ || subtitleq_.Aborted(); });
            if (abortRequest_ || subtitleq_.Aborted()) break;
        }
        AVSubtitle sub{};
        int got = 0;
        if (ff::avcodec.avcodec_decode_subtitle2(ctx, &sub, &got, item.Packet.get()) < 0 || !got) continue;
        // A non-zero format is text, which is freed and skipped. Only bitmaps are blended.
        if (sub.format != 0) {
            ff::avcodec.avsubtitle_free(&sub);
            continue;
        }
        // The subtitle's own pts is in AV_TIME_BASE units (2500000 gives 2.5 s). Otherwise the
        // packet's pts in the stream time base is used, and otherwise 0.
        double pts = 0;
        if (sub.pts != AV_NOPTS_VALUE)
            pts = sub.pts / static_cast<double>(AV_TIME_BASE);
        else if (item.Packet->pts != AV_NOPTS_VALUE)
            pts = item.Packet->pts * av_q2d(tb);
        // There is one palette per rectangle at the same index. A rectangle without palette data
        // gets an empty one, so none of its pixels draw.
        std::vector<std::vector<uint32_t>> palettes(sub.num_rects);
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect* r = sub.rects[i];
            if (r->type != SUBTITLE_BITMAP || !r->data[1]) continue;
            const uint32_t* pal = reinterpret_cast<const uint32_t*>(r->data[1]);
            // Each colour is converted once here rather than once for every pixel.
            for (int c = 0; c < std::min(r->nb_colors, 256); ++c) palettes[i].push_back(Pack(FromArgb(pal[c])));
        }
        std::lock_guard<std::mutex> lock(subpMutex_);
        TSubPicture& sp = subpq_[subpqWrite_];
        sp.Pts = pts;
        // The slot takes over the rectangles' memory, which avsubtitle_free releases later in
        // BlendDueSubtitle or FreeSubPictures.
        sp.Sub = sub;
        sp.Used = true;
        sp.Yuva = std::move(palettes);
        subpqWrite_ = (subpqWrite_ + 1) % kSubPictures;
        ++subpqSize_;
    }
}

void TPlayback::BlendDueSubtitle(AVFrame* frame, double pts) {
    std::unique_lock<std::mutex> lock(subpMutex_);
    bool dropped = false;
    while (subpqSize_ > 0) {
        TSubPicture& head = subpq_[subpqRead_];
        // The head expires after its end time: Pts 10 s with end_display_time 3000 is dropped once
        // pts passes 13. It is also dropped when the next subpicture has started, say at 12, even
        // though its own end is later.
        bool drop = pts > head.Pts + head.Sub.end_display_time / 1000.0;
        if (!drop && subpqSize_ > 1) {
            const TSubPicture& next = subpq_[(subpqRead_ + 1) % kSubPictures];
            drop = pts > next.Pts + next.Sub.start_display_time / 1000.0;
        }
        if (!drop) break;
        ff::avcodec.avsubtitle_free(&head.Sub);
        head.Used = false;
        head.Yuva.clear();
        subpqRead_ = (subpqRead_ + 1) % kSubPictures;
        --subpqSize_;
        dropped = true;
    }
    if (subpqSize_ > 0) {
        TSubPicture& head = subpq_[subpqRead_];
        // av_frame_make_writable gives the frame its own buffer first if it is shared. A head
        // whose start has not come yet is kept but not drawn.
        if (pts >= head.Pts + head.Sub.start_display_time / 1000.0 && ff::avutil.av_frame_make_writable(frame) >= 0) {
            const int w = frame->width & ~1, h = frame->height & ~1;
            for (unsigned i = 0; i < head.Sub.num_rects; ++i)
                if (head.Sub.rects[i]->type == SUBTITLE_BITMAP && i < head.Yuva.size())
                    BlendRect(frame, w, h, head.Sub.rects[i], head.Yuva[i]);
        }
    }
    // The mutex is released before notifying, and the notify is sent only when a slot was freed,
    // to wake a SubtitleThread waiting for one.
    lock.unlock();
    if (dropped) subpCond_.notify_all();
}

// Every used slot is freed and the ring is emptied. The notify lets a decoder waiting for a slot
// go on or see the abort.
void TPlayback::FreeSubPictures() {
    {
        std::lock_guard<std::mutex> lock(subpMutex_);
        for (auto& sp : subpq_) {
            if (sp.Used) ff::avcodec.avsubtitle_free(&sp.Sub);
            sp.Used = false;
            sp.Yuva.clear();
        }
        subpqRead_ = subpqWrite_ = subpqSize_ = 0;
    }
    subpCond_.notify_all();
}

}  // namespace vexlo

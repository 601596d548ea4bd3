/*
 * Reads a watermark image file into a 24-bit picture with an optional alpha plane. Files that
 * begin with the "BM" signature go to LoadBmpFile. Everything else goes to the FFmpeg libraries,
 * loaded at run time, which open the file under the file protocol alone, decode the first picture
 * of its best video stream, convert it to BGRA with swscale and split it into picture and alpha.
 * Each failure becomes an EBitmapError naming the path and the reason.
 */
#include "edit/WatermarkImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "edit/BmpFile.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegPtr.h"
#include "platform/Text.h"

namespace vexlo {

namespace {

// Being noreturn lets every check below call it as a one-line guard with no return after it.
[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw EBitmapError(Format("Cannot read the image \"%s\": %s", path.c_str(), why.c_str()));
}

// A file that cannot be opened fails here with the errno text. A file shorter than two bytes is
// not taken as BMP and goes on to the decoders.
bool IsBmp(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) Fail(path, std::strerror(errno));
    char magic[2] = {};
    return std::fread(magic, 1, 2, f.get()) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

// The first picture of the file as BGRA, by whichever image decoder the file's content asks for.
TWatermarkImage DecodeWithLibraries(const std::string& path) {
    TFFmpegLoader& loader = TFFmpegLoader::Instance();
    // The shared loader is asked to load the libraries only when they are not loaded yet, and its
    // last error becomes the message.
    if (!loader.Loaded(kConverterLibraries) && !loader.Load(kConverterLibraries)) Fail(path, loader.LastError());

    // Always the file itself: a name like "logo:v2.png" is no protocol, and the image reaches nothing else.
    AVFormatContext* opened = nullptr;
    AVDictionary* options = nullptr;
    ff::avutil.av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opening = ff::avformat.avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, &options);
    // Any option the open did not use is freed here along with the dictionary.
    ff::avutil.av_dict_free(&options);
    if (opening < 0) Fail(path, ErrorText(opening));
    ff::InputFormatPtr input(opened);
    if (int rc = ff::avformat.avformat_find_stream_info(input.get(), nullptr); rc < 0) Fail(path, ErrorText(rc));
    // A still image appears as a video stream with a single frame.
    const int stream = ff::avformat.av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) Fail(path, "it holds no picture");
    const AVCodecParameters* par = input->streams[stream]->codecpar;
    const AVCodec* codec = ff::avcodec.avcodec_find_decoder(par->codec_id);
    if (!codec) Fail(path, "no decoder for its format");
    ff::CodecContextPtr decoder(ff::avcodec.avcodec_alloc_context3(codec));
    if (!decoder) Fail(path, ErrorText(AVERROR(ENOMEM)));
    ff::avcodec.avcodec_parameters_to_context(decoder.get(), par);
    decoder->max_pixels = kMaxBmpPixels;  // a hostile header makes no giant allocation
    {
        // The lock is held only for the codec open.
        CodecLock lock;
        if (int rc = ff::avcodec.avcodec_open2(decoder.get(), codec, nullptr); rc < 0) Fail(path, ErrorText(rc));
    }

    ff::PacketPtr packet(ff::avcodec.av_packet_alloc());
    ff::FramePtr frame(ff::avutil.av_frame_alloc());
    if (!packet || !frame) Fail(path, ErrorText(AVERROR(ENOMEM)));
    int rc = 0;
    bool got = false, flushed = false;
    // Each pass receives a frame, or on EAGAIN reads one packet and sends it. At end of file a
    // null packet puts the decoder into draining, and any later EAGAIN or error ends in Fail.
    while (!got) {
        rc = ff::avcodec.avcodec_receive_frame(decoder.get(), frame.get());
        if (rc == 0) {
            got = true;
        } else if (rc == AVERROR(EAGAIN) && !flushed) {
            rc = ff::avformat.av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) {
                flushed = true;
                ff::avcodec.avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (rc < 0) Fail(path, ErrorText(rc));
            // Packets of other streams are released unsent; rc keeps the non-negative read result,
            // so they never cause a failure.
            if (packet->stream_index == stream) rc = ff::avcodec.avcodec_send_packet(decoder.get(), packet.get());
            ff::avcodec.av_packet_unref(packet.get());
            if (rc < 0) Fail(path, ErrorText(rc));
        } else {
            Fail(path, rc == AVERROR(EAGAIN) ? std::string("the file holds no whole picture") : ErrorText(rc));
        }
    }
    const int w = frame->width, h = frame->height;
    // The size is checked again on the decoded frame; the int64_t product keeps a large width
    // times height from overflowing.
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxBmpPixels) Fail(path, "the picture size is not usable");

    // Source and target sizes are equal, so this is only a pixel-format conversion, and point
    // sampling suffices.
    ff::SwsPtr sws(ff::swscale.sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                              SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) Fail(path, "its pixel format cannot be converted");
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4 + kBitmapPadding);  // slack for the SIMD rows
    uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    // The rows are packed at w * 4 bytes, so row y starts at y * w * 4, as the copy loop below
    // expects.
    int dstStride[4] = {w * 4, 0, 0, 0};
    ff::swscale.sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);

    const AVPixFmtDescriptor* desc = ff::avutil.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Alpha is kept only when the source format has an alpha channel; otherwise the alpha byte
    // that swscale writes is ignored.
    const bool hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    TWatermarkImage image;
    image.Picture.SetSize(w, h);
    if (hasAlpha) image.Alpha.resize(static_cast<size_t>(w) * h);
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgra.data() + static_cast<size_t>(y) * w * 4;
        uint8_t* d = image.Picture.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            d[x * 3] = s[x * 4], d[x * 3 + 1] = s[x * 4 + 1], d[x * 3 + 2] = s[x * 4 + 2];
            if (hasAlpha) {
                image.Alpha[static_cast<size_t>(y) * w + x] = s[x * 4 + 3];
                opaque = opaque && s[x * 4 + 3] == 255;
            }
        }
    }
    if (opaque) image.Alpha.clear();  // a plain blend is cheaper and the same
    return image;
}

}  // namespace

TWatermarkImage LoadWatermarkImage(const std::string& path) {
    if (IsBmp(path)) {
        try {
            // A BMP that LoadBmpFile rejects does not fall back to the decoders; its error is
            // raised again in the same form, naming the path.
            return {LoadBmpFile(path), {}};
        } catch (const EBitmapError& e) {
            Fail(path, e.what());
        }
    }
    return DecodeWithLibraries(path);
}

}  // namespace vexlo

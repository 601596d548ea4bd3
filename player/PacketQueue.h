#pragma once
// A queue of demultiplexed packets between the read thread and one decoder. Besides packets
// it carries flush markers (a seek happened: the decoder flushes) and empty end packets.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/FFmpegPtr.h"

namespace vexlo {

class TPacketQueue {
public:
    enum TKind { pkPacket, pkFlush, pkEnd };
    struct TItem {
        ff::PacketPtr Packet;  // none for pkFlush and pkEnd
        TKind Kind = pkPacket;
    };

    TPacketQueue() = default;
    ~TPacketQueue() { Flush(); }
    TPacketQueue(const TPacketQueue&) = delete;
    TPacketQueue& operator=(const TPacketQueue&) = delete;

    // Clears the abort flag and queues the flush marker, so the decoder starts clean.
    void Start();
    // Takes the packet's payload (pkt is left blank).
    void Put(AVPacket* pkt);
    void PutFlush() { PutItem(TItem{nullptr, pkFlush}); }
    void PutEnd() { PutItem(TItem{nullptr, pkEnd}); }
    // 1 with an item, 0 when empty and not blocking, -1 when aborted.
    int Get(TItem& item, bool block);
    void Abort();
    void Flush();

    int Count() const;
    int64_t Size() const;
    bool Aborted() const;

    // Bookkeeping bytes counted per queued item on top of its payload.
    static constexpr int kNodeBytes = 72;

private:
    void PutItem(TItem item);
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<TItem> items_;
    int64_t size_ = 0;
    bool abort_ = false;
};

}  // namespace vexlo

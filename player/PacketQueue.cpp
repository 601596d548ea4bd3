/*
 * A thread-safe queue that carries packets, flush markers and end markers from the producer to one
 * consumer, and keeps a running byte count of what it holds. Every insertion goes through PutItem,
 * which appends the item and wakes all waiters. Get takes items from the front, either polling or
 * blocking, and returns -1 once Abort has set the flag.
 */
#include "player/PacketQueue.h"

namespace vexlo {

void TPacketQueue::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abort_ = false;
    }
    PutFlush();
}

void TPacketQueue::Put(AVPacket* pkt) {
    ff::PacketPtr owned(ff::avcodec.av_packet_alloc());
    if (!owned) return;
    ff::avcodec.av_packet_move_ref(owned.get(), pkt);
    PutItem(TItem{std::move(owned), pkPacket});
}

void TPacketQueue::PutItem(TItem item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each item counts its payload plus kNodeBytes: a 1000-byte packet adds 1072, and a marker
        // adds 72.
        size_ += (item.Packet ? item.Packet->size : 0) + kNodeBytes;
        items_.push_back(std::move(item));
    }
    cond_.notify_all();
}

int TPacketQueue::Get(TItem& item, bool block) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Abort is checked before the items, so Get returns -1 even while items are still queued.
        if (abort_) return -1;
        if (!items_.empty()) {
            item = std::move(items_.front());
            items_.pop_front();
            size_ -= (item.Packet ? item.Packet->size : 0) + kNodeBytes;
            return 1;
        }
        if (!block) return 0;
        cond_.wait(lock);
    }
}

void TPacketQueue::Abort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abort_ = true;
    }
    cond_.notify_all();
}

void TPacketQueue::Flush() {
    std::deque<TItem> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The items are swapped out under the lock and freed when the function returns, after the
        // lock is released.
        old.swap(items_);
        size_ = 0;
    }
}

int TPacketQueue::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(items_.size());
}

int64_t TPacketQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

bool TPacketQueue::Aborted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abort_;
}

}  // namespace vexlo

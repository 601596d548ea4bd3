#pragma once
// The play thread's event queue (what an SDL event loop was): the pipeline posts, the play
// thread waits and handles one event at a time.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vexlo {

enum TPlayEvent {
    peAllocPicture = 24,  // a picture slot needs its surface buffers
    peRefresh = 25,       // show what is due
    peQuit = 26,          // close the file and end the play thread
    peRecreate = 27,      // re-create the drawing surface and redraw
    peRehook = 28,        // run the hook again on the shown picture and show it
    peExpose = 17,        // the host's surface needs drawing again
    peResize = 16         // the host's surface changed size
};

class TPlayEvents {
public:
    void Push(TPlayEvent e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        }
        cond_.notify_one();
    }
    TPlayEvent Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return !events_.empty(); });
        TPlayEvent e = events_.front();
        events_.pop_front();
        return e;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<TPlayEvent> events_;
};

}  // namespace vexlo

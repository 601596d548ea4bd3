#include "worker/WorkerSpares.h"

namespace vexlo {

void TWorkerSpares::Keep(size_t count) {
    while (waiting_.size() > count) waiting_.pop_back();
    while (waiting_.size() < count) {
        std::string error;
        auto spare = TWorkerProcess::Spawn(program_, error);
        // Take starts one when needed and says why it could not.
        if (!spare) return;
        waiting_.push_back(std::move(spare));
    }
}

void TWorkerSpares::Return(std::unique_ptr<TWorkerProcess> idle) { waiting_.insert(waiting_.begin(), std::move(idle)); }

std::unique_ptr<TWorkerProcess> TWorkerSpares::Take(TWorkerMessage type, const std::string& payload,
                                                    TWorkerEvents events, int64_t stallUs, std::string& error) {
    while (!waiting_.empty()) {
        std::unique_ptr<TWorkerProcess> spare = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        // One that died waiting (the memory killer, a stray signal) would fail a job it never saw.
        if (!spare->HasDied()) {
            spare->Hand(type, payload, std::move(events), stallUs);
            return spare;
        }
    }
    return TWorkerProcess::Start(program_, type, payload, std::move(events), stallUs, error);
}

}  // namespace vexlo

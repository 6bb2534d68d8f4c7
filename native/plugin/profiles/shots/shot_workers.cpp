// The owner of the screenshot batch threads: start, reap, shutdown with joins, and the detaching
// destructor at process exit.
#include "profiles/shots/shot_batch.h"

#include <stdexcept>

namespace orvane::anchor::shots {

void abandon(Batch& batch) {
    batch.abandoned.exchange(true);
    std::lock_guard guard(batch.lock);
    batch.deliver = false;
}

Workers& Workers::instance() {
    static Workers workers;
    return workers;
}

Workers::~Workers() {
    for (Entry& entry : entries_) {
        if (auto batch = entry.batch.lock())
            abandon(*batch);
        if (entry.thread.joinable())
            entry.thread.detach();
    }
    entries_.clear();
}

void Workers::reapLocked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->done->load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void Workers::start(const std::shared_ptr<Batch>& batch, std::function<void()> job) {
    std::lock_guard guard(lock_);
    if (stopping_)
        throw std::runtime_error("OBS 正在退出，不能再导入截图");
    reapLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    entries_.reserve(entries_.size() + 1); // the append below cannot fail once the thread runs
    std::thread thread([job = std::move(job), done]() mutable {
        try {
            job();
        } catch (...) {
        }
        job = nullptr; // lets go of everything the job held before reporting done
        done->store(true);
    });
    entries_.push_back(Entry{std::move(thread), batch, std::move(done)});
}

size_t Workers::shutdown() {
    std::vector<Entry> entries;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        entries.swap(entries_);
    }
    for (Entry& entry : entries)
        if (auto batch = entry.batch.lock())
            abandon(*batch);
    for (Entry& entry : entries)
        if (entry.thread.joinable())
            entry.thread.join();
    return entries.size();
}

} // namespace orvane::anchor::shots

#pragma once
// One screenshot import job, shared between the thread that runs it and the code that made it,
// and the process-wide owner of the batch threads.

#include "profiles/profile_store.h"
#include "profiles/shots/shot_engine.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::anchor::shots {

struct Batch {
    virtual ~Batch() = default;

    std::atomic<bool> cancelled{false}; // the user cancelled: stop before the next file, still review
    std::atomic<bool> abandoned{false}; // nobody wants the results: stop, no review, no more steps
    int32_t profile = 0;
    std::string name;
    std::filesystem::path modelDir;
    std::filesystem::path rulerDir;
    std::filesystem::path runtimePath;
    std::unique_ptr<Store> store;
    // Written by the batch thread during the run, read by the consumer only after it.
    std::unique_ptr<Engine> engine;
    Review review;
    std::string error;
    // Kept by the consumer of the steps, on its own thread.
    int32_t seenUsable = 0;
    int32_t seenRejected = 0;
    // The consumer clears deliver under lock when it goes away; steps are handed over under it.
    std::mutex lock;
    bool deliver = true;
};

class Workers {
public:
    static Workers& instance();

    Workers() = default;
    // At process exit: abandons what is left and lets the threads go.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs job on a thread of its own. Throws std::runtime_error "OBS 正在退出，不能再导入截图"
    // after shutdown; a thread that cannot be created propagates std::system_error.
    void start(const std::shared_ptr<Batch>& batch, std::function<void()> job);
    // Abandons every batch and joins every thread; no batch starts afterwards. Returns how many
    // threads there were.
    size_t shutdown();

private:
    struct Entry {
        std::thread thread;
        std::weak_ptr<Batch> batch;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapLocked();

    std::mutex lock_;
    std::vector<Entry> entries_;
    bool stopping_ = false;
};

// Sets abandoned and clears deliver under the batch's lock.
void abandon(Batch& batch);

} // namespace orvane::anchor::shots

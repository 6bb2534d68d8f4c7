#pragma once
// Threads kept for the engine's life that run the side tasks of each analysis pass (the
// segmentations, the work made ahead, the body channel, the forehead zones and the skin tone).
// Starting a thread for every task of every frame costs, and on a busy machine a new thread may
// start late; these are started once and only woken.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::face_detail {

// The outcome of a task run on a TaskPool. As with the future of std::async, releasing a handle
// that holds a task (destroying it or assigning another over it) waits for the task first, so a
// task may read whatever is declared before its handle.
template <class T>
class TaskResult {
public:
    TaskResult() = default;
    explicit TaskResult(std::future<T> future) : future_(std::move(future)) {}
    TaskResult(TaskResult&&) noexcept = default;
    TaskResult& operator=(TaskResult&& other) noexcept {
        if (this != &other) {
            release();
            future_ = std::move(other.future_);
        }
        return *this;
    }
    TaskResult(const TaskResult&) = delete;
    TaskResult& operator=(const TaskResult&) = delete;
    ~TaskResult() { release(); }

    bool valid() const noexcept { return future_.valid(); }
    // The task's value, or its failure thrown here; the handle holds no task afterwards.
    T get() { return future_.get(); }
    void wait() const { future_.wait(); }
    template <class Rep, class Period>
    std::future_status wait_for(const std::chrono::duration<Rep, Period>& timeout) const {
        return future_.wait_for(timeout);
    }

private:
    void release() noexcept {
        if (future_.valid())
            future_.wait();
    }
    std::future<T> future_;
};

class TaskPool {
public:
    // Starts `threads` workers (at least one). Throws std::system_error when one cannot be started.
    explicit TaskPool(std::size_t threads);
    // Runs what is still queued, then joins the workers.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task` for the first free worker. A task that fails has its failure kept for get().
    // Tasks must not wait for one another: with every worker busy, a task waits in the queue.
    template <class F>
    TaskResult<std::invoke_result_t<std::decay_t<F>&>> submit(F&& task) {
        using Value = std::invoke_result_t<std::decay_t<F>&>;
        auto packaged = std::make_shared<std::packaged_task<Value()>>(std::forward<F>(task));
        TaskResult<Value> result(packaged->get_future());
        post([packaged] { (*packaged)(); });
        return result;
    }

    std::size_t threads() const noexcept { return workers_.size(); }

private:
    void post(std::function<void()> job);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace orvane::face_detail

#pragma once
// Ending the helper threads an engine keeps: the stop flag is set under their lock, every waiter
// is woken, and the threads are joined.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::face_detail {

inline void stopThreads(std::mutex& mutex, bool& stopping, std::condition_variable& wake,
                        std::vector<std::thread>& threads) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

} // namespace orvane::face_detail

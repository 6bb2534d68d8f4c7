#pragma once
// Writes to a trace from several threads while another thread keeps exporting it, as the
// installer's worker and window threads do.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvane::test {

// add(thread, i) for i below perThread on each of `threads` threads; exportOnce() meanwhile.
template <class Add, class Export>
void addWhileExporting(uint32_t threads, uint32_t perThread, Add add, Export exportOnce) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            exportOnce();
    });
    std::vector<std::thread> writers;
    for (uint32_t thread = 0; thread < threads; ++thread)
        writers.emplace_back([&add, thread, perThread] {
            for (uint32_t i = 0; i < perThread; ++i)
                add(thread, i);
        });
    for (std::thread& writer : writers)
        writer.join();
    done = true;
    reader.join();
}

} // namespace orvane::test

/*
 * Moves log lines from the calling threads to one writer thread that feeds the sink. log() pushes
 * a line into the ring and bumps wake; run() drains the ring, then sleeps until wake changes.
 * start() and stop() may alternate, serialized by startStop, and a line that finds no running
 * writer or no slot goes straight to the sink on its caller's thread. The posted and written
 * counters let flush() wait without touching the ring.
 */
#include "core/render/lines/line_writer.h"

#include "core/render/lines/line_ring.h"

#include <obs.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::render_lines {

struct LineWriter::State {
    explicit State(Sink s) : sink(std::move(s)) {}

    // The writer thread's loop: logs what is posted until told to stop, then what is left.
    void run() {
        for (;;) {
            // Read before draining: a post that arrives after the drain has already changed wake,
            // so the wait below returns at once instead of sleeping on an unread line.
            const uint32_t seen = wake.load();
            // Also read before draining, so the round that sees the stop still empties the ring.
            const bool last = stopping.load();
            writeAll();
            if (last)
                return;
            wake.wait(seen);
        }
    }

    void writeAll() {
        const size_t taken = ring.drain([this](std::string_view line) {
            // A throwing sink loses its own line only. Let out of here, the exception would leave
            // the slot unreleased and end the process from the writer thread.
            try {
                sink(line);
            } catch (...) {
            }
        });
        if (taken == 0)
            return;
        written.fetch_add(taken);
        written.notify_all();
    }

    void direct(std::string_view text) noexcept {
        try {
            sink(text);
        } catch (...) {
        }
    }

    Sink sink;
    LineRing ring;
    std::atomic<bool> running{false};
    std::atomic<uint32_t> inFlight{0}; // log calls between their look at running and their post
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> wake{0}; // bumped on every post and on stop
    std::atomic<uint64_t> posted{0};
    std::atomic<uint64_t> written{0};
    std::mutex startStop; // start and stop only
    std::thread thread;
};

LineWriter::LineWriter(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {}

LineWriter::~LineWriter() {
    stop();
}

void LineWriter::start() {
    State& s = *state_;
    const std::lock_guard lock(s.startStop);
    if (s.running.load())
        return;
    // Cleared before the thread exists, or a restarted writer would quit after its first round.
    s.stopping.store(false);
    s.thread = std::thread([&s] { s.run(); });
    s.running.store(true);
}

void LineWriter::stop() noexcept {
    State& s = *state_;
    const std::lock_guard lock(s.startStop);
    if (!s.running.load())
        return;
    // Lowered before inFlight is read, while log() raises inFlight before reading running: either
    // the caller sees the writer gone or this wait sees the caller.
    s.running.store(false);
    // A log call that saw the writer running finishes its post before the writer's last round.
    while (s.inFlight.load() != 0)
        std::this_thread::yield();
    s.stopping.store(true);
    s.wake.fetch_add(1);
    s.wake.notify_all();
    s.thread.join();
}

void LineWriter::log(std::string_view text) noexcept {
    State& s = *state_;
    s.inFlight.fetch_add(1);
    if (s.running.load() && s.ring.push(text)) {
        s.posted.fetch_add(1);
        s.wake.fetch_add(1);
        s.wake.notify_one();
        s.inFlight.fetch_sub(1);
        return;
    }
    s.inFlight.fetch_sub(1);
    s.direct(text);
}

void LineWriter::flush() noexcept {
    State& s = *state_;
    // Fixed once, so lines posted during the wait do not prolong it.
    const uint64_t target = s.posted.load();
    for (uint64_t done = s.written.load(); done < target; done = s.written.load())
        s.written.wait(done);
}

namespace {

LineWriter& processWriter() {
    static LineWriter writer(
        [](std::string_view line) { blog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data()); });
    return writer;
}

} // namespace

void logLine(std::string_view text) noexcept {
    processWriter().log(text);
}

void startLineWriter() {
    processWriter().start();
}

void stopLineWriter() noexcept {
    processWriter().stop();
}

void flushLines() noexcept {
    processWriter().flush();
}

} // namespace orvane::render_lines

#pragma once
// The render road's statistics lines reach OBS's log from a thread of their own. OBS's log handler
// formats a line again, takes its lock and writes the log file: none of that should make a frame
// wait. A line is copied into a fixed ring (no lock, no allocation) and a writer thread passes
// the lines to the log in the order they were posted. While no writer runs, or when the ring is
// full or the line longer than a slot, the line is logged at once on the calling thread, so none
// is lost.

#include <functional>
#include <memory>
#include <string_view>

namespace orvane::render_lines {

// Logs text at info level: posted to the writer while it runs, else at once.
void logLine(std::string_view text) noexcept;

// Starts the process's writer (module load); nothing when it runs already.
void startLineWriter();
// Logs what was posted, then stops the writer (module unload); later lines are logged at once.
void stopLineWriter() noexcept;
// Returns once every line posted before the call has been logged.
void flushLines() noexcept;

// The same machinery for any sink (tests).
class LineWriter {
public:
    using Sink = std::function<void(std::string_view line)>;
    explicit LineWriter(Sink sink);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void start();
    void stop() noexcept;
    void log(std::string_view text) noexcept;
    void flush() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvane::render_lines

// Reading OBS's video counters over a phase.
#include "video_counters.h"

#include "platform/thread_description.h"

#include <obs.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace orvane::soak {

namespace {

// User and system time of every thread of the process so far. A figure that other programs on the
// machine disturb far less than wall time.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// User and system time so far of the process's threads whose name starts with the workers' prefix.
double workerCpuMs() {
    static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0.0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // pid (comm) state ... : the name lies between the first '(' and the last ')'.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        if (stat.compare(open + 1, std::strlen(platform_thread::kWorkerPrefix), platform_thread::kWorkerPrefix) != 0)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0.0, stime = 0.0;
        for (int k = 3; k <= 15 && fields >> field; ++k) {
            if (k == 14)
                utime = std::stod(field);
            if (k == 15)
                stime = std::stod(field);
        }
        total += (utime + stime) * 1000.0 / tick;
    }
    return total;
}

} // namespace

VideoCounters VideoCounters::now() {
    VideoCounters c;
    c.renderedFrames = obs_get_total_frames();
    c.laggedFrames = obs_get_lagged_frames();
    if (video_t* video = obs_get_video()) {
        c.outputFrames = video_output_get_total_frames(video);
        c.skippedFrames = video_output_get_skipped_frames(video);
    }
    return c;
}

PhaseCounters measurePhase(double seconds) {
    const VideoCounters before = VideoCounters::now();
    const double cpuBefore = processCpuMs();
    const double workersBefore = workerCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const auto steps = std::max<long>(1, std::lround(seconds));
    double sum = 0.0;
    double worst = 0.0;
    for (long i = 1; i <= steps; ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(i));
        const double ms = static_cast<double>(obs_get_average_frame_time_ns()) / 1e6;
        sum += ms;
        worst = std::max(worst, ms);
    }
    const VideoCounters after = VideoCounters::now();
    PhaseCounters phase;
    phase.processCpuMs = processCpuMs() - cpuBefore;
    phase.workerCpuMs = workerCpuMs() - workersBefore;
    phase.renderedFrames = after.renderedFrames - before.renderedFrames;
    phase.laggedFrames = after.laggedFrames - before.laggedFrames;
    phase.outputFrames = after.outputFrames - before.outputFrames;
    phase.skippedFrames = after.skippedFrames - before.skippedFrames;
    phase.meanFrameMs = sum / static_cast<double>(steps);
    phase.worstFrameMs = worst;
    return phase;
}

} // namespace orvane::soak

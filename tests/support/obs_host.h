#pragma once
// A real libobs started headless (OpenGL renderer under Xvfb) for tests and the demo:
// loads the built module, draws known pictures through filters and reads the pixels back.

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct obs_module;
struct obs_source;
struct obs_data;
struct gs_texture_render;

namespace orvane::test {

// Resets and begins target at w x h, clears it and sets an orthographic projection with culling
// off (without that nothing is drawn with this projection). False when the target cannot begin.
// Call inside the graphics context; the caller ends the target.
bool beginFlatTarget(gs_texture_render* target, uint32_t width, uint32_t height);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, straight alpha, sRGB bytes

    uint8_t* at(uint32_t x, uint32_t y) { return rgba.data() + (size_t(y) * width + x) * 4; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
    static Picture filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

// The text of one log call (at most 4095 bytes); args stay unread.
std::string logText(const char* format, va_list args);

struct LogLine {
    int level;
    std::string text;
};

// One per process: libobs can be started once. The first call to instance() starts it;
// shutdown() (or process exit through the gtest environment) stops it.
class ObsHost {
public:
    static ObsHost& instance();
    // The host if one was started in this process, else null (never starts one).
    static ObsHost* existing();

    ObsHost(const ObsHost&) = delete;
    ObsHost& operator=(const ObsHost&) = delete;

    // Opens and initialises a module from the build tree. Returns null on failure.
    obs_module* loadModule(const std::string& modulePath, const std::string& dataDir);
    // The module built by this project (paths set by the build).
    obs_module* loadProjectModule();

    // A private source that draws the picture (sRGB-aware, custom draw). Caller releases it.
    obs_source* createPictureSource(const Picture& picture);
    // Replaces the picture a source of createPictureSource draws (same size), as a camera's next frame.
    void updatePicture(obs_source* source, const Picture& picture);
    // A private filter added to the source. Caller releases it (and removes it from the source).
    obs_source* attachFilter(obs_source* source, const std::string& filterId, obs_data* settings = nullptr);

    // Renders the source with its filters into a w x h RGBA texture and reads it back.
    Picture render(obs_source* source, uint32_t width, uint32_t height);

    // Runs UI-thread tasks queued through obs_queue_task(OBS_TASK_UI, ...).
    size_t runUiTasks();
    // Discards the queued UI-thread tasks without running them, as OBS does with tasks queued when
    // its UI queue is gone; returns how many.
    size_t dropUiTasks();

    // Waits until OBS's video thread has begun and ended one whole tick after this call, so that every
    // obs_source_update made before the call has reached its source's update callback (OBS hands
    // settings over on its video thread's next tick). Holds nothing meanwhile: a test that renders
    // on its own thread shares the graphics context with that thread and can hold it off for many
    // seconds on a busy machine. False only when no tick came within the guard (a stuck thread).
    bool waitForVideoTick(std::chrono::seconds guard = std::chrono::seconds(300)) const;

    // Every log line libobs and modules wrote since the last clear (the render road's lines posted
    // so far included).
    std::vector<LogLine> logLines() const;
    bool logContains(const std::string& needle) const;
    void clearLog();
    void setEcho(bool echo) { echo_ = echo; }

    void shutdown();
    bool started() const { return started_; }

private:
    ObsHost();
    void start();
    static void logHandler(int level, const char* format, va_list args, void* param);
    static void uiTaskHandler(void (*task)(void*), void* param, bool wait);
    static void countTick(void* param, float seconds);

    bool started_ = false;
    bool echo_ = true;
    void* display_ = nullptr;
    mutable std::mutex logMutex_;
    std::vector<LogLine> log_;
    std::mutex taskMutex_;
    std::vector<std::pair<void (*)(void*), void*>> tasks_;
    std::atomic<uint64_t> ticks_{0}; // OBS's video ticks, counted before the sources tick
};

} // namespace orvane::test

/*
 * Runs one libobs on a held X connection, feeds it known pictures and reads rendered pixels back.
 * A picture travels through a map keyed by a number in the source's settings, becomes a texture,
 * is drawn by the source and returns through a render target and a staging surface. Log lines, UI
 * tasks and ticks arrive through callbacks that may run on other threads, so they are kept under
 * mutexes or in an atomic counter. The start-up steps depend on their order, and shutdown closes
 * the display last because the renderer uses it.
 */
#include "obs_host.h"

#include "core/render/lines/line_writer.h"
#include "held_display.h"

#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <util/base.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#ifndef ORVANE_TEST_MODULE_PATH
#error "ORVANE_TEST_MODULE_PATH must be set by the build"
#endif
#ifndef ORVANE_TEST_DATA_DIR
#error "ORVANE_TEST_DATA_DIR must be set by the build"
#endif

namespace orvane::test {

Picture Picture::filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Picture p;
    p.width = w;
    p.height = h;
    // Widening before the multiplication keeps the product from wrapping in 32 bits: 65536 x 65536
    // would otherwise come out as 0.
    p.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        p.rgba[i * 4 + 0] = r;
        p.rgba[i * 4 + 1] = g;
        p.rgba[i * 4 + 2] = b;
        p.rgba[i * 4 + 3] = a;
    }
    return p;
}

namespace {

constexpr const char* kPictureSourceId = "orvane_test_picture";

// Pictures handed to createPictureSource, found by the source through its "picture" setting.
std::mutex picturesMutex;
std::map<long long, Picture> pictures;
// Numbering starts at 1 because obs_data_get_int gives 0 for a missing setting, so a source made
// without "picture" finds no entry.
long long nextPicture = 1;

struct PictureSource {
    uint32_t width = 0;
    uint32_t height = 0;
    gs_texture_t* texture = nullptr;
};

const char* pictureName(void*) {
    return "Orvane test picture";
}

void* pictureCreate(obs_data_t* settings, obs_source_t*) {
    Picture picture;
    {
        // The lock covers just the lookup and the copy; it is released before the graphics context
        // is entered, so the two are not held together here.
        std::lock_guard lock(picturesMutex);
        auto it = pictures.find(obs_data_get_int(settings, "picture"));
        if (it == pictures.end())
            return nullptr;
        picture = it->second;
    }
    auto* self = new PictureSource;
    self->width = picture.width;
    self->height = picture.height;
    const uint8_t* planes[1] = {picture.rgba.data()};
    obs_enter_graphics();
    // Flags of 0 make a static texture, which is why updatePicture swaps in a new one instead of
    // writing into this one.
    self->texture = gs_texture_create(picture.width, picture.height, GS_RGBA, 1, planes, 0);
    obs_leave_graphics();
    return self;
}

void pictureDestroy(void* data) {
    auto* self = static_cast<PictureSource*>(data);
    obs_enter_graphics();
    gs_texture_destroy(self->texture);
    obs_leave_graphics();
    delete self;
}

uint32_t pictureWidth(void* data) {
    return static_cast<PictureSource*>(data)->width;
}
uint32_t pictureHeight(void* data) {
    return static_cast<PictureSource*>(data)->height;
}

void pictureRender(void* data, gs_effect_t*) {
    auto* self = static_cast<PictureSource*>(data);
    // The texture is null when its creation failed; the source then draws nothing.
    if (!self->texture)
        return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previous = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(true);
    // The two sRGB settings belong together: this binding decodes the bytes to linear when
    // sampled, and the framebuffer flag encodes them again on writing. With only one of them the
    // colours read back would shift.
    gs_effect_set_texture_srgb(gs_effect_get_param_by_name(effect, "image"), self->texture);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(self->texture, 0, self->width, self->height);
    gs_enable_framebuffer_srgb(previous);
}

void registerPictureSource() {
    obs_source_info info{};
    info.id = kPictureSourceId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    // With custom draw, libobs calls pictureRender without wrapping it in an effect of its own, so
    // the callback can choose the effect and the sRGB state.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = pictureName;
    info.create = pictureCreate;
    info.destroy = pictureDestroy;
    info.get_width = pictureWidth;
    info.get_height = pictureHeight;
    info.video_render = pictureRender;
    obs_register_source(&info);
}

} // namespace

namespace {
// The UI task handler is given no host pointer, so it finds the host here; existing() reads it
// without running the static in instance().
ObsHost* startedHost = nullptr;
}

ObsHost::ObsHost() {
    startedHost = this;
    start();
}

ObsHost& ObsHost::instance() {
    static ObsHost host;
    return host;
}

ObsHost* ObsHost::existing() {
    return startedHost;
}

std::string logText(const char* format, va_list args) {
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    return buffer;
}

void ObsHost::logHandler(int level, const char* format, va_list args, void* param) {
    auto* self = static_cast<ObsHost*>(param);
    const std::string text = logText(format, args);
    {
        // Formatting and echoing stay outside the lock to keep it short, so lines from two threads
        // may be printed in another order than they are stored.
        std::lock_guard lock(self->logMutex_);
        self->log_.push_back({level, text});
    }
    if (self->echo_) {
        // Lower numbers are more severe in libobs (LOG_ERROR is 100, LOG_WARNING 200), so a level
        // between two constants gets the milder tag: 150 prints as a warning.
        const char* tag = level <= LOG_ERROR     ? "error"
                          : level <= LOG_WARNING ? "warning"
                          : level <= LOG_INFO    ? "info"
                                                 : "debug";
        std::fprintf(stdout, "%s: %s\n", tag, text.c_str());
        std::fflush(stdout);
    }
}

void ObsHost::uiTaskHandler(void (*task)(void*), void* param, bool wait) {
    // A task with a waiting caller runs at once on the calling thread. If it were queued, the
    // caller could be the very thread that should reach runUiTasks, and it would wait for ever.
    if (wait) {
        task(param);
        return;
    }
    ObsHost& self = *startedHost;
    std::lock_guard lock(self.taskMutex_);
    self.tasks_.emplace_back(task, param);
}

void ObsHost::countTick(void* param, float) {
    static_cast<ObsHost*>(param)->ticks_.fetch_add(1);
}

bool ObsHost::waitForVideoTick(std::chrono::seconds guard) const {
    // Tick n + 1 began after this read; once tick n + 2 begins, n + 1 has ticked every source.
    const uint64_t seen = ticks_.load();
    const auto end = std::chrono::steady_clock::now() + guard;
    // With 7 counted at the call, 8 is not enough, since that tick may still be handing settings
    // to sources; the loop ends at 9.
    while (ticks_.load() < seen + 2) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

size_t ObsHost::runUiTasks() {
    size_t ran = 0;
    for (;;) {
        std::vector<std::pair<void (*)(void*), void*>> batch;
        {
            std::lock_guard lock(taskMutex_);
            // Taking the batch out lets tasks run without taskMutex_, which uiTaskHandler needs
            // when a task queues another. The outer loop picks such tasks up: two tasks, one of
            // which queues a third, give batches of 2, 1 and 0 and a result of 3.
            batch.swap(tasks_);
        }
        if (batch.empty())
            return ran;
        for (auto& [task, param] : batch) {
            task(param);
            ++ran;
        }
    }
}

size_t ObsHost::dropUiTasks() {
    std::lock_guard lock(taskMutex_);
    const size_t dropped = tasks_.size();
    tasks_.clear();
    return dropped;
}

void ObsHost::start() {
    // Installed first so that messages from libobs's own start-up are captured too.
    base_set_log_handler(&ObsHost::logHandler, this);
    // The virtual X server that many test processes share drops a connection that arrives while
    // it resets: try again for a while before giving up. The connection is held until shutdown.
    Display* display = openDisplayPatiently();
    if (!display)
        throw std::runtime_error("no X display: run under xvfb-run -a");
    display_ = display;
    // Platform and connection are set before libobs starts, because start-up and the renderer made
    // by obs_reset_video use them.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr))
        throw std::runtime_error("obs_startup failed");
    started_ = true;
    obs_set_ui_task_handler(&ObsHost::uiTaskHandler);

    obs_video_info ovi{};
    ovi.graphics_module = "libobs-opengl";
    // At 30 fps a tick takes about 33 ms, so waitForVideoTick normally returns after one to two
    // ticks, 33 to 67 ms.
    ovi.fps_num = 30;
    ovi.fps_den = 1;
    ovi.base_width = 640;
    ovi.base_height = 360;
    ovi.output_width = 640;
    ovi.output_height = 360;
    ovi.output_format = VIDEO_FORMAT_RGBA;
    ovi.gpu_conversion = true;
    ovi.colorspace = VIDEO_CS_SRGB;
    ovi.range = VIDEO_RANGE_FULL;
    ovi.scale_type = OBS_SCALE_BICUBIC;
    const int result = obs_reset_video(&ovi);
    if (result != OBS_VIDEO_SUCCESS)
        throw std::runtime_error("obs_reset_video failed with " + std::to_string(result));
    obs_add_tick_callback(&ObsHost::countTick, this);
    // An audio subsystem as OBS itself has one: without it obs_wait_for_destroy_queue returns at
    // once instead of waiting for sources being destroyed.
    obs_audio_info oai{};
    oai.samples_per_sec = 48000;
    oai.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&oai))
        throw std::runtime_error("obs_reset_audio failed");
    registerPictureSource();
}

obs_module* ObsHost::loadModule(const std::string& modulePath, const std::string& dataDir) {
    obs_module_t* module = nullptr;
    if (obs_open_module(&module, modulePath.c_str(), dataDir.c_str()) != MODULE_SUCCESS)
        return nullptr;
    if (!obs_init_module(module))
        return nullptr;
    return module;
}

obs_module* ObsHost::loadProjectModule() {
    // The static loads the module once per process; a null from a failed first load is likewise
    // kept for later calls.
    static obs_module* loaded = loadModule(ORVANE_TEST_MODULE_PATH, ORVANE_TEST_DATA_DIR);
    return loaded;
}

obs_source* ObsHost::createPictureSource(const Picture& picture) {
    long long id;
    {
        // The picture must be in the map before the source is created, because pictureCreate looks
        // it up during that call. The lock must be released by then, since pictureCreate takes the
        // same non-recursive mutex.
        std::lock_guard lock(picturesMutex);
        id = nextPicture++;
        pictures[id] = picture;
    }
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "picture", id);
    obs_source_t* source = obs_source_create_private(kPictureSourceId, "picture", settings);
    obs_data_release(settings);
    std::lock_guard lock(picturesMutex);
    // The source has its own texture by now, so the map need not keep the pixels.
    pictures.erase(id);
    return source;
}

obs_source* ObsHost::attachFilter(obs_source* source, const std::string& filterId, obs_data* settings) {
    obs_source_t* filter = obs_source_create_private(filterId.c_str(), filterId.c_str(), settings);
    if (filter)
        obs_source_filter_add(source, filter);
    return filter;
}

bool beginFlatTarget(gs_texrender_t* target, uint32_t width, uint32_t height) {
    // gs_texrender_begin refuses a target that was already drawn until it is reset, so a reused
    // target needs this each time.
    gs_texrender_reset(target);
    if (!gs_texrender_begin(target, width, height))
        return false;
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    // One unit is one pixel, with y running from 0 at the top down to height.
    gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);
    gs_set_cull_mode(GS_NEITHER);
    return true;
}

void ObsHost::updatePicture(obs_source* source, const Picture& picture) {
    // The source must come from createPictureSource: the cast relies on it, and the check below
    // compares sizes, not source types.
    auto* self = static_cast<PictureSource*>(obs_obj_get_data(source));
    if (!self || !self->texture || picture.width != self->width || picture.height != self->height)
        throw std::invalid_argument("updatePicture: not a picture source of this size");
    const uint8_t* planes[1] = {picture.rgba.data()};
    obs_enter_graphics();
    gs_texture_t* next = gs_texture_create(picture.width, picture.height, GS_RGBA, 1, planes, 0);
    // If creation fails the old picture stays. The swap happens inside the graphics context, so a
    // draw on the video thread sees either the old texture or the new one.
    if (next) {
        gs_texture_destroy(self->texture);
        self->texture = next;
    }
    obs_leave_graphics();
}

Picture ObsHost::render(obs_source* source, uint32_t width, uint32_t height) {
    Picture out;
    out.width = width;
    out.height = height;
    // Zeros filled in up front mean that a target that cannot begin, or a surface that cannot be
    // mapped, yields transparent black of the requested size.
    out.rgba.assign(size_t(width) * height * 4, 0);

    obs_enter_graphics();
    gs_texrender_t* target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    if (beginFlatTarget(target, width, height)) {
        gs_blend_state_push();
        // One and zero make a drawn pixel replace the cleared one, alpha included, instead of
        // being mixed with it.
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        obs_source_video_render(source);
        gs_blend_state_pop();
        gs_texrender_end(target);

        gs_stagesurf_t* stage = gs_stagesurface_create(width, height, GS_RGBA);
        gs_stage_texture(stage, gs_texrender_get_texture(target));
        uint8_t* data = nullptr;
        uint32_t linesize = 0;
        if (gs_stagesurface_map(stage, &data, &linesize)) {
            // Copied row by row because linesize may include padding: with 5 pixels (20 bytes) in
            // a 32-byte line, row 2 starts at byte 64 of data but at byte 40 of the picture.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(out.rgba.data() + size_t(y) * width * 4, data + size_t(y) * linesize, size_t(width) * 4);
            gs_stagesurface_unmap(stage);
        }
        gs_stagesurface_destroy(stage);
    }
    gs_texrender_destroy(target);
    obs_leave_graphics();
    return out;
}

std::vector<LogLine> ObsHost::logLines() const {
    // Flushed before locking, because a line that reaches logHandler during the flush needs
    // logMutex_ itself.
    render_lines::flushLines();
    std::lock_guard lock(logMutex_);
    return log_;
}

bool ObsHost::logContains(const std::string& needle) const {
    render_lines::flushLines();
    std::lock_guard lock(logMutex_);
    for (const auto& line : log_)
        if (line.text.find(needle) != std::string::npos)
            return true;
    return false;
}

void ObsHost::clearLog() {
    // Without this flush, lines posted before the clear could still turn up in the log after it.
    render_lines::flushLines();
    std::lock_guard lock(logMutex_);
    log_.clear();
}

void ObsHost::shutdown() {
    if (!started_)
        return;
    // Leftover tasks run while libobs is still up, since they may use it.
    runUiTasks();
    std::fflush(stdout);
    obs_remove_tick_callback(&ObsHost::countTick, this);
    obs_shutdown();
    started_ = false;
    if (display_) {
        XCloseDisplay(static_cast<Display*>(display_));
        display_ = nullptr;
    }
}

} // namespace orvane::test

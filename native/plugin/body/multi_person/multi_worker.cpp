// The multi-person worker's thread: pending slot, engine loads with back-off, the frame's checks
// and RGBA conversion, the tracker run and publication, and the status line.

#include "body/multi_person/multi_worker.h"

#include "body/multi_person/crowd_hold.h"
#include "body/multi_person/model_engine.h"
#include "platform/thread_description.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace body_multi {

namespace mr {
namespace {
// One flag for the whole process, shared by all workers, hence atomic. It goes from false to true
// and nothing sets it back, so a GPU failure in one worker also shows in the state another one
// reports after its next load.
std::atomic<bool> gpuFailedFlag{false};
} // namespace

bool gpuFailed() {
    return gpuFailedFlag.load();
}

void markGpuFailed() {
    gpuFailedFlag.exchange(true);
}

// Publishes whatever the tracker returns for this frame. The caller still has to pass tooMany
// through its CrowdHold, because out.crowd is the raw answer for one frame.
std::shared_ptr<MultiResult> runFrame(FrameModels& models, MultiPose& tracker, const Rgb& frame, double time,
                                      const std::optional<std::vector<Face>>& faces) {
    auto result = std::make_shared<MultiResult>();
    result->time = time;
    result->width = frame.width;
    result->height = frame.height;
    // Takes the frame pointer back on each way out, including an exception from the tracker, so
    // the models do not keep a pointer to a frame after the call. It is declared before setFrame
    // and so covers everything after it.
    struct Bound {
        FrameModels& m;
        ~Bound() { m.setFrame(nullptr); }
    } bound{models};
    models.setFrame(&frame);

    std::vector<FaceF> converted;
    if (faces)
        for (const Face& f : *faces)
            converted.push_back(FaceF{f.score, static_cast<float>(f.cx), static_cast<float>(f.cy), f.w, f.h});
    // A null list means that no face list came with the frame, which differs from an empty list,
    // where one came and held no faces.
    const MultiPose::Out out = tracker.step(time, faces ? &converted : nullptr);

    result->frame.stamp = time;
    result->frame.faces = faces;
    result->frame.multi = tracker.multi;
    result->frame.ghosts = tracker.ghosts;
    result->tooMany = out.crowd;
    for (const auto& [id, res] : out.people) {
        InPerson p;
        p.id = id;
        // Results carry more points than are published (the placeholder has 39), so the copy stops
        // at 33. A shorter result is padded by the resize with default points, and visibilities it
        // lacks stay 0.
        p.pts.assign(res->pts.begin(), res->pts.begin() + std::min<std::ptrdiff_t>(33, std::ssize(res->pts)));
        p.pts.resize(33);
        p.vis.assign(33, 0.0);
        std::copy_n(res->vis.begin(), std::min<std::size_t>(33, res->vis.size()), p.vis.begin());
        // Must run before this function returns, while the frame is still set on the models.
        p.mask = models.fullMask(*res, frame.width, frame.height);
        result->frame.persons.push_back(std::move(p));
    }
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    result->gray.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* px = frame.rgb.data() + i * 3;
        // Fixed-point luma: the weights add up to 32768, which is 1 << 15, so white stays 255, and
        // adding 16384 rounds to nearest. Pure red gives (9798 * 255 + 16384) >> 15 = 76.
        result->gray[i] = static_cast<std::uint8_t>((9798 * px[0] + 19235 * px[1] + 3735 * px[2] + 16384) >> 15);
    }
    result->rgb.assign(frame.rgb.begin(), frame.rgb.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
    return result;
}

} // namespace mr

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    double time = 0;
    std::optional<std::vector<Face>> faces;
};

// Indexed by Impl::state, so the order must match the numbers loadEngine stores: 0 before the
// first load, 1 GPU, 2 CPU, 3 CPU after a GPU failure.
const char* const kStateNames[] = {"未开始", "gpu", "cpu", "gpu失败退cpu"};

// Appends the exception text after a space. With no exception or an empty text the bare code is
// returned, without a trailing space.
std::string withMessage(const char* code, const std::exception* e) {
    const char* what = e ? e->what() : "";
    return what && *what ? std::string(code) + " " + what : std::string(code);
}

// A frame the worker can analyse: positive sizes and enough RGBA bytes.
bool wellFormed(const Job& job) {
    // The size checks come first and guard the division by width. Dividing the buffer length
    // instead of multiplying the sizes cannot overflow: 8294400 bytes / 4 / 1920 gives 1080 whole
    // rows, enough for a height of 1080. A longer buffer passes too.
    return job.width >= 1 && job.height >= 1 &&
           job.rgba.size() / 4 / static_cast<std::size_t>(job.width) >= static_cast<std::size_t>(job.height);
}

// Expects a job that passed wellFormed. Each colour is scaled by its alpha, which amounts to
// laying the picture over black: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. Opaque pixels
// are copied, with the same result as the formula.
void toRgb(const Job& job, std::vector<std::uint8_t>& rgb) {
    const std::size_t pixels = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
    rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* s = job.rgba.data() + i * 4;
        std::uint8_t* d = rgb.data() + i * 3;
        const unsigned alpha = s[3];
        for (int c = 0; c < 3; ++c)
            d[c] = alpha == 255 ? s[c] : static_cast<std::uint8_t>((s[c] * alpha + 127) / 255);
    }
}

} // namespace

struct MultiWorker::Impl {
    WorkerSeams seams;
    // Guards the fields from here down to the counters and the spare lists. Engine, tracker and
    // retry state belong to the worker thread and are used without it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<Job> pending;
    std::shared_ptr<const MultiResult> latest;
    bool stop = false;
    bool busy = false; // a frame has been taken and is not finished
    // Raised by reset(). Each job is tagged with the value at the moment it is taken, which tells
    // results and trackers from before a reset apart from later ones.
    std::uint64_t generation = 0;
    // Source of MultiResult::seq. It counts on across reset(), so a sequence number is not used
    // twice by one worker.
    std::uint64_t published = 0;
    std::string lastError;
    std::int32_t state = 0;
    double lastMs = 0, avgMs = 0, peakMs = 0;
    std::int32_t frames = 0, drops = 0, people = 0;
    bool multi = false;
    ModelCounters counters;
    bool loggedMissingSegmentation = false;
    // Finished or overtaken jobs kept for the next submissions, and pixel buffers of analysed or
    // dropped frames, so a steady stream of frames reuses its storage. The render thread fills one
    // frame while one waits and one is analysed, so a few buffers are kept: with one, a frame
    // submitted while the worker was busy and nothing waited found none.
    static constexpr std::size_t kSpareFrames = 3;
    // Reserves the full count up front, so that recycle() never has to grow a list while it holds
    // the lock.
    template <typename T>
    static std::vector<T> spareList() {
        std::vector<T> spares;
        spares.reserve(kSpareFrames);
        return spares;
    }
    std::vector<std::unique_ptr<Job>> spareJobs = spareList<std::unique_ptr<Job>>();
    std::vector<std::vector<std::uint8_t>> spareRgba = spareList<std::vector<std::uint8_t>>();
    std::vector<Face> spareFaceList;

    // Under the lock.
    void recycle(std::unique_ptr<Job> job) {
        if (!job)
            return;
        // Storage without capacity is not worth a slot. Clearing keeps the capacity, which is what
        // the next frame reuses.
        if (job->rgba.capacity() > 0 && spareRgba.size() < kSpareFrames) {
            job->rgba.clear();
            spareRgba.push_back(std::move(job->rgba));
        }
        job->rgba = {};
        // Only the larger of the two face lists is kept. The swap hands the smaller one to the
        // job, and the reset below frees it.
        if (job->faces && job->faces->capacity() > spareFaceList.capacity()) {
            spareFaceList.swap(*job->faces);
            spareFaceList.clear();
        }
        job->faces.reset();
        if (spareJobs.size() < kSpareFrames)
            spareJobs.push_back(std::move(job));
    }

    // Worker thread only.
    std::unique_ptr<FrameModels> engine;
    // Holds a reference to *engine, so it has to be destroyed before the engine is replaced or
    // reset.
    std::unique_ptr<MultiPose> tracker;
    mr::Rgb frame; // the RGB scratch frame, kept between frames
    int retries = 0;
    Clock::time_point nextRetry{};
    int trackerWidth = 0, trackerHeight = 0;
    CrowdHold crowd; // the published too-many flag, restarted with the tracker
    std::optional<std::uint64_t> trackerGeneration;
    std::thread thread;

    // The delay doubles per failure: retries 1, 2, 3, 4 shift by 0, 1, 2, 3 and give 1, 2, 4, 8 s,
    // and the cap keeps it at 8. Only a successfully analysed frame resets retries, so an engine
    // that loads but fails on its frames still backs off further each time.
    void backOff() {
        retries = std::min(retries + 1, 4);
        nextRetry = seams.now() + std::chrono::seconds(1LL << (retries - 1));
    }

    // The load itself runs without the lock, so submit() and latest() do not wait for it. On
    // failure the engine is left null, which is what makes run() try again later.
    void loadEngine() {
        try {
            engine = seams.load();
            const bool gpu = engine->onGpu();
            std::lock_guard lock(mutex);
            state = gpu ? 1 : (mr::gpuFailed() ? 3 : 2);
        } catch (const std::exception& e) {
            // Needed because onGpu() may throw after the engine was already assigned.
            engine.reset();
            backOff();
            std::lock_guard lock(mutex);
            lastError = withMessage("multi_component_load_failed", &e);
        } catch (...) {
            engine.reset();
            backOff();
            std::lock_guard lock(mutex);
            lastError = "multi_component_load_failed";
        }
    }

    // Loads once before waiting for frames. Later attempts are made only when a frame arrives and
    // the back-off time has passed; there is no timer.
    void run() {
        loadEngine();
        for (;;) {
            std::unique_ptr<Job> job;
            std::uint64_t jobGeneration = 0;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || pending; });
                if (stop)
                    break;
                // Job, generation and busy change under one lock, so a reset() falls either wholly
                // before or wholly after the taking, and ready() never sees a gap between waiting
                // and busy.
                job = std::move(pending);
                jobGeneration = generation;
                busy = true;
            }
            if (!engine && seams.now() >= nextRetry)
                loadEngine();
            // Without an engine the frame is dropped with no result, and latest() keeps what it
            // had.
            if (engine)
                publish(analyse(*job, jobGeneration), jobGeneration);
            std::lock_guard lock(mutex);
            recycle(std::move(job));
            busy = false;
        }
        // The tracker goes first, since it refers to the engine.
        tracker.reset();
        engine.reset();
    }

    // Keeps the time and size of the failed frame. The non-empty error is what makes empty() true
    // for it.
    std::shared_ptr<MultiResult> errorResult(const Job& job, std::string text) {
        auto r = std::make_shared<MultiResult>();
        r->time = job.time;
        r->frame.stamp = job.time;
        r->width = job.width;
        r->height = job.height;
        r->error = std::move(text);
        return r;
    }

    std::shared_ptr<MultiResult> analyse(const Job& job, std::uint64_t jobGeneration) {
        // Bad input is the caller's fault, not the engine's: no tracker is built for it, the
        // engine stays, and the GPU is not blamed.
        if (!wellFormed(job))
            return errorResult(job, "multi_inference_failed multi_bad_input");
        const auto t0 = seams.now();
        // Read before the work starts, so that a failure is blamed on the device the frame ran on.
        const bool gpu = engine->onGpu();
        try {
            // Tracks are in pixels of one frame size, so a new size starts a new tracker, as does
            // a reset(). An unset trackerGeneration compares unequal to any number.
            if (!tracker || job.width != trackerWidth || job.height != trackerHeight ||
                trackerGeneration != jobGeneration) {
                tracker = std::make_unique<MultiPose>(*engine, job.height, job.width, true, true);
                trackerWidth = job.width;
                trackerHeight = job.height;
                trackerGeneration = jobGeneration;
                crowd.reset();
            }
            toRgb(job, frame.rgb);
            frame.width = job.width;
            frame.height = job.height;
            std::shared_ptr<MultiResult> result = mr::runFrame(*engine, *tracker, frame, job.time, job.faces);
            result->tooMany = crowd.step(job.time, job.faces.has_value(), result->tooMany);
            noteMissingSegmentation();
            const double ms = std::chrono::duration<double, std::milli>(seams.now() - t0).count();
            retries = 0;
            std::lock_guard lock(mutex);
            lastMs = ms;
            // The first frame sets the average; later ones move it by 5 percent, so 20 ms followed
            // by a 40 ms frame gives 21 ms. The peak below fades by 0.1 percent per frame, from
            // 100 to 99.9, unless a slower frame raises it.
            avgMs = frames == 0 ? ms : 0.95 * avgMs + 0.05 * ms;
            peakMs = std::max(ms, 0.999 * peakMs);
            frames += 1;
            people = static_cast<std::int32_t>(result->frame.persons.size());
            multi = result->frame.multi;
            counters = engine->counters();
            return result;
        } catch (const std::exception& e) {
            return failed(job, gpu, &e);
        } catch (...) {
            return failed(job, gpu, nullptr);
        }
    }

    // Drops tracker and engine, so the next load starts from nothing once the back-off has run
    // out. The GPU flag is set before that load, which can then report state 3.
    std::shared_ptr<MultiResult> failed(const Job& job, bool gpu, const std::exception* e) {
        const std::string text = withMessage(gpu ? "multi_inference_failed_gpu" : "multi_inference_failed", e);
        if (gpu)
            mr::markGpuFailed();
        tracker.reset();
        engine.reset();
        backOff();
        return errorResult(job, text);
    }

    void noteMissingSegmentation() {
        if (!tracker || tracker->missingSegmentation == 0 || loggedMissingSegmentation)
            return;
        // Written once per worker, however many comparisons or trackers follow.
        loggedMissingSegmentation = true;
        if (seams.log)
            seams.log("[orvane body_multi] a landmark result without segmentation was compared; treated as no overlap");
    }

    void publish(std::shared_ptr<MultiResult> result, std::uint64_t jobGeneration) {
        std::lock_guard lock(mutex);
        // Recorded before the check for stale results, so the status line shows the error even
        // when the result is thrown away. A later good frame leaves the text in place.
        if (!result->error.empty())
            lastError = result->error;
        // A reset() during the analysis has already emptied `latest`; publishing now would bring
        // back people from before it.
        if (jobGeneration != generation || stop)
            return;
        published += 1;
        result->seq = published;
        latest = std::move(result);
    }
};

namespace {

WorkerSeams engineSeams(const std::filesystem::path& folder, std::function<void(std::string_view)> log) {
    WorkerSeams seams;
    seams.log = std::move(log);
    // The folder is captured by value because the load runs later, on the worker thread, and again
    // after failures.
    seams.load = [folder]() -> std::unique_ptr<FrameModels> { return std::make_unique<mr::Engine>(folder, true); };
    return seams;
}

} // namespace

MultiWorker::MultiWorker(const std::filesystem::path& folder, std::function<void(std::string_view)> log)
    : MultiWorker(engineSeams(folder, std::move(log))) {}

MultiWorker::MultiWorker(WorkerSeams seams) : impl_(std::make_unique<Impl>()) {
    if (!seams.now)
        seams.now = [] { return Clock::now(); };
    impl_->seams = std::move(seams);
    // Started last, when the seams are in place. The thread uses the bare Impl pointer, which
    // stays valid because the destructor joins before impl_ is freed.
    impl_->thread = std::thread([impl = impl_.get()] {
        platform_thread::describeThisThread("ov-multi");
        impl->run();
    });
}

// Setting stop under the lock keeps the worker from missing it between testing its condition and
// going to sleep. The join waits for a load or analysis already under way.
MultiWorker::~MultiWorker() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stop = true;
        impl_->pending.reset();
    }
    impl_->wake.notify_one();
    impl_->thread.join();
}

// Takes the lock twice for short steps and fills the job between them, so a large frame is handed
// over by move and the worker is barely held up.
void MultiWorker::submit(std::vector<std::uint8_t> rgba, int width, int height, double time,
                         std::optional<std::vector<Face>> faces) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->spareJobs.empty()) {
            job = std::move(impl_->spareJobs.back());
            impl_->spareJobs.pop_back();
        }
    }
    if (!job)
        job = std::make_unique<Job>();
    job->rgba = std::move(rgba);
    job->width = width;
    job->height = height;
    job->time = time;
    job->faces = std::move(faces);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->pending) {
            impl_->drops += 1;
            // A replaced frame passes its face list on when the new one has none, so faces
            // submitted less often than frames are not lost. Face positions are in frame pixels,
            // so this is done only for the same size.
            if (!job->faces && impl_->pending->faces && impl_->pending->width == width &&
                impl_->pending->height == height)
                job->faces = std::move(impl_->pending->faces);
        }
        impl_->recycle(std::exchange(impl_->pending, std::move(job)));
    }
    impl_->wake.notify_one();
}

std::vector<std::uint8_t> MultiWorker::spareFrame() {
    std::lock_guard lock(impl_->mutex);
    auto& spares = impl_->spareRgba;
    if (spares.empty())
        return {};
    // The largest buffer is the least likely to need growing for the next frame.
    const auto largest = std::max_element(spares.begin(), spares.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
    });
    std::vector<std::uint8_t> frame = std::move(*largest);
    spares.erase(largest);
    return frame;
}

std::vector<Face> MultiWorker::spareFaces() {
    std::lock_guard lock(impl_->mutex);
    // The move leaves the member without storage; recycle() refills it from the next job that
    // carries a face list.
    return std::move(impl_->spareFaceList);
}

std::shared_ptr<const MultiResult> MultiWorker::latest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->latest;
}

bool MultiWorker::ready() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->stop && !impl_->busy && !impl_->pending;
}

// A frame already being analysed is not interrupted. The raised generation makes publish() discard
// its result and analyse() build a new tracker for the next frame.
void MultiWorker::reset() {
    std::lock_guard lock(impl_->mutex);
    impl_->generation += 1;
    impl_->pending.reset();
    impl_->latest.reset();
}

std::string MultiWorker::status() const {
    StatusText line;
    return std::string(status(line));
}

std::string_view MultiWorker::status(StatusText& out) const {
    std::lock_guard lock(impl_->mutex);
    const Impl& m = *impl_;
    const int state = std::clamp(m.state, 0, 3);
    const ModelCounters& c = m.counters;
    const int n = std::snprintf(out.data(), out.size(),
                                "多人识别 %s 帧%d 丢%d 本帧%.1fms 平均%.1fms 峰%.1fms 人数%d 多人%d 关键点%d次(均%.1fms) 检测%d次 "
                                "YOLOX%d次(均%.1fms)%s%s",
                                kStateNames[state], m.frames, m.drops, m.lastMs, m.avgMs, m.peakMs, m.people,
                                m.multi ? 1 : 0, c.landmarkCalls,
                                c.landmarkCalls > 0 ? c.landmarkMs / c.landmarkCalls : 0.0, c.detectCalls,
                                c.yoloxCalls, c.yoloxCalls > 0 ? c.yoloxMs / c.yoloxCalls : 0.0,
                                m.lastError.empty() ? "" : " 错误:", m.lastError.c_str());
    // snprintf returns the length the whole text would need, so a cut line is limited to the 511
    // characters before the terminator. A negative return, a formatting error, gives an empty
    // view.
    return {out.data(), n < 0 ? 0 : std::min(static_cast<std::size_t>(n), out.size() - 1)};
}

} // namespace body_multi

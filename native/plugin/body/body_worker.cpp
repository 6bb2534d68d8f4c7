// The single-person body worker's thread: latest-wins intake, the last few observations kept,
// lazy engine with back-off after failures, generations that drop stale results, and the DirectML
// state.
#include "body/body_worker.h"

#include "platform/thread_description.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace body_shape {

// The returned factory builds nothing until it is called, which the worker does on its own thread.
// Both closures share the one engine, so it lives until the Analysis holding them is destroyed.
AnalysisFactory poseEngines(std::filesystem::path modelDir, std::filesystem::path runtimePath, Services services) {
    return [modelDir = std::move(modelDir), runtimePath = std::move(runtimePath), services = std::move(services)] {
        auto engine = std::make_shared<Engine>(modelDir, runtimePath, true, services);
        auto analysis = std::make_unique<Analysis>();
        analysis->onGpu = engine->usesGpu();
        analysis->run = [engine](const Input& input) { return engine->run(input); };
        analysis->resetTracking = [engine] { engine->resetTracking(); };
        return analysis;
    };
}

struct Worker::Impl {
    Seams seams;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<const Input> pending; // guarded by mutex
    // Oldest first, the first keptCount in use; guarded by mutex. Observations come in the order of
    // their frames, as the worker analyses one capture at a time, each newer than the one before.
    std::array<std::shared_ptr<const Observation>, kKeptObservations> kept;
    std::size_t keptCount = 0;    // guarded by mutex
    bool stop = false;            // guarded by mutex
    bool busy = false;            // guarded by mutex
    std::uint64_t generation = 0; // guarded by mutex
    std::string lastErrorText;    // guarded by mutex
    std::atomic<std::int32_t> gpuState{0};
    std::thread thread;

    // Call with the mutex held. When the array is full, everything moves down one place and the
    // oldest observation drops out, so the newest stays at keptCount - 1.
    void keep(std::shared_ptr<const Observation> o) {
        if (keptCount == kept.size()) {
            std::move(kept.begin() + 1, kept.end(), kept.begin());
            --keptCount;
        }
        kept[keptCount++] = std::move(o);
    }

    // Call with the mutex held. Readers that already took a shared pointer keep their observation
    // alive.
    void forgetKept() {
        std::fill(kept.begin(), kept.end(), nullptr);
        keptCount = 0;
    }

    std::chrono::steady_clock::time_point now() const {
        return seams.clock ? seams.clock() : std::chrono::steady_clock::now();
    }

    // Thread body. The engine is a local, so it is built, run, reset and destroyed on this thread
    // and needs no lock. The mutex is released during analysis, so submit() and the readers do not
    // wait for inference.
    void loop() {
        std::unique_ptr<Analysis> engine;
        std::uint32_t failures = 0;
        std::chrono::steady_clock::time_point nextAttempt{};
        std::uint64_t lastGeneration = 0;
        for (;;) {
            std::shared_ptr<const Input> input;
            std::uint64_t noted = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A stop wins over a waiting input, which is then not analysed.
                wake.wait(lock, [&] { return stop || pending; });
                if (stop)
                    break;
                input = std::move(pending);
                pending.reset();
                // Read under the same lock that takes the input, so a clear() from here on makes
                // the two numbers differ.
                noted = generation;
                busy = true;
            }
            std::shared_ptr<const Observation> result;
            std::string error;
            // During a back-off the input is consumed without a result or a new error text.
            if (now() >= nextAttempt) {
                try {
                    if (!engine) {
                        engine = seams.engines();
                        if (!engine)
                            throw std::runtime_error("body_engine_missing");
                        // 0 until an engine first loads, then 1 on the GPU, 3 off it after a
                        // recorded GPU failure, 2 off it otherwise.
                        gpuState.exchange(engine->onGpu ? 1 : gpuFailed() ? 3 : 2);
                    }
                    // clear() only raises the number; the tracking is reset here, before the next
                    // run, and several clears in between cost one reset.
                    if (noted != lastGeneration) {
                        engine->resetTracking();
                        lastGeneration = noted;
                    }
                    result = std::make_shared<const Observation>(engine->run(*input));
                    failures = 0;
                } catch (...) {
                    // A null engine means that the factory threw or returned nothing.
                    error = engine ? "body_inference_failed" : "body_component_load_failed";
                    if (engine && engine->onGpu)
                        markGpuFailed();
                    // After any failure the engine is dropped, and the first input past the pause
                    // builds a new one.
                    engine.reset();
                    result.reset();
                    failures = std::min(failures + 1, 4u);
                    nextAttempt = now() + retryPause(failures);
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
            if (!error.empty())
                lastErrorText = error;
            // A clear() or stop during the run discards the result, so an emptied list is not
            // refilled with an older observation.
            if (result && generation == noted && !stop)
                keep(std::move(result));
        }
        engine.reset();
    }
};

// Doubling pause: 1, 2, 4 and 8 s for 1 to 4 failures. The clamp keeps the shift in range, so 0
// also gives 1 s.
std::chrono::seconds Worker::retryPause(std::uint32_t failures) {
    const std::uint32_t n = std::clamp(failures, 1u, 4u);
    return std::chrono::seconds(1u << (n - 1));
}

Worker::Worker(std::filesystem::path modelDir, std::filesystem::path runtimePath, Services services)
    : Worker(Seams{poseEngines(std::move(modelDir), std::move(runtimePath), std::move(services)), {}}) {}

Worker::Worker(Seams seams) : impl_(std::make_unique<Impl>()) {
    if (!seams.engines)
        throw std::invalid_argument("body worker needs an engine factory");
    // The seams must be in place before the thread starts, as loop() reads them without a lock.
    // The raw pointer stays valid because the destructor joins before impl_ is freed.
    impl_->seams = std::move(seams);
    impl_->thread = std::thread([impl = impl_.get()] {
        platform_thread::describeThisThread("ov-body");
        impl->loop();
    });
}

// Blocks until an analysis in progress has returned.
Worker::~Worker() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
        impl_->pending.reset();
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

void Worker::submit(std::shared_ptr<const Input> input) {
    if (!input)
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Replaces an input that the worker has not yet taken.
        impl_->pending = std::move(input);
    }
    impl_->wake.notify_one();
}

std::shared_ptr<const Observation> Worker::latest() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->keptCount == 0 ? nullptr : impl_->kept[impl_->keptCount - 1];
}

// The oldest kept observation newer than `after` and not beyond `upTo`. With frames 10, 12 and 15
// kept, after 10 and up to 14 gives 12; up to 11 gives null. Stopping at the first frame past
// `upTo` relies on the ascending order.
std::shared_ptr<const Observation> Worker::next(const Observation* after, std::uint64_t upTo) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (std::size_t i = 0; i < impl_->keptCount; ++i) {
        const std::shared_ptr<const Observation>& o = impl_->kept[i];
        if (o->frame > upTo)
            break;
        if (!after || o->frame > after->frame)
            return o;
    }
    return nullptr;
}

void Worker::clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->generation;
    impl_->pending.reset();
    impl_->forgetKept();
}

// True when a submitted input would neither wait behind a running analysis nor replace a pending
// one.
bool Worker::ready() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return !impl_->stop && !impl_->busy && !impl_->pending;
}

// The text of the latest failure; a later success does not clear it.
std::string Worker::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lastErrorText;
}

std::int32_t Worker::gpuState() const {
    return impl_->gpuState.load();
}

} // namespace body_shape

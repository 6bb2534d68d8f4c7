// The multi-person worker on scripted models and a scripted clock: publication, the pending slot
// with its face-list hand-over, bad input, load failures with back-off, analysis failures, reset
// during an analysis, the status line, and a GPU failure moving later engines to the CPU.

#include "body/multi_person/crowd_hold.h"
#include "body/multi_person/multi_worker.h"
#include "scripted_people.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace body_multi;
using body_multi::test::ScriptedModels;
using body_multi::test::standing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A gate the worker thread waits at until the test opens it.
class Gate {
public:
    // Holds the calling thread until open() has run. The gate stays open after that, so a later
    // call passes straight through: a test that holds its first frame does not hold the second.
    void wait() {
        std::unique_lock lock(mutex_);
        // Set under the lock and announced before blocking, so waitUntilReached() returns whether
        // it was called before or after this point.
        waiting_ = true;
        // One condition variable serves both directions, so notify_all wakes whoever is there and
        // the predicates sort out whose condition has come true.
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Returning means that the other thread has arrived at the gate, not that it is still there:
    // waiting_ is not cleared when the gate opens.
    void waitUntilReached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

// What the scripted loader makes, and how often it was asked.
struct Script {
    // Counts every attempt, including the failing ones, because the loader increments it before
    // anything can throw.
    std::atomic<int> loads{0};
    std::atomic<bool> failLoad{false};
    // A plain string that the loader reads on the worker's thread, so a test may change it only
    // while no load can be running.
    std::string failFrames;
    bool gpu = false;
    // Both gates are borrowed pointers. The tests declare script and gate ahead of the worker, so
    // the worker is destroyed first and its thread does not reach for a gate that is gone.
    Gate* loadGate = nullptr;
    Gate* landmarkGate = nullptr;
    // Starts at the clock's epoch and moves only when a test assigns it, which lets back-off
    // delays of several seconds be tested without waiting for them.
    std::atomic<Clock::time_point> now{Clock::time_point{}};
};

// Both functions capture the script by reference, so changes a test makes later are seen by the
// next load or clock reading. The script must therefore outlive the worker.
WorkerSeams seams(Script& script) {
    WorkerSeams s;
    s.load = [&script]() -> std::unique_ptr<FrameModels> {
        const int load = ++script.loads;
        // Waiting after the count and before the failure check leaves the worker without an engine
        // for as long as the test likes.
        if (script.loadGate)
            script.loadGate->wait();
        if (script.failLoad) // numbered, so a test can see which failure the status shows
            throw std::runtime_error("multi_runtime_missing #" + std::to_string(load));
        auto m = std::make_unique<ScriptedModels>(64, 48);
        m->people = {standing(1, 32, 4, 10)};
        // Evaluated anew at each load: once a GPU failure has been recorded, the next engine
        // reports the CPU although the script still asks for the GPU.
        m->gpu = script.gpu && !mr::gpuFailed();
        m->failWith = script.failFrames;
        if (script.landmarkGate)
            m->beforeLandmarks = [gate = script.landmarkGate] { gate->wait(); };
        return m;
    };
    s.now = [&script] { return script.now.load(); };
    return s;
}

// A uniform grey RGBA picture with alpha 255, so premultiplying leaves the colours alone and both
// the grey plane and the RGB plane keep `value`.
std::vector<std::uint8_t> opaque(int w, int h, std::uint8_t value = 200) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), value);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

// Polls for up to five seconds of real time, independent of the scripted clock. The last call
// after the loop gives the predicate another chance if the thread slept past the deadline.
template <typename Pred>
bool eventually(Pred pred) {
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// On a timeout this returns whatever was seen last, possibly null or an older result, so callers
// assert the pointer and check the number or contents where it matters. A newer result than the
// one asked for is accepted too.
std::shared_ptr<const MultiResult> waitForSeq(const MultiWorker& worker, std::uint64_t seq) {
    std::shared_ptr<const MultiResult> r;
    eventually([&] {
        r = worker.latest();
        return r && r->seq >= seq;
    });
    return r;
}

} // namespace

TEST(MultiWorker, StatusBeforeAnyEngineHasLoaded) {
    Script script;
    Gate gate;
    script.loadGate = &gate;
    MultiWorker worker(seams(script));
    // The worker now sits inside the loader, so the status is read while there is certainly no
    // engine and no frame.
    gate.waitUntilReached();
    EXPECT_EQ(worker.status(), "多人识别 未开始 帧0 丢0 本帧0.0ms 平均0.0ms 峰0.0ms 人数0 多人0 关键点0次(均0.0ms) "
                               "检测0次 YOLOX0次(均0.0ms)");
    EXPECT_EQ(worker.latest(), nullptr);
    // The worker's thread is still parked in the loader and has to be let go before the worker is
    // destroyed at the end of the scope.
    gate.open();
}

TEST(MultiWorker, PublishesTrackedPeopleWithPointsMasksAndPlanes) {
    Script script;
    MultiWorker worker(seams(script));
    const std::vector<Face> faces = {Face{1.0, 32, 4, 5, 5}};
    worker.submit(opaque(64, 48), 64, 48, 0.5, faces);
    const auto r = waitForSeq(worker, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 1u);
    EXPECT_TRUE(r->error.empty());
    EXPECT_EQ(r->time, 0.5);
    EXPECT_EQ(r->frame.stamp, 0.5);
    ASSERT_TRUE(r->frame.faces);
    EXPECT_EQ(r->frame.faces->size(), 1u);
    ASSERT_EQ(r->frame.persons.size(), 1u);
    const InPerson& p = r->frame.persons[0];
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.pts.size(), 33u);
    EXPECT_EQ(p.vis.size(), 33u);
    ASSERT_EQ(p.mask.size(), 64u * 48u);
    // Row 20, column 32 of a mask 64 wide, index 1312: a pixel below the face centre at (32, 4),
    // where the scripted person's body is expected.
    EXPECT_EQ(p.mask[20 * 64 + 32], 255);
    EXPECT_EQ(r->gray.size(), 64u * 48u);
    EXPECT_EQ(r->gray[0], 200);
    EXPECT_EQ(r->rgb.size(), 64u * 48u * 3u);
    // The counters are polled because the status need not be up to date at the moment the result
    // becomes visible.
    EXPECT_TRUE(eventually([&] { return worker.status().find("帧1 丢0") != std::string::npos; }));
    EXPECT_NE(worker.status().find("人数1 多人0 关键点1次"), std::string::npos);
}

TEST(MultiWorker, AlphaIsPremultipliedIntoTheModelsPicture) {
    Script script;
    MultiWorker worker(seams(script));
    // Two pixels: white at alpha 128 becomes 255 * 128 / 255 = 128 in each channel, and a coloured
    // one at alpha 0 becomes black.
    std::vector<std::uint8_t> rgba = {255, 255, 255, 128, 10, 20, 30, 0};
    worker.submit(rgba, 2, 1, 0, std::nullopt);
    const auto r = waitForSeq(worker, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rgb, (std::vector<std::uint8_t>{128, 128, 128, 0, 0, 0}));
    EXPECT_FALSE(r->frame.faces.has_value());
}

TEST(MultiWorker, ANewerFrameReplacesThePendingOneAndInheritsItsFaces) {
    // Faces are carried over only between frames of equal size. The second frame brings no list:
    // at 64 wide it takes over the first one's, at 60 wide it is left without.
    const struct {
        int secondWidth;
        bool inherits;
    } cases[] = {{64, true}, {60, false}};
    for (const auto& c : cases) {
        Script script;
        Gate gate;
        script.loadGate = &gate;
        MultiWorker worker(seams(script));
        // With the worker held in the loader neither frame can be taken up, so the second
        // submission is sure to find the first still pending.
        gate.waitUntilReached();
        worker.submit(opaque(64, 48), 64, 48, 1.0, std::vector<Face>{Face{1.0, 32, 4, 5, 5}});
        worker.submit(opaque(c.secondWidth, 48), c.secondWidth, 48, 2.0, std::nullopt);
        gate.open();
        const auto r = waitForSeq(worker, 1);
        ASSERT_TRUE(r);
        // The overtaken frame uses up no sequence number: result 1 is already the second frame,
        // and the first appears only in the dropped count.
        EXPECT_EQ(r->time, 2.0);
        EXPECT_EQ(r->frame.faces.has_value(), c.inherits) << c.secondWidth;
        EXPECT_NE(worker.status().find("丢1"), std::string::npos);
    }
}

TEST(MultiWorker, BadInputIsAnErrorResultThatKeepsTheEngine) {
    Script script;
    script.gpu = true;
    MultiWorker worker(seams(script));
    // A zero width with an empty buffer. Rejected input still publishes a result with its own
    // sequence number, which is what the waits below rely on.
    worker.submit({}, 0, 48, 1.0, std::nullopt);
    auto r = waitForSeq(worker, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "multi_inference_failed multi_bad_input");
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(r->frame.persons.empty());
    // One byte short of 64 * 48 * 4 = 12288, so the size check has to be exact.
    worker.submit(std::vector<std::uint8_t>(64 * 48 * 4 - 1, 255), 64, 48, 2.0, std::nullopt);
    r = waitForSeq(worker, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "multi_inference_failed multi_bad_input");
    // The next good frame is analysed at once by the same engine, which still runs on the GPU.
    worker.submit(opaque(64, 48), 64, 48, 3.0, std::nullopt);
    r = waitForSeq(worker, 3);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->error.empty());
    EXPECT_EQ(script.loads, 1);
    EXPECT_FALSE(mr::gpuFailed());
    EXPECT_NE(worker.status().find("多人识别 gpu "), std::string::npos);
}

TEST(MultiWorker, FailedLoadsBackOffAndRetryOnlyWhenAFrameArrives) {
    Script script;
    script.failLoad = true;
    MultiWorker worker(seams(script));
    // Waiting for the numbered message shows that this very attempt has failed, not an earlier
    // one. Searching for "#1" would also match "#10", but this test stops at 6.
    const auto failedLoad = [&](int n) {
        return eventually([&] {
            return worker.status().find(" 错误:multi_component_load_failed multi_runtime_missing #" +
                                        std::to_string(n)) != std::string::npos;
        });
    };
    ASSERT_TRUE(failedLoad(1));
    EXPECT_EQ(script.loads, 1);
    // Retries after 1, 2, 4, 8 and again 8 s, each only on a frame that arrives after that time.
    const double waits[] = {1, 2, 4, 8, 8};
    auto base = Clock::time_point{};
    int expected = 1;
    for (double wait : waits) {
        // 0.1 s before the retry is due. The due times add up to 1, 3, 7, 15 and 23 s on the
        // scripted clock, so the second round tries at 2.9 s and then at 3 s.
        script.now = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait - 0.1));
        worker.submit(opaque(64, 48), 64, 48, 0, std::nullopt);
        // That nothing happens cannot be polled for, so the worker gets a little real time in
        // which a wrong early load would show up in the count.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(script.loads, expected) << wait;
        base += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
        script.now = base;
        worker.submit(opaque(64, 48), 64, 48, 0, std::nullopt);
        ++expected;
        // Must be seen before the next round moves the clock, since the next delay is counted from
        // this failure.
        EXPECT_TRUE(failedLoad(expected)) << wait;
    }
    // A failed load shows in the status alone; no error result is published for the frame that
    // triggered it.
    EXPECT_EQ(worker.latest(), nullptr);
}

TEST(MultiWorker, ReadyOnlyWhileNothingIsAnalysedOrWaiting) {
    Script script;
    Gate gate;
    script.landmarkGate = &gate;
    MultiWorker worker(seams(script));
    EXPECT_TRUE(worker.ready()) << "idle before the first frame";
    worker.submit(opaque(64, 48), 64, 48, 1.0, std::nullopt);
    // Makes sure the first frame has been taken up. Otherwise the second would replace it in the
    // pending slot and sequence number 2 would not come.
    gate.waitUntilReached();
    EXPECT_FALSE(worker.ready()) << "a frame is being analysed";
    worker.submit(opaque(64, 48), 64, 48, 2.0, std::nullopt);
    EXPECT_FALSE(worker.ready()) << "a frame waits";
    gate.open();
    ASSERT_TRUE(waitForSeq(worker, 2));
    EXPECT_TRUE(eventually([&] { return worker.ready(); })) << "idle again once both are analysed";
}

TEST(MultiWorker, AResetDuringAnalysisDropsThatResult) {
    Script script;
    Gate gate;
    script.landmarkGate = &gate;
    MultiWorker worker(seams(script));
    worker.submit(opaque(64, 48), 64, 48, 1.0, std::nullopt);
    gate.waitUntilReached();
    worker.reset();
    gate.open();
    // The dropped analysis still counts as a frame in the status, and with no result to wait for,
    // that count is the sign that it has finished.
    EXPECT_TRUE(eventually([&] { return worker.status().find("帧1 ") != std::string::npos; }));
    EXPECT_EQ(worker.latest(), nullptr);
    worker.submit(opaque(64, 48), 64, 48, 2.0, std::nullopt);
    const auto r = waitForSeq(worker, 1);
    ASSERT_TRUE(r);
    // Numbering is not advanced by the dropped result: the first one published after the reset is
    // number 1.
    EXPECT_EQ(r->seq, 1u);
    EXPECT_EQ(r->time, 2.0);
}

TEST(MultiWorker, AnalysisFailureOnTheGpuMovesLaterEnginesToTheCpu) {
    Script script;
    script.gpu = true;
    script.failFrames = "boom";
    MultiWorker worker(seams(script));
    worker.submit(opaque(64, 48), 64, 48, 1.0, std::nullopt);
    auto r = waitForSeq(worker, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "multi_inference_failed_gpu boom");
    EXPECT_TRUE(mr::gpuFailed());
    // The engine is gone; the next frame within 1 s publishes nothing, the one after reloads.
    script.failFrames.clear();
    // The failure happened at scripted time 0, so 500 ms falls inside the one-second delay and
    // 1100 ms beyond it.
    script.now = Clock::time_point{} + 500ms;
    worker.submit(opaque(64, 48), 64, 48, 2.0, std::nullopt);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.latest()->seq, 1u);
    script.now = Clock::time_point{} + 1100ms;
    worker.submit(opaque(64, 48), 64, 48, 3.0, std::nullopt);
    r = waitForSeq(worker, 2);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->error.empty());
    // The new engine runs on the CPU, and the status keeps showing the old error even though the
    // latest frame succeeded.
    EXPECT_NE(worker.status().find("多人识别 gpu失败退cpu "), std::string::npos);
    EXPECT_NE(worker.status().find(" 错误:multi_inference_failed_gpu boom"), std::string::npos);
}

TEST(MultiWorker, AnAnalysedFramesBufferIsHandedBackForTheNextSubmission) {
    Script script;
    MultiWorker worker(seams(script));
    EXPECT_TRUE(worker.spareFrame().empty()) << "nothing analysed yet";
    EXPECT_EQ(worker.spareFaces().capacity(), 0u);
    std::vector<std::uint8_t> first = opaque(64, 48);
    // Moving a vector hands over its storage, so this address identifies the buffer on its way
    // through the worker and back.
    const std::uint8_t* storage = first.data();
    std::vector<Face> faces = {Face{1.0, 32, 4, 5, 5}, Face{1.0, 40, 4, 5, 5}};
    const Face* faceStorage = faces.data();
    worker.submit(std::move(first), 64, 48, 0.5, std::move(faces));
    ASSERT_TRUE(waitForSeq(worker, 1));
    std::vector<std::uint8_t> spare;
    // Polled because the buffer may come back a little after the result is published. It returns
    // cleared, so its capacity, not its size, tells it from having nothing to hand out.
    ASSERT_TRUE(eventually([&] {
        spare = worker.spareFrame();
        return !spare.empty() || spare.capacity() > 0;
    }));
    EXPECT_EQ(spare.data(), storage) << "the same storage comes back";
    const std::vector<Face> spareFaces = worker.spareFaces();
    EXPECT_EQ(spareFaces.data(), faceStorage) << "the face list's storage comes back too";
    EXPECT_TRUE(spareFaces.empty());
    EXPECT_GE(spare.capacity(), 64u * 48u * 4u);
    EXPECT_TRUE(spare.empty()) << "handed back without its old pixels";
    EXPECT_EQ(worker.spareFrame().capacity(), 0u) << "taken once";

    // Filled again, it is an ordinary frame.
    spare.resize(64u * 48u * 4u, 200);
    for (std::size_t i = 3; i < spare.size(); i += 4)
        spare[i] = 255;
    worker.submit(std::move(spare), 64, 48, 1.0, std::nullopt);
    const auto r = waitForSeq(worker, 2);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->error.empty());
    EXPECT_EQ(r->gray[0], 200);
}

// The render thread fills a frame while one waits and one is analysed: once each has come back,
// every one of them is handed out again, so a frame submitted while the worker is busy and
// nothing waits still finds storage.
TEST(MultiWorker, EveryBufferInCirculationComesBack) {
    Script script;
    Gate gate;
    script.landmarkGate = &gate;
    MultiWorker worker(seams(script));
    std::vector<const std::uint8_t*> storage;
    // Notes the address before the move, so the buffers handed back can be matched with those
    // submitted.
    const auto submit = [&](double time) {
        std::vector<std::uint8_t> frame = opaque(64, 48);
        storage.push_back(frame.data());
        worker.submit(std::move(frame), 64, 48, time, std::nullopt);
    };
    submit(1.0); // analysed, held at the gate
    gate.waitUntilReached();
    submit(2.0); // waits
    submit(3.0); // overtakes it
    gate.open();
    // Three frames went in but two results come out, since the third took the place of the second
    // while that was waiting.
    ASSERT_TRUE(waitForSeq(worker, 2));
    ASSERT_TRUE(eventually([&] { return worker.status().find("帧2 ") != std::string::npos; }));
    std::vector<const std::uint8_t*> handedBack;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> spare;
        ASSERT_TRUE(eventually([&] {
            spare = worker.spareFrame();
            return spare.capacity() > 0;
        })) << "buffer " << k;
        handedBack.push_back(spare.data());
    }
    // The test does not depend on the order in which buffers come back, only on getting the same
    // three, so both lists are sorted before comparing.
    std::sort(storage.begin(), storage.end());
    std::sort(handedBack.begin(), handedBack.end());
    EXPECT_EQ(handedBack, storage) << "the three frames' own storage";
}

// With three or four people the tracker's own crowd verdict changes from frame to frame (frames
// analysed without a face list, a fourth face found in one frame and not the next); the published
// too-many flag holds: it rises after a second of crowd, stays up through every such frame, and
// falls 1.2 s after the last crowd frame.
TEST(MultiWorker, TheTooManyFlagHoldsThroughAFlickeringCrowd) {
    Script script;
    MultiWorker worker(seams(script));
    const std::vector<Face> four = {Face{1.0, 8, 4, 5, 5}, Face{1.0, 24, 4, 5, 5}, Face{1.0, 40, 4, 5, 5},
                                    Face{1.0, 56, 4, 5, 5}};
    const std::vector<Face> three(four.begin(), four.begin() + 3);
    const std::vector<Face> two(four.begin(), four.begin() + 2);
    // Sequence number and time run on through both cases, because they share one worker; the first
    // case has to end with the flag down for the second to start clean.
    std::uint64_t seq = 0;
    double time = 10.0;
    // Waits for each result before the next submission, so no frame is overtaken and the sequence
    // number equals the count of frames sent. The scripted clock stands still here: the flag is
    // timed by the frame times, 1/15 s apart.
    const auto frame = [&](const std::optional<std::vector<Face>>& faces) {
        time += 1.0 / 15;
        worker.submit(opaque(64, 48), 64, 48, time, faces);
        const auto r = waitForSeq(worker, ++seq);
        EXPECT_TRUE(r && r->seq == seq) << "frame at " << time;
        return r && r->tooMany;
    };
    const struct {
        const char* crowd;
        std::vector<std::optional<std::vector<Face>>> cycle;
    } cases[] = {{"four faces, every other frame without a face list", {four, std::nullopt}},
                 {"a fourth face found in every other frame", {four, three}}};
    for (const auto& c : cases) {
        const double start = time;
        int risenAt = -1;
        // Sixty frames make 4 s: enough for the flag to rise after about one second and then be
        // seen to hold through some three seconds of flicker.
        for (int k = 0; k < 60; ++k) {
            const bool flag = frame(c.cycle[std::size_t(k) % c.cycle.size()]);
            if (risenAt < 0 && flag)
                risenAt = k;
            if (risenAt >= 0) {
                EXPECT_TRUE(flag) << c.crowd << ": frame " << k << " lost the flag";
            } else {
                // While the flag is still down, no more than the rise time plus 0.2 s, three
                // frames, may have passed.
                EXPECT_LT(time - start, CrowdHold::kOn + 0.2) << c.crowd << ": the flag rises after a second";
            }
        }
        EXPECT_GE(risenAt, 0) << c.crowd;
        // Two people from now on: the flag stays up for its hold, then falls.
        const double last = time;
        // The limit is tested before the frame adds its 1/15 s, so the last frame checked can lie
        // past kHold - 0.1 but still short of kHold.
        while (time - last < CrowdHold::kHold - 0.1)
            EXPECT_TRUE(frame(two)) << c.crowd << " at +" << time - last;
        // Frames within 0.1 s either side of the hold's end are played without a check, as the
        // exact frame on which the flag falls is left open.
        while (time - last < CrowdHold::kHold + 0.1)
            frame(two);
        EXPECT_FALSE(frame(two)) << c.crowd;
    }
}

// A single crowd frame, or a crowd that lasts less than a second, does not raise the flag.
TEST(MultiWorker, ABriefCrowdDoesNotRaiseTheTooManyFlag) {
    // Steps the hold directly, without a worker or models, so the times are exact and only the
    // third argument, the crowd verdict, varies.
    CrowdHold hold;
    double t = 0;
    EXPECT_FALSE(hold.step(t, true, true));
    // The crowd lasts from 0 to about 0.8 s. The bound lies midway between two steps, so rounding
    // in the repeated addition cannot add or lose one.
    for (t = 0.1; t < 0.85; t += 0.1)
        EXPECT_FALSE(hold.step(t, true, true)) << t;
    // Continues from about 0.9 s without a crowd. By the crowd step that follows, some 2 s have
    // passed since the first one, so the flag would rise there if the old run still counted.
    for (; t < 2.0; t += 0.1)
        EXPECT_FALSE(hold.step(t, true, false)) << t;
    // After a break longer than the gap a new run starts over.
    EXPECT_FALSE(hold.step(t, true, true));
}

// The face pipeline's input side: when a frame is staged for the face worker, what a read-back
// carries to it, and records handed over without the heap.
#include "core/render/feeds/face_feed.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Lies 1000 s past the clock's epoch, so a default SteadyTime{} reads as a staging longer ago than
// every interval tested here.
const SteadyTime kT0 = SteadyTime{} + 1000s;

// The defaults describe a free worker with no read-back in flight, so a case passes the last two
// arguments only when it is about being blocked.
FacePacing pacing(bool analysis, bool beauty, bool bodyFace, bool ready = true, bool pending = false) {
    FacePacing p;
    p.readbackPending = pending;
    p.workerReady = ready;
    p.faceAnalysis = analysis;
    p.faceBeauty = beauty;
    p.bodyFace = bodyFace;
    return p;
}

} // namespace

TEST(FacePacing, StagesAtTheIntervalOfWhatNeedsTheFace) {
    struct Case {
        const char* why;
        FacePacing pacing;
        std::chrono::milliseconds since;
        bool stage;
    };
    // Cases 1 ms apart, such as 99 and 100 ms, pin each limit as inclusive. The blocked cases wait
    // 5000 ms, past every interval, so only the block can explain the refusal.
    const Case cases[] = {
        {"face beauty: every 50 ms", pacing(true, true, false), 50ms, true},
        {"face beauty: not sooner", pacing(true, true, false), 49ms, false},
        {"panel lease alone: once a second", pacing(true, false, false), 999ms, false},
        {"panel lease alone: after a second", pacing(true, false, false), 1000ms, true},
        {"body shaping alone: every 100 ms", pacing(false, false, true), 100ms, true},
        {"body shaping alone: not sooner", pacing(false, false, true), 99ms, false},
        {"lease and body shaping: the body interval wins", pacing(true, false, true), 100ms, true},
        {"beauty with body shaping: only the beauty interval", pacing(true, true, true), 40ms, false},
        {"worker busy", pacing(true, true, false, false), 5000ms, false},
        {"a read-back still pending: one input in flight", pacing(true, true, false, true, true), 5000ms, false},
        {"nothing needs the face", pacing(false, false, false), 5000ms, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shouldStageFace(c.pacing, kT0 + c.since, kT0), c.stage) << c.why;
    // The arguments are the present time, then the last staging: here the present is 1 ms before
    // it, and the negative gap must not count as a long wait.
    EXPECT_FALSE(shouldStageFace(pacing(true, true, false), kT0, kT0 + 1ms)) << "a last staging in the future";
    FacePacing binding = pacing(true, true, false);
    binding.bindingResult = true;
    EXPECT_FALSE(shouldStageFace(binding, kT0 + 5000ms, kT0)) << "a new result is bound this frame";
    // SteadyTime{} is what reset() leaves in lastStageAt, so the first frame after a reset stages
    // without waiting out an interval.
    EXPECT_TRUE(shouldStageFace(pacing(true, true, false), kT0, SteadyTime{})) << "after a reset";
}

TEST(FaceHandOver, RowsAreCopiedTightlyWhateverThePitch) {
    // A row holds 3 * 4 = 12 bytes of picture and 4 of padding. The padding is 0xEE (238) and the
    // picture's bytes end at 111, so padding copied by mistake would show.
    const uint32_t width = 3, height = 2, pitch = 16;
    std::vector<uint8_t> mapped(pitch * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 4; ++i)
            mapped[y * pitch + i] = static_cast<uint8_t>(y * 100 + i);
    FaceInput input;
    input.pixels.assign(1000, 7); // a reused record keeps its buffer, not its content
    copyPicture(input, mapped.data(), pitch, width, height);
    ASSERT_EQ(input.pixels.size(), 24u);
    EXPECT_EQ(input.width, width);
    EXPECT_EQ(input.height, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 4; ++i)
            EXPECT_EQ(input.pixels[y * width * 4 + i], y * 100 + i);
}

TEST(FaceHandOver, AnInputStagedBeforeAResetIsDropped) {
    // Staged at kT0 as frame 41 in generation 7, with face beauty on. The first stamp below comes
    // from generation 8, so the input is refused.
    StagedFace staged{kT0, 41, 7, true};
    FaceInput input;
    EXPECT_FALSE(stampFaceInput(input, staged, {8, false, 0}));

    ASSERT_TRUE(stampFaceInput(input, staged, {7, true, 55, kT0 + std::chrono::milliseconds(400)}));
    EXPECT_EQ(input.generation, 7u);
    EXPECT_EQ(input.captureTime, kT0);
    EXPECT_EQ(input.handOverTime, kT0 + std::chrono::milliseconds(400)) << "the render frame gap reaches the worker";
    EXPECT_EQ(input.frameNumber, 41u);
    EXPECT_FALSE(input.countOnly);
    EXPECT_TRUE(input.liveSolo);
    EXPECT_EQ(input.soloStamp, 55u);

    // The stamp 55 is passed again, this time with live solo off, to show that it is replaced by 0
    // and not merely absent.
    staged.beauty = false;
    ASSERT_TRUE(stampFaceInput(input, staged, {7, false, 55}));
    EXPECT_TRUE(input.countOnly) << "staged without face beauty: the worker only counts faces";
    EXPECT_FALSE(input.liveSolo);
    EXPECT_EQ(input.soloStamp, 0u) << "the presence stamp travels only in live solo";
}

TEST(FacePipelineState, AResetStartsANewGenerationAndPacingAfresh) {
    FacePipeline face;
    face.lastStageAt = kT0;
    face.inputFailed = true;
    face.reset();
    EXPECT_EQ(face.generation, 1u);
    EXPECT_EQ(face.lastStageAt, SteadyTime{});
    EXPECT_FALSE(face.inputFailed);
}

TEST(HandOffPool, ARecordReturnsWhenItsLastReferenceIsDropped) {
    HandOffPool<FaceInput, 2> pool;
    FaceInput* a = pool.acquire();
    ASSERT_NE(a, nullptr);
    auto sharedA = pool.share(a);
    EXPECT_EQ(sharedA.get(), a);
    EXPECT_EQ(pool.held(), 1u);
    FaceInput* b = pool.acquire();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    auto sharedB = pool.share(b);
    // Both slots are shared out: acquire() answers null at once, so a caller has to be ready to go
    // without a record.
    EXPECT_EQ(pool.acquire(), nullptr) << "every record is held";

    auto copy = sharedA;
    sharedA.reset();
    EXPECT_EQ(pool.acquire(), nullptr) << "a copy still holds the record";
    copy.reset();
    EXPECT_EQ(pool.acquire(), a);
    // Only sharedB counts: a has been acquired again but not shared yet, and held() counts shared
    // records.
    EXPECT_EQ(pool.held(), 1u);

    // A record that is not one of the pool's own slots gets no reference.
    FaceInput foreign;
    EXPECT_EQ(pool.share(&foreign), nullptr);
}

TEST(HandOffPool, RecordsKeepTheirBuffersAndOutliveThePool) {
    std::shared_ptr<const FaceInput> survivor;
    {
        HandOffPool<FaceInput, 1> pool;
        FaceInput* record = pool.acquire();
        ASSERT_NE(record, nullptr);
        record->pixels.resize(4096);
        const uint8_t* buffer = record->pixels.data();
        // Dropping the temporary reference frees the pool's single slot, so the next acquire() can
        // only give the same record.
        pool.share(record).reset();
        FaceInput* again = pool.acquire();
        ASSERT_EQ(again, record);
        // Shrinking from 4096 to 2048 bytes stays within the vector's capacity, so the data
        // pointer changes only if the pool replaced or cleared the buffer in between.
        again->pixels.resize(2048);
        EXPECT_EQ(again->pixels.data(), buffer) << "a reused record reuses its buffer";
        survivor = pool.share(again);
    }
    ASSERT_NE(survivor, nullptr); // also tells the optimiser, which otherwise warns of a null dereference
    EXPECT_EQ(survivor->pixels.size(), 2048u) << "the slots live while a record is referenced";
}

TEST(HandOffPool, AWorkerThreadGivesRecordsBack) {
    HandOffPool<FaceInput, 2> pool;
    // With two slots, a record that failed to come back would leave acquire() empty by the third
    // round.
    for (int round = 0; round < 50; ++round) {
        FaceInput* record = pool.acquire();
        ASSERT_NE(record, nullptr) << round;
        if (!record)
            return;
        record->pixels.assign(64, static_cast<uint8_t>(round));
        std::shared_ptr<const FaceInput> input = pool.share(record);
        // The move leaves input empty, so the thread's closure holds the last reference and the
        // record goes back from there, not from this loop.
        std::thread worker([held = std::move(input), round] {
            for (uint8_t v : held->pixels)
                ASSERT_EQ(v, static_cast<uint8_t>(round));
        });
        worker.join();
    }
    EXPECT_EQ(pool.held(), 0u);
}

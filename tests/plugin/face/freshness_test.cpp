/*
 * Pins down when a face result may still be used: as it stands, revalidated for a newer input, or
 * held on while the face is lost. The helpers build a matching pair, a result and an input that
 * agree on generation 3, a 32 x 16 size and the pixel byte 7. Each test first shows or relies on
 * that pair being accepted, then changes one property at a time, so a refusal points at the rule
 * that was broken.
 */
#include "face/freshness.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Ten seconds past the clock's zero, so that times just before t0 are still positive.
const SteadyTime t0 = SteadyTime{} + 10s;

FaceInput inputFor(std::uint8_t fill = 7) {
    FaceInput in;
    in.width = 32;
    in.height = 16;
    in.generation = 3;
    in.pixels.assign(32u * 16u * 4u, fill);
    in.captureTime = t0 + 50ms;
    return in;
}

FaceResult detected() {
    FaceResult r;
    r.status = "detected";
    r.generation = 3;
    r.width = 32;
    r.height = 16;
    r.complete = true;
    r.activeSkinPixels = 10;
    r.tracks.resize(1);
    r.mask.assign(640u * 640u * 4u, 0);
    r.reference.assign(32u * 16u * 4u, 7);
    r.time = t0;
    r.intervalMs = 0.0f; // fade-out 400 ms with unknown speed
    return r;
}

TEST(FreshFace, StructureAndIdentity) {
    EXPECT_TRUE(freshFace(detected(), 3, 32, 16, t0, 0));
    struct Case {
        const char* what;
        void (*spoil)(FaceResult&);
    };
    const Case cases[] = {
        {"status", [](FaceResult& r) { r.status = "uncertain"; }},
        {"eleven tracks", [](FaceResult& r) { r.tracks.resize(11); }},
        {"mask size", [](FaceResult& r) { r.mask.resize(100); }},
        {"empty reference", [](FaceResult& r) { r.reference.clear(); }},
        {"mask rect",
         [](FaceResult& r) {
             r.maskRect = {0, 0, 1, 0.5f};
         }},
        {"incomplete", [](FaceResult& r) { r.complete = false; }},
        {"no skin", [](FaceResult& r) { r.activeSkinPixels = 0; }},
        {"generation", [](FaceResult& r) { r.generation = 4; }},
    };
    for (const Case& c : cases) {
        FaceResult r = detected();
        // Every case spoils a newly built result, so earlier damage cannot cause the refusal.
        c.spoil(r);
        EXPECT_FALSE(freshFace(r, 3, 32, 16, t0, 0)) << c.what;
    }
}

TEST(FreshFace, AgeLimits) {
    const FaceResult r = detected();
    // The last argument sets the age limit. With 0 just the exact time passes; with -1 the 400 ms
    // fade-out applies, its end excluded; with 1000 an age of exactly 1000 ms still passes. A
    // result from the future is refused.
    EXPECT_FALSE(freshFace(r, 3, 32, 16, t0 + 1ms, 0));
    EXPECT_FALSE(freshFace(r, 3, 32, 16, t0 - 1ms, -1));
    EXPECT_TRUE(freshFace(r, 3, 32, 16, t0 + 399ms, -1));
    EXPECT_FALSE(freshFace(r, 3, 32, 16, t0 + 400ms, -1));
    EXPECT_TRUE(freshFace(r, 3, 32, 16, t0 + 1000ms, 1000));
}

TEST(CanRevalidateFace, NeedsIdenticalPixelsAndNoPendingBackground) {
    EXPECT_TRUE(canRevalidateFace(detected(), inputFor()));
    FaceInput changed = inputFor();
    // Byte 100 belongs to pixel 25; a difference of 1 in one channel is enough.
    changed.pixels[100] = 8;
    EXPECT_FALSE(canRevalidateFace(detected(), changed));
    FaceResult pending = detected();
    pending.backgroundPending = true;
    EXPECT_FALSE(canRevalidateFace(pending, inputFor()));
    FaceInput counting = inputFor();
    counting.countOnly = true;
    EXPECT_FALSE(canRevalidateFace(detected(), counting));
    FaceInput earlier = inputFor();
    earlier.captureTime = t0 - 1ms;
    EXPECT_FALSE(canRevalidateFace(detected(), earlier));
}

TEST(KeepPreviousFace, OnlyALostFaceWithinTheFadeOut) {
    const FaceResult previous = detected();
    FaceResult current;
    current.generation = 3;
    current.width = 32;
    current.height = 16;
    current.time = t0 + 100ms;
    for (const char* status : {"no_face", "uncertain", "searching"}) {
        current.status = status;
        EXPECT_TRUE(keepPreviousFace(previous, current, false)) << status;
        EXPECT_FALSE(keepPreviousFace(previous, current, true)) << status;
    }
    // Still at 100 ms, so the status alone causes this refusal; the next check restores "no_face"
    // and moves only the time.
    current.status = "unavailable";
    EXPECT_FALSE(keepPreviousFace(previous, current, false));
    current.status = "no_face";
    current.time = t0 + 400ms;
    EXPECT_FALSE(keepPreviousFace(previous, current, false));
}

} // namespace
} // namespace orvane

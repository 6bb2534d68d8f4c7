// The record of the inputs handed to the multi-person worker, by which a field's analysed frame is
// found: a long analysis lets many replaced inputs pile up after the one it works on.
#include "core/render/uploads/submitted_inputs.h"

#include <gtest/gtest.h>

namespace {

using orvane::SubmittedInputs;

TEST(SubmittedInputs, AnInputIsFoundHoweverManyWereGivenSinceAndTheOlderOnesAreForgotten) {
    SubmittedInputs inputs;
    for (uint64_t frame = 1; frame <= 3; ++frame)
        inputs.note(0.1 * double(frame), frame);
    // A busy worker: an input every third frame for four seconds of frames, each replacing the last.
    for (uint64_t frame = 4; frame <= 43; ++frame)
        inputs.note(0.1 * double(frame), frame * 3);
    EXPECT_EQ(inputs.frameOf(0.2), 2u) << "the input the worker started on before the others came";
    EXPECT_EQ(inputs.frameOf(0.2), 2u) << "the result in use is asked for again every frame";
    EXPECT_EQ(inputs.frameOf(0.1), 0u) << "older than a matched one: never answered";
    EXPECT_EQ(inputs.frameOf(4.3), 129u);
    EXPECT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs.frameOf(0.2), 0u);
    EXPECT_EQ(inputs.frameOf(9.9), 0u) << "never given";
}

TEST(SubmittedInputs, BeyondItsBoundTheOldestIsForgotten) {
    SubmittedInputs inputs;
    const uint64_t given = SubmittedInputs::kCapacity + 5;
    for (uint64_t frame = 1; frame <= given; ++frame)
        inputs.note(double(frame), frame);
    EXPECT_EQ(inputs.size(), SubmittedInputs::kCapacity);
    EXPECT_EQ(inputs.frameOf(5.0), 0u);
    EXPECT_EQ(inputs.frameOf(6.0), 6u);
    EXPECT_EQ(inputs.frameOf(double(given)), given);
    inputs.clear();
    EXPECT_EQ(inputs.frameOf(double(given)), 0u);
}

} // namespace

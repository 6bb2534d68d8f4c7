#pragma once
// The run of one screenshot batch on its thread, as both drivers (the panel's import and the
// self-test) perform it: build the engine, decode and judge every file in order handing each
// step to the consumer, then review the set.

#include "profiles/shots/shot_batch.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::anchor::shots {

struct BatchRunHooks {
    // Builds the engine; empty means Engine(batch.modelDir, batch.runtimePath).
    std::function<std::unique_ptr<Engine>(const Batch&)> makeEngine;
    // Hands a step to the consumer; false when it has gone away (the run is abandoned). Called
    // under the batch's lock while deliver is set; a cleared deliver abandons without calling.
    std::function<bool(const Step&)> deliver;
    // Around the decoding of file i (only with an engine).
    std::function<void(size_t)> beforeDecode;
    std::function<void(size_t)> afterDecode;
    // After each file's step has been handed over.
    std::function<void(size_t)> afterFile;
};

// Never throws: every failure becomes a verdict or the batch's error.
void runBatch(Batch& batch, const std::vector<std::filesystem::path>& files, const BatchRunHooks& hooks);

// The text of a failure: its message, or nothing.
std::string failureText(const std::exception_ptr& failure);

} // namespace orvane::anchor::shots

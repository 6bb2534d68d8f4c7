#include "gates/update_gate.h"

#include "gates/output_mask.h"

#include <atomic>

namespace ov::gate {
namespace {
std::atomic<uint32_t> mask{0};
}

void moduleLoad() {}

void moduleUnload() noexcept {}

void frontendEvent(int event) noexcept {
    mask.store(nextOutputMask(mask.load(), event));
}

bool blocks() noexcept {
    return false;
}

uint32_t outputMask() noexcept {
    return mask.load();
}

} // namespace ov::gate

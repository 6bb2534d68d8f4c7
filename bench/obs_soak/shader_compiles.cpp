// The counting stand-in for LLVM's EngineBuilder::create. The benchmark exports it (see the bench's
// CMakeLists), so the renderer's calls resolve here first; the real one is found as the next
// definition of the same symbol.
#include "shader_compiles.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<size_t> total{0};
std::atomic<size_t> inCallback{0};
thread_local bool callbackRunning = false;

constexpr const char* kCreateSymbol = "_ZN4llvm13EngineBuilder6createEPNS_13TargetMachineE";

using CreateFunction = void* (*)(void* builder, void* targetMachine);

CreateFunction realCreate() {
    static const CreateFunction real = [] {
        auto* found = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, kCreateSymbol));
        if (!found) {
            std::fprintf(stderr, "shader compile counter: LLVM's EngineBuilder::create not found\n");
            std::abort();
        }
        return found;
    }();
    return real;
}

} // namespace

// llvm::ExecutionEngine* llvm::EngineBuilder::create(llvm::TargetMachine*), a member function: the
// builder comes first.
extern "C" void* orvaneCountedEngineCreate(void* builder, void* targetMachine) __asm__(
    "_ZN4llvm13EngineBuilder6createEPNS_13TargetMachineE");
extern "C" __attribute__((visibility("default"))) void* orvaneCountedEngineCreate(void* builder, void* targetMachine) {
    total.fetch_add(1, std::memory_order_relaxed);
    if (callbackRunning)
        inCallback.fetch_add(1, std::memory_order_relaxed);
    return realCreate()(builder, targetMachine);
}

namespace orvane::soak {

ShaderCompiles takeShaderCompiles() {
    return {total.exchange(0), inCallback.exchange(0)};
}

void markInCallback(bool inside) {
    callbackRunning = inside;
}

} // namespace orvane::soak

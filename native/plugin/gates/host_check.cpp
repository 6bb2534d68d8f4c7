// The plug-in's process-wide host verdict state, checked from the loaded OBS images.
#include "gates/host_check.h"

#include "gates/loaded_facts.h"
#include "shared/host/runtime_state.h"

#include <cstdlib>
#include <mutex>

namespace orvane_host {
namespace {

RuntimeState state;
std::mutex programMutex; // guards programOverride
std::filesystem::path programOverride;

// The path set by a test host wins, then a non-empty environment variable, then the process's own
// executable. The path is copied under the lock so that the images are read without holding it.
HostFacts readLoadedFacts() {
    std::filesystem::path program;
    {
        std::lock_guard lock(programMutex);
        program = programOverride;
    }
    if (program.empty())
        if (const char* named = std::getenv(kTestHostProgramVariable); named && *named)
            program = named;
    return program.empty() ? loadedFacts() : loadedFactsWithProgram(program);
}

} // namespace

bool start() noexcept {
    return state.start(readLoadedFacts);
}

void stop() noexcept {
    state.stop();
}

bool renderAllowed() noexcept {
    return state.renderAllowed();
}

HostVerdict verdict() noexcept {
    return state.verdict();
}

// Counts for the next reading of the facts, so it belongs before start; a verdict already stored
// stays as it is.
void setProgramImageForTestHost(const std::filesystem::path& program) {
    std::lock_guard lock(programMutex);
    programOverride = program;
}

} // namespace orvane_host

#include "gates/host_check.h"

#include <atomic>
#include <mutex>

namespace orvane_host {
namespace {
std::mutex stateMutex; // guards current
Verdict current;
std::atomic<bool> allowed{false};
std::atomic<unsigned long long> generation{0};
} // namespace

void start() {
    std::lock_guard lock(stateMutex);
    current = Verdict{true, true, "admitted"};
    allowed.store(true);
}

void stop() noexcept {
    allowed.store(false);
    generation.fetch_add(1);
    try {
        std::lock_guard lock(stateMutex);
        current = Verdict{};
    } catch (...) {
    }
}

bool renderAllowed() noexcept {
    return allowed.load();
}

Verdict verdict() {
    std::lock_guard lock(stateMutex);
    return current;
}

std::string rejectionNotice(const Verdict& v) {
    if (!v.checked || v.renderAllowed)
        return {};
    return "当前 OBS 版本未经本插件测试，画面保持原样（不做美颜和调色）。请使用已测试的 OBS 版本。";
}

} // namespace orvane_host

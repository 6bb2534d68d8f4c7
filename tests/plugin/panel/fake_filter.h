#pragma once
// A scripted filter behind a bridge: the state the filter holds, its studio revision, outside
// changes and the ways a read or a write can fail, with counts of both callbacks.

#include "panel/embedded_bridge.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace orvane::test {

struct FakeFilter {
    StudioSnapshot held = fresh();
    uint64_t revision = 7;
    bool readFails = false;
    bool applyThrows = false;
    bool applyRefuses = false;
    // When set, the write lands but the filter stores this value for the key instead (the
    // read-back then differs).
    std::optional<std::pair<std::string, double>> applyTwists;
    std::function<void()> beforeApply; // runs inside the write, before the revision check
    int reads = 0;
    int applies = 0;

    static StudioSnapshot fresh() {
        StudioSnapshot snapshot;
        snapshot.scheme.values = defaults();
        snapshot.scheme.name = "滤镜";
        snapshot.scheme.savedAt = "2026-12-16T00:00:00Z";
        snapshot.extra = studioDefaults();
        return snapshot;
    }

    // Somebody changed the filter in OBS: new values and a new studio revision.
    void outsideChange(const std::string& key, double value) {
        held.scheme.values[key] = value;
        ++revision;
    }

    EmbeddedBridge::Read reader() {
        return [this](uint64_t* out) {
            ++reads;
            if (readFails)
                throw std::invalid_argument("无法读取当前调色设置");
            if (out)
                *out = revision;
            return held;
        };
    }

    EmbeddedBridge::Apply writer() {
        return [this](const Model& model, const StudioExtra& extra, uint64_t at) {
            ++applies;
            if (beforeApply)
                beforeApply();
            if (applyThrows)
                throw std::invalid_argument("当前滤镜已失效，未写入设置");
            if (applyRefuses || at != revision)
                return false;
            held.scheme.values = model.values;
            held.scheme.occupied = model.occupied;
            held.scheme.faceRefine = model.faceRefine;
            held.extra = extra;
            if (applyTwists)
                held.scheme.values[applyTwists->first] = applyTwists->second;
            return true;
        };
    }

    std::unique_ptr<EmbeddedBridge> bridge() { return std::make_unique<EmbeddedBridge>(reader(), writer()); }
};

} // namespace orvane::test

#pragma once
// The old module copies of one install handled together: every copy is verified, then disabled
// in order; after the install they are all restored (it failed) or kept disabled (it went live).
// With a journal every rename is recorded durably first, so a crash in between loses nothing.

#include "shared/legacy/disable_journal.h"
#include "shared/legacy/disable_trace.h"
#include "shared/legacy/module_lease.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane_legacy_flow {

class Batch {
public:
    struct Item {
        uint32_t candidateId = 0; // the caller's index of the OBS host
        uint32_t markers = 0;     // the host's old-layout marker bits
        bool selected = false;    // the host the user picked
        std::unique_ptr<orvane_legacy::Lease> lease;
    };

    std::vector<Item> items;
    Trace* trace = nullptr;            // not owned; may be null
    DisableJournal* journal = nullptr; // not owned; may be null

    // Verifies every lease (the first failure ends the call before any rename), then disables
    // each present one in order. A failure part-way leaves the earlier ones disabled: settle them.
    void disableAll(const orvane_legacy::BeforeRename& check);

    // From the last item to the first, restores (restore set) or commits each disabled lease.
    // Never throws; returns how many failed.
    size_t settle(bool restore, const orvane_legacy::BeforeRename& check);

private:
    void note(const Item& item, uint32_t state) const;
};

} // namespace orvane_legacy_flow

// The batch of old module copies: disable all, then restore or commit each.
#include "shared/legacy/disable_batch.h"

namespace orvane_legacy_flow {

void Batch::note(const Item& item, uint32_t state) const {
    if (trace)
        trace->add(item.candidateId, item.markers, item.selected, state, 0, 0, "");
}

void Batch::disableAll(const orvane_legacy::BeforeRename& check) {
    // A separate first pass, so that one lease failing its check stops the call while every module
    // is still in place.
    for (const Item& item : items)
        item.lease->verify();
    for (const Item& item : items) {
        orvane_legacy::Lease& lease = *item.lease;
        if (!lease.present())
            continue;
        orvane_legacy::RenameRecord record;
        // The journal has to name the set-aside file before the module moves, otherwise a crash
        // right after the rename would leave a file that recovery cannot find. Without a journal
        // the callback stays empty.
        if (journal)
            record = [this, &lease](const std::string& name) {
                journal->record(lease.pluginDirectory(), lease.sha256(), name, disable_state::disabling);
            };
        lease.disable(check, record);
        if (journal)
            journal->record(lease.pluginDirectory(), lease.sha256(), lease.currentName(), disable_state::disabled);
        note(item, known_module_backed_up_and_disabled);
    }
}

size_t Batch::settle(bool restore, const orvane_legacy::BeforeRename& check) {
    size_t failures = 0;
    // Going backwards undoes the latest disable first. A lease that is not disabled, such as one
    // disableAll never reached, is skipped and not counted as a failure.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        orvane_legacy::Lease& lease = *it->lease;
        if (!lease.disabled())
            continue;
        // Copied now because a restore changes the name the lease goes by, while the journal
        // entries below must keep naming the set-aside file.
        const std::string aside = lease.currentName();
        try {
            if (restore) {
                orvane_legacy::RenameRecord record;
                // The name passed in is ignored: recovery searches for the module under its
                // set-aside name, so that is the one recorded.
                if (journal)
                    record = [this, &lease, &aside](const std::string&) {
                        journal->record(lease.pluginDirectory(), lease.sha256(), aside, disable_state::restoring);
                    };
                lease.restore(check, record);
            } else {
                lease.commit();
            }
            if (journal)
                journal->record(lease.pluginDirectory(), lease.sha256(), aside,
                                restore ? disable_state::restored : disable_state::committed);
            note(*it, restore ? known_module_restored : disabled_backup_retained);
        } catch (...) {
            // An exception from the lease or from the journal write ends only this item; the loop
            // goes on with the rest.
            note(*it, restore ? restore_failed_backup_retained : disabled_backup_recheck_failed);
            ++failures;
        }
    }
    return failures;
}

} // namespace orvane_legacy_flow

// libFuzzer target: the uninstall-group record as recovery reads it back after a crash. The strict
// reader and the four rules refuse with their reason and never crash; a record they accept has a
// canonical text that reads back to a record passing the same rules with the same identity.
#include "maintenance/group/group_record.h"
#include "shared/journal/journal_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json record;
    try {
        record = orvane_install::journal::parse(orvane_install::Bytes(data, data + size));
        orvane_install::validateRemovalGroup(record);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        const std::string canonical = orvane_install::canonicalText(record);
        const nlohmann::json again =
            orvane_install::journal::parse(orvane_install::Bytes(canonical.begin(), canonical.end()));
        orvane_install::validateRemovalGroup(again);
        if (orvane_install::groupIdentity(again) != orvane_install::groupIdentity(record))
            std::abort();
    } catch (const std::exception&) {
        std::abort(); // an accepted record always writes out and reads back
    }
    return 0;
}

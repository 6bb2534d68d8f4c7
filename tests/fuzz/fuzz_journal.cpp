// libFuzzer target: the install transaction journal as read back after a crash. The strict reader
// refuses with its reason and never crashes; what it accepts is an object that writes out again.
#include "shared/journal/journal_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const orvane_install::Bytes bytes(data, data + size);
    nlohmann::json journal;
    try {
        journal = orvane_install::journal::parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    if (!journal.is_object())
        std::abort();
    (void)orvane_install::journal::serialise(journal);
    return 0;
}

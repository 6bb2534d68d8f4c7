#pragma once
// The failure every old-module and folder-retirement step raises: a complete user text with a
// kind and, where a system call failed, the system's reason and errno appended as
// "（设备上没有空间，错误码 28）".

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane_legacy {

// The same numbers serve as the probe status.
enum Kind : uint32_t {
    no_legacy_module = 0, // probe status only
    accepted = 1,         // probe status only
    not_accepted = 2,     // present but not accepted by the known-release predicate
    location = 3,         // path shape, final location, volume or name
    file_type = 4,        // link, wrong type, several links, size
    system_call = 5,      // a system call failed (code attached)
    rename_refused = 6,   // the system refused a rename (code attached)
    changed = 7,          // something changed since it was checked
    redirection = 8,      // link protection not in force
    state = 9,            // the object's state does not permit the operation
};

class Failure : public std::runtime_error {
public:
    Failure(uint32_t kind, const std::string& text, uint32_t code = 0);
    uint32_t kind() const noexcept { return kind_; }
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t kind_;
    uint32_t code_;
};

// A failure of a system call that set errno `error`; the errno is the failure's code.
Failure systemFailure(uint32_t kind, const std::string& text, int error);

} // namespace orvane_legacy

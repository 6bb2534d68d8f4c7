#pragma once
// The state of the process's protection against redirection through planted links, which every
// mutation of the standard plug-in folder or an OBS program folder relies on. Here it is the
// kernel's link protection (see platform/process_mitigation.h), read at program start and read
// again whenever a check needs it.

#include <cstdint>
#include <string>

namespace orvane_redirection_guard {

enum Kind : uint32_t {
    not_initialized = 0,
    unsupported = 1,
    set_failed = 2,
    verify_failed = 3,
    not_enforced = 4,
    enabled = 5,
};

struct State {
    uint32_t kind = not_initialized;
    uint32_t errorNumber = 0;  // errno of the failed read; ENOENT when the system offers no such setting
    uint32_t policyFlags = 0;  // the policy word read back (bit 0: enforced); 0 unless read
};

// "not_initialized" … "enabled"; "not_initialized" for values above 5.
const char* kindWord(uint32_t kind);

// A state in force: enabled, with bit 0 of the policy word set.
bool inForce(const State& state);

// Reads the protection and stores the result as the process's state. Called once by each program
// at the very start of its entry function; never throws. The plug-in never calls it.
State initialize();

// The state checks should trust now: a fresh read when the stored state is in force, else the
// stored state unchanged. Never throws.
State snapshot();

// The mutation rule before any rename of a guarded folder: the stored state is in force and a read
// made now is in force too. A stored state not in force fails without reading.
bool mutationAllowed();

// The diagnostics section: "enforced", "policy_flags", "schema" 1, "state", "errno", from
// snapshot().
std::string json();

namespace detail {

// The process-wide stored state, all zero until initialize runs.
State& initializedState();

// A fresh read of the protection.
State readEnforced();

// The state for a read that returned `error` (0, ENOENT or another errno) and `policyWord`.
State stateFromRead(int error, uint32_t policyWord);

} // namespace detail

} // namespace orvane_redirection_guard

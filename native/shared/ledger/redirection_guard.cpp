/*
 * Keeps one process-wide record of whether the kernel's link protection is enforced, and reads the
 * protection again before relying on that record. initialize has to run first: it turns one
 * platform read into a State and stores it; until then the stored state is all zero and
 * mutationAllowed refuses. Later checks read again only when the stored state is in force, so they
 * never upgrade a bad start, yet they notice a protection switched off since.
 */
#include "shared/ledger/redirection_guard.h"

#include "platform/process_mitigation.h"

#include <nlohmann/json.hpp>

#include <cerrno>

namespace orvane_redirection_guard {

const char* kindWord(uint32_t kind) {
    static constexpr const char* kWords[] = {"not_initialized", "unsupported",  "set_failed",
                                             "verify_failed",   "not_enforced", "enabled"};
    // A number above 5 takes the first word, so the array is never indexed past its end.
    return kind <= enabled ? kWords[kind] : kWords[0];
}

bool inForce(const State& state) {
    return state.kind == enabled && (state.policyFlags & 1U) != 0;
}

namespace detail {

State& initializedState() {
    static State state;
    return state;
}

State stateFromRead(int error, uint32_t policyWord) {
    if (error == ENOENT)
        return {unsupported, ENOENT, 0};
    if (error != 0)
        return {verify_failed, static_cast<uint32_t>(error), 0};
    // A successful read whose word lacks the enforced bit gives not_enforced but still keeps the
    // word for the diagnostics.
    return {(policyWord & platform_mitigation::kEnforced) != 0 ? enabled : not_enforced, 0, policyWord};
}

State readEnforced() {
    uint32_t policyWord = 0;
    const int error = platform_mitigation::readLinkProtections(policyWord);
    return stateFromRead(error, policyWord);
}

} // namespace detail

State initialize() {
    // The protection is a setting of the whole system: a program reads it and does not change it,
    // so "set_failed" never arises here.
    const State state = detail::readEnforced();
    detail::initializedState() = state;
    return state;
}

State snapshot() {
    const State stored = detail::initializedState();
    return inForce(stored) ? detail::readEnforced() : stored;
}

bool mutationAllowed() {
    return inForce(detail::initializedState()) && inForce(detail::readEnforced());
}

std::string json() {
    const State state = snapshot();
    return nlohmann::ordered_json{{"schema", 1},
                                  {"state", kindWord(state.kind)},
                                  {"enforced", inForce(state)},
                                  {"errno", state.errorNumber},
                                  {"policy_flags", state.policyFlags}}
        .dump();
}

} // namespace orvane_redirection_guard

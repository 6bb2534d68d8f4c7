// The redirection guard: the stored state, the live read and the mutation rule.
#include "shared/ledger/redirection_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace {

using namespace orvane_redirection_guard;

// Declared first: a process that never initialised reports the zero state and refuses mutations.
TEST(RedirectionGuard, UninitialisedProcessRefuses) {
    // State is held per process, so a guard initialised by an earlier test would make the zero
    // values below wrong; the test then skips instead of failing.
    if (detail::initializedState().kind != not_initialized)
        GTEST_SKIP() << "another test of this process initialised the guard";
    const State state = snapshot();
    EXPECT_EQ(state.kind, not_initialized);
    EXPECT_EQ(state.errorNumber, 0u);
    EXPECT_EQ(state.policyFlags, 0u);
    EXPECT_FALSE(mutationAllowed());
    EXPECT_EQ(json(), R"({"schema":1,"state":"not_initialized","enforced":false,"errno":0,"policy_flags":0})");
}

TEST(RedirectionGuard, StateOfARead) {
    struct Case {
        int error;
        uint32_t word;
        uint32_t kind;
        uint32_t code;
        uint32_t flags;
    };
    // With no read error, bit 0 of the word decides: 7 is binary 111 and gives enabled, while 2 is
    // binary 010 and gives not_enforced although another bit is set. ENOENT maps to unsupported,
    // and the two other errors to verify_failed with the errno kept as the code.
    const Case cases[] = {
        {0, 7, enabled, 0, 7},
        {0, 2, not_enforced, 0, 2},
        {0, 0, not_enforced, 0, 0},
        {ENOENT, 0, unsupported, ENOENT, 0},
        {EACCES, 0, verify_failed, EACCES, 0},
        {EINVAL, 0, verify_failed, EINVAL, 0},
    };
    for (const Case& c : cases) {
        const State state = detail::stateFromRead(c.error, c.word);
        EXPECT_EQ(state.kind, c.kind) << c.error << " " << c.word;
        EXPECT_EQ(state.errorNumber, c.code);
        EXPECT_EQ(state.policyFlags, c.flags);
    }
    // Being in force takes both the enabled kind and bit 0 of the flags: 6 is binary 110 and lacks
    // it.
    EXPECT_TRUE(inForce({enabled, 0, 1}));
    EXPECT_FALSE(inForce({enabled, 0, 6}));
    EXPECT_FALSE(inForce({not_enforced, 0, 1}));
    EXPECT_STREQ(kindWord(set_failed), "set_failed");
    EXPECT_STREQ(kindWord(9), "not_initialized");
}

TEST(RedirectionGuard, InitializeStoresTheSystemsState) {
    // The outcome depends on the system running the test, so a direct read supplies the expected
    // values.
    const State read = detail::readEnforced();
    const State stored = initialize();
    EXPECT_EQ(stored.kind, read.kind);
    EXPECT_EQ(stored.policyFlags, read.policyFlags);
    EXPECT_EQ(detail::initializedState().kind, stored.kind);
    EXPECT_EQ(mutationAllowed(), inForce(stored));
    const nlohmann::json section = nlohmann::json::parse(json());
    EXPECT_EQ(section["state"], kindWord(snapshot().kind));
    EXPECT_EQ(section["enforced"], inForce(snapshot()));
}

} // namespace

// The facts of the OBS images loaded in this test program (libobs and the front-end library as
// Debian installs them), with the installed OBS executable standing in for the program.
#include "gates/loaded_facts.h"

#include "shared/host/elf_image.h"
#include "shared/host/host_verdict.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace orvane_host;

TEST(LoadedFacts, TheInstalledObsIsAdmitted) {
    if (!std::filesystem::exists("/usr/bin/obs"))
        GTEST_SKIP() << "OBS is not installed here";
    const HostFacts facts = loadedFactsWithProgram("/usr/bin/obs");
    const Evaluation evaluation = evaluate(facts, Policy::Candidates);
    EXPECT_TRUE(evaluation.admitted) << versionText(evaluation.version);
    EXPECT_STREQ(verdictCode(facts, evaluation), code::admittedCandidate);
}

TEST(LoadedFacts, AProgramThatIsNotTheObsExecutableIsRefused) {
    // This test program itself is not named obs.
    EXPECT_EQ(orvane::test::failureText([] { loadedFacts(); }), kImageRefused);
    EXPECT_EQ(orvane::test::failureText([] { loadedFactsWithProgram("/usr/bin/true"); }), kImageRefused);
}

} // namespace

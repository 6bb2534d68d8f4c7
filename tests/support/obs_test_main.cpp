// gtest main for tests that run inside the headless OBS host: libobs is shut down once, at the end.
#include "obs_host.h"

#include <gtest/gtest.h>

namespace {
class ObsEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (auto* host = orvane::test::ObsHost::existing())
            host->shutdown();
    }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ObsEnvironment);
    return RUN_ALL_TESTS();
}

#pragma once
// For test programs that start the maintenance program: its single-instance lock lives in the
// user's configuration folder, so each test program gets a configuration folder of its own, and
// test programs run side by side never take each other's programs for a second instance. Its state
// folder (where the installer keeps its index) is private too.

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvane::test {

class PrivateConfigHome final : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<ScratchFolder>();
        ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_->path() / "state").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        folder_.reset();
    }

private:
    std::unique_ptr<ScratchFolder> folder_;
};

} // namespace orvane::test

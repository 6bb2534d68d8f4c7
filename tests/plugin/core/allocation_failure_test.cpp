// An allocation failing at any point of building the filter's properties or creating the filter
// leaves nothing behind: no session held by a lost properties object, no hub entry for a freed filter.
#include "core_fixture.h"
#include "failing_allocation.h"

#include "core/filter/filter_properties.h"
#include "core/filter/filter_source.h"
#include "core/module/module_files.h"
#include "person/hub.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <optional>
#include <string>

using namespace orvane::test;

namespace {

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginInProcess();
        orvane::setDataDirectory(effectFolder().string());
        ObsHost::instance().setEcho(false); // every failed allocation logs a line
    }
    void TearDown() override {
        ObsHost::instance().setEcho(true);
        ObsHost::instance().clearLog();
    }
};

// Fails the nth allocation of a filter's create after it joined the person hub, up to the end of
// its fatal steps. Create has no hook of its own: the log lines it writes right after joining
// ("extra settings absent", settings without the extra block) and at the end of those steps (no
// effect file) mark the stretch, seen through a log handler put in front of the host's.
class FailAfterHubAttach {
public:
    explicit FailAfterHubAttach(size_t nth) : nth_(nth) {
        base_get_log_handler(&previous_, &previousParam_);
        base_set_log_handler(&FailAfterHubAttach::log, this);
    }
    ~FailAfterHubAttach() { base_set_log_handler(previous_, previousParam_); }
    FailAfterHubAttach(const FailAfterHubAttach&) = delete;
    FailAfterHubAttach& operator=(const FailAfterHubAttach&) = delete;

    bool fired() const { return failing_ ? failing_->fired() : fired_; }

private:
    static void log(int level, const char* format, va_list args, void* param) {
        auto* self = static_cast<FailAfterHubAttach*>(param);
        std::string text;
        {
            const AllocationFailurePause pause; // reading the line and the host's handler allocate
            text = logText(format, args);
            self->previous_(level, format, args, self->previousParam_);
        }
        if (text.find("V4.4 extra settings absent") != std::string::npos) {
            self->failing_.emplace(self->nth_);
        } else if (self->failing_ && text.find("Cannot load orvane.effect") != std::string::npos) {
            self->fired_ = self->failing_->fired();
            self->failing_.reset();
        }
    }

    size_t nth_;
    std::optional<FailingAllocation> failing_;
    bool fired_ = false;
    log_handler_t previous_ = nullptr;
    void* previousParam_ = nullptr;
};

} // namespace

TEST_F(AllocationFailure, PropertiesBuiltHalfWayReleaseTheirHoldOnTheSession) {
    FilterOnPicture f;
    ASSERT_NE(f.filter, nullptr);
    const std::shared_ptr<orvane::Session> session = f.object()->session;
    const long held = session.use_count();
    size_t failedBuilds = 0;
    obs_properties_t* props = nullptr;
    failEachAllocation([&] { props = orvane::filterProperties(f.object()); },
                       [&](size_t nth) {
                           if (props)
                               obs_properties_destroy(props);
                           else
                               ++failedBuilds;
                           EXPECT_EQ(session.use_count(), held) << "allocation " << nth;
                       });
    ASSERT_NE(props, nullptr) << "the run without a failure builds the properties";
    EXPECT_EQ(session.use_count(), held + 1) << "the built properties hold the session";
    obs_properties_destroy(props);
    EXPECT_EQ(session.use_count(), held);
    EXPECT_GT(failedBuilds, 0u);
}

TEST_F(AllocationFailure, AFilterWhoseCreateFailsAfterJoiningThePersonHubLeavesIt) {
    // Without effect files the last fatal step of create logs its line.
    orvane::setDataDirectory("/nonexistent-orvane-data");
    auto& hub = ov::base::impl::Hub::instance();
    const size_t owners = hub.owners();
    size_t failedCreates = 0;
    for (size_t nth = 1;; ++nth) {
        obs_source_t* filter = nullptr;
        bool fired = false;
        {
            const FailAfterHubAttach failing(nth);
            filter = obs_source_create_private(orvane::kFilterId, "failing", nullptr);
            fired = failing.fired();
        }
        ASSERT_NE(filter, nullptr);
        const bool created = obs_obj_get_data(filter) != nullptr;
        EXPECT_EQ(hub.owners(), owners + (created ? 1 : 0)) << "allocation " << nth;
        obs_source_release(filter);
        obs_wait_for_destroy_queue();
        EXPECT_EQ(hub.owners(), owners) << "allocation " << nth;
        if (!fired) {
            EXPECT_TRUE(created) << "the run without a failure creates the filter";
            break;
        }
        EXPECT_FALSE(created) << "allocation " << nth << " is in a fatal step";
        ++failedCreates;
    }
    EXPECT_GT(failedCreates, 0u);
}

#pragma once
// The panel's share of streamer profiles: the cached summary of the profile store that the page's
// profile screens show, the profile notice, the angle grab or live enrolment this panel started,
// and its screenshot batches with the records their threads hand back. Panel thread only, except
// for what a batch shares with its thread (see ShotJob).

#include "profiles/profile.h"
#include "profiles/shots/shot_batch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// One screenshot batch of a panel: the shared batch record and the files the user chose, in the
// order the dialog returned them.
struct ShotJob final : anchor::shots::Batch {
    std::vector<std::filesystem::path> files;
};

// What the batch thread hands to the panel thread: one record per file, then a closing record
// (done) once the set has been reviewed. The receiver owns it.
struct ShotMsg {
    std::shared_ptr<ShotJob> job;
    bool done = false;
    int32_t index = 0;
    std::string file;
    int32_t verdict = anchor::shots::kFailed;
    int32_t angle = anchor::shots::kFront;
    std::string reason;
    std::vector<std::string> notes;
    int32_t faces = 0;
};

// Face samples per head angle of one profile, valid for the profile's change stamp.
struct AngleCountSlot {
    std::string stamp;
    std::array<int32_t, 5> counts{};
    bool valid = false;
};

struct ProfilePanel {
    nlohmann::json list = nlohmann::json::array();    // one entry per stored profile
    nlohmann::json damaged = nlohmann::json::array(); // one entry per profile whose file is damaged
    anchor::Options options;                          // as read at the last reload
    std::map<int32_t, AngleCountSlot> angles;         // by profile id, kept across reloads
    bool dirty = true;                                // reload before the next state is built
    std::string douyinFolder;                         // the Douyin import folder, as of the last reload
    std::string notice;
    uint64_t noticeSeq = 0;
    uint64_t seenSwitches = 0;
    std::string lastState;
    uint64_t stateCheckedNs = 0;
    uint64_t statePushedNs = 0;
    int32_t grabTarget = 0; // the profile of an angle grab in progress
    int32_t grabAngle = 0;
    int32_t enrolStarted = 0; // the profile whose live enrolment or grab this panel started
    std::shared_ptr<ShotJob> running;
    std::shared_ptr<ShotJob> finished;

    void setNotice(std::string text) {
        notice = std::move(text);
        ++noticeSeq;
    }
};

} // namespace orvane

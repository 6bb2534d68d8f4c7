/*
 * Drives the panel's profile actions as a page would and collects the answers. act() runs one
 * request against a host made of lambdas; when that leaves a dialog open or a batch running,
 * answer() or drainBatch() carries it on. All three end in posted(), which consumes what it
 * returns, so a message turns up in one result only. The library is reached through its shared
 * instance, so the constructor points it at the temporary folder and the destructor clears it
 * again. The free functions at the end pick messages out of a result by type.
 */
#pragma once
// A panel over a real profile store in a temporary folder, a real recognition runtime and a
// scripted filter, with the page's messages read from the other end of the browser channel, file
// dialogs held open until a test answers them and screenshot records collected from the batch
// thread for the test's thread.

#include "fake_filter.h"
#include "panel/panel_actions.h"
#include "panel/profile_actions.h"
#include "panel/profile_state.h"
#include "panel/shot_import.h"
#include "profile_samples.h"
#include "profiles/anchor_library.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

using Json = nlohmann::json;
namespace fs = std::filesystem;

inline const Json kConsent = {{"text", "consent-draft-1"}};

// Holds an unanswered file dialog: the choice as asked, for tests to check, and the callback that
// carries the action on.
struct OpenDialog {
    FileChoice choice;
    FileChoiceDone done;
};

struct ProfileRig {
    FakeFilter filter;
    TempFolder temp{"orvane-profile-actions"};
    anchor::Library& library = anchor::Library::instance();
    std::shared_ptr<anchor::Runtime> runtime = std::make_shared<anchor::Runtime>();
    std::shared_ptr<Panel> panel = std::make_shared<Panel>();
    std::vector<OpenDialog> dialogs;
    std::vector<std::string> openedFolders;
    // Ids that applyProfile accepted, in order. The refused id 4444 and switches made directly on
    // the runtime do not show here.
    std::vector<int32_t> applied;
    bool douyin = true;
    // Records handed over by batch threads, drained on the test's thread.
    struct Inbox {
        std::mutex lock;
        std::vector<std::shared_ptr<ShotMsg>> records;
    };
    // Shared so that deliverShot holds its own reference: a record that arrives late still lands
    // in live memory, even after the rig is gone.
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    int childEnd = -1;
    // Bytes after the last newline read so far. They stay here between calls, so a message split
    // over two reads is parsed once it is whole.
    std::string pending;

    explicit ProfileRig(bool withRuler = true) {
        library.setRoot(temp.path() / "客户方案" / "主播档案");
        const fs::path ruler = temp.path() / "models" / "anchor_ruler";
        if (withRuler)
            orvane::test::writeRulerFolder(ruler, orvane::test::usableRuler(8));
        library.setRulerDir(ruler);
        library.attach(runtime);
        PanelSubject& s = panel->subject;
        s.owner = std::make_shared<int>(0);
        s.alive = [] { return true; };
        s.read = filter.reader();
        s.apply = filter.writer();
        s.identity = [] { return std::pair<std::string, std::string>{"摄像头", "Prismo"}; };
        s.renderStatus = [] { return PanelRenderStatus{}; };
        s.hostNotice = [] { return std::string(); };
        s.customerFolder = [this] { return temp.path() / "客户方案"; };
        s.obsRoot = [] { return std::string("/usr"); };
        s.association = [] { return Association{}; };
        s.profileRuntime = [this] { return runtime; };
        s.applyProfile = [this](int32_t id, std::string& error) {
            // Id 4444 plays the profile that cannot be applied. Any other id succeeds, even one
            // that was never stored.
            if (id == 4444) {
                error = "档案不存在或读不了";
                return false;
            }
            applied.push_back(id);
            runtime->applied(id, "手动切换", {}, {}, "", 0);
            return true;
        };
        s.featureOn = [this](std::string_view name) { return name != "line_a_douyin_import" || douyin; };
        s.status.faceSnapshot = [](uint64_t) { return Json::object(); };
        panel->pushes = std::make_unique<StatusPushes>(s.status);
        panel->bridge = filter.bridge();
        panel->channel = ViewChannel::pair(&childEnd);
        panel->pageStarted = true;
    }
    // Batches stop while the panel and channel still exist. The root is cleared because the
    // library outlives the rig and would keep pointing into its temporary folder.
    ~ProfileRig() {
        shotStopAll(*panel);
        library.setRoot({});
        ::close(childEnd);
    }

    anchor::Store store() { return library.store(); }

    // act() drops its host on return, while a dialog may still be open; the lambdas capture the
    // rig or the inbox, not the host.
    PanelActionHost host() {
        PanelActionHost h;
        h.chooseFiles = [this](Panel&, const FileChoice& choice, FileChoiceDone done) {
            dialogs.push_back({choice, std::move(done)});
        };
        h.openFolder = [this](const std::string& folder) {
            openedFolders.push_back(folder);
            return true;
        };
        // Runs on the batch thread, so it only stores the record; drainBatch() passes it to the
        // panel later, on the test's thread.
        h.deliverShot = [inbox = inbox](const std::weak_ptr<Panel>&, std::unique_ptr<ShotMsg> message) {
            std::lock_guard guard(inbox->lock);
            inbox->records.push_back(std::move(message));
            return true;
        };
        // This engine finds no face in any picture, so a batch run through the host yields no
        // usable shot. Tests that need some fill a job by hand.
        h.shotEngine = [](const anchor::shots::Batch&) {
            return std::make_unique<anchor::shots::Engine>(
                [](const uint8_t*, uint32_t, uint32_t) { return std::vector<StillShotFace>{}; });
        };
        return h;
    }

    // The page messages posted since the last call.
    std::vector<Json> posted() {
        panel->channel.flush();
        char buffer[65536];
        pollfd fd{childEnd, POLLIN, 0};
        // Waits 1 ms at most, because tests also check that nothing was posted.
        while (::poll(&fd, 1, 0) > 0) {
            const ssize_t got = ::read(childEnd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            pending.append(buffer, size_t(got));
        }
        std::vector<Json> out;
        size_t at = 0;
        while ((at = pending.find('\n')) != std::string::npos) {
            const Json op = Json::parse(pending.substr(0, at));
            pending.erase(0, at + 1);
            // A post carries the page's message as a JSON string inside the JSON line, hence the
            // second parse; other operations are skipped.
            if (op.at("op") == "post")
                out.push_back(Json::parse(op.at("json").get<std::string>()));
        }
        return out;
    }

    std::vector<Json> act(const std::string& type, Json request = Json::object()) {
        request["id"] = 41;
        PanelActionHost h = host();
        runPanelAction(panel, h, EmbeddedReply{nullptr, type, request});
        return posted();
    }

    // Answers the oldest open dialog.
    std::vector<Json> answer(std::vector<std::string> paths) {
        // Needs an open dialog. It leaves the list before its callback runs, as the callback may
        // open another and reallocate the vector.
        OpenDialog dialog = std::move(dialogs.front());
        dialogs.erase(dialogs.begin());
        dialog.done(FileChoiceAnswer{std::move(paths), 0});
        return posted();
    }

    // Waits for the running batch's closing record and hands every record to the panel.
    std::vector<Json> drainBatch() {
        // Gives up after about ten seconds (1000 waits of 10 ms) and hands over what did arrive,
        // so the caller's checks fail instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard guard(inbox->lock);
                if (!inbox->records.empty() && inbox->records.back()->done)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::shared_ptr<ShotMsg>> records;
        {
            std::lock_guard guard(inbox->lock);
            records.swap(inbox->records);
        }
        for (const auto& record : records)
            shotArrived(*panel, *record);
        return posted();
    }

    int32_t stored(const std::string& name, int faces = 0) {
        anchor::Profile profile = orvane::test::sampleProfile(name);
        const int32_t id = store().create(profile);
        if (faces > 0)
            store().writeFaces(id, orvane::test::sampleFaces(faces), library.rulerTag());
        return id;
    }
};

inline std::vector<Json> ofType(const std::vector<Json>& messages, const std::string& type) {
    std::vector<Json> out;
    for (const Json& message : messages)
        if (message.value("type", "") == type)
            out.push_back(message);
    return out;
}

// Without exactly one reply the test is marked failed but goes on; with none, the empty object
// lets the helpers below return empty strings.
inline Json reply(const std::vector<Json>& messages) {
    const auto replies = ofType(messages, "snapshot");
    EXPECT_EQ(replies.size(), 1u) << "exactly one reply";
    return replies.empty() ? Json::object() : replies.front();
}

inline std::string answerText(const std::vector<Json>& messages) {
    return reply(messages).value("message", "");
}

inline std::string statusOf(const std::vector<Json>& messages) {
    return reply(messages).value("status", "");
}

inline Json shotsPush(const std::vector<Json>& messages, const std::string& phase) {
    for (const Json& message : ofType(messages, "anchor.shots"))
        if (message.at("value").value("phase", "") == phase)
            return message.at("value");
    ADD_FAILURE() << "no anchor.shots " << phase;
    return Json::object();
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace orvane::test

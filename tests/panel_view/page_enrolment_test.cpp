// Face enrolment from the panel page to the profile store: the page in the panel's own browser
// process, clicked as a user clicks it, answered by the plug-in's own panel code (the bridge, the
// profile actions, the screenshot batch with the real face models, the enrolment collection) over
// a scripted filter and a real profile store. A screenshot enrolment and a live grab each end with
// the profile's faces stored beside its consent record. Skips without the real models and photos.
#include "browser_process.h"
#include "face_test_support.h"
#include "fake_filter.h"
#include "native_stand_in.h"
#include "probed_page.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include "face/still_face_detector.h"
#include "panel/panel_actions.h"
#include "panel/panel_channel.h"
#include "panel/panel_host_fields.h"
#include "panel/profile_state.h"
#include "panel/shot_import.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"
#include "profiles/recognizer.h"
#include "profiles/shots/shot_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::NativeStandIn;
using orvane::test::ProbedPage;
namespace fs = std::filesystem;
namespace anchor = orvane::anchor;

namespace {

const std::string kConsentSentence =
    "已征得主播本人同意：采集并保存本人的脸部数据，用于直播时认出本人、自动换成本人的美颜参数。";

// The shared face models and photos, or why the test skips.
struct RealFaces {
    fs::path models;
    fs::path photos;
    std::string missing;
};

RealFaces realFaces() {
    RealFaces r;
    const auto shared = orvane::test::sharedDir();
    if (!shared)
        return {{}, {}, "no shared models and photos beside the project"};
    r.models = *shared / "models";
    r.photos = *shared / "photos";
    for (const fs::path& needed : {r.models / "face_detector.onnx", r.models / "face_mesh.onnx",
                                   r.photos / "obama.jpg", r.photos / "obama2.jpg"})
        if (!fs::exists(needed))
            r.missing = "missing " + needed.string();
    return r;
}

// The panel as the plug-in's panel thread holds it, sending on the browser process's channel: a
// scripted filter, a profile store and recognition ruler in a temporary folder, the filter's
// recognition runtime, the file dialogs held until the test answers them, and screenshot records
// handed from the batch thread to the test's thread as the panel thread's queue hands them.
class ProfilePanel {
public:
    ProfilePanel(BrowserProcess& browser, fs::path models) : models_(std::move(models)) {
        library.setRoot(temp.path() / "客户方案" / "主播档案");
        const fs::path ruler = temp.path() / "models" / "anchor_ruler";
        orvane::test::writeRulerFolder(ruler, orvane::test::usableRuler(8));
        library.setRulerDir(ruler);
        library.attach(runtime);
        orvane::PanelSubject& s = panel->subject;
        s.owner = std::make_shared<int>(0);
        s.alive = [] { return true; };
        s.read = filter.reader();
        s.apply = filter.writer();
        s.identity = [] { return std::pair<std::string, std::string>{"摄像头", "Prismo"}; };
        s.renderStatus = [] { return orvane::PanelRenderStatus{}; };
        s.hostNotice = [] { return std::string(); };
        s.customerFolder = [this] { return temp.path() / "客户方案"; };
        s.obsRoot = [] { return std::string("/usr"); };
        s.association = [] { return orvane::Association{}; };
        s.profileRuntime = [this] { return runtime; };
        s.applyProfile = [this](int32_t id, std::string&) {
            runtime->applied(id, "手动切换", {}, {}, "", 0);
            return true;
        };
        s.featureOn = [](std::string_view) { return true; };
        panel->bridge = filter.bridge();
        panel->corners.initialize();
        browser.lendChannel(panel->channel);
        panel->pageStarted = true;
    }
    ~ProfilePanel() {
        orvane::shotStopAll(*panel);
        library.setRoot({});
    }

    // One page message, as the page-message handler and then the panel thread take it.
    void deliver(const json& message) {
        Posting posting(*panel);
        const std::u16string source = orvane::wide(orvane::kPanelPageUrl);
        const std::u16string text = orvane::wide(message.dump());
        EXPECT_TRUE(orvane::messageText(*panel->bridge, posting, source.c_str(), text.c_str()));
        orvane::PanelActionHost host = actionHost();
        for (orvane::EmbeddedReply& action : posting.actions)
            orvane::runPanelAction(panel, host, std::move(action));
        panel->channel.flush();
    }

    // Answers the open file dialog with `paths`.
    void answer(std::vector<std::string> paths) {
        ASSERT_EQ(dialogs.size(), 1u) << "one dialog open";
        orvane::FileChoiceDone done = std::move(dialogs.front());
        dialogs.clear();
        done(orvane::FileChoiceAnswer{std::move(paths), 0});
        panel->channel.flush();
    }

    // Waits for the running batch's closing record and hands every record to the panel, as the
    // panel thread's queue does.
    void drainBatch() {
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard guard(inbox->lock);
                if (!inbox->records.empty() && inbox->records.back()->done)
                    break;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::vector<std::shared_ptr<orvane::ShotMsg>> records;
        {
            std::lock_guard guard(inbox->lock);
            records.swap(inbox->records);
        }
        ASSERT_FALSE(records.empty() || !records.back()->done) << "the batch did not finish";
        for (const auto& record : records)
            orvane::shotArrived(*panel, *record);
        panel->channel.flush();
    }

    // The panel's timer: collects a finished enrolment and pushes the state.
    void poll() {
        orvane::pollAnchor(*panel, true);
        panel->channel.flush();
    }

    anchor::Store store() { return library.store(); }

    orvane::test::FakeFilter filter;
    orvane::test::TempFolder temp{"orvane-page-enrolment"};
    anchor::Library& library = anchor::Library::instance();
    std::shared_ptr<anchor::Runtime> runtime = std::make_shared<anchor::Runtime>();
    std::shared_ptr<orvane::Panel> panel = std::make_shared<orvane::Panel>();
    std::vector<orvane::FileChoiceDone> dialogs;

private:
    struct Inbox {
        std::mutex lock;
        std::vector<std::shared_ptr<orvane::ShotMsg>> records;
    };

    struct Posting : orvane::PanelChannel {
        explicit Posting(orvane::Panel& target) : panel(target) {}
        void postReply(json snapshot) override { panel.post(orvane::enrichSnapshot(panel, std::move(snapshot))); }
        void queueAction(orvane::EmbeddedReply reply) override { actions.push_back(std::move(reply)); }
        orvane::Panel& panel;
        std::vector<orvane::EmbeddedReply> actions;
    };

    orvane::PanelActionHost actionHost() {
        orvane::PanelActionHost h;
        h.chooseFiles = [this](orvane::Panel&, const orvane::FileChoice&, orvane::FileChoiceDone done) {
            dialogs.push_back(std::move(done));
        };
        h.deliverShot = [inbox = inbox](const std::weak_ptr<orvane::Panel>&, std::unique_ptr<orvane::ShotMsg> message) {
            std::lock_guard guard(inbox->lock);
            inbox->records.push_back(std::move(message));
            return true;
        };
        h.shotEngine = [models = models_](const anchor::shots::Batch&) {
            return std::make_unique<anchor::shots::Engine>(models, ORVANE_TEST_ORT_PATH);
        };
        return h;
    }

    fs::path models_;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};

// A page connected to the panel, on the face page with the store's profiles listed.
void openFacePage(NativeStandIn& user, ProfilePanel& native) {
    native.deliver(user.request()); // "ready"
    user.click("nav.tabs [data-page=face]");
    const json list = user.request();
    ASSERT_EQ(list.value("type", ""), "profile.list");
    native.deliver(list);
}

// The profile's consent record and faces as the store holds them.
void expectEnrolledWithConsent(ProfilePanel& native, int32_t id) {
    const anchor::Profile stored = native.store().load(id);
    EXPECT_GT(native.store().readFaces(id).size(), 0u) << "faces stored";
    EXPECT_FALSE(stored.consentAt.empty()) << "consent time recorded";
    EXPECT_EQ(stored.consentText, "consent-draft-1");
}

class PageEnrolment : public ::testing::Test {
protected:
    void SetUp() override {
        faces = realFaces();
        if (!faces.missing.empty())
            GTEST_SKIP() << faces.missing;
    }
    RealFaces faces;
};

TEST_F(PageEnrolment, ScreenshotsWithConsentTickedStoreTheFacesAndTheConsent) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn user(browser);
    ProfilePanel native(browser, faces.models);
    anchor::Profile made;
    made.name = "奥巴马";
    const int32_t id = native.store().create(made);
    openFacePage(user, native);

    user.click("#ap-list .ap-row button");
    EXPECT_EQ(user.query("#ap-m-shots h3")["text"], "导入 奥巴马 的截图");
    EXPECT_EQ(user.query("#ap-m-shots .consent-box span")["text"], kConsentSentence);
    user.click("#ap-m-shots .consent");
    user.click("#ap-m-shots .primary");
    const json shots = user.request();
    ASSERT_EQ(shots.value("type", ""), "profile.shots");
    native.deliver(shots);
    EXPECT_EQ(user.query("#ap-m-shots .sheet-error")["text"], "") << "the consent is accepted";
    ASSERT_EQ(native.dialogs.size(), 1u) << "the screenshot dialog opens";
    native.answer({(faces.photos / "obama.jpg").string(), (faces.photos / "obama2.jpg").string()});
    native.drainBatch();
    EXPECT_TRUE(native.store().readFaces(id).empty()) << "nothing is stored before the user saves";

    // The review on the page; saving stores the faces with the consent.
    const std::string progress = user.query("#ap-m-shots .shot-progress")["text"];
    EXPECT_NE(progress.find("看了 2 张"), std::string::npos) << progress;
    user.click("#ap-m-shots .primary");
    const json save = user.request();
    ASSERT_EQ(save.value("type", ""), "profile.shots.save");
    native.deliver(save);
    EXPECT_EQ(user.query("#ap-m-shots .sheet-error")["text"], "");
    expectEnrolledWithConsent(native, id);
}

TEST_F(PageEnrolment, ALiveGrabOfAFrontalFaceWithConsentTickedStoresTheFacesAndTheConsent) {
    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    NativeStandIn user(browser);
    ProfilePanel native(browser, faces.models);
    anchor::Profile made;
    made.name = "奥巴马";
    const int32_t id = native.store().create(made);
    openFacePage(user, native);

    user.click("#ap-list .ap-row button");
    user.click("#ap-m-shots .consent");
    user.click("#ap-m-shots .grab-buttons [data-angle=front]");
    const json grab = user.request();
    ASSERT_EQ(grab.value("type", ""), "profile.grab");
    native.deliver(grab);
    EXPECT_EQ(user.query("#ap-m-shots .sheet-error")["text"], "") << "the consent is accepted";
    ASSERT_TRUE(native.runtime->status(-1.0).enrolling) << "the grab is collecting";

    // The filter's face worker offers what it sees of the frontal picture, frame after frame.
    const orvane::FaceInput frame = orvane::test::fitWithin(orvane::test::loadPhoto(faces.photos / "obama.jpg"), 960);
    orvane::StillFaceDetector detector(faces.models, ORVANE_TEST_ORT_PATH);
    const std::vector<orvane::StillShotFace> found = detector.detect(frame.pixels.data(), frame.width, frame.height);
    ASSERT_EQ(found.size(), 1u);
    anchor::FaceSample sample;
    for (size_t k = 0; k < 478; ++k)
        for (size_t axis = 0; axis < 3; ++axis)
            sample.mesh[k * 3 + axis] = found[0].landmarks[k][axis];
    const double scale = 1600.0 / std::max(frame.width, frame.height);
    ASSERT_TRUE(anchor::alignFromRgba(frame.pixels.data(), frame.width, frame.height, sample.mesh.data(), scale,
                                      sample.crop.data()));
    ASSERT_TRUE(anchor::enrollable(sample.mesh.data(), found[0].meshScore, scale, sample.crop.data()));
    const double start = orvane::anchorSeconds();
    for (size_t i = 0; i < anchor::kLiveEnrolMax; ++i)
        native.runtime->addEnrollSample(sample, start + 0.1 * double(i));
    native.poll();

    const std::string message = user.query("#ap-m-shots .grab-message")["text"];
    EXPECT_NE(message.find("已抓拍 奥巴马 的正脸"), std::string::npos) << message;
    expectEnrolledWithConsent(native, id);
}

} // namespace

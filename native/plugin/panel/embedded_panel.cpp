// The panel host: the panel thread, the registry of panels by filter, the open, close and shutdown
// roads, and each panel's browser process with the messages it carries.
#include "panel/embedded_panel.h"

#include "gates/notice_service.h"
#include "panel/desktop_pick.h"
#include "panel/filter_follow.h"
#include "panel/glass_preference.h"
#include "panel/panel_actions.h"
#include "panel/panel_channel.h"
#include "panel/panel_host_fields.h"
#include "panel/panel_record.h"
#include "panel/panel_startup.h"
#include "panel/profile_actions.h"
#include "panel/profile_state.h"
#include "panel/shot_import.h"
#include "panel/view_end.h"
#include "panel/view_file_dialogs.h"
#include "platform/shell_open.h"

#include <obs-module.h>
#include <obs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPanelTick = 200ms;
constexpr auto kHousekeeping = 100ms;
constexpr auto kViewEndGrace = 1000ms; // a closed panel's browser gets this long to quit by itself
constexpr auto kViewEndRead = 300ms;   // a browser whose channel broke: the wait for its exit status
constexpr uint32_t kBoxIconWarning = 0x30; // the dialog layer's warning icon

// A closed panel's browser process, given time to end by itself before it is killed.
struct Ending {
    platform_process::ChildProcess view;
    Clock::time_point deadline;
};

// A request to open (or, hidden, to pre-warm) a filter's panel. Nobody waits for it: it runs when
// the panel thread comes to it, so a click made while that thread is busy (even with a call it makes
// on OBS's UI thread) still opens the panel.
struct OpenRequest {
    PanelSubject subject;
    bool hidden = false;
};

class Host {
public:
    std::atomic<bool> stopping{false};
    std::atomic<int> frontendLeases{0};

    bool ensureStarted();
    bool post(std::function<void()> task);
    void requestShutdown();
    bool waitEnded(std::chrono::milliseconds limit);
    bool threadStarted() {
        std::lock_guard lock(startMutex_);
        return started_;
    }

    // Panel thread only. True when the panel was opened or brought to the front.
    bool handleOpen(const OpenRequest& request);
    void closeAll();
    void closeOne(const std::shared_ptr<Panel>& panel);
    std::shared_ptr<Panel> find(const void* owner) const {
        const auto it = registry_.find(owner);
        return it == registry_.end() ? nullptr : it->second;
    }
    size_t panels() const { return registry_.size(); }
    size_t endings() const { return endings_.size(); }

private:
    void run();
    void runTasks();
    void service(const std::shared_ptr<Panel>& panel);
    void handleEvent(const std::shared_ptr<Panel>& panel, const nlohmann::json& event);
    void pageMessage(const std::shared_ptr<Panel>& panel, const nlohmann::json& event);
    void closeRequested(const std::shared_ptr<Panel>& panel);
    void viewEnded(const std::shared_ptr<Panel>& panel, ViewEnd end);
    void tick(const std::shared_ptr<Panel>& panel);
    void housekeeping();
    void followMaintenance();
    void startView(Panel& panel, bool hidden);
    void failStartup(Panel& panel, const std::string& stage, const std::string& detail, int err);
    void post(Panel& panel, const nlohmann::json& message) { panel.post(message); }
    void stillFrameWait(Panel& panel);
    PanelActionHost actionHost();
    void runAction(const std::shared_ptr<Panel>& panel, EmbeddedReply reply);

    std::mutex startMutex_;
    bool started_ = false;
    std::thread thread_;
    int wake_ = -1;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    std::mutex endMutex_;
    std::condition_variable endSignal_;
    bool ended_ = false;

    std::unordered_map<const void*, std::shared_ptr<Panel>> registry_;
    std::vector<Ending> endings_;
    bool shutdownRequested_ = false;
    MaintenanceSlot maintenance_;
    bool noticeAsked_ = false; // the first panel of the process asked the notice service once
};

// Never destroyed: the panel thread may still be ending while the module is unloaded, and then
// it keeps the module loaded itself (see requestShutdown's caller).
Host& host() {
    static Host* instance = new Host;
    return *instance;
}

// The panel's end of the page protocol: replies go to the page at once, native actions run as
// their own task on the panel thread after the message that asked for them.
class PanelPost final : public PanelChannel {
public:
    PanelPost(Host& host, std::shared_ptr<Panel> panel, std::function<void(const nlohmann::json&)> send)
        : host_(host), panel_(std::move(panel)), send_(std::move(send)) {}
    void postReply(nlohmann::json snapshot) override { send_(snapshot); }
    void queueAction(EmbeddedReply reply) override { actions.push_back(std::move(reply)); }
    std::vector<EmbeddedReply> actions;

private:
    Host& host_;
    std::shared_ptr<Panel> panel_;
    std::function<void(const nlohmann::json&)> send_;
};

// Keeps this module mapped for the rest of the process (the panel thread outlived the unload).
void pinModule() {
    static const int anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool Host::ensureStarted() {
    if (stopping.load())
        return false;
    std::lock_guard lock(startMutex_);
    if (stopping.load())
        return false;
    if (started_)
        return true;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        return false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::close(wake_);
        wake_ = -1;
        return false;
    }
    started_ = true;
    return true;
}

bool Host::post(std::function<void()> task) {
    {
        std::lock_guard lock(startMutex_);
        if (!started_)
            return false;
    }
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    return ::write(wake_, &one, sizeof one) == sizeof one;
}

void Host::requestShutdown() {
    stopping.store(true);
    post([this] {
        shutdownRequested_ = true;
        closeAll();
    });
}

bool Host::waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(endMutex_);
    if (!endSignal_.wait_for(lock, limit, [this] { return ended_; }))
        return false;
    lock.unlock();
    std::lock_guard start(startMutex_);
    if (thread_.joinable())
        thread_.join();
    return true;
}

void Host::runTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(tasksMutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) {
        try {
            task();
        } catch (...) {
            blog(LOG_WARNING, "[Norlite window] panel task failed");
        }
    }
}

void Host::run() {
    Clock::time_point nextHousekeeping = Clock::now() + kHousekeeping;
    for (;;) {
        runTasks();
        if (shutdownRequested_ && registry_.empty() && endings_.empty())
            break;
        std::vector<pollfd> fds{{wake_, POLLIN, 0}};
        std::vector<std::shared_ptr<Panel>> polled;
        Clock::time_point wakeAt = nextHousekeeping;
        for (const auto& [owner, panel] : registry_) {
            wakeAt = std::min(wakeAt, panel->nextTick);
            if (!panel->channel.open())
                continue;
            const short events = short(POLLIN | (panel->channel.wantsWrite() ? POLLOUT : 0));
            fds.push_back({panel->channel.fd(), events, 0});
            polled.push_back(panel);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
        ::poll(fds.data(), fds.size(), int(std::clamp<long long>(wait.count(), 0, 100)));
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        }
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 1].revents != 0)
                service(polled[i]);
        const Clock::time_point now = Clock::now();
        std::vector<std::shared_ptr<Panel>> due;
        for (const auto& [owner, panel] : registry_)
            if (now >= panel->nextTick)
                due.push_back(panel);
        for (const auto& panel : due)
            tick(panel);
        if (now >= nextHousekeeping) {
            housekeeping();
            nextHousekeeping = now + kHousekeeping;
        }
    }
    {
        std::lock_guard lock(endMutex_);
        ended_ = true;
    }
    endSignal_.notify_all();
}

void Host::housekeeping() {
    if (stopping.load()) {
        maintenance_.watch.reset();
        closeAll();
    } else {
        followMaintenance();
    }
    const Clock::time_point now = Clock::now();
    std::erase_if(endings_, [now](Ending& ending) {
        if (ending.view.poll().ended)
            return true;
        return now >= ending.deadline; // the destructor kills and reaps it
    });
}

// The dispatcher's look at the maintenance program: every panel closes once the user confirmed
// there, and the user hears how it ended.
void Host::followMaintenance() {
    const MaintenanceNews news = pollMaintenance(maintenance_);
    if (news.closePanels)
        closeAll();
    if (news.message.empty())
        return;
    blog(news.warning ? LOG_WARNING : LOG_INFO, "[orvane maintenance] %s", news.message.c_str());
    if (const MaintenanceServices services = maintenanceServices(); services.tell)
        services.tell(news);
}

void Host::closeAll() {
    std::vector<std::shared_ptr<Panel>> panels;
    for (const auto& [owner, panel] : registry_)
        panels.push_back(panel);
    for (const auto& panel : panels)
        closeOne(panel);
}

void Host::closeOne(const std::shared_ptr<Panel>& panel) {
    if (panel->lifetime.close()) {
        profilesTeardown(*panel);
        try {
            if (panel->subject.teardown)
                panel->subject.teardown();
        } catch (...) {
        }
    }
    panel->dialogs.clear();
    panel->channel.send({{"op", "quit"}});
    panel->channel.close();
    if (panel->view.valid())
        endings_.push_back({std::move(panel->view), Clock::now() + kViewEndGrace});
    registry_.erase(panel->subject.owner.get());
}

// Tells the streamer in a box why the click opened no panel (a hidden open asks no one).
void tellNotOpened(const OpenRequest& request, NotOpened why) {
    if (request.hidden || !request.subject.box)
        return;
    try {
        request.subject.box(notOpenedNotice(why), kViewEndCaption, kBoxIconWarning, {});
    } catch (...) {
        blog(LOG_WARNING, "[Norlite window] the box about the panel that did not open could not be shown");
    }
}

bool Host::handleOpen(const OpenRequest& request) {
    // No panel opens while a maintenance program started from one is still at work.
    if (stopping.load() || maintenance_.pending() || !request.subject || !request.subject.alive()) {
        const bool maintenance = !stopping.load() && maintenance_.pending();
        blog(LOG_INFO, "[Norlite window] open refused: %s",
             stopping.load() ? "stopping" : (maintenance ? "maintenance at work" : "filter gone"));
        if (maintenance)
            tellNotOpened(request, NotOpened::maintenance);
        return false;
    }
    if (const std::shared_ptr<Panel> existing = find(request.subject.owner.get())) {
        if (!request.hidden) {
            // A hidden page still shows the filter as it was when it was hidden: it takes over what
            // changed meanwhile before the window comes up.
            try {
                if (existing->pageStarted)
                    followFilter(*existing);
            } catch (...) {
            }
            existing->channel.send({{"op", "show"}});
            existing->shown = true;
        }
        return true;
    }
    auto panel = std::make_shared<Panel>();
    panel->subject = request.subject;
    try {
        if (panel->subject.customerFolder)
            panel->glassPercent = loadGlassPreference(panel->subject.customerFolder());
    } catch (...) {
    }
    panel->material.configure(panel->glassPercent);
    panel->pushes = std::make_unique<StatusPushes>(panel->subject.status);
    panel->bridge = std::make_unique<EmbeddedBridge>(panel->subject.read, panel->subject.apply);
    registry_[panel->subject.owner.get()] = panel;
    try {
        startView(*panel, request.hidden);
    } catch (const std::exception& error) {
        registry_.erase(panel->subject.owner.get());
        blog(LOG_WARNING, "[Norlite window] window creation failed: %s", error.what());
        tellNotOpened(request, NotOpened::noWindow);
        return false;
    } catch (...) {
        registry_.erase(panel->subject.owner.get());
        blog(LOG_WARNING, "[Norlite window] window creation failed");
        tellNotOpened(request, NotOpened::noWindow);
        return false;
    }
    panel->corners.initialize();
    blog(LOG_INFO, "[Norlite window] corners=%s result=%lu", panel->corners.modeName(), panel->corners.result);
    panel->shown = !request.hidden;
    panel->nextTick = Clock::now() + kPanelTick;
    if (!noticeAsked_)
        if (const std::shared_ptr<ov::account::NoticeClient> notices = ov::account::noticeService())
            noticeAsked_ = notices->requestNoticeCheck();
    if (panel->statusText == kPanelLoadingText || panel->statusText.empty()) {
        try {
            listSchemes(*panel);
        } catch (const std::exception& error) {
            failStartup(*panel, kStageSchemes, error.what(), 0);
        } catch (...) {
            failStartup(*panel, kStageSchemes, "未分类异常", 0);
        }
    }
    return true;
}

// Checks what the page needs and starts the panel's browser process: with the page when the checks
// pass, otherwise showing the failure text. Throws when no process could be started (no window).
void Host::startView(Panel& panel, bool hidden) {
    std::optional<std::string> failure;
    std::filesystem::path program;
    std::filesystem::path pageFolder;
    std::filesystem::path dataFolder;
    const std::filesystem::path modules = panel.subject.programFolder;
    try {
        const std::filesystem::path root =
            resolveAssetRoot(panel.subject.dataFolder ? panel.subject.dataFolder->c_str() : nullptr);
        panel.assetRoot = root.string();
        checkPageFiles(root);
        pageFolder = root / "app";
        program = panelViewProgram(modules);
        dataFolder = panelBrowserDataFolder();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "未分类异常";
    }
    std::vector<std::string> argv{(modules / kPanelViewProgram).string(), "--channel-fd", "3"};
    if (failure) {
        panel.statusText = startupFailureText(kStageAssets, *failure, panel.assetRoot, 0, browserVariablesPresent());
        argv.insert(argv.end(), {"--status", panel.statusText});
    } else {
        argv.insert(argv.end(), {"--page-folder", pageFolder.string(), "--data-folder", dataFolder.string()});
    }
    if (hidden)
        argv.emplace_back("--hidden");

    int childEnd = -1;
    panel.channel = ViewChannel::pair(&childEnd);
    platform_process::ChildProcess::Extras extras;
    extras.passFd = childEnd;
    // Nothing from OBS's environment may open a debugging port or pass switches to the engine.
    extras.unsetEnv = {"QTWEBENGINE_REMOTE_DEBUGGING", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX"};
    // The engine's sandbox cannot run as root; the switch is given to the browser process alone.
    if (::geteuid() == 0)
        extras.setEnv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    int error = 0;
    panel.view = platform_process::ChildProcess::spawn(argv, {}, 0, extras, &error);
    ::close(childEnd);
    if (!panel.view.valid()) {
        panel.channel.close();
        if (failure)
            failStartup(panel, kStageAssets, *failure, 0);
        throw std::runtime_error("窗口创建失败");
    }
    if (failure)
        failStartup(panel, kStageAssets, *failure, 0);
}

void Host::failStartup(Panel& panel, const std::string& stage, const std::string& detail, int err) {
    try {
        blog(LOG_ERROR, "[Norlite V4.4] embedded startup failed: stage=%s; detail=%s; asset_root=%s", stage.c_str(),
             detail.c_str(), panel.assetRoot.c_str());
        const bool variables = browserVariablesPresent();
        blog(LOG_INFO, "[Norlite V4.4] embedded startup: errno=%d; browser_env_vars_present=%d", err, variables ? 1 : 0);
        const std::string text = startupFailureText(stage, detail, panel.assetRoot, err, variables);
        (void)wide(text); // the window shows only valid text
        panel.statusText = text;
    } catch (...) {
        blog(LOG_ERROR, "[Norlite V4.4] embedded startup diagnostic fallback: stage=%s; detail=%s", stage.c_str(),
             detail.c_str());
        panel.statusText = kStartupFallbackText;
    }
    panel.channel.send({{"op", "status"}, {"text", panel.statusText}});
}

void Host::service(const std::shared_ptr<Panel>& panel) {
    panel->channel.flush();
    std::vector<nlohmann::json> events;
    const bool open = panel->channel.receive(events);
    for (const nlohmann::json& event : events) {
        if (panel->lifetime.closed)
            return;
        try {
            handleEvent(panel, event);
        } catch (...) {
            panel->statusText = "工作台操作失败，请关闭后重新打开。";
            panel->channel.send({{"op", "status"}, {"text", panel->statusText}});
        }
    }
    // The browser process ended or broke the channel without being asked to (it ends only when
    // told): the panel is closed for good and the next open starts a new one.
    if (!open && !panel->lifetime.closed) {
        ViewEnd end;
        if (panel->view.valid() && panel->view.waitEnd(kViewEndRead)) {
            const platform_process::ChildProcess::End status = panel->view.poll();
            end.codeKnown = status.codeKnown;
            end.code = status.code;
        }
        viewEnded(panel, end);
    }
}

// Logs how the panel's browser ended, tells the streamer when the panel was in view (a hidden
// panel is opened afresh by the next click without a word) and closes the panel. What was edited
// in it is in the filter already.
void Host::viewEnded(const std::shared_ptr<Panel>& panel, ViewEnd end) {
    blog(LOG_WARNING, "%s", viewEndLogLine(panel->view.pid(), end).c_str());
    const bool tell = panel->shown && !stopping.load();
    panel->closeForReal = true;
    const PanelSubject subject = panel->subject;
    closeOne(panel);
    if (!tell || !subject.box)
        return;
    try {
        subject.box(viewEndNotice(end), kViewEndCaption, kBoxIconWarning, {});
    } catch (...) {
        blog(LOG_WARNING, "[Norlite window] the box about the ended panel could not be shown");
    }
}

void Host::handleEvent(const std::shared_ptr<Panel>& panel, const nlohmann::json& event) {
    const auto ev = event.find("ev");
    if (ev == event.end() || !ev->is_string())
        return;
    const std::string& name = ev->get_ref<const std::string&>();
    if (name == "started") {
        panel->pageStarted = true;
        panel->statusText.clear();
    } else if (name == "failed") {
        failStartup(*panel, event.value("stage", std::string(kStagePage)), event.value("detail", std::string()), 0);
    } else if (name == "navigated") {
        panel->bridge->pageLoaded();
        panel->profiles.lastState.clear();
        shotStopAll(*panel);
    } else if (name == "message") {
        pageMessage(panel, event);
    } else if (name == "close") {
        closeRequested(panel);
    } else if (name == "pick") {
        desktop_picker::pickAnswered(*panel, event);
    } else if (name == "state") {
        panel->minimized = event.value("minimized", false);
        panel->maximized = event.value("maximized", false);
    } else if (name == "appearance") {
        systemAppearanceChanged(*panel);
    } else if (name == "dialog") {
        fileChoiceAnswered(*panel, event);
    } else if (name == "gone") {
        ViewEnd end;
        end.pageOnly = true;
        end.codeKnown = event.contains("code");
        end.code = event.value("code", 0);
        end.killed = event.value("killed", false);
        viewEnded(panel, end);
    }
}

void Host::pageMessage(const std::shared_ptr<Panel>& panel, const nlohmann::json& event) {
    const auto source = event.find("source");
    const auto json = event.find("json");
    if (source == event.end() || json == event.end() || !source->is_string() || !json->is_string())
        return;
    std::u16string sourceText;
    std::u16string messageText16;
    try {
        sourceText = wide(source->get_ref<const std::string&>());
        messageText16 = wide(json->get_ref<const std::string&>());
    } catch (const std::invalid_argument&) {
        return;
    }
    PanelPost channel(*this, panel, [&panel](const nlohmann::json& reply) {
        try {
            panel->post(enrichSnapshot(*panel, reply));
        } catch (...) {
            panel->post(reply); // the source is gone: the page still gets its one reply
        }
    });
    const bool awaiting = panel->bridge->awaitingReady() || panel->bridge->lastRequestId() == 0;
    messageText(*panel->bridge, channel, sourceText.c_str(), messageText16.c_str());
    if (awaiting && panel->bridge->lastRequestId() != 0)
        blog(LOG_INFO, "[Norlite window] page connected (browser process %d)", int(panel->view.pid()));
    for (EmbeddedReply& action : channel.actions) {
        std::weak_ptr<Panel> weak = panel;
        auto shared = std::make_shared<EmbeddedReply>(std::move(action));
        post([this, weak, shared] {
            const std::shared_ptr<Panel> target = weak.lock();
            if (target && !target->lifetime.closed)
                runAction(target, std::move(*shared));
            else
                wipeRequestSecrets(shared->request);
        });
    }
}

void Host::runAction(const std::shared_ptr<Panel>& panel, EmbeddedReply reply) {
    PanelActionHost actions = actionHost();
    runPanelAction(panel, actions, std::move(reply));
}

PanelActionHost Host::actionHost() {
    PanelActionHost actions;
    actions.close = [this](const std::shared_ptr<Panel>& target) { closeRequested(target); };
    actions.forEachPanel = [this](const std::function<void(Panel&)>& fn) {
        for (const auto& [owner, panel] : registry_)
            fn(*panel);
    };
    actions.notice = []() -> std::optional<NoticeFacts> {
        std::optional<ov::account::NoticeClient::Status> status = ov::account::noticeStatus();
        if (!status)
            return std::nullopt;
        return NoticeFacts{std::move(status->state), std::move(status->notice)};
    };
    actions.dismissNotice = [](const std::string& id) {
        if (const std::shared_ptr<ov::account::NoticeClient> notices = ov::account::noticeService())
            notices->dismissNotice(id);
    };
    actions.maintenance = &maintenance_;
    actions.maintenanceServices = maintenanceServices();
    actions.openUrl = [](const std::string& url) {
        int error = 0;
        return platform_shell::openUrl(url, error);
    };
    actions.openFolder = [](const std::string& folder) {
        int error = 0;
        return platform_shell::openUrl(folder, error);
    };
    actions.chooseFiles = showFileChoice;
    // Batch threads hand their records to the panel thread's queue; a record for a panel that has
    // closed is dropped there.
    actions.deliverShot = [](const std::weak_ptr<Panel>& weak, std::unique_ptr<ShotMsg> message) {
        auto record = std::shared_ptr<ShotMsg>(std::move(message));
        return host().post([weak, record] {
            const std::shared_ptr<Panel> panel = weak.lock();
            if (panel && !panel->lifetime.closed)
                shotArrived(*panel, *record);
        });
    };
    return actions;
}

// The close button: a loaded panel is hidden with its page and state kept; a panel that shows a
// failure or error text, or whose browser failed, is destroyed.
void Host::closeRequested(const std::shared_ptr<Panel>& panel) {
    bool alive = false;
    try {
        alive = panel->subject.alive();
    } catch (...) {
    }
    if (!panel->closeForReal && !stopping.load() && !panel->lifetime.closed && panel->pageStarted &&
        panel->statusText.empty() && alive) {
        try {
            if (panel->subject.released)
                panel->subject.released();
        } catch (...) {
        }
        panel->channel.send({{"op", "hide"}});
        panel->shown = false;
        return;
    }
    closeOne(panel);
}

void Host::tick(const std::shared_ptr<Panel>& panel) {
    if (panel->lifetime.closed)
        return;
    panel->nextTick = Clock::now() + kPanelTick;
    bool alive = false;
    try {
        alive = panel->subject.alive();
    } catch (...) {
    }
    if (!alive) {
        closeOne(panel);
        return;
    }
    try {
        const uint64_t now = panelClockNs();
        const auto push = [&panel](const nlohmann::json& message) { panel->post(message); };
        panel->pushes->pollNotice(push);
        if (panel->pageStarted && !panel->lifetime.closed) {
            panel->pushes->pollFaceBeauty(panel->shown && !panel->minimized, now, push);
            panel->pushes->pollLive(now, push);
            panel->pushes->pollRenderNotice(now, push);
        }
        pollAnchor(*panel, false);
        if (panel->bridge->blocked()) {
            nlohmann::json reply = panel->bridge->feedback(0, "已重新读取并同步滤镜当前状态", "ok");
            if (!panel->bridge->blocked())
                post(*panel, enrichSnapshot(*panel, std::move(reply)));
        } else if (panel->shown && panel->pageStarted) {
            followFilter(*panel);
        }
        stillFrameWait(*panel);
    } catch (...) {
        panel->statusText = "工作台操作失败，请关闭后重新打开。";
        panel->channel.send({{"op", "status"}, {"text", panel->statusText}});
    }
}

// Delivers the still frame the panel asked for, or tells the page it did not come within 5 s.
// The deadline is checked first, so a frame that arrives late is never delivered.
void Host::stillFrameWait(Panel& panel) {
    const auto now = std::chrono::steady_clock::now();
    if (panel.frameWait.expire(now) != 0) {
        panel.framePending = 0;
        try {
            panel.subject.cancelFrame();
        } catch (...) {
        }
        postSnapshot(panel, 0, "未获取到静帧，请确认来源正在输出后重试", "ok");
        return;
    }
    if (panel.framePending == 0 || !panel.subject.stillFrame)
        return;
    const std::shared_ptr<const Frame> frame = panel.subject.stillFrame();
    if (!frame || !panel.frameWait.accept(frame->requestId, now))
        return;
    panel.framePending = 0;
    panel.frameWait.id = 0;
    panel.bridge->setFrame(frame, std::max(frame->rotation, 0));
    postFrame(panel);
}

// Runs `work` on the panel thread and waits up to `limit` for it.
template <typename Work>
bool onPanelThread(Work work, std::chrono::milliseconds limit) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    if (!host().post([wait, work] {
            work();
            std::lock_guard lock(wait->mutex);
            wait->finished = true;
            wait->done.notify_all();
        }))
        return false;
    std::unique_lock lock(wait->mutex);
    return wait->done.wait_for(lock, limit, [&] { return wait->finished; });
}

bool postOpen(const PanelSubject& subject, bool hidden) {
    return host().post([request = OpenRequest{subject, hidden}] {
        try {
            host().handleOpen(request);
        } catch (...) {
            blog(LOG_WARNING, "[Norlite window] open failed");
        }
    });
}

} // namespace

void prewarmEmbeddedPanel(const PanelSubject& subject) noexcept {
    try {
        if (!subject) {
            blog(LOG_INFO, "[Norlite window] prewarm skipped: no session");
            return;
        }
        if (!subject.alive()) {
            blog(LOG_INFO, "[Norlite window] prewarm skipped: session not alive");
            return;
        }
        if (host().stopping.load()) {
            blog(LOG_INFO, "[Norlite window] prewarm skipped: stopping");
            return;
        }
        if (!obs_in_task_thread(OBS_TASK_UI) || !host().ensureStarted()) {
            blog(LOG_WARNING, "[Norlite window] prewarm skipped: dispatcher unavailable");
            return;
        }
        if (!postOpen(subject, true)) {
            blog(LOG_WARNING, "[Norlite window] prewarm skipped: post failed");
            return;
        }
        blog(LOG_INFO, "[Norlite window] prewarm posted");
    } catch (...) {
        blog(LOG_WARNING, "[Norlite window] prewarm skipped: exception");
    }
}

bool openEmbeddedPanel(const PanelSubject& subject) noexcept {
    try {
        if (!subject || !subject.alive())
            return false;
        if (!obs_in_task_thread(OBS_TASK_UI) || !host().ensureStarted())
            return false;
        // OBS's UI thread never waits for the panel thread, which may itself be waiting for a task
        // it queued on the UI thread: the open runs there as soon as the panel thread is free.
        return postOpen(subject, false);
    } catch (...) {
        return false;
    }
}

void closeEmbeddedPanels() noexcept {
    try {
        host().post([] { host().closeAll(); });
    } catch (...) {
    }
}

void shutdownEmbeddedPanels() noexcept {
    try {
        Host& panels = host();
        panels.stopping.store(true);
        if (!panels.threadStarted())
            return;
        panels.requestShutdown();
        if (!panels.waitEnded(2500ms)) {
            pinModule();
            blog(LOG_WARNING, "[orvane V4.4] WebView2 callbacks still draining; ordinary module reference retained "
                              "until STA exits. Restart OBS if runtime does not finish.");
        }
    } catch (...) {
    }
}

namespace {
struct FrontendTask {
    void (*fn)(void*);
    void* arg;
    bool ran = false;
};

void runFrontend(void* param) {
    auto* task = static_cast<FrontendTask*>(param);
    if (host().stopping.load())
        return;
    try {
        task->fn(task->arg);
        task->ran = true;
    } catch (...) {
    }
}
} // namespace

bool runEmbeddedFrontendTask(void (*fn)(void*), void* arg) {
    if (fn == nullptr || host().stopping.load())
        return false;
    FrontendTask task{fn, arg};
    try {
        obs_queue_task(OBS_TASK_UI, runFrontend, &task, true);
    } catch (...) {
        return false;
    }
    return task.ran;
}

bool embeddedPanelsStopping() noexcept {
    return host().stopping.load();
}

std::optional<EmbeddedPanelFacts> embeddedPanelFacts(const void* owner) noexcept {
    try {
        auto facts = std::make_shared<std::optional<EmbeddedPanelFacts>>();
        if (!onPanelThread(
                [owner, facts] {
                    if (const std::shared_ptr<Panel> panel = host().find(owner))
                        *facts = EmbeddedPanelFacts{
                            panel->shown,      panel->pageStarted,   panel->closeForReal,           panel->statusText,
                            panel->view.pid(), panel->repliesPosted, panel->bridge->lastRequestId()};
                },
                1000ms))
            return std::nullopt;
        return *facts;
    } catch (...) {
        return std::nullopt;
    }
}

std::pair<size_t, size_t> embeddedPanelCounts() noexcept {
    try {
        auto counts = std::make_shared<std::pair<size_t, size_t>>();
        onPanelThread([counts] { *counts = {host().panels(), host().endings()}; }, 1000ms);
        return *counts;
    } catch (...) {
        return {};
    }
}

} // namespace orvane

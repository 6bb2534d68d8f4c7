// The notice client's worker, its check job, dismissal and status snapshots.
#include "gates/notice_client.h"

namespace ov::account {
namespace {

// Runs update-notice checks on one worker thread and keeps the latest outcome for other threads.
// requestNoticeCheck queues a job, run takes it off the queue, and check fetches and decodes
// without the lock, then stores the result under mutex_ and raises the revision. changed_ wakes
// both the worker and callers of waitForRevision, so it is signalled with notify_all.
constexpr size_t kMaxQueuedJobs = 4;

std::string queryText(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The unsigned byte keeps both table indexes within 0 to 15 for values above 127. A plus
        // sign, 0x2B, becomes %2B.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace

// The thread starts during member initialisation, so worker_ has to be declared after the members
// that run uses.
NoticeClient::NoticeClient(NoticeSettings settings, std::string runningVersion, NoticeFetch fetch)
    : settings_(std::move(settings)), runningVersion_(std::move(runningVersion)), fetch_(std::move(fetch)),
      worker_([this] { run(); }) {}

// Queued jobs are dropped, but a fetch in progress has to return before the join can finish.
NoticeClient::~NoticeClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

std::string NoticeClient::checkUrl() const {
    return "https://" + settings_.releaseHost +
           "/api/v1/update-notices/check?product=" + queryText(settings_.productId) +
           "&version=" + queryText(runningVersion_);
}

bool NoticeClient::requestNoticeCheck() {
    {
        std::lock_guard lock(mutex_);
        snoozedId_.clear();
        // A job being worked on has already left the queue, so four more can wait behind it.
        if (stopping_ || jobs_.size() >= kMaxQueuedJobs)
            return false;
        jobs_.push_back("notice.check");
    }
    changed_.notify_all();
    return true;
}

bool NoticeClient::dismissNotice(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!notice_ || notice_->id != id)
        return false;
    snoozedId_ = id;
    state_ = "snoozed";
    publish();
    return true;
}

NoticeClient::Status NoticeClient::status() const {
    std::lock_guard lock(mutex_);
    return Status{notice_, state_, revision_};
}

bool NoticeClient::waitForRevision(uint64_t revision, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return revision_ >= revision; });
}

// Call with mutex_ held, as the revision must change together with the state it stands for.
void NoticeClient::publish() {
    ++revision_;
    changed_.notify_all();
}

void NoticeClient::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            jobs_.pop_front();
        }
        check();
    }
}

void NoticeClient::check() {
    std::optional<UpdateNotice> decoded;
    bool ok = false;
    try {
        if (const std::optional<std::string> body = fetch_(checkUrl()))
            ok = decodeUpdateNotice(parseStrictJson(*body, kMaxReplyBytes), runningVersion_, decoded, settings_);
    } catch (...) {
        ok = false;
    }
    std::lock_guard lock(mutex_);
    if (!ok) {
        notice_.reset();
        state_ = "failed";
    } else if (!decoded) {
        notice_.reset();
        state_ = "none";
    } else {
        // The id is compared before the move below, which would leave it unspecified.
        state_ = decoded->id == snoozedId_ ? "snoozed" : "available";
        notice_ = std::move(decoded);
    }
    publish();
}

} // namespace ov::account

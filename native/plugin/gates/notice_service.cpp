// The process-wide notice client slot and its cancellable HTTPS transport.
#include "gates/notice_service.h"

#include <mutex>

namespace ov::account {
namespace {

struct Service {
    std::shared_ptr<NoticeClient> client;
    std::shared_ptr<std::atomic<bool>> cancel;
};

std::mutex slotMutex; // guards slot
Service slot;

} // namespace

void startNoticeService() noexcept {
    startNoticeService(buildNoticeSettings(), HttpsOptions{});
}

void startNoticeService(const NoticeSettings& settings, HttpsOptions options) noexcept {
    try {
        std::lock_guard lock(slotMutex);
        if (slot.client)
            return;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        options.maxBodyBytes = NoticeClient::kMaxReplyBytes;
        options.cancel = cancel;
        slot.client = std::make_shared<NoticeClient>(settings, kRunningVersion, httpsNoticeFetch(std::move(options)));
        slot.cancel = std::move(cancel);
    } catch (...) {
        // No service: the panel shows no notice.
    }
}

void stopNoticeService() noexcept {
    Service ending;
    {
        std::lock_guard lock(slotMutex);
        std::swap(ending, slot);
    }
    if (ending.cancel)
        ending.cancel->store(true);
    // The worker is joined when the last holder lets go of the client: here, or on the panel
    // thread if it holds a copy for a moment.
    ending.client.reset();
}

std::shared_ptr<NoticeClient> noticeService() noexcept {
    std::lock_guard lock(slotMutex);
    return slot.client;
}

std::optional<NoticeClient::Status> noticeStatus() noexcept {
    try {
        if (const std::shared_ptr<NoticeClient> client = noticeService())
            return client->status();
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<Json> noticePageJson() noexcept {
    try {
        if (const std::optional<NoticeClient::Status> status = noticeStatus())
            return updateNoticeJSON(status->notice, status->state);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace ov::account

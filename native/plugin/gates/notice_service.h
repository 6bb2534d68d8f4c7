#pragma once
// The process's update-notice service: one notice client made at module load and ended at unload,
// asking the release host over HTTPS. The web panel reads it through noticeService(); while none
// runs (before load, after unload, in programs without it) the panel shows no notice.

#include "gates/https_get.h"
#include "gates/notice_client.h"

#include <memory>

namespace ov::account {

// The release version this plug-in belongs to, as the notice service is told.
inline constexpr const char* kRunningVersion = "4.9.10";

// Starts the service with the build's settings and the system's certificate authorities; a
// service already running is kept. Never throws (a service that cannot start is simply absent).
void startNoticeService() noexcept;
// The same with the given settings and transport options (a test's server and authority).
void startNoticeService(const NoticeSettings& settings, HttpsOptions options) noexcept;
// Cancels a check in progress, waits for the client's worker and removes the service.
void stopNoticeService() noexcept;
// The running service; null when none runs.
std::shared_ptr<NoticeClient> noticeService() noexcept;
// The running service's notice and state word; nothing when none runs.
std::optional<NoticeClient::Status> noticeStatus() noexcept;
// The page's notice JSON (never the download address); nothing when no service runs.
std::optional<Json> noticePageJson() noexcept;

} // namespace ov::account

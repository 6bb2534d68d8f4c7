#pragma once
// Strict decoding of the notice service's reply about a newer release, the download addresses a
// notice may name, and the notice JSON for the web panel (which never carries the address).

#include "gates/signed_json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ov::account {

struct UpdateNotice {
    std::string id;          // 36 characters, lowercase hexadecimal with four hyphens
    std::string version;     // three-part
    std::string notes;       // up to 6,000 bytes
    std::string downloadUrl; // up to 500 bytes, accepted by noticeUrlAllowed
};

// The build's settings for notices: the release host that serves downloads and the identifier
// that names this product to the notice service.
struct NoticeSettings {
    std::string releaseHost;
    std::string productId;
};
const NoticeSettings& buildNoticeSettings();

// Exactly three dot-separated groups of decimal digits, each at most 99,999. parts is zeroed first.
bool versionParts(const std::string& text, std::array<uint32_t, 3>& parts) noexcept;
// "https://" + release host + "/releases/" + a plain file name ending in ".exe".
bool noticeUrlAllowed(const std::string& url, const NoticeSettings& settings = buildNoticeSettings()) noexcept;
// True for a well-formed reply: with a notice of a newer version, or with none. Never throws.
bool decodeUpdateNotice(const Json& reply, const std::string& runningVersion, std::optional<UpdateNotice>& notice,
                        const NoticeSettings& settings = buildNoticeSettings()) noexcept;
// {"notice": null | {"id","notes","version"}, "state": state}.
Json updateNoticeJSON(const std::optional<UpdateNotice>& notice, const std::string& state);

} // namespace ov::account

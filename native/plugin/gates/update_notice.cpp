// The notice reply decoder, the allowed download addresses and the panel's notice JSON.
#include "gates/update_notice.h"

namespace ov::account {
namespace {

// Turns an untrusted notice reply into either a checked notice, no notice or a refusal, and builds
// the panel's JSON from the result. decodeUpdateNotice checks the outer object first, then the
// notice's fields, then its version against the running one and its address against the release
// host. The caller's notice is filled after the last check has passed. The version parser here
// also serves the manifest code.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLowerHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool idWellFormed(const std::string& id) {
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        // The hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : !isLowerHex(id[i]))
            return false;
    }
    return true;
}

bool notesClean(const std::string& notes) {
    for (const char c : notes) {
        // Where char is signed, bytes of multi-byte UTF-8 text are negative and would count as
        // control characters without this cast. Tab and line feed are allowed; carriage return is
        // not.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && byte != 9 && byte != 10) || byte == 127)
            return false;
    }
    return true;
}

} // namespace

const NoticeSettings& buildNoticeSettings() {
    static const NoticeSettings settings{ORVANE_RELEASE_HOST, ORVANE_NOTICE_PRODUCT};
    return settings;
}

bool versionParts(const std::string& text, std::array<uint32_t, 3>& parts) noexcept {
    parts = {0, 0, 0};
    size_t part = 0;
    bool groupHasDigit = false;
    for (const char c : text) {
        if (c == '.') {
            // Refuses an empty group such as "4..1" and a third dot, which also keeps part within
            // the array.
            if (!groupHasDigit || part == 2)
                return false;
            ++part;
            groupHasDigit = false;
        } else if (isDigit(c)) {
            // Checked before multiplying: 9999 can still grow to 99999, while 10000 takes no
            // further digit, so the value cannot overflow.
            if (parts[part] > 9999)
                return false;
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
            groupHasDigit = true;
        } else {
            return false;
        }
    }
    // "4.9" stops at part 1 and "4.9." ends without a digit; both are refused, though parts may
    // already hold the numbers read.
    return part == 2 && groupHasDigit;
}

bool noticeUrlAllowed(const std::string& url, const NoticeSettings& settings) noexcept {
    try {
        const std::string prefix = "https://" + settings.releaseHost + "/releases/";
        if (settings.releaseHost.empty() || url.size() > 500 || url.compare(0, prefix.size(), prefix) != 0)
            return false;
        const std::string name = url.substr(prefix.size());
        // The length check also makes name[0] and size() - 4 valid below.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".exe") != 0)
            return false;
        if (!(isAlnum(name[0]) || name[0] == '_' || name[0] == '-'))
            return false;
        // With no slash, percent sign or question mark allowed, the name stays a single file
        // directly under the releases folder.
        for (const char c : name)
            if (!(isAlnum(c) || c == '-' || c == '.' || c == '_'))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool decodeUpdateNotice(const Json& reply, const std::string& runningVersion, std::optional<UpdateNotice>& notice,
                        const NoticeSettings& settings) noexcept {
    try {
        notice.reset();
        std::string product;
        if (!reply.is_object() || reply.size() != 2 || !boundedText(reply, "product", product, 64) ||
            product != settings.productId || !reply.contains("notice"))
            return false;
        const Json& body = reply.at("notice");
        // A null notice is a valid reply: the result is true and notice stays empty.
        if (body.is_null())
            return true;
        UpdateNotice read;
        std::string publishedAt;
        // Six members are required and six are read, so unknown ones are refused. published_at has
        // to be present and within its length, but is not kept.
        if (!body.is_object() || body.size() != 6 || !boundedText(body, "id", read.id, 36) ||
            !boundedText(body, "product", product, 64) || !boundedText(body, "version", read.version, 32) ||
            !boundedText(body, "notes", read.notes, 6000) ||
            !boundedText(body, "download_url", read.downloadUrl, 500) ||
            !boundedText(body, "published_at", publishedAt, 40) || read.id.size() != 36 ||
            product != settings.productId)
            return false;
        if (!idWellFormed(read.id) || !notesClean(read.notes))
            return false;
        std::array<uint32_t, 3> running{}, offered{};
        // Arrays compare part by part, so {4, 10, 0} is above {4, 9, 10}. An equal or older
        // version makes the reply invalid rather than empty.
        if (!versionParts(runningVersion, running) || !versionParts(read.version, offered) || !(offered > running))
            return false;
        if (!noticeUrlAllowed(read.downloadUrl, settings))
            return false;
        notice = std::move(read);
        return true;
    } catch (...) {
        notice.reset();
        return false;
    }
}

Json updateNoticeJSON(const std::optional<UpdateNotice>& notice, const std::string& state) {
    Json page = Json::object();
    page["state"] = state;
    // Without a notice the key is still present, with null as its value.
    page["notice"] =
        notice ? Json{{"id", notice->id}, {"version", notice->version}, {"notes", notice->notes}} : Json(nullptr);
    return page;
}

} // namespace ov::account

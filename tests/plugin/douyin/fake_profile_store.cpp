// The in-memory profile store of the import tests.
#include "fake_profile_store.h"

#include "studio/settings/schema.h"

#include <set>
#include <stdexcept>
#include <string_view>

namespace douyin_test {

namespace {

using ov::line_a::roster::ProfileDraft;
using ov::line_a::roster::ProfileName;

// Tells which settings belong to a person's profile. A key passes by exact name or by one of two
// prefixes: face_shape_bigeye_l needs no entry, but face_smooth_enabled does, as it lacks the
// face_shape_ prefix. The set is built once, on the first call.
bool followsPerson(const std::string& key) {
    static const std::set<std::string> tables = {"deyellow_enabled",
                                                 "deyellow_strength",
                                                 "deyellow_temperature",
                                                 "uniform_enabled",
                                                 "uniform_strength",
                                                 "look_enabled",
                                                 "look_mode",
                                                 "warm_strength",
                                                 "warm_temperature",
                                                 "cool_strength",
                                                 "cool_temperature",
                                                 "pink_strength",
                                                 "pink_temperature",
                                                 "shine_enabled",
                                                 "shine_strength",
                                                 "undereye_enabled",
                                                 "undereye_strength",
                                                 "teeth_enabled",
                                                 "teeth_strength",
                                                 "clarity_enabled",
                                                 "clarity_strength",
                                                 "shoulder_square_enabled",
                                                 "shoulder_square_strength",
                                                 "small_head_enabled",
                                                 "small_head_strength",
                                                 "shoulder_width_enabled",
                                                 "shoulder_width_strength",
                                                 "waist_enabled",
                                                 "waist_strength",
                                                 "body_slim_enabled",
                                                 "body_slim_strength",
                                                 "shoulder_left_enabled",
                                                 "shoulder_left_strength",
                                                 "shoulder_right_enabled",
                                                 "shoulder_right_strength",
                                                 "hip_enabled",
                                                 "hip_strength",
                                                 "arm_slim_enabled",
                                                 "arm_slim_strength",
                                                 "face_smooth_enabled",
                                                 "face_smooth_strength"};
    return tables.contains(key) || key.starts_with("face_shape_") || key.starts_with("makeup_");
}

// The code point starting at text[i] and its length, or length 0 when the bytes are not UTF-8.
std::pair<uint32_t, size_t> decode(std::string_view text, size_t i) {
    // C0 and C1 could only start overlong two-byte forms, and bytes above F4 only code points past
    // U+10FFFF, so none of them counts as a lead byte.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // Also refuses a sequence cut off by the end of the text, before its bytes are read.
    if (length == 0 || i + length > text.size())
        return {0, 0};
    // The shift leaves just the payload bits of the lead byte: for length 3 the mask is 0xFF >> 4
    // = 0x0F, so E4 gives 4.
    uint32_t value = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        // Each further byte adds six bits: E4 BD A0 goes from 4 to 0x13D to 0x4F60.
        value = value << 6 | (next & 0x3Fu);
    }
    return {value, length};
}

// Also catches what decode() lets through, such as overlong three- and four-byte forms and
// surrogates: E0 80 80 decodes to 0 with length 3 and is refused here. The rest are C1 controls,
// line and paragraph separators, direction controls and the byte order mark.
bool invisible(uint32_t c, size_t length) {
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    return overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F) || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

// Returns the trimmed name or throws with the message for the user. The whole name is scanned
// before trimming, so a tab or newline at either end is an error and is not silently removed.
std::string validProfileName(const std::string& name) {
    if (name.empty())
        throw std::invalid_argument("名字不能为空");
    for (size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F)
            throw std::invalid_argument("名字含控制字符");
        const auto [c, length] = decode(name, i);
        if (length == 0)
            throw std::invalid_argument("名字不是有效 UTF-8");
        if (invisible(c, length))
            throw std::invalid_argument("名字含不可见或控制字符");
        // Moves on by whole characters, so the next decode() starts at a lead byte.
        i += length;
    }
    // Only spaces can still be found here, because the loop has already refused the other
    // characters in the list.
    const size_t first = name.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos)
        throw std::invalid_argument("名字不能为空");
    const std::string trimmed = name.substr(first, name.find_last_not_of(" \t\n\v\f\r") - first + 1);
    // The limit counts bytes: 48 hold 16 Chinese characters of three bytes each, or 48 ASCII
    // letters.
    if (trimmed.size() > 48)
        throw std::invalid_argument("名字太长（最多 16 个字）");
    if (trimmed.find_first_of(R"(/\:*?"<>|)") != std::string::npos)
        throw std::invalid_argument(R"(名字不能含 / \ : * ? " < > |)");
    return trimmed;
}

// Fills the neutral settings with the schema's default for each key that follows the person.
FakeProfileStore::FakeProfileStore() {
    for (const orvane::SettingSpec& setting : orvane::schema())
        if (followsPerson(setting.key))
            neutral.emplace(setting.key, setting.defaultValue);
}

// Puts a profile in place directly for a test's setup: no name check, no limits, and createCalls
// stays unchanged.
int32_t FakeProfileStore::add(const std::string& name) {
    const int32_t id = profiles.empty() ? 1 : profiles.rbegin()->first + 1;
    profiles[id].name = name;
    return id;
}

// The callbacks capture this, so the store must outlive the returned ops and stay at the same
// address.
ov::line_a::roster::ProfileStoreOps FakeProfileStore::ops() {
    ov::line_a::roster::ProfileStoreOps ops;
    ops.list = [this] {
        // The flag is read at each call, so a test can make listing fail after the ops were handed
        // out.
        if (listFails)
            throw std::runtime_error("主播档案目录读不了");
        std::vector<ProfileName> names;
        for (const auto& [id, profile] : profiles)
            names.push_back({id, profile.name});
        return names;
    };
    ops.load = [this](int32_t id) {
        const auto it = profiles.find(id);
        if (it == profiles.end())
            throw std::runtime_error("档案不存在或读不了");
        return it->second;
    };
    ops.create = [this](ProfileDraft draft) {
        // Counted before any check, so refused attempts are included.
        ++createCalls;
        // The trimmed name is the one compared and stored, so " A " clashes with an existing "A".
        // A bad name is reported before a full store.
        draft.name = validProfileName(draft.name);
        if (profiles.size() >= 64)
            throw std::invalid_argument("最多存 64 位主播，先删掉不用的");
        for (const auto& [id, profile] : profiles)
            if (profile.name == draft.name)
                throw std::invalid_argument("已经有叫这个名字的档案");
        // One above the last id, so gaps are not refilled: after 1 and 3 comes 4. The id can
        // therefore run past 9999 even with few profiles stored.
        const int32_t id = profiles.empty() ? 1 : profiles.rbegin()->first + 1;
        if (id > 9999)
            throw std::invalid_argument("档案编号用完了");
        // Reached only after all checks have passed, so a refused draft leaves the profiles
        // unchanged.
        profiles[id] = std::move(draft);
        return id;
    };
    ops.validName = validProfileName;
    // Reads neutral when called, so changes a test makes to it later are seen.
    ops.neutralSettings = [this] { return neutral; };
    return ops;
}

} // namespace douyin_test

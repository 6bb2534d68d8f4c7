// Checks of the requests the panel carries out, and the allowed keys of every request type.
#include "panel/native_action_checks.h"

#include "panel/panel_json.h"
#include "profiles/profile_name.h"
#include "profiles/scopes.h"
#include "studio/settings/fail.h"
#include "studio/settings/text_checks.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using Json = nlohmann::json;

// Judges page requests before they are carried out, in two separate steps. allowedRequestKeys()
// looks a type up in a fixed table and lists the keys it may carry, and checkNativeAction() then
// tests the values, handing "profile." types to checkProfile(). The checks change no state and
// report trouble by throwing, so the first failed test decides which text the user sees. A new
// request type needs a row in the table, and a branch in the checks if its values have limits.
struct RequestKeys {
    std::string_view type;
    std::vector<std::string_view> keys;
};

// Built on the first call and kept for the life of the process. The views point at string
// literals, so key lists copied out of the table stay valid.
const std::vector<RequestKeys>& requestTable() {
    static const std::vector<RequestKeys> table{
        {"ready", {}},
        {"edit", {"state", "phase"}},
        {"undo", {}},
        {"redo", {}},
        {"reset.all", {}},
        {"select", {"target"}},
        {"pick.delete", {"slot"}},
        {"frame.pick", {"slot", "epoch", "turns", "x", "y", "width", "height"}},
        {"frame.rotate", {"turns"}},
        {"frame.request", {}},
        {"face.grab", {}},
        {"face.bind", {"face"}},
        {"desktop.pick", {"slot"}},
        {"window.pin", {"pinned"}},
        {"window.glass", {"percent"}},
        {"window.minimize", {}},
        {"window.maximize", {}},
        {"window.close", {}},
        {"preview.hold", {"mode"}},
        {"live.mode", {"mode"}},
        {"scheme.list", {}},
        {"scheme.save", {"name"}},
        {"scheme.load", {"schemeId"}},
        {"scheme.import", {}},
        {"scheme.export", {"name"}},
        {"diagnostics.export", {}},
        {"notice.open", {"notice_id"}},
        {"notice.dismiss", {"notice_id"}},
        {"maintenance.uninstall", {}},
        {"profile.list", {}},
        {"profile.enroll.cancel", {}},
        {"profile.shots.cancel", {}},
        {"profile.wipe", {}},
        {"profile.douyin.open", {}},
        {"profile.douyin.import", {}},
        {"profile.create", {"name", "noEnroll", "consent"}},
        {"profile.rename", {"profile", "name"}},
        {"profile.overwrite", {"profile"}},
        {"profile.delete", {"profile"}},
        {"profile.default", {"profile"}},
        {"profile.apply", {"profile"}},
        {"profile.duplicate", {"profile"}},
        {"profile.enroll", {"profile", "consent"}},
        {"profile.shots", {"profile", "consent"}},
        {"profile.shots.save", {"profile", "skip", "replace", "dropOld"}},
        {"profile.grab", {"profile", "angle", "consent"}},
        {"profile.options",
         {"autoSwitch", "unknown", "scope", "blendMs", "neutralDefault", "unverifiedToDefault", "leaveToDefault"}},
        {"profile.lock", {"locked"}},
        {"profile.export", {"faces", "passphrase"}},
        {"profile.import", {"passphrase"}},
    };
    return table;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// An absent key passes. For a present one only the check matters, so the converted value is
// dropped.
void optionalBoolean(const Json& request, const char* key) {
    if (request.contains(key))
        boolean(request.at(key));
}

void checkProfile(const std::string& type, const Json& request) {
    if (oneOf(type, {"profile.rename", "profile.overwrite", "profile.delete", "profile.default", "profile.apply",
                     "profile.enroll", "profile.shots", "profile.shots.save", "profile.grab", "profile.duplicate"})) {
        if (!request.contains("profile"))
            fail("缺档案编号");
        // Number 0 is accepted for "profile.default" alone; the other types in the list above need
        // a real profile number.
        if (integer(request.at("profile"), 9999) == 0 && type != "profile.default")
            fail("档案编号无效");
    }
    if (type == "profile.rename" || type == "profile.create")
        anchor::validName(text(request.at("name")));
    if (type == "profile.create")
        optionalBoolean(request, "noEnroll");
    if (type == "profile.options") {
        boolean(request.at("autoSwitch"));
        if (!oneOf(text(request.at("unknown")), {"keep", "default"}))
            fail("认不出时的做法无效");
        const Json& scope = request.at("scope");
        if (!scope.is_array() || scope.size() > 4)
            fail("切换范围无效");
        std::vector<std::string> names;
        for (const Json& entry : scope)
            names.push_back(text(entry));
        // Called only for its check of the names; the resulting scope is not used here.
        anchor::scopeFromNames(names);
        // A set drops repeats, so two equal names give a set of size 1 against a list of size 2
        // and the request is refused.
        if (std::set<std::string>(names.begin(), names.end()).size() != names.size())
            fail("切换范围重复");
        requireIntegerTyped(request.at("blendMs"), "过渡时长必须为整数");
        const uint64_t blend = integer(request.at("blendMs"), 600);
        // The upper limit alone is not enough: 450 lies below 600 but is not one of the three
        // accepted durations.
        if (blend != 0 && blend != 300 && blend != 600)
            fail("过渡时长无效");
        optionalBoolean(request, "neutralDefault");
        optionalBoolean(request, "unverifiedToDefault");
        optionalBoolean(request, "leaveToDefault");
    }
    if (type == "profile.lock")
        boolean(request.at("locked"));
    // This tests only that consent is present, to give a text that fits the action. Its content is
    // compared further down, for whichever profile request carries it.
    if (type == "profile.shots" && !request.contains("consent"))
        fail("请先勾选“已征得主播本人同意”再导入截图");
    if (type == "profile.grab") {
        if (!request.contains("consent"))
            fail("请先勾选“已征得主播本人同意”再抓拍");
        if (!oneOf(text(request.at("angle")), {"front", "left", "right", "up", "down"}))
            fail("抓拍角度无效");
    }
    if (type == "profile.shots.save") {
        boolean(request.at("replace"));
        const Json& skip = request.at("skip");
        if (!skip.is_array() || skip.size() > 24)
            fail("不要的截图编号无效");
        std::set<uint64_t> seen;
        for (const Json& entry : skip) {
            requireIntegerTyped(entry, "不要的截图编号必须为整数");
            // insert() reports false for a number already seen, so [3, 5, 3] fails at its third
            // entry.
            if (!seen.insert(integer(entry, 23)).second)
                fail("不要的截图编号重复");
        }
        if (request.contains("dropOld")) {
            // The count is optional and only its type and range are tested here; the value itself
            // is not compared with anything.
            requireIntegerTyped(request.at("dropOld"), "会换掉的旧脸张数必须为整数");
            integer(request.at("dropOld"), 64);
        }
    }
    if (request.contains("consent")) {
        const Json& consent = request.at("consent");
        fields(consent, {"text"});
        // The consent must name exactly this wording. If the wording's identifier changes here, a
        // page that still sends the old one is told to reopen the panel.
        if (!consent.contains("text") || !consent.at("text").is_string() || consent.at("text") != "consent-draft-1")
            fail("同意提示版本不对，请重新打开工作台");
    }
    if (type == "profile.export") {
        // The rule runs both ways: a backup with faces needs a passphrase, and one without faces
        // must not carry one.
        const bool faces = boolean(request.at("faces"));
        if (faces && !request.contains("passphrase"))
            fail("带人脸的备份必须设口令");
        if (!faces && request.contains("passphrase"))
            fail("不带人脸的备份不用口令");
    }
    // An import may come without a passphrase; one that is given must meet the same limits as for
    // an export.
    if ((type == "profile.export" || type == "profile.import") && request.contains("passphrase"))
        backupPassphrase(request.at("passphrase"));
}

} // namespace

// On success keys is replaced, not extended: "frame.rotate" yields protocol, id, type, revision
// and turns. For an unknown type keys is left as it was.
bool allowedRequestKeys(std::string_view type, std::vector<std::string_view>& keys) {
    for (const RequestKeys& row : requestTable()) {
        if (row.type == type) {
            keys = {"protocol", "id", "type", "revision"};
            keys.insert(keys.end(), row.keys.begin(), row.keys.end());
            return true;
        }
    }
    return false;
}

std::string exportName(const Json& value) {
    std::string name = text(value);
    if (name.size() > 256)
        fail("方案名称超过256个UTF-8字节");
    if (name.empty())
        fail("方案名称须为1到80个字符");
    // The failing cases have no break because fail() throws; if it ever returned, they would run
    // into the next case.
    switch (firstUtf8Fault(name)) {
    case Utf8Fault::Control:
        fail("方案名称含控制字符");
    case Utf8Fault::Malformed:
        fail("方案名称不是有效UTF-8");
    case Utf8Fault::Forbidden:
        fail("方案名称不是有效UTF-8或含控制字符");
    case Utf8Fault::None:
        break;
    }
    // Counts code points by skipping UTF-8 continuation bytes, which is only right after the
    // validity test above. A name of two Chinese characters has 6 bytes and counts as 2. Both
    // limits matter: 80 characters of 4 bytes would be 320 bytes and fail the byte limit first.
    const auto points = std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (points > 80)
        fail("方案名称须为1到80个字符");
    return name;
}

// Limits are in bytes, not characters, so three Chinese characters of 3 bytes each make 9 and are
// long enough. The failure texts are fixed and never include the input.
void backupPassphrase(const Json& value) {
    if (!value.is_string())
        fail("参数必须为文字");
    // Read in place: no copy of the passphrase is made.
    const std::string& passphrase = value.get_ref<const std::string&>();
    if (passphrase.size() < 8)
        fail("口令太短（至少 8 个字节）");
    if (passphrase.size() > 256)
        fail("口令太长");
    for (char c : passphrase) {
        // Where char is signed, a byte such as 0xE8 would be negative and pass for a control
        // character; the cast keeps UTF-8 text acceptable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte == 0x7F)
            fail("口令含控制字符");
    }
}

// The tests are independent of each other, and a type that matches none of them passes without a
// value check.
void checkNativeAction(const std::string& type, const Json& request, const SlotFlags& occupied) {
    // The type is compared first, so the slot is only read from a request that should carry one.
    if (type == "desktop.pick" && occupied[integer(request.at("slot"), 3)])
        fail("此取色点已使用，请先删除后取色");
    // A saved name is only tested for emptiness and byte length here; the stricter rules of
    // exportName() apply to "scheme.export".
    if (type == "scheme.save") {
        const std::string name = text(request.at("name"));
        if (name.empty() || name.size() > 256)
            fail("方案名称为空或过长");
    }
    if (type == "scheme.export")
        exportName(request.at("name"));
    if (type == "window.glass") {
        // The type test comes before the range test, so a percent that is not an integer gets its
        // own text.
        requireIntegerTyped(request.at("percent"), "玻璃透明度必须为整数");
        integer(request.at("percent"), 100);
    }
    if (type == "scheme.load") {
        const std::string id = text(request.at("schemeId"));
        if (id.empty() || id.size() > 128)
            fail("方案编号无效");
    }
    if (type == "preview.hold" && !oneOf(text(request.at("mode")), {"off", "original", "split"}))
        fail("对比方式无效");
    if (type == "live.mode" && !oneOf(text(request.at("mode")), {"solo", "group"}))
        fail("直播模式无效");
    if (type == "face.bind")
        integer(request.at("face"), kPanelMaxSafeInteger);
    if (type.starts_with("profile."))
        checkProfile(type, request);
    // The key may be missing: the action then flips the current pin state.
    if (type == "window.pin")
        optionalBoolean(request, "pinned");
}

} // namespace orvane

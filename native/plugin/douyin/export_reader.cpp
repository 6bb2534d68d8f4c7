// The export reader: zip or text, byte-order mark, the four shapes of an export, file-level notes,
// then every group's presets converted into Cards.
#include "douyin/export_reader.h"

#include "douyin/export_groups.h"
#include "douyin/export_json.h"
#include "douyin/export_parse.h"
#include "douyin/slider_convert.h"
#include "douyin/zip_entry.h"

#include <optional>
#include <string_view>

namespace ov::line_a::douyin {

namespace {

using detail::Json;
using detail::member;

// Takes an export from raw bytes to a Result: importBytes unpacks a zip if needed, importText
// parses the text, and readShapes picks the camera or the store path. Both paths collect RawSets
// through readGroup and end in convert, which fills the cards and sets ok. The Result is passed
// along by reference, so notes appear in the order the steps add them. Expected failures set an
// error and return early, while exceptions are turned into errors in the two import functions.
bool isObjectMember(const Json& value, const char* key) {
    const Json* found = member(value, key);
    return found && found->is_object();
}

// Keys with a leading underscore are accepted whatever follows, so they cause no note.
bool knownTopLevel(std::string_view key) {
    return key == "configs" || key == "configLinks" || key == "disableExcludeTips" || key == "aiMakeupItems" ||
           key.starts_with("_");
}

// The file-level notes of an effect configuration: unknown fields and AI makeup.
void noteTopLevel(const Json& configuration, Result& result) {
    std::string unknown;
    for (const auto& [key, value] : configuration.items()) {
        if (knownTopLevel(key))
            continue;
        if (!unknown.empty())
            unknown += "、";
        unknown += key;
    }
    if (!unknown.empty())
        result.notes.push_back("文件里有没见过的字段：" + unknown + "（可能是新版直播伴侣，请核对导入结果）");
    const Json* makeup = member(configuration, "aiMakeupItems");
    if (makeup && makeup->is_array() && !makeup->empty())
        result.notes.push_back("有 " + std::to_string(makeup->size()) + " 个 AI 妆容，这一版不导入");
}

// Called once, after the sets are collected, since it decides success for the whole file. As
// readGroup adds at least one set per group, the error here means that no group was read.
void convert(const std::vector<detail::RawSet>& sets, const Tables& tables, Result& result) {
    for (const detail::RawSet& set : sets)
        result.cards.push_back(detail::toOrvane(set, tables));
    result.ok = !result.cards.empty();
    if (!result.ok)
        result.error = "文件里没有找到任何一套美颜";
}

// A camera-configuration export: its one group is its "config".
void readCamera(const Json& camera, const Tables& tables, Result& result) {
    if (!isObjectMember(camera, "config")) {
        result.error = "导出配置里没有美颜内容，直播伴侣可能换了格式";
        return;
    }
    result.source = "导出摄像头配置";
    result.notes.push_back("读的是直播伴侣“导出摄像头配置”；妆容、滤镜、AI 妆容这一版不导入");
    // The face photo inside is only measured, never kept.
    const Json* faceInfo = member(camera, "faceInfo");
    if (faceInfo && faceInfo->is_string() && !faceInfo->get_ref<const std::string&>().empty())
        result.notes.push_back("文件里有点控塑形数据（含主播脸照），这一版不导入，脸照不读、不保存");
    std::vector<detail::RawSet> sets;
    // isObjectMember above ensures that this pointer is not null. Passing true widens the list of
    // known sections.
    detail::readGroup(*member(camera, "config"), true, result.notes, sets);
    convert(sets, tables, result);
}

// A stored effect configuration: groups under "configs".
void readStore(const Json& configuration, const Tables& tables, Result& result) {
    // Set before the check, so a rejected file still carries its source.
    result.source = "effectConfigStore";
    if (!isObjectMember(configuration, "configs")) {
        result.error = "文件里没有美颜配置（不是直播伴侣的美颜文件，或直播伴侣换了格式）";
        return;
    }
    // Runs before the groups are read so that file-level notes come first.
    noteTopLevel(configuration, result);
    std::vector<detail::RawSet> sets;
    // Sets of all groups gather in one list; entries that are not objects are skipped without a
    // note.
    for (const auto& [name, group] : member(configuration, "configs")->items())
        if (group.is_object())
            detail::readGroup(group, false, result.notes, sets);
    convert(sets, tables, result);
}

// The order of the tests matters: the wrapped form first, then a bare camera configuration, and
// anything else is treated as a store, whose check for "configs" rejects foreign files.
void readShapes(const Json& root, const Tables& tables, Result& result) {
    const Json* content = member(root, "content");
    // "sign" merely has to be present; its value is not examined.
    if (content && content->is_string() && member(root, "sign")) {
        // The content is JSON inside a JSON string and needs a second parse. A byte-order mark is
        // not stripped at this level, so content starting with one is refused.
        const std::optional<Json> camera = detail::parseExport(content->get_ref<const std::string&>());
        if (!camera) {
            result.error = "导出配置里的内容读不出来，文件可能坏了或直播伴侣换了格式";
            return;
        }
        readCamera(*camera, tables, result);
        return;
    }
    // Requires "effect" inside "config"; without it the file goes on to the store path.
    if (isObjectMember(root, "config") && member(*member(root, "config"), "effect")) {
        readCamera(root, tables, result);
        return;
    }
    // A null, false, 0 or empty-string wrapper is ignored and the root itself is read as the
    // store.
    const Json* store = member(root, "effectConfigStore");
    readStore(store && detail::truthy(*store) ? *store : root, tables, result);
}

} // namespace

Result importText(std::string text, const Tables& tables) {
    Result result;
    // Checked before any parsing, because convert needs the range tables for every set.
    if (!tables.loaded) {
        result.error = "导入器缺少范围表，没法换算（" + tables.loadError + "）";
        return result;
    }
    try {
        // The view borrows from text and must not be used after the swap below; the parsed value
        // owns its strings.
        std::string_view view = text;
        if (view.starts_with("\xEF\xBB\xBF"))
            view.remove_prefix(3);
        std::optional<Json> root = detail::parseExport(view);
        // The text (up to 64 MiB, perhaps with the streamer's face photo in it) is not needed
        // once parsed.
        std::string().swap(text);
        if (!root) {
            result.error = "不是有效的配置文件（读不出 JSON），请确认选的是直播伴侣导出的文件";
            return result;
        }
        readShapes(*root, tables, result);
    } catch (const std::exception& e) {
        // Cards converted before the exception are dropped, so a failed import does not deliver
        // part of a file. Notes and source stay.
        result.ok = false;
        result.cards.clear();
        result.error = std::string("导入出错：") + e.what();
    } catch (...) {
        result.ok = false;
        result.cards.clear();
        result.error = "导入出错（未知原因）";
    }
    return result;
}

Result importBytes(const std::vector<uint8_t>& bytes, const Tables& tables) {
    Result result;
    if (bytes.empty()) {
        result.error = "文件是空的";
        return result;
    }
    std::string text;
    try {
        // These are the first four bytes of a zip's local file header. The size test comes first
        // so that shorter files are not indexed past their end; whatever does not match is taken
        // as text.
        if (bytes.size() >= 4 && bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04)
            text = zip::readEntry(bytes, "config.json", kEntryCap);
        else
            text.assign(bytes.begin(), bytes.end());
    } catch (const std::exception& e) {
        // The zip reader's messages are sentences for the user.
        result.error = e.what();
        return result;
    }
    return importText(std::move(text), tables);
}

} // namespace ov::line_a::douyin

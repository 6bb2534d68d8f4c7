/*
 * Turns the manifest text and the face area of a backup into entries, or throws at the first thing
 * that does not fit. The header fields are checked first, then the profiles in array order, while
 * one running position cuts each face blob out of the shared area. The list is returned only after
 * the last check, so a refused backup yields no partial result.
 */
#include "profiles/backup_manifest.h"

#include "profiles/face_file.h"
#include "profiles/profile_file.h"
#include "profiles/profile_json.h"
#include "profiles/profile_store.h"
#include "studio/settings/fail.h"

#include <set>

namespace orvane::anchor::backup {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::vector<ManifestEntry> parseManifest(std::string_view text, bool facesExpected, std::string_view faceArea) {
    json root;
    try {
        root = readProfileJson(text);
    } catch (const std::exception&) {
        fail("备份文件内容不是有效 JSON");
    }
    const json* format = root.is_object() ? member(root, "format") : nullptr;
    if (!root.is_object() || !format || !format->is_string() || *format != kManifestFormat)
        fail("不是主播档案备份");
    int64_t version = 0;
    if (const json* v = member(root, "version"); !v || !integerOf(*v, version) || version != 1)
        fail("备份版本不支持");
    if (const json* faces = member(root, "faces");
        !faces || !faces->is_boolean() || faces->get<bool>() != facesExpected)
        fail("备份类型和文件格式对不上");
    const json* profiles = member(root, "profiles");
    if (!profiles || !profiles->is_array() || profiles->size() > size_t(kMaxProfiles))
        fail("备份里的档案数不对");

    std::vector<ManifestEntry> entries;
    std::set<std::string> names;
    size_t position = 0;
    for (const json& item : *profiles) {
        const json* object = item.is_object() ? member(item, "profile") : nullptr;
        if (!object || !object->is_object())
            fail("备份里有一项不是档案");
        int64_t id = 0;
        if (const json* value = member(*object, "id"); !value || !integerOf(*value, id) || id < 1 || id > kMaxStoredId)
            fail("备份里档案编号无效");
        ManifestEntry entry;
        // decodeProfile takes text, so the parsed object is serialised again. The range check
        // above makes the narrowing of id lossless.
        entry.profile = decodeProfile(writeCompact(*object), static_cast<int32_t>(id));
        if (!names.insert(entry.profile.name).second)
            fail("备份里有重名档案");
        const json* faceBytes = member(item, "faceBytes");
        if (facesExpected) {
            if (!faceBytes || !faceBytes->is_number_unsigned())
                fail("备份里脸数据长度缺失");
            const uint64_t length = faceBytes->get<uint64_t>();
            // position never passes the end of the area, so this subtraction cannot wrap, whereas
            // position + length could for a huge length. With 100 bytes left, a length of 101
            // fails here.
            if (length > faceArea.size() - position)
                fail("备份里脸数据不完整");
            // Length 0 means a profile without faces. decodeFaces would refuse an empty blob for
            // its missing header, so it is not called.
            if (length > 0) {
                entry.faces = decodeFaces(faceArea.substr(position, size_t(length)));
                entry.hasFaces = true;
            }
            position += size_t(length);
        } else if (faceBytes) {
            fail("不带人脸的备份里不该有脸数据");
        }
        entries.push_back(std::move(entry));
    }
    // Each byte must belong to a profile. When no faces are expected position stays 0, so the face
    // area has to be empty.
    if (position != faceArea.size())
        fail("备份末尾有多余数据");
    return entries;
}

} // namespace orvane::anchor::backup

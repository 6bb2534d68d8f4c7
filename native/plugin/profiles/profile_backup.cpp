/*
 * Turns a store's profiles into the bytes of one backup and back. On export, gather collects a
 * manifest and the encoded face samples; then either seal packs both into the encrypted form, or
 * the manifest alone is written behind a marker line and its digest. On import, the first four
 * bytes choose openEncrypted or openPlain, and both end in parseManifest. The store is written to
 * only after the whole backup has been opened, checked and compared with the stored profiles, and
 * a failure from then on takes back what was created.
 */
#include "profiles/profile_backup.h"

#include "platform/cng_crypto.h"
#include "platform/file_io.h"
#include "profiles/backup_manifest.h"
#include "profiles/face_file.h"
#include "profiles/little_endian.h"
#include "profiles/profile_file.h"
#include "profiles/profile_json.h"
#include "profiles/profile_name.h"
#include "studio/settings/fail.h"

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace orvane::anchor::backup {

namespace {

using nlohmann::json;

constexpr std::string_view kPlainLine = "NORLITE-ANCHOR-BACKUP-PLAIN-1\n";
constexpr char kMagic[4] = {'O', 'V', 'A', 'B'};
constexpr size_t kSaltBytes = 16;
// Layout: magic at 0-3, version marks at 4-5, iteration count at 6-9, salt at 10-25, nonce at
// 26-37. seal and openEncrypted both rely on these offsets.
constexpr size_t kHeaderBytes = 38;
constexpr size_t kSaltAt = 10;
constexpr size_t kNonceAt = 26;
// The smallest encrypted backup is a header, the sealed 4-byte manifest length and a tag: 38 + 4 +
// 16 = 58 bytes.
constexpr size_t kMinEncryptedBytes = kHeaderBytes + 4 + kTagBytes;
constexpr size_t kHexDigest = 2 * kDigestBytes;
constexpr size_t kMinPass = 8;
constexpr size_t kMaxPass = 256;

using Header = std::array<unsigned char, kHeaderBytes>;

[[noreturn]] void broken(const char* message) {
    throw std::runtime_error(message);
}

void checkPass(const std::string& passphrase) {
    if (passphrase.size() < kMinPass)
        fail("口令至少 8 个字符（字母、数字、汉字都行）");
    if (passphrase.size() > kMaxPass)
        fail("口令太长");
}

std::string_view textOf(const unsigned char* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::string hexDigest(Crypto& crypto, std::string_view text) {
    std::array<unsigned char, kDigestBytes> digest{};
    if (!crypto.sha256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data()))
        broken("校验值计算失败");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        // High half first, so 0xA7 becomes "a7". openPlain compares this text as it stands, so a
        // file with upper-case digits would not match.
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}

// What goes into a backup; the face files are overwritten with zeros when it goes.
struct ExportParts {
    std::string manifest;
    std::vector<std::string> blobs;
    int32_t profiles = 0;
    int32_t withFaces = 0;

    ExportParts() = default;
    // Copying is off so that the blobs have one owner, whose destructor wipes them.
    ExportParts(const ExportParts&) = delete;
    ExportParts& operator=(const ExportParts&) = delete;
    ~ExportParts() {
        for (std::string& blob : blobs)
            platform_crypto::cleanse(blob);
        platform_crypto::cleanse(manifest);
    }
};

// Adds one manifest entry per stored profile and, with faces, one blob per entry in the same
// order. The blobs carry no id or length of their own; faceBytes is the record of where each one
// ends. An exception from readFaces is not caught here, so an unreadable face file ends the export
// instead of giving a backup that silently lacks those samples.
void gather(const Store& store, bool withFaces, ExportParts& parts) {
    json list = json::array();
    for (const Profile& profile : store.list()) {
        json entry = {{"profile", json::parse(encodeProfile(profile))}};
        if (withFaces) {
            std::string blob;
            if (profile.faceCount >= 1)
                if (const std::vector<FaceSample> samples = store.readFaces(profile.id); !samples.empty())
                    blob = encodeFaces(samples);
            entry["faceBytes"] = blob.size();
            parts.withFaces += blob.empty() ? 0 : 1;
            // An empty blob is added too, which keeps entries and blobs paired. Sizes of 900, 0
            // and 1200 put the third profile's samples at offset 900 of the face area.
            parts.blobs.push_back(std::move(blob));
        }
        list.push_back(std::move(entry));
        ++parts.profiles;
    }
    const json manifest = {{"createdAt", utcNow()},
                           {"faces", withFaces},
                           {"format", kManifestFormat},
                           {"profiles", std::move(list)},
                           {"version", 1}};
    parts.manifest = writeCompact(manifest);
}

std::string seal(const ExportParts& parts, const std::string& passphrase, Crypto& crypto, uint32_t iterations) {
    size_t size = 4 + parts.manifest.size();
    for (const std::string& blob : parts.blobs)
        size += blob.size();
    // Checked before anything is copied. The limit is far below 2^32, so the manifest length also
    // fits the 32-bit field written below.
    if (size > kMaxPlaintextBytes)
        fail("备份太大");
    SecretText plain;
    // Reserving the full size keeps the string from growing in steps, which would free buffers
    // that still hold face data without wiping them.
    plain.bytes.reserve(size);
    putU32(plain.bytes, static_cast<uint32_t>(parts.manifest.size()));
    plain.bytes += parts.manifest;
    for (const std::string& blob : parts.blobs)
        plain.bytes += blob;

    // Magic, the two version marks, the iteration count, then salt and nonce.
    Header header{};
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    header[4] = 1;
    header[5] = 1;
    std::string count;
    putU32(count, iterations);
    std::memcpy(header.data() + 6, count.data(), count.size());
    // Salt and nonce are drawn anew for each backup, so one passphrase gives a different key each
    // time. GCM must not be used twice with the same key and nonce.
    if (!crypto.random(header.data() + kSaltAt, kSaltBytes) || !crypto.random(header.data() + kNonceAt, kNonceBytes))
        broken("随机数生成失败");
    Key key;
    if (!crypto.pbkdf2(passphrase, header.data() + kSaltAt, kSaltBytes, iterations, key.data()))
        broken("口令派生密钥失败");
    std::string cipher;
    std::array<unsigned char, kTagBytes> tag{};
    const bool sealed = crypto.seal(key.data(), header.data() + kNonceAt, textOf(header.data(), header.size()),
                                    plain.bytes, cipher, tag.data());
    // Noted before the wipe, so that the comparison below does not depend on what cleanse leaves
    // in the string. GCM output is as long as its input.
    const size_t plainSize = plain.bytes.size();
    platform_crypto::cleanse(plain.bytes);
    if (!sealed || cipher.size() != plainSize)
        broken("加密失败");
    std::string file;
    file.reserve(kHeaderBytes + cipher.size() + kTagBytes);
    file.append(textOf(header.data(), header.size()));
    file.append(cipher);
    file.append(textOf(tag.data(), tag.size()));
    return file;
}

// The manifest of an encrypted backup, checked with its face area; the plaintext is overwritten
// with zeros on every path.
std::vector<ManifestEntry> openEncrypted(std::string_view bytes, const std::string& passphrase, Crypto& crypto) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Must come first: the reads at fixed header offsets and the tag taken from the end rely on
    // this size.
    if (bytes.size() < kMinEncryptedBytes)
        fail("备份文件不完整");
    if (data[4] != 1 || data[5] != 1)
        fail("备份版本不支持");
    const uint32_t iterations = getU32(data + 6);
    // The count is not yet authenticated, since the key has to be derived from it first. The
    // bounds keep a damaged value, say 4 billion, from holding pbkdf2 up for a very long time.
    if (iterations < kMinIterations || iterations > kMaxIterations)
        fail("备份文件头无效");
    checkPass(passphrase);
    Key key;
    if (!crypto.pbkdf2(passphrase, data + kSaltAt, kSaltBytes, iterations, key.data()))
        broken("口令派生密钥失败");
    SecretText plain;
    // The part between header and tag. The size check above leaves at least 4 bytes here, so the
    // subtraction cannot wrap.
    const std::string_view cipher = bytes.substr(kHeaderBytes, bytes.size() - kHeaderBytes - kTagBytes);
    plain.bytes.reserve(cipher.size());
    // A wrong passphrase and a changed byte both show up as a tag mismatch and cannot be told
    // apart, hence the message that names both.
    if (!crypto.open(key.data(), data + kNonceAt, bytes.substr(0, kHeaderBytes), cipher,
                     data + bytes.size() - kTagBytes, plain.bytes))
        fail("口令不对，或者文件被改过 / 损坏了");
    const std::string_view text = plain.bytes;
    if (text.size() < 4)
        fail("备份内容不完整");
    const uint32_t length = getU32(text.data());
    // Written as a subtraction, which cannot wrap because text has at least 4 bytes. With 100
    // bytes and a length of 60, the manifest is bytes 4 to 63 and the face area the 36 bytes from
    // 64 on.
    if (length > text.size() - 4)
        fail("备份内容不完整");
    return parseManifest(text.substr(4, length), true, text.substr(4 + size_t(length)));
}

std::vector<ManifestEntry> openPlain(std::string_view bytes, Crypto& crypto) {
    // The marker line takes 30 bytes and the digest 64, so the second line break sits at index 94
    // and the manifest starts at 95. The size is tested before that index is read; substr on
    // shorter input just returns less.
    if (bytes.substr(0, kPlainLine.size()) != kPlainLine || bytes.size() < kPlainLine.size() + kHexDigest + 1 ||
        bytes[kPlainLine.size() + kHexDigest] != '\n')
        fail("不是主播档案备份");
    const std::string_view digest = bytes.substr(kPlainLine.size(), kHexDigest);
    const std::string_view manifest = bytes.substr(kPlainLine.size() + kHexDigest + 1);
    if (hexDigest(crypto, manifest) != digest)
        fail("备份文件损坏（校验值对不上）");
    return parseManifest(manifest, false, {});
}

// The name of a stored profile the backup's entry already is: one with the very face samples it
// carries or, for an entry without samples, one of the same name and settings.
// Stored a second time, the streamer would have two profiles with one face, which recognition
// cannot tell apart (neither is ever accepted).
std::optional<std::string> alreadyStored(const Store& store, const std::vector<Profile>& stored,
                                         const ManifestEntry& entry) {
    for (const Profile& profile : stored) {
        // Without samples, the name, settings and point-control text must all agree. With samples
        // the faces alone decide, so a profile renamed since the backup still counts as stored.
        if (!entry.hasFaces) {
            if (profile.name == entry.profile.name && profile.settings == entry.profile.settings &&
                profile.faceRefine == entry.profile.faceRefine)
                return profile.name;
            continue;
        }
        // Comparing the counts first spares reading face files that cannot match.
        if (profile.faceCount != static_cast<int32_t>(entry.faces.size()))
            continue;
        try {
            if (store.readFaces(profile.id) == entry.faces)
                return profile.name;
        } catch (const std::exception&) {
            // An unreadable face file is nobody's face.
        }
    }
    return std::nullopt;
}

// What a failed import could not take back, for its message.
std::string leftBehind(const std::vector<std::string>& names) {
    std::string text = "（已导入的档案没能全部撤回，请手动删除：";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? "、" : "") + names[i];
    return text + "）";
}

// Removes the profiles an import created; returns the names of those that could not be removed.
std::vector<std::string> rollBack(Store& store, const std::vector<std::pair<int, std::string>>& created) {
    std::vector<std::string> left;
    for (const auto& [id, name] : created) {
        // One try per profile, so that a removal that fails does not keep the later ones from
        // being removed.
        try {
            store.removeStrict(id);
        } catch (...) {
            left.push_back(name);
        }
    }
    return left;
}

} // namespace

bool isEncryptedBackup(std::string_view bytes) {
    // Input shorter than the magic is not compared; it counts as plain, and openPlain refuses it.
    return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

std::string exportBackup(const Store& store, bool withFaces, const std::string& passphrase, Crypto& crypto,
                         Summary* summary, uint32_t iterations) {
    if (withFaces)
        checkPass(passphrase);
    // The same bounds as in openEncrypted, so no backup is sealed with a count that the import
    // would refuse.
    if (iterations < kMinIterations || iterations > kMaxIterations)
        fail("加密强度参数无效");
    ExportParts parts;
    gather(store, withFaces, parts);
    const std::string file = withFaces
                                 ? seal(parts, passphrase, crypto, iterations)
                                 : std::string(kPlainLine) + hexDigest(crypto, parts.manifest) + "\n" + parts.manifest;
    // Filled only when the file is complete; an export that throws leaves the caller's summary
    // untouched.
    if (summary)
        *summary = {parts.profiles, parts.withFaces, withFaces};
    return file;
}

} // namespace orvane::anchor::backup

namespace orvane::anchor::backup {

ImportResult importBackup(Store& store, std::string_view bytes, const std::string& passphrase, Crypto& crypto,
                          const std::string& currentRuler) {
    if (bytes.size() > kMaxBackupBytes)
        fail("备份文件太大");
    const std::vector<ManifestEntry> all =
        isEncryptedBackup(bytes) ? openEncrypted(bytes, passphrase, crypto) : openPlain(bytes, crypto);
    ImportResult result;
    const std::vector<Profile> stored = store.list();
    // These point into all, which is const and lives until the function returns.
    std::vector<const ManifestEntry*> entries;
    for (const ManifestEntry& entry : all) {
        if (const std::optional<std::string> name = alreadyStored(store, stored, entry))
            result.alreadyStored.push_back(*name);
        else
            entries.push_back(&entry);
    }
    // Counts only the entries that will be added: with the limit of 64, 60 stored profiles and a
    // backup of 6 pass if 2 of them are already stored.
    if (stored.size() + entries.size() > size_t(kMaxProfiles))
        fail("导入后会超过 64 位，先删掉一些再导入");

    std::vector<std::pair<int, std::string>> created;
    try {
        for (const ManifestEntry* next : entries) {
            const ManifestEntry& entry = *next;
            Profile profile = entry.profile;
            // An import must not change which profile is the default, even if the backup's profile
            // carried the flag.
            profile.isDefault = false;
            profile.name = freeName(store, profile.name, result.names);
            const std::string ruler = profile.rulerVersion;
            const int id = store.create(profile);
            // Recorded before the faces are written, so that a failure in writeFaces takes this
            // profile back as well.
            created.emplace_back(id, profile.name);
            if (entry.hasFaces) {
                store.writeFaces(id, entry.faces, ruler);
                ++result.withFaces;
                // A differing version is only reported; the profile and its samples are imported
                // all the same.
                if (!currentRuler.empty() && ruler != currentRuler)
                    result.rulerMismatch = true;
            }
            result.names.push_back(profile.name);
            ++result.imported;
        }
    } catch (const std::invalid_argument& e) {
        // The handlers inside rollBack have ended when it returns, so the bare throw passes on the
        // original exception with its exact type. If profiles were left behind, a new exception of
        // the same base type carries their names, which keeps refusals and platform failures
        // distinguishable.
        const std::vector<std::string> left = rollBack(store, created);
        if (left.empty())
            throw;
        throw std::invalid_argument(e.what() + leftBehind(left));
    } catch (const std::runtime_error& e) {
        const std::vector<std::string> left = rollBack(store, created);
        if (left.empty())
            throw;
        throw std::runtime_error(e.what() + leftBehind(left));
    } catch (...) {
        rollBack(store, created);
        throw;
    }
    return result;
}

std::string readBackupFile(const std::filesystem::path& path) {
    int error = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, error);
    uint64_t size = 0;
    if (!file.valid() || !platform_files::sizeOf(file, size, error))
        broken("备份文件读不了");
    // Also keeps the conversion to size_t and the extra byte below from overflowing.
    if (size > kMaxBackupBytes)
        fail("备份文件太大");
    // One byte more than the file claims shows a file that grew while it was read.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    // Cut to the count really read, so a file that shrank meanwhile does not end in zero bytes.
    bytes.resize(platform_files::readUpTo(file, bytes.data(), bytes.size(), error));
    if (error != 0)
        broken("备份文件读不了");
    if (bytes.size() > kMaxBackupBytes)
        fail("备份文件太大");
    return bytes;
}

} // namespace orvane::anchor::backup

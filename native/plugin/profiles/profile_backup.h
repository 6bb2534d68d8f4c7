#pragma once
// Backups of every streamer profile of a store in one file. The plain form is text without face
// samples, guarded by a SHA-256 digest; the encrypted form ("OVAB") carries the face samples too,
// sealed with AES-256-GCM under a key derived from a passphrase (PBKDF2-HMAC-SHA256), its header
// authenticated with the data. Import adds the backup's profiles as new profiles, all or none;
// a profile the store already holds (the same face samples or, for one without samples, the same
// name and settings) is not added again.
// Refusals are std::invalid_argument, failures of the platform std::runtime_error.

#include "profiles/backup_crypto.h"
#include "profiles/profile_store.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::anchor::backup {

inline constexpr uint32_t kMinIterations = 100000;
inline constexpr uint32_t kMaxIterations = 10000000;
inline constexpr size_t kMaxPlaintextBytes = 167772160;
inline constexpr size_t kEncryptedOverhead = 54; // header and tag
inline constexpr size_t kMaxBackupBytes = kMaxPlaintextBytes + kEncryptedOverhead;

struct Summary {
    int32_t profiles = 0;
    int32_t withFaces = 0;
    bool encrypted = false;
};

struct ImportResult {
    int32_t imported = 0;
    int32_t withFaces = 0;
    std::vector<std::string> names; // the names the profiles were stored under, in backup order
    std::vector<std::string> alreadyStored; // the stored profiles that backup profiles already are
    bool rulerMismatch = false;
};

// The bytes begin with "OVAB".
bool isEncryptedBackup(std::string_view bytes);

// The backup file's bytes; writes nothing. The passphrase is used only with faces.
std::string exportBackup(const Store& store, bool withFaces, const std::string& passphrase, Crypto& crypto,
                         Summary* summary, uint32_t iterations);

// Adds every profile of the backup to the store, or none. An empty currentRuler turns the
// ruler-version check off.
ImportResult importBackup(Store& store, std::string_view bytes, const std::string& passphrase, Crypto& crypto,
                          const std::string& currentRuler);

// Reads a backup file the user picked, refusing one above the largest backup before reading it.
// Throws "备份文件太大" or "备份文件读不了".
std::string readBackupFile(const std::filesystem::path& path);

// The name a backup profile is stored under: its own when free, else with "（导入）" or
// "（导入N）" appended, shortened to fit. Throws "重名太多，先改几个名字再导入".
std::string freeName(const Store& store, const std::string& name, const std::vector<std::string>& chosen);

} // namespace orvane::anchor::backup

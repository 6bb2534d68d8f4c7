/*
 * Keeps streamer profiles as numbered folders and turns each call into reads and writes of the
 * files inside. Profile files are read through load, which survey calls for each candidate folder
 * and which save, rename, setConsent and writeFaces call first, so a changed profile starts from
 * what is on disk. Unique names and the single default mark span several folders, so they are
 * checked or restored by walking the list. Profile files are written through writeProfile, which
 * needs the folder to exist already; create is the one that makes it.
 */
#include "profiles/profile_store.h"

#include "platform/system_error.h"
#include "profiles/face_file.h"
#include "profiles/options_file.h"
#include "profiles/profile_file.h"
#include "profiles/profile_name.h"
#include "profiles/store_files.h"
#include "profiles/store_paths.h"
#include "profiles/store_warnings.h"
#include "studio/settings/fail.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace orvane::anchor {

namespace fs = std::filesystem;
using platform_files::EntryStatus;
using platform_files::Folder;

namespace {

void checkId(int id) {
    if (id < 1 || id > kMaxStoredId)
        fail("档案编号无效");
}

// A folder name of 1 to 4 ASCII digits without a leading zero; its id, or 0.
int idOfName(const std::string& name) {
    // Refusing a leading zero keeps one name per id: "12" gives 12, while "012" and "0" give 0.
    // Four digits cap the result at 9999.
    if (name.empty() || name.size() > 4 || name[0] == '0')
        return 0;
    int id = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return 0;
        id = id * 10 + (c - '0');
    }
    return id;
}

// excludeId lets a profile keep its own name; stored ids start at 1, so 0 excludes none.
bool nameTaken(const std::vector<Profile>& profiles, const std::string& name, int excludeId) {
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const Profile& p) { return p.id != excludeId && p.name == name; });
}

void requireNameFree(const std::vector<Profile>& profiles, const std::string& name, int excludeId) {
    if (nameTaken(profiles, name, excludeId))
        fail("已经有叫这个名字的档案");
}

// The status of a file of profile id's folder; false when the folder or the file is not there.
bool fileStatus(const fs::path& root, int id, const char* name, EntryStatus& status) {
    const Folder folder = openProfileFolder(root, id);
    int error = 0;
    return folder.valid() && folder.statusOf(name, status, error);
}

// Writes the profile file of an existing profile folder.
void writeProfile(const fs::path& root, const Profile& profile) {
    const std::string text = encodeProfile(profile);
    const Folder folder = openProfileFolder(root, profile.id);
    if (!folder.valid())
        throw std::runtime_error("主播档案目录不可写");
    writeAtomic(folder, kProfileFile, text);
}

} // namespace

fs::path Store::dir(int id) const {
    checkId(id);
    return root_ / folderName(id);
}

std::vector<Profile> Store::list() const {
    return survey().profiles;
}

StoreListing Store::survey() const {
    StoreListing listing;
    std::error_code statusError;
    if (!fs::is_directory(root_, statusError))
        return listing;
    const Folder top = openRoot(root_);
    if (!top.valid())
        return listing;
    int error = 0;
    const std::vector<std::string> names = top.names(error);
    if (error != 0)
        throw std::runtime_error("无法读取主播档案目录" + platform_errors::reasonAndCode(error));
    for (const std::string& name : names) {
        if (listing.profiles.size() >= kMaxListed)
            break;
        EntryStatus status;
        // Entries that vanished since the names were read, links and plain files are passed over,
        // so a linked folder is not taken for a profile.
        if (!top.statusOf(name, status, error) || status.link || !status.folder)
            continue;
        const int id = idOfName(name);
        if (id == 0)
            continue;
        try {
            listing.profiles.push_back(load(id));
        } catch (const std::exception& e) {
            // A folder without a readable profile is not a profile. One whose profile file is there
            // but damaged is listed as damaged and told in the log; one without (a creation that
            // stopped halfway) is neither.
            EntryStatus file;
            if (!fileStatus(root_, id, kProfileFile, file))
                continue;
            warnUnloadableProfile(id, root_ / name / kProfileFile, file, e.what());
            if (listing.damaged.size() < kMaxListed)
                listing.damaged.push_back({id, root_ / name / kProfileFile, e.what()});
        }
    }
    // Gives the order create relies on when it takes the highest id from the last profile.
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(listing.profiles.begin(), listing.profiles.end(), byId);
    std::sort(listing.damaged.begin(), listing.damaged.end(), byId);
    return listing;
}

Profile Store::load(int id) const {
    checkId(id);
    const Folder folder = openProfileFolder(root_, id);
    std::string text;
    if (!folder.valid() || !readFile(folder, kProfileFile, text, kProfileFileMaxBytes))
        throw std::runtime_error("档案不存在或读不了");
    Profile profile = decodeProfile(text, id);
    EntryStatus face;
    int error = 0;
    // The stored count is overruled when the face file is gone or is not a regular file, so
    // callers do not expect samples that cannot be read.
    if (!folder.statusOf(kFaceFile, face, error) || !face.regular)
        profile.faceCount = 0;
    return profile;
}

void Store::ensureNameFree(const std::string& name, int excludeId) const {
    requireNameFree(list(), name, excludeId);
}

int Store::create(Profile profile) {
    profile.name = validName(profile.name);
    const std::vector<Profile> profiles = list();
    if (profiles.size() >= size_t(kMaxProfiles))
        fail("最多存 64 位主播，先删掉不用的");
    requireNameFree(profiles, profile.name, 0);

    makeRoot(root_);
    const Folder top = openRoot(root_);
    // Starts above the highest readable id, so gaps are not refilled: ids 1, 2 and 5 lead to 6.
    // The loop then steps over folders the list leaves out, such as a damaged profile in 6, which
    // gives 7.
    int id = profiles.empty() ? 1 : profiles.back().id + 1;
    for (;; ++id) {
        if (id > kMaxStoredId)
            fail("档案编号用完了");
        EntryStatus status;
        int error = 0;
        if (!top.valid() || !top.statusOf(folderName(id), status, error))
            break;
    }
    int error = 0;
    if (!top.valid() || !top.makeFolder(folderName(id), error))
        throw std::runtime_error("主播档案目录无法创建");

    // The fields the store owns are set here whatever the caller passed in; a new profile has no
    // samples yet, hence count 0 and no ruler version.
    profile.id = id;
    profile.updatedAt = utcNow();
    profile.createdAt = profile.updatedAt;
    profile.faceCount = 0;
    profile.rulerVersion.clear();
    try {
        // Old default marks are cleared before the new profile is written, so a failure in between
        // leaves no default rather than two.
        if (profile.isDefault)
            for (Profile other : profiles)
                if (other.isDefault) {
                    other.isDefault = false;
                    writeProfile(root_, other);
                }
        writeProfile(root_, profile);
    } catch (...) {
        // The new folder goes with its failed file (a full disk): no empty folder is left behind.
        top.removeFolder(folderName(id), error);
        throw;
    }
    return id;
}

void Store::save(const Profile& profile) {
    // Throws when the profile cannot be loaded, so save does not create one, and supplies the
    // stored values that override the caller's below.
    const Profile old = load(profile.id);
    Profile copy = profile;
    copy.name = validName(copy.name);
    ensureNameFree(copy.name, copy.id);
    copy.createdAt = old.createdAt;
    copy.faceCount = old.faceCount;
    copy.rulerVersion = old.rulerVersion;
    copy.isDefault = old.isDefault;
    copy.updatedAt = utcNow();
    // An empty consent time means the caller brings none, so the stored time and its text version
    // are kept together and a plain save does not erase consent.
    if (copy.consentAt.empty()) {
        copy.consentAt = old.consentAt;
        copy.consentText = old.consentText;
    }
    writeProfile(root_, copy);
}

void Store::rename(int id, const std::string& name) {
    Profile profile = load(id);
    const std::string normal = validName(name);
    ensureNameFree(normal, id);
    profile.name = normal;
    profile.updatedAt = utcNow();
    writeProfile(root_, profile);
}

void Store::setDefault(int id) {
    // Loaded just to throw on an unknown or unreadable id before other profiles lose their mark.
    if (id != 0)
        load(id);
    for (Profile profile : list()) {
        const bool wanted = profile.id == id;
        // Profiles already in the wanted state are not rewritten. With profile 2 marked and 5
        // wanted, just those two files change.
        if (profile.isDefault == wanted)
            continue;
        profile.isDefault = wanted;
        writeProfile(root_, profile);
    }
}

void Store::setConsent(int id, const std::string& consentAt) {
    Profile profile = load(id);
    profile.consentAt = consentAt;
    profile.consentText = kConsentTextVersion;
    profile.updatedAt = utcNow();
    writeProfile(root_, profile);
}

void Store::writeFaces(int id, const std::vector<FaceSample>& samples, const std::string& rulerVersion) {
    Profile profile = load(id);
    // Loading and encoding both come before the first write, so an unknown id or samples that fail
    // to encode leave the disk as it was.
    const std::string bytes = encodeFaces(samples);
    const Folder folder = openProfileFolder(root_, id);
    if (!folder.valid())
        throw std::runtime_error("主播档案目录不可写");
    // The samples go first: if this write fails, the profile file does not yet claim their count
    // and ruler version.
    writeAtomic(folder, kFaceFile, bytes);
    profile.faceCount = static_cast<int32_t>(samples.size());
    profile.rulerVersion = rulerVersion;
    profile.updatedAt = utcNow();
    writeProfile(root_, profile);
}

std::vector<FaceSample> Store::readFaces(int id) const {
    checkId(id);
    const Folder folder = openProfileFolder(root_, id);
    std::string bytes;
    if (!folder.valid())
        return {};
    const fs::path file = root_ / folderName(id) / kFaceFile;
    EntryStatus status;
    int error = 0;
    if (!readFile(folder, kFaceFile, bytes, kFaceFileMaxBytes)) {
        // No warning when the file is simply absent, the normal state of a profile without
        // samples.
        if (folder.statusOf(kFaceFile, status, error))
            warnUnreadableFaces(id, file, status,
                                "not a readable regular file of at most " + std::to_string(kFaceFileMaxBytes) +
                                    " bytes");
        return {};
    }
    try {
        return decodeFaces(bytes);
    } catch (const std::exception& e) {
        // Unlike an unreadable file, samples that fail to decode end in an error after the
        // warning, so the caller can tell damage from absence.
        if (folder.statusOf(kFaceFile, status, error))
            warnUnreadableFaces(id, file, status, e.what());
        throw;
    }
}

Options Store::options() const {
    const Folder top = openRoot(root_);
    std::string text;
    if (!top.valid() || !readFile(top, kOptionsFile, text, kOptionsFileMaxBytes))
        return {};
    return decodeOptions(text);
}

void Store::setOptions(const Options& options) {
    makeRoot(root_);
    const Folder top = openRoot(root_);
    if (!top.valid())
        throw std::runtime_error("主播档案目录不可写");
    writeAtomic(top, kOptionsFile, encodeOptions(options));
}

} // namespace orvane::anchor

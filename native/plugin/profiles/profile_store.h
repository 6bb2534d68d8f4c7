#pragma once
// The streamer-profile store on disk: one root folder, one numbered sub-folder per profile with
// its profile file ("档案.json") and face file ("脸.bin"), and the store's options file
// ("设置.json"). A Store holds nothing but its root; every operation goes to the disk, so two
// Stores on one root always agree. Refusals of the caller's input are std::invalid_argument,
// failures of the disk std::runtime_error, each with the message the panel shows. No lock: the
// store runs on its caller's thread, and creations must not run concurrently.

#include "profiles/profile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::anchor {

inline constexpr int32_t kMaxProfiles = 64;
inline constexpr size_t kMaxListed = 128;
inline constexpr size_t kOptionsFileMaxBytes = 65536;
inline constexpr const char* kConsentTextVersion = "consent-draft-1";

// A profile folder whose profile file is there but cannot be read as a profile. Its files are
// left as they are.
struct DamagedProfile {
    int id = 0;
    std::filesystem::path file; // the profile file
    std::string reason;         // why it cannot be read, as the panel shows it
};

// One walk over the root: the readable profiles, ascending by id (at most 128), and the damaged
// ones, ascending by id (at most 128).
struct StoreListing {
    std::vector<Profile> profiles;
    std::vector<DamagedProfile> damaged;
};

class Store {
public:
    explicit Store(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // root / id; throws "档案编号无效" for an id outside 1..9999.
    std::filesystem::path dir(int id) const;

    // Every readable profile, ascending by id (at most 128).
    std::vector<Profile> list() const;
    // The readable profiles and the damaged ones; a damaged one is also told in the log once.
    StoreListing survey() const;
    // One profile, its face count 0 when it has no face file.
    Profile load(int id) const;
    // Throws "已经有叫这个名字的档案" when a profile other than excludeId has the name.
    void ensureNameFree(const std::string& name, int excludeId) const;

    // Stores a new profile under the next free id and returns the id.
    int create(Profile profile);
    // Rewrites an existing profile, keeping the fields the store owns.
    void save(const Profile& profile);
    void rename(int id, const std::string& name);
    // Makes profile id the only default; 0 clears every mark.
    void setDefault(int id);
    void setConsent(int id, const std::string& consentAt);
    void writeFaces(int id, const std::vector<FaceSample>& samples, const std::string& rulerVersion);
    // The stored samples; none when there is no readable face file.
    std::vector<FaceSample> readFaces(int id) const;

    // Deletes one profile, leniently.
    void remove(int id);
    // Deletes one profile step by step; returns the number of temporary files removed.
    int removeStrict(int id);
    // Deletes the whole root through the guarded wipe; returns the number of files removed.
    uint64_t removeAll();

    // The options file, or the defaults.
    Options options() const;
    void setOptions(const Options& options);

private:
    std::filesystem::path root_;
};

} // namespace orvane::anchor

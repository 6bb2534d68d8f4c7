// libFuzzer target: the files of a streamer profile folder and of a backup's manifest, as found
// on disk. The first byte picks the reader: the profile file, its options file, its face samples,
// the strict profile JSON, or a backup manifest (with or without faces). Each refuses with its
// reason and never crashes.
#include "profiles/backup_manifest.h"
#include "profiles/face_file.h"
#include "profiles/options_file.h"
#include "profiles/profile_file.h"
#include "profiles/profile_json.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 6) {
        case 0:
            (void)orvane::anchor::decodeProfile(text, 1);
            break;
        case 1:
            (void)orvane::anchor::decodeOptions(text);
            break;
        case 2:
            (void)orvane::anchor::decodeFaces(text);
            break;
        case 3:
            (void)orvane::anchor::readProfileJson(text);
            break;
        case 4:
            (void)orvane::anchor::backup::parseManifest(text, true, "faces");
            break;
        default:
            (void)orvane::anchor::backup::parseManifest(text, false, "");
            break;
        }
    } catch (const std::exception&) {
        // a refusal with its reason
    }
    return 0;
}

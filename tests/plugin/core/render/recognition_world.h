#pragma once
// The set-up the recognition tests with the real models and photos share: a model folder with the
// shared models and a recognition ruler (the project's when the data folder has one, else one
// standardised on the photos' faces), an empty profile store, the module loaded with both, and
// profiles enrolled from screenshots of a photo through the screenshot batch the panel runs.
#include "temp_folder.h"

#include "studio/settings/schema.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

struct RecognitionWorld {
    std::filesystem::path shared;
    TempFolder models;
    TempFolder profiles;
    bool projectRuler = false;
    std::string skipped; // why the tests skip; empty when the world is ready
};

// Makes the model folder and ruler, points the module at them and the store (OV_FACE_DIR,
// OV_ANCHOR_ROOT) and loads it; sets skipped without the shared models and photos or when the
// ruler does not load.
void prepareRecognitionWorld(RecognitionWorld& w);

// A profile with the given values over the neutral person values, its faces enrolled from two
// screenshots of each photo (shared/photos/<photo>), the frontal one first.
std::int32_t enrolFromPhoto(RecognitionWorld& w, const std::string& name, const std::vector<std::string>& photos,
                            const orvane::Values& values);

} // namespace orvane::test

// The recognition tests' shared set-up; see recognition_world.h.
#include "recognition_world.h"

#include "face_test_support.h"
#include "recognition_support.h"
#include "render_fixture.h"
#include "shared_photos.h"

#include "core/module/module_files.h"
#include "face/still_face_detector.h"
#include "profiles/anchor_library.h"
#include "profiles/profile_merge.h"
#include "profiles/recognizer.h"
#include "profiles/shots/shot_batch_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace anchor = orvane::anchor;

// Faces of a photo for standardising a generated ruler: aligned crops and meshes.
struct PhotoFaces {
    std::vector<anchor::FaceSample> samples;
};

// Each face the detector returns becomes one sample, so a photo can add several, and one without a
// detected face adds none.
PhotoFaces facesOf(orvane::StillFaceDetector& detector, const fs::path& photo) {
    const orvane::FaceInput frame = fitWithin(loadPhoto(photo), 960);
    PhotoFaces out;
    // The factor follows the shrunk frame, not the photo file: a frame 960 pixels on its longer
    // side gives 1600 / 960, about 1.67.
    const double scale = 1600.0 / std::max(frame.width, frame.height);
    for (const orvane::StillShotFace& face : detector.detect(frame.pixels.data(), frame.width, frame.height)) {
        anchor::FaceSample s;
        // The mesh is flat, with x, y and z side by side: landmark 2 fills slots 6 to 8, and
        // landmark 477 ends at slot 1433. It has to be filled before the alignment below reads it.
        for (size_t k = 0; k < 478; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                s.mesh[k * 3 + axis] = face.landmarks[k][axis];
        anchor::alignFromRgba(frame.pixels.data(), frame.width, frame.height, s.mesh.data(), scale, s.crop.data());
        out.samples.push_back(s);
    }
    return out;
}

// Needs the model links already in w.models, because the fallback detector loads from there. A
// usable project ruler is copied and ends the work early.
void makeRuler(RecognitionWorld& w) {
    const fs::path ruler = w.models.path() / "anchor_ruler";
    const fs::path project = fs::path(ORVANE_TEST_DATA_DIR) / "face" / "anchor_ruler";
    if (anchor::rulerUsable(project.string())) {
        fs::copy(project, ruler, fs::copy_options::recursive);
        w.projectRuler = true;
        return;
    }
    // A ruler of the test's own until the project ships one: generated projections standardised on
    // the faces of the shared photos, so that the differences between these faces count.
    orvane::StillFaceDetector detector(w.models.path(), ORVANE_TEST_ORT_PATH);
    std::vector<anchor::FaceSample> faces;
    for (const char* photo : {"obama.jpg", "obama2.jpg", "biden_portrait.jpg", "laos.jpg", "woman_portrait.jpg",
                              "model_face.jpg", "astronaut.png"})
        if (fs::exists(w.shared / "photos" / photo))
            for (const anchor::FaceSample& s : facesOf(detector, w.shared / "photos" / photo).samples)
                faces.push_back(s);
    // The three photos the set-up insists on fall short at one face each, so another has to supply
    // the fourth. A failure returns from here before a ruler folder is written.
    ASSERT_GE(faces.size(), 4u);
    RulerFolderSpec spec = usableRuler(64);
    // The first face found serves as the reference shape. It has to be in place before the block
    // lengths are worked out from it.
    std::copy_n(faces.front().mesh.begin(), spec.ref.size(), spec.ref.begin());
    for (auto* files : {&spec.r, &spec.ru}) {
        files->D = blockLength(files->use, spec.ref);
        fillRuler(*files, 5);
    }
    // The views hold bare pointers into faces, so that vector must not grow or go away until
    // standardise has returned.
    std::vector<std::pair<const uint8_t*, const float*>> views;
    for (const anchor::FaceSample& s : faces)
        views.emplace_back(s.crop.data(), s.mesh.data());
    standardise(spec, views);
    writeRulerFolder(ruler, spec);
}

// A profile with the given values over the neutral person values, its faces enrolled from the
// screenshots through the panel's screenshot batch.
int32_t enrol(RecognitionWorld& w, const std::string& name, const std::vector<fs::path>& shots,
              const orvane::Values& values) {
    anchor::Library& library = anchor::Library::instance();
    anchor::Store store = library.store();
    anchor::Profile profile;
    profile.name = name;
    // Starting from the defaults gives the profile a value for each person setting; the caller's
    // entries then replace single ones, such as makeup_filter with 100.
    profile.settings = anchor::pickPerson(orvane::defaults());
    for (const auto& [key, value] : values)
        profile.settings[key] = value;
    const int32_t id = store.create(profile);

    anchor::shots::Batch batch;
    batch.profile = id;
    batch.name = name;
    batch.modelDir = w.models.path();
    batch.rulerDir = library.rulerDir();
    batch.runtimePath = ORVANE_TEST_ORT_PATH;
    // The batch owns a store object of its own, opened on the same root as the one used here.
    batch.store = std::make_unique<anchor::Store>(store.root());
    anchor::shots::BatchRunHooks hooks;
    hooks.deliver = [](const anchor::shots::Step&) { return true; };
    anchor::shots::runBatch(batch, shots, hooks);
    EXPECT_TRUE(batch.error.empty()) << batch.error;
    EXPECT_TRUE(batch.review.canSave) << name << ": " << batch.review.text;
    // The expectations above record a failure but do not stop the function. Without an engine
    // there is nothing to pack, so the id goes back for a profile with no faces written.
    if (!batch.engine)
        return id;
    const std::vector<anchor::FaceSample> samples = batch.engine->pack({}, {});
    EXPECT_FALSE(samples.empty()) << name;
    store.setConsent(id, "2026-01-01T00:00:00Z");
    // The samples are stored with the tag of the ruler the library has loaded, the same ruler
    // whose folder the batch was given.
    store.writeFaces(id, samples, library.rulerTag());
    // The profile, consent and faces were written through the local store object, so the library
    // is told once they are all in place.
    library.changed();
    return id;
}

// Screenshots of a photo: the photo as the panel would get it, and a smaller and a cropped one.
std::vector<fs::path> screenshots(const fs::path& photo, const fs::path& folder) {
    // obama.jpg becomes obama_a.png, fitted within 1280, and obama_b.png, fitted within 720. Names
    // come from the stem alone, so two photos sharing a stem would overwrite each other in one
    // folder.
    const orvane::FaceInput full = fitWithin(loadPhoto(photo), 1280);
    std::vector<fs::path> files;
    const fs::path a = folder / (photo.stem().string() + "_a.png");
    savePng(full, a);
    files.push_back(a);
    const fs::path b = folder / (photo.stem().string() + "_b.png");
    savePng(fitWithin(full, 720), b);
    files.push_back(b);
    return files;
}

} // namespace

// The order matters: links, ruler, environment, module, then a first filter. Enrolment relies on
// the library this leaves behind, so it comes after this call and only when skipped is empty.
void prepareRecognitionWorld(RecognitionWorld& w) {
    const auto shared = sharedDir();
    if (!shared || !fs::exists(*shared / "models" / "face_mesh.onnx") || !fs::exists(*shared / "photos" / "obama.jpg") ||
        !fs::exists(*shared / "photos" / "obama2.jpg") || !fs::exists(*shared / "photos" / "biden_portrait.jpg")) {
        w.skipped = "no real models and photos beside the project";
        return;
    }
    w.shared = *shared;
    // Linking entry by entry into a folder of the test's own lets the ruler and the extra model
    // name be added without changing the shared folder.
    for (const auto& entry : fs::directory_iterator(w.shared / "models"))
        fs::create_symlink(entry.path(), w.models.path() / entry.path().filename());
    // The person-box model goes by the name the module ships it under.
    if (fs::exists(w.shared / "models" / "yolox_nano.onnx") && !fs::exists(w.models.path() / "yolox_s.onnx"))
        fs::create_symlink(w.shared / "models" / "yolox_nano.onnx", w.models.path() / "yolox_s.onnx");
    makeRuler(w);
    ::setenv("OV_FACE_DIR", w.models.path().c_str(), 1);
    ::setenv("OV_ANCHOR_ROOT", w.profiles.path().c_str(), 1);
    // This and the two variables above are set before the module is loaded, so that it starts with
    // the test's folders.
    orvane::setBinaryDirectory(fs::path(ORVANE_TEST_ORT_PATH).parent_path().string());
    loadPluginWithProjectData();
    {
        // A first filter points the library at the ruler and the store.
        FilteredPicture first(Picture::filled(64, 48, 10, 10, 10), {});
    }
    // Asked after the first filter has come and gone, since the library learns its ruler folder
    // from that filter.
    if (!anchor::Library::instance().rulerOk())
        w.skipped = "the ruler does not load";
}

std::int32_t enrolFromPhoto(RecognitionWorld& w, const std::string& name, const std::vector<std::string>& photos,
                            const orvane::Values& values) {
    // The folder has to outlive the enrol call, which reads the screenshots from it. One photo
    // gives two files, the larger first, and the photos keep the caller's order.
    TempFolder shots;
    std::vector<fs::path> files;
    for (const std::string& photo : photos) {
        const std::vector<fs::path> more = screenshots(w.shared / "photos" / photo, shots.path());
        files.insert(files.end(), more.begin(), more.end());
    }
    return enrol(w, name, files, values);
}

} // namespace orvane::test

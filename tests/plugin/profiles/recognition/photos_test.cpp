// Recognition on the real face mesh of the shared photos: a ruler standardised on the faces of
// all photos, one face of laos.jpg enrolled; the other face becomes a stranger and the enrolled
// one is recognised. Skips when the models or photos are absent.

#include "profiles/recognizer.h"

#include "face/still_face_detector.h"
#include "face_test_support.h"
#include "photo_faces.h"
#include "profiles/recognition/alignment.h"
#include "profiles/switch_machine.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace orvane::anchor;

using orvane::test::facesOf;
using orvane::test::PhotoFace;

// Checks the recognizer on real faces with a ruler made on the spot. The faces found in the photos
// standardise the ruler, which is written to a temporary folder and loaded from there. Each of the
// two faces of laos.jpg then takes a turn as the enrolled one, with the other shown first. The
// views collected here point into the faces, so that vector must stay unchanged while they are in
// use.
void standardise(orvane::test::RulerFolderSpec& spec, const std::vector<PhotoFace>& faces) {
    std::vector<std::pair<const uint8_t*, const float*>> views;
    for (const PhotoFace& f : faces)
        views.emplace_back(f.sample.crop.data(), f.sample.mesh.data());
    orvane::test::standardise(spec, views);
}

TEST(RecognitionPhotos, OneEnrolledFaceOfLaosIsRecognisedAndTheOtherIsAStranger) {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(*shared / "photos" / "laos.jpg") ||
        !std::filesystem::exists(*shared / "models" / "face_mesh.onnx"))
        GTEST_SKIP() << "real models and photos not present";
    orvane::StillFaceDetector detector(*shared / "models", ORVANE_TEST_ORT_PATH);
    const std::vector<PhotoFace> laos = facesOf(detector, *shared / "photos" / "laos.jpg");
    ASSERT_EQ(laos.size(), 2u);
    // The two faces of laos.jpg are always in the set; the other photos add to it only if they
    // exist.
    std::vector<PhotoFace> training = laos;
    for (const char* photo : {"astronaut.png", "model_face.jpg", "woman_portrait.jpg"})
        if (std::filesystem::exists(*shared / "photos" / photo))
            for (const PhotoFace& f : facesOf(detector, *shared / "photos" / photo))
                training.push_back(f);

    orvane::test::RulerFolderSpec spec = orvane::test::usableRuler(64);
    std::copy_n(laos[0].sample.mesh.begin(), spec.ref.size(), spec.ref.begin());
    for (auto* ruler : {&spec.r, &spec.ru}) {
        // D depends on ref, so it is computed after the real mesh has replaced ref, and before the
        // ruler is filled.
        ruler->D = orvane::test::blockLength(ruler->use, spec.ref);
        orvane::test::fillRuler(*ruler, 5);
    }
    standardise(spec, training);
    orvane::test::TempFolder dir;
    orvane::test::writeRulerFolder(dir.path(), spec);

    for (size_t enrolled : {0u, 1u}) {
        const PhotoFace& known = laos[enrolled];
        const PhotoFace& other = laos[1 - enrolled];
        // Both poses must pass first, so that a wrong answer below cannot be put down to a
        // rejected pose.
        for (const PhotoFace* f : {&known, &other})
            ASSERT_TRUE(rr::pose_ok(f->sample.mesh.data(), f->confidence, 0.5, f->scale))
                << "face " << (f == &known ? enrolled : 1 - enrolled);

        Recognizer recognizer;
        ASSERT_TRUE(recognizer.load(dir.path().string())) << recognizer.loadError();
        // One profile with the id 21 and a single sample; rebuild() must report one fitted
        // profile.
        ASSERT_EQ(recognizer.rebuild(Gallery{1, {{21, {known.sample}}}}), 1);
        int32_t result = 0;
        double best = 0.0;
        // Times run from 0.0 to 1.9 s. Only the answer of the last step is judged, so earlier
        // steps may still be undecided.
        for (int i = 0; i < 20; ++i)
            result = recognizer.step(0.1 * i, other.box, other.sample.mesh.data(), other.confidence,
                                     other.sample.crop.data(), other.scale, nullptr, nullptr, &best);
        EXPECT_EQ(result, kStranger) << "enrolled face " << enrolled << ", best similarity " << best;

        // Clears what the stranger left behind. The times go on from 3.0, later than the last step
        // at 1.9, so the clock never runs backwards.
        recognizer.resetSession();
        for (int i = 0; i < 5; ++i)
            result = recognizer.step(3.0 + 0.1 * i, known.box, known.sample.mesh.data(), known.confidence,
                                     known.sample.crop.data(), known.scale);
        EXPECT_EQ(result, 21) << "enrolled face " << enrolled;
        // supports() takes one look and no time, so it must tell the two faces apart without a run
        // of steps.
        EXPECT_TRUE(recognizer.supports(21, known.box, known.sample.mesh.data(), known.confidence,
                                        known.sample.crop.data(), known.scale));
        EXPECT_FALSE(recognizer.supports(21, other.box, other.sample.mesh.data(), other.confidence,
                                         other.sample.crop.data(), other.scale));
    }
}

} // namespace

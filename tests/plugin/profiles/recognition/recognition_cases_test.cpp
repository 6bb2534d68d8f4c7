// The real-photo recognition cases (recognition_cases.txt, or the file ORVANE_RECOGNITION_CASES
// names): every profile enrolled from its photos through the screenshot import and the profile
// store, the library's gallery fitted by the recognizer with the project's own ruler, and every
// face of each listed photo stepped through the recognizer as the live picture would be. Also the
// reading of the cases file. The real part skips when the models or the photos are absent.

#include "recognition_cases.h"

#include "face_test_support.h"
#include "photo_faces.h"
#include "profiles/anchor_library.h"
#include "profiles/profile_name.h"
#include "profiles/shots/shot_batch_run.h"
#include "profiles/switch_machine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

using namespace orvane::anchor;
using orvane::test::CasesError;
using orvane::test::parseRecognitionCases;
using orvane::test::RecognitionCase;

// Tests the parser on short texts, then runs the cases file from enrolment to recognition. For the
// real run, each case whose photos exist becomes a profile in a temporary store, filled by
// enrolByScreenshots(). One recognizer is then fitted to the gallery of all these profiles, and
// show() plays it each face of the listed photos. The enrolments must be finished before the
// gallery is fetched, since the recognizer is fitted only once. Relative photo paths and the ruler
// folder are taken from this root.
const std::filesystem::path kRoot = ORVANE_PROJECT_ROOT;

TEST(RecognitionCasesFile, ReadsFieldsPhotosAndComments) {
    const auto cases = parseRecognitionCases("# comment\n\n  A | a.jpg b.png | c.jpg |  d.jpg /abs/e.jpg \r\n"
                                             "Bee Two|f.jpg|g.jpg\n",
                                             "/base");
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].line, 3);
    EXPECT_EQ(cases[0].profile, "A");
    EXPECT_EQ(cases[0].enrol, (std::vector<std::filesystem::path>{"/base/a.jpg", "/base/b.png"}));
    EXPECT_EQ(cases[0].recognisedIn, (std::vector<std::filesystem::path>{"/base/c.jpg"}));
    EXPECT_EQ(cases[0].notRecognisedIn, (std::vector<std::filesystem::path>{"/base/d.jpg", "/abs/e.jpg"}));
    EXPECT_EQ(cases[1].profile, "Bee Two");
    EXPECT_TRUE(cases[1].notRecognisedIn.empty());
}

TEST(RecognitionCasesFile, MalformedLinesFailWithTheirNumber) {
    struct Bad {
        const char* text;
        const char* message;
    };
    // Each row breaks one rule. In "A | a.jpg |  | " trimming removes only the last space, so
    // three bars still give four fields, and the line fails for its two empty photo lists rather
    // than its field count.
    const std::vector<Bad> bad{
        {"A | a.jpg\n", "line 1: want PROFILE | ENROL PHOTOS | RECOGNISED IN [| NOT RECOGNISED IN], found 2"},
        {"# c\nA | a.jpg | b.jpg | c.jpg | d.jpg\n", "line 2: want PROFILE"},
        {" | a.jpg | b.jpg\n", "line 1: the profile name is not usable"},
        {"A |  | b.jpg\n", "line 1: no enrolment photo"},
        {"A | a.jpg |  | \n", "line 1: no photo to recognise it in or not"},
        {"A | a.jpg | b.jpg\nA | c.jpg | d.jpg\n", "line 2: profile \"A\" has a case already"},
        {"# only comments\n\n", "no case in the file"},
    };
    for (const Bad& b : bad) {
        try {
            parseRecognitionCases(b.text, "/base");
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const CasesError& e) {
            // rfind() with position 0 succeeds only at the start, so the table needs just the
            // beginning of each message.
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
    }
}

// Only parses, so it needs neither the models nor the photos.
TEST(RecognitionCasesFile, TheRepositoryFileParses) {
    const auto cases = orvane::test::readRecognitionCases(
        kRoot / "tests/plugin/profiles/recognition/recognition_cases.txt", kRoot);
    EXPECT_GE(cases.size(), 2u);
    EXPECT_THROW(orvane::test::readRecognitionCases(kRoot / "no-such-cases.txt", kRoot), CasesError);
}

// One absent photo in any of the three lists rules out the whole case, so no profile is enrolled
// from part of its photos.
bool allPresent(const RecognitionCase& c) {
    for (const auto* list : {&c.enrol, &c.recognisedIn, &c.notRecognisedIn})
        for (const auto& photo : *list)
            if (!std::filesystem::is_regular_file(photo))
                return false;
    return true;
}

// Enrols a profile from screenshots as the panel's import and save do: run the batch, require a
// set that can be saved, pack its samples and store them with the ruler's tag.
void enrolByScreenshots(Library& library, int32_t id, const RecognitionCase& c, const std::filesystem::path& models) {
    shots::Batch batch;
    batch.profile = id;
    batch.name = c.profile;
    batch.modelDir = models;
    batch.rulerDir = library.rulerDir();
    batch.runtimePath = ORVANE_TEST_ORT_PATH;
    batch.store = std::make_unique<Store>(library.store());
    std::string verdicts;
    shots::BatchRunHooks hooks;
    // Collects a verdict for each delivered picture, so that a set that cannot be saved fails with
    // the reasons listed.
    hooks.deliver = [&](const shots::Step& step) {
        verdicts += "\n  " + step.name + ": " + step.item.text;
        return true;
    };
    shots::runBatch(batch, c.enrol, hooks);
    // A failed ASSERT returns from this helper only; the calling test has to check
    // HasFatalFailure() itself.
    ASSERT_TRUE(batch.error.empty()) << c.profile << ": " << batch.error;
    ASSERT_TRUE(batch.review.canSave) << c.profile << " (line " << c.line << "): " << batch.review.text << verdicts;
    Store store = library.store();
    // The engine is not set up in this function, so it is used only after runBatch() has ended
    // without an error.
    const std::vector<FaceSample> packed = batch.engine->pack({}, store.readFaces(id));
    ASSERT_FALSE(packed.empty()) << c.profile;
    store.setConsent(id, utcNow());
    store.writeFaces(id, packed, library.rulerTag());
    // Tells the library about the faces just stored, so that the gallery fetched later includes
    // them.
    library.changed();
}

struct Seen {
    int32_t result = kNoResult; // the recognizer's answer after the face was shown for a while
    bool everProfile = false;   // the profile was named at any step
    // Both similarities stay NaN until a step writes them, so a missing value cannot pass for a
    // real similarity of 0.
    double ownSim = std::nan("");
    double bestSim = std::nan("");
};

// One face shown for two seconds of 10 steps a second, in a fresh session.
Seen show(Recognizer& recognizer, const orvane::test::PhotoFace& face, int32_t profile) {
    // Forgets the face shown before, which also lets the times start again at 0.0.
    recognizer.resetSession();
    Seen seen;
    for (int i = 0; i < 20; ++i) {
        int32_t raw = 0;
        seen.result = recognizer.step(0.1 * i, face.box, face.sample.mesh.data(), face.confidence,
                                      face.sample.crop.data(), face.scale, &raw, &seen.ownSim, &seen.bestSim);
        // Result keeps only the last answer, while this flag stays set once the profile has been
        // named, even if a later step takes it back.
        seen.everProfile = seen.everProfile || seen.result == profile;
    }
    return seen;
}

TEST(RecognitionCases, EachProfileIsRecognisedWhereItMustBeAndNowhereElse) {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(*shared / "models" / "face_mesh.onnx"))
        GTEST_SKIP() << "real models not present";
    std::filesystem::path file = kRoot / "tests/plugin/profiles/recognition/recognition_cases.txt";
    // A variable that is set but empty counts as unset. Relative photos in another cases file are
    // still resolved from kRoot, not from that file's folder.
    if (const char* other = std::getenv("ORVANE_RECOGNITION_CASES"); other && *other)
        file = other;
    std::vector<RecognitionCase> cases;
    try {
        cases = orvane::test::readRecognitionCases(file, kRoot);
    } catch (const CasesError& e) {
        FAIL() << file << ": " << e.what();
    }
    std::vector<RecognitionCase> present;
    for (const RecognitionCase& c : cases) {
        if (allPresent(c))
            present.push_back(c);
        else
            std::printf("skipped %s (line %d): a photo is absent\n", c.profile.c_str(), c.line);
    }
    if (present.empty())
        GTEST_SKIP() << "no case has all its photos";

    orvane::test::TempFolder temp;
    Library& library = Library::instance();
    library.setRoot(temp.path() / "profiles");
    library.setRulerDir(kRoot / "data/face/anchor_ruler");
    // Checked before any enrolment, because the screenshot batches use the same ruler folder.
    ASSERT_TRUE(library.rulerOk()) << "the shipped ruler does not load";
    std::map<std::string, int32_t> ids;
    for (const RecognitionCase& c : present) {
        Profile p;
        p.name = c.profile;
        // Names can serve as keys because the parser rejects a second case for the same profile.
        ids[c.profile] = library.store().create(p);
        enrolByScreenshots(library, ids[c.profile], c, *shared / "models");
        if (HasFatalFailure())
            return;
    }
    const auto gallery = library.gallery();
    Recognizer recognizer;
    ASSERT_TRUE(recognizer.load(library.rulerDir().string())) << recognizer.loadError();
    // All profiles sit in one gallery and each must be fitted, so every face below is judged
    // against all of them at once.
    ASSERT_EQ(recognizer.rebuild(*gallery), static_cast<int32_t>(present.size()));

    orvane::StillFaceDetector detector(*shared / "models", ORVANE_TEST_ORT_PATH);
    std::map<std::filesystem::path, std::vector<orvane::test::PhotoFace>> faces;
    const auto facesIn = [&](const std::filesystem::path& photo) -> const std::vector<orvane::test::PhotoFace>& {
        // Detection runs once for each photo, even if several cases list it. The returned
        // reference stays valid because inserting into a std::map does not move its other
        // elements.
        auto [at, fresh] = faces.try_emplace(photo);
        if (fresh)
            at->second = orvane::test::facesOf(detector, photo);
        return at->second;
    };
    for (const RecognitionCase& c : present) {
        const int32_t id = ids[c.profile];
        for (const auto& [photos, must] : {std::pair{&c.recognisedIn, true}, std::pair{&c.notRecognisedIn, false}}) {
            for (const std::filesystem::path& photo : *photos) {
                // Stays false if no face is found, which fails a photo of the first list and
                // satisfies one of the second.
                bool recognised = false;
                std::string seenText;
                for (const orvane::test::PhotoFace& face : facesIn(photo)) {
                    const Seen seen = show(recognizer, face, id);
                    // The two lists are judged differently. If the profile is named at step 5 but
                    // the last answer is a stranger, a photo that must be recognised fails, and so
                    // does one that must not be, since naming it even once is too much.
                    recognised = recognised || (must ? seen.result == id : seen.everProfile);
                    seenText += " [result " + std::to_string(seen.result) + ", own " + std::to_string(seen.ownSim) +
                                ", best " + std::to_string(seen.bestSim) + "]";
                }
                std::printf("%-12s %-26s %s:%s\n", c.profile.c_str(), photo.filename().c_str(),
                            must ? "must be recognised" : "must not be", seenText.c_str());
                // EXPECT lets the run go on, so one pass reports all the photos that fail.
                EXPECT_EQ(recognised, must) << c.profile << " (line " << c.line << ", profile id " << id << ") in "
                                            << photo << ":" << seenText;
            }
        }
    }
    // The library outlives this test, so it must let go of the temporary folder before temp
    // deletes it.
    library.setRoot({});
}

} // namespace

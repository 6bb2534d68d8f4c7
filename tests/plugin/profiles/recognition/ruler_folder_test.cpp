// The ruler folder: a generated folder loads; every malformed variant fails the load; meta.txt's
// line rules, threshold overrides and read limit; concatenation and projection.

#include "profiles/recognition/engine.h"

#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using orvane::test::RulerFolderSpec;
using orvane::test::TempFolder;
using orvane::test::usableRuler;
using orvane::test::writeBytes;
using orvane::test::writeRulerFolder;

// Checks that a ruler folder is accepted only when its text and binary files agree, and that its
// numbers are read exactly. Most tests take a spec from usableRuler, change it, write it to a
// temporary folder and load that with a fresh rr::Engine, so no state passes between cases. The
// rules of meta.txt are also tested on plain strings through parse_meta and leading_number. One
// Ruler is built by hand in memory, small enough to work out its concatenation and projection on
// paper. This helper serves callers that need only the verdict, or that bring their own engine.
bool loads(const std::filesystem::path& folder, rr::Engine* engine = nullptr) {
    rr::Engine local;
    return (engine ? *engine : local).load(folder.string());
}

TEST(RulerFolder, AGeneratedFolderLoadsWithDefaultThresholds) {
    TempFolder dir;
    const RulerFolderSpec spec = usableRuler();
    writeRulerFolder(dir.path(), spec);
    rr::Engine engine;
    ASSERT_TRUE(engine.load(dir.path().string())) << engine.load_error();
    EXPECT_TRUE(engine.load_error().empty());
    EXPECT_EQ(engine.full_ruler().D, spec.r.D);
    EXPECT_EQ(engine.upper_ruler().K, 48);
    EXPECT_EQ(engine.full_ruler().blocks.size(), 5u);
    // Index 2 is col, the third block in the list that usableRuler writes.
    EXPECT_DOUBLE_EQ(engine.full_ruler().weights[2], 0.02);
    // The spec adds no conf line, so all four thresholds are the engine's defaults.
    EXPECT_EQ(engine.theta, 0.52);
    EXPECT_EQ(engine.margin, 0.08);
    EXPECT_EQ(engine.theta_up, 0.62);
    EXPECT_EQ(engine.margin_up, 0.14);
}

TEST(RulerFolder, MalformedFoldersFail) {
    using Edit = std::function<void(RulerFolderSpec&, const std::filesystem::path&)>;
    // Replaces only the text and leaves the binary files of the valid folder in place.
    const auto rewriteMeta = [](std::string text) {
        return Edit([text](RulerFolderSpec&, const std::filesystem::path& dir) { writeBytes(dir / "meta.txt", text); });
    };
    // Changes a file's length by a few bytes. The sum is taken in signed arithmetic so that a
    // negative delta shortens the file. For ref.bin the right size is 1404 * 8 = 11232 bytes.
    const auto resize = [](const char* file, int delta) {
        return Edit([file, delta](RulerFolderSpec&, const std::filesystem::path& dir) {
            const auto size = std::filesystem::file_size(dir / file);
            std::filesystem::resize_file(dir / file, static_cast<uintmax_t>(static_cast<int64_t>(size) + delta));
        });
    };
    // Changes the spec and writes the whole folder again. A change to D or K alone reaches
    // meta.txt but not the vectors, which is why some cases below also call fillRuler.
    const auto spec = [](std::function<void(RulerFolderSpec&)> change) {
        return Edit([change](RulerFolderSpec& s, const std::filesystem::path& dir) {
            change(s);
            writeRulerFolder(dir, s);
        });
    };
    // K is 8 here, and the hand-written r_P and ru_P lines below repeat that 8, so they match the
    // binary files of this spec.
    const RulerFolderSpec base = usableRuler(8);
    const std::string rP = "r_P x " + std::to_string(base.r.D) + " 8\n";
    const std::string ruLines = "ru_use " + base.ru.use + "\nru_P x " + std::to_string(base.ru.D) + " 8\n";
    const std::pair<const char*, Edit> cases[] = {
        {"no meta.txt",
         [](RulerFolderSpec&, const std::filesystem::path& dir) { std::filesystem::remove(dir / "meta.txt"); }},
        {"empty meta.txt", rewriteMeta("")},
        {"ref.bin 11231 bytes", resize("ref.bin", -1)},
        {"ref.bin 11233 bytes", resize("ref.bin", 1)},
        {"no ref.bin",
         [](RulerFolderSpec&, const std::filesystem::path& dir) { std::filesystem::remove(dir / "ref.bin"); }},
        {"r_P.bin a byte short", resize("r_P.bin", -1)},
        {"r_P.bin a byte long", resize("r_P.bin", 1)},
        {"ru_mu.bin a value long", resize("ru_mu.bin", 8)},
        {"r_sd.bin a value short", resize("r_sd.bin", -8)},
        {"no ru_sd.bin",
         [](RulerFolderSpec&, const std::filesystem::path& dir) { std::filesystem::remove(dir / "ru_sd.bin"); }},
        {"r_P without the skipped token",
         rewriteMeta("r_use " + base.r.use + "\nr_P " + std::to_string(base.r.D) + " 8\n" + ruLines)},
        {"r_P with three values",
         rewriteMeta("r_use " + base.r.use + "\nr_P x " + std::to_string(base.r.D) + " 8 1\n" + ruLines)},
        {"no r_use", rewriteMeta(rP + ruLines)},
        {"no ru_P", rewriteMeta("r_use " + base.r.use + "\n" + rP + "ru_use " + base.ru.use + "\n")},
        {"overflowing dimension", rewriteMeta("r_use " + base.r.use + "\nr_P x 99999999999999999999 8\n" + ruLines)},
        {"overflowing negative", rewriteMeta("r_use " + base.r.use + "\nr_P x -99999999999999999999 8\n" + ruLines)},
        {"trailing comma", spec([](RulerFolderSpec& s) { s.r.use += ","; })},
        {"token without colon", spec([](RulerFolderSpec& s) { s.r.use = "colr:1,shape"; })},
        {"unknown block", spec([](RulerFolderSpec& s) {
             s.r.use = "colr:1,nose:1";
             // D is the 17 values of colr and the files are refilled to match, which leaves the
             // unknown name as the reason to fail.
             s.r.D = 17;
             orvane::test::fillRuler(s.r, 3);
         })},
        {"D differs from the blocks", spec([](RulerFolderSpec& s) {
             s.r.use = "colr:1,shape:1";
             // The blocks hold 17 + 480 = 497 values. The files are made for 496, so they agree
             // with meta.txt and only the block sum is off by one.
             s.r.D = 496;
             orvane::test::fillRuler(s.r, 3);
         })},
        {"D zero", spec([](RulerFolderSpec& s) { s.r.D = 0; })},
        {"D above 100000", spec([](RulerFolderSpec& s) { s.r.D = 100001; })},
        {"K zero", spec([](RulerFolderSpec& s) { s.r.K = 0; })},
        {"K above 4096", spec([](RulerFolderSpec& s) { s.r.K = 4097; })},
        {"zero spread", spec([](RulerFolderSpec& s) { s.r.sd[5] = 0.0; })},
        {"negative zero spread", spec([](RulerFolderSpec& s) { s.r.sd[5] = -0.0; })},
        {"negative spread", spec([](RulerFolderSpec& s) { s.ru.sd[0] = -1.0; })},
        {"infinite spread", spec([](RulerFolderSpec& s) { s.r.sd[0] = std::numeric_limits<double>::infinity(); })},
        {"NaN spread", spec([](RulerFolderSpec& s) { s.r.sd.back() = std::nan(""); })},
        {"NaN mean", spec([](RulerFolderSpec& s) { s.r.mu[1] = std::nan(""); })},
        {"infinite weight", spec([](RulerFolderSpec& s) { s.r.P[9] = std::numeric_limits<float>::infinity(); })},
        {"NaN reference point", spec([](RulerFolderSpec& s) { s.ref[30] = std::nan(""); })},
        {"weight not finite", spec([](RulerFolderSpec& s) {
             s.r.use = "colr:1e999,shape:1";
             // 497 is the right length for these blocks, so the weight that overflows is the only
             // thing wrong.
             s.r.D = 497;
             orvane::test::fillRuler(s.r, 3);
         })},
    };
    for (const auto& [what, edit] : cases) {
        TempFolder dir;
        RulerFolderSpec s = base;
        // The valid folder must exist before the edit, because several edits remove or resize a
        // file in it. Each case starts from its own copy of base, so changes do not add up.
        writeRulerFolder(dir.path(), s);
        edit(s, dir.path());
        rr::Engine engine;
        EXPECT_FALSE(engine.load(dir.path().string())) << what;
        EXPECT_FALSE(engine.load_error().empty()) << what;
    }
    EXPECT_FALSE(loads("/nonexistent/anchor_ruler"));
}

TEST(RulerFolder, MetaLineRules) {
    // One text carries several rules at once: r_P appears twice, the first time with a trailing
    // space, and plain has no value at all.
    const rr::MetaEntries meta =
        rr::parse_meta("r_use colr:1\r\nxr_user_x a b c\nr_P skip 17 4 \nplain\nr_P x 12 3\nnum x\nconf theta=0.7\n");
    EXPECT_EQ(meta.strings.at("r_use"), "colr:1") << "CR LF ends a line";
    EXPECT_EQ(meta.strings.at("xr_user_x"), "a b c") << "a key holding _use is text";
    EXPECT_EQ(meta.ints.at("r_P"), (std::vector<int64_t>{12, 3})) << "the later line wins";
    EXPECT_TRUE(meta.ints.at("num").empty()) << "one token after the key";
    EXPECT_EQ(meta.ints.count("plain"), 0u) << "a line without a space is ignored";
    // The first token after the key is dropped. Each later one gives the integer it starts with,
    // so 12abc reads as 12, and a plus sign is accepted.
    EXPECT_EQ(rr::parse_meta("k x 12abc -7 +3\n").ints.at("k"), (std::vector<int64_t>{12, -7, 3}));
    EXPECT_EQ(rr::parse_meta("k x  5   6\n").ints.at("k"), (std::vector<int64_t>{5, 6})) << "runs of spaces";
    EXPECT_EQ(rr::parse_meta("k x 9223372036854775807 -9223372036854775808\n").ints.at("k"),
              (std::vector<int64_t>{INT64_MAX, INT64_MIN}));
    // This is one more than the largest 64-bit value accepted above. The key stays but its list is
    // empty, so the number is neither clamped nor wrapped.
    EXPECT_TRUE(rr::parse_meta("k x 9223372036854775808\n").ints.at("k").empty()) << "overflow";
    EXPECT_EQ(rr::leading_number("0.25xyz"), 0.25);
    EXPECT_EQ(rr::leading_number("-1.5e1"), -15.0);
    // Text with no leading number reads as 0 and not as an error, which is how theta=x below
    // becomes a threshold of 0.
    EXPECT_EQ(rr::leading_number("abc"), 0.0);
    EXPECT_EQ(rr::leading_number(".5"), 0.5);
}

TEST(RulerFolder, ThresholdOverrides) {
    // A second conf line replaces the first as a whole, so theta falls back to 0.52 when only the
    // later line's margin counts. Unknown words are passed over, and a value that overflows keeps
    // the default.
    const struct {
        const char* conf;
        double theta, margin, thetaUp, marginUp;
    } cases[] = {
        {"conf theta=0.7\n", 0.7, 0.08, 0.62, 0.14},
        {"conf margin=0.1 theta_up=0.5 margin_up=0.2 theta=0.4\n", 0.4, 0.1, 0.5, 0.2},
        {"conf theta=0.7\nconf margin=0.3\n", 0.52, 0.3, 0.62, 0.14},
        {"conf junk other=3 theta=x margin=.2\n", 0.0, 0.2, 0.62, 0.14},
        {"conf theta=1e999\n", 0.52, 0.08, 0.62, 0.14},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        RulerFolderSpec spec = usableRuler(8);
        spec.extraMeta = c.conf;
        writeRulerFolder(dir.path(), spec);
        rr::Engine engine;
        ASSERT_TRUE(engine.load(dir.path().string())) << c.conf;
        EXPECT_EQ(engine.theta, c.theta) << c.conf;
        EXPECT_EQ(engine.margin, c.margin) << c.conf;
        EXPECT_EQ(engine.theta_up, c.thetaUp) << c.conf;
        EXPECT_EQ(engine.margin_up, c.marginUp) << c.conf;
    }
}

TEST(RulerFolder, OnlyTheFirst64KiBOfMetaAreRead) {
    TempFolder dir;
    RulerFolderSpec spec = usableRuler(8);
    // The ruler lines come first and stay readable. The pad length is chosen so that the conf line
    // starts at byte 70005 whatever the length of those lines, well past the 65536 that are read.
    spec.extraMeta = "pad " + std::string(70000 - 200 - orvane::test::metaText(spec).size(), 'x') + "\n" +
                     std::string(199, '#') + "\nconf theta=0.9\n";
    writeRulerFolder(dir.path(), spec);
    ASSERT_GT(std::filesystem::file_size(dir.path() / "meta.txt"), 65536u);
    rr::Engine engine;
    ASSERT_TRUE(engine.load(dir.path().string()));
    // The default shows that the 0.9 beyond the limit was not seen, while the load itself still
    // succeeds.
    EXPECT_EQ(engine.theta, 0.52);
}

TEST(RulerFolder, NumbersReadTheSameInACommaLocale) {
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(rr::leading_number("0.7"), 0.7);
    TempFolder dir;
    RulerFolderSpec spec = usableRuler(8);
    spec.extraMeta = "conf theta=0.7\n";
    writeRulerFolder(dir.path(), spec);
    rr::Engine engine;
    // EXPECT and not ASSERT: an early return here would skip the reset below and leave the comma
    // locale on for later tests.
    EXPECT_TRUE(engine.load(dir.path().string()));
    EXPECT_EQ(engine.theta, 0.7);
    std::setlocale(LC_ALL, "C");
}

TEST(Ruler, ConcatenationAndProjection) {
    rr::Ruler ruler;
    ruler.blocks = {"colr", "colr_up"};
    ruler.weights = {2.0, 0.0};
    // The 17 values of colr come first and the 13 of colr_up follow from index 17.
    ruler.D = 30;
    ruler.K = 2;
    ruler.mu.assign(30, 0.0);
    ruler.sd.assign(30, 1.0);
    ruler.P.assign(60, 0.0f);
    ruler.P[0] = 1.0f;  // output 0 reads colr[0]
    ruler.P[3] = 1.0f;  // output 1 reads colr[1]
    // P holds K values for each input, so index 40 is input 40 / 2 = 20, output 0. Input 20 is
    // colr_up[3]; without the zero weight it would add 9 * 5 = 45 to that output.
    ruler.P[40] = 5.0f; // a weight on a zero-weighted block
    rr::Feat f;
    f.colr.assign(17, 0.0);
    f.colr[0] = 3.0;
    f.colr[1] = 4.0;
    f.colr_up.assign(13, 9.0);
    const std::vector<double> x = ruler.cat(f);
    ASSERT_EQ(x.size(), 30u);
    EXPECT_EQ(x[0], 6.0);
    EXPECT_EQ(x[20], 0.0) << "weight 0 zeroes the block";
    const std::vector<double> y = ruler.project(f);
    // The weighted inputs are 3 * 2 = 6 and 4 * 2 = 8. The result is scaled to length 1, and the
    // length of (6, 8) is 10, which gives 0.6 and 0.8.
    EXPECT_NEAR(y[0], 0.6, 1e-9);
    EXPECT_NEAR(y[1], 0.8, 1e-9);

    ruler.mu = x; // the input equals the mean: all zero, no division by zero
    for (double v : ruler.project(f))
        EXPECT_EQ(v, 0.0);
}

TEST(Ruler, ColrAndShapeNeed497) {
    for (int64_t D : {496, 497, 498}) {
        TempFolder dir;
        RulerFolderSpec spec = usableRuler(4);
        spec.r.use = "colr:1,shape:1";
        spec.r.D = D;
        // Refilling for each D keeps the binary files in step with meta.txt, so 496 and 498 can
        // fail only on the sum of the blocks, 17 + 480.
        orvane::test::fillRuler(spec.r, 1);
        writeRulerFolder(dir.path(), spec);
        EXPECT_EQ(loads(dir.path()), D == 497) << D;
    }
}

} // namespace

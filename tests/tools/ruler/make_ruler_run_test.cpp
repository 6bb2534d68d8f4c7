// The ruler tool as a user runs it, on the real models and photos: a folder the engine loads from
// three faces, and clear refusals that write nothing for a picture without a face, a file that is
// not a picture, a place that cannot be written and a bad command line. Skips without the models
// and photos.

#include "face_test_support.h"
#include "profiles/recognition/engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program. runTool hands it to the child, so
// the tool runs with the test's own environment.
extern char** environ;

namespace {

using orvane::test::TempFolder;

// What one finished run left behind. The status is the tool's exit code, or -1 when it could not
// be started or was ended by a signal; the output holds standard output and standard error in one
// text.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Blocks until the tool has ended. The arguments go to it as they are, with no shell between, so a
// path with spaces needs no quoting. The log is emptied at the start of a run, which lets a test
// use one log path for run after run and still read the last run's words only.
ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& log) {
    std::vector<std::string> all{ORVANE_MAKE_RULER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of the list above, so the list must be complete before
    // this loop and stay unchanged until the spawn. The loop variable is not const because the
    // spawn call wants writable char pointers.
    for (std::string& a : all)
        argv.push_back(a.data());
    // The null pointer marks the end of the arguments; without it the call would read past the
    // array.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions are carried out in the order they are added. Standard output must go to the log
    // first; duplicated any earlier, standard error would follow the test's own output instead.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ToolRun run;
    // Zero means the child was started; a failure comes back as an error number and leaves the
    // status at -1. The first argument is used as the path itself, with no search through PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The log is complete only once the child has ended, so the wait comes before the reading.
        waitpid(pid, &status, 0);
        // The exit code has a meaning only after a normal exit. A crash therefore becomes -1,
        // which no test here expects, and so cannot pass for a refusal.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

TEST(MakeRulerTool, HelpSaysHowTheRulerIsLearntAndWhatItIsFor) {
    TempFolder temp;
    const ToolRun run = runTool({"--help"}, temp.path() / "log");
    EXPECT_EQ(run.status, 0);
    // Each phrase is looked for as one unbroken piece of text, so a line break put inside one of
    // them in the help fails this test even though the words are the same.
    for (const char* words : {"With identity labels", "A person is a class", "linear discriminant analysis",
                              "\"theta\" is the lowest similarity", "No names or identities are used",
                              "identity projection", "meant for identifying strangers"})
        EXPECT_NE(run.output.find(words), std::string::npos) << words;
}

TEST(MakeRulerTool, LearnsAFolderTheEngineLoadsAndRefusesBadInput) {
    const auto shared = orvane::test::sharedDir();
    // The folder is optional, and the test for its presence must stay first: the later conditions
    // dereference it.
    if (!shared || !std::filesystem::exists(*shared / "photos" / "laos.jpg") ||
        !std::filesystem::exists(*shared / "photos" / "astronaut.png"))
        GTEST_SKIP() << "real models and photos not present";
    TempFolder temp;
    const std::string models = (*shared / "models").string();
    const std::string laos = (*shared / "photos" / "laos.jpg").string();
    const std::string astronaut = (*shared / "photos" / "astronaut.png").string();
    const auto out = temp.path() / "anchor_ruler";
    const std::vector<std::string> small{"--faces", models, "--variants", "3", "--outputs", "16"};
    // Copies the common options and puts the case's own after them, so the cases do not affect
    // each other.
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = small;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    const ToolRun made = runTool(with({"--version", "test-3", "--out", out.string(), laos, astronaut}), temp.path() / "log");
    // Stops the test on failure, since the checks below need the folder this run writes.
    ASSERT_EQ(made.status, 0) << made.output;
    rr::Engine engine;
    ASSERT_TRUE(engine.load(out.string())) << engine.load_error();
    // The 16 is the number given with --outputs above, read back through the engine.
    EXPECT_EQ(engine.full_ruler().K, 16);
    std::ifstream meta(out / "meta.txt");
    std::string first;
    std::getline(meta, first);
    EXPECT_EQ(first, "version test-3");
    EXPECT_NE(made.output.find("3 faces"), std::string::npos) << made.output;

    // A readable picture with nothing in it, against a text file named like a photo: the first
    // must fail at finding a face, the second already at reading.
    orvane::test::savePng(orvane::test::blackFrame(200, 200), temp.path() / "blank.png");
    std::ofstream(temp.path() / "notes.jpg") << "not a picture";
    const auto fresh = temp.path() / "fresh_ruler";
    struct Refusal {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Exit code 2 stands for a command line that cannot be used, 1 for a picture or a place that
    // fails during the work. In the first case the good photo beside the blank one does not save
    // the run: one picture without a face refuses it all.
    const std::vector<Refusal> refusals{
        {with({"--out", fresh.string(), laos, (temp.path() / "blank.png").string()}), 1, "blank.png: no face"},
        {with({"--out", fresh.string(), (temp.path() / "notes.jpg").string()}), 1, "notes.jpg: cannot read"},
        {with({"--out", fresh.string(), (temp.path() / "absent.jpg").string()}), 1, "absent.jpg: cannot read"},
        {with({"--out", (temp.path() / "no" / "such").string(), laos, astronaut}), 1, "does not exist"},
        {with({laos}), 2, "--out FOLDER is required"},
        {with({"--out", fresh.string(), "--outputs", "0", laos}), 2, "--outputs wants a whole number"},
        {with({"--out", fresh.string(), "--full", "tex:1,nose:1", laos, astronaut}), 2, "unknown feature block"},
    };
    for (const Refusal& r : refusals) {
        const ToolRun run = runTool(r.args, temp.path() / "log");
        EXPECT_EQ(run.status, r.status) << run.output;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << run.output;
    }
    EXPECT_TRUE(engine.load(out.string())) << "the earlier folder is untouched";
}

// A labelled set of four people made of the shared photos (each photo is one person's only photo;
// its mirrored crop is the second sample; only two of them show a face near the middle, as the set
// centres its faces): the tool finds the faces once into the cache, learns and writes a folder the
// engine loads; holding out half of so few people for the thresholds is refused.
TEST(MakeRulerTool, LearnsFromALabelledSetAndReusesItsFaceCache) {
    const auto shared = orvane::test::sharedDir();
    const std::vector<std::string> names{"model_face.jpg", "woman_portrait.jpg", "biden_portrait.jpg", "obama.jpg"};
    for (const std::string& name : names)
        if (!shared || !std::filesystem::exists(*shared / "photos" / name))
            GTEST_SKIP() << "real models and photos not present";
    TempFolder temp;
    const auto set = temp.path() / "set";
    for (size_t i = 0; i < names.size(); ++i) {
        // Gives Person_A to Person_D; the first photo becomes images/Person_A/Person_A_0001.jpg.
        const std::string person = "Person_" + std::string(1, char('A' + i));
        std::filesystem::create_directories(set / "images" / person);
        std::filesystem::copy_file(*shared / "photos" / names[i], set / "images" / person / (person + "_0001.jpg"));
    }
    const auto out = temp.path() / "anchor_ruler";
    const auto cache = temp.path() / "faces.cache";
    const std::string models = (*shared / "models").string();
    // With 0 groups nobody is held out, so no thresholds are worked out and the meta file gets no
    // "conf" line, as checked below. The 3 outputs come back as the engine's K.
    const std::vector<std::string> args{"--faces", models, "--labelled", set.string(),
                                        "--cache", cache.string(), "--components", "6", "--outputs", "3",
                                        "--groups", "0", "--threads", "2", "--out", out.string()};
    const ToolRun made = runTool(args, temp.path() / "log");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("0 faces cached"), std::string::npos) << made.output;
    // Four people go in, but only two have a usable face; each gives its crop and the mirrored
    // one, 2 x 2 = 4 samples.
    EXPECT_NE(made.output.find("4 samples of 2 persons"), std::string::npos) << made.output;
    rr::Engine engine;
    ASSERT_TRUE(engine.load(out.string())) << engine.load_error();
    EXPECT_EQ(engine.full_ruler().K, 3);
    std::ifstream meta(out / "meta.txt");
    std::stringstream text;
    text << meta.rdbuf();
    // No --version was given, so this is the tool's default.
    EXPECT_NE(text.str().find("version orvane-ruler-2"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("conf "), std::string::npos) << "no held-out groups, no thresholds: " << text.str();

    // The same arguments again: the cache file now exists, and the output folder of the first run
    // is there to be replaced.
    const ToolRun again = runTool(args, temp.path() / "log");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("4 faces cached"), std::string::npos) << again.output;

    struct Refusal {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const auto fresh = temp.path() / "fresh";
    // The set has its images folder but nobody in it, so the refusal is about missing photos and
    // not about a missing folder.
    std::filesystem::create_directories(temp.path() / "empty" / "images");
    // A group count of 1 is turned down as a bad command line, with 2. A count of 2 is allowed as
    // such and fails later, on the samples themselves, hence 1.
    const std::vector<Refusal> refusals{
        {{"--faces", models, "--labelled", set.string(), "--out", fresh.string()}, 2, "--labelled needs --cache FILE"},
        {{"--faces", models, "--labelled", set.string(), "--cache", cache.string(), "--out", fresh.string(), "x.jpg"},
         2, "not both"},
        {{"--faces", models, "--labelled", set.string(), "--cache", cache.string(), "--groups", "1", "--out",
          fresh.string()},
         2, "--groups wants 0, or 2 to 20"},
        {{"--faces", models, "--labelled", set.string(), "--cache", cache.string(), "--groups", "2", "--out",
          fresh.string()},
         1, "held-out group 1 of 2: too few labelled samples"},
        {{"--faces", models, "--labelled", (temp.path() / "empty").string(), "--cache", cache.string(), "--out",
          fresh.string()},
         1, "no photos found"},
    };
    for (const Refusal& r : refusals) {
        const ToolRun run = runTool(r.args, temp.path() / "log");
        EXPECT_EQ(run.status, r.status) << run.output;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << run.output;
    }
}

} // namespace

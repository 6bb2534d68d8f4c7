// For trying automatic profile switching in OBS (scripts/try-obs.sh): makes a streamer profile in a
// profile store and enrols its faces from screenshot files through the screenshot batch the web
// panel's import runs (decode, find the face, judge the shot, review, pack), then sets the store's
// automatic switching. The recognition ruler must lie in the model folder's "anchor_ruler", as in an
// install.
//
// Usage: orvane-try-enrol --root=STORE --models=FOLDER [--runtime=LIBRARY] --name=NAME
//                         [--set=KEY=VALUE]... [--auto=0|1] SCREENSHOT...
// Prints the profile's id and how many face samples it got; exits 1 when nothing was enrolled.
#include "profiles/anchor_library.h"
#include "profiles/profile_merge.h"
#include "profiles/profile_name.h"
#include "profiles/recognizer.h"
#include "profiles/shots/shot_batch_run.h"
#include "studio/settings/schema.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace anchor = orvane::anchor;

bool option(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string("--") + name + "=";
    if (arg.rfind(prefix, 0) != 0)
        return false;
    value = arg.substr(prefix.size());
    return true;
}

int run(int argc, char** argv) {
    std::string root, models, runtime, name, text;
    bool autoSwitch = true;
    orvane::Values values;
    std::vector<fs::path> shots;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (option(arg, "root", root) || option(arg, "models", models) || option(arg, "runtime", runtime) ||
            option(arg, "name", name))
            continue;
        if (option(arg, "auto", text)) {
            autoSwitch = text != "0";
        } else if (option(arg, "set", text)) {
            const size_t eq = text.find('=');
            if (eq == std::string::npos)
                throw std::runtime_error("--set wants KEY=VALUE: " + text);
            values[text.substr(0, eq)] = std::stod(text.substr(eq + 1));
        } else if (arg.rfind("--", 0) == 0) {
            throw std::runtime_error("unknown option " + arg);
        } else {
            shots.emplace_back(arg);
        }
    }
    if (root.empty() || models.empty() || name.empty() || shots.empty())
        throw std::runtime_error("usage: orvane-try-enrol --root=STORE --models=FOLDER [--runtime=LIBRARY] "
                                 "--name=NAME [--set=KEY=VALUE]... [--auto=0|1] SCREENSHOT...");

    anchor::Library& library = anchor::Library::instance();
    fs::create_directories(root);
    library.setRoot(root);
    library.setRulerDir(fs::path(models) / "anchor_ruler");
    if (!library.rulerOk())
        throw std::runtime_error("no usable recognition ruler in " + (fs::path(models) / "anchor_ruler").string());
    anchor::Store store = library.store();

    anchor::Profile profile;
    profile.name = name;
    profile.settings = anchor::pickPerson(orvane::defaults());
    for (const auto& [key, value] : values) {
        if (!profile.settings.count(key))
            throw std::runtime_error("not a setting a profile carries: " + key);
        profile.settings[key] = value;
    }
    const int32_t id = store.create(profile);

    anchor::shots::Batch batch;
    batch.profile = id;
    batch.name = name;
    batch.modelDir = models;
    batch.rulerDir = library.rulerDir();
    batch.runtimePath = runtime;
    batch.store = std::make_unique<anchor::Store>(store.root());
    anchor::shots::BatchRunHooks hooks;
    hooks.deliver = [](const anchor::shots::Step&) { return true; };
    anchor::shots::runBatch(batch, shots, hooks);
    if (!batch.error.empty())
        throw std::runtime_error("the screenshot batch failed: " + batch.error);
    if (!batch.engine || !batch.review.canSave)
        throw std::runtime_error("the screenshots cannot be saved: " + batch.review.text);
    const std::vector<anchor::FaceSample> samples = batch.engine->pack({}, {});
    if (samples.empty())
        throw std::runtime_error("no face sample from the screenshots");
    store.setConsent(id, anchor::utcNow());
    store.writeFaces(id, samples, library.rulerTag());
    library.changed();

    anchor::Options options = store.options();
    options.autoSwitch = autoSwitch;
    store.setOptions(options);
    std::printf("profile %d (%s): %zu face samples from %zu screenshots; automatic switching %s\n", id, name.c_str(),
                samples.size(), shots.size(), autoSwitch ? "on" : "off");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-try-enrol: %s\n", e.what());
        return 1;
    }
}

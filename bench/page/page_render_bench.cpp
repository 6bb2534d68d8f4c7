// How long the panel page takes to handle one snapshot reply that re-renders its rows (the slider
// rows of every page, about 150 scheme cards and 20 profile rows), measured inside the panel's
// browser process; beside it, replies that change nothing as the baseline of the same run.
// Needs an X server: xvfb-run -a build/bench/page_render_bench [replies]
#include "browser_process.h"
#include "probed_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using nlohmann::json;
using orvane::test::BrowserProcess;
using orvane::test::ProbedPage;

namespace {

json state(int round) {
    json curves;
    // Each channel gets a three-point curve whose middle point moves with the round: round 3 puts
    // it at 0.53, and round 7 is back at 0.5. The end points stay fixed.
    for (const char* channel : {"RGB", "L", "R", "G", "B"})
        curves[channel] = json::array({json::array({0, 0}), json::array({0.5, 0.5 + round % 7 * 0.01}), json::array({1, 1})});
    json values = json::object();
    // Consecutive rounds give every band a different hue, within 0 to 29: band 3 is 4 in round 1
    // and wraps to 2 in round 29.
    for (int band = 0; band < 16; ++band)
        values["band" + std::to_string(band) + "_hue"] = (band + round) % 30;
    // Ten steps of 0.05, so the values stay between 0 and 0.45.
    for (const char* key : {"gamma", "contrast", "brightness", "saturation", "temperature", "tint"})
        values[key] = (round % 10) / 20.0;
    // Whole numbers from 0 to 49 for these sliders, again moving by one each round.
    for (const char* key : {"face_shape_thin_l", "face_shape_thin_r", "face_shape_small", "makeup_lip", "waist_strength"})
        values[key] = round % 50;
    return {{"samples", {"#D9A07B", nullptr, nullptr, nullptr}}, {"selected", "band" + std::to_string(round % 16)},
            {"values", values}, {"enabled", true}, {"global", 100 - round % 20}, {"curves", curves}, {"style", "pink"},
            {"whiteEnabled", true}, {"multiply", "#FFFFFF"}, {"add", "#000000"}, {"faceRefine", ""}};
}

// round drives the slider state and schemeRound the scheme names, so the two can be changed
// separately. Scheme ids do not depend on either: card s5 is named with 5 in scheme round 0 and
// with 6 in scheme round 1, which changes an existing card's text and leaves its identity alone.
json reply(int id, int revision, int round, int schemeRound) {
    json schemes = json::array();
    for (int i = 0; i < 150; ++i)
        schemes.push_back({{"id", std::string("s").append(std::to_string(i))},
                           {"name", std::string("方案 ").append(std::to_string(i + schemeRound))}});
    return {{"protocol", 1}, {"type", "snapshot"}, {"id", id}, {"revision", revision}, {"status", "ok"},
            {"state", state(round)}, {"canUndo", true}, {"canRedo", false}, {"canReset", true},
            {"identity", {{"source", "摄像头"}, {"filter", "调色"}}}, {"schemes", schemes}};
}

// Takes the list by value because it sorts it. The figures are read by index: with 40 replies the
// median is entry 20, the upper of the two middle ones, and p90 is entry 36. With five replies p90
// is entry 4, the same as the maximum.
void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    std::printf("%-44s median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (%zu replies)\n", name, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    // At least five replies are made. An argument that is not a number reads as 0 and so also
    // gives five.
    const int replies = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
    std::ifstream load("/proc/loadavg");
    std::string loadavg;
    std::getline(load, loadavg);
    std::printf("load %s\n", loadavg.c_str());

    ProbedPage page;
    BrowserProcess browser({"--page-folder", page.folder(), "--hidden"});
    // Waits for the page's first message before anything is posted. Anything other than a JSON
    // object here counts as a failed start.
    const json ready = browser.message();
    if (!ready.is_object()) {
        std::fprintf(stderr, "the page did not start\n");
        return 1;
    }
    // The 20 profile rows, with face counts cycling through 1, 2 and 0.
    json profiles = json::array();
    for (int id = 1; id <= 20; ++id)
        profiles.push_back({{"id", id}, {"name", "主播 " + std::to_string(id)}, {"faces", id % 3}});
    browser.post({{"protocol", 1}, {"type", "anchor.state"},
                  {"value", {{"available", true}, {"running", true}, {"profiles", profiles}}}});
    browser.post(reply(1, 1, 0, 0));
    // Asks the page for its measured times and reads on until the message marked done, dropping
    // other messages on the way. If the browser stops sending objects the list is empty, and the
    // at(0) in the loop below then throws instead of reading past the end.
    const auto timings = [&] {
        browser.post({{"probe", "timings"}});
        for (;;) {
            const json m = browser.message();
            if (!m.is_object())
                return std::vector<double>{};
            if (m.value("probe", "") == "done")
                return m["result"].get<std::vector<double>>();
        }
    };
    // This reading is thrown away: it covers the first render, which belongs to neither series.
    // Waiting for it also means that render is over before the loop starts.
    timings();
    int revision = 2;
    std::vector<double> same, changed;
    for (int i = 0; i < replies; ++i) {
        browser.post(reply(0, revision, 0, 0));
        same.push_back(timings().at(0));
        // Every reply carries a higher revision than the one before: the first pass posts 2 and 3,
        // the second 4 and 5.
        browser.post(reply(0, ++revision, i + 1, i + 1));
        changed.push_back(timings().at(0));
        ++revision;
    }
    report("baseline: a reply that changes nothing", same);
    report("a reply re-rendering rows and scheme cards", changed);
    browser.send({{"op", "quit"}});
    return 0;
}

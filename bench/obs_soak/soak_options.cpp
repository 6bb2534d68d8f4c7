// Reading the soak's command line.
#include "soak_options.h"

#include "soak_settings.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace orvane::soak {

namespace {

// from_chars stops at the first character it cannot use, so the end pointer must reach the end of
// the text: "60s" parses as 60 but is refused for the leftover "s".
double positiveNumber(std::string_view option, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0.0) rather than value <= 0.0 so that NaN, which from_chars accepts as
    // text, is refused as well.
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0.0))
        throw std::invalid_argument(std::string(option) + " needs a positive number, not \"" + std::string(text) +
                                    "\"");
    return value;
}

// Parsing into an unsigned type makes from_chars refuse a minus sign and report 4294967296 as out
// of range instead of wrapping it to 0.
uint32_t positiveInteger(std::string_view option, std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        throw std::invalid_argument(std::string(option) + " needs a positive whole number, not \"" + std::string(text) +
                                    "\"");
    return value;
}

// Matches against filterName, so the command line takes the same spelling, case included, that the
// reports print.
FilterKind filterOf(std::string_view name) {
    for (FilterKind kind : {FilterKind::None, FilterKind::PassThrough, FilterKind::Prismo})
        if (name == filterName(kind))
            return kind;
    throw std::invalid_argument("unknown filter \"" + std::string(name) + "\" (none, passthrough, prismo)");
}

// Keeps the order and any duplicates, and run() soaks the filters in that order. A trailing comma
// is harmless: "none," yields one entry and then an empty rest. An empty name before a comma, as
// in ",none", reaches filterOf and throws.
std::vector<FilterKind> filterList(std::string_view text) {
    std::vector<FilterKind> kinds;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        // Without a comma, find returns npos and substr(0, npos) takes all the remaining text.
        kinds.push_back(filterOf(text.substr(0, comma)));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (kinds.empty())
        throw std::invalid_argument("--filters needs at least one filter");
    return kinds;
}

} // namespace

const char* filterName(FilterKind kind) {
    switch (kind) {
    case FilterKind::None:
        return "none";
    case FilterKind::PassThrough:
        return "passthrough";
    case FilterKind::Prismo:
        return "prismo";
    }
    // Reached only by a value outside the enumerators; a new kind needs its own case above and an
    // entry in filterOf's list.
    return "?";
}

// The preset list comes from presetNames(), which the unknown preset error uses too.
std::string usage() {
    return "usage: bench_obs_soak [--filters=passthrough,prismo] [--seconds=60] [--warmup=3] [--size=1920x1080]\n"
           "                      [--fps=30] [--preset=" +
           presetNames() +
           "] [--no-update] [--no-output]\n"
           "                      [--faces=MODEL_FOLDER] [--picture=PHOTO] [--help]\n"
           "Runs OBS's own video thread on a synthetic picture source with each filter in turn and reports\n"
           "OBS's lagged and skipped frames, its average frame time, the filter's render callback time and\n"
           "the process's CPU time per drawn frame, before and after one settings update. With --faces the\n"
           "filter's face worker runs on the models of that folder (show a face with --picture and use the\n"
           "skin preset). Run under xvfb-run.\n";
}

// Options apply from left to right, so a repeated one overrides the earlier value. Seeing --help
// does not end the loop: a bad option after it still throws.
SoakOptions parseSoakOptions(int argc, char** argv) {
    SoakOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const size_t equals = arg.find('=');
        // Only the first '=' splits the argument, so a path may contain more of them. With no '='
        // the name is the whole argument and the value is empty, which the number, list and path
        // options then refuse.
        const std::string_view name = arg.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : arg.substr(equals + 1);
        if (name == "--filters") {
            options.filters = filterList(value);
        } else if (name == "--seconds") {
            options.phaseSeconds = positiveNumber(name, value);
        } else if (name == "--warmup") {
            options.warmupSeconds = positiveNumber(name, value);
        } else if (name == "--fps") {
            options.fps = positiveInteger(name, value);
        } else if (name == "--size") {
            // "1280x720" splits into 1280 and 720. A second x stays in the height part, where
            // positiveInteger refuses it.
            const size_t x = value.find('x');
            if (x == std::string_view::npos)
                throw std::invalid_argument("--size needs WIDTHxHEIGHT");
            options.width = positiveInteger(name, value.substr(0, x));
            options.height = positiveInteger(name, value.substr(x + 1));
        } else if (name == "--preset") {
            // Checked here because soakFilter dereferences presetSettings(options.preset) without
            // testing it; the default preset must be a known name for the same reason.
            if (!presetSettings(std::string(value)))
                throw std::invalid_argument("unknown preset \"" + std::string(value) + "\" (" + presetNames() + ")");
            options.preset = value;
        } else if (name == "--faces" || name == "--picture") {
            if (value.empty())
                throw std::invalid_argument(std::string(name) + " needs a path");
            (name == "--faces" ? options.faceModels : options.picture) = value;
        } else if (arg == "--no-update") {
            // The switches compare the whole argument, not the name, so "--no-update=1" ends up as
            // an unknown option.
            options.settingsUpdate = false;
        } else if (arg == "--no-output") {
            options.rawOutput = false;
        } else if (arg == "--help") {
            options.help = true;
        } else {
            throw std::invalid_argument("unknown option \"" + std::string(arg) + "\"");
        }
    }
    return options;
}

} // namespace orvane::soak

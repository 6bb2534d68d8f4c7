#pragma once
// The command-line reading the ruler tools share: options with values, range-checked numbers.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace orvane::ruler {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prints the help text when any argument asks for it ("--help" or "-h").
inline bool printedHelp(int argc, char** argv, const char* help) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(help, stdout);
            return true;
        }
    return false;
}

class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    bool more() const { return at_ < argc_; }
    std::string next() { return argv_[at_++]; }
    // The value after an option.
    std::string value(const std::string& option) {
        if (!more())
            throw UsageError(option + " needs a value");
        return next();
    }
    long whole(const std::string& option, long lo, long hi) {
        const std::string text = value(option);
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || v < lo || v > hi)
            throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " +
                             std::to_string(hi) + ", not \"" + text + "\"");
        return v;
    }
    double number(const std::string& option, double lo, double hi) {
        const std::string text = value(option);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(v >= lo && v <= hi))
            throw UsageError(option + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                             ", not \"" + text + "\"");
        return v;
    }

private:
    int argc_;
    char** argv_;
    int at_ = 1;
};

// The main of a ruler program: the help text when asked, else run(argc, argv); a bad command line
// ends with status 2, any other failure with status 1, each told on stderr under the program's name.
template <typename Run>
int toolMain(int argc, char** argv, const char* name, const char* help, Run&& run) {
    if (printedHelp(argc, argv, help))
        return 0;
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", name, e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

} // namespace orvane::ruler

#pragma once
// The cases of the real-photo recognition test, read from a small text file (its syntax is
// described at the top of recognition_cases.txt): for each profile the photos it is enrolled from
// by screenshot, the photos it must be recognised in and the photos it must not be recognised in.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

struct RecognitionCase {
    int line = 0;
    std::string profile;
    std::vector<std::filesystem::path> enrol;
    std::vector<std::filesystem::path> recognisedIn;
    std::vector<std::filesystem::path> notRecognisedIn;
};

// A malformed cases file; the message starts with "line N: ".
class CasesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Relative photo paths are taken from base. Throws CasesError for a malformed line, a repeated
// profile name, or a text without any case.
std::vector<RecognitionCase> parseRecognitionCases(std::string_view text, const std::filesystem::path& base);

// Reads and parses a cases file; an unreadable file is a CasesError naming it.
std::vector<RecognitionCase> readRecognitionCases(const std::filesystem::path& file,
                                                  const std::filesystem::path& base);

} // namespace orvane::test

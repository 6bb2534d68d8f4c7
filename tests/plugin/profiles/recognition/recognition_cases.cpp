// Reading the recognition cases: one case a line, four fields split at "|", photos split at
// white space.

#include "recognition_cases.h"

#include "profiles/profile_name.h"

#include <fstream>
#include <set>
#include <sstream>

namespace orvane::test {

namespace {

// Turns the text of a cases file into checked RecognitionCase records. The reader loads the whole
// file and passes it to the parser, which walks it line by line, cuts each line into trimmed
// fields and resolves the photo paths. The first problem throws CasesError, so a caller gets the
// complete list or nothing.
std::string trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

std::vector<std::filesystem::path> photosOf(const std::string& field, const std::filesystem::path& base) {
    std::vector<std::filesystem::path> photos;
    std::istringstream words(field);
    // An empty field gives an empty list, and a path with a space in it would become two photos.
    for (std::string word; words >> word;) {
        const std::filesystem::path path(word);
        photos.push_back(path.is_absolute() ? path : base / path);
    }
    return photos;
}

} // namespace

std::vector<RecognitionCase> parseRecognitionCases(std::string_view text, const std::filesystem::path& base) {
    std::vector<RecognitionCase> cases;
    std::set<std::string> names;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline ends at the end of the text; start then passes the size
        // and the loop stops.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const auto fail = [&](const std::string& why) {
            throw CasesError("line " + std::to_string(number) + ": " + why + ": \"" + line + "\"");
        };
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(trimmed(std::string_view(line).substr(from, bar - from)));
        // The loop stores only what precedes a bar, so the rest is added here: two bars make three
        // fields, and a bar at the end gives an empty last one.
        fields.push_back(trimmed(std::string_view(line).substr(from)));
        if (fields.size() < 3 || fields.size() > 4)
            fail("want PROFILE | ENROL PHOTOS | RECOGNISED IN [| NOT RECOGNISED IN], found " +
                 std::to_string(fields.size()) + " fields");
        RecognitionCase c;
        c.line = number;
        try {
            c.profile = anchor::validName(fields[0]);
        } catch (const std::invalid_argument& e) {
            fail(std::string("the profile name is not usable (") + e.what() + ")");
        }
        // Compares the name as validName() returned it, not the raw field.
        if (!names.insert(c.profile).second)
            fail("profile \"" + c.profile + "\" has a case already");
        c.enrol = photosOf(fields[1], base);
        c.recognisedIn = photosOf(fields[2], base);
        if (fields.size() == 4)
            c.notRecognisedIn = photosOf(fields[3], base);
        if (c.enrol.empty())
            fail("no enrolment photo");
        // One of the two lists may be empty, so "A | a.jpg | | d.jpg" is a valid case.
        if (c.recognisedIn.empty() && c.notRecognisedIn.empty())
            fail("no photo to recognise it in or not");
        cases.push_back(std::move(c));
    }
    if (cases.empty())
        throw CasesError("no case in the file");
    return cases;
}

std::vector<RecognitionCase> readRecognitionCases(const std::filesystem::path& file,
                                                  const std::filesystem::path& base) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests in, not text: a file that cannot be opened leaves in failed, while an empty one only
    // fails text and is then rejected for having no case.
    if (!in)
        throw CasesError(file.string() + ": cannot read the cases file");
    return parseRecognitionCases(text.str(), base);
}

} // namespace orvane::test

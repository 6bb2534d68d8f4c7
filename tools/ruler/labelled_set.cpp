// Reading the labelled face set's folders and protocol files.

#include "labelled_set.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane::ruler {

namespace {

// Turns a face set's folders and its text protocol files into lists of photo references, people
// folds and pair folds. The protocol readers work through Lines, which loads the whole file and
// keeps a cursor: words() hands out the next line that is not blank and moves on, so calls must
// follow the file's own order, while whole() checks counts and bad() reports the line last handed
// out. Listing photos takes a separate path, in which allPhotos collects the folder names and
// photosOf looks inside them. A protocol file that is unreadable or malformed ends in a SetError.
struct Lines {
    std::filesystem::path file;
    std::vector<std::string> lines;
    // Index of the next unread line. Since words() steps past the line it returns, this is also
    // the 1-based number of that line, which bad() prints.
    size_t at = 0;

    explicit Lines(const std::filesystem::path& path) : file(path) {
        std::ifstream in(path);
        if (!in)
            throw SetError(path.string() + ": cannot be read");
        std::string line;
        while (std::getline(in, line)) {
            // getline leaves the '\r' of a CRLF file in place, and done() would then take an
            // otherwise blank line for content.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    // Moves the cursor past blank lines, so after a false result lines[at] is the line words()
    // will return next; readPeopleFolds peeks at it that way.
    bool done() {
        while (at < lines.size() && lines[at].find_first_not_of(" \t") == std::string::npos)
            ++at;
        return at >= lines.size();
    }
    std::vector<std::string> words() {
        if (done())
            throw SetError(file.string() + ": ends early, after line " + std::to_string(lines.size()));
        std::istringstream in(lines[at++]);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    }
    [[noreturn]] void bad(const std::string& why) const {
        throw SetError(file.string() + ": line " + std::to_string(at) + ": " + why);
    }
    // Accepts 0 to 1000000 with nothing trailing: "12x" uses 2 of 3 characters and is refused. The
    // ceiling also keeps 2 * count in readPairFolds well inside int32_t.
    int32_t whole(const std::string& word) const {
        size_t used = 0;
        long v = -1;
        try {
            v = std::stol(word, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != word.size() || v < 0 || v > 1000000)
            bad("\"" + word + "\" is not a count");
        return static_cast<int32_t>(v);
    }
};

} // namespace

// Pads to four digits, so number 7 of "Ann" gives images/Ann/Ann_0007.jpg.
std::filesystem::path LabelledSet::photoPath(const PhotoRef& photo) const {
    char number[16];
    std::snprintf(number, sizeof number, "_%04d.jpg", photo.number);
    return root / "images" / photo.person / (photo.person + number);
}

std::vector<PhotoRef> LabelledSet::allPhotos() const {
    std::vector<std::string> people;
    std::error_code error;
    // If the folder cannot be opened, the iterator starts at its end and the loop is skipped,
    // leaving the check of error below to report it.
    for (const auto& entry : std::filesystem::directory_iterator(root / "images", error))
        if (entry.is_directory())
            people.push_back(entry.path().filename().string());
    if (error)
        throw SetError((root / "images").string() + ": cannot be listed (" + error.message() + ")");
    // Directory order is unspecified; sorting gives the same photo order on repeated runs.
    std::sort(people.begin(), people.end());
    return photosOf(people);
}

// A person whose folder cannot be opened adds no photos and raises nothing here, because error is
// not looked at.
std::vector<PhotoRef> LabelledSet::photosOf(const std::vector<std::string>& people) const {
    std::vector<PhotoRef> out;
    for (const std::string& person : people) {
        std::vector<int32_t> numbers;
        std::error_code error;
        const std::string prefix = person + "_";
        for (const auto& entry : std::filesystem::directory_iterator(root / "images" / person, error)) {
            const std::string name = entry.path().filename().string();
            // The 8 stands for four digits and ".jpg": "Ann_0007.jpg" has 4 + 8 characters. The
            // length test comes first and keeps the later offsets in range.
            if (name.size() == prefix.size() + 8 && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - 4, 4, ".jpg") == 0) {
                const std::string digits = name.substr(prefix.size(), 4);
                if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    numbers.push_back(std::stoi(digits));
            }
        }
        std::sort(numbers.begin(), numbers.end());
        for (int32_t n : numbers)
            out.push_back({person, n});
    }
    return out;
}

std::vector<std::vector<std::string>> readPeopleFolds(const std::filesystem::path& file) {
    Lines lines(file);
    std::vector<std::string> head = lines.words();
    if (head.size() != 1)
        lines.bad("the first line holds one count");
    // A count of people or of folds, depending on the next line: "2" then "Ann 3" is one fold of
    // two people, "2" then "5" is two folds, the first with five people.
    const int32_t first = lines.whole(head[0]);
    // One fold when the lines after the count are "NAME COUNT" lines; folds otherwise.
    const bool folded = !lines.done() && lines.lines[lines.at].find_first_of(" \t") == std::string::npos;
    const int32_t folds = folded ? first : 1;
    std::vector<std::vector<std::string>> out;
    for (int32_t f = 0; f < folds; ++f) {
        int32_t count = first;
        if (folded) {
            const std::vector<std::string> w = lines.words();
            if (w.size() != 1)
                lines.bad("a fold starts with its count of people");
            count = lines.whole(w[0]);
        }
        std::vector<std::string> people;
        for (int32_t i = 0; i < count; ++i) {
            const std::vector<std::string> w = lines.words();
            if (w.size() != 2)
                lines.bad("\"NAME COUNT\" expected");
            // Checked for form and then dropped; photosOf goes by the files present.
            lines.whole(w[1]);
            people.push_back(w[0]);
        }
        out.push_back(std::move(people));
    }
    return out;
}

std::vector<std::vector<PhotoPair>> readPairFolds(const std::filesystem::path& file) {
    Lines lines(file);
    const std::vector<std::string> head = lines.words();
    if (head.empty() || head.size() > 2)
        lines.bad("the first line holds the pair count, or the fold count and the pair count");
    const int32_t folds = head.size() == 2 ? lines.whole(head[0]) : 1;
    // back() is the pair count in both forms of the header: "300" is one fold, "10 300" is ten
    // folds of 600 lines.
    const int32_t count = lines.whole(head.back());
    std::vector<std::vector<PhotoPair>> out;
    for (int32_t f = 0; f < folds; ++f) {
        std::vector<PhotoPair> pairs;
        for (int32_t i = 0; i < 2 * count; ++i) {
            const std::vector<std::string> w = lines.words();
            PhotoPair p;
            p.same = i < count;
            if (p.same && w.size() == 3)
                p = {{w[0], lines.whole(w[1])}, {w[0], lines.whole(w[2])}, true};
            else if (!p.same && w.size() == 4)
                p = {{w[0], lines.whole(w[1])}, {w[2], lines.whole(w[3])}, false};
            else
                lines.bad(p.same ? "\"NAME N1 N2\" expected" : "\"NAME1 N1 NAME2 N2\" expected");
            pairs.push_back(p);
        }
        out.push_back(std::move(pairs));
    }
    return out;
}

std::vector<std::string> peopleOfPairs(const std::vector<PhotoPair>& pairs) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const PhotoPair& p : pairs)
        for (const std::string* name : {&p.a.person, &p.b.person})
            if (seen.insert(*name).second)
                out.push_back(*name);
    return out;
}

} // namespace orvane::ruler

#pragma once
// A labelled face set laid out one folder a person (images/NAME/NAME_NNNN.jpg) with its protocol
// files: people lists (a count, then "NAME COUNT" lines, in one or several folds) and pair lists
// (same-person pairs "NAME N1 N2" and different-person pairs "NAME1 N1 NAME2 N2", in folds).

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::ruler {

class SetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One photo of the set: the person's folder name and the photo's number (from 1).
struct PhotoRef {
    std::string person;
    int32_t number = 0;
    bool operator==(const PhotoRef& o) const { return person == o.person && number == o.number; }
    bool operator<(const PhotoRef& o) const { return person < o.person || (person == o.person && number < o.number); }
};

struct PhotoPair {
    PhotoRef a, b;
    bool same = false;
};

struct LabelledSet {
    std::filesystem::path root;

    // images/NAME/NAME_NNNN.jpg
    std::filesystem::path photoPath(const PhotoRef& photo) const;
    // Every person folder of images/ and its photos, in name and number order.
    std::vector<PhotoRef> allPhotos() const;
    // The photos of the given people that are present, in the order given.
    std::vector<PhotoRef> photosOf(const std::vector<std::string>& people) const;
};

// A people list of one fold ("N" then N lines) or of several ("F", then F times "N" and N lines).
// Throws SetError naming the file and line of a malformed list.
std::vector<std::vector<std::string>> readPeopleFolds(const std::filesystem::path& file);

// A pair list of one fold ("N" then N same and N different pairs) or of several ("F N", then F
// times N same and N different pairs). Throws SetError naming the file and line when malformed.
std::vector<std::vector<PhotoPair>> readPairFolds(const std::filesystem::path& file);

// The people named in the pairs, each once, in order of first appearance.
std::vector<std::string> peopleOfPairs(const std::vector<PhotoPair>& pairs);

} // namespace orvane::ruler

#pragma once
// The records that carry one Douyin export through the import: one slider as read (Entry), one
// preset as read (RawSet), one preset converted into the filter's setting values (Card) and what a
// whole file yields (Result).

#include <map>
#include <string>
#include <vector>

namespace ov::line_a::douyin {

// One preset converted into the filter's setting values.
struct Card {
    std::string name;
    bool current = false;                 // the preset in effect when the file was written
    std::map<std::string, double> values; // setting key to value
    std::vector<std::string> notes;       // approximations and doubts, for the user
    std::vector<std::string> unsupported; // labels of sliders the filter has no counterpart for
    std::vector<std::string> unknown;     // slider keys the slider map does not know
};

// What reading one export file gives.
struct Result {
    bool ok = false;
    std::string error;              // the reason shown to the user when not ok
    std::string source;             // which kind of export was read
    std::vector<std::string> notes; // file-level notes, in the order they arose
    std::vector<Card> cards;        // one per preset, in reading order
};

namespace detail {

// One slider as read from the file.
struct Entry {
    std::string slider; // the key inside "sliders"
    std::string item;   // the key of the item holding it (the app's resource number)
    double value = 0;   // the stored position; NaN when it cannot be read
    bool hasAbs = false;
    double absVal = 0; // the interface number the app wrote, when hasAbs
    bool enabled = false;
    bool useInfo = false;
};

// One preset as read from the file, before conversion.
struct RawSet {
    std::string name;
    std::string note; // how its body preset was found; empty when paired by its pairing key
    bool current = false;
    bool beautyOn = true;
    bool bodyOn = true;
    std::vector<Entry> entries; // the beauty sliders first, then the body sliders
};

} // namespace detail

} // namespace ov::line_a::douyin

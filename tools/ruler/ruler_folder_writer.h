#pragma once
// Writes a ruler folder (meta.txt, ref.bin, and P, mean and spread of the rulers "r" and "ru")
// whole or not at all: everything goes into a fresh folder beside the target, which then takes
// the target's place. An existing target is replaced only when it is empty or a ruler folder.

#include "reference_shape.h"
#include "ruler_learning.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace orvane::ruler {

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RulerFolderContent {
    ReferenceShape ref{};
    LearntRuler full;  // "r"
    LearntRuler upper; // "ru"
    std::string version; // written as the "version" line
    std::string conf;    // threshold overrides; no "conf" line when empty
};

// The meta.txt text of the content.
std::string metaText(const RulerFolderContent& content);

// Why a written folder cannot be used (empty when it can); runs on the staged folder before it
// takes the target's place.
using FolderCheck = std::function<std::string(const std::filesystem::path&)>;

// Throws WriteError naming the folder and the cause; the target is then as it was.
void writeRulerFolder(const std::filesystem::path& target, const RulerFolderContent& content,
                      const FolderCheck& check = {});

} // namespace orvane::ruler

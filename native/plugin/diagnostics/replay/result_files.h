#pragma once
// Writing a finished run to disk: a new folder under the desktop's "Orvane自测" (the name, or the
// first free of name_2 .. name_50), the metrics document as "指标.json" and every file of the
// Export, each created new (never overwriting), and the texts of the box that reports it. Names
// that would reach outside the run folder are made plain file names first.

#include "diagnostics/replay/replay_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::replay {

inline constexpr const char* kReplayParentFolder = "Orvane自测";
inline constexpr const char* kMetricsFileName = "指标.json";

// Creates path new, writes all bytes and flushes them to disk; false on any failure (an existing
// name included). An incomplete file is left in place.
bool writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

// One path component: "/", "\\" and NUL become "_", text that is not valid UTF-8 has its non-ASCII
// bytes replaced by "_", and an empty name, "." or ".." gets a leading "_".
std::string plainName(std::string_view name);

// The summary up to (not including) its first line break followed by "最差帧"; whole without one.
std::string summaryHead(const std::string& summary);

struct WrittenRun {
    bool saved = false;     // the run folder exists and the metrics document was attempted
    bool everyFile = false; // every file was written completely
    std::filesystem::path folder;
};

// Writes the run under desktop. Throws for a metrics document that is not valid UTF-8 (the
// folder may then exist, empty). saved is false without a desktop or a free folder name.
WrittenRun writeRun(const Export& run, const std::optional<std::filesystem::path>& desktop);

// The text of the result box for a saved run.
std::string savedRunMessage(const WrittenRun& run, const std::string& summary);
inline constexpr const char* kNotSavedMessage =
    "回放自测的结果没能保存到桌面，也没能保存到主文件夹。请确认其中一处可以写文件，再点一次自测。";

} // namespace orvane::replay

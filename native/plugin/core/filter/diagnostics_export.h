#pragma once
// Saving the runtime diagnostics report from the filter's properties: a save dialog, a file
// created new (never overwriting, never following a link), read back and compared, and a box that
// says exactly what happened.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class Session;

struct ExportSeams {
    // Asks where to save; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& suggestedName)> choosePath;
    // Shows the saved file's folder; false when that failed.
    std::function<bool(const std::string& path)> reveal;
};

// Replaces the seams (tests); returns the previous ones. The default ones are the Qt dialogs.
ExportSeams setExportSeams(ExportSeams seams);

// The report is refused above this size.
inline constexpr size_t kMaxReportBytes = 262144;

// The whole export; boxes go through the message-box relay. Never throws.
void exportDiagnostics(const std::shared_ptr<Session>& session) noexcept;

// The failure text for a write that failed with `code` (80 or 183: the name exists), followed by
// the failing call's errno and its system text when it had one.
std::string exportFailureText(int code, int err);

} // namespace orvane

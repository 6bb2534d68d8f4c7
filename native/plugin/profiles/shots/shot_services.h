#pragma once
// What screenshot enrolment asks of the filter core, which installs the real services at module
// load: the feature-switch query, the runtime library and the log. Until installed, every switch reads as on (the
// built-in default of the one asked) and log lines are dropped. Safe on any thread.

#include <filesystem>
#include <functional>
#include <string_view>

namespace orvane::anchor {

enum class ShotLogLevel { Warning, Info };

void setShotFeatureQuery(std::function<bool(std::string_view)> query);
bool shotFeatureOn(std::string_view name);

// The ONNX Runtime library the still detector of a batch loads (the one beside the module); empty
// until installed, and the detector then looks in the model folder.
void setShotRuntimeLibrary(const std::filesystem::path& library);
std::filesystem::path shotRuntimeLibrary();

void setShotLogSink(std::function<void(ShotLogLevel, std::string_view)> sink);
void shotLog(ShotLogLevel level, std::string_view line);

} // namespace orvane::anchor

#pragma once
// Where the module finds its data files: OBS's module data folder, or a folder set by a host that
// runs the plug-in library without loading it as a module (tests).

#include <string>

struct obs_module;

namespace orvane {

void setModule(obs_module* module) noexcept;
obs_module* currentModule() noexcept;
void setDataDirectory(const std::string& directory);

// The full path of a data file, empty when it does not exist.
std::string moduleDataFile(const char* name);

} // namespace orvane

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

// The folder of the module's own binary (where the libraries it loads at run time sit): the loaded
// module's, else the folder a host set with setBinaryDirectory; empty when neither is known.
void setBinaryDirectory(const std::string& directory);
std::string moduleBinaryDirectory();

} // namespace orvane

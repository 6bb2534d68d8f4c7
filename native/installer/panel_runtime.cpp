// The probe of the panel's web engine library.
#include "installer/panel_runtime.h"

namespace orvane_setup {

RuntimeProbe probePanelRuntime(const std::filesystem::path& folder) {
    const std::filesystem::path library = folder / "libQt5WebEngineCore.so.5";
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(library, error);
    if (error == std::errc::no_such_file_or_directory)
        return {1, "Qt WebEngine 5 is not installed"};
    if (error)
        return {2, "Qt WebEngine 5 cannot be checked: " + error.message()};
    const std::string name = real.filename().string();
    const std::string prefix = "libQt5WebEngineCore.so.";
    return {0, name.starts_with(prefix) ? name.substr(prefix.size()) : name};
}

} // namespace orvane_setup

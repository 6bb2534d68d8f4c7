#pragma once
// The maintenance program's entry: the command line, the checks both stages share in their fixed
// order, the single-instance rule shared with the installer, the confirmation, and the stop box
// that ends every failure with exit code 1.

#include "maintenance/boxes/helper_box.h"
#include "shared/maintenance/single_instance_name.h"

#include <string>
#include <vector>

namespace orvane_care {

// The single-instance lock the installer takes under the same name.
using orvane_maintenance::kSingleInstanceName;

// `arguments` excludes the program name. Returns the exit code: 0 uninstalled, 1 failed,
// 2 cancelled, 3 handed over to the private copy.
int runCare(const std::vector<std::string>& arguments, const orvane_helper::Presenter& presenter);

} // namespace orvane_care

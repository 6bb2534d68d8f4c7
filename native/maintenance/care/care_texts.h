#pragma once
// The maintenance program's texts: the box caption, the confirmation, the approval record that
// the private copy compares byte for byte, the result report and the stop box.

#include "maintenance/group/group_uninstall.h"
#include "shared/ownership/ownership.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane_care {

inline constexpr const char* careCaption = "Norlite · Orvane · 插件维护";

// What one inspected root contributes to the confirmation and the approval record.
struct InspectedRoot {
    std::filesystem::path root;
    orvane_install::Ownership ownership;
};

std::string confirmationText(const std::vector<InspectedRoot>& roots);

// Compact JSON, one object per root in list order: hashes, present, receiptHash, root (its root
// key), version.
std::string approvedRoots(const std::vector<InspectedRoot>& roots);

std::string resultText(const orvane_install::MaintenanceResult& result);

std::string stopText(const std::string& message);

} // namespace orvane_care

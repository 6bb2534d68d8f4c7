#pragma once
// The uninstall-group record UNINSTALL-GROUP.json: one durable decision for every root of a
// group uninstall. Its canonical text, its identity digest, the four validation rules and the
// atomic, read-back write into a backup folder.

#include "shared/journal/mutation_ops.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_install {

inline constexpr std::string_view uninstallGroupFile = "UNINSTALL-GROUP.json";
inline constexpr std::string_view groupProduct = "norlite.uninstall.group";
inline constexpr size_t maxGroupRoots = 16;
inline constexpr uint64_t groupRecordBound = 65'536;

// The decisions a group passes through.
namespace decision {
inline constexpr std::string_view prepared = "prepared";
inline constexpr std::string_view removing = "removing";
inline constexpr std::string_view committed = "committed";
inline constexpr std::string_view rollingBack = "rolling_back";
inline constexpr std::string_view rolledBack = "rolled_back";
} // namespace decision

// The canonical text of a record, a group entry or an entries array: compact, keys in byte order,
// raw UTF-8. Invalid UTF-8 raises.
std::string canonicalText(const nlohmann::json& value);

// The digest one root's entry list is named by (its "manifest").
std::string rootManifest(const nlohmann::json& entries);

// SHA-256 of the identity line, the coordinator text, a line feed and the canonical roots array.
// Reads "coordinator" and "roots" only.
std::string groupIdentity(const nlohmann::json& record);

// Raises the first broken rule's message.
void validateRemovalGroup(const nlohmann::json& record);

// Validates, writes folder/UNINSTALL-GROUP.json through a fresh staging name and reads it back.
void persistRemovalGroup(const std::filesystem::path& folder, const nlohmann::json& record, const PathGuard& guard,
                         const MutationOps& ops, const FlushStep& flush);

// Reads, strictly parses and validates a group record file.
nlohmann::json loadRemovalGroup(const std::filesystem::path& file, const PathGuard& guard);

} // namespace orvane_install

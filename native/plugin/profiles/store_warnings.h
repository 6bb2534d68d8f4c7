#pragma once
// What the profile store tells the log about its damaged files. A profile whose profile file
// cannot be loaded is not listed, and a face-sample file that cannot be read gives no samples;
// each such file is told once, as one warning line naming the file and the reason, so a streamer
// whose profile or recognition went away can find out why. The same file with the same damage is
// not told again however often the store is read; a file replaced since (a new identity on disk)
// or damaged another way is.

#include "platform/folder_handle.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace orvane::anchor {

// The sink of the store's warning lines (the module installs OBS's log at load and removes it at
// unload); none installed: the lines are dropped.
void setStoreLogSink(std::function<void(std::string_view)> sink);

// A profile file that exists but cannot be loaded: "[Norlite anchor] profile <id> skipped: <file>:
// <reason>".
void warnUnloadableProfile(int id, const std::filesystem::path& file, const platform_files::EntryStatus& identity,
                           std::string_view reason);
// A face-sample file that exists but cannot be read: "[Norlite anchor] face samples of profile
// <id> not used: <file>: <reason>".
void warnUnreadableFaces(int id, const std::filesystem::path& file, const platform_files::EntryStatus& identity,
                         std::string_view reason);

} // namespace orvane::anchor

#pragma once
// Where orvane-setup finds the payload it installs: installed, the folder
// <prefix>/share/orvane-setup/payload beside <prefix>/bin/orvane-setup; in the build tree, the
// build's staged payload. Both hold every row's file at its target path.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane_setup {

// The payload folder of the program at `program`: the installed folder beside it when that
// exists, else `buildPayload` (empty when the program was not built with one).
std::filesystem::path payloadFolder(const std::filesystem::path& program, const std::filesystem::path& buildPayload);

// The bytes of the payload row carried under resource `id` in `folder`. A missing file gives no
// bytes (the install decides whether the row is shipped as no file); an unknown id throws
// "安装资源缺失，请重新取得完整安装包。" and a file that cannot be read "安装资源无法读取。".
std::vector<uint8_t> readPayloadResource(const std::filesystem::path& folder, uint32_t id);

} // namespace orvane_setup

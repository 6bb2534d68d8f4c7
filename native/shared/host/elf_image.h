#pragma once
// The facts of one OBS program file on Linux, where images carry no version resource: a strict
// check that the bytes are a 64-bit x86-64 ELF image of the role's kind (the program has an
// interpreter and no soname; each library is a shared object whose soname is the role's), with
// the version supplied by the caller from the running libobs or the installed package.

#include "shared/host/host_facts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_host {

// The general refusal text of the reader.
inline constexpr const char* kImageRefused = "宿主 PE/版本资源格式无效或超过安全边界";

// The file names of the three program files as loaded: "obs", "libobs.so.0",
// "libobs-frontend-api.so.0". The libraries' names are also their sonames.
const char* roleFileName(Role role);

// Checks the image and returns its facts with the official strings of the role and version.
// Throws std::runtime_error with kImageRefused on any refusal.
ImageFacts elfImageFacts(const std::vector<uint8_t>& bytes, Role role, Version4 version);

// Whether the bytes form a 64-bit x86-64 program (not a library) by the checks above.
bool isProgramImage(const std::vector<uint8_t>& bytes);

} // namespace orvane_host

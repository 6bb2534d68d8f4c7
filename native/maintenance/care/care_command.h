#pragma once
// The maintenance program's command line: "--uninstall" and the root, then either nothing, the
// plug-in's ready signal ("--ready-event" name) or, in the private copy, the inherited parent
// ("--parent-handle" descriptor number).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane_care {

struct CareCommand {
    std::filesystem::path root;
    bool hasReadyEvent = false;
    std::string readyEvent;   // validated only by the first stage (readyEventChecked)
    bool secondStage = false; // "--parent-handle" was given
    uint64_t parentHandle = 0;
};

// `arguments` excludes the program name. Throws "维护参数无效" (not 2 or 4 arguments), "维护动作无效"
// (another action word, letter case included), "维护接续参数无效" (another fourth word) and
// "维护父进程句柄无效" (a handle that is not a whole non-zero unsigned decimal number).
CareCommand parseCareCommand(const std::vector<std::string>& arguments);

// Throws "维护回执名称无效" unless the name is the ready signal's exact form.
void requireReadyEventName(const std::string& name);

} // namespace orvane_care

// Parsing of the maintenance program's command line.
#include "maintenance/care/care_command.h"

#include "shared/maintenance/ready_event.h"

#include <charconv>
#include <stdexcept>

namespace orvane_care {

// Turns two or four arguments into a CareCommand whose secondStage flag tells the two stages
// apart; words are compared exactly, and a mismatch throws before a command is returned. A ready
// event name is only stored here, so whoever uses it must call requireReadyEventName first.
CareCommand parseCareCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 && arguments.size() != 4)
        throw std::runtime_error("维护参数无效");
    if (arguments[0] != "--uninstall")
        throw std::runtime_error("维护动作无效");
    CareCommand command;
    command.root = arguments[1];
    if (arguments.size() == 2)
        return command;
    const std::string& word = arguments[2];
    const std::string& value = arguments[3];
    if (word == "--ready-event") {
        command.hasReadyEvent = true;
        command.readyEvent = value;
    } else if (word == "--parent-handle") {
        command.secondStage = true;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, command.parentHandle, 10);
        // from_chars accepts no sign for an unsigned value and reports overflow as an error. The
        // test of stop rejects a tail: "12x" fails after 12 is read, and "-1" and "0" fail as
        // well.
        if (value.empty() || error != std::errc() || stop != end || command.parentHandle == 0)
            throw std::runtime_error("维护父进程句柄无效");
    } else {
        throw std::runtime_error("维护接续参数无效");
    }
    return command;
}

void requireReadyEventName(const std::string& name) {
    if (!orvane_maintenance::validReadyEventName(name))
        throw std::runtime_error("维护回执名称无效");
}

} // namespace orvane_care

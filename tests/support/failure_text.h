#pragma once
// The message of the exception a call throws, or "" when it returns: lets a table of cases
// compare messages directly.

#include <exception>
#include <string>

namespace orvane::test {

template <class Call>
std::string failureText(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace orvane::test

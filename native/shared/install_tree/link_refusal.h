#pragma once
// The refusal of a symbolic link met on an installation path: every operation on the tree opens
// its folders and files without following links, and says which link stopped it.

#include <filesystem>
#include <string>

namespace orvane_win_security {

// The words before the link's path in a refusal; the path ends its line.
inline constexpr const char* kRefusedLinkLead = "被拒绝的链接：";

// The refusal naming the link and, when it can be read, where it points.
std::string linkRefusal(const std::filesystem::path& link);

// The path a refusal inside text names, or empty when text names none.
std::string refusedLinkIn(const std::string& text);

} // namespace orvane_win_security

#pragma once
// The refusal of a symbolic link met on an installation path: every operation on the tree opens
// its folders and files without following links, and says which link stopped it.

#include "shared/install_tree/acl_trace.h"

#include <filesystem>
#include <string>

namespace orvane_win_security {

// The words before the link's path in a refusal; the path ends its line.
inline constexpr const char* kRefusedLinkLead = "被拒绝的链接：";

// The last line of a refusal: the general repair.
inline constexpr const char* kLinkRepairLine = "请把它换成普通的文件或文件夹（或删掉这个链接）后再试。";

// The refusal naming the link and, when it can be read, where it points. The refusal is also
// recorded in the path-security trace (reason symbolic_link) with the role of the entry the link
// stands in for and its depth below the checked root.
std::string linkRefusal(const std::filesystem::path& link, orvane_acl::Role role = orvane_acl::file,
                        uint32_t depth = 0);

// The path a refusal inside text names, or empty when text names none.
std::string refusedLinkIn(const std::string& text);

} // namespace orvane_win_security

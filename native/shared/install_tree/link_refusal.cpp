/*
 * Words and records the refusal of a link, and finds the link's path again in such a text. Both
 * directions rely on the same lead words and on the path ending its line.
 */
#include "shared/install_tree/link_refusal.h"

#include <cerrno>
#include <system_error>

namespace orvane_win_security {

std::string linkRefusal(const std::filesystem::path& link, orvane_acl::Role role, uint32_t depth) {
    orvane_acl::Event event;
    event.role = role;
    event.reason = orvane_acl::symbolic_link;
    event.depth = depth;
    event.errorNumber = ELOOP;
    orvane_acl::aclTrace().record(event);
    std::string text =
        "不跟随符号链接，已停止，没有改动任何文件。\r\n" + std::string(kRefusedLinkLead) + link.string();
    // An unreadable target merely leaves out its line.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (!error)
        text += "\r\n它指向：" + target.string();
    return text + "\r\n" + kLinkRepairLine;
}

std::string refusedLinkIn(const std::string& text) {
    const size_t lead = text.find(kRefusedLinkLead);
    if (lead == std::string::npos)
        return {};
    const size_t start = lead + std::char_traits<char>::length(kRefusedLinkLead);
    // Without a line end, find returns npos and the length still reaches past the text, so substr
    // takes the rest.
    return text.substr(start, text.find("\r\n", start) - start);
}

} // namespace orvane_win_security

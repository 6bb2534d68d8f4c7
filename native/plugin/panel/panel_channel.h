#pragma once
// The boundary between the browser that shows the panel page and the bridge. The hosting side
// (the web view of the panel window) hands each web message over as UTF-16 text; messageText
// bounds, converts and dispatches it and gives the answer back through a PanelChannel: a reply to
// complete and post now, or a native action for the panel window to carry out (which replies
// itself). Everything runs on the panel's UI thread.

#include "panel/embedded_bridge.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr size_t kPanelSourceMaxUnits = 256;
inline constexpr size_t kPanelMessageMaxUnits = 131072;

class PanelChannel {
public:
    virtual ~PanelChannel() = default;
    // A snapshot reply for the page; the panel completes it with its own fields and posts it.
    virtual void postReply(nlohmann::json snapshot) = 0;
    // A validated request the panel carries out; the panel owns it and sends the one reply.
    virtual void queueAction(EmbeddedReply reply) = 0;
};

// True when text is present and at most `limit` code units long (a NUL within limit + 1 units).
bool embeddedWideBounded(const char16_t* text, size_t limit) noexcept;
// Strict UTF-16 to UTF-8: an unpaired surrogate throws std::invalid_argument "消息文字无效"; a text
// that cannot be converted (no memory for it) throws it with "消息文字转换失败".
std::string narrow(std::u16string_view text);
// Strict UTF-8 to UTF-16: invalid UTF-8 throws std::invalid_argument "文字不是有效UTF-8"; a text
// that cannot be converted (no memory for it) throws it with "文字转换失败".
std::u16string wide(std::string_view text);

// One web message from the page. False when it was dropped without a reply (text that is not
// valid UTF-16); every other message gets exactly one answer through the channel. The UTF-8 copy
// of the message is wiped before returning, so no passphrase it carried lingers in it.
bool messageText(EmbeddedBridge& bridge, PanelChannel& channel, const char16_t* source, const char16_t* text);

} // namespace orvane

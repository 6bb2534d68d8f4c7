#include "core/ui/ui_box.h"

#include "core/ui/dialog.h"
#include "platform/qt_message_box.h"

#include <obs-frontend-api.h>

namespace orvane {

int uiBox(const std::string& text, const std::string& caption, uint32_t flags) {
    if (void* window = obs_frontend_get_main_window())
        orvane_dialog::setOwnerWindow(window);
    // Over the window whose button was pressed (the filter's properties), modal to it alone.
    return orvane_dialog::show(text, caption, flags, platform_qt::windowInUse());
}

} // namespace orvane

#include "core/ui/ui_box.h"

#include "core/ui/dialog.h"

#include <obs-frontend-api.h>

namespace orvane {

int uiBox(const std::string& text, const std::string& caption, uint32_t flags) {
    if (void* window = obs_frontend_get_main_window())
        orvane_dialog::setOwnerWindow(window);
    return orvane_dialog::show(text, caption, flags);
}

} // namespace orvane

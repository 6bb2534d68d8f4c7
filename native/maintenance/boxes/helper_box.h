#pragma once
// The message boxes of the maintenance and update programs, which have no window of their own:
// boxes without owner through the platform's Qt boxes, or, for the tests of the built programs,
// a scripted presenter that records every box and answers from a queue on disk.

#include "platform/qt_message_box.h"

#include <functional>
#include <string>

namespace orvane_helper {

struct BoxRequest {
    std::string text;
    std::string caption;
    platform_qt::BoxStyle style;
};

using Presenter = std::function<platform_qt::BoxAnswer(const BoxRequest&)>;

// The test switch naming the scripted presenter's folder: "answers" holds one answer per line
// (ok, yes, no, retry, cancel), taken from the top, shared by every process of the run; each box
// is appended to "boxes" as one JSON line {caption, text, buttons, icon, answer}.
inline constexpr const char* kTestBoxesVariable = "ORVANE_TEST_BOXES";

// The scripted presenter when the test switch is set, else Qt boxes (the program must have made
// its QApplication first).
Presenter programPresenter();

// The scripted presenter over a folder; an exhausted queue answers Cancel (No for Yes/No boxes).
Presenter scriptedPresenter(const std::string& folder);

} // namespace orvane_helper

// Qt and scripted presenters of the helper programs' boxes.
#include "maintenance/boxes/helper_box.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane_helper {

namespace {

using platform_qt::BoxAnswer;
using platform_qt::BoxButtons;

// Decides how a helper program's box is answered: programPresenter returns either a Qt box or a
// scripted presenter that takes its answer from a queue file and records the box. answerOf
// searches through word(), so answers are read and recorded in one spelling. NotShown is recorded
// as "none", which is not a word the queue can give.
const char* word(BoxAnswer answer) {
    switch (answer) {
    case BoxAnswer::Ok:
        return "ok";
    case BoxAnswer::Yes:
        return "yes";
    case BoxAnswer::No:
        return "no";
    case BoxAnswer::Retry:
        return "retry";
    case BoxAnswer::Cancel:
        return "cancel";
    case BoxAnswer::NotShown:
        break;
    }
    return "none";
}

BoxAnswer answerOf(const std::string& text, BoxButtons buttons) {
    // A known word counts whatever buttons the box has. Other text, including the empty text of an
    // exhausted queue, falls to the refusal chosen below, or to Ok where that is the only button.
    for (BoxAnswer answer : {BoxAnswer::Ok, BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Retry, BoxAnswer::Cancel})
        if (text == word(answer))
            return answer;
    if (buttons == BoxButtons::Ok)
        return BoxAnswer::Ok;
    return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Cancel;
}

// Takes the first line of the answers file, leaving the rest.
std::string nextAnswer(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();
    // A missing file yields no lines either, and returning here leaves it uncreated.
    if (lines.empty())
        return {};
    std::ofstream out(file, std::ios::trunc);
    for (size_t k = 1; k < lines.size(); ++k)
        out << lines[k] << '\n';
    return lines.front();
}

} // namespace

Presenter scriptedPresenter(const std::string& folder) {
    return [folder](const BoxRequest& box) {
        const BoxAnswer answer = answerOf(nextAnswer(folder + "/answers"), box.style.buttons);
        const char* buttons = box.style.buttons == BoxButtons::YesNo         ? "yes-no"
                              : box.style.buttons == BoxButtons::RetryCancel ? "retry-cancel"
                                                                             : "ok";
        // Indexed by the enum's number, so the order must follow BoxIcon.
        const char* icons[] = {"none", "error", "warning", "information"};
        const nlohmann::json line = {{"caption", box.caption},
                                     {"text", box.text},
                                     {"buttons", buttons},
                                     {"icon", icons[static_cast<int>(box.style.icon)]},
                                     {"second_default", box.style.secondDefault},
                                     {"answer", word(answer)}};
        // The temporary stream closes at the end of this statement, so the record is written
        // before the caller acts on the answer. dump() escapes line breaks inside the texts, which
        // keeps each box on one line.
        std::ofstream(folder + "/boxes", std::ios::app) << line.dump() << '\n';
        return answer;
    };
}

Presenter programPresenter() {
    // An empty value counts as unset.
    if (const char* folder = std::getenv(kTestBoxesVariable); folder && *folder)
        return scriptedPresenter(folder);
    return [](const BoxRequest& box) { return platform_qt::showMessageBox(box.text, box.caption, box.style, nullptr); };
}

} // namespace orvane_helper

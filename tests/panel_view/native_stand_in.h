#pragma once
// The page's counterpart in the engine tests: it reads the page's requests from the browser
// process's channel and runs the probe's operations (clicks, inputs, queries, timer ticks) in the
// page. A security-policy violation or script error the probe reports fails the test.

#include "browser_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// Every page request is recorded.
class NativeStandIn {
public:
    explicit NativeStandIn(BrowserProcess& browser) : browser_(browser) {}

    // The next request of the page (probe answers are kept apart).
    nlohmann::json request() {
        if (!pending_.empty()) {
            nlohmann::json first = pending_.front();
            pending_.erase(pending_.begin());
            return first;
        }
        for (;;) {
            const nlohmann::json m = browser_.message();
            if (!m.is_object())
                return nullptr;
            if (checkProbe(m))
                continue;
            requests.push_back(m);
            return m;
        }
    }
    // Runs one probe operation and returns its result.
    nlohmann::json probe(nlohmann::json op) {
        browser_.post(op);
        for (;;) {
            const nlohmann::json m = browser_.message();
            if (!m.is_object())
                return "no answer";
            if (m.value("probe", "") == "done")
                return m["result"];
            if (!checkProbe(m)) {
                requests.push_back(m);
                pending_.push_back(m);
            }
        }
    }
    nlohmann::json query(const std::string& selector) { return probe({{"probe", "query"}, {"selector", selector}}); }
    // The requests that arrived while probe operations were answered, taken out.
    std::vector<nlohmann::json> takePending() { return std::exchange(pending_, {}); }
    void click(const std::string& selector) { probe({{"probe", "click"}, {"selector", selector}}); }
    void reply(const nlohmann::json& message) { browser_.post(message); }

    std::vector<nlohmann::json> requests;

private:
    bool checkProbe(const nlohmann::json& m) {
        const std::string kind = m.value("probe", "");
        if (kind == "violation" || kind == "error") {
            ADD_FAILURE() << "the page reported a " << kind << ": " << m.dump();
            return true;
        }
        return m.contains("probe") && m.value("probe", "") != "done";
    }

    BrowserProcess& browser_;
    std::vector<nlohmann::json> pending_; // requests that arrived while a probe operation was answered
};

} // namespace orvane::test

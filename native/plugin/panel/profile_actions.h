#pragma once
// The page's streamer-profile requests ("profile." types) carried out against the process-wide
// profile library and its store, the filter's recognition runtime, the backup codec and the
// Douyin roster. Each completed request answers once, becomes the profile notice and pushes the
// profile state; a failure raises the page's text (the caller answers "rejected"). The requests
// that open a file dialog answer when the dialog does, and not at all when the panel closes first.
// Panel thread only.

#include "panel/panel_actions.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace orvane {

inline constexpr const char* kConsentText = "consent-draft-1";
inline constexpr size_t kShotBatchLimit = 24;
inline constexpr uint32_t kBackupIterations = 600000;

void runProfileAction(const std::shared_ptr<Panel>& panel, PanelActionHost& host, const std::string& type,
                      const nlohmann::json& request, uint64_t id);

// Passes when the request carries consent with the current consent text.
void requireConsent(const nlohmann::json& request);

// A live enrolment or grab this panel started is cancelled as the panel goes away, together with
// its screenshot batches.
void profilesTeardown(Panel& panel);

} // namespace orvane

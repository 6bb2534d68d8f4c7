#pragma once
// Stores a face status publication into the Session's face fields (atomics read by the panel and
// the diagnostics without the session mutex).

#include "core/render/decisions/face_status.h"

namespace orvane {

class Session;

void storeFaceStatus(Session& session, const FaceStatus& status);

} // namespace orvane

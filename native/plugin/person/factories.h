#pragma once
// Makers of the person layer's implementations: the engine adapters on the person hub, or the
// script-driven fakes when OV_BASE_FAKE is set (its value is the script's path, read by each
// factory on its own). A wrongly typed script makes the factory throw the JSON library's error.

#include "person/person_types.h"

#include <memory>

namespace ov::base {

std::unique_ptr<IPersonRegistry> makePersonRegistry();
std::unique_ptr<IPersonRecognizer> makePersonRecognizer();
std::unique_ptr<IBodyTracker> makeBodyTracker();

} // namespace ov::base

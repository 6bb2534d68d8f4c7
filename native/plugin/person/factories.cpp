// Choosing between the engine adapters and the scripted fakes.
#include "person/factories.h"

#include "person/body_adapter.h"
#include "person/fakes.h"
#include "person/recognizer_adapter.h"

#include <cstdlib>
#include <string>

namespace ov::base {
namespace {

// The script of OV_BASE_FAKE, or nothing when the variable is absent (an empty value selects
// the fakes too).
std::shared_ptr<const fake::Script> fakeScript() {
    const char* path = std::getenv("OV_BASE_FAKE");
    if (!path)
        return nullptr;
    return std::make_shared<const fake::Script>(std::string(path));
}

} // namespace

std::unique_ptr<IPersonRegistry> makePersonRegistry() {
    if (auto script = fakeScript())
        return std::make_unique<fake::FakeRegistry>(std::move(script));
    return std::make_unique<impl::Registry>();
}

std::unique_ptr<IPersonRecognizer> makePersonRecognizer() {
    if (auto script = fakeScript())
        return std::make_unique<fake::FakeRecognizer>(std::move(script));
    return std::make_unique<impl::Recognizer>();
}

std::unique_ptr<IBodyTracker> makeBodyTracker() {
    if (auto script = fakeScript())
        return std::make_unique<fake::FakeBodyTracker>(std::move(script));
    return std::make_unique<impl::BodyTracker>();
}

} // namespace ov::base

#pragma once
// Stand-in for the failures of file calls that a test cannot provoke through permissions (a file
// held open by another program, a rename refused by the system): an injectable hook that the
// folder-relative file calls consult before they act. Without a hook nothing is injected.

#include <functional>
#include <string_view>

namespace platform_files {

enum class FileCall { CreateNew, Remove, RemoveFolder, Rename };

// Returns the errno the call on the entry named `name` should fail with, or 0 to let it run.
using FaultHook = std::function<int(FileCall call, std::string_view name)>;

// Installs hook for the whole process (an empty hook removes it); returns the previous one.
FaultHook setFaultHook(FaultHook hook);

// The errno injected for this call, or 0.
int injectedFault(FileCall call, std::string_view name);

// Installs a hook for the lifetime of the object and puts the previous one back afterwards.
class ScopedFaultHook {
public:
    explicit ScopedFaultHook(FaultHook hook) : previous_(setFaultHook(std::move(hook))) {}
    ~ScopedFaultHook() { setFaultHook(std::move(previous_)); }
    ScopedFaultHook(const ScopedFaultHook&) = delete;
    ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;

private:
    FaultHook previous_;
};

} // namespace platform_files

#pragma once
// Several recorded installations side by side for the group uninstall tests: every root is a
// recorded install of the stand-in payload with the ledger tests' recording callbacks, and one
// counter numbers the file mutations of all roots together so that a failure or the end of the
// process can be injected at any one of them.

#include "maintenance/group/group_uninstall.h"

#include "ownership_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

struct GroupFixture {
    std::vector<std::unique_ptr<OwnershipFixture>> installs;
    size_t mutations = 0;                                      // over every root
    std::function<void(size_t)> beforeMutation;                // with the overall mutation number, from 1
    std::vector<std::map<std::string, std::string>> originals; // per root: recorded file -> content
    // The roots' steps also delete backup folders and emptied folders (counted as mutations).
    bool retaining = false;

    explicit GroupFixture(size_t count);

    const std::filesystem::path& root(size_t k) const { return installs[k]->root; }
    std::filesystem::path backup(size_t k) const;

    std::vector<orvane_install::MaintenanceRoot> roots();
    orvane_install::GroupResolver resolver();
    orvane_install::MaintenanceResult uninstall(const orvane_install::StepGate& gate = [] {});
    // Recovers every root in turn, as the next start of the maintenance program would.
    void recover();

    // Every recorded file of root k holds its original content.
    bool original(size_t k) const;
    // No recorded file of root k is left.
    bool removed(size_t k) const;
    nlohmann::json coordinator() const;
    // Whether root k holds nothing at all (or is gone).
    bool empty(size_t k) const;

private:
    orvane_install::MutationOps opsOf(OwnershipFixture& install);
};

} // namespace orvane::test

#pragma once
// Host discovery: the running OBS processes of this user through /proc, the installer's index,
// the system's OBS folders and the previous choice become hints; every hint is checked; the
// resulting candidates are kept in hint order, one per installation folder, and one is chosen
// when the rules allow, else the user is asked to pick.

#include "installer/setup_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orvane_setup {

struct RunningObs {
    std::vector<std::filesystem::path> exes;     // distinct program paths of running OBS processes
    std::vector<std::filesystem::path> portable; // those started with the portable switch
    bool complete = true;
    uint32_t error = 0;
};

// The OBS processes ("obs" programs) of this user. A process of this user whose program or
// command line cannot be read makes the scan incomplete; more than 8,192 processes too (234).
RunningObs scanRunningObs(const std::filesystem::path& procRoot);

// Probes every hint in order; a hint whose probe throws, or that gives no root or version, is
// dropped; the first candidate of each installation folder stays.
std::vector<Candidate> discoverCandidates(const std::vector<std::filesystem::path>& hints,
                                          const std::function<Candidate(const std::filesystem::path&)>& probe);

struct HostChoice {
    bool admitted = false, portable = false, running = false;
};

// The index discovery chooses among several hosts, if any.
std::optional<size_t> chooseHost(const std::vector<HostChoice>& choices, std::optional<size_t> previous);

// The ELF machine of a program file's head; 0 when it is no ELF image.
uint16_t elfMachine(const std::vector<uint8_t>& head);

// The whole discovery on the window thread.
void refreshDiscovery(Setup& setup);

} // namespace orvane_setup

#pragma once
// The private "ready" signal between the plug-in and the maintenance program: a named shared
// memory object holding one flag. The plug-in creates it exclusively (owner-only mode, never an
// existing one) under a random name and passes the name on the command line; the maintenance
// program signals it once the user has confirmed; the plug-in reads it without blocking.

#include <atomic>
#include <cstdint>
#include <string>

namespace orvane_maintenance {

// "/OrvaneMaintenanceReady-" followed by 64 lowercase hexadecimal digits of the random bytes
// (each byte as its high then its low nibble).
inline constexpr const char* kReadyEventPrefix = "/OrvaneMaintenanceReady-";
std::string readyEventName(const uint8_t (&random)[32]);
// True for exactly the prefix and 64 lowercase hexadecimal digits.
bool validReadyEventName(const std::string& name);

class ReadyEvent {
public:
    // Creates the object exclusively with mode 0600; throws std::runtime_error (with errno in
    // std::system_error) when it cannot, including when the name exists already.
    explicit ReadyEvent(std::string name);
    ~ReadyEvent(); // unmaps and removes the name
    ReadyEvent(const ReadyEvent&) = delete;
    ReadyEvent& operator=(const ReadyEvent&) = delete;

    const std::string& name() const { return name_; }
    bool signalled() const;

private:
    std::string name_;
    std::atomic<uint32_t>* flag_ = nullptr;
};

// The maintenance program's side: the existing object opened by name, set once the user confirms.
class ReadySignal {
public:
    ReadySignal() = default;
    ReadySignal(ReadySignal&& other) noexcept;
    ReadySignal& operator=(ReadySignal&& other) noexcept;
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;
    ~ReadySignal();

    // Opens the object without creating it. Invalid, with `err` set to the errno (EINVAL for a
    // malformed name or an object that is not exactly the flag), when it cannot.
    static ReadySignal open(const std::string& name, int* err = nullptr) noexcept;
    bool valid() const noexcept { return flag_ != nullptr; }
    // Sets the flag; false when the signal is not open.
    bool set() noexcept;

private:
    std::atomic<uint32_t>* flag_ = nullptr;
};

// Opens the existing object by name and sets its flag. False when the name is malformed, the
// object is missing, or it is not exactly the expected size.
bool signalReadyEvent(const std::string& name) noexcept;

} // namespace orvane_maintenance

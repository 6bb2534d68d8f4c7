#pragma once
// The filter's settings as update read them, waiting for the edit reconciler. Update runs on OBS's
// graphics thread and never waits for the session mutex, so it only adds what it read here; whoever
// holds the mutex next hands the queue to the reconciler, oldest first. Adding is lock-free (any
// number of threads); taking needs one taker at a time (the session mutex sees to that).

#include "studio/edits/edit_reconciler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace orvane {

struct SettingsRead {
    HostState state;
    uint64_t writesBefore = 0; // the session's count of panel writes before the settings were read
};

class SettingsReads {
public:
    SettingsReads() = default;
    ~SettingsReads() { free(newest_.exchange(nullptr)); }
    SettingsReads(const SettingsReads&) = delete;
    SettingsReads& operator=(const SettingsReads&) = delete;

    // Queues one read. Only the allocation can fail (nothing is queued then).
    void add(SettingsRead read) {
        Node* node = new Node{std::move(read), newest_.load(std::memory_order_relaxed)};
        while (!newest_.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Takes everything queued and calls each(SettingsRead&) on it, oldest first. When each throws,
    // the rest is dropped and the exception passes on.
    template <class Each>
    void take(Each&& each) {
        Node* newest = newest_.exchange(nullptr, std::memory_order_acquire);
        Node* oldest = nullptr;
        while (newest) {
            Node* next = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = next;
        }
        struct Rest {
            Node* first;
            ~Rest() { free(first); }
        } rest{oldest};
        while (rest.first) {
            const std::unique_ptr<Node> node(rest.first);
            rest.first = node->next;
            each(node->read);
        }
    }

private:
    struct Node {
        SettingsRead read;
        Node* next;
    };
    static void free(Node* node) {
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }
    std::atomic<Node*> newest_{nullptr};
};

} // namespace orvane

#pragma once
// Message boxes from any thread. A box asked for on OBS's UI thread is shown there at once
// (blocking that call); a box posted from any other thread goes into an in-process queue that is
// drained on OBS's UI thread, where it is shown without holding any window. Every open box is
// tracked so that OBS's exit and the module's unload can close them; once closing has begun no new
// box is shown and queued ones are dropped.
//
// The queue is the only way in: it lives in this process's memory, accepts only the values of a
// box (texts, flags, a callback) and never a pointer handed in from outside.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvane_dialog {

// Box flags and results keep the values the product has always used for its boxes.
inline constexpr uint32_t kOk = 0x0;
inline constexpr uint32_t kYesNo = 0x4;
inline constexpr uint32_t kIconError = 0x10;
inline constexpr uint32_t kIconWarning = 0x30;
inline constexpr uint32_t kIconInformation = 0x40;
inline constexpr uint32_t kTopmost = 0x40000;
inline constexpr uint32_t kSystemModal = 0x1000;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct Box {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};

// What shows boxes, on OBS's UI thread. `show` blocks until the box is closed and returns the
// button pressed (0 when nothing was shown); `owner` is the window the box is modal to, or null.
// `open` shows a box that blocks no window and returns at once (false when nothing was shown); the
// answer reaches its callback once the box is closed. Posted boxes are shown with `open` when the
// presenter has it. `closeAll` asks every box it has open to close (a waiting Yes/No box answers
// No, an OK box OK; a box shown with `open` goes without an answer); it returns how many it asked.
struct Presenter {
    std::function<int(const Box& box, void* owner)> show;
    std::function<size_t()> closeAll;
    std::function<bool(const Box& box, void* owner, std::function<void(int)> answered)> open;
};

// Replaces the presenter (tests inject a recording one); returns the previous one. The default
// presenter is the Qt one of the platform layer.
Presenter setPresenter(Presenter presenter);

// OBS's main window, owner of every box; null until known.
void setOwnerWindow(void* window);
void* ownerWindow();

// Shows a box on the calling thread, which must be OBS's UI thread, and returns the button
// pressed. 0 when closing has begun, or when called from another thread (use post there). The box
// is modal to `over` (the window the user acted in) when given, else to OBS's main window.
int show(const std::string& text, const std::string& caption, uint32_t flags, void* over = nullptr);

// Queues a box for OBS's UI thread, where it is shown without blocking any window: it may come
// at any time (a result ready after half a minute), whatever window is in front then. The callback
// (may be empty) receives the pressed button when the box was shown and closed with one. False when
// the relay is not running or closing has begun; the callback is then never called. A presenter or
// callback that throws loses only its own box.
bool post(std::string text, std::string caption, uint32_t flags, std::function<void(int)> callback = {});

// How long a queued drain task may wait in OBS's UI queue before the next post takes it as
// dropped and queues another; returns the previous value (2 s by default; tests shorten it).
std::chrono::milliseconds setDrainGrace(std::chrono::milliseconds grace);

// Module load: clears the closing flag and starts the relay (a second start keeps the queue).
void start();
// Sets closing and asks every open box to close; returns the number asked. OBS's UI thread.
size_t closeAll();
// Module unload: closeAll, stops the relay and drops every queued box without showing it or
// calling its callback. Returns true when a running relay was stopped.
bool stop();

// Number of boxes still queued (diagnostics and tests).
size_t queued();

} // namespace orvane_dialog

#pragma once
// Small X11 helpers for driving a program's windows on the test's virtual screen: a solid patch
// of a known colour drawn on the screen, a window of a program that draws late, finding a shown
// window of a process by its title, moving or sizing a window as a window manager does, moving the pointer
// and pressing a mouse button or a key on a window as the server would report it.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace orvane::test {

class X11Screen {
public:
    X11Screen();
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    bool open() const { return display_ != nullptr; }
    // Maps an unmanaged window filled with rgb (0xRRGGBB) at (x, y).
    void drawPatch(int x, int y, int width, int height, uint32_t rgb);
    // A mapped top-level window of pid whose name is title; 0 when there is none.
    Window findWindow(pid_t pid, const std::string& title);
    // The same, waiting up to ten seconds for it to appear.
    Window waitForWindow(pid_t pid, const std::string& title);
    // Every such window.
    std::vector<Window> findWindows(pid_t pid, const std::string& title);
    // A property of 32-bit items of a window (as Xlib hands them over); empty when it has none.
    std::vector<unsigned long> property32(Window window, const char* name);
    // Moves a top-level window to (x, y) of the screen and raises it, as a window manager does.
    void moveWindow(Window window, int x, int y);
    // Gives a top-level window the place and size (x, y, width, height), as a window manager does.
    void placeWindow(Window window, int x, int y, int width, int height);
    // The screen position of a window's top left corner.
    std::pair<int, int> position(Window window);
    void movePointer(int x, int y);
    // Press and release of button at the screen point (x, y) over window.
    void click(Window window, int x, int y, unsigned button);
    void pressKey(Window window, unsigned long keysym);

private:
    Display* display_ = nullptr;
    Window patch_ = 0;
};

// An unmanaged window of a program that draws late, as a busy program does without a compositor:
// it has no background of its own, so where it is uncovered the screen keeps what was there until
// it fills itself with rgb again, `delay` after it was told. It answers on a thread of its own.
class LateDrawingWindow {
public:
    LateDrawingWindow(int x, int y, int width, int height, uint32_t rgb, std::chrono::milliseconds delay);
    ~LateDrawingWindow();
    LateDrawingWindow(const LateDrawingWindow&) = delete;
    LateDrawingWindow& operator=(const LateDrawingWindow&) = delete;
    bool open() const { return display_ != nullptr; }

private:
    void fill();
    void run(std::chrono::milliseconds delay);

    Display* display_ = nullptr;
    Window window_ = 0;
    uint32_t rgb_;
    int width_, height_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace orvane::test

#pragma once
// Small X11 helpers for driving a program's windows on the test's virtual screen: a solid patch
// of a known colour drawn on the screen, finding a shown window of a process by its title, moving
// the pointer and pressing a mouse button or a key on a window as the server would report it.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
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
    void movePointer(int x, int y);
    // Press and release of button at the screen point (x, y) over window.
    void click(Window window, int x, int y, unsigned button);
    void pressKey(Window window, unsigned long keysym);

private:
    Display* display_ = nullptr;
    Window patch_ = 0;
};

} // namespace orvane::test

// X11 helpers for the picker tests.
#include "x11_screen.h"

#include "held_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace orvane::test {

namespace {

// Xlib has one error handler for the whole process, so this is shared by all X11Screen objects and
// stays null until the first one opens a display.
XErrorHandler previousHandler = nullptr;

// Other tests' windows share the virtual screen and may vanish while the window tree is walked;
// asking about such a window is answered with an error that must not end the test program.
int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    // Other errors keep their usual treatment; Xlib's default handler prints them and exits.
    return previousHandler ? previousHandler(display, error) : 0;
}

} // namespace

X11Screen::X11Screen() : display_(openDisplayPatiently()) {
    // The handler is installed once. A second installation would store ignoreVanishedWindows as
    // its own predecessor, and any other error would then recurse without end.
    if (display_ != nullptr && previousHandler == nullptr) {
        previousHandler = XSetErrorHandler(ignoreVanishedWindows);
    }
}

X11Screen::~X11Screen() {
    if (display_ == nullptr)
        return;
    if (patch_ != 0)
        XDestroyWindow(display_, patch_);
    XCloseDisplay(display_);
}

void X11Screen::drawPatch(int x, int y, int width, int height, uint32_t rgb) {
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // The window manager neither moves nor frames an override-redirect window, so the patch lies
    // exactly at x, y of the root window.
    attributes.override_redirect = True;
    attributes.background_pixel = rgb; // a 24-bit TrueColor screen takes the value as it is
    patch_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, unsigned(width), unsigned(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, patch_);
    XClearWindow(display_, patch_);
    // Waits until the server has handled the requests, so the patch has been drawn when the caller
    // goes on.
    XSync(display_, False);
}

Window X11Screen::findWindow(pid_t pid, const std::string& title) {
    const std::vector<Window> windows = findWindows(pid, title);
    return windows.empty() ? 0 : windows.front();
}

Window X11Screen::waitForWindow(pid_t pid, const std::string& title) {
    // 200 tries, 50 ms apart, give the window about 10 seconds to appear; after that the result is
    // 0.
    for (int i = 0; i < 200; ++i) {
        if (const Window window = findWindow(pid, title))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::vector<Window> X11Screen::findWindows(pid_t pid, const std::string& title) {
    // With True an atom is looked up but not created, so it is None until some client has made it.
    // The lookup is repeated on each call, which lets waitForWindow notice atoms that appear
    // later.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", True);
    const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", True);
    std::vector<Window> found;
    std::function<void(Window)> visit = [&](Window window) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // A window that vanished during the walk has no tree to report and is skipped.
        if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            bool ours = false;
            if (pidAtom != None &&
                XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data != nullptr && items == 1)
                ours = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
            if (data)
                XFree(data);
            // Cleared because the title may not be asked for below; the later XFree would
            // otherwise free the same memory twice.
            data = nullptr;
            bool match = false;
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && nameAtom != None &&
                XGetWindowProperty(display_, children[i], nameAtom, 0, 256, False, utf8, &type, &format, &items, &after,
                                   &data) == Success &&
                data != nullptr)
                match = std::string(reinterpret_cast<char*>(data), items) == title;
            if (data)
                XFree(data);
            if (match)
                found.push_back(children[i]);
            else
                visit(children[i]);
        }
        if (children)
            XFree(children);
    };
    visit(DefaultRootWindow(display_));
    return found;
}

std::vector<unsigned long> X11Screen::property32(Window window, const char* name) {
    std::vector<unsigned long> values;
    const Atom atom = XInternAtom(display_, name, True);
    if (atom == None)
        return values;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 items of any type. A missing property or one of another format leaves the
    // result empty, so callers check the size before indexing.
    if (XGetWindowProperty(display_, window, atom, 0, 64, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

void X11Screen::moveWindow(Window window, int x, int y) {
    XMoveWindow(display_, window, x, y);
    XRaiseWindow(display_, window);
    // This waits for the server only; a window manager that handles the move itself may still
    // carry it out later.
    XSync(display_, False);
}

void X11Screen::placeWindow(Window window, int x, int y, int width, int height) {
    XMoveResizeWindow(display_, window, x, y, unsigned(width), unsigned(height));
    XRaiseWindow(display_, window);
    XSync(display_, False);
}

std::pair<int, int> X11Screen::position(Window window) {
    int x = 0, y = 0;
    Window child = 0;
    // The window's own x and y are relative to its parent, which may be a window manager's frame,
    // so its corner is translated to root coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

void X11Screen::movePointer(int x, int y) {
    // With no source window the source rectangle is ignored, and x, y are absolute positions on
    // the root window.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
}

void X11Screen::click(Window window, int x, int y, unsigned button) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    Window child = 0;
    int localX = 0, localY = 0;
    // x and y come in as root coordinates; the event needs them relative to the window as well.
    // The real pointer does not move.
    XTranslateCoordinates(display_, DefaultRootWindow(display_), window, x, y, &localX, &localY, &child);
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display_;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display_);
        event.xbutton.x = localX;
        event.xbutton.y = localY;
        event.xbutton.x_root = x;
        event.xbutton.y_root = y;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        event.xbutton.time = CurrentTime;
        // X reports the buttons held just before the event: none for the press, the button itself
        // for its release.
        event.xbutton.state = type == ButtonRelease ? (button == 1 ? Button1Mask : Button3Mask) : 0;
        // The event goes to clients that selected this mask on the window; if there are none, True
        // passes it up to the ancestors.
        XSendEvent(display_, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(display_, False);
    }
}

void X11Screen::pressKey(Window window, unsigned long keysym) {
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display_;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display_);
        // Events carry keycodes, so the keysym is mapped through the server's keyboard layout. The
        // state stays 0: a keysym that needs Shift arrives as its key without Shift.
        event.xkey.keycode = XKeysymToKeycode(display_, keysym);
        event.xkey.same_screen = True;
        event.xkey.time = CurrentTime;
        XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        XSync(display_, False);
    }
}

LateDrawingWindow::LateDrawingWindow(int x, int y, int width, int height, uint32_t rgb,
                                     std::chrono::milliseconds delay)
    : display_(openDisplayPatiently()), rgb_(rgb), width_(width), height_(height) {
    if (display_ == nullptr)
        return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Without a background the server does not clear exposed parts, so they keep what was there
    // before until fill() paints them.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixmap | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    // The first fill comes at once. Mapping also queues an Expose, which the thread answers with
    // another fill after the delay.
    fill();
    // Started last: from here until the join in the destructor, only the thread uses this display
    // connection.
    thread_ = std::thread([this, delay] { run(delay); });
}

LateDrawingWindow::~LateDrawingWindow() {
    // The thread must have ended before the window and the connection go away. It looks at stop_
    // about every 10 ms; without a display it was never started.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (display_ == nullptr)
        return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void LateDrawingWindow::fill() {
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, rgb_); // a 24-bit TrueColor screen takes the value as it is
    XFillRectangle(display_, window_, gc, 0, 0, unsigned(width_), unsigned(height_));
    XFreeGC(display_, gc);
    XSync(display_, False);
}

void LateDrawingWindow::run(std::chrono::milliseconds delay) {
    using Clock = std::chrono::steady_clock;
    bool exposed = false;
    Clock::time_point due = Clock::now();
    while (!stop_) {
        // XNextEvent blocks on an empty queue, so it is called only while events are pending;
        // otherwise stop_ could go unnoticed.
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            // The delay runs from the first Expose, and later ones do not extend it. With a delay
            // of 200 ms, exposures at 0 and 150 ms share one fill at about 200 ms.
            if (event.type == Expose && !exposed) {
                exposed = true;
                due = Clock::now() + delay;
            }
        }
        if (exposed && Clock::now() >= due) {
            exposed = false;
            fill();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace orvane::test

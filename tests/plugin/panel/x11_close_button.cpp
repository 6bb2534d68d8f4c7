// Pressing a window's close button the way a window manager does.
#include "x11_close_button.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace orvane::test {

// Presses the window manager's close button of every top-level window of process `pid`
// (WM_DELETE_WINDOW, as a window manager sends it). Returns how many windows were asked.
int closeWindowsOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // With True the atom is only looked up. None means that no client has ever named it, so no
    // window can carry the property and the search is skipped.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    // Lists the direct children of the root window only. Windows nested deeper are not searched.
    if (pidAtom != None && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A missing property also returns Success, with no items, so the data and the count
            // are checked too.
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data != nullptr && items == 1) {
                // Xlib hands 32-bit property items back as C longs, eight bytes each on 64-bit
                // Linux, so a whole long is copied rather than four bytes.
                long owner = 0;
                std::memcpy(&owner, data, sizeof owner);
                XWindowAttributes attributes{};
                // Windows that are not shown are passed over and not counted.
                if (owner == pid && XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    XEvent event{};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = children[i];
                    event.xclient.message_type = protocols;
                    event.xclient.format = 32;
                    event.xclient.data.l[0] = long(deleteWindow);
                    event.xclient.data.l[1] = CurrentTime;
                    // With an empty event mask the event goes to the client that created the
                    // window, whatever events it has selected.
                    XSendEvent(display, children[i], False, NoEventMask, &event);
                    // Counts requests sent; the window may still be open when the function
                    // returns.
                    ++asked;
                }
            }
            // The property buffer belongs to the caller even when the window did not match.
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return asked;
}

} // namespace orvane::test

/* Presses a window's close box the way a window manager does: waits for a
 * window with the given title and sends it WM_DELETE_WINDOW.
 * Usage: x_close_window TITLE [TIMEOUT_SECONDS]. Exit 0 when sent. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/XWindowTitle.h"

static Window findWindow(Display* d, Window w, const char* title) {
    if (windowTitleIs(d, w, title)) return w;
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s TITLE [TIMEOUT]\n", argv[0]);
        return 2;
    }
    const int timeout = argc > 2 ? atoi(argv[2]) : 20;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "cannot open display\n");
        return 2;
    }
    Window w = 0;
    for (int i = 0; i < timeout * 10 && !w; ++i) {
        w = findWindow(d, DefaultRootWindow(d), argv[1]);
        if (!w) usleep(100000);
    }
    if (!w) {
        fprintf(stderr, "no window titled %s\n", argv[1]);
        XCloseDisplay(d);
        return 1;
    }
    /* Give the toolkit a moment to finish mapping the window. */
    usleep(300000);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}

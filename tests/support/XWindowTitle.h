/* Whether an X window carries the given title (UTF-8, _NET_WM_NAME, as GTK
 * sets it). For the small X tools of the tests and benchmarks, in C. */
#pragma once

#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

static inline int windowTitleIs(Display* d, Window w, const char* title) {
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    int same = 0;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        same = strcmp((const char*)data, title) == 0;
        XFree(data);
    }
    return same;
}

/* Finding a test window by its title, for the window tests' X tools. */
#ifndef QEL_TESTS_WINDOW_X11_FIND_H
#define QEL_TESTS_WINDOW_X11_FIND_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

/* The title as the window's name property holds it, of any text type. */
static int titled(Display* d, Window w, const char* title) {
    XTextProperty name;
    if (!XGetWMName(d, w, &name) || !name.value) return 0;
    int same = name.nitems == strlen(title) && memcmp(name.value, title, name.nitems) == 0;
    XFree(name.value);
    return same;
}

static Window find(Display* d, Window w, const char* title) {
    XWindowAttributes a;
    if (titled(d, w, title) && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    Window root, parent, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

#endif

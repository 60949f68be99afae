/* Waits for a shown window with the given title and asks it to close the
   way a window manager does (WM_DELETE_WINDOW). Exit 0 once sent, 1 when the
   window did not appear within the time limit.
   Arguments: title, seconds to wait for the window, seconds to let it run
   before the close (default 1). */
#include "x11_find.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int seconds = 0, run_for = 1;
    sscanf(argv[2], "%d", &seconds);
    if (argc > 3) sscanf(argv[3], "%d", &run_for);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    for (int tries = 0; tries < seconds * 10; ++tries) {
        Window w = find(d, DefaultRootWindow(d), argv[1]);
        if (w) {
            sleep((unsigned)run_for); /* let it run a few frames first */
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
            XFlush(d);
            XCloseDisplay(d);
            return 0;
        }
        usleep(100000);
    }
    XCloseDisplay(d);
    return 1;
}

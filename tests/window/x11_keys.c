/* Waits for a shown top-level window with the given title, then presses and
   lets go of each key named (X key names: Return, Escape, KP_Enter) as a
   keyboard does: each key goes to the window that has the keyboard's focus,
   whichever that is. Exit 0 once the keys are sent, 1 when the window did not
   appear within the time limit.
   Arguments: [--decoys] title, seconds to wait for the window, key names.
   --decoys first shows two other windows, as a desktop has them: one without
   a name, one whose name is as long as the title but not the same. */
#include "x11_find.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* To the focus window, as the server sends a key of the keyboard: a window
   without the focus never gets it. */
static void key(Display* d, KeySym sym, int type) {
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    XKeyEvent e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.display = d;
    e.window = focus;
    e.root = DefaultRootWindow(d);
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, sym);
    XSendEvent(d, InputFocus, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, (XEvent*)&e);
    XFlush(d);
}

static void show_decoy(Display* d, int x, const char* name) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, 10, 40, 40, 0, 0, 0);
    if (name) XStoreName(d, w, name);
    XMapWindow(d, w);
}

int main(int argc, char** argv) {
    const int decoys = argc > 1 && strcmp(argv[1], "--decoys") == 0;
    argv += decoys;
    argc -= decoys;
    if (argc < 3) return 2;
    int seconds = 0;
    sscanf(argv[2], "%d", &seconds);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    if (decoys) {
        char other[256];
        snprintf(other, sizeof other, "%s", argv[1]);
        size_t n = strlen(other);
        if (n > 0) other[n - 1] = other[n - 1] == 'x' ? 'y' : 'x';
        show_decoy(d, 10, NULL);
        show_decoy(d, 60, other);
        XSync(d, False);
    }
    for (int tries = 0; tries < seconds * 10; ++tries) {
        if (find(d, DefaultRootWindow(d), argv[1])) {
            usleep(500000); /* as a person would: a moment after it shows */
            for (int i = 3; i < argc; ++i) {
                KeySym sym = XStringToKeysym(argv[i]);
                key(d, sym, KeyPress);
                usleep(50000);
                key(d, sym, KeyRelease);
                usleep(200000);
            }
            XCloseDisplay(d);
            return 0;
        }
        usleep(100000);
    }
    XCloseDisplay(d);
    return 1;
}

#include "runtime/shell/error_box_focus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// libX11 as the system has it, loaded when needed: the program does not link
// it (SDL loads it the same way, and a display without X has none).
struct x11_functions {
    Display* (*open_display)(const char*);
    int (*close_display)(Display*);
    Window (*default_root_window)(Display*);
    Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned*);
    Status (*get_wm_name)(Display*, Window, XTextProperty*);
    int (*free)(void*);
    Status (*get_window_attributes)(Display*, Window, XWindowAttributes*);
    int (*set_input_focus)(Display*, Window, int, Time);
    int (*sync)(Display*, Bool);
    XErrorHandler (*set_error_handler)(XErrorHandler);
};

bool x11_load(x11_functions& x) {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    struct entry {
        void* slot;
        const char* name;
    };
    const entry entries[] = {
        {&x.open_display, "XOpenDisplay"},
        {&x.close_display, "XCloseDisplay"},
        {&x.default_root_window, "XDefaultRootWindow"},
        {&x.query_tree, "XQueryTree"},
        {&x.get_wm_name, "XGetWMName"},
        {&x.free, "XFree"},
        {&x.get_window_attributes, "XGetWindowAttributes"},
        {&x.set_input_focus, "XSetInputFocus"},
        {&x.sync, "XSync"},
        {&x.set_error_handler, "XSetErrorHandler"},
    };
    for (const entry& e : entries) {
        void* f = dlsym(library, e.name);
        if (!f) return false;  // the library stays loaded: the process ends soon after the box
        std::memcpy(e.slot, &f, sizeof f);
    }
    return true;
}

x11_functions x11;
std::thread helper;
std::atomic<bool> box_closed{false};
XErrorHandler handler_before = nullptr;

// A window that went away between two requests is no reason to end the
// process (the library's own handler would).
int ignore_error(Display*, XErrorEvent*) { return 0; }

bool titled(Display* d, Window w, const std::string& title) {
    XTextProperty name{};
    if (!x11.get_wm_name(d, w, &name) || !name.value) return false;
    const bool same = name.nitems == title.size() && std::memcmp(name.value, title.data(), title.size()) == 0;
    x11.free(name.value);
    return same;
}

// A shown window of that title among the root's children and their children
// (a window manager's frame holds the box one level down).
Window find_box(Display* d, Window under, const std::string& title, int depth) {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!x11.query_tree(d, under, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        if (x11.get_window_attributes(d, children[i], &a) && a.map_state == IsViewable && titled(d, children[i], title))
            found = children[i];
        else if (depth > 0)
            found = find_box(d, children[i], title, depth - 1);
    }
    if (children) x11.free(children);
    return found;
}

void give_keyboard(std::string title) {
    Display* d = x11.open_display(nullptr);
    if (!d) return;
    const Window root = x11.default_root_window(d);
    for (int tries = 0; tries < 100 && !box_closed; ++tries) {
        if (Window box = find_box(d, root, title, 1)) {
            x11.set_input_focus(d, box, RevertToPointerRoot, CurrentTime);
            x11.sync(d, False);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    x11.close_display(d);
}

}  // namespace

void error_box_focus_start(const char* title) {
    static const bool loaded = x11_load(x11);
    if (!loaded || helper.joinable()) return;
    box_closed = false;
    handler_before = x11.set_error_handler(ignore_error);
    helper = std::thread(give_keyboard, std::string(title));
}

void error_box_focus_stop() {
    if (!helper.joinable()) return;
    box_closed = true;
    helper.join();
    x11.set_error_handler(handler_before);
}

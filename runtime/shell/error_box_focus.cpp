#include "runtime/shell/error_box_focus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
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
bool handler_set = false;  // between a start and its stop

// SDL shows the box from a forked child. A fork taken while this thread is
// inside libX11 or the allocator leaves their locks held in the child, whose
// own libX11 calls then wait forever: the fork waits for the call to end.
std::mutex x_calls;
void fork_prepare() { x_calls.lock(); }
void fork_done() { x_calls.unlock(); }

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

// Each try holds `x_calls` through its library calls; the waits between
// tries do not. `started` is set once the thread's own start (which
// allocates) is over and its display is open, or found not to open.
std::atomic<bool> started{false};
bool no_display = false;

void give_keyboard(std::string title) {
    Display* d = nullptr;
    Window root = 0;
    {
        std::lock_guard<std::mutex> hold(x_calls);
        d = x11.open_display(nullptr);
        if (d) root = x11.default_root_window(d);
    }
    no_display = !d;
    started = true;
    started.notify_one();
    if (!d) return;
    for (int tries = 0; tries < 100 && !box_closed; ++tries) {
        {
            std::lock_guard<std::mutex> hold(x_calls);
            if (Window box = find_box(d, root, title, 1)) {
                x11.set_input_focus(d, box, RevertToPointerRoot, CurrentTime);
                x11.sync(d, False);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> hold(x_calls);
    x11.close_display(d);
}

}  // namespace

void error_box_focus_start(const char* title) {
    static const bool loaded = x11_load(x11) && pthread_atfork(fork_prepare, fork_done, fork_done) == 0;
    if (!loaded || handler_set) return;
    box_closed = false;
    handler_before = x11.set_error_handler(ignore_error);
    handler_set = true;
    started = false;
    helper = std::thread(give_keyboard, std::string(title));
    started.wait(false);  // the box's fork comes after the thread's start
    if (no_display) helper.join();  // and after its end, when it has nothing to do
}

void error_box_focus_stop() {
    if (!handler_set) return;
    box_closed = true;
    if (helper.joinable()) helper.join();
    x11.set_error_handler(handler_before);
    handler_set = false;
}

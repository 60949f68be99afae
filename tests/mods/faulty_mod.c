/* Mods that fail as a careless mod author's might: one that faults inside
   qel_mod_init, one that aborts there, one without the export, and ones
   that start well and fault later, in each entry point the program calls:
   a per-frame callback, a state-loaded callback, a hook (of the game's
   code-module relocation, European 0x800612b8) and a present callback; and
   two whose recursion never ends, in qel_mod_init and in a per-frame
   callback, so their own stack runs out. */
#include <stdlib.h>

#include "mod_api.h"

#ifndef MOD_NO_INIT
static const qel_mod_api* api;
#endif

#if defined(MOD_OVERFLOWS) || defined(MOD_FRAME_OVERFLOWS)
/* Each call keeps a frame of its own (the sum is taken after the call), so
   only the end of the stack stops it. */
static volatile int deeper = 1;
static int descend(int n) {
    volatile char frame[1024];
    frame[0] = (char)n;
    if (!deeper) return frame[0];
    return descend(n + 1) + frame[0];
}
#elif !defined(MOD_NO_INIT) && !defined(MOD_ABORTS)
/* A small aligned address (no mapped page there, and nothing for a sanitizer
   to report before the fault). */
static void fault(void) {
    volatile int* nowhere = (volatile int*)(uintptr_t)(api->version * 16);
    *nowhere = 1;
}
#endif

#if defined(MOD_OVERFLOWS)
__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    return descend(0);
}
#elif defined(MOD_FRAME_OVERFLOWS)
static void callback(void) { descend(0); }

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    a->on_frame(callback);
    return 1;
}
#elif defined(MOD_FAULTS) || defined(MOD_ABORTS)
__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    a->log("about to fail");
#ifdef MOD_FAULTS
    fault();
#else
    abort();
#endif
    return 1;
}
#elif defined(MOD_FRAME_FAULTS) || defined(MOD_LOADED_FAULTS)
static void callback(void) { fault(); }

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
#ifdef MOD_FRAME_FAULTS
    a->on_frame(callback);
#else
    a->on_state_loaded(callback);
#endif
    return 1;
}
#elif defined(MOD_HOOK_FAULTS)
static void hook(qel_guest_context* ctx, qel_guest_body body) {
    (void)ctx;
    (void)body;
    fault();
}

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    return a->hook(0x800612b8u, hook);
}
#elif defined(MOD_PRESENT_FAULTS)
static void present(double deadline) {
    (void)deadline;
    fault();
}

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    a->set_present_callback(present);
    return 1;
}
#else
__attribute__((visibility("default"))) int qel_mod_start(const qel_mod_api* a) { return a != 0; }
#endif

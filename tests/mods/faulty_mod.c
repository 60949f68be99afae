/* Mods that fail as a careless mod author's might: one that faults inside
   qel_mod_init, one that aborts there, and one without the export. */
#include <stdlib.h>

#include "mod_api.h"

#if defined(MOD_FAULTS) || defined(MOD_ABORTS)
__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    a->log("about to fail");
#ifdef MOD_FAULTS
    /* A small aligned address (no mapped page there, and nothing for a
       sanitizer to report before the fault). */
    volatile int* nowhere = (volatile int*)(uintptr_t)(a->version * 16);
    *nowhere = 1;
#else
    abort();
#endif
    return 1;
}
#else
__attribute__((visibility("default"))) int qel_mod_start(const qel_mod_api* a) { return a != 0; }
#endif

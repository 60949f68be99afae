/* Runs forever, as a game does: the run ends at the frame limit. */
#include "guest.h"

int guest_main(u32* out) {
    volatile u32* counter = out;
    for (;;) *counter += 1;
    return 0;
}

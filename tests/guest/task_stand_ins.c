/* Only installs the task stand-ins, for tests whose tasks are native. */
#include "task_stand_ins.h"

int guest_main(u32* out) {
    (void)out;
    install_task_stand_ins();
    return 0;
}

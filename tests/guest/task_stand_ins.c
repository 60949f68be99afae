/* Only installs the task stand-ins (task_stand_ins.S), for tests whose tasks
   are native. */
#include "guest.h"

void install_task_stand_ins(void);

int guest_main(u32* out) {
    (void)out;
    install_task_stand_ins();
    return 0;
}

/* Game-style tasks as interpreted guest code: they call the task functions by
   their guest addresses and keep state in registers and on the guest stack
   across yields. The results are a trace of what ran, in order. */
#include "guest.h"

void install_task_stand_ins(void); /* task_stand_ins.S */

typedef struct task_record {
    u16 flags;
    u16 spare;
    u32 resume;
    u32 s[8];
    u32 fp;
    s16 capacity;
    u16 saved_size;
    u32 saved;
} task_record;

typedef void (*task_function)(u32);
#define task_create ((void (*)(task_record*, task_function, u32))0x80035a74)
#define task_resume ((void (*)(task_record*))0x80035b10)
#define task_exit ((void (*)(task_function, u32))0x80035be4)
#define task_yield ((void (*)(void))0x80035c68)
#define current_task (*(task_record* volatile*)0x800efcd4)
#define task_scheduler_sp (*(volatile u32*)0x800cbe04)

static u32* trace;
static int traced;
static task_record a, b;

static void note(u32 v) { trace[traced++] = v; }

/* Keeps its sum in a saved register and a copy on its stack. */
static void counter(u32 start) {
    volatile u32 on_stack[4];
    u32 i, sum = start;
    for (i = 0; i < 3; i++) {
        on_stack[i] = sum;
        note(0x100 + sum);
        task_yield();
        sum += on_stack[i] + 1;
    }
    note(0x100 + sum);
}

/* Resumes from a different stack depth each time: the task's stack is put
   back relative to the new scheduler frame. */
static void resume_at_depth(task_record* t, int depth) {
    volatile u32 pad[8];
    pad[0] = depth;
    if (depth > 0)
        resume_at_depth(t, depth - 1);
    else
        task_resume(t);
    note(0x700 + pad[0]);
}

static void inner(u32 x) {
    note(0x200 + x);
    task_yield();
    note(0x210 + x);
}

static void outer(u32 x) {
    task_create(&b, inner, x);
    note(current_task == &a ? 0x300 : 0xbad);
    task_yield();
    task_resume(&b);
    note(b.flags);
    note(current_task == &a ? 0x301 : 0xbad);
}

static void exit_target(u32 x) {
    note(0x400 + x);
    task_yield();
    note(0x410 + x);
}

static void exiting(u32 x) {
    note(0x500 + x);
    task_exit(exit_target, x + 1);
    note(0xbad);
}

int guest_main(u32* out) {
    trace = out;
    traced = 0;
    install_task_stand_ins();
    current_task = (task_record*)0x80001234;
    task_scheduler_sp = 0x80005678;

    a.flags = 0x20; /* an owner's bit stays */
    task_create(&a, counter, 5);
    note(a.flags);
    note(current_task == (task_record*)0x80001234 && task_scheduler_sp == 0x80005678 ? 0x600 : 0xbad);
    resume_at_depth(&a, 1);
    resume_at_depth(&a, 3);
    resume_at_depth(&a, 0);
    note(a.flags);
    a.flags = 0x1 | 0x10; /* suspended: resume does nothing */
    task_resume(&a);
    note(a.flags);

    a.flags = 0;
    task_create(&a, outer, 7);
    task_resume(&a);
    note(a.flags);

    task_create(&a, exiting, 9);
    task_resume(&a);
    note(a.flags);
    note(current_task == (task_record*)0x80001234 && task_scheduler_sp == 0x80005678 ? 0x601 : 0xbad);
    return traced;
}

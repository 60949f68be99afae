/* Firmware calls through the A/B/C vectors: console output, string and memory
   routines, events, and interrupts taken through the handler chains and the
   HookEntryInt resume. A native test function at 0x800e0400 raises the
   interrupt bits it is given and enters the firmware's interrupt entry. */
#include "guest.h"

/* Calls the firmware's routines one after another and writes what they return to the result words,
   so a result is known by its position and a new check shifts those after it. Text output goes to
   the console instead. For events and interrupts, callbacks count their runs in static counters,
   which guest_main copies out soon after each delivery, before the next one changes them. Events,
   chains and the hook must be set up before the interrupt is raised. */
int fw_abs(int);
int fw_atoi(const char*);
char* fw_strcat(char*, const char*);
int fw_strcmp(const char*, const char*);
int fw_strncmp(const char*, const char*, int);
char* fw_strcpy(char*, const char*);
char* fw_strncpy(char*, const char*, int);
int fw_strlen(const char*);
char* fw_strchr(const char*, int);
char* fw_strrchr(const char*, int);
int fw_toupper(int);
int fw_memcmp(const void*, const void*, int);
void* fw_memcpy(void*, const void*, int);
void* fw_memset(void*, int, int);
void* fw_memmove(void*, const void*, int);
void* fw_memchr(const void*, int, int);
int fw_rand(void);
void fw_srand(u32);
void fw_putchar(int);
void fw_puts(const char*);
void fw_printf(const char*, ...);
void fw_deliver_event(u32, u32);
u32 fw_open_event(u32, u32, u32, void (*)(void));
int fw_close_event(u32);
int fw_wait_event(u32);
int fw_test_event(u32);
int fw_enable_event(u32);
void fw_return_from_exception(void);
void fw_hook_entry_int(u32*);
void fw_tty_write(const char*);
int fw_enqueue_irq(int, u32*);
u32 fw_dequeue_irq(int, u32*);
void hook_resume(void);

static void (*const raise_interrupt)(u32 bits) = (void (*)(u32))0x800e0400;

u32 hook_v0;
static u32 event_calls, verifier_calls, handler_calls, handler_arg, hook_calls, after_return;
static u32 hook_buffer[12];
static u32 hook_stack[256];
static u32 chain_a[3], chain_b[3], chain_c[3];

static void on_event(void) { ++event_calls; }
static int verifier_yes(void) { ++verifier_calls; return 7; }
static int verifier_no(void) { ++verifier_calls; return 0; }
/* The argument is the verifier's return value, so a 7 here shows that verifier_yes's result was
   passed on. */
static void handler(int a) { ++handler_calls; handler_arg = a; }

void hook_body(void) {
    /* Counting and printing come first because control does not come back from
       fw_return_from_exception. */
    ++hook_calls;
    fw_printf("hook %d\n", hook_v0);
    fw_return_from_exception();
    ++after_return;  /* never reached: the firmware leaves the handler */
}

int guest_main(u32* out) {
    int n = 0;
    char a[64], b[64];

    /* console output */
    fw_printf("value %d %x %s %5.2f %c%%\n", -5, 0xbeef, "str", 1.5, 'z');
    /* The star takes two arguments, width 5 and value 42, which leaves 0x1234 for the pointer. */
    fw_printf("long %ld %lx star [%*d] ptr %p odd %q %n end\n", 12, 0xab, 5, 42, 0x1234);
    fw_printf("six %d %d %d %d %d %d\n", 1, 2, 3, 4, 5, 6);
    fw_printf("wide [%600d]\n", 9);
    /* The format ends right after the percent sign, so the newline has to be sent separately. */
    fw_printf("trailing %");
    fw_putchar('\n');
    fw_puts("hello");
    fw_puts("");
    fw_tty_write("part ");
    fw_tty_write("one\r\n");

    /* strings and memory */
    out[n++] = fw_abs(-17);
    out[n++] = fw_atoi("  -1234xyz");
    out[n++] = fw_strlen("firmware");
    out[n++] = fw_strcmp("abc", "abd");
    /* Tells signed from unsigned comparison: 0x80 is 128 as an unsigned byte, above 1, but -128 as
       a signed one, below it. */
    out[n++] = fw_strcmp("a\x80", "a\x01");
    out[n++] = fw_strncmp("abcX", "abcY", 3);
    fw_strcpy(a, "left");
    fw_strcat(a, "+right");
    out[n++] = fw_strcmp(a, "left+right");
    const char* s = "path/to/file";
    out[n++] = fw_strchr(s, '/') - s;
    out[n++] = fw_strrchr(s, '/') - s;
    out[n++] = fw_strchr(s, 0) - s;
    out[n++] = fw_strchr(s, 'q') == 0;
    /* The fill shows where the copy stops: with standard zero padding, b[2] to b[5] become 0 and
       the word is 0x6261, while b[6] keeps its 'x'. */
    fw_memset(b, 'x', 8);
    fw_strncpy(b, "ab", 6);
    out[n++] = b[0] | b[1] << 8 | b[2] << 16 | b[5] << 24;
    out[n++] = b[6];
    fw_memcpy(a, "0123456789", 11);
    /* Source and destination overlap. A plain forward copy would reread bytes it had just written
       and give 0101010789 instead of 0101234789. */
    fw_memmove(a + 2, a, 5);
    out[n++] = fw_memcmp(a, "0101234789", 10);
    out[n++] = (char*)fw_memchr(a, '7', 10) - a;
    out[n++] = fw_toupper('q');
    fw_srand(1);
    out[n++] = fw_rand();
    out[n++] = fw_rand();

    /* events */
    u32 mark = fw_open_event(0xf0000011, 4, 0x2000, 0);
    /* Same class and spec as the first event, so one delivery reaches both: this one calls
       on_event, the other is only marked for polling. */
    u32 call = fw_open_event(0xf0000011, 4, 0x1000, on_event);
    out[n++] = mark;
    out[n++] = fw_wait_event(mark);      /* disabled: 0 at once */
    fw_enable_event(mark);
    fw_enable_event(call);
    fw_deliver_event(0xf0000011, 4);
    out[n++] = event_calls;
    out[n++] = fw_test_event(mark);
    /* Tested twice because a successful test consumes the delivery: 1, then 0. */
    out[n++] = fw_test_event(mark);
    fw_deliver_event(0xf0000011, 4);
    out[n++] = fw_wait_event(mark);      /* already delivered: 1 */
    fw_close_event(call);
    fw_deliver_event(0xf0000011, 4);
    out[n++] = event_calls;

    /* interrupts: a counter event, two chains and the hook */
    u32 vblank = fw_open_event(0xf2000003, 2, 0x2000, 0);
    fw_enable_event(vblank);
    chain_a[1] = (u32)handler;
    chain_a[2] = (u32)verifier_yes;
    chain_b[1] = (u32)handler;
    chain_b[2] = (u32)verifier_no;
    /* Each element holds its handler in word 1 and its verifier in word 2. The handler runs only
       if the verifier returns nonzero, so one interrupt gives two verifier calls but one handler
       call. */
    fw_enqueue_irq(0, chain_a);
    fw_enqueue_irq(2, chain_b);
    hook_buffer[0] = (u32)hook_resume;
    /* The stack grows down, so the hook starts near the top of its own array, with six words left
       above for its callees' argument area. */
    hook_buffer[1] = (u32)&hook_stack[250];
    fw_hook_entry_int(hook_buffer);
    raise_interrupt(1);                 /* vertical blank */
    out[n++] = fw_test_event(vblank);
    out[n++] = verifier_calls;
    out[n++] = handler_calls;
    out[n++] = handler_arg;
    out[n++] = hook_calls;
    out[n++] = hook_v0;
    out[n++] = after_return;
    out[n++] = fw_dequeue_irq(1, chain_c);  /* not in its chain */
    /* With chain_b gone, the next interrupt runs only verifier_yes, taking verifier_calls from 2
       to 3. */
    out[n++] = fw_dequeue_irq(2, chain_b) == (u32)chain_b;
    raise_interrupt(1);
    out[n++] = verifier_calls;
    out[n++] = hook_calls;
    return n;
}

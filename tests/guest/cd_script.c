/* Drives the CD-ROM drive through its four registers as a game's disc library
   does, following a script of operations the test writes to 0x80170000:
   commands with their first and second responses, sector reads by DMA
   channel 3, CD audio volumes, waits for an interrupt type, and progress
   checks with GetlocP while CD audio plays. Interrupts are taken by polling
   I_STAT bit 2, or, after OP_INTERRUPTS, by a handler in the firmware's
   interrupt chain (C(02h)) that the firmware's interrupt entry runs.

   Every interrupt taken is logged as three words: type | length << 8 |
   command << 16 | op << 24 (op bit 7 set: a data-ready interrupt that
   arrived while a command waited for its own responses), then response
   bytes 0-3 and 4-7. The last word is the number of interrupt handler calls. */
#include "guest.h"

#define REG8(a) (*(volatile u8*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define CD_INDEX REG8(0x1f801800)
#define CD_REG1 REG8(0x1f801801)
#define CD_REG2 REG8(0x1f801802)
#define CD_REG3 REG8(0x1f801803)
#define I_STAT REG32(0x1f801070)
#define I_MASK REG32(0x1f801074)
#define DPCR REG32(0x1f8010f0)
#define MADR3 REG32(0x1f8010b0)
#define BCR3 REG32(0x1f8010b4)
#define CHCR3 REG32(0x1f8010b8)

#define SCRIPT ((const volatile u32*)0x80170000)

enum {
    OP_END,
    OP_COMMAND,     /* cmd | params << 8 | responses << 16, params packed in the next word */
    OP_READ,        /* sectors, destination, read command: data sectors by DMA */
    OP_PLAY_UNTIL,  /* sectors: GetlocP until the track position reaches them */
    OP_WAIT,        /* interrupt type */
    OP_VOLUME,      /* L->L | L->R << 8 | R->R << 16 | R->L << 24 */
    OP_INTERRUPTS,  /* take interrupts through the firmware from here on */
};

struct response {
    u8 type, length, bytes[16];
};

int fw_enqueue_irq(int priority, u32* element);
__asm__(".set push\n.set noreorder\n.text\n.globl fw_enqueue_irq\nfw_enqueue_irq:\n"
        "  li $t2, 0xc0\n  jr $t2\n  li $t1, 0x02\n.set pop\n");

static u32* log_out;
static int log_count;
static u8 last_command;
static int current_op;

/* The sectors an OP_READ still waits for and where the next one goes. */
static volatile u32 sectors_left;
static volatile u32 sector_destination;

/* Interrupt mode: responses the handler took, in order. */
static int interrupt_mode;
static struct response taken[16];
static volatile u32 taken_written, taken_read, handler_calls;
static u32 chain_element[3];

static void log_response(const struct response* r, int stray) {
    u32* e = log_out + 3 * log_count++;
    e[0] = r->type | r->length << 8 | last_command << 16 | (current_op | (stray ? 0x80 : 0)) << 24;
    e[1] = r->bytes[0] | r->bytes[1] << 8 | r->bytes[2] << 16 | (u32)r->bytes[3] << 24;
    e[2] = r->bytes[4] | r->bytes[5] << 8 | r->bytes[6] << 16 | (u32)r->bytes[7] << 24;
}

/* The drive's pending response, its sector when one is wanted, then the
   acknowledge of both the drive and the interrupt controller. The sector is
   taken before the acknowledge: the next queued response brings the next one. */
static void take_response(struct response* r) {
    int i;
    CD_INDEX = 1;
    r->type = CD_REG3 & 7;
    r->length = 0;
    for (i = 0; i < 16; ++i) r->bytes[i] = 0;
    while ((CD_INDEX & 0x20) && r->length < 16) r->bytes[r->length++] = CD_REG1;
    if (r->type == 1 && sectors_left) {
        CD_INDEX = 0;
        CD_REG3 = 0x80; /* want data */
        MADR3 = sector_destination;
        BCR3 = 0x00010200; /* one block of 512 words */
        CHCR3 = 0x11000000;
        while (CHCR3 & 0x01000000) {
        }
        sector_destination += 2048;
        --sectors_left;
    }
    CD_INDEX = 1;
    CD_REG3 = 0x1f;
    I_STAT = ~4u;
}

static int verifier(void) { return (I_STAT & I_MASK & 4) != 0; }

static void handler(int unused) {
    (void)unused;
    ++handler_calls;
    take_response(&taken[taken_written % 16]);
    ++taken_written;
}

static void next_response(struct response* r) {
    if (interrupt_mode) {
        while (taken_read == taken_written) {
        }
        __asm__ volatile("" : : : "memory"); /* the handler filled the entry */
        *r = taken[taken_read % 16];
        ++taken_read;
        return;
    }
    while (!(I_STAT & 4)) {
    }
    take_response(r);
}

static void send_command(u8 command, u32 params, int count) {
    int i;
    while (CD_INDEX & 0x80) {
    } /* busy with the previous command */
    CD_INDEX = 0;
    for (i = 0; i < count; ++i) CD_REG2 = (u8)(params >> (8 * i));
    CD_REG1 = command;
    last_command = command;
}

/* A command and its responses; data-ready interrupts of a read still running
   are logged as strays and do not count. Error responses end the wait. */
static void command(u8 cmd, int param_count, u32 params, int responses) {
    struct response r;
    send_command(cmd, params, param_count);
    while (responses > 0) {
        next_response(&r);
        log_response(&r, r.type == 1);
        if (r.type == 1) continue;
        --responses;
        if (r.type == 5) break;
    }
}

static u32 bcd(u8 v) { return (v >> 4) * 10 + (v & 15); }

int guest_main(u32* out) {
    const volatile u32* s = SCRIPT;
    struct response r;
    log_out = out;
    log_count = 0;
    DPCR |= 0x8000; /* DMA channel 3 on */
    for (;;) {
        u32 op = *s++;
        current_op = op;
        if (op == OP_END) break;
        if (op == OP_COMMAND) {
            u32 w = *s++;
            u32 params = *s++;
            command(w & 0xff, (w >> 8) & 0xff, params, w >> 16);
        } else if (op == OP_READ) {
            u32 count = *s++;
            sector_destination = *s++;
            u32 read_command = *s++;
            sectors_left = count;
            command(read_command, 0, 0, 1);
            while (sectors_left) {
                next_response(&r);
                log_response(&r, 0);
            }
        } else if (op == OP_PLAY_UNTIL) {
            u32 sectors = *s++;
            for (;;) {
                send_command(0x11, 0, 0);
                do {
                    next_response(&r);
                } while (r.type == 1);
                if ((bcd(r.bytes[2]) * 60 + bcd(r.bytes[3])) * 75 + bcd(r.bytes[4]) >= sectors) break;
            }
            log_response(&r, 0);
        } else if (op == OP_WAIT) {
            u32 type = *s++;
            do {
                next_response(&r);
                log_response(&r, r.type != type);
            } while (r.type != type);
        } else if (op == OP_VOLUME) {
            u32 v = *s++;
            CD_INDEX = 2;
            CD_REG2 = (u8)v;         /* L->L */
            CD_REG3 = (u8)(v >> 8);  /* L->R */
            CD_INDEX = 3;
            CD_REG1 = (u8)(v >> 16); /* R->R */
            CD_REG2 = (u8)(v >> 24); /* R->L */
            CD_REG3 = 0x20;          /* apply */
        } else if (op == OP_INTERRUPTS) {
            u32 sr;
            chain_element[1] = (u32)handler;
            chain_element[2] = (u32)verifier;
            fw_enqueue_irq(0, chain_element);
            interrupt_mode = 1;
            I_MASK = 4;
            __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
            sr |= 0x401;
            __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
        } else {
            break;
        }
    }
    out[3 * log_count] = handler_calls;
    return 3 * log_count + 1;
}

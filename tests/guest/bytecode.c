/* A speed workload: a stack machine's byte-code interpreter (its dispatch a
   dense switch, which the compiler turns into a jump table), running small
   programs: a prime sieve count, a Collatz walk and a checksum of a table.
   The rounds come from the first result word when the caller put one there,
   else a run of about a billion guest instructions. */
#include "guest.h"

/* The values run from 0 without gaps. op_count has no case in the interpreter and would end in its
   default. */
enum {
    op_push, op_load, op_store, op_add, op_sub, op_mul, op_and, op_xor, op_shl, op_shr,
    op_lt, op_eq, op_jump, op_jump_if_zero, op_jump_if, op_dup, op_drop, op_swap,
    op_load_array, op_store_array, op_increment, op_halt, op_count
};

/* The opcode takes the low 8 bits and the argument the upper 24: CODE(op_store, 1) is 0x102. */
#define CODE(op, arg) ((op) | (u32)(arg) << 8)

/* Shared by the programs and kept between runs: the sieve's marks are what the checksum reads. */
static u32 memory[4096];

/* Runs until op_halt or an unknown opcode. sp is the number of values on the stack, and nothing
   checks it, so a program must keep its pushes and pops in balance and within 64 entries. */
static u32 __attribute__((noinline)) run(const u32* code, u32* locals) {
    u32 stack[64];
    int sp = 0;
    int pc = 0;
    for (;;) {
        /* pc already points past this word when the switch runs. Jump arguments are absolute word
           indices, the numbers in the programs' comments. */
        const u32 word = code[pc++];
        /* The cast comes before the shift, so the argument is sign-extended from 24 bits. */
        const s32 arg = (s32)word >> 8;
        switch (word & 0xff) {
        case op_push: stack[sp++] = (u32)arg; break;
        case op_load: stack[sp++] = locals[arg]; break;
        case op_store: locals[arg] = stack[--sp]; break;
        case op_add: --sp; stack[sp - 1] += stack[sp]; break;
        /* The right operand is on top: pushing 5 and then 3 leaves 2. The shifts and op_lt use the
           same order. */
        case op_sub: --sp; stack[sp - 1] -= stack[sp]; break;
        case op_mul: --sp; stack[sp - 1] *= stack[sp]; break;
        case op_and: --sp; stack[sp - 1] &= stack[sp]; break;
        case op_xor: --sp; stack[sp - 1] ^= stack[sp]; break;
        case op_shl: --sp; stack[sp - 1] <<= stack[sp] & 31; break;
        case op_shr: --sp; stack[sp - 1] >>= stack[sp] & 31; break;
        case op_lt: --sp; stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
        case op_eq: --sp; stack[sp - 1] = stack[sp - 1] == stack[sp]; break;
        case op_jump: pc = arg; break;
        case op_jump_if_zero: if (!stack[--sp]) pc = arg; break;
        case op_jump_if: if (stack[--sp]) pc = arg; break;
        case op_dup: stack[sp] = stack[sp - 1]; ++sp; break;
        case op_drop: --sp; break;
        case op_swap: { u32 t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
        case op_load_array: stack[sp - 1] = memory[stack[sp - 1] & 4095]; break;
        /* The index is on top and the value beneath it, so programs push the value first. The mask
           keeps the index inside the 4096 words. */
        case op_store_array: sp -= 2; memory[stack[sp + 1] & 4095] = stack[sp]; break;
        case op_increment: locals[arg]++; break;
        /* An empty stack gives 0. */
        case op_halt: return sp ? stack[sp - 1] : 0;
        /* The low byte of the result tells which opcode was not known. */
        default: return 0xdead0000u | (word & 0xff);
        }
    }
}

/* Counts the primes below locals[0] with a sieve in `memory`. */
static const u32 sieve[] = {
    /* 0 */ CODE(op_push, 2), CODE(op_store, 1),               /* i = 2 */
    /* 2 */ CODE(op_load, 1), CODE(op_load, 0), CODE(op_lt, 0), CODE(op_jump_if_zero, 12),
    /* 6 */ CODE(op_push, 0), CODE(op_load, 1), CODE(op_store_array, 0), /* memory[i] = 0 */
    /* 9 */ CODE(op_increment, 1), CODE(op_jump, 2), CODE(op_halt, 0),
    /* 12 */ CODE(op_push, 0), CODE(op_store, 3),              /* count = 0 */
    CODE(op_push, 2), CODE(op_store, 1),                       /* i = 2 */
    /* 16 */ CODE(op_load, 1), CODE(op_load, 0), CODE(op_lt, 0), CODE(op_jump_if_zero, 44),
    /* 20 */ CODE(op_load, 1), CODE(op_load_array, 0), CODE(op_jump_if, 41),
    /* 23 */ CODE(op_increment, 3),
    /* 24 */ CODE(op_load, 1), CODE(op_dup, 0), CODE(op_add, 0), CODE(op_store, 2), /* j = 2i */
    /* 28 */ CODE(op_load, 2), CODE(op_load, 0), CODE(op_lt, 0), CODE(op_jump_if_zero, 41),
    /* 32 */ CODE(op_push, 1), CODE(op_load, 2), CODE(op_store_array, 0),
    /* 35 */ CODE(op_load, 2), CODE(op_load, 1), CODE(op_add, 0), CODE(op_store, 2), CODE(op_jump, 28),
    /* 40 */ CODE(op_halt, 0),
    /* 41 */ CODE(op_increment, 1), CODE(op_jump, 16), CODE(op_halt, 0),
    /* 44 */ CODE(op_load, 3), CODE(op_halt, 0),
};

/* The sum of the Collatz walk lengths of 1 .. locals[0]. */
static const u32 collatz[] = {
    /* 0 */ CODE(op_push, 0), CODE(op_store, 4), CODE(op_push, 1), CODE(op_store, 1),
    /* 4 */ CODE(op_load, 1), CODE(op_load, 0), CODE(op_lt, 0), CODE(op_jump_if_zero, 36),
    /* 8 */ CODE(op_load, 1), CODE(op_store, 2),
    /* 10 */ CODE(op_load, 2), CODE(op_push, 1), CODE(op_eq, 0), CODE(op_jump_if, 33),
    /* 14 */ CODE(op_increment, 4),
    /* 15 */ CODE(op_load, 2), CODE(op_push, 1), CODE(op_and, 0), CODE(op_jump_if, 25),
    /* 19 */ CODE(op_load, 2), CODE(op_push, 1), CODE(op_shr, 0), CODE(op_store, 2), CODE(op_jump, 10),
    /* 24 */ CODE(op_halt, 0),
    /* 25 */ CODE(op_load, 2), CODE(op_push, 3), CODE(op_mul, 0), CODE(op_push, 1), CODE(op_add, 0),
    /* 30 */ CODE(op_store, 2), CODE(op_jump, 10), CODE(op_halt, 0),
    /* 33 */ CODE(op_increment, 1), CODE(op_jump, 4), CODE(op_halt, 0),
    /* 36 */ CODE(op_load, 4), CODE(op_halt, 0),
};

/* A shift-and-xor checksum of memory[0 .. locals[0]). */
static const u32 checksum[] = {
    /* 0 */ CODE(op_push, 0x1234), CODE(op_store, 2), CODE(op_push, 0), CODE(op_store, 1),
    /* 4 */ CODE(op_load, 1), CODE(op_load, 0), CODE(op_lt, 0), CODE(op_jump_if_zero, 26),
    /* 8 */ CODE(op_load, 2), CODE(op_push, 5), CODE(op_shl, 0), CODE(op_load, 2), CODE(op_push, 27),
    /* 13 */ CODE(op_shr, 0), CODE(op_xor, 0),
    /* 15 */ CODE(op_load, 1), CODE(op_load_array, 0), CODE(op_add, 0), CODE(op_load, 1), CODE(op_xor, 0),
    /* 20 */ CODE(op_store, 2), CODE(op_increment, 1), CODE(op_jump, 4), CODE(op_halt, 0), CODE(op_halt, 0),
    /* 25 */ CODE(op_halt, 0),
    /* 26 */ CODE(op_load, 2), CODE(op_halt, 0),
};

int guest_main(u32* out) {
    /* The first word is both input and output, so it has to be read before any result is written. */
    const u32 rounds = out[0] ? out[0] : 125;
    u32 total = 0;
    int n = 0;
    for (u32 r = 0; r < rounds; ++r) {
        /* Fresh zeros each round. The three programs share these slots, and each sets its own
           counters before reading them. */
        u32 locals[8] = {0};
        /* The limit runs from 3000 to 3700, below the 4096 words of memory. The sieve clears only
           up to its limit, so after a round with 3700 the entries from 3000 up are still there in
           the next round with 3000 and go into its checksum. */
        locals[0] = 3000 + (r & 7) * 100;
        const u32 primes = run(sieve, locals);
        /* The program's loop compares with less-than, so round 0 walks the numbers 1 to 299. */
        locals[0] = 300 + (r & 15);
        const u32 steps = run(collatz, locals);
        locals[0] = 4096;
        const u32 sum = run(checksum, locals);
        /* Rotates the total left by 3 before adding, so the order of the rounds matters; the two
           shifted parts share no bits, which lets the xor join them. */
        total = (total << 3 ^ total >> 29) + (primes ^ steps ^ sum);
        /* Keeps the triples of the first 16 rounds, 48 words. Later rounds show only in the total,
           which makes the 49th. */
        if (n < 48) {
            out[n++] = primes;
            out[n++] = steps;
            out[n++] = sum;
        }
    }
    out[n++] = total;
    return n;
}

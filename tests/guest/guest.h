/* Shared by the guest test programs. Each program defines guest_main, which
   writes its results as words to `out` and returns how many it wrote. On the
   console build crt0 passes 0x80180000 and stores the count at 0x8017fffc;
   the Linux reference build prints them. */
#ifndef GUEST_H
#define GUEST_H
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;

int guest_main(u32* out);

/* A small generator so programs cover many operand values. */
static inline u32 next_random(u32* state) {
    *state = *state * 1103515245u + 12345u;
    return *state ^ (*state >> 13);
}
#endif

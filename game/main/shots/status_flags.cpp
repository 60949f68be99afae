// The status flag word and the second status word.
#include "game/declarations/main/shots/shots.h"
#include "runtime/core/events.h"

// This is the one routine here that resets both words; the others work on a single word each.
GUEST_FUNCTION(0x8006be14, status_flags_init, () -> void) {
    charge(ctx, 4);
    status_flag_word.set(ctx, 0);
    status_word_2.set(ctx, 0);
}

// Despite the name, status_word_2 keeps its value here.
GUEST_FUNCTION(0x8006be24, status_flags_clear_all, (u32 ignored) -> void) {
    (void)ignored;
    charge(ctx, 3);
    status_flag_word.set(ctx, 0);
}

// Returns the word as stored after the clear: word 7 with mask 2 gives 5.
GUEST_FUNCTION(0x8006be30, status_flags_clear, (u32 mask) -> u32) {
    charge(ctx, 6);
    const u32 word = status_flag_word(ctx) & ~mask;
    status_flag_word.set(ctx, word);
    return word;
}

GUEST_FUNCTION(0x8006be48, status_flags_set, (u32 mask) -> u32) {
    charge(ctx, 6);
    const u32 word = status_flag_word(ctx) | mask;
    status_flag_word.set(ctx, word);
    return word;
}

// One matching bit is enough for 1, and a mask of 0 gives 0.
GUEST_FUNCTION(0x8006be60, status_flags_test, (u32 mask) -> u32) {
    charge(ctx, 5);
    return (status_flag_word(ctx) & mask) != 0 ? 1 : 0;
}

GUEST_FUNCTION(0x8006be74, status_flags2_clear, () -> void) {
    charge(ctx, 3);
    status_word_2.set(ctx, 0);
}

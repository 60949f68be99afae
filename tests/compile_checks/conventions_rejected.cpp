// Mistakes the game-code conventions reject at compile time. Each case below is
// compiled on its own by expect_rejected.sh, which wants it to fail with the
// message named on its line; case 0 is the same code without a mistake and
// must compile.
#include "game/kernel/archive.h"
#include "game/kernel/heap.h"
#include "game/library/cd_lib.h"
#include "game/records/guest_global.h"

struct checked_record : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, first, 0);
#if CASE == 1  // expect: field misaligned or outside the record
    GUEST_FIELD(u32, misaligned, 2);
#elif CASE == 2  // expect: field misaligned or outside the record
    GUEST_FIELD(u32, beyond, 8);
#elif CASE == 3  // expect: field type must be u8, s8, u16, s16, u32 or s32
    GUEST_FIELD(u64, wide, 0);
#elif CASE == 4  // expect: array misaligned or outside the record
    GUEST_ARRAY(u16, halves, 4, 3);
#endif
    using guest_record::guest_record;
};

#if CASE == 5  // expect: gp offset and address disagree
GUEST_GP_GLOBAL(u32, wrong_gp_global, 3232, 0x800f08b4);
#elif CASE == 6  // expect: address misaligned for its type
GUEST_GLOBAL(u32, misaligned_global, 0x80100002);
#elif CASE == 7  // expect: outside RAM and scratchpad
GUEST_GLOBAL(u32, global_beyond_ram, 0x80200000);
#elif CASE == 8  // expect: outside RAM and scratchpad
GUEST_GLOBAL_ARRAY(u8, table_past_scratchpad, 0x1f8003f0, 17);
#elif CASE == 9  // expect: declared by GUEST_IMPORT
GUEST_IMPORT(0x800e5400, not_written_yet, () -> void, disc_code);
GUEST_FUNCTION(0x800e5400, not_written_yet, () -> void) {}
#elif CASE == 10  // expect: at most ten guest arguments
GUEST_DECLARE(0x800e5200, too_many_arguments, (u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) -> void);
GUEST_FUNCTION(0x800e5200, too_many_arguments, (u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) -> void) {}
#elif CASE == 11  // expect: address differs from its declaration
GUEST_DECLARE(0x800e5300, moved_function, () -> void);
GUEST_FUNCTION(0x800e5304, moved_function, () -> void) {}
#elif CASE == 12  // expect: guest function address outside the main executable
GUEST_IMPORT(0x80100000, outside_the_code, () -> void, disc_code);
#elif CASE == 13  // expect: no declaration matches
GUEST_DECLARE(0x800e5300, retyped_function, (u32 bytes) -> u32);
GUEST_FUNCTION(0x800e5300, retyped_function, (s32 bytes) -> u32) { return (u32)bytes; }
#elif CASE == 14  // expect: parameters must be u8, s8, u16, s16, u32, s32, guest records or a last guest_varargs
GUEST_DECLARE(0x800e5300, wide_parameter, (u64 value) -> void);
GUEST_FUNCTION(0x800e5300, wide_parameter, (u64) -> void) {}
#elif CASE == 15  // expect: result must be void, u8, s8, u16, s16, u32, s32, a guest record or guest_v0_v1
GUEST_DECLARE(0x800e5300, wide_result, () -> u64);
GUEST_FUNCTION(0x800e5300, wide_result, () -> u64) { return 0; }
#endif

void uses(guest_context& ctx) {
    call<heap_alloc>(ctx, 16, 0);
    call<cd_read_start>(ctx, 1, 0x80100000, cd_read_mode_data);
    call<cd_read_sync>(ctx, 1, drive_status_byte.address);
    call<heap_block_insert>(ctx, heap_classes(ctx, 0));
#if CASE == 20  // expect: with F = heap_alloc; A = {int}]
    call<heap_alloc>(ctx, 16);
#elif CASE == 21  // expect: with F = cd_read_start; A = {int, unsigned int}]
    call<cd_read_start>(ctx, 1, 0x80100000);
#elif CASE == 22  // expect: A = {int, guest_variable<unsigned char>}]
    call<cd_read_sync>(ctx, 1, drive_status_byte);
#elif CASE == 23  // expect: guest_scalar
    archive_handlers.set(ctx, 0, archive_handlers(ctx, 1));
#elif CASE == 24  // expect: with F = heap_alloc; A = {double, int}]
    call<heap_alloc>(ctx, 16.0, 0);
#elif CASE == 25  // expect: with F = heap_alloc; A = {long unsigned int, int}]
    call<heap_alloc>(ctx, (u64)16, 0);
#elif CASE == 26  // expect: with F = heap_block_insert; A = {archive_entry}]
    call<heap_block_insert>(ctx, archive_entry(ctx, 0x80100000));
#elif CASE == 27  // expect: with F = heap_alloc; A = {char[8], int}]
    call<heap_alloc>(ctx, "sixteen", 0);
#endif
}

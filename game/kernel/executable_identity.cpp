#include "game/kernel/executable_identity.h"

#include "game/kernel/archive.h"
#include "game/kernel/startup.h"
#include "game/library/maths.h"
#include "game/records/guest_global.h"
#include "runtime/core/exe_loader.h"
#include "runtime/core/memory.h"

namespace {

constexpr u32 load_address = 0x80010000;
// The highest word of executable data the check reads ends here: the image
// must reach at least this far (the table of axis successors).
constexpr u32 data_end = axis_successors.address + 3 * 2;
constexpr u32 break_mask = 0xfc00003f;  // opcode SPECIAL, function BREAK; the code field is free
constexpr u32 break_word = 0x0000000d;

bool header_matches(const exe_header& h) {
    if (h.pc != 0x800a8454 || h.gp != game_gp) return false;  // start_up, the game's gp
    if ((h.load_address & 0x1fffffff) != (load_address & 0x1fffffff)) return false;
    // The image covers the game's data and does not reach past the area
    // start_up zeroes (sizes are compared so that no sum can wrap).
    return h.load_size >= data_end - load_address && h.load_size <= bss_end - load_address;
}

}  // namespace

bool game_executable_recognised(guest_context& ctx, const exe_header& header) {
    if (!header_matches(header)) return false;
    // The error picture is a packed stream that starts with its magic.
    if (guest_read32(ctx, error_picture_stream) != 0x30325050) return false;  // "PP20"
    // The axis successors of the quaternion conversion: 1, 2, 0.
    if (axis_successors(ctx, 0) != 1 || axis_successors(ctx, 1) != 2 || axis_successors(ctx, 2) != 0)
        return false;
    // start_up ends with a break instruction.
    return (guest_read32(ctx, start_up_break) & break_mask) == break_word;
}

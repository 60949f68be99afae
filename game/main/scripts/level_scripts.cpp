// Level scripts: per-slot texture animation programs, run once a frame for
// the current area's list and then the executable's common list.
#include "game/kernel/display.h"
#include "game/library/gpu_lib.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/records/area_entry.h"
#include "game/records/gpu_packet.h"
#include "game/records/level_entry.h"
#include "game/records/render_view.h"
#include "game/records/vram_rect.h"
#include "game/records/world_material.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 copy_packet_bytes = 24;

// The handlers a program may name; anything else in the table stops the slot.
constexpr u32 known_handlers[] = {
    level_script_op_wait::address,       level_script_op_copy_frame::address, level_script_op_set_period::address,
    level_script_op_set_flags::address,  level_script_op_clear_flags::address, level_script_op_loop::address,
    level_script_op_end_loop::address,   level_script_op_restart::address,     level_script_op_stop::address,
};

// Run before a table entry is called, so that only the nine handlers listed above are entered.
bool known_handler(u32 address) {
    for (u32 h : known_handlers)
        if (h == address) return true;
    return false;
}

// Calls `each` on every slot up to the end marker, at most the slot limit.
template <class Each>
void for_each_slot(guest_context& ctx, u32 list, Each each) {
    // The limit bounds the walk when a list lacks its end marker; slots already visited have been
    // processed by then, and the log reports it.
    for (u32 i = 0; i < level_script_slot_limit; ++i) {
        level_script_slot slot = table_entry<level_script_slot>(ctx, list, i);
        if (slot.texture() == level_script_slot::list_end) return;
        each(slot);
    }
    log_printf("level scripts: list %08x has no end within %u slots\n", list, level_script_slot_limit);
}

void rewind_list(guest_context& ctx, u32 list) {
    if (list == 0) return;
    for_each_slot(ctx, list, [](level_script_slot slot) { slot.set_program(slot.program_start()); });
    call<level_script_list_reset>(ctx, list);
}

// The 16-bit operand in the low half of the word after the opcode.
u32 operand_address(const level_script_slot& slot) { return slot.program() + 4u * (u32)(s32)slot.pc() + 4; }
// The pc counts 32-bit words: at pc 3 the opcode lies at program + 12 and its operand at + 16.
// Read it before `advance` moves the pc.
u16 operand16(const level_script_slot& slot) { return guest_load<u16>(*slot.ctx, operand_address(slot)); }

// The count includes the opcode's own word, so an instruction with an operand advances by 2.
void advance(const level_script_slot& slot, s32 words) { slot.set_pc((s16)(slot.pc() + words)); }

// The copy's stack frame: the source rectangle handed to the packet builder.
struct copy_locals : guest_record {
    static constexpr u32 record_size = 16 + vram_rect::record_size;
    using guest_record::guest_record;
    vram_rect rect() const { return vram_rect(*ctx, at + 16); }
};

struct vram_point {
    s16 x, y;
};

// VRAM position of a material's image, one texel up and left of it.
vram_point image_corner(world_material m) {
    const u32 page = m.page();
    // Texels share VRAM halfwords by colour depth: depth 0 holds four, so u shifts by 2; depth 1
    // holds two, shifting by 1; depth 2 holds one. For page 0x1a with corner u 33 and v 17, u
    // becomes 32 >> 2 = 8 plus 640, and v 16 plus 256, giving (648, 272).
    const u32 shift = (2u - ((page >> 7) & 3u)) & 31u;
    const u16 uv = m.corner_uv(0);  // the image's top-left texel in its page
    const s32 u = (s32)(uv & 0xff) - 1;
    const s32 v = (s32)(uv >> 8) - 1;
    return {(s16)((u >> shift) + 64 * (s32)(page & 15u)), (s16)(256 * (s32)((page >> 4) & 1u) + v)};
}
}  // namespace

GUEST_FUNCTION(0x80090e6c, level_scripts_init, () -> void) {
    const game_progress_record progress = game_progress(ctx);
    const level_entry level = level_table(ctx, (u32)progress.level());
    const area_entry area = table_entry<area_entry>(ctx, level.areas(), (u32)progress.area());
    area_script_list.set(ctx, area.word_60());
    common_script_list.set(ctx, common_script_list_data);
    // Both list pointers are set before either list is rewound. An area may have no list: 0 is
    // skipped here and in the update.
    rewind_list(ctx, area_script_list(ctx));
    rewind_list(ctx, common_script_list(ctx));
}

GUEST_FUNCTION(0x80090f6c, level_scripts_shutdown, () -> void) {}

GUEST_FUNCTION(0x80090fb8, level_scripts_update, () -> void) {
    if (const u32 area = area_script_list(ctx)) call<level_script_list_run>(ctx, area);
    call<level_script_list_run>(ctx, common_script_list(ctx));
}

GUEST_FUNCTION(0x80090f74, level_script_list_reset, (u32 list) -> void) {
    for_each_slot(ctx, list, [](level_script_slot slot) {
        slot.set_pc(0);
        // A countdown of 1 reaches 0 at the next run, so a running slot starts its program on the
        // first frame. The slot's flags are left as they are.
        slot.set_countdown(1);
        slot.set_period(1);
        slot.set_program(slot.program_start());
    });
}

// Each running slot counts down once per call and, at 0, executes instructions until a handler
// returns 0.
GUEST_FUNCTION(0x80090fec, level_script_list_run, (u32 list) -> void) {
    for_each_slot(ctx, list, [&](level_script_slot slot) {
        // This return leaves only the current slot; the walk goes on with the next one.
        if ((slot.flags() & level_script_bits::running) == 0) return;
        slot.set_countdown((u16)(slot.countdown() - 1));
        if (slot.countdown() != 0) return;
        for (u32 step = 0;; ++step) {
            // A program that loops without waiting is cut off here for this frame. Its pc is kept,
            // so it carries on from there when the countdown next ends.
            if (step == level_script_step_limit) {
                log_printf("level scripts: slot %08x ran %u instructions in one frame\n", slot.at, step);
                return;
            }
            const u32 opcode = guest_load<u32>(ctx, slot.program() + 4u * (u32)(s32)slot.pc());
            const u32 handler = level_script_handlers(ctx, opcode);
            if (!known_handler(handler)) {
                log_printf("level scripts: slot %08x opcode %u has no handler (%08x); slot stopped\n", slot.at,
                           opcode, handler);
                // Clearing the running bit keeps the slot from hitting the same entry, and logging
                // it, on later frames.
                slot.set_flags((u16)(slot.flags() & ~level_script_bits::running));
                return;
            }
            const u32 go_on = call_address(ctx, handler, slot.at);
            // Reloaded after every instruction, so a new period applies at once: set to 4 and
            // followed by a wait, the program resumes on the fourth frame after.
            slot.set_countdown(slot.period());
            if (go_on == 0) return;
        }
    });
}

GUEST_FUNCTION(0x800910e4, level_script_op_wait, (level_script_slot slot) -> u32) {
    // The pc moves past the wait first; otherwise the next run would meet the same wait again.
    advance(slot, 1);
    return 0;
}

GUEST_FUNCTION(0x800910fc, level_script_op_copy_frame, (level_script_slot slot) -> u32) {
    // This operand is a full word, unlike the 16-bit ones of the other instructions.
    const u32 source_slot = guest_load<u32>(ctx, operand_address(slot));
    const u32 src_address = texture_frame_table(ctx, source_slot);
    const u32 dst_address = texture_frame_table(ctx, (u32)slot.texture());
    // Advancing before the checks lets the program go on after a copy that could not be made. Each
    // path returns 0, so a copy also ends the slot's turn for the frame.
    advance(slot, 2);
    if (src_address == 0 || dst_address == 0) {
        log_printf("level scripts: slot %08x copies between unloaded texture slots %u and %d\n", slot.at,
                   source_slot, slot.texture());
        return 0;
    }
    const world_material src(ctx, src_address), dst(ctx, dst_address);
    const u32 p = packet_write_ptr(ctx);
    // Judged on the pointer before it moves; a packet ending exactly at the limit counts as no
    // room.
    const bool room = p + copy_packet_bytes < packet_limit(ctx);
    packet_write_ptr.set(ctx, p + copy_packet_bytes);

    const vram_point from = image_corner(src), to = image_corner(dst);
    const u32 depth = ((u32)dst.page() >> 7) & 3u;
    const u32 texels = 4u >> depth;  // per VRAM halfword
    // Adds one border texel on each side, rounds up to whole halfwords and converts. At depth 0 a
    // width of 32 gives 34, rounded to 36 texels, or 9 halfwords.
    const s32 width = (s32)((dst.width() + 1u + texels) & (0u - texels)) >> ((2u - depth) & 31u);
    if (!room) return 0;

    guest_frame_of<copy_locals> frame(ctx);
    const vram_rect rect = frame->rect();
    rect.set_x(from.x);
    rect.set_y(from.y);
    rect.set_w((s16)width);
    rect.set_h((s16)(dst.height() + 2));
    call<prim_set_vram_copy>(ctx, p, rect, (u32)(s32)to.x, (u32)(s32)to.y);

    const render_view view(ctx, main_view(ctx));
    const u32 entry = view.ot_entry() + 4u * (u32)(view.ot_count() - 1);
    const u32 old = guest_load<u32>(ctx, entry);
    // Links the packet at the head of the last ordering table entry. The low 24 bits of each word
    // are the link and the top byte is kept, so the packet must be built first. It takes over the
    // entry's old link before the entry points to it.
    guest_store<u32>(ctx, p, (guest_load<u32>(ctx, p) & 0xff000000u) | (old & 0x00ffffffu));
    guest_store<u32>(ctx, entry, (old & 0xff000000u) | (p & 0x00ffffffu));
    return 0;
}

GUEST_FUNCTION(0x800912c8, level_script_op_set_period, (level_script_slot slot) -> u32) {
    slot.set_period(operand16(slot));
    advance(slot, 2);
    return 1;
}

GUEST_FUNCTION(0x800912f4, level_script_op_set_flags, (level_script_slot slot) -> u32) {
    slot.set_flags((u16)(slot.flags() | operand16(slot)));
    advance(slot, 2);
    return 1;
}

GUEST_FUNCTION(0x80091328, level_script_op_clear_flags, (level_script_slot slot) -> u32) {
    // A program may clear its own running bit and still go on this frame, as that bit is tested
    // only before its first instruction.
    slot.set_flags((u16)(slot.flags() & ~operand16(slot)));
    advance(slot, 2);
    return 1;
}

GUEST_FUNCTION(0x80091360, level_script_op_loop, (level_script_slot slot) -> u32) {
    slot.set_loop_start((u16)(slot.pc() + 2));
    // The counter holds the repeats left: operand 3 stores 2, end_loop jumps back at 2 and 1 and
    // falls through at 0, so the body runs three times. Operand 0 stores -1, which loops without
    // end. A slot has one start and one counter, so an inner loop would overwrite the outer one.
    slot.set_loop_counter((s16)(operand16(slot) - 1));
    advance(slot, 2);
    return 1;
}

GUEST_FUNCTION(0x80091394, level_script_op_end_loop, (level_script_slot slot) -> u32) {
    const s16 left = slot.loop_counter();
    // A negative counter is left unchanged, which is what makes the loop endless.
    if (left < 0) {
        slot.set_pc((s16)slot.loop_start());
    } else if (left != 0) {
        slot.set_loop_counter((s16)(left - 1));
        slot.set_pc((s16)slot.loop_start());
    } else {
        advance(slot, 1);
    }
    return 1;
}

GUEST_FUNCTION(0x800913e4, level_script_op_restart, (level_script_slot slot) -> u32) {
    // Returns 1, so the program starts over within the same frame; it needs a wait, copy or stop
    // on its way to end the turn.
    slot.set_pc(0);
    return 1;
}

GUEST_FUNCTION(0x800913f0, level_script_op_stop, (level_script_slot slot) -> u32) {
    // The pc stays on this instruction and the running bit stays set, so after 32767 frames the
    // slot merely executes the stop again.
    slot.set_period(0x7fff);
    return 0;
}

// Centre and aim points, raised above the position by a share of the class
// height, and the ring of a character's last 32 aim points that shooters aim
// at to lag behind it.
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/motion_record.h"
#include "game/records/player_private_fields.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 aim_history_size = 32;
constexpr s32 aim_caught_up = 255;

// (x, y - rise, z) on the low 16 bits of the position.
void set_point(const game_object& o, const short_vector& point, s32 rise) {
    point.set_x((s16)o.position_x());
    point.set_y((s16)(o.position_y() - rise));
    point.set_z((s16)o.position_z());
}
s32 half(s32 h) { return h >> 1; }
s32 three_quarters(s32 h) { return (3 * h) >> 2; }
}  // namespace

GUEST_FUNCTION(0x80033e14, object_centre_update, (game_object o) -> void) {
    class_descriptor cls(ctx, o.class_desc());
    charge(ctx, 12);
    const bool raised = cls.motion_type() == motion_type::walker || o.has_flags_c(flags_c_bits::centre_raised);
    set_point(o, short_vector(ctx, o.centre_address(0)), raised ? half(cls.height()) : 0);
}

GUEST_FUNCTION(0x80033e8c, object_aim_point_update, (game_object o) -> void) {
    class_descriptor cls(ctx, o.class_desc());
    const s32 h = cls.height();
    charge(ctx, 16);
    if (o.is_character()) {
        player_private p(ctx, o.private_block());
        if (game_object(ctx, current_object(ctx)).has_flags_a(flags_a_bits::is_new)) {
            set_point(o, short_vector(ctx, o.aim_point_address(0)), three_quarters(h));
            for (u32 i = 0; i < aim_history_size; ++i)
                for (u32 c = 0; c < 3; ++c) short_vector(ctx, p.aim_entry(i)).set_v(c, o.aim_point(c));
            p.set_aim_history_index(0);
            p.set_heading_mark_frame((s32)game_progress(ctx).game_frames());
            charge(ctx, 4 * (int)aim_history_size);
            return;
        }
        const short_vector slot(ctx, p.aim_entry(p.aim_history_index()));
        for (u32 c = 0; c < 3; ++c) slot.set_v(c, o.aim_point(c));
        p.set_aim_history_index((u16)((p.aim_history_index() + 1) & (aim_history_size - 1)));
        const bool crouching = (character_record(ctx, o.character()).state() & character_state::crouching) != 0;
        set_point(o, short_vector(ctx, o.aim_point_address(0)), crouching ? half(h) : three_quarters(h));
        return;
    }
    if (o.has_flags_d(flags_d_bits::aim_point_fixed)) return;
    if (cls.motion_type() != motion_type::walker) {
        for (u32 c = 0; c < 3; ++c) o.set_aim_point(c, o.centre(c));
        return;
    }
    set_point(o, short_vector(ctx, o.aim_point_address(0)), o.has_flags_c(flags_c_bits::aim_raised_half) ? half(h) : three_quarters(h));
}

// The aim point of up to 32 frames ago: the lag shrinks as the frames since
// the history restarted (and n) grow.
GUEST_FUNCTION(0x80034084, object_past_position, (game_object o, s32 n) -> u32) {
    charge(ctx, 14);
    if (!o.is_character()) {
        return o.aim_point_address(0);
    }
    player_private p(ctx, o.private_block());
    const s32 m = n + 2 * ((s32)game_progress(ctx).game_frames() - p.heading_mark_frame());
    if (m >= aim_caught_up) {
        return o.aim_point_address(0);
    }
    const s32 k = (m >> 3) > 0 ? (m >> 3) : 0;
    return p.aim_entry((u32)(p.aim_history_index() + k));
}

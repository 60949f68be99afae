// The mounted gun's event handler (hit sounds and the weak spot) and its
// message handler, one body each over the ten images' rows.
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_decl.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/mounted_gun_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/model_instance.h"

namespace {

namespace hits = mounted_gun_hits;

constexpr u32 flag_c_effect_on = 0x40000000;
constexpr u32 flag_c_held = 0x1;                       // message 2
constexpr u32 flag_e_message_0 = 0x4000000, flag_e_message_3 = 0x40000;

// Callers mask the low bits they need, so only the cut to 16 bits happens here.
u16 random_draw(guest_context& ctx) { return (u16)game_random_next(ctx); }

void play(guest_context& ctx, const game_object& o, u32 sound, u32 flags) {
    call<sound_play>(ctx, sound, flags, o.position_address(), 0u, (s32)0);
}

// Squared distance of the hit point from model part 14's origin, in the
// 16-bit differences the guest takes (the translation's low halves).
u32 weak_spot_distance(guest_context& ctx, const game_object& o, const object_event& ev) {
    // The hit point arrives packed, x in the low half of the first word and y in the high half.
    // Each difference is cut to 16 bits before squaring, so only the low halves of the bone's
    // translation matter. Differences of 3, 4 and 12 give a sum of 169. The value returned is the
    // root of that sum, so it is compared with a plain radius, not a squared one.
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix m = skeleton_bone(s, hits::weak_spot_part).world();
    const s16 hit[3] = {(s16)ev.first_xy(), (s16)(ev.first_xy() >> 16), (s16)ev.first_z()};
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s16 d = (s16)(hit[i] - (s16)m.t(i));
        sum += (u32)((s32)d * d);
    }
    return call<fixed_sqrt>(ctx, (s32)sum);
}

}  // namespace

// Adds the gun's own reaction to hits that are not explosions, then passes the event to the
// default handler. The weak spot is reported by changing the event itself, so that has to happen
// before the default handler gets it.
void mounted_gun_event(guest_context& ctx, const object_event& ev) {
    if (ev.type() == event_type::hit && (ev.hit_flags() & hits::explosion_kind) == 0) {
        const game_object o(ctx, current_object(ctx));
        // While this flag is set one fixed sound replaces both the heavy and the random sounds.
        // The weak spot test below still applies.
        if (o.flags_c() & flag_c_effect_on) {
            play(ctx, o, hits::effect_on_sound, 0);
        } else {
            // Only the low byte counts, and both ends of the range are included. The heavy sound
            // is played in addition to the random one, not instead of it.
            const u8 detail = (u8)ev.value_high();
            if (detail >= hits::heavy_first && detail <= hits::heavy_last)
                play(ctx, o, hits::heavy_sound, hits::heavy_flags);
            // The mask leaves 0 to 3, so four sounds with consecutive numbers must exist from
            // random_sound_first on.
            play(ctx, o, hits::random_sound_first + (random_draw(ctx) & 3), 0);
        }
        // A hit at exactly the radius does not count. The new bit is added to the kinds already in
        // the event, which stay as they were.
        if (weak_spot_distance(ctx, o, ev) < hits::weak_spot_radius)
            ev.set_hit_flags(ev.hit_flags() | hits::weak_spot_kind);
    }
    // Outside the condition, so explosions and events of other types reach the default handler
    // too, unchanged.
    call<object_event_default>(ctx, ev);
}

// Messages 0 and 3 answer 1 even without a live object; 1 and 2 need one.
u32 mounted_gun_message(guest_context& ctx, u32 object, s32 message, u32 argument) {
    // The object may be 0, so each case tests it before touching a field.
    const game_object o(ctx, object);
    switch (message) {
    case 0:
        if (object != 0) o.set_flags_e(o.flags_e() | flag_e_message_0);
        return 1;
    case 1: {
        if (object == 0) return 0;
        // control() gives the address of the control word, not its value. The bit is therefore
        // added by reading and writing guest memory, which keeps the other bits.
        const u32 control = mounted_gun_block(ctx, o.private_block()).control();
        guest_write32(ctx, control, guest_read32(ctx, control) | mounted_gun_control::alerted);
        return 1;
    }
    case 2:
        if (object == 0) return 0;
        // The argument acts as a switch: nonzero sets the bit, zero clears it, and the other bits
        // of the word are kept.
        o.set_flags_c(argument != 0 ? o.flags_c() | flag_c_held : o.flags_c() & ~flag_c_held);
        return 1;
    case 3:
        if (object != 0) o.set_flags_e(o.flags_e() | flag_e_message_3);
        return 1;
    default:
        // An unknown message answers 0, the same answer messages 1 and 2 give without an object.
        return 0;
    }
}

// The thin rows of each image.
#define QEL_MOUNTED_GUN_HANDLER_ROWS(ov, ...)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.event, mounted_gun_event_##ov, (object_event event) -> void) { \
        mounted_gun_event(ctx, event);                                                                        \
    }                                                                                                         \
    GUEST_OVERLAY_FUNCTION(ov, mounted_gun_in_##ov.message, mounted_gun_message_##ov,                         \
                           (u32 entity, u32 object, s32 message, u32 argument) -> u32) {                      \
        (void)entity;                                                                                         \
        return mounted_gun_message(ctx, object, message, argument);                                           \
    }
// Expands to an event handler and a message handler for each image. The bodies use nothing from
// the layout, and the message row drops its entity argument.
QEL_MOUNTED_GUN_IMAGES(QEL_MOUNTED_GUN_HANDLER_ROWS)
#undef QEL_MOUNTED_GUN_HANDLER_ROWS

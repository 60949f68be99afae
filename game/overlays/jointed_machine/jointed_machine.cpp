// The jointed machine's class handlers: set-up, the per-frame update (first
// frame binding, dying, frozen, rest pose or tracking, the start sound), the
// messages, the events of the machine and of its linked part, the explosion
// and the release; and the rows of each image.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/jointed_machine/jointed_machine.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/view_item.h"
#include "runtime/core/log.h"

using namespace jointed_machine;

namespace {

game_object jointed_machine_object(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
jointed_machine_state state_of(guest_context& ctx, const game_object& o) {
    return jointed_machine_state(ctx, o.private_block());
}

// Shared by the dying, frozen and rest steps. Variants 2 and 3 get their item update here, since
// those steps make no such call themselves; variants 0 and 1 just lose the flag. A variant outside
// the four leaves the item alone, yet the held sound stops in each case. The hold count stays as
// it was, which does no harm because hold_aligned goes by the flag and sets a fresh hold when it
// is clear.
void effect_off(guest_context& ctx, const jointed_machine_state& s, u32 variant) {
    if (variant < variants) {
        s.set_item_flags(s.item_flags() & ~jointed_machine_bits::effect_on);
        if (variant >= 2) call<registered_item_update>(ctx, s.item(), 0u);
    }
    held_sound_stop(ctx, s.held_sound());
}

// The hold of variants 2 and 3 runs out: the effect goes off with its sound.
void hold_count_down(guest_context& ctx, const jointed_machine_state& s) {
    // A hold already at zero leaves here, so the flag and the sound are touched just once, on the
    // frame the count goes from 1 to 0.
    if (s.effect_hold() <= 0) return;
    s.set_effect_hold((s16)(s.effect_hold() - 1));
    if (s.effect_hold() != 0) return;
    s.set_item_flags(s.item_flags() & ~jointed_machine_bits::effect_on);
    held_sound_stop(ctx, s.held_sound());
}

// Aligned: on with a long hold, or the running hold raised to a short one.
void hold_aligned(guest_context& ctx, const game_object& o, const jointed_machine_state& s, s16 on, s16 refresh,
                  u32 sound) {
    // Alignment does not run the hold down; hold_count_down does that on unaligned frames. With
    // variant 2's values the effect starts with 60; if alignment is lost for 58 frames the hold is
    // 2, and aligning again raises it to 3, not back to 60. A hold of 3 or more is left alone.
    if (s.item_flags() & jointed_machine_bits::effect_on) {
        if (s.effect_hold() < refresh) s.set_effect_hold(refresh);
        return;
    }
    s.set_item_flags(s.item_flags() | jointed_machine_bits::effect_on);
    s.set_effect_hold(on);
    held_sound_start(ctx, s.held_sound(), sound, o.position_address(0));
}

// The squares are summed in s32, so the three differences must be small enough to keep the total
// below 2^31.
u32 distance_of(guest_context& ctx, s32 dx, s32 dy, s32 dz) { return call<fixed_sqrt>(ctx, dx * dx + dy * dy + dz * dz); }

bone_record bone_of(guest_context& ctx, const skeleton_record& k, u32 n) {
    return table_entry<bone_record>(ctx, k.bones(), n);
}

// The first frame: link lengths (once per variant), matrices, driven bones
// and the tool's registered item. False when the model has no bones to bind.
bool first_frame(guest_context& ctx, const jointed_machine_layout& l, const game_object& o,
                 const jointed_machine_state& s, u32 variant, bool tabled) {
    const u32 instance = o.model_instance();
    const skeleton_record k(ctx, instance != 0 ? model_instance(ctx, instance).skeleton() : 0);
    // Leaving here keeps world matrix 0 at zero, so jointed_machine_update tries the binding again
    // on the next frame and logs again while the skeleton is missing.
    if (instance == 0 || k.at == 0 || k.bones() == 0) {
        log_printf("jointed machine: object %08x has no skeleton; it holds still\n", o.at);
        return false;
    }
    // The tool point is an address inside the model data. It serves twice below: its vector gives
    // the last link length, and the registered item takes the address itself.
    const u32 tool = k.model_header() + tool_point;
    if (!tabled) {
        log_printf("jointed machine: variant %u has no joint tables; it holds still\n", variant);
    } else if (jointed_machine_limits(ctx, l, variant, 0).link_length() == 0) {
        // A zero length in the variant's first entry means it has not been measured yet. The table
        // lies in the image, so a later machine of the same variant finds the lengths filled in
        // and skips this. Entry j - 1 gets the distance from joint j - 1 to joint j, with the
        // object's own position standing for joint 0.
        s32 from[3] = {o.position(0), o.position(1), o.position(2)};
        for (u32 j = 1; j <= 4; ++j) {
            const gte_matrix w = bone_of(ctx, k, j).world();
            const s32 to[3] = {w.t(0), w.t(1), w.t(2)};
            jointed_machine_limits(ctx, l, variant, j - 1)
                .set_link_length((u16)distance_of(ctx, from[0] - to[0], from[1] - to[1], from[2] - to[2]));
            // The joint just measured becomes the start of the next link.
            for (u32 i = 0; i < 3; ++i) from[i] = to[i];
        }
        // The tool point is relative to the last joint, so the length of the vector itself is the
        // fifth link and no subtraction is needed.
        const short_vector p(ctx, tool);
        jointed_machine_limits(ctx, l, variant, 4).set_link_length((u16)distance_of(ctx, p.x(), p.y(), p.z()));
    }
    // Addresses are stored here, not copies, so the state refers to the live placement and bone
    // matrices. Matrix 0 being nonzero is also the mark that the binding is done, which is why
    // this must come after the skeleton check.
    s.set_world_matrix(0, o.placement().at);
    for (u32 j = 1; j <= 4; ++j) s.set_world_matrix(j, bone_of(ctx, k, j).world().at);
    for (u32 j = 1; j <= 4; ++j) bone_of(ctx, k, j).set_flags(bone_of(ctx, k, j).flags() | bone_driven);
    // The item hangs on joint 4's matrix, so that address has to be set first. A variant without
    // tables gets no item, and jointed_machine_cleanup tests for the same thing before it releases
    // one.
    if (tabled)
        call<registered_item_create>(ctx, l.address(item_descriptors[variant]), s.item(), s.world_matrix(4), tool);
    return true;
}

// Runs once per frame while the object is dying. The timer starts at -1 from jointed_machine_init,
// so the first call takes it to 0 and does the one-time work; later calls count on from 1. Frames
// 2 to 10 look up an action in the death table, and frame 60 posts the deletion.
void death_step(guest_context& ctx, const jointed_machine_layout& l, const game_object& o,
                const jointed_machine_state& s, u32 variant) {
    if (s.death_timer() < 0) {
        s.set_death_timer((s16)(s.death_timer() + 1));
        call<object_colour_update>(ctx, o, dying_colour_mode, colour_target, dying_colour_frames);
        const u32 item = o.model_instance() != 0 ? model_instance(ctx, o.model_instance()).view_item() : 0;
        if (item != 0) view_item(ctx, item).set_flags(view_item(ctx, item).flags() | item_dying);
        // No tracking, frozen or rest step runs once the machine is dying, so the effect and its
        // sound have to be ended here.
        effect_off(ctx, s, variant);
        return;
    }
    const s16 d = (s16)(s.death_timer() + 1);
    s.set_death_timer(d);
    if (d == delete_frame) {
        call<object_post_delete>(ctx, o, 0u);
        return;
    }
    if (d < first_action_frame || d > last_action_frame) return;
    // The table starts at frame 2: frame 2 reads word 0 and frame 10 reads word 8, the last of the
    // nine.
    const u32 word = guest_read32(ctx, l.image.address(l.death_table + 4 * (u32)(d - first_action_frame)));
    for (u32 k = 0; k < 6; ++k) {
        // The table holds addresses of code in the image, so each known action offset is shifted
        // and turned into an address of the same image before the comparison. The index of the
        // match is then the joint number, or 5 for no action.
        if (word != l.image.address(l.code(death_actions[k]))) continue;
        if (k != no_death_action) {
            // Joint 0 explodes at the object's position; joints 1 to 4 use the translation part of
            // their bound world matrix.
            const u32 at = k == 0 ? o.position_address(0) : gte_matrix(ctx, s.world_matrix(k)).t_address(0);
            call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.address(joint_explosion)), at);
        }
        return;
    }
    log_printf("jointed machine: death table word %08x of frame %d names no death action\n", word, d);
}

// The update comes here while the timer is 0 or more, and the count is lowered first, so a freeze
// of n lasts n + 1 frames: 2 gives frames at 2, 1 and 0, and then -1 lets the machine move again.
void frozen_step(guest_context& ctx, const jointed_machine_layout& l, const jointed_machine_state& s, u32 variant) {
    s.set_freeze_timer((s16)(s.freeze_timer() - 1));
    for (u32 k = 0; k < 4; ++k) s.set_velocity(k, 0);
    s.set_flags(s.flags() & ~jointed_machine_bits::within_reach);
    // Each joint is given its present angle as its target, with the velocities zeroed above, so
    // the pose is kept.
    for (u32 k = 0; k < jointed_machine_state::joints; ++k) joint_transform(ctx, l, k, (u32)(s32)s.angle(k), s);
    effect_off(ctx, s, variant);
}

void rest_step(guest_context& ctx, const jointed_machine_layout& l, const jointed_machine_state& s, u32 variant) {
    for (u32 k = 0; k < 4; ++k) s.set_velocity(k, rest_velocity[k]);
    s.set_flags(s.flags() & ~jointed_machine_bits::within_reach);
    joint_transform(ctx, l, 0, 0u, s);
    joint_transform(ctx, l, 1, (u32)rest_angle_1, s);
    joint_transform(ctx, l, 2, (u32)rest_angle_2, s);
    // Joint 3 cancels the bend of the two joints before it. At the rest angles 512 and -910 the
    // target is 398, so the three add up to zero. The angles are read after the calls for joints 1
    // and 2, so this call must stay behind them.
    joint_transform(ctx, l, 3, (u32)-(s.angle(1) + s.angle(2)), s);
    joint_transform(ctx, l, 4, 0u, s);
    effect_off(ctx, s, variant);
}

// The target point the aim and the reach test take, in a frame of its own.
struct target_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

void tracking_step(guest_context& ctx, const jointed_machine_layout& l, const game_object& o,
                   const jointed_machine_state& s, u32 variant, u32 tracked) {
    // The reach bit is worked out anew on each tracking frame: cleared here, set again below if
    // the tool tip is close enough.
    s.set_flags(s.flags() & ~jointed_machine_bits::within_reach);
    const machine_reach_row r = jointed_machine_reach(ctx, l, variant);
    // The aim takes a guest record, so the point needs guest memory for the length of this call.
    guest_frame_of<target_frame> frame(ctx);
    const long_vector t = frame->point();
    for (u32 i = 0; i < 3; ++i) {
        // The machine follows a past position of the tracked object, chosen by the variant's
        // delay, so it trails behind a moving target.
        const u32 past = call<object_past_position>(ctx, game_object(ctx, tracked), (s32)r.delay());
        t.set_v(i, short_vector(ctx, past).v(i));
    }
    jointed_machine_aim(ctx, l, t);

    const s32 tool = jointed_machine_limits(ctx, l, variant, 4).link_length();
    // The tool tip is the point one tool length along the x axis of joint 4, carried into world
    // space. Matrix 4 is read after the aim has run, so the order of the two matters.
    const gte_point_result tip = gte_rotate_translate(ctx, gte_matrix(ctx, s.world_matrix(4)), (s16)tool, 0, 0, true);
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = (s16)(tip.v[i] - t.v(i));
        sum += d * d;
    }
    // Squares are compared to spare a root, and the limit itself counts as outside: with a reach
    // of 50, offsets of 30, 40 and 0 give 2500, which is not below 2500.
    if (sum < r.reach() * r.reach()) s.set_flags(s.flags() | jointed_machine_bits::within_reach);

    // Set before the item updates below, so that they work with the object tracked on this frame.
    s.set_item_object(tracked);
    switch (variant) {
    case 0:
    case 1:
        // Variants 0 and 1 need neither reach nor alignment: the effect is on for as long as there
        // is a target.
        s.set_item_flags(s.item_flags() | jointed_machine_bits::effect_on);
        call<registered_item_update>(ctx, s.item(), 0u);
        held_sound_start(ctx, s.held_sound(), held_sound_01, o.position_address(0));
        return;
    case 2:
        // Variant 2 wants an exact match of joint 4 and does not look at the reach bit.
        if (s.joint4_error() == 0)
            hold_aligned(ctx, o, s, hold_on_2, hold_refresh_2, held_sound_2);
        else
            hold_count_down(ctx, s);
        call<registered_item_update>(ctx, s.item(), 0u);
        return;
    default:
        // Out of reach, the error is replaced by a large one, so the tolerance test below fails
        // whatever the joint's real error was.
        if ((s.flags() & jointed_machine_bits::within_reach) == 0) s.set_joint4_error(out_of_reach_error);
        // Accepts errors of -1, 0 and 1 with one comparison: adding 1 gives 0, 1 and 2, while -2
        // becomes 0xffff after the mask and fails. The out-of-reach value gives 0x7f5 and fails
        // too.
        if (((u32)(s.joint4_error() + 1) & 0xffff) < 3)
            hold_aligned(ctx, o, s, hold_on_3, hold_refresh_3, held_sound_3);
        else
            hold_count_down(ctx, s);
        // Comes after the hold handling, so the item sees the effect flag as decided on this
        // frame.
        call<registered_item_update>(ctx, s.item(), 0u);
        return;
    }
}

}  // namespace

// Prepares the state before the first update. World matrix 0 is not touched here, but it has to be
// zero when the updates begin, or first_frame is skipped and the chain stays unbound.
void jointed_machine_init(guest_context& ctx) {
    const game_object o = jointed_machine_object(ctx);
    const jointed_machine_state s = state_of(ctx, o);
    const u32 instance = o.model_instance();
    const u32 item = instance != 0 ? model_instance(ctx, instance).view_item() : 0;
    if (item != 0)
        view_item(ctx, item).set_flags(view_item(ctx, item).flags() | item_shown_setup);
    else
        log_printf("jointed machine: object %08x has no model view item\n", o.at);
    s.set_held_sound(-1);
    s.set_sound_cooldown(0);
    // Both timers need -1: death_step does its one-time work on a negative timer, and the update
    // takes a freeze timer of 0 or more as frozen.
    s.set_death_timer(-1);
    s.set_freeze_timer(-1);
}

void jointed_machine_update(guest_context& ctx, const jointed_machine_layout& l) {
    charge(ctx, 120);
    const game_object o = jointed_machine_object(ctx);
    const jointed_machine_state s = state_of(ctx, o);
    u32 variant = 0;
    const bool tabled = jointed_machine_variant(ctx, variant);
    // Nothing below runs until the matrices are bound, since the steps read them; this holds for
    // dying as well.
    if (s.world_matrix(0) == 0 && !first_frame(ctx, l, o, s, variant, tabled)) return;

    // The order of these branches is the priority: dying beats a freeze, and a freeze beats
    // tracking, so neither a message nor a new target can interrupt the death sequence.
    if (o.flags_e() & flags_e_bits::dying) {
        death_step(ctx, l, o, s, variant);
    } else if (!tabled) {
        // No joint tables for this variant: the chain holds still.
    } else if (s.freeze_timer() >= 0) {
        frozen_step(ctx, l, s, variant);
    } else if (const u32 tracked = o.actor() != 0 ? actor_record(ctx, o.actor()).target() : 0; tracked == 0) {
        rest_step(ctx, l, s, variant);
    } else {
        tracking_step(ctx, l, o, s, variant, tracked);
    }

    // One sound covers the whole chain, however many joints started on this frame.
    bool started = false;
    for (u32 k = 0; k < jointed_machine_state::joints; ++k) started = started || s.started(k) == 1;
    if (started && s.sound_cooldown() <= 0) {
        const u32 r = game_random_next(ctx);
        // The remainder is 0 to 2, so the sound is one of 267 to 269. The random number is drawn
        // inside this branch, so frames without a start sound take none from the generator.
        call<sound_play>(ctx, start_sound + r % start_sounds, 0u, o.position_address(0), 0u, 0);
        s.set_sound_cooldown(start_cooldown);
    }
    // Also runs on the frame that set the cooldown, so 30 is stored as 29 at once and the next
    // start sound can come 30 frames after the last.
    s.set_sound_cooldown((s16)(s.sound_cooldown() - 1));
}

// Handles the target, freeze and token messages; other numbers return 0. A null object is tested
// before its record is read, and messages 0 and 200 return 1 even when there was nothing to
// change.
s32 jointed_machine_message(guest_context& ctx, u32 object, s32 message, u32 argument) {
    const game_object o(ctx, object);
    switch (message) {
    case 0:
        if (object != 0 && o.actor() != 0) actor_record(ctx, o.actor()).set_target_ref(argument);
        return 1;
    case 200:
        if (object != 0) {
            const jointed_machine_state s = state_of(ctx, o);
            // The argument packs two halves: 0x0005003c freezes with a timer of 60 and a token of
            // 5. A low half of 0xffff reads as -1 and ends a running freeze.
            s.set_freeze_timer((s16)argument);
            s.set_freeze_token((s16)(argument >> 16));
        }
        return 1;
    case 201:
        // The token is given out while the timer is above zero; on the last frozen frame, with the
        // timer at 0, the answer is already -1.
        if (object != 0 && state_of(ctx, o).freeze_timer() > 0) return state_of(ctx, o).freeze_token();
        return -1;
    default:
        return 0;
    }
}

// The default handler has to run first, so that the health passed to the linked part is the value
// left after the hit. It is written straight into the record rather than sent as an event, so the
// two handlers do not set each other off.
void jointed_machine_event(guest_context& ctx, const object_event& event) {
    call<object_event_default>(ctx, event);
    const game_object o = jointed_machine_object(ctx);
    if (o.child_link() != 0 && event.type() == event_type::hit) game_object(ctx, o.child_link()).set_health(o.health());
}

// The counterpart of jointed_machine_event for the part, which is the current object here. Without
// a parent, or for an event other than a hit, it is an ordinary object.
void jointed_part_event(guest_context& ctx, const object_event& event) {
    const game_object o = jointed_machine_object(ctx);
    if (o.parent() == 0 || event.type() != event_type::hit) {
        call<object_event_default>(ctx, event);
        return;
    }
    // The amount quadrupled; a product above 0xfff runs into the class bits.
    const u32 w = event.value();
    // Scales the low 12 bits and keeps the rest of the word: 0x2010 carries an amount of 16 and
    // becomes 0x2040. The event is changed in place, so this must precede the default handler.
    event.set_value((w & ~0xfffu) | ((w & 0xfff) * 4));
    call<object_event_default>(ctx, event);
    game_object(ctx, o.parent()).set_health(o.health());
}

void jointed_machine_explode(guest_context& ctx, const jointed_machine_layout& l) {
    // Unlike the joint explosions in death_step, this one passes 0 in place of a position address.
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.address(machine_explosion)), 0u);
}

void jointed_machine_cleanup(guest_context& ctx) {
    const game_object o = jointed_machine_object(ctx);
    const jointed_machine_state s = state_of(ctx, o);
    u32 variant = 0;
    // A variant without tables had no item created, so there is none to release; the held sound is
    // stopped either way.
    if (jointed_machine_variant(ctx, variant)) call<registered_item_release>(ctx, s.item());
    held_sound_stop(ctx, s.held_sound());
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_JOINTED_MACHINE_ROW_BODIES(ov, code_shift, ...)                                                        \
    GUEST_OVERLAY_FUNCTION(ov, init_at + code_shift, jointed_machine_init_##ov, () -> void) {                        \
        jointed_machine_init(ctx);                                                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, cleanup_at + code_shift, jointed_machine_cleanup_##ov, () -> void) {                  \
        jointed_machine_cleanup(ctx);                                                                              \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, joint_transform_at + code_shift, joint_transform_##ov,                              \
                           (u32 joint, u32 target, jointed_machine_state state) -> void) {                         \
        joint_transform(ctx, jointed_machine_in_##ov, joint, target, state);                                       \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, aim_at + code_shift, jointed_machine_aim_##ov, (long_vector target) -> void) {       \
        jointed_machine_aim(ctx, jointed_machine_in_##ov, target);                                                 \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, update_at + code_shift, jointed_machine_update_##ov, () -> void) {                    \
        jointed_machine_update(ctx, jointed_machine_in_##ov);                                                      \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, message_at + code_shift, jointed_machine_message_##ov,                              \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> s32) {                 \
        (void)entity;                                                                                              \
        return jointed_machine_message(ctx, object, message, argument);                                            \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, event_at + code_shift, jointed_machine_event_##ov, (object_event event) -> void) {   \
        jointed_machine_event(ctx, event);                                                                         \
    }                                                                                                              \
    GUEST_OVERLAY_FUNCTION(ov, part_event_at + code_shift, jointed_part_event_##ov, (object_event event) -> void) { \
        jointed_part_event(ctx, event);                                                                            \
    }
// Expands to eight thin rows for each of the three images. A row's offset is tovak4d's plus the
// image's code shift: set-up in tovak4e lies at 0x9fb4 + 0x271c = 0xc6d0. Bodies that read tables
// also get the image's own layout, so passing the wrong one would send them to another image's
// data.
QEL_JOINTED_MACHINE_IMAGES(QEL_JOINTED_MACHINE_ROW_BODIES)
#undef QEL_JOINTED_MACHINE_ROW_BODIES

GUEST_OVERLAY_FUNCTION(tovak4d, jointed_machine_in_tovak4d.code(explode_at), jointed_machine_explode_tovak4d,
                       () -> void) {
    jointed_machine_explode(ctx, jointed_machine_in_tovak4d);
}
// Written out by hand because the list above also covers ti, which has no such routine. Here
// code() adds the shift: 0xc05c + 0x271c = 0xe778.
GUEST_OVERLAY_FUNCTION(tovak4e, jointed_machine_in_tovak4e.code(explode_at), jointed_machine_explode_tovak4e,
                       () -> void) {
    jointed_machine_explode(ctx, jointed_machine_in_tovak4e);
}

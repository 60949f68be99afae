// The extra overlay's fixed spawn, falling debris, floor emitter and
// activation handler. The floor under the debris or the emitter is level
// geometry that may be missing: the debris then falls on for at most
// `floorless_limit` frames and is deleted, and the emitter takes the object's
// own height.
#include "game/library/geometry.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_4d_5a/ti_objects.h"
#include "game/declarations/overlays/multi_buffer_machine/multi_buffer_machine_records.h"
#include "game/records/collision_body.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/ti_debris_block.h"
#include "runtime/core/log.h"

using namespace ti_objects;

namespace {

constexpr u16 spawned_type = 41;
constexpr s16 spawn_at[3] = {3000, -3000, 3000};
// The debris.
constexpr s32 rest_height = 350;
// Block positions and velocities carry 12 fraction bits, so 0x5000 adds 5 whole units to the y
// velocity each frame. Larger y is lower, which is why gravity is positive.
constexpr s32 gravity = 0x5000;
constexpr s32 spin_bias = 127;
constexpr u32 flags_c_hidden = 0x20;
// The falling value 24 is 0x18 and so contains the touch bit 0x10; clearing that bit on landing
// leaves 8.
constexpr u16 prim_disabled = prim_bits::disabled, prim_touch = 0x10, prim_falling = 24;
constexpr u32 model_hidden = 0x1;
constexpr u32 dust_particles = 0x800df220;  // particle template (executable data)
constexpr s32 shake_amplitude = 32, shake_frames = 15;
constexpr u32 floorless_limit = 300;
// The landing effect request.
constexpr u16 landing_kind = 9;
constexpr u8 landing_bytes[3] = {70, 6, 60};  // +2, +4, +5
// The emitter's variants 0 and 1.
constexpr u8 emitter_settings[4] = {1, 8, 4, 20};
constexpr u32 emitter_spread[2] = {0x50000, 0x30000};

static_assert(image_fits<multi_buffer_machine_arc_params>(ti_image, emitter_params));

u32 at(u32 offset) { return ti_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
ti_debris_block block_of(guest_context& ctx, const game_object& o) { return ti_debris_block(ctx, o.private_block()); }

// The body's summary asks for a refresh; primitive 0's flags become
// (flags & keep) | add.
void body_change(guest_context& ctx, const game_object& o, u16 keep, u16 add) {
    // Keep 0xffff with an add only sets bits, keep 0 replaces the flags outright, and add 0 only
    // clears. An object without a body is left alone, while a body without primitives still has
    // its summary marked stale.
    if (o.collision_body() == 0) return;
    const collision_body body(ctx, o.collision_body());
    body.set_summary((u16)(body.summary() | summary_stale));
    if (body.prims() == 0) return;
    const collision_prim prim(ctx, body.prims());
    prim.set_flags((u16)((prim.flags() & keep) | add));
}

// The skeleton bit means hidden, so showing clears it and hiding sets it. Objects with no model
// instance or no skeleton are passed over.
void model_show(guest_context& ctx, const game_object& o, bool shown) {
    if (o.model_instance() == 0) return;
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    if (s.at == 0) return;
    s.set_flags(shown ? s.flags() & ~model_hidden : s.flags() | model_hidden);
}

// The floor's height (its first point's y), or false when there is no floor.
bool floor_height(guest_context& ctx, const game_object& o, s16& height, u32& floor) {
    // The found record is handed back as well as the height, because landing passes it on to the
    // dust particles. On failure the height keeps the caller's value.
    floor = call<floor_under_point_find>(ctx, o.at, 0u);
    if (floor == 0) return false;
    height = collision_result(ctx, floor).point(1);
    return true;
}

void place(guest_context& ctx, const game_object& o, const ti_debris_block& b) {
    call<rotation_from_angles_xyz>(ctx, b.angles(), o.placement());
    // The shift drops the 12 fraction bits, so the object gets whole units while the block keeps
    // the exact position for the next frame's sum.
    for (u32 i = 0; i < 3; ++i) o.set_position(i, b.position(i) >> 12);
}

// Runs once the fall has reached the floor; the caller must already have stored the floor height
// in the block, since the effect request reads it from there. The returned 1 is what tells a
// landing from a frame of falling.
u32 land(guest_context& ctx, const game_object& o, const ti_debris_block& b, s16 height, u32 floor) {
    charge(ctx, 60);
    // Snaps y to the resting level whatever the overshoot: with the floor at 1000 and a rest
    // height of 350 the block holds 650 << 12.
    b.set_position(1, (s32)(height - b.rest_height()) << 12);
    call<particle_group_create>(ctx, particle_template(ctx, dust_particles), 0u, floor);
    body_change(ctx, o, (u16)~prim_touch, 0);
    o.set_flags_c(o.flags_c() | flags_c_hidden);
    model_show(ctx, o, false);
    o.set_flags_d(o.flags_d() | flags_d_bits::not_drawn);
    call<camera_shake_start>(ctx, 1u, shake_amplitude, shake_frames);
    // The request record sits at one fixed place in the overlay image, so each landing fills in
    // its fields again before starting it.
    const effect_request r(ctx, at(landing_request));
    r.set_kind(landing_kind);
    r.set_byte_2(landing_bytes[0]);
    r.set_byte_4(landing_bytes[1]);
    r.set_byte_5(landing_bytes[2]);
    r.set_height((s16)b.floor_height());
    r.set_word_8(0);
    r.set_owner(o.at);
    // This handle is what the waiting step polls and the cleanup ends; 0 there stands for no
    // effect.
    b.set_effect(call<effect_request_start>(ctx, r.at));
    return 1;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(ti, 0xfdc, ti_fixed_spawn, () -> void) {
    charge(ctx, 12);
    // The template has to be filled first, because the spawn call that follows is given no type or
    // position of its own.
    call<spawn_template_set>(ctx, spawned_type, (u8)0, spawn_at[0], spawn_at[1], spawn_at[2], (u16)0);
    call<object_spawn_from_template>(ctx, 0u);
}

// Prepares the debris hidden and with its primitive disabled, then turns the entity's settings
// into the block's finer units. Activation makes it visible, and the fall step reads the values
// set here.
GUEST_OVERLAY_FUNCTION(ti, 0x2966c, ti_debris_init, () -> void) {
    charge(ctx, 80);
    const game_object o = current(ctx);
    const ti_debris_block b = block_of(ctx, o);
    const ti_debris_entity e(ctx, o.entity());
    b.set_rest_height(rest_height);
    // Squared in place in the entity record, so the init expects an unsquared value there: 300
    // becomes 90000.
    e.set_spread(e.spread() * e.spread());
    o.set_flags_c(o.flags_c() | flags_c_hidden);
    body_change(ctx, o, 0xffff, prim_disabled);
    model_show(ctx, o, false);
    // Cleanup may run before any landing, so the handle must start as 0 for it to skip the effect.
    b.set_effect(0);
    b.set_floorless_frames(0);
    for (u32 i = 0; i < 3; ++i) b.set_angle(i, (u16)(e.angle(i) << 4));
    call<rotation_from_angles_xyz>(ctx, b.angles(), o.placement());
    // Shifting by 4 puts the entity's velocity in the block's scale: 256 becomes 4096, one whole
    // unit per frame.
    for (u32 i = 0; i < 3; ++i) b.set_velocity(i, e.velocity(i) << 4);
    // The low byte gives 0 to 255, so each axis spins by -127 to 128 per frame.
    for (u32 i = 0; i < 3; ++i) b.set_spin(i, (s16)((s32)(game_random_next(ctx) & 0xff) - spin_bias));
    for (u32 i = 0; i < 3; ++i) b.set_position(i, o.position(i) << 12);
}

GUEST_OVERLAY_FUNCTION(ti, 0x2983c, ti_debris_cleanup, () -> void) {
    charge(ctx, 8);
    const ti_debris_block b = block_of(ctx, current(ctx));
    if (b.effect() != 0) call<effect_request_end>(ctx, b.effect());
}

GUEST_OVERLAY_FUNCTION(ti, 0x298ac, ti_debris_activate, () -> u32) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    o.set_flags_c(o.flags_c() & ~flags_c_hidden);
    // Keep 0 discards all the flags held so far, including what init added, and leaves exactly the
    // falling value.
    body_change(ctx, o, 0, prim_falling);
    model_show(ctx, o, true);
    return 0;
}

// Moves the debris one frame with the old velocity and only then adds gravity, so from rest it
// drops 0, 5, then 10 units. The floor search is given the object itself, whose position is not
// updated until place runs at the end. Returns 1 on the landing frame and 0 otherwise.
GUEST_OVERLAY_FUNCTION(ti, 0x29914, ti_debris_fall, () -> u32) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const ti_debris_block b = block_of(ctx, o);
    for (u32 i = 0; i < 3; ++i) b.set_position(i, b.position(i) + b.velocity(i));
    // The mask keeps a negative spin right within a 4096-step turn: -127 becomes 3969, which is
    // the same turn modulo 4096. Wrapping at 16 bits does no harm, as 65536 is a multiple of 4096.
    for (u32 i = 0; i < 3; ++i) b.set_angle(i, (u16)(b.angle(i) + (b.spin(i) & 0xfff)));
    b.set_velocity(1, b.velocity(1) + gravity);
    s16 height = 0;
    u32 floor = 0;
    if (floor_height(ctx, o, height, floor)) {
        b.set_floor_height(height);
        if ((b.position(1) >> 12) >= height - b.rest_height()) return land(ctx, o, b, height, floor);
    } else {
        // Nothing below: it falls on, and goes once it has fallen long enough.
        const u32 n = b.floorless_frames() + 1;
        // The count is not reset when a floor turns up again, so it totals the floorless frames
        // rather than a single run of them.
        b.set_floorless_frames(n);
        // Testing for equality posts the deletion and the log line once, even if the step runs
        // again afterwards.
        if (n == floorless_limit) {
            log_printf("ti debris %08x: no floor below after %u frames; deleted\n", o.at, n);
            call<object_post_delete>(ctx, o, 1u);
        }
    }
    place(ctx, o, b);
    return 0;
}

GUEST_OVERLAY_FUNCTION(ti, 0x29b10, ti_debris_wait_effect, () -> u32) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    // A poll result of 0 means the effect is over, and only then is the debris deleted.
    if (call<effect_request_poll>(ctx, block_of(ctx, o).effect()) == 0) call<object_post_delete>(ctx, o, 1u);
    return 0;
}

// Fills the parameter block inside the overlay image before creating the particle group, so the
// group starts with this emitter's settings and floor height.
GUEST_OVERLAY_FUNCTION(ti, 0x2b308, ti_floor_emitter_init, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const multi_buffer_machine_arc_params p(ctx, at(emitter_params));
    const u32 variant = entity_record(ctx, o.entity()).state_a();
    // Variant 0 writes both the four settings and the spread, variant 1 only the spread 0x30000.
    // Higher variants write neither and use what the block already holds.
    if (variant == 0)
        for (u32 i = 0; i < 4; ++i) p.set_setting(i, emitter_settings[i]);
    if (variant <= 1) p.set_word_32(emitter_spread[variant]);
    s16 height = 0;
    u32 floor = 0;
    if (!floor_height(ctx, o, height, floor)) {
        log_printf("ti floor emitter %08x: no floor below; the object's height is used\n", o.at);
        height = (s16)o.position_y();
    }
    p.set_floor_height((u16)height);
    // Private word 0 keeps the created group.
    guest_write32(ctx, o.private_block(),
                  call<particle_group_create>(ctx, particle_template(ctx, at(emitter_particles)), o.placement().at, 0u));
}

GUEST_OVERLAY_FUNCTION(ti, 0x2f628, ti_activation_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 14);
    const game_object o(ctx, object);
    // With no live object the state is read from and written to the entity record instead, so the
    // handler works in both cases.
    const u32 flags = object != 0 ? o.flags_a() : entity.flags();
    auto set_flags = [&](u32 v) {
        if (object != 0) {
            o.set_flags_a(v);
            // Only a live object has this second flag word to mark.
            o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
        } else {
            entity.set_flags(v);
        }
    };
    const bool on = (flags & flags_a_bits::activated) != 0;
    switch (message) {
    // Message 0 is a query: it returns the activated bit itself, not 1, and changes nothing.
    case 0: return flags & flags_a_bits::activated;
    case 2:
        // A repeated activation returns 0 and leaves the flags untouched, so 1 means the state
        // really changed. Message 3 mirrors this.
        if (on) return 0;
        set_flags(flags | flags_a_bits::activated);
        return 1;
    case 3:
        if (!on) return 0;
        set_flags(flags & ~flags_a_bits::activated);
        return 1;
    default: return 0;
    }
}

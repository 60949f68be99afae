// The scripted character's class handlers: set-up and release, the message
// and event handlers, the effect switches and the engaged-id reset.
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"

#include "game/library/maths.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/actor_record.h"
#include "game/records/collision_body.h"
#include "game/records/entry_table.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/part_set.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

using namespace scripted_character;
namespace bits = scripted_character_bits;

namespace {

// The longest object list the engaged-id reset walks before it gives up.
constexpr u32 object_list_walk_limit = 0x10000;

// The record is a view at the private block's guest address, so a setter called on it changes the
// object's own state even through a const copy. This is how a phase set by one handler is seen by
// the next.
scripted_character_block block_of(guest_context& ctx, const game_object& o) {
    return scripted_character_block(ctx, o.private_block());
}

// Follows two links, object to model instance to skeleton, and tests neither for zero, so the
// object must already have its model.
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}

// The s16 triple at `offset` of the model data.
s16 model_point(guest_context& ctx, u32 data, u32 offset, u32 axis) { return (s16)guest_read16(ctx, data + offset + 2 * axis); }

// Writes the translation alone. The nine rotation terms stay as they are, so a caller that needs a
// known rotation has to set it itself, as set-up does for mesh A.
void matrix_translate(const gte_matrix& m, const s16 (&c)[3]) {
    for (u32 i = 0; i < 3; ++i) m.set_t(i, c[i]);
}

// Makes a mesh from an image asset, hung from the matrix at `parent`, and attaches it to the main
// view. A failure is logged and gives 0, which set-up stores in the block as it is; later code
// tests for that 0 before it touches the piece.
u32 effect_mesh(guest_context& ctx, u32 asset, u32 parent) {
    const u32 m = call<mesh_instance_from_asset>(ctx, asset, parent);
    if (m == 0) {
        log_printf("scripted character: no mesh instance for asset %08x\n", asset);
        return 0;
    }
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, m), render_view(ctx, main_view(ctx)), 0);
    return m;
}

// The group starts hidden because creation happens long before an attack; the per-frame update
// clears the bit when an attack needs the group. A failed creation gives 0 and is not logged.
u32 hidden_particles(guest_context& ctx, u32 templ) {
    const u32 g = call<particle_group_create>(ctx, particle_template(ctx, templ), 0u, 0u);
    if (g != 0) {
        const particle_group group(ctx, g);
        group.set_flags(group.flags() | particle_hidden);
    }
    return g;
}

}  // namespace

// Asks for an animation in both places that hold a request, the actor record and slot 0 of the
// object. The finished flag is cleared in the same step, so that the end of the previous animation
// cannot be taken for the end of this one.
void scripted_character_request(guest_context& ctx, const game_object& o, s16 anim) {
    actor_record(ctx, o.actor()).set_primary_request(anim);
    o.set_flags_e(o.flags_e() & ~anim_finished);
    anim_part(ctx, part_set(ctx, o.part_set()).first_part()).set_play_state(0);
    o.set_anim_request(0, (u16)anim);
    o.set_anim_request_flags(o.anim_request_flags() | 1);
}

// Builds the effect pieces in their off state: meshes A, B and C, then two or four hidden particle
// groups. A piece that fails to appear does not stop the set-up. The block's flags have to be
// filled before the groups are made, since they decide whether C and D exist.
void scripted_character_create(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const skeleton_record s = skeleton_of(ctx, o);
    const u32 data = s.model_header();
    const actor_record actor(ctx, o.actor());
    actor.set_target_ref(no_reference);
    actor.set_target(0);
    // The bits are merged in, not assigned, so others already set survive: a value of 2 becomes
    // 19.
    actor.set_wait_counter((s16)(actor.wait_counter() | 0x11));
    // The table receives the address of the bone's world matrix, not a copy, so whoever reads
    // through it sees the bone's current pose.
    entry_table(ctx, o.entry_table()).set_aim_matrix(skeleton_bone(s, ribbon_bone).world().at);
    const scripted_character_block b = block_of(ctx, o);
    // The block's flags start from the entity's state word, which is where the three-attacks bit
    // tested further down comes from.
    b.set_flags(entity_record(ctx, o.entity()).state_a());

    // The centre is the mean of the model points, one axis at a time. The running sum is cut to 16
    // bits after each addition, so it has to stay within -32768 to 32767. The division drops the
    // fraction toward zero: -10, -20 and -31 sum to -61 and give -20.
    s16 centre[3];
    for (u32 i = 0; i < 3; ++i) {
        s16 sum = 0;
        for (u32 p : centroid_points) sum = (s16)(sum + model_point(ctx, data, p, i));
        centre[i] = (s16)(sum / 3);
    }
    // Meshes A and B share this parent matrix and the same centre, so they move together with the
    // effect bone.
    const u32 effect_parent = skeleton_bone(s, effect_bone).world().at;
    const u32 a = effect_mesh(ctx, l.image.address(l.mesh_asset_a()), effect_parent);
    b.set_mesh_a(a);
    if (a != 0) {
        const mesh_instance m(ctx, a);
        m.set_draw_mode(1);
        const gte_matrix placement(ctx, m.local_matrix());
        // Indices 0, 4 and 8 are the diagonal and 4096 is 1.0 in the GTE's fixed point, so this is
        // the identity. The diagonal is brought down to zero again at the end of set-up.
        for (u32 i = 0; i < 9; ++i) placement.set_m(i, (i % 4 == 0) ? 4096 : 0);
        matrix_translate(placement, centre);
    }
    const u32 mb = effect_mesh(ctx, l.image.address(l.mesh_asset_b()), effect_parent);
    b.set_mesh_b(mb);
    if (mb != 0) {
        const mesh_instance m(ctx, mb);
        m.set_depth_bias(-5);
        // Only the position is set here. Mesh B keeps the rotation it was created with, and its
        // size is driven later through its animation block instead of this matrix.
        matrix_translate(gte_matrix(ctx, m.local_matrix()), centre);
    }
    // Mesh C hangs from the bone's local matrix, unlike A and B, which hang from a world matrix.
    // The placement routine later copies the bone's world matrix into the mesh's own placement.
    const u32 c = effect_mesh(ctx, l.image.address(l.mesh_asset_c()), skeleton_bone(s, ribbon_bone).local().at);
    b.set_mesh_c(c);
    if (c != 0) {
        // Only the two end vertices of the ribbon are fixed here, each halfway between two model
        // points. The ribbon shaper reads them to work out the vertices between, so they must be
        // in place before the effect first runs. The shift rounds down: 5 and -8 sum to -3 and
        // give -2.
        const u32 vertices = mesh_instance(ctx, c).vertices();
        const mesh_vertex first(ctx, vertices), last(ctx, vertices + mesh_vertex::record_size * ribbon_end_vertex);
        for (u32 i = 0; i < 3; ++i) {
            first.set_v(i, (s16)((s16)(model_point(ctx, data, ribbon_start_points[0], i) +
                                       model_point(ctx, data, ribbon_start_points[1], i)) >> 1));
            last.set_v(i, (s16)((s16)(model_point(ctx, data, ribbon_end_points[0], i) +
                                      model_point(ctx, data, ribbon_end_points[1], i)) >> 1));
        }
    }

    b.set_particles_a(hidden_particles(ctx, l.image.address(l.template_a())));
    b.set_particles_b(hidden_particles(ctx, l.image.address(l.template_b())));
    // Without this bit the C and D fields are not written here, so the tests for zero at release
    // rely on the block having been cleared beforehand.
    if (b.flags() & bits::three_attacks) {
        b.set_particles_c(hidden_particles(ctx, l.image.address(l.template_c())));
        b.set_particles_d(hidden_particles(ctx, l.image.address(l.template_d())));
    }

    // The body must own at least two primitives, stored one after the other: the first carries the
    // shape face resized below, the second the touch flags.
    const collision_body body(ctx, o.collision_body());
    const collision_prim shape_prim(ctx, body.prims());
    const collision_prim touch(ctx, body.prims() + collision_prim::record_size);
    // Bits are cleared before others are set, so a bit present in both masks ends up set.
    touch.set_flags((u16)((touch.flags() & ~collision_touch_clear) | collision_touch_set));
    body.set_summary((u16)(body.summary() | collision_summary_set));
    const model_face shape(ctx, shape_prim.face());
    // Sizes 0 and 2 get the same value, while size 1 keeps what the model gave it.
    shape.set_size(0, collision_shape_size);
    shape.set_size(2, collision_shape_size);

    b.set_hit_sound_at(0);
    // -1 stands for no held sound; the per-frame update starts the loop when it finds this value.
    // Zero would be taken for a sound already playing.
    b.set_effect_sound(-1);
    b.set_effect_reach(0);
    // The reach was set to 0 just above, so this flattens mesh A to nothing. It then grows from
    // zero size once the phase starts to rise.
    if (a != 0) {
        const gte_matrix placement(ctx, mesh_instance(ctx, a).local_matrix());
        for (u32 i = 0; i < 9; i += 4) placement.set_m(i, b.effect_reach());
    }
    // Phase 0 means the effect is off. Positive values are on the way up, negative ones on the way
    // down.
    b.set_effect_phase(0);
    b.set_hold_frames(0);
    // Drops an engaged id left behind when no object of this type is in the list. If one is found,
    // its claim stays.
    scripted_character_absent_reset(ctx, l);
}

// Undoes set-up for the current object: the looped sound, the three meshes, the particle groups
// and any claim on the engaged id. The block's fields are not reset, so the handles in it must not
// be used afterwards.
void scripted_character_release(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const scripted_character_block b = block_of(ctx, o);
    held_sound_stop(ctx, b.effect_sound());
    call<mesh_instance_release_chain>(ctx, b.mesh_a());
    call<mesh_instance_release_chain>(ctx, b.mesh_b());
    call<mesh_instance_release_chain>(ctx, b.mesh_c());
    call<particle_group_destroy>(ctx, particle_group(ctx, b.particles_a()));
    call<particle_group_destroy>(ctx, particle_group(ctx, b.particles_b()));
    if (b.particles_c() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, b.particles_c()));
    if (b.particles_d() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, b.particles_d()));
    // The engaged id is one variable of the image, shared by its characters. It is cleared only
    // when it names this entity, so releasing one character cannot drop the claim of another.
    const image_variable<u32> engaged{l.image, l.engaged_id};
    if ((u32)entity_record(ctx, o.entity()).id() == engaged(ctx)) engaged.set(ctx, 0);
}

// Walks the circular object list from its sentinel and clears the engaged id only after a full lap
// without an object of this entity type. In an empty list the sentinel links to itself, so the
// loop is skipped and the id is cleared at once.
void scripted_character_absent_reset(guest_context& ctx, const scripted_character_layout& l) {
    charge(ctx, 20);
    const u32 sentinel = object_list.address;
    u32 at = game_object(ctx, sentinel).next();
    for (u32 steps = 0; at != sentinel; ++steps) {
        if (at == 0 || steps >= object_list_walk_limit) {
            // A broken list proves nothing either way: the id stays.
            log_printf("scripted character: object list %s after %u objects; engaged id kept\n",
                       at == 0 ? "ends in a null link" : "does not close", steps);
            return;
        }
        charge(ctx, 6);
        const game_object o(ctx, at);
        // Objects without an entity are stepped over; the entity pointer has to be tested before
        // the type is read through it.
        if (o.entity() != 0 && entity_record(ctx, o.entity()).type() == entity_type) return;
        at = o.next();
    }
    image_variable<u32>{l.image, l.engaged_id}.set(ctx, 0);
}

// Returns 1 for a message it knows, even when there is no object to act on, and 0 for an unknown
// one. The hold query is the exception: its return value is the answer itself.
u32 scripted_character_message(guest_context& ctx, const scripted_character_layout&, const entity_record& entity,
                               u32 object, s32 message, u32 argument) {
    charge(ctx, 16);
    const game_object o(ctx, object);
    switch (message) {
        case alert:
            if (object != 0) {
                // Only the reference is set here, not the target pointer. The memory counter keeps
                // the reference alive until the per-frame update has counted it down past zero.
                actor_record(ctx, o.actor()).set_target_ref(player_reference);
                block_of(ctx, o).set_target_memory(alert_memory);
            }
            return 1;
        case wake:
            if (object != 0) o.set_flags_e(o.flags_e() | woken);
            return 1;
        case push_on:
            if (object != 0) o.set_flags_e(o.flags_e() | pushed);
            return 1;
        case push_off:
            if (object != 0) o.set_flags_e(o.flags_e() & ~pushed);
            return 1;
        case entity_release:
            // Acts on the entity and not the object, so it works without an object too.
            entity.set_flags(entity.flags() & ~1u);
            return 1;
        case hold:
            if (object != 0) {
                const scripted_character_block b = block_of(ctx, o);
                // The argument packs two signed halves: 0x0002001e holds for 30 frames with the
                // value 2. A low half of 0x8000 or more turns negative, which the query treats as
                // no hold. The abort bit is raised with it, so the hold also asks for the current
                // action to end.
                b.set_hold_frames((s16)(argument & 0xffff));
                b.set_hold_value((s16)(argument >> 16));
                b.set_flags(b.flags() | bits::abort);
            }
            return 1;
        case hold_query:
            if (object != 0) {
                const scripted_character_block b = block_of(ctx, o);
                // The value is sign-extended, so a held value of -1 looks the same to the caller
                // as no hold.
                if (b.hold_frames() > 0) return (u32)(s32)b.hold_value();
            }
            return (u32)-1;
        default:
            return 0;
    }
}

// Sorts a hit kind by where the image's own switch would jump: it reads the kind's word in the
// jump table and compares it with the known case addresses. The index of the match becomes the
// enum value, so the layout's cases must be in enum order; an entry of 0 marks a case this image
// does not have. The kind must already be in range: first_hit_kind + 2 reads the word 8 bytes into
// the table.
scripted_character::hit_reaction scripted_character_hit_reaction(guest_context& ctx,
                                                                 const scripted_character_layout& l, u32 kind) {
    const u32 word = guest_read32(ctx, l.image.address(l.hit_kinds + 4 * (kind - first_hit_kind)));
    for (u32 i = 0; i < 3; ++i)
        if (l.hit_cases[i] != 0 && word == l.image.address(l.hit_cases[i])) return (hit_reaction)i;
    return hit_reaction::other;
}

// Flags the event when its point lies closer to the bone than the radius; a distance equal to the
// radius does not count. The flag is added and never removed here.
void scripted_character_near_mark(guest_context& ctx, const game_object& o, const object_event& e, u32 bone) {
    const gte_matrix near = skeleton_bone(skeleton_of(ctx, o), bone).world();
    // The packed word holds x in its low half and y in its high half. Each difference is cut to 16
    // bits, so it stays right across the wrap: 32760 against -32760 gives -16, not 65520.
    const s32 dx = (s16)(e.first_xy() - (u32)near.t(0));
    const s32 dy = (s16)((e.first_xy() >> 16) - (u32)(near.t(1) - near_raise));
    const s32 dz = (s16)(e.first_z() - (u32)near.t(2));
    if ((s32)call<fixed_sqrt>(ctx, dx * dx + dy * dy + dz * dz) < near_radius)
        e.set_hit_flags(e.hit_flags() | near_hit_flag);
}

// Handles a hit in three stages: a reaction chosen by kind, the near test, then the default
// handler. Other events, and hits with the ignored flag, go straight to the default. The near test
// has to come before the default so that the default receives the updated flags.
void scripted_character_event(guest_context& ctx, const scripted_character_layout& l, const object_event& e) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    if (e.type() == event_type::hit && (e.hit_flags() & hit_flag_ignored) == 0) {
        const u32 kind = (u8)e.value_high();
        // The unsigned subtraction checks both ends at once: a kind one below the first becomes
        // 0xffffffff and fails. Such a hit gets no reaction but still gets the near test.
        if (kind - first_hit_kind < hit_kind_count) {
            const scripted_character_block b = block_of(ctx, o);
            s32 sound = -1;
            switch (scripted_character_hit_reaction(ctx, l, kind)) {
                case hit_reaction::rated_sound: {
                    const u32 now = game_progress(ctx).session_frames();
                    // The time is stored only when the sound plays, so a stream of hits is thinned
                    // out to one sound per interval instead of being silenced for as long as it
                    // lasts.
                    if (b.hit_sound_at() + hit_sound_interval < now) {
                        sound = (s32)sound_hit_rated;
                        b.set_hit_sound_at(now);
                    }
                    break;
                }
                case hit_reaction::random_sound:
                    // The generator is advanced first, then bit 16 of the new seed picks one of
                    // the two sounds.
                    game_random_next(ctx);
                    sound = (game_random_seed(ctx) & 0x10000) ? (s32)sound_hit_b : (s32)sound_hit_a;
                    break;
                case hit_reaction::silent: break;
                case hit_reaction::other: {
                    const u32 word = guest_read32(ctx, l.image.address(l.hit_kinds + 4 * (kind - first_hit_kind)));
                    const u32 handler = l.image.address(l.event);
                    // The handler's extent is taken to run from its own start to the start of the
                    // message routine, so the layout must have the two in that order.
                    if (word >= handler && word < l.image.address(l.message)) {
                        // One of this handler's own cases that this copy does not
                        // know: the image's own handler, whose case it is, takes the
                        // whole event (its sound, the near test and the default).
                        ctx.a0() = e.at;
                        image_function_interpret(ctx, handler);
                        // Leaving here keeps the near test and the default handler from running a
                        // second time.
                        return;
                    }
                    // The word points outside the handler, so that routine is called as guest code
                    // with the event's address in a0. The sound stays -1, and the near test and
                    // default still follow.
                    ctx.a0() = e.at;
                    ctx.pc = word;
                    call_guest_at_pc(ctx);
                    break;
                }
            }
            if (sound >= 0) call<sound_play>(ctx, (u32)sound, 0u, o.position_address(), 0u, 0);
        }
        scripted_character_near_mark(ctx, o, e, near_bone);
    }
    call<object_event_default>(ctx, e);
}

// Starts the effect from 0, or turns a fall back into a rise at the same strength: -4 becomes 4,
// and both give the same level, so nothing jumps. A phase already rising or fully on is left
// alone.
void scripted_character_effect_on(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 8);
    const scripted_character_block b = block_of(ctx, game_object(ctx, current_object(ctx)));
    const s16 p = b.effect_phase();
    if (p < 0) b.set_effect_phase((s16)-p);
    else if (p == 0) b.set_effect_phase(1);
}

// Turns a rise into a fall from the same level: 6 becomes -6, which the update then counts up to
// 0. An effect that is off or already falling is unchanged, so repeated calls do no harm.
void scripted_character_effect_off(guest_context& ctx, const scripted_character_layout&) {
    charge(ctx, 6);
    const scripted_character_block b = block_of(ctx, game_object(ctx, current_object(ctx)));
    const s16 p = b.effect_phase();
    if (p > 0) b.set_effect_phase((s16)-p);
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_SCRIPTED_CHARACTER_ROWS_DEFINE(ov)           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.task, scripted_character_task_##ov, (u32 argument) -> void) {                    \
        (void)argument;                                                                                         \
        scripted_character_task(ctx, scripted_character_in_##ov);                                               \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.create, scripted_character_create_##ov, () -> void) {                            \
        scripted_character_create(ctx, scripted_character_in_##ov);                                             \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.release, scripted_character_release_##ov, () -> void) {                          \
        scripted_character_release(ctx, scripted_character_in_##ov);                                            \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.effect_on, scripted_character_effect_on_##ov, () -> void) {                             \
        scripted_character_effect_on(ctx, scripted_character_in_##ov);                                          \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.effect_off, scripted_character_effect_off_##ov, () -> void) {                           \
        scripted_character_effect_off(ctx, scripted_character_in_##ov);                                         \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.event, scripted_character_event_##ov, (object_event event) -> void) {            \
        scripted_character_event(ctx, scripted_character_in_##ov, event);                                       \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.message, scripted_character_message_##ov,                                        \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {              \
        return scripted_character_message(ctx, scripted_character_in_##ov, entity, object, message, argument);  \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, scripted_character_in_##ov.absent_reset, scripted_character_absent_reset_##ov, () -> void) {                      \
        scripted_character_absent_reset(ctx, scripted_character_in_##ov);                                       \
    }
// Each image in the list gets its own eight entry points, which do nothing but pass that image's
// layout to the shared routines. Behaviour is changed in the shared routine, addresses in the
// layout.
QEL_SCRIPTED_CHARACTER_IMAGES(QEL_SCRIPTED_CHARACTER_ROWS_DEFINE)
#undef QEL_SCRIPTED_CHARACTER_ROWS_DEFINE

// ---- The second event handler ----------------------------------------------------

namespace {

// Takes the table word itself instead of the kind, because the caller needs the same word again
// when no case matches. Here too the order of the cases must follow the enum.
hit_reaction_b reaction_b_of(const scripted_character_event_b_layout& l, u32 word) {
    for (u32 i = 0; i < 3; ++i)
        if (l.hit_cases[i] != 0 && word == l.image.address(l.hit_cases[i])) return (hit_reaction_b)i;
    return hit_reaction_b::other;
}

}  // namespace

// Follows the same path as the first event handler, with simpler reactions: one fixed sound for
// each audible case, no interval and no random choice. The near test uses a different bone.
void scripted_character_event_b(guest_context& ctx, const scripted_character_event_b_layout& l, const object_event& e) {
    charge(ctx, 24);
    const game_object o(ctx, current_object(ctx));
    if (e.type() == event_type::hit && (e.hit_flags() & hit_flag_ignored) == 0) {
        const u32 kind = (u8)e.value_high();
        if (kind - first_hit_kind < hit_kind_count) {
            const u32 word = guest_read32(ctx, l.image.address(l.hit_kinds + 4 * (kind - first_hit_kind)));
            s32 sound = -1;
            switch (reaction_b_of(l, word)) {
                case hit_reaction_b::loud: sound = (s32)sound_hit_loud; break;
                case hit_reaction_b::soft: sound = (s32)sound_hit_soft; break;
                case hit_reaction_b::silent: break;
                case hit_reaction_b::other:
                    // The test covers the whole image, not just the handler. One unsigned
                    // comparison is enough: a word 4 bytes below the image start becomes
                    // 0xfffffffc and fails.
                    if (word - l.image.address(0) < l.image.size) {
                        // Code of this image that this copy does not know (a case
                        // of this handler, or a routine it calls): the image's own
                        // handler takes the whole event.
                        ctx.a0() = e.at;
                        image_function_interpret(ctx, l.image.address(l.event));
                        return;
                    }
                    // Code outside the image is called directly, and the event then goes on to the
                    // near test and the default handler.
                    ctx.a0() = e.at;
                    ctx.pc = word;
                    call_guest_at_pc(ctx);
                    break;
            }
            if (sound >= 0) call<sound_play>(ctx, (u32)sound, 0u, o.position_address(0), 0u, 0);
        }
        scripted_character_near_mark(ctx, o, e, near_bone_b);
    }
    call<object_event_default>(ctx, e);
}

#define QEL_SCRIPTED_CHARACTER_EVENT_B_DEFINE(ov, at, table)                                                    \
    GUEST_OVERLAY_FUNCTION(ov, at, scripted_character_event_b_##ov, (object_event event) -> void) {              \
        scripted_character_event_b(ctx, scripted_character_event_b_in_##ov, event);                             \
    }
// Registers one entry point per image in the list, each bound to that image's layout for this
// handler.
QEL_SCRIPTED_CHARACTER_EVENT_B_IMAGES(QEL_SCRIPTED_CHARACTER_EVENT_B_DEFINE)
#undef QEL_SCRIPTED_CHARACTER_EVENT_B_DEFINE

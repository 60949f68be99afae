// Level 4e's hazards, flag routines and asset conversion, and the machine
// part follower with its small message handler.
#include "game/overlays/gun_machine/level4e_objects.h"

#include "game/library/geometry.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/overlays/keyframe_track/keyframe_track_decl.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/keyframe_track_record.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_asset.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

namespace hz = level4e_hazards;
namespace pf = part_follower;

namespace {

// The squared distance of an object from a point, in 32 bits.
s32 distance_squared(const game_object& o, const gte_matrix& m) {
    s32 sum = 0;
    for (u32 k = 0; k < 3; ++k) {
        // The difference is squared, so its sign does not matter: offsets of 3, -4 and 12 give 9 +
        // 16 + 144 = 169.
        const s32 d = m.t(k) - o.position(k);
        sum += d * d;
    }
    return sum;
}

// The instance's world transform and its current scale squared; false when
// it has no transform or no animation block to read them from.
bool hazard_reach(guest_context& ctx, const mesh_instance& instance, s32& reach) {
    const u32 anim = instance.anim_block();
    // On true the placement is known to be nonzero, which the callers rely on when they build a
    // gte_matrix from it.
    if (instance.placement() == 0 || anim == 0) {
        log_printf("hazard: an instance without a transform or animation block hurts nothing\n");
        return false;
    }
    const s32 r = mesh_anim_block(ctx, anim).scale();
    // Squared so that callers can compare it with distance_squared without a square root: a scale
    // of 300 gives 90000.
    reach = r * r;
    return true;
}

// Returns the address of the private block, not the flag word stored in it; callers must test it
// for 0 before reading through it.
u32 private_word(guest_context& ctx) {
    return game_object(ctx, current_object(ctx)).private_block();
}

// Object 21's model: its skeleton, or 0.
u32 skeleton_of(guest_context& ctx, u32 object) {
    // Also used for the follower's own model. Only the model is tested for 0 here, so the object
    // address must already be valid.
    const u32 model = game_object(ctx, object).model_instance();
    return model != 0 ? model_instance(ctx, model).skeleton() : 0;
}

// A stack record in guest memory: object_ref_resolve needs a guest address to write its result
// through, which a host local could not give.
struct resolve_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, object, 16);
    using guest_record::guest_record;
};

}  // namespace

// ---- Hazards -----------------------------------------------------------------------

void hazard_touch_player(guest_context& ctx, const mesh_instance& instance) {
    charge(ctx, 30);
    // Runs before the scale is read, so the reach is taken from the state this call leaves, and it
    // runs even when nothing is hit.
    call<mesh_instance_animate>(ctx, instance);
    s32 reach = 0;
    if (!hazard_reach(ctx, instance, reach)) return;
    const gte_matrix m(ctx, instance.placement());
    const game_object p(ctx, player_object(ctx));
    // Strict comparison: with a scale of 300, a player exactly 300 units away is not hit.
    if (distance_squared(p, m) >= reach) return;
    const damage_message d = hit_damage_message(ctx);
    d.set_flags(hz::touch_kind);
    d.set_info(hz::touch_info);
    d.set_damage(hz::touch_damage);
    d.set_damage_class(0);
    d.set_knock_back(hz::touch_knock_back);
    d.set_knock_back_strength(hz::touch_push);
    // The origin is the hazard's translation and the impact point the player's position, both cut
    // to the message's 16-bit fields.
    for (u32 k = 0; k < 3; ++k) {
        d.set_origin(k, (s16)m.t(k));
        d.set_impact(k, (s16)p.position(k));
    }
    // Posted only once every field above is filled in, with the current object passed ahead of the
    // player.
    call<object_post_hit>(ctx, current_object(ctx), p, d);
}

// Every live object marked killable within the scale, but type 67. The walk
// stops, logged, after more objects than the game can hold.
void hazard_kill_nearby(guest_context& ctx, const mesh_instance& instance) {
    charge(ctx, 30);
    call<mesh_instance_animate>(ctx, instance);
    s32 reach = 0;
    if (!hazard_reach(ctx, instance, reach)) return;
    const gte_matrix m(ctx, instance.placement());
    // The list is circular through its head, so the head's own address ends the walk; an empty
    // list points back to it and the loop body never runs.
    const u32 sentinel = object_list.address;
    u32 walked = 0;
    // The next link is read after the body has run, so it is taken from an object that object_kill
    // may just have handled.
    for (u32 at = object_list(ctx).next(); at != sentinel; at = game_object(ctx, at).next()) {
        charge(ctx, 12);
        // A zero link or the 4097th object ends the walk; objects killed before that stay killed.
        if (at == 0 || ++walked > hz::list_limit) {
            log_printf("hazard: the live-object list does not end; walk stopped\n");
            return;
        }
        const game_object o(ctx, at);
        // The flag is tested first, so the distance is worked out only for objects marked
        // killable.
        if ((o.object_flags() & hz::killable) == 0 || distance_squared(o, m) >= reach) continue;
        if (entity_record(ctx, o.entity()).type() == hz::spared_type) continue;
        call<object_kill>(ctx, o, 0u);
    }
}

// The body shared by tovak4e and tovak6a: the layout supplies the only difference, where the image
// keeps its template primitives.
void asset_primitives_convert(guest_context& ctx, const asset_convert_layout& l, u32 asset) {
    charge(ctx, 12);
    const u32 header = mesh_asset(ctx, asset).geometry();
    // Must come before the call below, which reads the face array and the face count through this
    // header.
    if (header == 0) {
        log_printf("hazard: asset %08x has no geometry\n", asset);
        return;
    }
    call<primitive_fields_copy>(ctx, mesh_geometry(ctx, header).faces(),
                                mesh_primitive(ctx, l.image.address(l.template_primitives)),
                                (s32)mesh_geometry(ctx, header).face_count());
}

// ---- Flag routines -------------------------------------------------------------------

// An object without a private block has no flags: nothing is set.
u32 private_flag_test(guest_context& ctx, u32 bit) {
    charge(ctx, 8);
    const u32 block = private_word(ctx);
    if (block == 0) return 0;
    // The bit number is taken modulo 32, which keeps the shift defined: bit 35 tests bit 3. The
    // result is reduced to 0 or 1.
    return (guest_read32(ctx, block) & (1u << (bit & 31))) != 0 ? 1 : 0;
}

// Flips the bit and returns its new state. With the word at 0x5, bit 1 gives 0x7 and returns 1; a
// second call restores 0x5 and returns 0.
u32 private_flag_toggle(guest_context& ctx, u32 bit) {
    charge(ctx, 10);
    const u32 block = private_word(ctx);
    if (block == 0) {
        log_printf("level 4e: toggle on an object without a private block\n");
        return 0;
    }
    const u32 mask = 1u << (bit & 31);
    const u32 f = guest_read32(ctx, block) ^ mask;
    guest_write32(ctx, block, f);
    return (f & mask) != 0 ? 1 : 0;
}

// ---- Part follower -------------------------------------------------------------------

void part_follower_setup(guest_context& ctx, const part_follower_layout& l) {
    charge(ctx, 20);
    const game_object o(ctx, current_object(ctx));
    // The unsigned subtraction lets one comparison reject both ends: id 19 wraps to a huge value,
    // id 31 gives 11 and passes, id 32 gives 12 and fails.
    const u32 k = (u32)(entity_record(ctx, o.entity()).id() - pf::first_id);
    if (k >= pf::case_count) return;
    // The table holds the guest addresses of case entries, which are compared here and not jumped
    // to. Id 23 gives k = 3 and reads the word at 0x198 + 12 = 0x1a4.
    const u32 word = guest_read32(ctx, l.image.address(l.setup_table + 4 * k));
    if (word == l.image.address(pf::setup_none)) return;
    for (u32 a = 0; a < 6; ++a) {
        if (word != l.image.address(pf::setup_cases[a])) continue;
        // The position of the matching case picks the message argument: 0x857c is index 2 and
        // sends 7. The reply becomes the first word of the private block, which
        // part_follower_update and part_follower_track_mark later read as the keyframe track.
        guest_write32(ctx, o.private_block(),
                      call<object_send_message>(ctx, (s32)pf::track_owner, pf::track_message, 5 + a));
        return;
    }
    log_printf("part follower: set-up case %08x of id %u is not known\n", word, k + pf::first_id);
}

// Works in three steps: publish a point of the object's own model into its track, move the object
// onto a vertex of object 21, then turn it. Each of the first two is skipped when something it
// needs is absent, without stopping the rest.
void part_follower_update(guest_context& ctx, const part_follower_layout& l) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const u32 track = o.private_block() != 0 ? guest_read32(ctx, o.private_block()) : 0;
    const u32 own = skeleton_of(ctx, o.at);
    if (track != 0 && own != 0) {
        const keyframe_track_record t(ctx, track);
        const skeleton_record s(ctx, own);
        // Vertices are 8 bytes apart, so vertex 64 lies 512 bytes past the model header.
        const short_vector v(ctx, s.model_header() + 8 * pf::own_vertex);
        const gte_point_result r = gte_rotate_translate(ctx, skeleton_bone(s, pf::own_bone).world(), v.x(), v.y(),
                                                        v.z(), true);
        // Published before the object is moved below, so the point comes from the bone's matrix as
        // it stands ahead of that move. Without a key array there is nowhere to write it.
        if (t.keys_a() != 0) {
            const short_vector e(ctx, t.keys_a());
            for (u32 k = 0; k < 3; ++k) e.set_v(k, (s16)r.v[k]);
        }
    }
    guest_frame_of<resolve_frame> frame(ctx);
    // Cleared first so that the word reads as 0, meaning no object, if the lookup writes nothing.
    frame->set_object(0);
    call<object_ref_resolve>(ctx, frame->object_address(), 0u, (u32)pf::followed);
    const u32 other = frame->object();
    const u32 k = (u32)(entity_record(ctx, o.entity()).id() - pf::first_id);
    if (k < pf::case_count && other != 0) {
        const u32 word = guest_read32(ctx, l.image.address(l.update_table + 4 * k));
        // Stays -1 unless the table word matches a case; the "none" entry then passes silently,
        // while any other word is logged.
        s32 c = -1;
        for (u32 i = 0; i < 6; ++i)
            if (word == l.image.address(pf::update_cases[i])) c = (s32)i;
        const u32 theirs = skeleton_of(ctx, other);
        if (c < 0 && word != l.image.address(pf::update_none))
            log_printf("part follower: update case %08x of id %u is not known\n", word, k + pf::first_id);
        if (c >= 0 && theirs != 0) {
            const skeleton_record s(ctx, theirs);
            const gte_matrix m = skeleton_bone(s, pf::followed_bone).world();
            // The offsets are in bytes and do not rise with the case number: case 0 uses 0x1d90,
            // vertex 946, and case 5 uses 0x1d78, vertex 943.
            const short_vector v(ctx, s.model_header() + pf::update_vertex_offsets[c]);
            const gte_point_result r = gte_rotate_translate(ctx, m, v.x(), v.y(), v.z(), false);
            for (u32 i = 0; i < 3; ++i) o.set_position(i, r.v[i]);
            // The whole rotation is replaced by the followed bone's, so the turn below starts
            // afresh and does not build on the one from the previous call.
            for (u32 i = 0; i < 9; ++i) o.set_rotation(i, m.m(i));
        }
    }
    // Reached on every path. When the copy above was skipped, it acts on the rotation the object
    // already had.
    call<matrix_apply_rotation_z>(ctx, pf::turn, gte_matrix(ctx, o.rotation_address(0)));
}

// Does nothing for an object whose track word is 0 or which has no private block.
void part_follower_track_mark(guest_context& ctx) {
    charge(ctx, 8);
    const game_object o(ctx, current_object(ctx));
    const u32 track = o.private_block() != 0 ? guest_read32(ctx, o.private_block()) : 0;
    if (track == 0) return;
    call<track_frame_seek_tovak4e>(ctx, keyframe_track_record(ctx, track), 0u, (u32)pf::mark_flag, 0u);
}

// Drops type 1 events whose value has 3 in bits 12 to 15 and passes the others to the default
// handler: 0x3120 is dropped, 0x4120 goes through.
void part_follower_event(guest_context& ctx, const object_event& event) {
    charge(ctx, 10);
    if (event.type() == 1 && ((event.value() >> 12) & 0xf) == pf::ignored_class) return;
    call<object_event_default>(ctx, event);
}

// Message 0 is answered with 1 even when there is no object to mark; other messages return 0 and
// change nothing.
u32 area4_small_handler(guest_context& ctx, u32 object, u32 message) {
    charge(ctx, 8);
    if (message != 0) return 0;
    if (object != 0) {
        const game_object o(ctx, object);
        // Combined with OR so that the object's other flags in this word are kept.
        o.set_flags_e(o.flags_e() | pf::message_flag_e);
    }
    return 1;
}

// ---- Rows ----------------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak4e, 0x7950, hazard_touch_player_tovak4e, (mesh_instance instance) -> void) {
    hazard_touch_player(ctx, instance);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x7dac, hazard_kill_nearby_tovak4e, (mesh_instance instance) -> void) {
    hazard_kill_nearby(ctx, instance);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x7fe8, asset_primitives_convert_tovak4e, (u32 asset) -> void) {
    asset_primitives_convert(ctx, asset_convert_in_tovak4e, asset);
}
// Same body as the tovak4e entry, but with tovak6a's layout; passing the other image's layout
// would point at the wrong template address.
GUEST_OVERLAY_FUNCTION(tovak6a, 0xe688, asset_primitives_convert_tovak6a, (u32 asset) -> void) {
    asset_primitives_convert(ctx, asset_convert_in_tovak6a, asset);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x8498, private_flag_test_tovak4e, (u32 bit) -> u32) {
    return private_flag_test(ctx, bit);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x84c0, private_flag_toggle_tovak4e, (u32 bit) -> u32) {
    return private_flag_toggle(ctx, bit);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x850c, part_follower_setup_tovak4e, () -> void) {
    part_follower_setup(ctx, part_follower_in_tovak4e);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x85d4, part_follower_update_tovak4e, () -> void) {
    part_follower_update(ctx, part_follower_in_tovak4e);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x8bb8, part_follower_track_mark_tovak4e, () -> void) {
    part_follower_track_mark(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x8bf8, part_follower_event_tovak4e, (object_event event) -> void) {
    part_follower_event(ctx, event);
}
// Defines one handler per image, with the image name pasted into the function name. The entity
// argument belongs to the signature but is not used.
#define QEL_AREA4_SMALL_HANDLER_BODY(ov, at)                                                         \
    GUEST_OVERLAY_FUNCTION(ov, at, area4_small_handler_##ov,                                          \
                           (entity_record entity, u32 object, u32 message) -> u32) {                 \
        (void)entity;                                                                                 \
        return area4_small_handler(ctx, object, message);                                             \
    }
// Expands the same image list that the header uses for its declarations, so an image added there
// gets both its declaration and its definition.
QEL_AREA4_SMALL_HANDLER_IMAGES(QEL_AREA4_SMALL_HANDLER_BODY)
#undef QEL_AREA4_SMALL_HANDLER_BODY

// The item socket's routines and their rows in tovak4a and tovak5a. An item
// id outside the inventory's table is refused when offered and a held kind
// outside it is never handed back (both logged); a texture frame the table
// does not hold leaves the face as it is.
#include "game/overlays/item_socket/item_socket.h"

#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/texture_frame.h"
#include "runtime/core/log.h"

using namespace item_socket;

namespace {

// Runs a socket that takes one inventory item and closes once the wanted one is in. Create sets up
// the mesh, model and interact point; update repaints the mesh's first face, steady for the wanted
// item and flickering otherwise. Use moves an item in or out, and storing the wanted one sets the
// used flag and starts a sound. That flag is what the other routines go by: create then registers
// no point, use gives nothing back and release has no point to remove. The held id in the entity
// drives the look and the message answers.
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
item_socket_block block_of(guest_context& ctx, const game_object& o) { return item_socket_block(ctx, o.private_block()); }
held_item_entity entity_of(guest_context& ctx, const game_object& o) { return held_item_entity(ctx, o.entity()); }

// The kind's place in the kind tables, -1 for anything but 60..64.
s32 kind_index(s16 kind) {
    // The id is widened before the subtraction, so it cannot wrap. Kind 60 gives 0 and 64 gives 4,
    // while an empty slot, -1, gives -61 and so -1.
    const s32 k = (s32)kind - first_kind;
    return k >= 0 && k < (s32)kind_count ? k : -1;
}

// The texture frame `number` on the mesh's first face.
void face_paint(guest_context& ctx, const mesh_primitive& face, u32 number) {
    const u32 at = texture_frame_table(ctx, number);
    if (at == 0) return;
    const texture_frame f(ctx, at);
    face.set_colour_lookup(f.clut());
    // The frame supplies the low byte of its page, and the blending bits already on the face are
    // added back, so changing the picture does not lose the face's blending.
    face.set_page_byte((u8)((f.page() & 0xff) | (face.page_byte() & mesh_primitive_bits::blending_mask)));
    // All four corners are written afresh on each paint, which also undoes any mirroring left from
    // the update before.
    face.set_texture_pair(0, f.corner0_uv());
    face.set_texture_pair(1, f.corner1_uv());
    face.set_texture_pair(2, f.corner2());
    face.set_texture_pair(3, f.corner3());
}

void swap_bytes(const mesh_primitive& face, u32 a, u32 b) {
    const u8 t = face.uv(a);
    face.set_uv(a, face.uv(b));
    face.set_uv(b, t);
}

// Calls the look routine by its image address, where item_socket_look_set has its row. It reads
// the held id from the entity, so callers store the id first.
void look(guest_context& ctx, const item_socket_layout& l) { call_address(ctx, l.image.address(l.look)); }

}  // namespace

void item_socket_create(guest_context& ctx, const item_socket_layout& l) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const item_socket_block p = block_of(ctx, o);
    const held_item_entity e = entity_of(ctx, o);
    // On this level the socket has no mesh, which makes update return at once. Its required item
    // becomes empty, so an item put in does not match it and neither raises event 0 nor sets the
    // used flag.
    if (game_progress(ctx).level() == bare_level) {
        p.set_mesh(0);
        e.set_required(empty);
    } else {
        p.set_mesh(call<mesh_instance_from_asset>(ctx, l.image.address(l.asset), o.placement().at));
        const mesh_primitive face(ctx, mesh_instance(ctx, p.mesh()).primitives());
        face.set_prim_flags((u8)(face.prim_flags() & ~1u));
        call<mesh_instance_attach>(ctx, p.mesh(), main_view(ctx), 0);
    }
    // Release hands this field to held_sound_stop whether or not a sound was ever started, so it
    // needs a defined value from the beginning.
    p.set_sound(-1);
    const u32 entry = call<archive_entry_address>(ctx, model_entry);
    call<model_resource_apply>(ctx, model_instance(ctx, o.model_instance()).skeleton(), resource_table(ctx, entry).records(),
                               0u);
    look(ctx, l);
    // A used socket already has its mesh and look by now, but gets no interact point, prompt or
    // marker effect. The holding sound is not started here either.
    if (o.has_flags_a(used)) return;
    const interact_point point = p.point();
    call<interact_point_register>(ctx, point, point_flags, o.placement().at, l.image.address(l.use), point_range);
    // This prompt is in place only while the marker effect is spawned from the point; one of the
    // two prompts below then replaces it.
    point.set_prompt(marker_prompt);
    call<face_effect_spawn>(ctx, point, l.image.address(l.marker_vertices[0]), l.image.address(l.marker_vertices[1]),
                            l.image.address(l.marker_vertices[2]), l.image.address(l.marker_vertices[3]));
    if (e.held() == empty) {
        point.set_flags(point.flags() | interact_bits::opens_inventory);
        point.set_prompt(empty_prompt);
    } else {
        point.set_prompt(holding_prompt);
    }
}

// Wanted kind held: the steady frame; otherwise a random one of three, its
// corners mirrored at random (two draws, in the game's order).
void item_socket_update(guest_context& ctx) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const item_socket_block p = block_of(ctx, o);
    // The face is reached through the mesh, so a socket created without one must leave before the
    // primitives are read.
    if (p.mesh() == 0) return;
    const held_item_entity e = entity_of(ctx, o);
    const mesh_primitive face(ctx, mesh_instance(ctx, p.mesh()).primitives());
    if (e.held() == e.required()) {
        face_paint(ctx, face, wanted_frame);
        return;
    }
    // The remainder picks entry 0, 1 or 2. The steady path above draws no random number and this
    // one draws two, so an added, dropped or swapped draw would change the values that later
    // callers get.
    face_paint(ctx, face, flicker_frames[game_random_next(ctx) % 3]);
    const u32 mirror = game_random_next(ctx);  // bits 16 and 17 of the seed
    // The bytes are taken as u and v for each corner in turn. Bit 0 swaps v between corners 0 and
    // 2 and between 1 and 3; bit 1 swaps u between 0 and 1 and between 2 and 3. A value of 3 does
    // both, a half turn, and 0 leaves the frame as painted.
    if (mirror & 1) {
        swap_bytes(face, 1, 5);
        swap_bytes(face, 3, 7);
    }
    if (mirror & 2) {
        swap_bytes(face, 0, 2);
        swap_bytes(face, 4, 6);
    }
}

// Returns 1 when an item changed hands and 0 when the use was refused. The flag tested first turns
// away both putting in and taking out.
u32 item_socket_use(guest_context& ctx, const item_socket_layout& l, const interact_point& point, s32 item) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    if (o.has_flags_a(ignores_use)) return 0;
    const item_socket_block p = block_of(ctx, o);
    const held_item_entity e = entity_of(ctx, o);
    if (e.held() == empty) {
        // As unsigned, a negative item is larger than the count, so this single test guards the
        // table lookup that follows at both ends.
        if ((u32)item >= item_count) {
            log_printf("item socket %08x: offered item %d is outside the inventory; refused\n", o.at, item);
            return 0;
        }
        if ((item_definitions(ctx, (u32)item).flags() & socket_placeable) == 0) return 0;
        e.set_held((s16)item);
        look(ctx, l);
        call<sound_play>(ctx, put_sound, 0u, 0u, 0u, 0);
        if (e.required() == e.held()) {
            call<event_broadcast>(ctx, 0u, e.at);
            // None of these routines clears the flag again. Setting it goes together with
            // unregistering the point here, and release relies on that pairing to avoid
            // unregistering it a second time.
            o.set_flags_a(o.flags_a() | used);
            call<interact_point_unregister>(ctx, point);
            held_sound_start(ctx, p.sound(), holding_sound, o.position_address(0));
        }
        point.set_prompt(holding_prompt);
        point.set_flags(point.flags() & ~interact_bits::opens_inventory);
        return 1;
    }
    // Reached only with an item inside. Once the wanted item has closed the socket it stays there;
    // any other item can still be taken back.
    if (o.has_flags_a(used)) return 0;
    if (e.required() == e.held()) call<event_broadcast>(ctx, 1u, e.at);
    if ((u32)(s32)e.held() < item_count)
        call<item_add>(ctx, (u32)(s32)e.held(), 1);
    else
        log_printf("item socket %08x: held kind %d is outside the inventory; not given back\n", o.at, e.held());
    // The id is cleared only after it has been compared and handed back, and before look, which
    // then finds no kind and sets key 0.
    e.set_held(empty);
    look(ctx, l);
    call<sound_play>(ctx, take_sound, 0u, 0u, 0u, 0);
    held_sound_stop(ctx, p.sound());
    point.set_prompt(empty_prompt);
    point.set_flags(point.flags() | interact_bits::opens_inventory);
    return 1;
}

void item_socket_look_set(guest_context& ctx) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    const s32 k = kind_index(entity_of(ctx, o).held());
    const model_part_state kind(ctx, skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()).parts());
    // The looks table is indexed by the kind's place, so held kind 62 uses entry 2. An empty
    // socket, or an item outside the five kinds, gets key 0.
    kind.set_key_a(k >= 0 ? looks[k] : 0);
    kind.set_blend(0);
    // Sent after the key is set, on each run of this routine. As create also calls look, the
    // watcher gets a message at creation as well as after each item put in or taken out.
    if (game_progress(ctx).level() == bare_level) call<object_send_message>(ctx, watcher_id, look_message, 0u);
}

void item_socket_release(guest_context& ctx) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    const item_socket_block p = block_of(ctx, o);
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    // With the flag set, the point was either removed by use or never registered by create, so
    // only an unused socket has one to take down.
    if (!o.has_flags_a(used)) call<interact_point_unregister>(ctx, p.point());
    held_sound_stop(ctx, p.sound());
}

// Message 0 returns the masked flag bit itself, not 1, and falls back to the entity's flags when
// object is 0. Message 1 reads the held id from the entity and so needs no object: kind 61 returns
// answers entry 1, and an empty socket returns 0. Other messages return 0.
u32 item_socket_message(const entity_record& entity, u32 object, u32 message) {
    if (message == 0)
        return (object != 0 ? game_object(*entity.ctx, object).flags_a() : entity.flags()) & used;
    if (message == 1) {
        const s32 k = kind_index(held_item_entity(*entity.ctx, entity.at).held());
        return k >= 0 ? answers[k] : 0;
    }
    return 0;
}

// Only create and use receive the layout, as they need addresses inside the image; the other
// bodies work from the current object or their arguments. The message row makes its charge here
// because its body makes none.
#define QEL_ITEM_SOCKET_ROW_BODIES(ov)                                                                      \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.create, item_socket_create_##ov, () -> void) {          \
        item_socket_create(ctx, item_socket_in_##ov);                                                       \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.update, item_socket_update_##ov, () -> void) {          \
        item_socket_update(ctx);                                                                            \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.use, item_socket_use_##ov,                              \
                           (interact_point point, s32 item) -> u32) {                                      \
        return item_socket_use(ctx, item_socket_in_##ov, point, item);                                      \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.look, item_socket_look_set_##ov, () -> void) {          \
        item_socket_look_set(ctx);                                                                          \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.release, item_socket_release_##ov, () -> void) {        \
        item_socket_release(ctx);                                                                           \
    }                                                                                                       \
    GUEST_OVERLAY_FUNCTION(ov, item_socket_in_##ov.message, item_socket_message_##ov,                      \
                           (entity_record entity, u32 object, u32 message) -> u32) {                       \
        charge(ctx, 8);                                                                                     \
        return item_socket_message(entity, object, message);                                                \
    }
// Both images run the same bodies and differ only in the layout constant picked by the pasted
// name, so a change to a body affects both.
QEL_ITEM_SOCKET_ROW_BODIES(tovak4a)
QEL_ITEM_SOCKET_ROW_BODIES(tovak5a)
#undef QEL_ITEM_SOCKET_ROW_BODIES

// Level 4a's junction panel: four buttons that throw the junction switches
// of the level's state byte (button i switch 3 - i), four lamp faces that
// show them, and a dead state while the track machinery is off (the lamps
// flicker, a buzz plays). A switch the rail car stands on with both its
// current and next node is refused; otherwise the panel corrects the links
// the car has already loaded and tells the linked signals and lamps.
//
// The linked records come from a chain of level references, which is level
// data: a walk stops when a record comes round again or after as many steps
// as the level has entities. A car node past the node table is not read.
#include <algorithm>
#include <vector>

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/level_entities.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/junction_panel_record.h"
#include "game/records/mesh_instance.h"
#include "game/records/rail_car_record.h"
#include "runtime/core/log.h"

using namespace tovak4a_data;

namespace {

constexpr u32 linked_items = 2;                // level_ref_find mask
constexpr s32 lamp_class = 116, signal_class = 133, any_class = -1;
constexpr u32 lamp_on = 1971, lamp_off = 1973, flicker[3] = {1982, 2017, 2018};
constexpr u32 first_lamp_face = 4;
constexpr u32 refusal_sound = 0x800d2d34;      // the main executable's sound definition
constexpr u32 mirrored = 1;                    // a linked record's +56: the lamp shows mirrored

junction_panel_record panel_of(guest_context& ctx, const game_object& o) { return junction_panel_record(ctx, o.private_block()); }

u32 lamp_face_of(u32 bit) {
    switch (bit) {
    case 1: return 4;
    case 2: return 5;
    case 4: return 6;
    case 8: return 7;
    default: return 0;  // not one switch: no face
    }
}

void bytes_swap(guest_context& ctx, u32 face, u32 a, u32 b) {
    const u8 t = guest_read8(ctx, face + a);
    guest_write8(ctx, face + a, guest_read8(ctx, face + b));
    guest_write8(ctx, face + b, t);
}
void mirror_a(guest_context& ctx, u32 face) {
    if (face == 0) return;
    bytes_swap(ctx, face, 25, 29);
    bytes_swap(ctx, face, 27, 31);
}
void mirror_b(guest_context& ctx, u32 face) {
    if (face == 0) return;
    bytes_swap(ctx, face, 24, 26);
    bytes_swap(ctx, face, 28, 30);
}

// `each` for every record linked to the panel's entity whose class passes
// the filter.
template <class F>
void linked_each(guest_context& ctx, const game_object& o, s32 filter, F each) {
    const u32 limit = level_entity_table(ctx).count();
    std::vector<u32> seen;
    u32 r = o.entity();
    while (true) {
        const u32 next = call<level_ref_find>(ctx, linked_items, filter, r);
        if (next == 0) return;
        if (next == o.entity() || std::find(seen.begin(), seen.end(), next) != seen.end() || seen.size() >= limit) {
            log_printf("junction panel: the linked records of %08x loop or outnumber the level's %u entities; walk ended\n",
                       o.entity(), limit);
            return;
        }
        seen.push_back(next);
        each(entity_record(ctx, next));
        r = next;
    }
}

struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

// The live rail car, or 0.
u32 rail_car_find(guest_context& ctx) {
    guest_frame_of<lookup_frame> frame(ctx);
    frame->set_kind(0);
    const u32 car = call<object_lookup>(ctx, (u32)rail_car_id, 0u, frame->kind_address());
    return frame->kind() != 0 ? car : 0;
}

// The links the car will take once switch j is thrown, when its current or
// next node belongs to that switch; false when the switch may not be thrown
// (both nodes belong to it).
bool car_links_correct(guest_context& ctx, u32 j) {
    const u32 car = rail_car_find(ctx);
    if (car == 0) return true;
    const rail_car_record q(ctx, game_object(ctx, car).private_block());
    const u32 n = entity_record(ctx, game_object(ctx, car).entity()).state_a(), x = (u32)q.next_node();
    if (n >= rail_node_count || x >= rail_node_count) {
        log_printf("junction panel: the car's node %u or %u lies past the %u nodes; its links are left\n", n, x,
                   rail_node_count);
        return true;
    }
    const rail_node_word w{guest_read32(ctx, tovak4a_image.address(rail_nodes) + 4 * n)};
    const rail_node_word wx{guest_read32(ctx, tovak4a_image.address(rail_nodes) + 4 * x)};
    const bool thrown = (tovak4a_state::byte(ctx) & (1u << j)) != 0;
    if (w.junction() == j + 1) {
        if (wx.junction() == j + 1) {
            call<sound_play>(ctx, refusal_sound, 0u, 0u, 0u, 0);
            return false;
        }
        q.set_previous_node((s32)(thrown ? w.previous() : w.previous_alternate()));
    } else if (wx.junction() == j + 1) {
        q.set_after_node((s32)(thrown ? wx.next() : wx.next_alternate()));
    }
    return true;
}

}  // namespace


GUEST_OVERLAY_FUNCTION(tovak4a, 0x2a20, junction_panel_create, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const junction_panel_record p = panel_of(ctx, o);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, tovak4a_image.address(panel_asset), o.placement().at);
    p.set_mesh(mesh);
    call<mesh_instance_attach>(ctx, mesh, main_view(ctx), 0);
    call<junction_panel_lamps>(ctx, o);
    for (u32 i = 0; i < junction_panel_record::button_count; ++i) call<interact_point_attach>(ctx, p.button(i), mesh, i);
    p.set_buzz(-1);
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x2abc, junction_panel_lamps, (game_object panel) -> void) {
    charge(ctx, 40);
    const u8 s = tovak4a_state::byte(ctx);
    if ((s & tovak4a_state::enabled) == 0) return;
    const mesh_instance m(ctx, panel_of(ctx, panel).mesh());
    linked_each(ctx, panel, lamp_class, [&](const entity_record& r) {
        const u32 bit = r.state_a(), k = lamp_face_of(bit);
        if (k == 0) return;
        const u32 face = mesh_face_at(m, k);
        if ((bit & s) == 0) {
            mesh_face_texture(ctx, face, lamp_off, true);
            return;
        }
        mesh_face_texture(ctx, face, lamp_on, true);
        if (r.state_b() == mirrored) mirror_a(ctx, face);
    });
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x2d2c, junction_panel_update, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const junction_panel_record p = panel_of(ctx, o);
    if ((tovak4a_state::byte(ctx) & tovak4a_state::enabled) == 0) {
        const mesh_instance m(ctx, p.mesh());
        for (u32 k = first_lamp_face; k < first_lamp_face + 4; ++k) {
            const u32 face = mesh_face_at(m, k);
            mesh_face_texture(ctx, face, flicker[game_random_next(ctx) % 3], true);
            game_random_next(ctx);
            const u32 seed = game_random_seed(ctx);
            if ((seed & 0x10000) != 0) mirror_a(ctx, face);
            if ((seed & 0x20000) != 0) mirror_b(ctx, face);
            held_sound_start(ctx, p.buzz(), tovak4a_image.address(panel_buzz), o.position_x_address());
        }
        return;
    }
    for (u32 i = 0; i < junction_panel_record::button_count; ++i) {
        if ((p.button(i).flags() & interact_bits::used) == 0) continue;
        const u32 j = 3 - i;
        if (!car_links_correct(ctx, j)) continue;
        tovak4a_state::set_byte(ctx, (u8)(tovak4a_state::byte(ctx) ^ (1u << j)));
        call<junction_panel_lamps>(ctx, o);
        call<sound_play>(ctx, tovak4a_image.address(panel_click), 0u, 0u, 0u, 0);
        linked_each(ctx, o, any_class, [&](const entity_record& r) {
            if ((r.type() == lamp_class || r.type() == signal_class) && r.state_a() == 1u << j)
                call<object_send_message>(ctx, r.id(), 0u, 0u);
        });
    }
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x32dc, junction_panel_release, () -> void) {
    charge(ctx, 20);
    const junction_panel_record p = panel_of(ctx, game_object(ctx, current_object(ctx)));
    if (p.mesh() != 0) call<mesh_instance_release_chain>(ctx, p.mesh());
    for (u32 i = 0; i < junction_panel_record::button_count; ++i) call<interact_point_unregister>(ctx, p.button(i));
    held_sound_stop(ctx, p.buzz());
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x3368, junction_panel_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    (void)entity;
    if (message != 0 || object == 0) return 0;
    call<junction_panel_lamps>(ctx, object);
    return 1;
}

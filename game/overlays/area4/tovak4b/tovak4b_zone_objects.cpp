// Level 4b's bobbing machine and zone watcher: objects with a zone of their
// own (the first zone on their level references) that call the level's
// script entry every frame the player stands in it. The machine moves its
// second mesh up and down for ever and hums; activation winds the part's fade
// up to 4096 and silences it. The watcher also reacts to the player riding a
// carriage that is not activated.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/records/bobbing_machine_block.h"
#include "game/records/entity_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/mount_record.h"
#include "game/records/zone.h"
#include "game/records/zone_watcher_block.h"
#include "runtime/core/log.h"

namespace {

constexpr u32 zone_refs = 16;          // level_ref_find's type mask: the zones
constexpr u32 hum_sound = 0x800d3434;  // sound definition (executable data)
constexpr s32 part_top = -24, part_bottom = -376, part_step = 10;
constexpr s32 part_turn_rising = -23;  // a rise that reaches it turns at the top
constexpr s16 wound = 4096, wind_step = 128;
constexpr s32 silent_below = 32;       // remaining wind under which the hum stops
constexpr u32 volume_shift = 5;        // volume 128 unwound, 1 nearly wound
constexpr u32 carriage_type = 121;
constexpr s32 ride_height = 199;       // the player within this of the carriage rides it
constexpr u32 ride_word = 0xffffff;
constexpr s16 watcher_fade = 3072, watcher_colour_offset = 15;

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
bool activated(const game_object& o) { return o.has_flags_a(flags_a_bits::activated); }

// The object's zone; 0 (logged once for the object) when its level references
// name none, and the object then never tests the player against it.
u32 own_zone(guest_context& ctx, const game_object& o, const char* who) {
    const u32 z = call<level_ref_find>(ctx, zone_refs, 0, 0u);
    if (z == 0) log_printf("%s %08x: no zone on its level references; it never calls the script entry\n", who, o.at);
    return z;
}

// The level's script entry, while the player stands in the zone.
void zone_call(guest_context& ctx, u32 z) {
    const u32 player = player_object(ctx);
    if (z == 0 || player == 0) return;
    if (call<zone_contains_point>(ctx, game_object(ctx, player).position_address(0), zone(ctx, z)) != 0)
        call<level_script_entry>(ctx, 0u);
}

void mesh_release(guest_context& ctx, u32 word) {
    const u32 mesh = guest_read32(ctx, word);
    if (mesh == 0) return;
    call<mesh_instance_release_chain>(ctx, mesh);
    guest_write32(ctx, word, 0);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4b, 0x75c4, bobbing_machine_create, () -> void) {
    charge(ctx, 50);
    const game_object o = current(ctx);
    const bobbing_machine_block p(ctx, o.private_block());
    p.set_base_mesh(area4_object_mesh(ctx, tovak4b_image, o, tovak4b_data::bobbing_base_mesh, "bobbing machine"));
    const u32 part = area4_object_mesh(ctx, tovak4b_image, o, tovak4b_data::bobbing_part_mesh, "bobbing machine");
    p.set_part_mesh(part);
    if (part != 0) mesh_instance(ctx, part).set_fade(activated(o) ? wound : 0);
    p.set_zone(own_zone(ctx, o, "bobbing machine"));
    p.set_sound(-1);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x7680, bobbing_machine_release, () -> void) {
    charge(ctx, 20);
    const bobbing_machine_block p(ctx, current(ctx).private_block());
    mesh_release(ctx, p.part_mesh_address());
    mesh_release(ctx, p.base_mesh_address());
    held_sound_stop(ctx, p.sound());
}

// 0 deactivates, 1 activates (entity and object; answer 0); 2 answers 1 while
// the entity is not activated.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7708, bobbing_machine_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    const entity_record e(ctx, entity);
    if (message == 2) return (e.flags() & entity_bits::activated) == 0 ? 1 : 0;
    if (message > 1) return 0;
    const bool on = message == 1;
    e.set_flags(on ? e.flags() | entity_bits::activated : e.flags() & ~entity_bits::activated);
    if (object != 0) {
        const game_object o(ctx, object);
        o.set_flags_a(on ? o.flags_a() | flags_a_bits::activated : o.flags_a() & ~flags_a_bits::activated);
    }
    return 0;
}

// The part's motion, then its wind (and the zone call while not activated),
// then the hum. A machine without its moving part does nothing.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x77b0, bobbing_machine_update, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    if (o.has_flags_a(flags_a_bits::is_new)) return;
    const bobbing_machine_block p(ctx, o.private_block());
    if (p.part_mesh() == 0) return;
    const mesh_instance part(ctx, p.part_mesh());
    const gte_matrix m(ctx, part.instance_matrix());
    s32 y = m.t(1);
    if (p.falling() == 1) {
        y -= part_step;
        if (y < part_bottom) {
            y = part_bottom;
            p.set_falling(0);
        }
    } else {
        y += part_step;
        if (y >= part_turn_rising) {
            y = part_top;
            p.set_falling(1);
        }
    }
    m.set_t(1, y);

    s16 v = part.fade();
    if (activated(o)) {
        if (v < wound) v = (s16)(v + wind_step);
    } else if (v > 0) {
        v = (s16)(v - wind_step);
        if (v < 0) v = 0;
    }
    part.set_fade(v);
    if (!activated(o)) zone_call(ctx, p.zone());

    if (activated(o)) {
        const s32 d = wound - v;
        if (d < silent_below)
            held_sound_stop(ctx, p.sound());
        else if (p.sound() != -1)
            call<sound_volume_set>(ctx, (u32)p.sound(), 1u, (s16)(d >> volume_shift));
    } else if (p.sound() == -1) {
        m.set_t(1, part_bottom);
        held_sound_start(ctx, p.sound(), hum_sound, o.position_address(0));
    }
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x7a80, zone_watcher_create, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const zone_watcher_block p(ctx, o.private_block());
    const u32 mesh = area4_object_mesh(ctx, tovak4b_image, o, tovak4b_data::watcher_mesh, "zone watcher");
    p.set_mesh(mesh);
    if (mesh != 0) {
        mesh_instance(ctx, mesh).set_colour_offset(watcher_colour_offset);
        mesh_instance(ctx, mesh).set_fade(watcher_fade);
    }
    p.set_zone(own_zone(ctx, o, "zone watcher"));
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x7afc, zone_watcher_release, () -> void) {
    charge(ctx, 10);
    mesh_release(ctx, zone_watcher_block(ctx, current(ctx).private_block()).mesh_address());
}

// A player riding a carriage that is not activated (and standing within 199
// of its height) is reported to the main executable; otherwise the zone call.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x7b44, zone_watcher_update, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    if (o.has_flags_a(flags_a_bits::is_new)) return;
    const u32 player = player_object(ctx);
    if (player != 0) {
        const game_object hero(ctx, player);
        const u32 ride = hero.mount() != 0 ? mount_record(ctx, hero.mount()).carrier() : 0;
        if (ride != 0) {
            const game_object carriage(ctx, ride);
            const s32 dy = hero.position_y() - carriage.position_y();
            if (entity_record(ctx, carriage.entity()).type() == carriage_type && !activated(carriage) &&
                dy >= -ride_height && dy <= ride_height) {
                call<debug_print_value>(ctx, ride_word, tovak4b_image.address(tovak4b_data::watcher_ride_data), 0, 0);
                return;
            }
        }
    }
    zone_call(ctx, zone_watcher_block(ctx, o.private_block()).zone());
}

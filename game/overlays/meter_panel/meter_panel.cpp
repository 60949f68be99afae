// The meter panel's handlers.
#include "game/overlays/meter_panel/meter_panel.h"

#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/colour_keys.h"
#include "game/records/meter_panel_block.h"
#include "runtime/core/log.h"

using namespace meter_panel;

namespace {

// Runs a wall panel whose faces, hum and response to use follow a power byte in the level state
// table, which message 0 writes and the update reads afresh. The update works in a fixed order of
// hum, glitch, use, countdown and faces, so a countdown started by a use already ticks and shows
// in the same call. The restart records whether the master owns the countdown, and countdown_end
// reads that to choose the scene and the objective step.
constexpr const char* who = "tovak2b meter panel";

u32 at(u32 offset) { return tovak2b_image.address(offset); }

log_note slot_note;  // logged once for each entity, while the entity changes

// The panel's power byte, when its slot (entity word +56, level data) names
// one of the six bytes; a slot outside them is logged once.
bool power_slot_valid(guest_context& ctx, const meter_panel_entity& e) {
    if (e.power_slot() < power_slots) return true;
    if (slot_note.changed(e.at)) {
        log_printf("%s: entity %08x names power slot %u, outside 0..5; it reads as off\n", who, e.at, e.power_slot());
    }
    (void)ctx;
    return false;
}
// A bad slot reads as state 0, so the update stops the hum and flattens the meter instead of using
// a byte outside the six.
u32 power_of(guest_context& ctx, const meter_panel_entity& e) {
    return power_slot_valid(ctx, e) ? level_state_table(ctx, power_byte + e.power_slot()) : 0;
}

struct band {
    s32 lo, hi;
};

void face_0(guest_context& ctx, u32 mesh, u16 colour) { mesh_face_colour_set(ctx, mesh, 0, colour, who); }
void play_here(guest_context& ctx, u32 sound, const game_object& o) {
    call<sound_play>(ctx, sound, 0u, o.position_x_address(), 0u, 0);
}
void scene(guest_context& ctx, u32 definition) { call<cutscene_request_start>(ctx, at(definition)); }

// The use of a panel at full power (the master's objective step or a countdown).
void use_at_full_power(guest_context& ctx, const game_object& o, const meter_panel_block& b) {
    if (call<meter_panel_is_master>(ctx, entity_record(ctx, o.entity())) == 0) {
        // Restart returns 0 while a countdown runs, so using the panel again then neither extends
        // it nor repeats the start sound.
        if (call<meter_panel_countdown_restart>(ctx, o) == 1) play_here(ctx, start_sound, o);
        return;
    }
    if (!o.has_flags_a(activated)) {
        call<meter_panel_countdown_restart>(ctx, o);
        play_here(ctx, start_sound, o);
        return;
    }
    // The done byte may already be 1 from an earlier countdown, such as one that ended before
    // activation. The objective scene then starts at once, without another countdown, unless the
    // level byte is 1.
    if (level_state_table(ctx, objective_done_byte) != 0 && level_state_table(ctx, level_byte) != 1) {
        call<item_remove>(ctx, objective_item);
        scene(ctx, objective_scene);
    } else {
        call<meter_panel_countdown_restart>(ctx, o);
        play_here(ctx, start_sound, o);
    }
    // Reached by an activated master whichever branch ran. The flag keeps later uses from painting
    // face 0 again, and message 3 reports it.
    if (!o.has_flags_a(completed)) {
        face_0(ctx, b.mesh(), mode_completed);
        o.set_flags_a(o.flags_a() | completed);
    }
}

// The countdown's end.
void countdown_end(guest_context& ctx, const game_object& o, const meter_panel_block& b) {
    // The owner bit was stored when the countdown started, but activation is read now, so a master
    // activated during the 150 frames takes the activated path.
    if ((b.countdown_owner() & meter_panel_block::master_countdown) == 0) {
        scene(ctx, countdown_scene);
    } else if (o.has_flags_a(activated)) {
        if (level_state_table(ctx, level_byte) == 0) {
            level_state_table.set(ctx, objective_done_byte, 1);
            call<item_remove>(ctx, objective_item);
            scene(ctx, objective_scene);
        } else {
            scene(ctx, master_scene);
        }
    } else {
        scene(ctx, master_scene);
        level_state_table.set(ctx, objective_done_byte, 1);
    }
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2b, 0x1405c, meter_panel_create, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const meter_panel_block b(ctx, o.private_block());
    const colour_keys keys(ctx, at(colour_list));
    call<colour_ramp_build>(ctx, keys);
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(panel_asset), o.placement().at);
    b.set_mesh(mesh);
    if (mesh != 0) {
        mesh_instance(ctx, mesh).set_colour_table(keys.table());
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
        call<interact_point_attach>(ctx, b.point(), mesh, 0u);
    } else {
        log_printf("%s: no mesh instance; the panel has no point\n", who);
    }
    b.set_pause(0);
    // Completed outranks activated: flags 0x30 give colour 125, 0x10 gives 124 and 0 gives 123.
    face_0(ctx, mesh, o.has_flags_a(completed) ? mode_completed : o.has_flags_a(activated) ? mode_active : mode_off);
    b.set_hum(-1);
    b.set_phase((u16)(game_random_next(ctx) & 0xfff));
    b.set_countdown(0);
    b.set_countdown_owner(0);
    // The step is 20 to 51 per update; with the random start phase it keeps panels from swinging
    // in unison.
    b.set_phase_step((u16)((game_random_next(ctx) & 0x1f) + 20));
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x141a0, meter_panel_cleanup, () -> void) {
    charge(ctx, 16);
    const meter_panel_block b(ctx, game_object(ctx, current_object(ctx)).private_block());
    call<mesh_instance_release_chain>(ctx, b.mesh());
    call<interact_point_unregister>(ctx, b.point());
    held_sound_stop(ctx, b.hum());
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x14204, meter_panel_update, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const meter_panel_block b(ctx, o.private_block());
    const bool used = (b.point().flags() & interact_bits::used) != 0;
    const u32 state = call<meter_panel_state>(ctx);
    // The hum.
    if (state != 0 && b.hum() == -1) {
        held_sound_start(ctx, b.hum(), hum_sound, o.position_x_address());
    } else if (state == 0) {
        held_sound_stop(ctx, b.hum());
    }
    // Band and pitch.
    static constexpr band bands[4] = {{0, 0}, {0, 40}, {40, 80}, {80, 120}};
    static constexpr s32 pitches[4] = {0, 6144, 6912, 7936};
    // States above 3 get a flat band rather than an index past the table; they still hum, but no
    // pitch is set for them.
    band range = state < 4 ? bands[state] : band{0, 0};
    if (state >= 1 && state <= 3) call<sound_pitch_set>(ctx, (u32)b.hum(), 1u, pitches[state]);
    // Glitch: 2 chances in 64 a frame, never on the master.
    const bool master = call<meter_panel_is_master>(ctx, entity_record(ctx, o.entity())) != 0;
    if (!master && state != 0 && b.pause() == 0 && (game_random_next(ctx) & 0x3f) < 2) {
        b.set_pause(pause_frames);
        play_here(ctx, glitch_sound + game_random_next(ctx) % 3, o);
    }
    // The frame that starts a glitch counts too: 7 drops to 6 here at once, so the meter stays
    // flat for 7 frames. The phase stands still meanwhile and the swing resumes where it stopped.
    if (b.pause() != 0) {
        range = {0, 0};
        b.set_pause((s16)(b.pause() - 1));
    } else {
        b.set_phase((u16)(b.phase() + b.phase_step()));
    }
    // Use.
    if (used) {
        if (state == 3)
            use_at_full_power(ctx, o, b);
        else
            scene(ctx, low_power_scene);
    }
    // Countdown with its running light, one face every 3 frames.
    if (b.countdown() >= 1) {
        b.set_countdown((s16)(b.countdown() - 1));
        // The light moves when the new count divides by 3: at 147, 144 and so on down to 0, 50
        // moves in all. It steps downwards and goes from face 0 back to 5.
        if (b.countdown() % 3 == 0) b.set_light(b.light() - 1 < 0 ? (s16)(faces - 1) : (s16)(b.light() - 1));
        if (b.countdown() == 0) countdown_end(ctx, o, b);
    }
    // The meter value and the six faces.
    const s32 s = table_sine(ctx, b.phase());
    // Maps a sine of -4096..4096 onto the band: in state 2 (40 to 80) a sine of 0 gives 40 + (40 *
    // 4096 >> 13) = 60, and 4096 gives 80.
    const s32 v = range.lo + (((range.hi - range.lo) * (s + 4096)) >> 13);
    for (u32 i = faces; i-- > 0;) {
        charge(ctx, 10);
        u16 c = (u16)v;
        // A running countdown replaces the meter value: the light's face is lit and the others get
        // 0, or all six take the glitch colour, with a sound for each, while a pause lasts.
        if (b.countdown() > 0) {
            c = (s32)i == b.light() ? running_light_colour : 0;
            if (b.pause() != 0) {
                c = glitch_colour;
                call<sound_play>(ctx, glitch_face_sound, 0u, 0u, 0u, 0);
            }
        }
        mesh_face_colour_set(ctx, b.mesh(), guest_read32(ctx, at(meter_faces + 4 * i)), c, who);
    }
    if (used) call<sound_play>(ctx, use_sound, 0u, 0u, 0u, 0);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x1481c, meter_panel_message,
                       (entity_record entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 14);
    // With no object this record is built on 0, so each later use of it is guarded by object != 0.
    const game_object o(ctx, object);
    const u32 flags = object != 0 ? o.flags_a() : entity.flags();
    const auto set_flags = [&](u32 f) { object != 0 ? o.set_flags_a(f) : entity.set_flags(f); };
    switch (message) {
        case 0: {
            const meter_panel_entity e(ctx, entity.at);
            if (power_slot_valid(ctx, e)) level_state_table.set(ctx, power_byte + e.power_slot(), (u8)argument);
            return 0;
        }
        case 1:
            set_flags(flags | activated);
            // A completed panel keeps its face colour of 125 when it is activated again.
            if (object != 0 && (flags & completed) == 0)
                face_0(ctx, meter_panel_block(ctx, o.private_block()).mesh(), mode_active);
            return 0;
        case 2: set_flags(flags & ~activated); return 0;
        // Returns the bit itself, 0x20 or 0, not 1.
        case 3: return flags & completed;
        default: return 0;
    }
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x148f0, meter_panel_is_master, (entity_record entity) -> u32) {
    charge(ctx, 4);
    return entity.id() == master_id ? 1 : 0;
}

// Returns the raw power byte for the current object's entity, so values above 3 can reach the
// caller.
GUEST_OVERLAY_FUNCTION(tovak2b, 0x14904, meter_panel_state, () -> u32) {
    charge(ctx, 8);
    return power_of(ctx, meter_panel_entity(ctx, game_object(ctx, current_object(ctx)).entity()));
}

// Starts the countdown only when none is running, and returns 1 if it did. It also sets or clears
// the master bit, which countdown_end relies on.
GUEST_OVERLAY_FUNCTION(tovak2b, 0x14930, meter_panel_countdown_restart, (game_object object) -> u32) {
    charge(ctx, 12);
    const meter_panel_block b(ctx, object.private_block());
    if (b.countdown() > 0) return 0;
    b.set_countdown(countdown_frames);
    const u32 master = call<meter_panel_is_master>(ctx, entity_record(ctx, object.entity()));
    b.set_countdown_owner((u16)(master == 1 ? b.countdown_owner() | meter_panel_block::master_countdown
                                            : b.countdown_owner() & ~meter_panel_block::master_countdown));
    return 1;
}

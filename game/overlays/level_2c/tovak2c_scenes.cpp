// Level 2c's cutscene routines: the pair placed at the end of the alarm
// scene, the alarm start, the dimming scene (sky and depth cue lowered, a red
// tint while they are low, then faded back) and the lamp scene (lamps off
// and on, a humming sound). A cutscene definition or one of its steps names
// each routine.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/kernel/draw_lists.h"
#include "game/declarations/overlays/level_2a/level_2a_internal.h"
#include "game/declarations/overlays/level_2c/alarm_countdown_decl.h"
#include "game/declarations/overlays/level_2c/level_2c.h"
#include "game/records/actor_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/long_vector.h"
#include "game/records/motion_record.h"
#include "game/records/point_light.h"
#include "game/records/value_animator.h"
#include "runtime/core/log.h"

using namespace tovak2c_data;

namespace {

// Carries out the parts of the level's cutscenes that change lights, depth cue, sound and cast.
// The begin routines store animator and light handles in fixed words of the overlay image, the
// step routines switch what those words hold, and the end routines free it. The dimming and lamp
// scenes use the same words, so one has to end before the other begins or the first handles are
// lost. The dimming scene also saves the depth-cue offset at its start, and its frame and end
// routines rely on that value.
constexpr u32 cast_flag = 0x800000;  // cutscene flags: the scene casts the pair
constexpr s32 pair_ids[2] = {4490, 4896};
constexpr u32 held_script_flag = 0x10000;  // flags E
constexpr s16 pair_yaw = 1280;
constexpr u32 pair_event = 0x4;  // motion event word
// The alarm start.
constexpr u32 alarm_byte = 126;
// The cast keeps the bit pattern of a value too large for a signed 16-bit word, which then reads
// as -32753.
constexpr s16 alarm_music = (s16)0x800f;
constexpr s32 alarm_count = 120;
constexpr s32 alarm_messages[3] = {2828, 2822, 2823};
// The dimming scene.
constexpr s16 dim_depth = 3192;
constexpr s16 climb_step = 64;
constexpr u32 light_radius = 900;
constexpr s32 light_priority = 2;
constexpr s32 dim_cast[5] = {3207, 3206, 3211, 2824, 2822};
constexpr s32 dim_end_messages[2] = {2824, 2822};
constexpr u32 tint_mode = 0xe1000220u, tint_entry = 6, tint_command = 0x62000000u;
// The lamp scene.
constexpr s32 lamp_cast[2] = {278, 284};
constexpr u32 lamp_held_script = 0x800dfb1c;  // an actor script of the executable
constexpr u32 lamp_end_call = 119;
constexpr s16 lamp_end_music = 13;
constexpr s32 hum_until = 108;
constexpr u32 hum_first = 42, hum_kinds = 3;
constexpr u32 sound_definition_size = 28;

u32 at(u32 offset) { return tovak2c_image.address(offset); }

// A temporary frame in guest memory with the vector 16 bytes in, so object_set_position can be
// given a guest record instead of a host variable.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

// The running cutscene's record, or 0 (logged) when none runs.
u32 running_scene(guest_context& ctx, const char* who) {
    const u32 record = cutscene_current(ctx);
    if (record == 0) log_printf("tovak2c %s: no cutscene runs\n", who);
    return record;
}
// False both when the running scene lacks the flag and when no scene runs, so callers need no
// check of their own.
bool scene_casts_pair(guest_context& ctx, const char* who) {
    const u32 record = running_scene(ctx, who);
    return record != 0 && cutscene_record(ctx, record).has(cast_flag);
}

void place_pair_member(guest_context& ctx, u32 n) {
    const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, pair_ids[n], 2u);
    if (r.found == 0) return;
    const game_object o(ctx, r.found);
    // The actor is released just when it is still in the script paired with it here; one that has
    // moved on to another script keeps that script and its flag.
    if (actor_record(ctx, o.actor()).script() == at(pair_scripts[n])) {
        call<actor_script_return>(ctx, o.at);
        o.set_flags_e(o.flags_e() & ~held_script_flag);
    }
    guest_frame_of<point_frame> frame(ctx);
    const long_vector p = frame->point();
    // The table holds 16-bit coordinates, which are sign-extended into the 32-bit vector.
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)guest_read16(ctx, at(pair_positions[n] + 2 * i)));
    call<object_set_position>(ctx, o, p, 1u);
    const motion_record m(ctx, o.motion());
    m.set_yaw(pair_yaw);
    // The event is merged in, so commands already waiting on the motion record are kept.
    m.set_commands(m.commands() | pair_event);
}

// The light nodes and value animators of a scene: made by its start routine,
// freed by its end routine. Each word is cleared once freed, so an end that
// runs again frees nothing twice.
template <std::size_t N>
void scene_lights_make(guest_context& ctx, const u32 (&targets)[N], u32 anchor) {
    // The length of the target array decides how many animators are made, so the count later
    // passed to scene_lights_free has to match it. Old handles are overwritten without being
    // freed.
    for (std::size_t i = 0; i < N; ++i)
        guest_write32(ctx, at(scene_animators[i]),
                      call<value_animator_create>(ctx, value_animator_template(ctx, at(animator_template)),
                                                  at(targets[i])));
    guest_write32(ctx, at(scene_light),
                  call<light_point_create>(ctx, at(anchor), light_colour(ctx, at(light_vector)), light_radius,
                                           light_priority));
}
void scene_lights_free(guest_context& ctx, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u32 block = guest_read32(ctx, at(scene_animators[i]));
        if (block == 0) continue;
        call<value_animator_destroy>(ctx, value_animator(ctx, block));
        guest_write32(ctx, at(scene_animators[i]), 0);
    }
    // The free routine is given the slot that holds the handle, not the node itself, and the word
    // is then cleared whether or not there was a light.
    if (guest_read32(ctx, at(scene_light)) != 0) call<draw_node_free>(ctx, handle_slot(ctx, at(scene_light)), 0u);
    guest_write32(ctx, at(scene_light), 0);
}
// The lamp scene's three animators and its light on or off (a handle of 0,
// never made, is passed over).
void lamps_switch(guest_context& ctx, bool on) {
    for (u32 i = 0; i < 3; ++i) {
        const u32 block = guest_read32(ctx, at(scene_animators[i]));
        if (block == 0) continue;
        const value_animator a(ctx, block);
        // Changes the active bit alone, so the animator stays allocated and its other flags
        // survive while the lamps are off.
        a.set_flags((u16)(on ? a.flags() | value_animator_bits::active : a.flags() & ~value_animator_bits::active));
    }
    const u32 node = guest_read32(ctx, at(scene_light));
    if (node == 0) return;
    const point_light l(ctx, node);
    // The two words have opposite senses: on sets the switch bit but clears the node's hidden
    // flag, so both have to change together.
    l.set_switch_bits((u16)(on ? l.switch_bits() | 1u : l.switch_bits() & ~1u));
    const draw_node d = l.node();
    d.set_flags(on ? d.flags() & ~draw_node::flag_hidden : d.flags() | draw_node::flag_hidden);
}
// A humming sound k (42..44) from the image's table, when none plays.
void hum_start(guest_context& ctx, u32 value) {
    const held_sound hum(ctx, at(hum_handle));
    // Lets callers run this on each frame without stacking sounds.
    if (hum.playing()) return;
    // A value of 7 leaves remainder 1 and picks sound 43, whose definition starts 1204 bytes into
    // the table.
    const u32 k = hum_first + value % hum_kinds;
    held_sound_start(ctx, hum, at(sound_table + sound_definition_size * k));
}

// The word is read unsigned and cast back, so a negative offset survives: 0xff00 comes back as
// -256.
s16 saved_level(guest_context& ctx) { return (s16)guest_read16(ctx, at(saved_light_level)); }

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0x9cc, tovak2c_pair_place_hook, () -> void) {
    charge(ctx, 40);
    if (!scene_casts_pair(ctx, "pair place")) return;
    for (u32 n = 0; n < 2; ++n) place_pair_member(ctx, n);
}

// The state byte, music, countdown and messages are set whichever scene runs. Just the removal of
// the pair depends on the scene's cast flag.
GUEST_OVERLAY_FUNCTION(tovak2c, 0xb64, tovak2c_alarm_start_hook, () -> void) {
    charge(ctx, 40);
    level_state_table.set(ctx, alarm_byte, 1);
    const game_flow_record f = game_flow(ctx);
    f.set_music_request(alarm_music);
    level_countdown_store.set(ctx, alarm_count);
    f.set_music_carry((u16)(f.music_carry() | 1u));
    if (scene_casts_pair(ctx, "alarm start"))
        for (s32 id : pair_ids) {
            const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, id, 0u);
            // A lookup that is not live is passed over, so a pair member that is already gone does
            // no harm here.
            if (r.live) call<object_post_delete>(ctx, game_object(ctx, r.found), 1u);
        }
    for (s32 id : alarm_messages) call<object_send_message>(ctx, id, 2u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xc50, tovak2c_dim_sequence_begin, () -> void) {
    charge(ctx, 40);
    scene_lights_make(ctx, dim_targets, dim_light_anchor);
    for (u32 slot = 0; slot < 5; ++slot) call<actor_slot_bind>(ctx, slot, dim_cast[slot], 0u);
    // While this word is 0 the frame routine holds the scene dark; once it is non-zero the climb
    // back begins.
    guest_write32(ctx, at(restore_word), 0);
    const game_options_record o = game_options(ctx);
    // Saved before the offset is lowered, because both the climb and the end routine return to
    // this value. An offset of 4000 is saved as 4000 and drops to 808.
    guest_write16(ctx, at(saved_light_level), (u16)o.depth_cue_offset());
    o.set_depth_cue_offset((s16)(o.depth_cue_offset() - dim_depth));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd6c, tovak2c_dim_sequence_frame, () -> void) {
    charge(ctx, 40);
    const game_options_record o = game_options(ctx);
    const s16 saved = saved_level(ctx);
    if (guest_read32(ctx, at(restore_word)) != 0) {
        // The climb from 3192 below takes fifty steps of 64. The last starts 56 below and lands 8
        // above, and the next frame then settles on the saved value exactly.
        o.set_depth_cue_offset(o.depth_cue_offset() < saved ? (s16)(o.depth_cue_offset() + climb_step) : saved);
        call<depth_cue_tables_update>(ctx);
    }
    const s16 level = o.depth_cue_offset();
    // The tint stops by itself once the offset is back at the saved level, so no separate switch
    // is needed.
    if (!(level < saved)) return;
    // The red strength follows how far the offset is below the saved level: the full 3192 gives
    // 32, half of it gives 24, and the smallest differences give 16.
    const s32 red = ((saved - level) * 4096 / dim_depth) / 256 + 16;
    full_screen_tint(ctx, tint_mode, tint_command | ((u32)red & 0xff), tint_entry);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xecc, tovak2c_dim_sequence_end, () -> void) {
    charge(ctx, 40);
    scene_lights_free(ctx, 4);
    const u32 record = running_scene(ctx, "dim end");
    // Without a running scene just the deletion of its actors is skipped. The lights, messages and
    // depth cue are still put in order.
    if (record != 0)
        for (u32 slot = 0; slot < 3; ++slot) {
            const u32 actor = cutscene_record(ctx, record).actors(slot);
            if (actor != 0) call<object_post_delete>(ctx, game_object(ctx, actor), 1u);
        }
    for (s32 id : dim_end_messages) call<object_send_message>(ctx, id, 3u, 0u);
    // Set directly, so a scene that ends before or during the climb still leaves the saved offset
    // behind. The tables are rebuilt afterwards because they have to follow the new offset.
    game_options(ctx).set_depth_cue_offset(saved_level(ctx));
    call<depth_cue_tables_update>(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xfd4, tovak2c_lamp_sequence_begin, () -> void) {
    charge(ctx, 30);
    scene_lights_make(ctx, lamp_targets, lamp_light_anchor);
    for (u32 slot = 0; slot < 2; ++slot) call<actor_slot_bind>(ctx, slot, lamp_cast[slot], 0u);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1084, tovak2c_hum_sequence_frame, () -> void) {
    charge(ctx, 20);
    const u32 record = running_scene(ctx, "hum");
    // The record is tested first, since the time can be read just when a scene runs. From time 108
    // on no new hum is started, though one already playing is not stopped here.
    if (record == 0 || !(cutscene_record(ctx, record).time() < hum_until)) return;
    // The random number is drawn before hum_start looks at the handle, so the shared generator
    // advances on these frames even while a hum plays.
    hum_start(ctx, game_random_next(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x114c, tovak2c_lamp_sequence_end, () -> void) {
    charge(ctx, 30);
    // Frees three animators, the same three that lamps_switch works on.
    scene_lights_free(ctx, 3);
    for (s32 id : lamp_cast) {
        const level_2a::lookup_result r = level_2a::lookup_with_kind(ctx, id, 0u);
        if (!r.live) continue;
        // Just an actor still in the held script is returned from it, so one that already runs
        // something else is not disturbed.
        if (actor_record(ctx, game_object(ctx, r.found).actor()).script() == lamp_held_script)
            call<actor_script_return>(ctx, r.found);
    }
    call<level_script_aux_call>(ctx, lamp_end_call);
    game_flow(ctx).set_music_request(lamp_end_music);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1230, tovak2c_lights_off_step, () -> void) {
    charge(ctx, 12);
    lamps_switch(ctx, false);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0x1288, tovak2c_lights_on_step, () -> void) {
    charge(ctx, 16);
    // Drawn before the lamps are switched and used just for the choice of hum; hum_start ignores
    // it when one is already playing.
    const u32 value = game_random_next(ctx);
    lamps_switch(ctx, true);
    hum_start(ctx, value);
}

// Level 5a's script head: the cast set-ups and releases its cutscenes call,
// the level drain with its gauge and tint, the once-per-game cutscenes, the
// music shuffle and the area resource sets.
#include "game/kernel/display.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/view_modes_decl.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/overlays/level_4d_5a/level_4d_5a.h"
#include "game/declarations/overlays/level_4d_5a/level_4d_5a_internal.h"
#include "game/declarations/overlays/level_4d_5a/view_values.h"
#include "game/records/actor_record.h"
#include "game/records/actor_requests_record.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_flow_record.h"
#include "game/records/game_object.h"
#include "game/records/game_progress.h"
#include "game/records/gpu_packet.h"
#include "game/records/hud_gauge.h"
#include "game/records/render_view.h"
#include "game/records/resource_set.h"
#include "runtime/core/log.h"

using namespace level_4d_5a;
using namespace tovak5a_data;

namespace {

namespace ids {
// Numbers written to the music request. The shuffle adds 0 or 1 to its base, so it asks for 40 or
// 41.
constexpr s16 music_plain = 39, music_after = 44, music_alt = 45, music_shuffle = 40;
constexpr u32 drain_item = 196, drain_second_item = 197;
// Indices into the level state table. drain_mark and once_mark are set to 1 by the routines below,
// while drain_music_mark and drain_on are just read here.
constexpr u32 drain_mark = 1, drain_music_mark = 23, drain_on = 24, once_mark = 32;
constexpr u32 drain_gauge_slot = 2;
// Equals a level of 0x4000 after the shift by 4 that turns the level into the gauge value: 0x4000
// >> 4 = 1024.
constexpr s32 drain_gauge_scale = 1024;
// Counted in calls of the shuffle update: 150 before the first change of track, then 60 between
// later ones.
constexpr u16 shuffle_first = 150, shuffle_period = 60;
constexpr u32 shuffle_hold_bits = 0x20 | 0x40;
constexpr u16 spawned_type = 10;
constexpr u8 spawned_variant = 1;
// The three type-10 objects of the fifth and sixth casts: x, y, z, yaw.
constexpr s16 spawned_at[3][4] = {{6210, -1000, -1830, 1024}, {7010, -1000, -1500, 2730}, {6900, -1000, -2100, 3412}};
}  // namespace ids

u32 at(u32 offset) { return tovak5a_image.address(offset); }

// Takes a finished address, or 0 for no place, unlike face below, which takes an image offset and
// converts it itself.
void bind(guest_context& ctx, u32 slot, s32 id, u32 place) { call<actor_slot_bind>(ctx, slot, id, place); }
void face(guest_context& ctx, u32 point) { call<object_face_point>(ctx, face_point_request(ctx, at(point))); }

// Hands the running script of object `id` back when it is `script` of the
// image; an id that names no live object is passed over.
void end_scene_script(guest_context& ctx, s32 id, u32 script) {
    guest_frame_of<lookup_frame> frame(ctx);
    frame->set_kind(0);
    const u32 o = call<object_lookup>(ctx, (u32)id, 0u, frame->kind_address());
    if (frame->kind() != 1) {
        log_printf("tovak5a cast release: object %d is not live\n", id);
        return;
    }
    const actor_record actor(ctx, game_object(ctx, o).actor());
    // The address comparison leaves an object alone when it has moved on to some other script, so
    // a release ends just the script its own scene gave it.
    if (actor.script() == at(script)) call<actor_script_return>(ctx, o);
}

// Fills three slots in a row from first_slot: 4 to 6 for the fifth cast, 1 to 3 for the sixth.
void spawn_three(guest_context& ctx, u32 first_slot) {
    for (u32 i = 0; i < 3; ++i) {
        const s16* p = ids::spawned_at[i];
        call<object_spawn_to_slot>(ctx, first_slot + i, ids::spawned_type, ids::spawned_variant, p[0], p[1], p[2],
                                   (u16)p[3]);
    }
}

// The drain's level and gauge live in words of the overlay image, so their state carries over from
// one update to the next without any object holding it.
u32 image_word(guest_context& ctx, u32 offset) { return guest_read32(ctx, at(offset)); }
void set_image_word(guest_context& ctx, u32 offset, u32 v) { guest_write32(ctx, at(offset), v); }

// Builds a view of the one handle word in the image; the update and both stop paths therefore act
// on the same sound.
held_sound drain(guest_context& ctx) { return held_sound(ctx, at(drain_sound)); }
void drain_sound_off(guest_context& ctx) { held_sound_stop(ctx, drain(ctx)); }

// The pale green full-screen tint, stronger as the level falls; nothing when
// the packet buffer has no room for it.
void drain_tint(guest_context& ctx, s32 level) {
    const u32 p = packet_write_ptr(ctx);
    // The comparison is strict, so a packet that would end exactly at the limit is refused as
    // well.
    if (!(p + gpu_mode_rect_packet::record_size < packet_limit(ctx))) return;
    // The space is claimed by moving the write pointer first; a later packet then starts behind
    // this one.
    packet_write_ptr.set(ctx, p + gpu_mode_rect_packet::record_size);
    // k runs from 0 at level 0x4000 up to 256 near empty. At 0x2000 it is 256 - 128 = 128, which
    // gives r = 93, g = 110 and b = 76, half of the full 187, 221, 153.
    const s32 k = 256 - (level >> 6);
    const u32 r = (u32)((187 * k) >> 8) & 0xff, g = (u32)((221 * k) >> 8) & 0xff, b = (u32)((153 * k) >> 8) & 0xff;
    const gpu_mode_rect_packet packet(ctx, p);
    packet.set_length(4);
    packet.set_draw_mode(0xe1000260u);
    // The colour sits in the low three bytes of the command word, with red lowest, then green,
    // then blue.
    packet.set_command(0x62000000u | b << 16 | g << 8 | r);
    packet.set_position(0);
    packet.set_width(512);
    packet.set_height(240);
    // Index 5 of the view's ordering table; entries are four bytes wide.
    const u32 entry = render_view(ctx, main_view(ctx)).ot_entry() + 4 * 5;
    const u32 e = guest_read32(ctx, entry);
    // Links the packet in at the head of the entry's chain: its tag keeps its own top byte and
    // takes over the low 24 bits the entry held. The entry has to be read before it is
    // overwritten, or the packets already chained there would be lost.
    packet.set_tag((packet.tag() & 0xff000000u) | (e & 0x00ffffffu));
    guest_write32(ctx, entry, (e & 0xff000000u) | (p & 0x00ffffffu));
}

void shuffle_pick(guest_context& ctx) {
    // The low random bit chooses between tracks 40 and 41, so the same one can come up twice
    // running.
    game_flow(ctx).set_music_request((s16)(ids::music_shuffle + (s16)(game_random_next(ctx) & 1)));
}

// The resource set an area word picks through a case table of the image.
template <class Service>
void area_resources(guest_context& ctx, u32 which, u32 table, const u32 (&cases)[5], const char* what) {
    // The callers cast the area to u32, so a negative number turns into a large one and is turned
    // away by this same test.
    if (which >= 5) return;
    // A negative result means that the case word matched none of the five cases; otherwise k
    // selects the set.
    const int k = stage_of(ctx, tovak5a_image, table, which, cases);
    if (k < 0) {
        log_printf("tovak5a %s: case word of set %u names no case\n", what, which);
        return;
    }
    call<Service>(ctx, resource_set(ctx, at(resource_sets[k])));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak5a, 0xb1c, tovak5a_cast_setup_a, () -> void) {
    // cast_a holds three records, cast_size bytes apart. The first places slot 0, the next two
    // place ids 6 and 1, and the second part of each record, at face_half, is the point passed to
    // face.
    call<actor_slot_bind_zero>(ctx, 0u, at(cast_a));
    bind(ctx, 1, 6, at(cast_a + cast_size));
    bind(ctx, 2, 1, at(cast_a + 2 * cast_size));
    for (u32 i = 0; i < 3; ++i) face(ctx, cast_a + i * cast_size + face_half);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xb90, tovak5a_cast_release_a, () -> void) {
    // The scripts pair up with ids 1 and 6 in this order, the reverse of the order in which the
    // set-up binds them.
    end_scene_script(ctx, 1, release_a_scripts[0]);
    end_scene_script(ctx, 6, release_a_scripts[1]);
    set_view_values(ctx);
    game_flow(ctx).set_music_request(ids::music_plain);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xc44, tovak5a_cast_setup_b, () -> void) {
    // The position in this list is both the slot and the record number: id 6 takes slot 0 with
    // record 0, and id 63 takes slot 4 with record 4.
    constexpr s32 placed[5] = {6, 395, 394, 64, 63};
    for (u32 i = 0; i < 5; ++i) bind(ctx, i, placed[i], at(cast_b + i * cast_size));
    // These three are bound with no place and have no record in cast_b, so the facing loop below
    // stops at 5.
    bind(ctx, 5, 66, 0);
    bind(ctx, 6, 67, 0);
    bind(ctx, 10, 341, 0);
    for (u32 i = 0; i < 5; ++i) face(ctx, cast_b + i * cast_size + face_half);
    // Puts the random seed at the same fixed value on every run of this set-up.
    game_random_seed.set(ctx, 0xffffffffu);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xd34, tovak5a_actor6_script_start, () -> void) {
    guest_frame_of<block_frame> frame(ctx);
    // The four words are copied into a guest frame because scene_point_apply is given the frame's
    // block, not the image's own.
    for (u32 i = 0; i < 4; ++i) frame->set_word(i, image_word(ctx, point_block + 4 * i));
    {
        // The inner scope closes the lookup frame before scene_point_apply runs, while the outer
        // frame stays open because it holds the block being passed.
        guest_frame_of<lookup_frame> lookup(ctx);
        lookup->set_kind(0);
        const u32 o = call<object_lookup>(ctx, 6u, 0u, lookup->kind_address());
        if (lookup->kind() == 1)
            call<actor_script_start>(ctx, o, at(actor6_script));
        else
            log_printf("tovak5a actor 6 script: object 6 is not live\n");
    }
    // Applied whether or not object 6 was found; a missing object costs just the script start.
    call<scene_point_apply>(ctx, frame->block());
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xd9c, tovak5a_cast_setup_c, () -> void) {
    // Slot and record order differ here: record 0 goes to slot 1 and record 1, for id 6, to slot
    // 0. The fourth cast is laid out the same way and adds id 1 in slot 2.
    call<actor_slot_bind_zero>(ctx, 1u, at(cast_c));
    bind(ctx, 0, 6, at(cast_c + cast_size));
    face(ctx, cast_c + face_half);
    face(ctx, cast_c + cast_size + face_half);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xdf0, tovak5a_cast_release_c, () -> void) {
    end_scene_script(ctx, 6, release_c_script);
    call<pickup_apply>(ctx, 62u);
    set_view_values(ctx);
    game_flow(ctx).set_music_request(ids::music_plain);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xe78, tovak5a_cast_setup_d, () -> void) {
    call<actor_slot_bind_zero>(ctx, 1u, at(cast_d));
    bind(ctx, 0, 6, at(cast_d + cast_size));
    bind(ctx, 2, 1, at(cast_d + 2 * cast_size));
    for (u32 i = 0; i < 3; ++i) face(ctx, cast_d + i * cast_size + face_half);
    call<item_use>(ctx, 83u, 1, 0u, 0u);
    call<item_use>(ctx, 84u, 1, 0u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xf14, tovak5a_cast_release_d, () -> void) {
    // Ends the two scripts and nothing more; unlike the first and third releases, it changes
    // neither the view values nor the music.
    end_scene_script(ctx, 6, release_d_scripts[0]);
    end_scene_script(ctx, 1, release_d_scripts[1]);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xf94, tovak5a_player_slot_setup, () -> void) {
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    // The player goes into the running cutscene's record; without one there
    // is nothing to write to.
    if (cutscene_current(ctx) == 0) {
        log_printf("tovak5a player slot set-up: no cutscene record\n");
        return;
    }
    cutscene_record(ctx, cutscene_current(ctx)).set_focus(player_object(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xfc8, music_44_tovak5a, () -> u32) {
    game_flow(ctx).set_music_request(ids::music_after);
    return (u32)ids::music_after;
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0xfd8, tovak5a_cast_setup_e, () -> void) {
    call<actor_slot_bind_zero>(ctx, 0u, 0u);
    bind(ctx, 1, 4395, 0);
    bind(ctx, 2, 4398, 0);
    bind(ctx, 3, 4401, 0);
    // The spawned objects take slots 4 to 6, directly after the three bound ids.
    spawn_three(ctx, 4);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x10ac, tovak5a_cast_release_e, () -> void) {
    set_view_values(ctx);
    // Message 1 goes to the ids the set-up bound to slots 1 to 3; the three spawned objects are
    // not addressed here.
    for (s32 id : {4395, 4398, 4401}) call<object_send_message>(ctx, id, 1u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x1120, tovak5a_cast_setup_f, () -> void) {
    guest_frame_of<block_frame> frame(ctx);
    // Copies the scene block into the frame, whose address is then the place given to slot 0; the
    // frame has to stay open until that bind returns.
    for (u32 i = 0; i < 4; ++i) frame->set_word(i, image_word(ctx, scene_block + 4 * i));
    call<actor_slot_bind_zero>(ctx, 0u, frame->block());
    bind(ctx, 4, 4398, 0);
    spawn_three(ctx, 1);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x11fc, letterbox_call_tovak5a, () -> void) { call<letterbox_aux>(ctx, 1u); }

GUEST_OVERLAY_FUNCTION(tovak5a, 0x121c, tovak5a_pickups_grant, () -> void) {
    call<pickup_apply>(ctx, 64u);
    call<pickup_apply>(ctx, 65u);
    call<object_send_message>(ctx, 423, 1u, 0u);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x125c, tovak5a_drain_sound_stop, () -> void) { drain_sound_off(ctx); }

GUEST_OVERLAY_FUNCTION(tovak5a, 0x129c, tovak5a_drain_update, () -> void) {
    // With the mark off, the level and gauge words keep their values and just the sound is
    // stopped, so a drain switched on again resumes from where it was.
    if (level_state_table(ctx, ids::drain_on) != 1) {
        drain_sound_off(ctx);
        return;
    }
    const s32 level = (s32)image_word(ctx, drain_level);
    // The pitch rises as the level falls, using the level from before this call's step: 0x4000
    // gives 0x1a00, 0x2000 gives 0x1c00. The call that starts the sound sets no pitch; that begins
    // with the next one.
    if (drain(ctx).playing())
        call<sound_pitch_set>(ctx, (u32)drain(ctx).handle(), 1u, ((0x4000 - level) >> 4) + 0x1a00);
    else
        held_sound_start(ctx, drain(ctx), at(drain_sound_definition));
    const s32 dropped = level - (s32)guest_read16(ctx, at(drain_step));
    set_image_word(ctx, drain_level, (u32)dropped);
    // Dividing by 16 means the end comes before the level itself reaches 0: a level of 32 gives 2
    // and goes on, while 15 gives 0 and kills the player.
    const s32 gauge = dropped >> 4;
    set_image_word(ctx, drain_gauge, (u32)gauge);
    if (gauge > 0) {
        drain_tint(ctx, dropped);
        return;
    }
    // Reached once the gauge is 0 or below, and no tint is drawn on that call.
    call<character_kill>(ctx, game_object(ctx, player_object(ctx)), 0u);
    drain_sound_off(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x14a0, tovak5a_drain_start, () -> void) {
    call<item_state_routine>(ctx, ids::drain_item);
    // On later visits the scene and both items are skipped and the music alone is requested: track
    // 44 when drain_music_mark is 1, otherwise 39.
    if (level_state_table(ctx, ids::drain_mark) == 1) {
        game_flow(ctx).set_music_request(level_state_table(ctx, ids::drain_music_mark) == 1 ? ids::music_after
                                                                                            : ids::music_plain);
    } else {
        call<cutscene_start>(ctx, at(drain_scene), 0u);
        call<item_acquire>(ctx, ids::drain_item);
        call<item_acquire>(ctx, ids::drain_second_item);
        level_state_table.set(ctx, ids::drain_mark, 1);
    }
    // Runs on both paths above, so the gauge is set up again on each visit and not just the first.
    const hud_gauge gauge(ctx, gauge_top + hud_gauge::record_size * ids::drain_gauge_slot);
    // Passes the address of the word, not its value; tovak5a_drain_update rewrites that same word
    // on each draining step.
    gauge.set_values(at(drain_gauge));
    gauge.set_weight(ids::drain_gauge_scale);
    gauge.set_weights(0);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x1548, stream_stop_call_tovak5a_a, () -> void) { call<stream_stop>(ctx, 0u); }

GUEST_OVERLAY_FUNCTION(tovak5a, 0x1568, tovak5a_cutscene_once, () -> void) {
    // The first call starts the scene and sets the mark; later calls find the mark and request
    // track 44 in its place.
    if (level_state_table(ctx, ids::once_mark) == 1) {
        game_flow(ctx).set_music_request(ids::music_after);
        return;
    }
    call<cutscene_start>(ctx, at(once_scene), 0u);
    level_state_table.set(ctx, ids::once_mark, 1);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x15c4, music_45_tovak5a, () -> u32) {
    game_flow(ctx).set_music_request(ids::music_alt);
    return (u32)ids::music_alt;
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x15d4, tovak5a_music_shuffle_start, () -> void) {
    guest_write16(ctx, at(shuffle_countdown), ids::shuffle_first);
    // Picks a track at once, so the countdown of 150 runs until the second pick.
    shuffle_pick(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x161c, tovak5a_music_shuffle_update, () -> void) {
    const u32 countdown = at(shuffle_countdown);
    // While either hold bit is set the countdown is put back to 60, so a new track is picked only
    // after 60 calls in a row with both bits clear.
    if (stream_state(ctx) & ids::shuffle_hold_bits) {
        guest_write16(ctx, countdown, ids::shuffle_period);
        return;
    }
    guest_write16(ctx, countdown, (u16)(guest_read16(ctx, countdown) - 1));
    // Compared as signed, so a countdown that was already 0 and wrapped to 0xffff reads as -1 and
    // counts as run out. From 1 it drops to 0 and a track is picked on that call.
    if ((s16)guest_read16(ctx, countdown) > 0) return;
    guest_write16(ctx, countdown, ids::shuffle_period);
    shuffle_pick(ctx);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x16ac, stream_stop_call_tovak5a_b, () -> void) { call<stream_stop>(ctx, 0u); }
GUEST_OVERLAY_FUNCTION(tovak5a, 0x16cc, stream_stop_call_tovak5a_c, () -> void) { call<stream_stop>(ctx, 0u); }

GUEST_OVERLAY_FUNCTION(tovak5a, 0x16ec, tovak5a_area_resources_load, () -> void) {
    // Loading goes by the start area, while the release below goes by the current area, each with
    // its own case table.
    area_resources<resource_set_load>(ctx, (u32)game_progress(ctx).start_area(), load_cases, load_case,
                                      "area resources load");
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x1790, tovak5a_area_resources_release, () -> void) {
    area_resources<resource_set_release>(ctx, (u32)game_progress(ctx).area(), release_cases, release_case,
                                         "area resources release");
}

// Level 4c's head routines (opening, resource sets, reverb, level begin) and
// the callbacks its cutscenes name: begin callbacks that cast the actor
// slots and set the focus, end callbacks that act on the skip bit of the
// running cutscene. Without a running cutscene record a begin callback sets
// no focus and an end callback takes the bit as clear.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/records/cutscene_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4c_data;

constexpr u32 opening_item = 189;
constexpr u32 focus_lookup_flags = 28;
constexpr u32 player_muffled = 0x40000000;  // flags D
constexpr u16 world_quiet = 0x8;            // world_render_params +4
constexpr u32 reverb_muffled = 120, reverb_quiet = 0, reverb_open = 32, reverb_after_scene = 96;
constexpr u32 end_message = 2, pair_message = 3;
constexpr s32 pair_first = 6269, pair_second = 6270, pair_signal = 6647;
constexpr s32 player_place[3] = {-19857, 9466, 326};
// Rows match the order of the pair's ids: the first place is for 6269, the second for 6270.
constexpr s32 pair_places[2][3] = {{-1107, 1492, 10290}, {-1727, 1492, 10333}};

u32 at(u32 offset) { return tovak4c_image.address(offset); }

// A lookup's kind word and a position handed to object_set_position.
struct place_frame : guest_record {
    // The kind word at 16 and the three position words from 20 fill the frame exactly to 32.
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, kind, 16);
    GUEST_SUBRECORD(long_vector, place, 20);
    using guest_record::guest_record;
};

// One binding for cast: the actor slot and the id of the object to put in it.
struct slot_cast {
    u32 slot;
    s32 id;
};

// Looks up the focus, binds the slots, then stores the focus in the running cutscene. The slots
// are bound even when there is no record, since only the focus needs one. N comes from the braced
// list at the call, so a scene can name as many slots as it has actors.
template <std::size_t N>
void cast(guest_context& ctx, s32 focus_id, const slot_cast (&slots)[N], bool slot_block_zero = false) {
    charge(ctx, 20);
    const u32 focus = call<object_lookup>(ctx, (u32)focus_id, focus_lookup_flags, 0u);
    for (const slot_cast& s : slots) call<actor_slot_bind>(ctx, s.slot, s.id, 0u);
    if (slot_block_zero) call<actor_slot_bind_zero>(ctx, 0u, 0u);
    const u32 record = cutscene_current(ctx);
    if (record == 0) {
        log_printf("tovak4c scene cast %d: no cutscene record; focus not set\n", focus_id);
        return;
    }
    cutscene_record(ctx, record).set_focus(focus);
}

bool skipped(guest_context& ctx) {
    const u32 record = cutscene_current(ctx);
    return record != 0 && (cutscene_record(ctx, record).flags() & cutscene_bits::skipped) != 0;
}

// Sends the end message to each id, but only when the scene was skipped; a scene that ran to its
// end sends nothing here.
template <std::size_t N>
void end_messages(guest_context& ctx, const s32 (&ids)[N]) {
    charge(ctx, 12);
    if (!skipped(ctx)) return;
    for (s32 id : ids) call<object_send_message>(ctx, id, end_message, 0u);
}

// Taking the array by reference fixes its length at three, so a shorter one does not compile.
void set_place(const long_vector& v, const s32 (&p)[3]) {
    for (u32 k = 0; k < 3; ++k) v.set_v(k, p[k]);
}

// The object live under `id`, else 0.
u32 live(guest_context& ctx, const guest_frame_of<place_frame>& f, s32 id) {
    // The lookup reports a kind through the frame, and its result counts only when that kind is 1.
    // Each call overwrites the kind word, so it has to be read before the next lookup.
    const u32 found = call<object_lookup>(ctx, (u32)id, 0u, f->kind_address());
    return f->kind() == 1 ? found : 0;
}

void load_or_release(guest_context& ctx, s32 area, bool load) {
    charge(ctx, 8);
    // Areas outside 0 to 3 have no entry in the table and are passed over without loading or
    // releasing anything.
    if (area < 0 || area > 3) return;
    const u32 set = at(resource_sets[area]);
    if (load)
        call<resource_set_load>(ctx, set);
    else
        call<resource_set_release>(ctx, set);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0x854, tovak4c_opening, () -> void) {
    charge(ctx, 10);
    // Runs on every call, before the test that lets the rest happen only once.
    call<item_state_routine>(ctx, opening_item);
    // Only the value 1 counts as played. The scene, the mark and the item belong together: a later
    // call returns here and does not hand out the item again.
    if (level_state_table(ctx, opening_played) == 1) return;
    call<cutscene_start>(ctx, at(opening_scene), 0u);
    level_state_table.set(ctx, opening_played, 1);
    call<item_acquire>(ctx, opening_item);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0x8b4, tovak4c_resources_load, () -> void) {
    // Loading goes by the start area and releasing by the area field, so the two act on the same
    // set only while those fields agree.
    load_or_release(ctx, game_progress(ctx).start_area(), true);
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0x954, tovak4c_resources_release, () -> void) {
    load_or_release(ctx, game_progress(ctx).area(), false);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xa0c, tovak4c_reverb_select, () -> void) {
    charge(ctx, 10);
    const u32 player = player_object(ctx);
    // The player's flag outranks the world's: with both set the depth is 120. Without a player the
    // world flag decides alone, giving 0 when set and 32 when clear.
    if (player != 0 && (game_object(ctx, player).flags_d() & player_muffled) != 0)
        call<reverb_depth_set>(ctx, reverb_muffled);
    else if ((world_render_params(ctx).world_flags() & world_quiet) != 0)
        call<reverb_depth_set>(ctx, reverb_quiet);
    else
        call<reverb_depth_set>(ctx, reverb_open);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xa7c, tovak4c_level_begin, () -> void) {
    charge(ctx, 6);
    call<level_buffers_alloc_tovak4c>(ctx);
    game_flow(ctx).set_music_request(begin_music);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xaec, tovak4c_scene_cast_105, () -> void) {
    // Only slot 1 is bound from the list; the last argument adds the call to actor_slot_bind_zero,
    // which the other scenes leave out.
    cast(ctx, 105, {{1, 105}}, true);
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0xcc8, tovak4c_scene_cast_4412, () -> void) {
    // The focus is the actor in slot 1, not slot 0. The ids have to match those in this scene's
    // end callback.
    cast(ctx, 4412, {{0, 4405}, {1, 4412}, {2, 4399}});
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0xd94, tovak4c_scene_cast_4410, () -> void) {
    // Here the focus is the actor in slot 0, and just two slots are bound.
    cast(ctx, 4410, {{0, 4410}, {1, 4400}});
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0xe40, tovak4c_scene_cast_4414, () -> void) {
    cast(ctx, 4414, {{0, 4411}, {1, 4414}, {2, 4401}});
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xd34, tovak4c_scene_end_4412, () -> void) {
    // Tells the same three objects that the scene's cast bound to its slots.
    end_messages(ctx, {4405, 4412, 4399});
}
GUEST_OVERLAY_FUNCTION(tovak4c, 0xdf0, tovak4c_scene_end_4410, () -> void) { end_messages(ctx, {4410, 4400}); }
GUEST_OVERLAY_FUNCTION(tovak4c, 0xeac, tovak4c_scene_end_4414, () -> void) {
    end_messages(ctx, {4411, 4414, 4401});
}

// Without a player object nothing is moved.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xb44, tovak4c_scene_end_player, () -> void) {
    charge(ctx, 12);
    // A skipped scene puts the player straight at the fixed place; after a full run the player
    // stays where the scene left them.
    if (skipped(ctx) && player_object(ctx) != 0) {
        guest_frame_of<place_frame> frame(ctx);
        set_place(frame->place(), player_place);
        call<object_set_position>(ctx, player_object(ctx), frame->place(), 1u);
    }
    // Outside the test, so the reverb depth is set whether or not the scene was skipped and even
    // without a player.
    call<reverb_depth_set>(ctx, reverb_after_scene);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xba8, tovak4c_scene_end_pair, () -> void) {
    charge(ctx, 30);
    guest_frame_of<place_frame> frame(ctx);
    // Both loops use this order, and the first also uses the index to pick the place.
    const s32 pair[2] = {pair_first, pair_second};
    if (skipped(ctx)) {
        for (u32 k = 0; k < 2; ++k) {
            const u32 o = live(ctx, frame, pair[k]);
            // One missing object does not keep the other from being placed.
            if (o == 0) continue;
            set_place(frame->place(), pair_places[k]);
            call<object_set_position>(ctx, o, frame->place(), 1u);
        }
        // Sent once, after both placements, and also when neither of the pair was live.
        call<object_send_message>(ctx, pair_signal, pair_message, 0u);
    }
    // Runs after a skip and after a full run alike. The objects are looked up afresh, as the first
    // loop is passed over when nothing was skipped and the message just sent may have changed what
    // is live.
    for (s32 id : pair)
        if (const u32 o = live(ctx, frame, id); o != 0) call<actor_script_return>(ctx, o);
}

// Level 1's control panel: the faces and vertices of its mesh show the
// selection, the bars and their markers; the bars move 80 length units an
// update with a sound whose pitch follows them; bar 1's timer plays the
// outcome: two level objects told, the outcome sound, a cutscene.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level1/level1.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "runtime/core/log.h"

#include <algorithm>

namespace {

using namespace tovak1_panel;

constexpr u32 activated = flags_a_bits::activated;
// One bit of a face's flag byte; set_hidden changes this bit and keeps the other seven.
constexpr u8 face_hidden = 0x40;
// Colour indices for the two selection faces of a channel. panel_destroy also writes the unlit
// value to the mesh's vertices.
constexpr u16 value_lit = 10, value_unlit = 16;
// One value per bar corner: corners 0 and 2, the fixed end, get 5, and corners 1 and 3, the end
// that extend moves, get 10.
constexpr u16 bar_values[4] = {5, 10, 5, 10};
constexpr s32 bar_move = 80;
// Length 4096 stands for the whole extension, because extend shifts the product right by 12. At 80
// a step, a bar going from 0 to 4096 needs 52 steps: 51 make 4080 and the last adds 16.
constexpr s32 full_length = 4096;
// The timer acts on reaching -1, so 15 takes 16 countdown steps. When the bar arrives during a
// normal update, the first of them falls in that same update.
constexpr s16 bar_1_timer = 15;
// The remainder is 0 to 29. A draw of 0 runs out in the update that drew it, and the bar starts
// back on the next one.
constexpr u32 random_timer_range = 30;
// Pitch at length 0. With length >> 2 added, length 80 gives 5140 and full length gives 6144.
constexpr s32 pitch_base = 5120;
constexpr u32 outcome_channel = 1;
// The face numbers of a channel's entry.
enum panel_face : u32 { selection_0 = 0, selection_1 = 1, bar = 2, marker = 3 };

// A short-lived view of the current object, built anew by each function that works on the mesh.
// The members are initialised in declared order and depend on it: o yields entity and block, and
// block yields mesh. The mesh address is read once at construction, so a panel made before the
// block's mesh word is set would see no mesh.
struct panel {
    guest_context& ctx;
    game_object o;
    control_panel_entity entity;
    control_panel_block block;
    mesh_instance mesh;

    // The current object's panel, over `block_at` (0: the object's own block).
    explicit panel(guest_context& c, u32 block_at = 0)
        : ctx(c),
          o(c, current_object(c)),
          entity(c, o.entity()),
          block(c, block_at != 0 ? block_at : o.private_block()),
          mesh(c, block.mesh()) {}

    // Zero means panel_init got no mesh instance. face and vertex compute addresses from the mesh,
    // so callers test this first.
    bool has_mesh() const { return mesh.at != 0; }
    s32 selection() const { return entity.selection(); }
    // The selection names a channel; the entity word is level data.
    bool selection_valid() const {
        // The cast turns a negative selection into a large number, so one comparison rejects both
        // ends: -1 becomes 0xFFFFFFFF.
        if ((u32)selection() < panel_channels) return true;
        log_printf("tovak1 panel: selection %d names no channel; left alone\n", selection());
        return false;
    }
    mesh_primitive face(u32 channel, panel_face which) const {
        // The table holds four bytes per channel in the order of panel_face; channel 1's marker is
        // byte 4 * 1 + 3 = 7.
        const u32 number = guest_read8(ctx, tovak1_image.address(faces + 4 * channel + which));
        return mesh_primitive(ctx, mesh.primitives() + mesh_primitive::record_size * number);
    }
    mesh_vertex vertex(const mesh_primitive& f, u32 corner) const {
        // The corner goes through the face's own index list, so a write here also shows on another
        // face that uses the same vertex.
        return mesh_vertex(ctx, mesh.vertices() + mesh_vertex::record_size * f.vertex_index(corner));
    }
    void set_hidden(const mesh_primitive& f, bool hidden) const {
        f.set_prim_flags((u8)(hidden ? f.prim_flags() | face_hidden : f.prim_flags() & ~face_hidden));
    }
    u16 table_value(u32 table, u32 channel) const {
        return (u16)guest_read16(ctx, tovak1_image.address(table + 2 * channel));
    }
    // Every vertex of the face (its own count) to `value`.
    void light(const mesh_primitive& f, u16 value) const {
        // The low three bits of the kind give the vertex count.
        const u32 n = f.kind() & 7;
        for (u32 k = 0; k < n; ++k) vertex(f, k).set_colour_index(value);
    }
    // Corner `to` = corner `from` + the extension scaled by length / 4096.
    void extend(const mesh_primitive& f, u32 from, u32 to, s32 length) const {
        const mesh_vertex a = vertex(f, from), b = vertex(f, to);
        // With an extension of 300 and a length of 2048 the corner lies 300 * 2048 >> 12 = 150
        // from its fixed partner. Length 0 puts it on the partner. The shift rounds negative
        // products down: -5 at length 80 gives -1, not 0.
        for (u32 i = 0; i < 3; ++i) b.set_v(i, (s16)(a.v(i) + ((block.extension(i) * length) >> 12)));
    }
    void stop_sound(u32 channel) const {
        held_sound_stop(ctx, block.sound(channel));
    }
};

void selection_faces(const panel& p, u16 value) {
    if (!p.has_mesh() || !p.selection_valid()) return;
    const u32 s = (u32)p.selection();
    p.light(p.face(s, selection_0), value);
    p.light(p.face(s, selection_1), value);
}

// One channel's bar toward its target.
void bar_move_step(guest_context& ctx, const panel& p, u32 i) {
    const control_panel_block& b = p.block;
    const s32 target = b.target(i);
    s32 length = b.length(i);
    // A bar at rest leaves here, so the arrival work below runs once per journey and not on each
    // step.
    if (target == length) return;
    // The step is cut to the distance left, so the length lands exactly on the target: 4050 toward
    // 4096 moves 46, and 30 toward 0 moves 30. The equality test below relies on that.
    length = length < target ? length + std::min(target - length, bar_move) : length - std::min(length - target, bar_move);
    b.set_length(i, (s16)length);
    const mesh_primitive bar_face = p.face(i, bar);
    // The bar has two long edges, corners 0 to 1 and 2 to 3; both must get the same length or the
    // face would skew.
    p.extend(bar_face, 0, 1, length);
    p.extend(bar_face, 2, 3, length);
    if (length != target) return;
    // Arrival at a non-zero target shows the marker and starts the timer. Arrival at zero hides
    // bar and marker until the channel is confirmed again.
    if (target != 0) {
        p.set_hidden(p.face(i, marker), false);
        b.set_timer(i, i == outcome_channel ? bar_1_timer : (s16)(game_random_next(ctx) % random_timer_range));
    } else {
        p.set_hidden(bar_face, true);
        p.set_hidden(p.face(i, marker), true);
    }
}

// The bar sound follows the length; the timer runs down and acts at -1.
void bar_sound_and_timer(guest_context& ctx, const panel& p, u32 i) {
    const control_panel_block& b = p.block;
    const s32 length = b.length(i);
    const s32 pitch = (length >> 2) + pitch_base;
    if (length > 0) {
        // A sound word of -1 means none is held. A held sound is only retuned, so a moving bar
        // does not start a new one on each update.
        if (b.sound(i) != -1)
            call<sound_pitch_set>(ctx, (u32)b.sound(i), 1u, pitch);
        else
            held_sound_start(ctx, b.sound(i), tovak1_image.address(bar_sound), p.o.position_x_address(), pitch);
    }
    // This runs on each update with the bar at zero, even when no sound is held.
    if (length <= 0) p.stop_sound(i);
    // A timer of -1 is idle. The second test, after the countdown, catches the single step from 0
    // to -1.
    if (b.timer(i) == -1) return;
    b.set_timer(i, (s16)(b.timer(i) - 1));
    if (b.timer(i) != -1) return;
    // Bar 1 stays extended and starts the outcome; another channel's bar is sent back to zero.
    if (i == outcome_channel) call<panel_sequence_start>(ctx);
    else b.set_target(i, 0);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak1, 0x192e4, panel_init, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const control_panel_block b(ctx, o.private_block());
    const u32 mi = call<mesh_instance_from_asset>(ctx, tovak1_image.address(tovak1_panel::mesh_asset), o.placement().at);
    // The word is stored even when it is 0, because has_mesh in the other functions reads it from
    // the block.
    b.set_mesh(mi);
    if (mi == 0) {
        // Nothing to show or work: the panel stays inert (its update and
        // destroy skip the mesh and the points).
        log_printf("tovak1 panel: no mesh instance; the panel is inert\n");
        return;
    }
    call<mesh_instance_attach>(ctx, mi, main_view(ctx), 0);
    // The view can be built only now, after the mesh word has been written.
    const panel p(ctx);
    // An object that is already activated starts in its finished state: with both marks set,
    // panel_update returns early, and selecting channel 1 keeps its bar from being hidden or
    // collapsed below.
    if (o.flags_a() & activated) {
        p.entity.set_state(p.entity.state() | control_panel_entity::outcome_played);
        p.entity.set_selection((s16)outcome_channel);
    }
    for (u32 i = 0; i < panel_channels; ++i) {
        b.set_target(i, 0);
        b.set_length(i, 0);
    }
    for (u32 i = 0; i < panel_channels; ++i) {
        charge(ctx, 30);
        // When channel 1 is the selection, its bar and marker keep the hidden bits they have.
        const bool kept_out = i == outcome_channel && (u32)p.selection() == outcome_channel;
        const mesh_primitive bar_face = p.face(i, bar), marker_face = p.face(i, marker);
        if (!kept_out) p.set_hidden(bar_face, true);
        for (u32 k = 0; k < 4; ++k) p.vertex(bar_face, k).set_colour_index(bar_values[k]);
        if (!kept_out) p.set_hidden(marker_face, true);
        const u16 value = p.table_value(marker_values, i);
        for (u32 k = 0; k < 4; ++k) p.vertex(marker_face, k).set_colour_index(value);
        // Timer and sound must be -1, meaning idle, before the first step reads them.
        b.set_timer(i, -1);
        b.set_sound(i, -1);
    }
    call<panel_selection_light>(ctx);
    // This has to see bar 0 at its full shape, since it measures the extension from the corners
    // and then collapses the bars.
    call<panel_bars_setup>(ctx, b);
    if (o.flags_a() & activated) {
        b.set_target(outcome_channel, (s16)full_length);
        // One short of the target on purpose: equal values would make bar_move_step return at
        // once. From 4095 it moves 1, draws the bar at 4096, shows the marker and sets the timer,
        // while the setup mode leaves sound and countdown out.
        b.set_length(outcome_channel, (s16)(full_length - 1));
        call<panel_bars_step>(ctx, b, panel_step::setup);
    }
    call<interact_point_attach>(ctx, b.confirm_point(), mi, confirm_place);
    call<interact_point_attach>(ctx, b.cycle_point(), mi, cycle_place);
}

// Puts colours and bar shapes back while the mesh is still held, then releases it and unregisters
// the two points. Without a mesh it returns at once, as panel_init then attached no points either.
GUEST_OVERLAY_FUNCTION(tovak1, 0x19584, panel_destroy, () -> void) {
    charge(ctx, 30);
    const panel p(ctx);
    if (!p.has_mesh()) return;
    // The cast keeps the low byte, so the loop covers at most 255 vertices.
    const u32 n = (u8)p.mesh.vertex_capacity();  // the count byte
    for (u32 k = 0; k < n; ++k) {
        charge(ctx, 4);
        mesh_vertex(ctx, p.mesh.vertices() + mesh_vertex::record_size * k).set_colour_index(value_unlit);
    }
    // Must precede the release, because it writes through the mesh's vertices. It undoes the
    // collapse, so a later setup over the same vertices would again measure the full extension.
    call<panel_bars_restore>(ctx, p.block);
    call<mesh_instance_release_chain>(ctx, p.mesh.at);
    call<interact_point_unregister>(ctx, p.block.confirm_point());
    call<interact_point_unregister>(ctx, p.block.cycle_point());
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19608, panel_update, () -> void) {
    charge(ctx, 30);
    const panel p(ctx);
    if (!p.has_mesh()) return;
    // Both marks are needed. Confirming channel 1 sets activated at once, but the bar and its
    // timer must go on running until the outcome is played.
    if ((p.o.flags_a() & activated) && (p.entity.state() & control_panel_entity::outcome_played)) return;
    // If both points are used in one update, the confirm acts on the old selection first, and the
    // unlight below then sets that channel's target back to 0.
    if (p.block.confirm_point().flags() & interact_bits::used) {
        call<panel_confirm>(ctx);
        if ((u32)p.selection() == outcome_channel) p.o.set_flags_a(p.o.flags_a() | activated);
        call<sound_play>(ctx, tovak1_image.address(confirm_sound), 0u, 0u, 0u, 0);
    }
    if (p.block.cycle_point().flags() & interact_bits::used) {
        // Unlight reads the selection, so it must run before the selection moves on, and light
        // after it. The remainder wraps the last channel to 0.
        call<panel_selection_unlight>(ctx);
        p.entity.set_selection((s16)((p.selection() + 1) % (s32)panel_channels));
        call<panel_selection_light>(ctx);
        call<sound_play>(ctx, tovak1_image.address(cycle_sound), 0u, 0u, 0u, 0);
    }
    call<panel_bars_step>(ctx, p.block, panel_step::update);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19748, panel_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 6);
    (void)object;
    if (message != 0) return 0;
    // The answer is the state bit itself, so a caller should test it for non-zero and not for 1.
    return control_panel_entity(ctx, entity.at).state() & control_panel_entity::outcome_played;
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19764, panel_selection_unlight, () -> void) {
    charge(ctx, 30);
    const panel p(ctx);
    selection_faces(p, value_unlit);
    // Leaving a channel also calls its bar back. The range is tested directly here because
    // selection_valid would log the same bad selection a second time.
    if (p.has_mesh() && (u32)p.selection() < panel_channels) p.block.set_target((u32)p.selection(), 0);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19820, panel_selection_light, () -> void) {
    charge(ctx, 30);
    selection_faces(panel(ctx), value_lit);
}

// Starts the selected channel's bar: the face is unhidden, as it was hidden at length zero, and
// the target is taken from the table. The movement itself happens in later panel_bars_step calls.
GUEST_OVERLAY_FUNCTION(tovak1, 0x198c4, panel_confirm, () -> void) {
    charge(ctx, 24);
    const panel p(ctx);
    if (!p.has_mesh() || !p.selection_valid()) return;
    const u32 s = (u32)p.selection();
    p.set_hidden(p.face(s, bar), false);
    p.block.set_target(s, (s16)p.table_value(targets, s));
    const mesh_primitive first = p.face(s, selection_0);
    const u16 value = p.table_value(marker_values, s);
    // Three corners of the first selection face take the marker's colour; the second face stays
    // lit. The next light or unlight overwrites this.
    for (u32 k = 0; k < 3; ++k) p.vertex(first, k).set_colour_index(value);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1999c, panel_sequence_start, () -> void) {
    charge(ctx, 24);
    // The second object is told only if the first answers exactly 1.
    if (call<object_send_message>(ctx, told_first, 0u, 0u) == 1) call<object_send_message>(ctx, told_second, 0u, 0u);
    held_sound_start(ctx, held_sound(ctx, tovak1_panel_outcome_sound.address()), tovak1_image.address(outcome_sound));
    call<cutscene_start>(ctx, tovak1_image.address(outcome_cutscene), 0u);
    const control_panel_entity e(ctx, game_object(ctx, current_object(ctx)).entity());
    // This mark stops further updates of an activated panel and is what panel_message reports.
    e.set_state(e.state() | control_panel_entity::outcome_played);
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19a48, panel_bars_setup, (control_panel_block block) -> void) {
    charge(ctx, 40);
    const panel p(ctx, block.at);
    if (!p.has_mesh()) return;
    const mesh_primitive first_bar = p.face(0, bar);
    const mesh_vertex v0 = p.vertex(first_bar, 0), v1 = p.vertex(first_bar, 1);
    // The extension is measured on channel 0 alone and used for the bars of every channel. A call
    // after the bars have collapsed would measure zero.
    for (u32 i = 0; i < 3; ++i) block.set_extension(i, (s16)(v1.v(i) - v0.v(i)));
    for (u32 i = 0; i < panel_channels; ++i) {
        charge(ctx, 20);
        // A selected channel 1 keeps its stretched corners and its length.
        if (i == outcome_channel && (u32)p.selection() == outcome_channel) continue;
        const mesh_primitive f = p.face(i, bar);
        p.extend(f, 0, 1, 0);
        p.extend(f, 2, 3, 0);
        block.set_length(i, 0);
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x19c2c, panel_bars_step, (control_panel_block block, u32 mode) -> void) {
    charge(ctx, 20);
    const panel p(ctx, block.at);
    if (!p.has_mesh()) return;
    for (u32 i = 0; i < panel_channels; ++i) {
        charge(ctx, 40);
        bar_move_step(ctx, p, i);
        if (mode == panel_step::update) bar_sound_and_timer(ctx, p, i);
    }
}

GUEST_OVERLAY_FUNCTION(tovak1, 0x1a010, panel_bars_restore, (control_panel_block block) -> void) {
    charge(ctx, 30);
    const panel p(ctx, block.at);
    for (u32 i = 0; i < panel_channels; ++i) {
        charge(ctx, 20);
        if (p.has_mesh()) {
            const mesh_primitive f = p.face(i, bar);
            // At 4096 the product shifts back to the extension itself, so no rounding is lost.
            p.extend(f, 0, 1, full_length);
            p.extend(f, 2, 3, full_length);
        }
        // Outside the mesh test, so the sounds are stopped even when there is no mesh.
        p.stop_sound(i);
    }
}

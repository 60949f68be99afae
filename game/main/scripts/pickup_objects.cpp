// The pickup object class: a floating name label, collected when the player
// comes close and can see it, then gone or back after a delay; and the loot
// drops that dying objects leave as pickups with a lifetime.
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/code_modules/code_modules_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/main/world/world.h"
#include "game/library/geometry.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// At or above this value pickup_label_draw skips the label. The update sets the fade to one and a
// half times the distance, so 2730 units give 4095 and still draw, while 2731 give 4096 and do
// not.
constexpr s32 fade_hidden = 4096;
constexpr u32 hidden_skeleton = 0x21;
constexpr u32 hidden_flags_d = 0x10001;
// One less than 350 * 350, so the inclusive test in the update accepts only distances strictly
// under 350.
constexpr s32 reach_squared = 122499;    // 350 units
constexpr s32 reach_height = 100;
constexpr s16 respawn_unit = 30;         // frames per unit of the entity's respawn delay
constexpr s16 blink_frames = 150;
constexpr s8 collected_life_state = -2;
constexpr u32 loot_configured = 0x1000, loot_handled = 0x200;
// Doubles as the last direct pickup number in object_loot_drop and as the "no drop" answer of
// loot_draw.
constexpr u32 loot_none = 70;
constexpr u16 pickup_type = 2;
constexpr u32 dropped_flag_b = 0x2;
constexpr s32 label_height = 100;
constexpr s32 sight_step = 50;
constexpr u32 sight_tries = 3;


struct pickup_ctx {
    game_object o;
    entity_record n;
    pickup_object p;
};
// Gathers the running object, its entity and its private block, so each class routine here depends
// on current_object being set to the pickup.
pickup_ctx current(guest_context& ctx) {
    const game_object o(ctx, current_object(ctx));
    return {o, entity_record(ctx, o.entity()), pickup_object(ctx, o.private_block())};
}

// Changes the skeleton's bits and the object's own flags D together; collecting, expiry and
// respawn all go through here so that the two stay in step.
void set_hidden(guest_context& ctx, const game_object& o, bool hidden) {
    const skeleton_record sk(ctx, model_instance(ctx, o.model_instance()).skeleton());
    sk.set_flags(hidden ? sk.flags() | hidden_skeleton : sk.flags() & ~hidden_skeleton);
    o.set_flags_d(hidden ? o.flags_d() | hidden_flags_d : o.flags_d() & ~hidden_flags_d);
}

// The unsigned subtraction wraps addresses below 0x80000000 to huge values, so one comparison
// checks both ends of the range.
bool in_ram(u32 address) { return address - 0x80000000u < guest_ram_size; }

// The pickup index a loot table draws, or loot_none. The first draw stores
// the sum of the weights at +0.
u32 loot_draw(guest_context& ctx, u32 table_address) {
    if (table_address == 0) return loot_none;
    if (!in_ram(table_address)) {
        log_printf("loot: table pointer %08x is not in RAM; no drop\n", table_address);
        return loot_none;
    }
    const loot_table t(ctx, table_address);
    // The entries start 4 bytes into the table, behind the stored total.
    auto entry = [&](u32 i) { return table_entry<loot_entry>(ctx, table_address + 4, i); };
    // A negative total marks a table not summed yet. It is zeroed first because the loop adds onto
    // the stored field; later draws reuse the sum.
    if (t.total() < 0) {
        t.set_total(0);
        for (u32 i = 0; i < loot_walk_limit && entry(i).weight() >= 0; ++i)
            t.set_total((s16)(t.total() + entry(i).weight()));
    }
    const s16 total = t.total();
    // An empty table sums to zero, and this return also keeps zero out of the division below.
    if (total <= 0) return loot_none;
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    // Twelve bits of the new seed, 0 to 4095, are reduced modulo the total. With weights 10, 30
    // and 60, a draw of 250 leaves 50; subtracting gives 40, then 10, then -50, so the third entry
    // is chosen.
    s32 r = (s32)guest_udiv((seed >> 19) & 0xfffu, (u32)total).rem;
    for (u32 i = 0; i < loot_walk_limit && entry(i).weight() >= 0; ++i) {
        r -= entry(i).weight();
        if (r < 0) return (u32)(s32)entry(i).pickup();
    }
    // Reached when the walk ends before the remainder is used up, as when a stored total is larger
    // than the listed weights.
    return loot_none;
}

// A position above the callee's 16 home bytes.
struct home_frame : guest_record {
    // Under the MIPS calling convention a callee may save its four register arguments in the
    // caller's lowest 16 bytes, so the vector must start above them.
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, home, 16);
    using guest_record::guest_record;
};

// The sight test's start point.
struct start_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    using guest_record::guest_record;
};
}  // namespace

// Fills the private block that the update, draw and cleanup routines rely on. The glyph mesh made
// here is owned by the pickup until pickup_object_cleanup frees it.
GUEST_FUNCTION(0x80099258, pickup_object_create, () -> void) {
    const pickup_ctx c = current(ctx);
    const u32 k = c.n.variant();
    c.p.set_sound(-1);
    // Zero means no expiry; loot_spawn writes a count here for drops.
    c.p.set_lifetime(0);
    c.p.set_word_4(0);
    // A positive text id in the pickup's own table entry wins over the general name table;
    // pickup_apply picks the name by the same rule.
    const s16 own = pickup_table(ctx, k).name_text();
    c.p.set_label_text(own > 0 ? (u32)own : pickup_name_texts(ctx, k));
    c.p.set_label_glyphs(call<font_text_mesh_create_plain_id>(ctx, pickup_label_font, c.p.label_text()));
    // Keeps the label undrawn until an update has measured the distance to the player.
    c.p.set_label_fade(fade_hidden);
    c.p.set_state(pickup_object::present);
}

// The state field drives this: positive counts down to the respawn, zero puts the pickup back, and
// negative means it is in play and is tested against the player, then aged.
GUEST_FUNCTION(0x80099364, pickup_object_update, () -> void) {
    const pickup_ctx c = current(ctx);
    const s16 state = c.p.state();
    if (state > 0) {
        c.p.set_state((s16)(state - 1));
        held_sound_stop(ctx, c.p.sound());
        return;
    }
    if (state == 0) {
        c.p.set_state(pickup_object::present);
        set_hidden(ctx, c.o, false);
        guest_frame_of<home_frame> frame(ctx);
        const long_vector home = frame->home();
        // The respawn returns to the entity's home position, not to where the pickup was
        // collected.
        for (u32 i = 0; i < 3; ++i) home.set_v(i, c.n.home(i));
        call<object_set_position>(ctx, c.o, home, 1u);
        c.o.set_life_state(0);
        // Collection zeroed the radius and changed the life state; both have to be restored here
        // along with visibility.
        c.o.set_radius_squared(class_descriptor(ctx, c.o.class_desc()).radius_squared());
        return;
    }
    const game_object player(ctx, player_object(ctx));
    const s32 dx = player.position_x() - c.o.position_x(), dz = player.position_z() - c.o.position_z();
    // Horizontal distance only; height is tested separately below.
    const s32 d2 = dx * dx + dz * dz;
    const s32 d = (s32)call<fixed_sqrt>(ctx, d2);
    c.p.set_label_fade(d + (d >> 1));

    const s32 h = class_descriptor(ctx, player.class_desc()).height();
    const s32 dy = c.o.position_y() - player.position_y();
    // The vertical window is lopsided because the player's height widens only its negative side:
    // with a height of 180, dy must lie between -280 and 100, both excluded.
    if (d2 <= reach_squared && -reach_height - h < dy && dy < reach_height) {
        // The costlier sight test runs only once the pickup is in reach. A blocked view returns
        // here, so the lifetime does not count down in that update.
        if (call<pickup_sight_test>(ctx, player.centre_address(0)) != 1) return;
        set_hidden(ctx, c.o, true);
        call<pickup_apply>(ctx, (u32)c.n.variant());
        c.p.set_label_fade(fade_hidden);
        const u16 delay = (u16)c.n.state_a();
        if (delay != 0) {
            // The product must fit in 16 signed bits, which limits the delay to 1092. A delay of
            // 10 stores 300; 300 updates count it down to zero and the next one restores the
            // pickup.
            c.p.set_state((s16)(respawn_unit * delay));
            c.o.set_life_state(collected_life_state);
            c.o.set_radius_squared(0);
        } else {
            call<object_post_delete>(ctx, c.o, 1u);
        }
        return;
    }
    // Pickups without a lifetime stop here, and a pending cutscene freezes the countdown of the
    // others.
    if (c.p.lifetime() == 0 || (game_progress(ctx).flags() & progress_bits::cutscene_pending)) return;
    const s16 left = (s16)(c.p.lifetime() - 1);
    c.p.set_lifetime(left);
    if (left == 0) {
        call<object_post_delete>(ctx, c.o, 1u);
        set_hidden(ctx, c.o, true);
        c.p.set_label_fade(fade_hidden);
    }
    if (left < blink_frames) {
        // Added to the distance fade over the last updates: counts 149, 148, 147 and 146 add 0,
        // 1024, 2048 and 1024, so the label pulses and far labels drop out at the peaks.
        static constexpr s32 blink[4] = {1024, 0, 1024, 2048};
        c.p.set_label_fade(c.p.label_fade() + blink[left & 3]);
    }
}

GUEST_FUNCTION(0x800996a0, pickup_label_draw, () -> void) {
    const pickup_ctx c = current(ctx);
    if (c.p.label_fade() >= fade_hidden) return;
    const render_view v(ctx, main_view(ctx));
    const gte_matrix r = v.rotation();
    // The view translation is subtracted here in wrapping 16-bit arithmetic, so the transform
    // needs only the rotation and the vector fits the GTE's 16-bit inputs.
    const s16 x = (s16)((u16)c.o.position_x() - (u16)r.t(0));
    const s16 y = (s16)((u16)c.o.position_y() - (u16)((u16)r.t(1) + label_height));
    const s16 z = (s16)((u16)c.o.position_z() - (u16)r.t(2));
    gte_set_rotation(ctx, r);
    // The offset is already taken out of the vector, so any translation left in these registers
    // would shift the label.
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + (int)i, 0);
    gte_write_data(ctx, gte_vxy0, (u32)(u16)x | (u32)(u16)y << 16);
    gte_write_data(ctx, gte_vz0, (u32)(s32)z);
    gte_command(ctx, gte_rtps);
    pickup_label_position.set(ctx, gte_read_data(ctx, gte_sxy2));
    // The world view's own depth shift and table length: the scratchpad copies
    // are those of whichever view was drawn last.
    const s32 depth = guest_sra((s32)(gte_read_data(ctx, gte_sz3) & 0xffff), v.depth_shift());
    // Rejects depths outside the usable part of the ordering table; the last accepted one is the
    // table length minus 2.
    if (depth < 2 || depth >= (s32)v.ot_count() - 1) return;
    // Moves the label ten slots nearer than its true depth but never below slot 2: depth 50 sorts
    // at 40, depth 8 at 2.
    const s32 order = depth - 10 < 2 ? 2 : depth - 10;
    call<font_text_draw_plain_id>(ctx, pickup_label_font, c.p.label_text(), (u32)c.p.label_fade(), v.at, (u32)order,
                                  c.p.label_glyphs());
}

GUEST_FUNCTION(0x8009930c, pickup_object_cleanup, () -> void) {
    const pickup_ctx c = current(ctx);
    held_sound_stop(ctx, c.p.sound());
    call<font_text_mesh_free>(ctx, c.p.label_glyphs());
}

// Returns 1 as soon as one line from the pickup to the target meets nothing. The start moves
// through three heights: for a centre y of 300 they are 250, 300 and 350. Each query writes to the
// shared collision result.
GUEST_FUNCTION(0x80099ffc, pickup_sight_test, (short_vector target) -> u32) {
    const game_object o(ctx, current_object(ctx));
    guest_frame_of<start_frame> frame(ctx);
    const short_vector start = frame->start();
    start.set_x(o.centre(0));
    start.set_y((s16)(o.centre(1) - sight_step));
    start.set_z(o.centre(2));
    for (u32 i = 0; i < sight_tries; ++i) {
        if (call<world_query>(ctx, start, target, 0u, 0u, 0u, o.at, common_collision_result(ctx)) == 0) return 1;
        start.set_y((s16)(start.y() + sight_step));
    }
    return 0;
}

GUEST_FUNCTION(0x80099b40, entity_rearm_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    (void)object;
    (void)argument;
    // Only message 0 is handled; for others the entity is not touched and 0 reports that.
    if (message != 0) return 0;
    const entity_record e(ctx, entity);
    e.set_flags(e.flags() & ~entity_bits::spawned);
    object_manager_flags.set(ctx, object_manager_flags(ctx) | manager_bits::spawn_refresh);
    return 1;
}

GUEST_FUNCTION(0x80099df0, object_loot_drop, (u32 object) -> u32) {
    const game_object o(ctx, object);
    const u32 b = o.flags_b();
    if (b & loot_handled) return 0;
    if (!(b & loot_configured)) return 0;
    // Marked before the draw, so an object whose table yields nothing has still used up its one
    // chance.
    o.set_flags_b(b | loot_handled);
    const u32 k = b >> 24;
    // The top byte of flags B is a pickup number up to 70; higher values count loot tables down
    // from 255, so 255 selects table 0 and 254 table 1.
    const u32 p = k <= loot_none ? k : loot_draw(ctx, loot_tables(ctx, 255 - k));
    if (p >= pickup_count) return 0;
    return call<loot_spawn_alt_stack>(ctx, object, p);
}

// The arguments travel through globals because loot_spawn takes none and runs between the stack
// switch and its restore. loot_spawn_object carries the dying object in and the new object, or 0,
// out, so a nested call would overwrite it.
GUEST_FUNCTION(0x80099f48, loot_spawn_alt_stack, (u32 object, u32 pickup) -> u32) {
    loot_spawn_object.set(ctx, object);
    loot_spawn_pickup.set(ctx, pickup);
    call<stack_switch_alt>(ctx);
    call<loot_spawn>(ctx);
    call<stack_restore>(ctx);
    return loot_spawn_object(ctx);
}

GUEST_FUNCTION(0x80099f84, loot_spawn, () -> void) {
    const game_object o(ctx, loot_spawn_object(ctx));
    const u8 p = (u8)loot_spawn_pickup(ctx);
    // Reads the dying object's centre before loot_spawn_object is overwritten with the result.
    call<spawn_template_set>(ctx, pickup_type, p, o.centre(0), o.centre(1), o.centre(2), (u16)0);
    const u32 n = call<object_spawn_from_template>(ctx, 0u);
    loot_spawn_object.set(ctx, n);
    // No object came back: nothing to mark.
    if (n == 0) return;
    const game_object made(ctx, n);
    made.set_flags_b(made.flags_b() | dropped_flag_b);
    const u32 k = entity_record(ctx, made.entity()).variant();
    // The lifetime table is read at every second entry, hence the doubled index; the value is the
    // number of updates the drop lasts.
    pickup_object(ctx, made.private_block()).set_lifetime((s16)drop_lifetimes(ctx, 2 * k));
}

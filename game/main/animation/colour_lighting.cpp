// The colour modes of an object's model (lit, given, faded, preset, faded in
// from black), with the drop shadow fading along; the light an object takes
// from the floor polygon or object under it; the light balance of the object
// scale; the global tint of an item's two colours.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/colour_record.h"
#include "game/records/ground_record.h"
#include "game/records/map_data.h"
#include "game/records/map_vertex.h"
#include "game/records/model_instance.h"
#include "game/records/shadow_record.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// The code addresses of the mode switch's two jump tables: what leaving a
// mode does, and what entering one does.
namespace leave_step {
constexpr u32 restore = 0x80029014, untint = 0x8002904c, none = 0x80029090;
}
namespace enter_step {
constexpr u32 lit = 0x800290b8, given = 0x80029108, fade_to = 0x80029184, preset = 0x80029288,
              fade_in = 0x80029300, fade_back = 0x80029394, none = 0x800294c4;
}
constexpr u32 colour_modes = 8;
constexpr u32 held_fade = 3, given_colour = 1;
constexpr u32 keeps_colours = 0x8000;     // flags D: preset colours are not taken
constexpr u32 skeleton_fading = 0x400;
constexpr u32 tint_lights = 0xe;          // view item light flags of the global tint
constexpr u32 no_light = 0x20000000;      // floor flags: the contact gives no light
constexpr s32 brightest = 4080;

struct colour_ctx {
    guest_context& ctx;
    game_object o;
    colour_record r;
    view_item item;
    u32 set_at;  // the colour the caller gave, or 0

    void colour_a_from(u32 from) const { copy(from, item.intensity_address()); }
    void colour_b_from(u32 from) const { copy(from, item.second_colour_address()); }
    // A colour slot (three s16) goes over as a word and a halfword.
    void copy(u32 from, u32 to) const {
        const short_vector f(ctx, from), t(ctx, to);
        t.set_xy_word(f.xy_word());
        t.set_z(f.z());
    }
    u32 frames_n() const { return r.fade_frames(); }
    s16 div(s32 a, s32 n, u32 pc) const {
        if (n == 0) guest_break(ctx, pc);
        return (s16)guest_sdiv(a, n).quot;
    }
    // The shadow fades toward the brightness of a colour over the colour's frames.
    void shadow_fade_to(u32 colour, u32 pc) const {
        if (o.shadow() == 0) return;
        const shadow_record s(ctx, o.shadow());
        s.set_frames(r.fade_frames());
        const short_vector c(ctx, colour);
        const s32 sum = c.x() + c.y() + c.z();
        s.set_target((u16)((sum * 65280) / 12288));
        s.set_step(div((s32)s.target() - (s32)s.intensity(), (s32)s.frames(), pc));
    }
};

}  // namespace

// Leaves the object's colour mode and enters another; the colour is three s16
// or 0, the frames count by their low byte.
GUEST_FUNCTION(0x80028fcc, object_colour_update, (game_object o, u32 mode, u32 colour, u32 frames_word) -> void) {
    const u32 frames = frames_word & 0xff;
    charge(ctx, 30);
    // Without a colour record or a model the game would write its mode and
    // colours into low memory, where the firmware keeps its tables.
    if (o.colour() == 0 || o.model_instance() == 0 || model_instance(ctx, o.model_instance()).view_item() == 0) {
        log_printf("object_colour_update: object %08x has no colour record or model\n", o.at);
        return;
    }
    const colour_record r(ctx, o.colour());
    const model_instance inst(ctx, o.model_instance());
    const colour_ctx c{ctx, o, r, view_item(ctx, inst.view_item()), colour};
    const u32 args[4] = {o.at, mode, colour, frames_word};
    const view_item& item = c.item;

    if (r.state() < colour_modes) {
        const u32 step = colour_leave_table(ctx, r.state());
        switch (step) {
        case leave_step::restore:
            r.set_state(r.return_mode());
            r.set_delay(0);
            c.colour_a_from(r.base_a_address());
            c.colour_b_from(r.base_b_address());
            break;
        case leave_step::untint:
            item.set_light_flags(item.light_flags() & ~tint_lights);
            c.colour_a_from(global_colour.address);
            if (o.shadow() != 0) {
                const shadow_record s(ctx, o.shadow());
                s.set_frames(0);
                s.set_intensity(s.target());
            }
            break;
        case leave_step::none: break;
        default: call_address(ctx, step, args[0], args[1], args[2], args[3]); break;
        }
    }
    if (mode >= colour_modes) return;
    const u32 step = colour_enter_table(ctx, mode);
    switch (step) {
    case enter_step::lit:
        r.set_state(0);
        if (colour != 0) {
            c.copy(colour, r.base_b_address());
            c.colour_b_from(colour);
        } else {
            c.colour_b_from(r.base_b_address());
        }
        break;
    case enter_step::given:
        if (r.state() == given_colour) break;
        r.set_return_mode(r.state());
        c.copy(item.intensity_address(), r.base_a_address());
        c.copy(item.second_colour_address(), r.base_b_address());
        r.set_state((u8)given_colour);
        c.colour_a_from(colour);
        c.colour_b_from(colour);
        r.set_delay((u8)frames);
        break;
    case enter_step::fade_to:
    case enter_step::fade_back: {
        const u32 target = step == enter_step::fade_to ? colour : r.base_b_address();
        if (r.state() != held_fade) c.copy(item.intensity_address(), r.fade_value_address());
        for (u32 i = 0; i < 3; ++i)
            r.set_fade_delta(i, c.div(short_vector(ctx, target).v(i) - r.fade_value(i), (s32)frames,
                                      object_colour_update::address));
        r.set_fade_frames((u8)frames);
        r.set_state((u8)mode);
        if (step == enter_step::fade_to) {
            const skeleton_record sk(ctx, inst.skeleton());
            sk.set_flags(sk.flags() | skeleton_fading);
        }
        c.shadow_fade_to(target, object_colour_update::address);
        break;
    }
    case enter_step::preset:
        if (o.has_flags_d(keeps_colours)) break;
        r.set_state(4);
        c.copy(preset_colour_a.address, r.base_a_address());
        c.colour_a_from(preset_colour_a.address);
        c.copy(preset_colour_b.address, r.base_b_address());
        c.colour_b_from(preset_colour_b.address);
        break;
    case enter_step::fade_in: {
        const s16 d = c.div(0x8000, (s32)frames, object_colour_update::address);
        for (u32 i = 0; i < 3; ++i) r.set_fade_delta(i, d);
        item.set_flags(item.flags() | view_item_colour_fade);
        for (u32 i = 0; i < 3; ++i) r.set_fade_value(i, 0);
        r.set_fade_frames((u8)frames);
        r.set_state(5);
        if (o.shadow() != 0) {
            const shadow_record s(ctx, o.shadow());
            s.set_frames((u16)frames);
            s.set_intensity(0);
            s.set_target(shadow_full_intensity);
            s.set_step(c.div(shadow_full_intensity, (s32)frames, object_colour_update::address));
        }
        break;
    }
    case enter_step::none: break;
    default: call_address(ctx, step, args[0], args[1], args[2], args[3]); break;
    }
}

// The light of the floor under the object into its colour A: the object it
// stands on, or the mean vertex colour of the floor polygon.
GUEST_FUNCTION(0x80028da8, object_link_lighting, (game_object o, u32 g_at) -> void) {
    charge(ctx, 20);
    if (g_at == 0) return;
    const ground_record g(ctx, g_at);
    if (g.floor_ref() == floor_ref_none || (g.floor_flags() & no_light)) return;
    if (o.model_instance() == 0 || model_instance(ctx, o.model_instance()).view_item() == 0) return;
    const view_item item(ctx, model_instance(ctx, o.model_instance()).view_item());
    const bool has_colour = o.colour() != 0;
    const colour_record r(ctx, o.colour());
    if (g.floor_ref() == floor_ref_object) {
        const game_object under(ctx, g.floor_object());
        if (under.model_instance() == 0 || under.life_state() < life_state::held) return;
        const view_item other(ctx, model_instance(ctx, under.model_instance()).view_item());
        for (u32 i = 0; i < 3; ++i) {
            item.set_intensity(i, other.intensity(i));
            if (has_colour) r.set_base_a(i, other.intensity(i));
        }
        return;
    }
    const world_mesh mesh(ctx, map_data(ctx, map_data_pointer(ctx)).world_mesh());
    const u32 vertices = mesh.vertices();
    u32 colours[3];
    for (u32 k = 0; k < 3; ++k)
        colours[k] = table_entry<map_vertex>(ctx, vertices, g.vertex(k)).colour();
    for (u32 ch = 0; ch < 3; ++ch) {
        const s32 sum = (s32)(((colours[0] >> (5 * ch)) & 31) + ((colours[1] >> (5 * ch)) & 31) +
                              ((colours[2] >> (5 * ch)) & 31)) * 16;
        s32 a = (s32)(((s64)sum * 0x55555556) >> 32) - (sum >> 31);
        if (a > 255) a = 255;
        item.set_intensity(ch, (s16)(a * 16));
        if (has_colour) r.set_base_a(ch, (s16)(a * 16));
    }
}

// The light balance of the object scale: above 4096 colour A darkens and
// colour B brightens, below it the other way.
GUEST_FUNCTION(0x80028c2c, object_light_level, (game_object o, colour_record r, view_item item) -> void) {
    charge(ctx, 40);
    const s32 k = (o.scale() * 2800 + 0x510000) >> 12;
    const s32 q = (s32)((u32)k >> 6);
    if (q == 0) guest_break(ctx, object_light_level::address);
    const s32 m = guest_sdiv(4096, q).quot * 64;
    const auto level = [](s16 base, s32 factor) -> s16 {
        const u32 product = (u32)(base >> 4) * (u32)factor;
        return product >= 0xff100 ? (s16)brightest : (s16)(product >> 8);
    };
    for (u32 i = 0; i < 3; ++i) {
        item.set_intensity(i, level(r.base_a(i), m));
        item.set_second_colour(i, level(r.base_b(i), k));
    }
}

// Both colour slots of an item take the global colour, lit by all three lights.
GUEST_FUNCTION(0x800294cc, colour_apply_global_tint, (view_item item, short_vector a, short_vector b) -> void) {
    charge(ctx, 12);
    item.set_light_flags(item.light_flags() | tint_lights);
    for (const short_vector& slot : {a, b}) {
        slot.set_xy_word(global_colour(ctx));
        slot.set_z((s16)global_colour_b(ctx));
    }
}

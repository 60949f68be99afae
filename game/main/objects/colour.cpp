// The colour record step: delays, fades and the link to the light under the
// object, applied to the two colour vectors of the model's view item.
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/colour_record.h"
#include "game/records/model_instance.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"

namespace {
enum class colour_step { delay, link, light_level, fade, scaled_link };
constexpr u32 colour_modes = 8;
constexpr u32 delay_mode = 1, fade_mode = 2;

// The step of a mode. The modes' code addresses come from the executable's
// table: a mode that shares the delay mode's or the fade mode's entry runs
// that step; the resting modes run the link step (0), the scaled link (3,
// held after a fade) and the light level alone (4).
colour_step step_of(guest_context& ctx, u32 mode) {
    const u32 entry = colour_step_table(ctx, mode);
    if (entry == colour_step_table(ctx, delay_mode)) return colour_step::delay;
    if (entry == colour_step_table(ctx, fade_mode)) return colour_step::fade;
    switch (mode) {
    case 3: return colour_step::scaled_link;
    case 4: return colour_step::light_level;
    default: return colour_step::link;
    }
}

struct colour_work {
    guest_context& ctx;
    game_object o;
    colour_record r;
    view_item k;
    bool linked() const { return !o.has_flags_d(flags_d_bits::colour_unlinked) && r.ground() != 0; }
    void light_level() const {
        if (o.scale() != 4096) call<object_light_level>(ctx, o.at, r.at, k.at);
    }
    // Refreshes the first saved colour from the view item, then the light level.
    void light_tail() const {
        if (o.scale() == 4096) return;
        r.set_global_colour(k.intensity_xy());
        r.set_global_colour_b(k.intensity(2));
        call<object_light_level>(ctx, o.at, r.at, k.at);
    }
    void scale_by_factors() const {
        for (u32 i = 0; i < 3; ++i) k.set_intensity(i, (s16)(((s32)r.factor(i) * k.intensity(i)) >> 12));
    }
};
}  // namespace

GUEST_FUNCTION(0x80032cc4, object_colour_step, (game_object o) -> void) {
    colour_record r(ctx, o.colour());
    charge(ctx, 16);
    const u32 mode = r.state();
    if (mode >= colour_modes) return;
    colour_work w{ctx, o, r, view_item(ctx, model_instance(ctx, o.model_instance()).view_item())};
    view_item k = w.k;
    switch (step_of(ctx, mode)) {
    case colour_step::delay:
        r.set_delay((u8)(r.delay() - 1));
        if (r.delay() != 255) return;
        r.set_state(r.return_mode());
        k.set_intensity_xy(r.global_colour());
        k.set_intensity(2, r.global_colour_b());
        k.set_second_colour_xy(r.background());
        k.set_second_colour(2, r.background_b());
        return;
    case colour_step::link:
        if (w.linked()) call<object_link_lighting>(ctx, o.at, r.ground());
        w.light_level();
        return;
    case colour_step::light_level:
        w.light_level();
        return;
    case colour_step::fade:
        r.set_fade_frames((u8)(r.fade_frames() - 1));
        if (r.fade_frames() == 255) {
            if (mode == 5) {
                k.set_flags(k.flags() & ~view_item_colour_fade);
                r.set_state(0);
            } else if (mode == 2) {
                r.set_state(3);
            } else if (mode == 6 || mode == 7) {
                r.set_state(0);
            }
            return;
        }
        for (u32 i = 0; i < 3; ++i) r.set_factor(i, (u16)(r.factor(i) + r.fade_step(i)));
        if (w.linked()) {
            call<object_link_lighting>(ctx, o.at, r.ground());
            w.scale_by_factors();
        } else {
            for (u32 i = 0; i < 3; ++i) k.set_intensity(i, (s16)r.factor(i));
        }
        w.light_tail();
        return;
    case colour_step::scaled_link:
        if (w.linked()) {
            call<object_link_lighting>(ctx, o.at, r.ground());
            w.scale_by_factors();
        }
        w.light_tail();
        return;
    }
}

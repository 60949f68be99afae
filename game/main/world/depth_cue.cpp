// The depth cue of object models: each frame, before a model is drawn, its
// view item gets two colours and a colour mode from the model's distance to
// the camera, the level's two fog distances, the fog colour and the player's
// depth-cue setting.
#include "game/library/maths.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/area_entry.h"
#include "game/records/level_entry.h"
#include "game/records/gte_matrix.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

namespace {
namespace model_bits {
constexpr u32 hidden = 0x1, beyond_fog = 0x40, no_depth_cue = 0x200, no_mode_bit0 = 0x400;
}
namespace item_bits {
constexpr u32 not_drawn = 0x2, beyond_fog = 0x20;
}
namespace setting_bits {
constexpr u32 fog_is_own_b = 0x2, nearness_times_own_a = 0x4, fog_times_own_a = 0x8;
}

struct rgb { s32 c[3]; };
// Fixed-point multiply in which 4096 stands for one: 2048 times 3000 gives 1500. The cast keeps
// the low 16 bits of the shifted product.
s16 mul12(s32 a, s32 b) { return (s16)((a * b) >> 12); }
}  // namespace

GUEST_FUNCTION(0x8004e0dc, object_model_depth_cue, (view_item item, render_view view) -> void) {
    charge(ctx, 40);
    skeleton_record model(ctx, item.owner());
    if ((model.flags() & model_bits::hidden) || (item.flags() & item_bits::not_drawn)) return;

    const u32 settings = item.light_flags();
    // Bit 0 of the settings is dropped here and set again by the cases below that want it; the
    // other bits stay in the mode unless a case replaces them.
    u32 mode = settings & ~1u;
    item.set_nearness(0);
    // Scale for the final colours: an offset of 0 gives 4096 and changes nothing, an offset of
    // -2048 halves them.
    const s32 f = game_options(ctx).depth_cue_offset() + 4096;
    rgb own_a{}, own_b{}, a{}, b{};
    for (u32 k = 0; k < 3; ++k) own_a.c[k] = item.intensity(k), own_b.c[k] = item.second_colour(k);

    if (model.flags() & model_bits::no_depth_cue) {
        a = own_a, b = own_b;
        mode |= 9;
    } else {
        // The first bone's world position against the camera's.
        const gte_matrix bone = bone_record(ctx, model.bones()).world();
        const gte_matrix camera(ctx, view.camera_matrix());
        // The distance stays squared for the comparisons, so the square root is taken only for a
        // model inside the fade band.
        s32 d2 = 0;
        for (u32 k = 0; k < 3; ++k) {
            const s32 d = bone.t(k) - camera.t(k);
            d2 += d * d;
        }
        const level_entry level = table_entry<level_entry>(ctx, level_table.address, (u32)game_progress(ctx).level());
        const area_entry area = table_entry<area_entry>(ctx, level.areas(), (u32)game_progress(ctx).area());
        const s32 far_d = level.full_fog_distance(), near_d = level.no_fog_distance();
        rgb fog{}, tint{};
        for (u32 k = 0; k < 3; ++k) {
            fog.c[k] = (settings & setting_bits::fog_is_own_b) ? own_b.c[k] : view.back_colour(k);
            tint.c[k] = area.light_direction(k) / 3;
        }
        auto fog_colour = [&](const rgb& t) {
            rgb out;
            for (u32 k = 0; k < 3; ++k) {
                const s32 sum = (s16)(fog.c[k] + t.c[k]);
                out.c[k] = (settings & setting_bits::fog_times_own_a) ? mul12(own_a.c[k], sum) : sum;
            }
            return out;
        };
        // Past the full fog distance colour a carries the whole fog colour and b stays zero. A
        // model exactly at that distance takes the other branch.
        if (far_d * far_d < d2) {
            item.set_flags(item.flags() | item_bits::beyond_fog);
            model.set_flags(model.flags() | model_bits::beyond_fog);
            a = fog_colour(tint);
            mode = (mode & ~0xcu) | 8;
        } else {
            item.set_flags(item.flags() & ~item_bits::beyond_fog);
            model.set_flags(model.flags() & ~model_bits::beyond_fog);
            mode |= 1;
            // Equal fog distances leave no band: a model exactly there keeps its own colours.
            if (d2 < near_d * near_d || near_d == far_d) {
                a = own_a, b = own_b;
            } else {
                const s32 d = (s32)call<fixed_sqrt>(ctx, (u32)d2);
                // Nearness runs from 4096 at the near distance to 0 at the far one. With near
                // 1000, far 3000 and d 1500 it is (-1500 * 4096) / -2000 = 3072, and the tint
                // below gets the remaining quarter. The equality test above keeps the divisor from
                // being zero.
                const s32 t = guest_sdiv(guest_sll((u32)(d - far_d), 12), near_d - far_d).quot;
                rgb faded;
                for (u32 k = 0; k < 3; ++k) faded.c[k] = (tint.c[k] * (4096 - t)) >> 12;
                b = fog_colour(faded);
                for (u32 k = 0; k < 3; ++k)
                    a.c[k] = (settings & setting_bits::nearness_times_own_a) ? mul12(own_a.c[k], t) : (s16)t;
                item.set_nearness((s16)t);
                // Clearing bit 3 here makes the final loop scale colour b by the player's setting
                // as well.
                mode = (mode & ~0xeu) | 6;
            }
        }
    }
    for (u32 k = 0; k < 3; ++k) {
        item.set_colour_a(k, mul12(a.c[k], f));
        // Bit 3 of the mode marks a colour b that is stored unscaled.
        item.set_colour_b(k, (mode & 8) ? (s16)b.c[k] : mul12(b.c[k], f));
    }
    // This comes after all the cases, since two of them set bit 0.
    if (model.flags() & model_bits::no_mode_bit0) mode &= ~1u;
    item.set_colour_mode(mode);
}

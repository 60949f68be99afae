// A lamp in a synthetic tovak1 or ti image: its object, entity, fixture zone
// and polygons, the draw state of a view, and recording stand-ins for every
// service the lamp calls.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/kernel/display.h"
#include "game/kernel/heap.h"
#include "game/kernel/render_start.h"
#include "game/kernel/render_views.h"
#include "game/kernel/texture_sets.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/lamp/lamp.h"
#include "game/records/game_object.h"
#include "game/records/map_polygon.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "game/records/value_animator.h"
#include "game/records/world_material.h"
#include "game/records/zone.h"
#include "runtime/core/gte.h"
#include "tests/game/main/call_recorder.h"

namespace lamp_test {

// Both images are loaded into every machine, whichever one is under test, so their ranges must
// stay apart. The first ends at 0x8012f000, below 0x80130000, and the second at 0x8016c000, below
// the records that start at 0x80170000.
constexpr u32 image_1 = 0x80100000, image_1_size = 0x2f000;  // tovak1, other than its real size
constexpr u32 image_ti = 0x80130000, image_ti_size = 0x3c000;
// Each address leaves room for what the tests put there. The private block starts at 0x801700c4,
// and the highest offset checked in it, 220, still lies below the entity at 0x80170200. Heap
// blocks and lights are 0x100 apart, so 16 of either fit before the next area begins.
constexpr u32 object_at = 0x80170000, private_at = object_at + 196, entity_at = 0x80170200, zone_at = 0x80170300,
              polygons_at = 0x80170400, heap_at = 0x80171000, lights_at = 0x80172000, light_stride = 0x100,
              view_at = 0x80173000, ot_at = 0x80174000, packets_at = 0x80175000, slots_at = 0x80176000,
              glow_material_at = 0x80176400;
constexpr u16 zone_id = 0x0812;
// A depth z falls in entry z >> 4, so 4095 reaches the last entry, 255, and 4096 is already
// outside the table.
constexpr u32 ot_count = 256, depth_shift = 4;
// Offsets the lamp's parts give its entity record.
constexpr u32 entity_ref_type = 2;

inline u32 light(u32 n) { return lights_at + light_stride * n; }
inline u32 polygon(u32 n) { return polygons_at + map_polygon::record_size * n; }
// Steps the caller's copy of the random seed and returns bits 16 to 30 of the new state, so a test
// can predict the lamp's random choices. A seed of 1 becomes 0x41c67ea6 and yields 0x41c6, or
// 16838.
inline u32 draw(u32& s) {
    s = s * 0x41c64e6du + 12345u;
    return (s >> 16) & 0x7fff;
}

// One image's routines behind plain function pointers, so that a single test body can run against
// either image. The layout supplies the offsets that differ by image.
struct lamp_image {
    const char* name;
    const lamp_layout* layout;
    void (*create)(guest_context&);
    void (*release)(guest_context&);
    void (*glow_draw)(guest_context&);
    void (*overlap_step)(guest_context&);
    u32 (*light_on)(guest_context&);
    u32 (*light_on_flicker)(guest_context&);
    u32 (*flicker_step)(guest_context&);
    u32 (*is_broken)(guest_context&);
    u32 (*message)(guest_context&, u32 entity, u32 object, s32 message, u32 argument);
};
// Pastes the image name onto each routine and onto the layout, and keeps it as text for failure
// messages. The lambdas capture nothing, which is what lets them convert to the function pointers
// above. The message entry takes a bare entity address and wraps it in a record for the call.
#define QEL_LAMP_IMAGE(ov)                                                                                     \
    lamp_image {                                                                                               \
        #ov, &lamp_in_##ov, [](guest_context& c) { call<lamp_create_##ov>(c); },                               \
            [](guest_context& c) { call<lamp_release_##ov>(c); },                                              \
            [](guest_context& c) { call<lamp_glow_draw_##ov>(c); },                                            \
            [](guest_context& c) { call<lamp_overlap_step_##ov>(c); },                                         \
            [](guest_context& c) { return call<lamp_light_on_##ov>(c); },                                      \
            [](guest_context& c) { return call<lamp_light_on_flicker_##ov>(c); },                              \
            [](guest_context& c) { return call<lamp_flicker_step_##ov>(c); },                                  \
            [](guest_context& c) { return call<lamp_is_broken_##ov>(c); },                                     \
            [](guest_context& c, u32 e, u32 o, s32 m, u32 a) {                                                 \
                return call<lamp_message_##ov>(c, entity_record(c, e), o, m, a);                               \
            }                                                                                                  \
    }
inline const lamp_image tovak1_lamp = QEL_LAMP_IMAGE(tovak1);
inline const lamp_image ti_lamp = QEL_LAMP_IMAGE(ti);
#undef QEL_LAMP_IMAGE

// The watches capture this machine's address, so it must stay where it was constructed. A test
// sets the inputs found, resolved and fail_alloc before create runs, then reads the recorded
// vectors and guest memory.
struct lamp_machine : game_machine {
    call_recorder rec;
    const lamp_image& image;
    u32 found = 10;       // polygons the gathering writes
    u32 resolved = zone_at;
    // The index counts from 0, so -1 matches no allocation.
    s32 fail_alloc = -1;  // index of the heap_alloc that answers 0
    u32 allocs = 0, lights = 0;
    std::vector<std::array<u32, 2>> allocated;  // size, tag
    std::vector<std::array<u32, 5>> gathered;   // options, zone id, mask, capacity, the stack's last words
    std::vector<std::array<u32, 10>> templates; // flags, reach, 4 zeros, colour bytes, lifetime, limit
    std::vector<std::array<u32, 5>> played;

    // Only a reference to the image table is kept, so the table must outlive the machine. The
    // defaults describe an activated, lit lamp with 30 health against a threshold of 10, which is
    // therefore not broken.
    explicit lamp_machine(const lamp_image& i = tovak1_lamp) : image(i) {
        synthetic_overlay_load("tovak1", &overlay_base_tovak1, image_1, image_1_size);
        synthetic_overlay_load("ti", &overlay_base_ti, image_ti, image_ti_size);
        current_object.set(ctx, object_at);
        const game_object o(ctx, object_at);
        o.set_entity(entity_at);
        o.set_private_block(private_at);
        o.set_flags_a(flags_a_bits::activated | lamp_bits::lit);
        // Elements 0, 4 and 8 are the diagonal, and 4096 stands for 1.0, so the lamp starts
        // unrotated.
        for (u32 k = 0; k < 9; ++k) o.set_rotation(k, k % 4 == 0 ? 4096 : 0);
        o.set_position_x(1000), o.set_position_y(-200), o.set_position_z(3000);
        const lamp_entity e(ctx, entity_at);
        guest_write16(ctx, entity_at, 0x0123);
        e.set_ref_type(4);
        e.set_health(30);
        e.set_break_threshold(10);
        e.set_light_distance(100);
        e.set_reach(500);
        // The odd values 0x81 and 0xff make the rounding of the halved light colour visible: 0x40
        // and 0x7f.
        e.set_colour(0, 0x81), e.set_colour(1, 0x42), e.set_colour(2, 0xff);
        e.set_options(0);
        zone(ctx, zone_at).set_id(zone_id);
        for (u32 n = 0; n < 12; ++n) map_polygon(ctx, polygon(n)).set_flags(0x2000001);
        game_random_seed.set(ctx, 0x13579bdf);

        rec.watch(level_ref_resolve::address, 0, [this](guest_context& c) { c.v0() = resolved; });
        // A failed request still uses up its index. With fail_alloc 1 the first request gets
        // heap_at, the second 0, and a third would get heap_at + 0x200.
        rec.watch(heap_alloc::address, 0, [this](guest_context& c) {
            allocated.push_back({c.a0(), c.a1()});
            c.v0() = (s32)allocs == fail_alloc ? 0 : heap_at + 0x100 * allocs;
            ++allocs;
        });
        // The first four arguments arrive in registers and the rest on the stack from sp + 16. The
        // arguments expected to be zero are ORed into one word, which is 0 only if all of them
        // are.
        rec.watch(world_geometry_collect::address, 0, [this](guest_context& c) {
            const u32 out = guest_read32(c, c.sp() + 20), capacity = guest_read32(c, c.sp() + 24);
            gathered.push_back({c.a0(), c.a2(), guest_read32(c, c.sp() + 16), capacity,
                                guest_read32(c, c.sp() + 28) | guest_read32(c, c.sp() + 32) | c.a1() | c.a3()});
            const u32 n = found < capacity ? found : capacity;
            for (u32 k = 0; k < n; ++k) guest_write32(c, out + 4 * k, polygon(11 - k));  // gathering order
            // The lamp has to take the low half as its count: with 4 polygons the whole word is
            // 0x70004.
            c.v0() = n | 0x70000;  // vertices counted in the high half
        });
        // Copies the template's fields and hands out a new address per light, so a test can tell a
        // replacement from the light it replaced. The light starts active with the template's
        // colour.
        rec.watch(value_animator_create::address, 0, [this](guest_context& c) {
            const value_animator_template t(c, c.a0());
            templates.push_back({t.flags(), (u32)t.radius(), t.flicker_range(), (u32)t.seeded(), (u32)t.amplitude(),
                                 t.phase_step(), (u32)(t.colour(0) | t.colour(1) << 8 | t.colour(2) << 16), t.lifetime(),
                                 t.vertex_limit(), c.a1()});
            const value_animator v(c, light(lights++));
            v.set_flags(value_animator_bits::active);
            for (u32 k = 0; k < 3; ++k) v.set_colour(k, t.colour(k));
            c.v0() = v.at;
        });
        rec.watch(sound_play::address, 0, [this](guest_context& c) {
            played.push_back({c.a0(), c.a1(), c.a2(), c.a3(), guest_read32(c, c.sp() + 16)});
            c.v0() = 3;
        });
        rec.watch_all({actor_script_start::address, heap_free::address, value_animator_destroy::address,
                       object_resolve_overlap::address});
        // Scales to a length of 4096 and answers zeros for a zero vector instead of dividing by 0.
        // For example, (1000, 0, 1000) becomes (2896, 0, 2896).
        stub_at<vector_normalize_long_to_short>([](guest_context& c) {
            const long_vector in(c, c.a0());
            const short_vector out(c, c.a1());
            const double x = in.x(), y = in.y(), z = in.z(), len = std::sqrt(x * x + y * y + z * z);
            for (u32 k = 0; k < 3; ++k) out.set_v(k, len == 0 ? 0 : (s16)std::lround(in.v(k) * 4096 / len));
        });
    }

    game_object object() { return game_object(ctx, object_at); }
    lamp_block block() { return lamp_block(ctx, private_at); }
    lamp_entity entity() { return lamp_entity(ctx, entity_at); }
    u32 image_address(u32 offset) { return image.layout->image.address(offset); }
    // The bit is set while the fixture looks dark and clear while it looks lit, so 0 is the answer
    // for a lit polygon.
    u32 lit_bit(u32 n) { return map_polygon(ctx, polygon(n)).flags() & lamp_bits::polygon_lit; }
    // A created lamp, the calls made so far forgotten.
    void created() {
        // Only the call list and the sounds are cleared. The allocation, gathering and template
        // records, and the counters behind the handed-out addresses, carry on from create.
        image.create(ctx);
        rec.calls.clear();
        played.clear();
    }

    // The view being drawn: camera at the origin looking down +z, its depth
    // shift, ordering table, packet area and the glow's material.
    void draw_state(u32 write_ptr = packets_at, u32 limit = packets_at + 0x400) {
        const render_view v(ctx, view_at);
        v.rotation().set_identity();
        scratch_current_view.set(ctx, view_at);
        scratch_depth_shift.set(ctx, depth_shift);
        scratch_ot_count.set(ctx, ot_count);
        scratch_ot_current.set(ctx, ot_at);
        // One word more than the table holds is filled, so a write past its end shows. Every entry
        // has its own value, which lets a test recognise the old link inside a packet.
        for (u32 k = 0; k < ot_count + 1; ++k) guest_write32(ctx, ot_at + 4 * k, 0x00abc000 + k);
        packet_write_ptr.set(ctx, write_ptr);
        packet_limit.set(ctx, limit);
        texture_slot_table.set(ctx, slots_at);
        guest_write32(ctx, slots_at + 4 * lamp::glow_material, glow_material_at);
        const world_material m(ctx, glow_material_at);
        m.set_corner0_clut(0x7a401020), m.set_corner1_page(0x002f1030), m.set_corner2_uv(0x3010), m.set_corner3_uv(0x3030);
        for (u32 k = 0; k < 3; ++k) model_reference_point(ctx).set_v(k, 0);
        // Screen centre (160, 120), projection distance 256.
        gte_write_control(ctx, 24, 160u << 16);
        // The two screen offsets are 16.16 fixed point, hence the shift; the projection distance
        // is a plain integer.
        gte_write_control(ctx, 25, 120u << 16);
        gte_write_control(ctx, 26, 256);
    }
};

}  // namespace lamp_test

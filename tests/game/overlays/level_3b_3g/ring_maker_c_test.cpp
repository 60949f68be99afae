// Ring maker C at its three places (tovak3e, tovak4b twice) on synthetic
// images, with stand-ins for the ring maker and the fan builder.
#include <gtest/gtest.h>

#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/models/face_builders.h"
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"
#include "game/records/mesh_instance.h"
#include "game/records/short_vector.h"
#include "tests/game/overlays/level_3b_3g/level3e_fixture.h"

namespace {

// Holds the four register arguments and the two stack arguments of one call. For fan calls centre
// keeps its zeros, so the defaulted comparison still covers the whole record.
struct ring_call {
    u32 a[6];
    s16 centre[3];
    bool operator==(const ring_call&) const = default;
};

}  // namespace

TEST(ring_maker_c, each_row_fills_its_cone_and_hands_the_fan_to_the_builder) {
    struct row_case {
        const char* name;
        u32* base;
        u32 size;
        void (*run)(guest_context&);
        u32 vertices, primitives;
        s16 radius, z;
    };
    const row_case rows[] = {
        {"tovak3e", &overlay_base_tovak3e, tovak3e_image.size, [](guest_context& c) { call<ring_maker_c_tovak3e>(c); },
         0x1a50c, 0x1a54c, 342, 1280},
        {"tovak4b", &overlay_base_tovak4b, tovak4b_image.size, [](guest_context& c) { call<ring_maker_c_tovak4b>(c); },
         0x19ac0, 0x19b00, 640, -1200},
        {"tovak4b", &overlay_base_tovak4b, tovak4b_image.size, [](guest_context& c) { call<ring_maker_c_tovak4b_b>(c); },
         0x1a2c8, 0x1a308, 342, 1280},
    };
    for (const row_case& r : rows) {
        // The offset tells the rows apart in a failure message, since two of them share the name
        // tovak4b.
        SCOPED_TRACE(r.vertices);
        level_image_machine m(r.name, r.base, r.size);
        const mesh_vertex apex(m.ctx, m.image + r.vertices);
        // Nonzero values go in first, so the zeros and the index 1 expected afterwards must have
        // been written by the run.
        apex.set_v(0, 9), apex.set_v(1, 9), apex.set_v(2, 9), apex.set_colour_index(9);
        std::vector<ring_call> rings, fans;
        auto record = [](std::vector<ring_call>& to, bool centre) {
            return [&to, centre](guest_context& c) {
                ring_call k{{c.a0(), c.a1(), c.a2(), c.a3(), level3e::level3e_machine::stack_arg(c, 5),
                             level3e::level3e_machine::stack_arg(c, 6)},
                            {}};
                // The vector is copied while the call is running, because the recorded a3 is just
                // an address and its contents may change later.
                if (centre)
                    for (u32 i = 0; i < 3; ++i) k.centre[i] = short_vector(c, c.a3()).v(i);
                to.push_back(k);
            };
        };
        stub_at(ring_points_make::address, record(rings, true));
        stub_at(ring_fan_build::address, record(fans, false));
        r.run(m.ctx);
        EXPECT_EQ(apex.v(0), 0); EXPECT_EQ(apex.v(1), 0); EXPECT_EQ(apex.v(2), 0);
        EXPECT_EQ(apex.colour_index(), 1);
        ASSERT_EQ(rings.size(), 1u);
        ASSERT_EQ(fans.size(), 1u);
        const u32 centre = rings[0].a[3];
        // The ring is written 8 bytes, one vertex, past the apex. The primitives lie 0x40 past the
        // vertices, which is room for eight: the apex and the seven ring points. The centre's
        // address is taken from the call itself, so only its contents are checked.
        EXPECT_EQ(rings[0], (ring_call{{m.image + r.vertices + 8, 7, (u32)(s32)r.radius, centre, 2, 0}, {0, 0, r.z}}));
        EXPECT_EQ(fans[0], (ring_call{{m.image + r.primitives, 1, 0, 1, 7, 1}, {}}));
    }
}

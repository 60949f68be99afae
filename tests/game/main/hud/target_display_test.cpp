#include <gtest/gtest.h>

#include "game/library/clib.h"
#include "game/library/geometry.h"
#include "tests/game/main/hud/target_fixture.h"

namespace {
// The element's frame with its neighbours as stand-ins.
struct display : target_machine {
    guest_stub& cross = stub_at<reticle_draw_cross>(0);
    guest_stub& box = stub_at<reticle_draw_box>(0);
    guest_stub& ring = stub_at<reticle_draw_gauge>(0);
    display() {
        log.watch_all({target_track::address, target_track_station::address, station_panel_draw::address,
                       target_info_box_draw::address, target_info_update::address, status_warning_draw::address});
        text_id(target_text_none, "NO TARGET");
    }
    // A target as the tracking acquires it.
    game_object acquire(s16 health = 100, s16 max = 100) {
        const game_object o = object(10, health, max);
        lock().set_target(o.at);
        lock().set_box_size(4096);
        lock().set_box_steps(15);
        lock().set_box_intensity(0);
        lock().set_health_steps(0);
        lock().set_health_seen(health);
        return o;
    }
    void frame() { call<target_hud_draw>(ctx); }
};
}  // namespace

TEST(target_hud, init_open_and_hide) {
    target_machine t;
    t.text_id(target_text_none, "NONE");
    for (u32 i = 0; i < target_lock_record::record_size; i += 4) guest_write32(t.ctx, target_lock.address + i, 0x5a5a5a5a);
    call<target_hud_init>(t.ctx);
    const target_lock_record l = t.lock();
    const hud_text name = l.name_text(), info = l.info_text();
    EXPECT_EQ(name.text_flags(), hud_text_bits::capitals);
    EXPECT_EQ(info.text_flags(), 0);
    for (const hud_text& x : {name, info}) {
        EXPECT_EQ(x.type_delay(), -4);
        EXPECT_EQ(x.text_y(), 2);
        EXPECT_EQ(x.box_width(), 140);
        EXPECT_EQ(x.box_height(), 160);
        EXPECT_EQ(x.font(), target_font);
    }
    EXPECT_EQ(t.read(name.text_start()), "NONE");
    EXPECT_EQ(info.text_start(), 0u);
    EXPECT_EQ(name.insert_list(), 0u);
    EXPECT_EQ(info.insert_list(), l.info_arguments_address(0));
    EXPECT_EQ(l.aim_distance(), 4096);
    // Everything outside the two texts is 0 but the aim distance.
    for (u32 i = 0; i < target_lock_record::record_size; i += 2) {
        if (i >= 24 && i < 144) continue;
        if (i == 190) continue;
        EXPECT_EQ(guest_read16(t.ctx, l.at + i), 0) << i;
    }

    // Open (twice gives what once gives), hide, open again.
    render_view(t.ctx, target_machine::window).set_flags(0x11);
    hud_elements(t.ctx, 5).set_countdown_preset(7);
    l.set_target(0x80170000);
    l.set_described_target(0x80170000);
    l.set_box_steps(-3);
    l.set_box_intensity(99);
    l.set_hold_count(5);
    l.set_info_box_height(30);
    l.set_info_box_target(40);
    l.set_lock_steps(2);
    l.set_flash_count(8);
    l.set_box_size(1000);
    l.set_halfword_196(9);
    info.set_text_start(t.text("DESCRIPTION"));
    name.set_text_start(t.text("OLD"));
    std::vector<u8> once;
    for (int n = 0; n < 2; ++n) {
        call<target_hud_open>(t.ctx);
        std::vector<u8> bytes;
        for (u32 i = 0; i < target_lock_record::record_size; ++i) bytes.push_back(guest_read8(t.ctx, l.at + i));
        if (n == 0) once = bytes;
        EXPECT_EQ(bytes, once);
    }
    EXPECT_EQ(hud_elements(t.ctx, 5).countdown_preset(), -2);
    EXPECT_EQ(render_view(t.ctx, target_machine::window).flags(), 0x10u);
    EXPECT_EQ(l.target() | l.described_target() | l.lock_steps() | l.hold_count(), 0u);
    EXPECT_EQ(l.box_steps() | l.box_intensity() | l.info_box_height() | l.info_box_target() | l.halfword_196(), 0);
    EXPECT_EQ(l.bracket(), 16);
    EXPECT_EQ(l.bracket_target(), 16);
    EXPECT_EQ(info.text_start(), 0u);
    EXPECT_EQ(t.read(name.text_start()), "NONE");
    EXPECT_EQ(l.flash_count(), 8);  // neither handler touches these
    EXPECT_EQ(l.box_size(), 1000);

    l.set_target(0x80170000);
    call<target_hud_hide>(t.ctx);
    EXPECT_EQ(l.target(), 0u);
    EXPECT_EQ(render_view(t.ctx, target_machine::window).flags(), 0x11u);
    call<target_hud_open>(t.ctx);
    EXPECT_EQ(render_view(t.ctx, target_machine::window).flags(), 0x10u);
}

// With an empty hand the aim looks from the camera through the reticle:
// x (r - 256) x 320 / 512 truncated, y r - 120, z the projection distance.
TEST(target_hud, empty_hand_aim_through_the_reticle) {
    struct row {
        s16 rx, ry;
        s16 vx, vy;
    };
    const row rows[] = {{256, 120, 0, 0}, {0, 0, -160, -120}, {511, 239, 159, 119}, {1, 120, -159, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.rx);
        display d;
        weapon_inventory(d.ctx).set_current_weapon(6);
        scope_state(d.ctx).set_reticle_x(r.rx);
        scope_state(d.ctx).set_reticle_y(r.ry);
        world_projection_distance.set(d.ctx, 250);
        const gte_matrix cam(d.ctx, target_machine::camera);
        cam.set_t(0, 1000);
        cam.set_t(1, -2000);
        cam.set_t(2, 70000);
        std::array<s16, 3> v{};
        stub_at<matrix_apply_short_to_long>([&](guest_context& c) {
            EXPECT_EQ(c.a0(), target_machine::camera);
            const short_vector in(c, c.a1());
            v = {in.x(), in.y(), in.z()};
            const long_vector out(c, c.a2());
            out.set_x(5);
            out.set_y(6);
            out.set_z(7);
        });
        std::array<s32, 6> look{};
        stub_at<matrix_look_at>([&](guest_context& c) {
            EXPECT_EQ(c.a0(), aim_matrix.address);
            EXPECT_EQ(c.a2(), target_up_vector);
            const long_vector p(c, c.a1());
            const gte_matrix aim(c, c.a0());
            look = {p.x(), p.y(), p.z(), aim.t(0), aim.t(1), aim.t(2)};
        });
        d.frame();
        EXPECT_EQ(v, (std::array<s16, 3>{r.vx, r.vy, 250}));
        EXPECT_EQ(look, (std::array<s32, 6>{1005, -1994, 70007, 1000, -2000, 70000}));
    }
    display d;  // a weapon in hand: the aim is the weapon's
    auto& look = stub_at<matrix_look_at>(0);
    d.frame();
    EXPECT_TRUE(look.calls.empty());
}

// The box closes in over 15 draws (equal steps, exactly 768 and 4096 at the
// end); the ring follows from the sixteenth.
TEST(target_hud, lock_box_closes_in_then_the_ring_shows) {
    display d;
    d.acquire();
    std::vector<std::pair<u32, u32>> boxes;
    for (int f = 0; f < 17; ++f) d.frame();
    for (const stub_call& c : d.box.calls) boxes.push_back({c.a[1], c.a[3]});
    ASSERT_EQ(boxes.size(), 17u);
    EXPECT_EQ(boxes[0], (std::pair<u32, u32>{4096, 0}));
    EXPECT_EQ(boxes[1], (std::pair<u32, u32>{3875, 273}));
    EXPECT_EQ(boxes[2], (std::pair<u32, u32>{3654, 546}));
    EXPECT_EQ(boxes[15], (std::pair<u32, u32>{768, 4096}));
    EXPECT_EQ(d.ring.calls.size(), 2u);  // frames 16 and 17
    for (const stub_call& c : d.box.calls) EXPECT_EQ(c.a[0], scope_state.address + 68);
    ASSERT_EQ(d.cross.calls.size(), 17u);
    EXPECT_EQ(d.cross.calls[0].a[1], 1024u);
    EXPECT_EQ(d.cross.calls[0].a[2], 42u);
    EXPECT_EQ(d.cross.calls[0].a[3], 4096u);
    const stub_call& r = d.ring.calls[0];
    EXPECT_EQ(r.a[1], 768u);
    EXPECT_EQ(r.a[2], 42u);
    EXPECT_EQ(r.a[3], 42u);
    EXPECT_EQ((std::array<u32, 4>{r.stack[0], r.stack[1], r.stack[2], r.stack[3]}),
              (std::array<u32, 4>{100, 100, 0x7fff, 4096}));
    // Each frame: tracking first, then the info box, its update and the warning line.
    const std::vector<u32> order = d.log.order();
    const std::vector<u32> last(order.end() - 4, order.end());
    EXPECT_EQ(last, (std::vector<u32>{target_track::address, target_info_box_draw::address,
                                      target_info_update::address, status_warning_draw::address}));
}

// Health 100 to 40: the mark slides 96, 92, ... to 40 in 15 frames; a second
// hit during the slide starts a new 15-frame slide from the mark. Negative
// values reach the ring as 0.
TEST(target_hud, health_mark_slides_to_a_new_health) {
    display d;
    const game_object o = d.acquire();
    d.lock().set_box_steps(0);
    d.lock().set_box_intensity(4096);
    d.frame();
    o.set_health(40);
    std::vector<u32> marks, shown;
    for (int f = 0; f < 16; ++f) d.frame();
    for (size_t i = 1; i < d.ring.calls.size(); ++i) marks.push_back(d.ring.calls[i].stack[2]);
    EXPECT_EQ(marks, (std::vector<u32>{96, 92, 88, 84, 80, 76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 0x7fff}));
    EXPECT_EQ(d.ring.calls.back().stack[1], 40u);
    d.ring.calls.clear();
    for (int f = 0; f < 5; ++f) d.frame();
    o.set_health(100);
    d.frame();  // 40 back to 100 ...
    o.set_health(-20);
    d.frame();  // ... and a new hit during the slide starts from the mark
    d.frame();
    for (const stub_call& c : d.ring.calls) shown.push_back(c.stack[2]);
    EXPECT_EQ(shown, (std::vector<u32>{0x7fff, 0x7fff, 0x7fff, 0x7fff, 0x7fff, 44, 39, 35}));
    EXPECT_EQ(d.ring.calls.back().stack[1], 0u);  // health -20 shows as 0
    // A class without a maximum shows no ring.
    class_descriptor(d.ctx, o.class_desc()).set_health(0);
    d.ring.calls.clear();
    d.frame();
    EXPECT_TRUE(d.ring.calls.empty());
}

// A released target's box opens out over 15 frames, then nothing is drawn.
// The lock word stops the tracking but not the animation; the station view
// draws only its panel.
TEST(target_hud, release_lock_word_and_station_view) {
    {
        display d;
        d.lock().set_box_size(768);
        d.lock().set_box_intensity(4096);
        d.lock().set_box_steps(-15);
        game_flow(d.ctx).set_world_mode(1);
        for (int f = 0; f < 16; ++f) d.frame();
        ASSERT_EQ(d.box.calls.size(), 15u);
        EXPECT_EQ(d.box.calls[1].a[1], 768u + (4096 - 768) / 15);
        EXPECT_EQ(d.box.calls[1].a[3], 4096u - 4096 / 15);
        EXPECT_EQ(d.lock().box_size(), 4096);
        EXPECT_EQ(d.lock().box_intensity(), 0);
        EXPECT_EQ(d.lock().box_steps(), 0);
        EXPECT_TRUE(d.log.to(target_track::address).empty());
        EXPECT_EQ(d.log.to(status_warning_draw::address).size(), 16u);
    }

    for (u32 world_mode : {0u, 1u}) {
        display s;
        game_flow(s.ctx).set_world_mode((s32)world_mode);
        scope_state(s.ctx).set_mode(scope_mode::station);
        s.acquire();
        s.frame();
        std::vector<u32> want;
        if (world_mode == 0) want.push_back(target_track_station::address);
        want.push_back(station_panel_draw::address);
        EXPECT_EQ(s.log.order(), want);
        EXPECT_EQ(s.log.calls.back().a0, target_lock.address + 4);
        EXPECT_TRUE(s.cross.calls.empty() && s.box.calls.empty() && s.ring.calls.empty());
    }
}

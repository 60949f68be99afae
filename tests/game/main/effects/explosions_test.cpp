// Explosions: the effects in their order, the fixed records written before
// each effect, random draws, pitches, the blast and its hits, and the shared
// shock-wave geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/mesh_anim_block.h"
#include "tests/game/main/effects/particle_fixture.h"

namespace {

namespace bits = explosion_bits;

constexpr u32 descriptor_at = 0x80176000, centre_at = 0x80176020, anim_at = 0x80176040;
constexpr u32 objects_at = 0x80177000, classes_at = 0x80178000;  // 256 bytes per object, 64 per class

struct explosion_bench : particle_bench {
    std::vector<std::string> order;
    std::vector<u32> pool;  // instances handed out by the asset stand-in, in order
    u32 next_instance = 0;
    struct seen_asset {
        u32 asset;
        s16 scale, anim_second;
        s32 duration;
    };
    std::vector<seen_asset> assets;
    // Set in the constructor; calls[n].a[k] is argument k of call n.
    guest_stub *shake, *rumble, *sound, *posted, *weapon, *pushed, *light, *debris, *fade;

    explosion_bench() {
        const mesh_anim_descriptor a(ctx, anim_at);
        a.set_flags(0);
        // The pool has to be filled with the real mesh_instance_create before the constructor
        // replaces that function further down. After that point a call would hand out from the
        // pool itself.
        for (u32 k = 0; k < 6; ++k) {
            const mesh_descriptor d = descriptor(8, 0, 0, 10);
            d.set_anim_descriptor(anim_at);
            const mesh_instance m(ctx, call<mesh_instance_create>(ctx, d, 0u));
            // Three vertices give the fireball three colours to draw, which the random draw test
            // counts on.
            m.set_vertex_count(3);
            pool.push_back(m.at);
        }
        // The fixed asset records are rewritten before each use, so their values are copied here,
        // at the moment of the call, rather than read after the spawn.
        stub_at<mesh_instance_from_asset>([this](guest_context& c) {
            const mesh_asset asset(c, c.a0());
            // The three names are guest addresses of the end scale in each asset's animation
            // record. An asset that is neither flash nor fireball is taken for a puff.
            const u32 anim_second = c.a0() == flash_asset.address      ? flash_scale_second
                                    : c.a0() == fireball_asset.address ? fireball_scale_second
                                                                       : puff_scale_second;
            assets.push_back({c.a0(), asset.scale(), (s16)guest_read16(c, anim_second), asset.duration()});
            order.push_back("mesh " + name(c.a0()));
            c.r[reg_v0] = pool[next_instance++];
        });
        stub_at<mesh_instance_attach>([this](guest_context& c) {
            // The fourth argument register is not looked at; the third, a2, holds the start delay
            // in frames, so "attach 4" starts four frames late.
            order.push_back("attach " + std::to_string(c.r[reg_a2]));
            EXPECT_EQ(c.r[reg_a1], mesh_bench::view_at);
        });
        const auto record = [this](const char* what) {
            return [this, what](guest_context&) { order.push_back(what); };
        };
        debris = &stub_at<particle_group_create>(record("debris"));
        fade = &stub_at<screen_fade_start>(record("fade"));
        shake = &stub_at<camera_shake_start>(record("shake"));
        rumble = &stub_at<rumble_start>(record("rumble"));
        sound = &stub_at<sound_play>([this](guest_context& c) {
            // The pitch is the fifth argument. The MIPS calling convention passes four in
            // registers and keeps 16 bytes of stack for them, so the fifth lies at sp + 16.
            order.push_back("sound " + std::to_string(guest_read32(c, c.r[reg_sp] + 16)));
        });
        posted = &stub_at<object_post_hit>([this](guest_context& c) {
            order.push_back("hit " + std::to_string((c.r[reg_a1] - objects_at) / 256));
        });
        weapon = &stub_at<weapon_hit_apply>([this](guest_context& c) {
            order.push_back("weapon " + std::to_string((c.r[reg_a0] - objects_at) / 256));
        });
        pushed = &stub_at<current_object_push>(record("push"));
        stub_at<current_object_pop>(record("pop"));
        light = &stub_at<value_animator_create>(record("light"));
        stub_at<mesh_instance_create>([this](guest_context& c) {
            order.push_back("ring");
            c.r[reg_v0] = pool[next_instance++];
        });
        // The live object list: empty.
        object_list(ctx).set_next(object_list.address);
        const long_vector c(ctx, centre_at);
        c.set_x(1000);
        c.set_y(2000);
        c.set_z(-3000);
    }
    static std::string name(u32 asset) {
        return asset == flash_asset.address ? "flash" : asset == fireball_asset.address ? "fireball" : "puff";
    }
    // Writes the one descriptor at descriptor_at, so a second call replaces what the first
    // returned. `extra` is the additional sound, and 0 leaves it out.
    explosion_descriptor descriptor_of(u32 flags, s16 size = 1000, s32 duration = 10, u16 damage = 0,
                                       u32 extra = 0) const {
        const explosion_descriptor d(ctx, descriptor_at);
        d.set_duration(duration);
        d.set_damage(damage);
        d.set_size(size);
        d.set_flags(flags);
        d.set_sound(extra);
        return d;
    }
    void spawn(const explosion_descriptor& d, u32 centre = centre_at) const {
        call<explosion_spawn>(ctx, d, centre);
    }
    // Object i at `centre` with a radius, in the live list in index order.
    game_object object(u32 i, std::array<s16, 3> centre, u16 radius, u8 column = 1, u32 parent = 0) const {
        const game_object o(ctx, objects_at + 256 * i);
        const class_descriptor cl(ctx, classes_at + 64 * i);
        cl.set_damage_column(column);
        o.set_class_desc(cl.at);
        o.set_parent(parent);
        for (u32 k = 0; k < 3; ++k) o.set_centre(k, centre[k]);
        o.set_radius(radius);
        // Append before the sentinel.
        u32 last = object_list.address;
        while (game_object(ctx, last).next() != object_list.address) last = game_object(ctx, last).next();
        game_object(ctx, last).set_next(o.at);
        o.set_next(object_list.address);
        return o;
    }
    // Flag 0x10 on the first primitive marks shape 1 as prepared. The spawn then sets the asset's
    // converted bit, as the shape test checks.
    void fireball_shape_1() const {
        mesh_primitive(ctx, fireball_primitives[0]).set_prim_flags(0x10);
    }
};

TEST(explosions, every_effect_in_its_order_with_its_start_delay) {
    struct row {
        u32 flash;
        std::vector<std::string> order;
    };
    // The plain 1 picks fireball shape 1. Weapon hits are left out because they would take the
    // place of the posted hit.
    const u32 all = bits::flash_mesh | 1 | bits::puffs | bits::debris | bits::shake | bits::rumble | bits::sounds |
                    bits::knock_back | bits::shock_wave | bits::light;
    // The screen flash holds back the puffs and the debris by 3 frames: the puffs go from 0 and 4
    // to 3 and 7. Flash mesh, fireball and ring still start at 0.
    const row rows[] = {
        {0, {"mesh flash", "attach 0", "mesh fireball", "attach 0", "mesh puff", "attach 0", "mesh puff", "attach 4",
             "debris", "shake", "rumble", "sound 7424", "sound 7296", "sound 7168", "sound 0", "hit 0", "ring",
             "attach 0", "light"}},
        {bits::screen_flash,
         {"mesh flash", "attach 0", "mesh fireball", "attach 0", "mesh puff", "attach 3", "mesh puff", "attach 7",
          "debris", "fade", "shake", "rumble", "sound 7424", "sound 7296", "sound 7168", "sound 0", "hit 0", "ring",
          "attach 0", "light"}},
    };
    for (const row& r : rows) {
        explosion_bench b;
        b.object(0, {1000, 2000, -3000}, 10);
        b.spawn(b.descriptor_of(all | r.flash, 1000, 10, 0, 0x1234));
        EXPECT_EQ(b.order, r.order);
        EXPECT_EQ(debris_template(b.ctx).delay(), r.flash ? 3 : 0);
        EXPECT_EQ(b.fade->calls.size(), r.flash ? 1u : 0u);
        if (r.flash) {
            EXPECT_EQ(b.fade->calls[0].a[0], explosion_flash_fade);
        }
        EXPECT_EQ(b.shake->calls[0].a[0], 1u);
        EXPECT_EQ(b.shake->calls[0].a[1], 20u);
        EXPECT_EQ(b.shake->calls[0].a[2], 5u);
        EXPECT_EQ(b.rumble->calls[0].a[0], 4u);
        EXPECT_EQ(b.rumble->calls[0].a[1], 0u);
        // The fourth sound is the descriptor's own, played at pitch 0 after the three layered
        // ones.
        EXPECT_EQ(b.sound->calls[3].a[0], 0x1234u);
        for (const stub_call& c : b.sound->calls) {
            EXPECT_EQ(c.a[1], 0u);
            EXPECT_EQ(c.a[2], centre_at);
            EXPECT_EQ(c.a[3], 0u);
        }
        EXPECT_EQ(b.light->calls[0].a[0], explosion_light);
        EXPECT_EQ(b.light->calls[0].a[1], centre_at);
        const stub_call& d = b.debris->calls[0];
        EXPECT_EQ(d.a[0], debris_template.address);
        EXPECT_EQ(d.a[1], 0u);
        const short_vector p(b.ctx, d.a[2]);
        EXPECT_EQ(p.x(), 1000);
        EXPECT_EQ(p.y(), 2000);
        EXPECT_EQ(p.z(), -3000);
    }
}

TEST(explosions, fixed_records_take_size_and_duration_before_each_effect) {
    explosion_bench b;
    // An odd size and an odd duration bring out the rounding: half of 1001 is stored as 500.
    b.spawn(b.descriptor_of(bits::flash_mesh | 2 | bits::puffs | bits::debris | bits::shock_wave, 1001, 9));
    // Flash, fireball and two puffs. The shock wave does not come from an asset and adds no entry.
    ASSERT_EQ(b.assets.size(), 4u);
    for (const auto& a : b.assets) {
        SCOPED_TRACE(explosion_bench::name(a.asset));
        EXPECT_EQ(a.scale, 1001);
        EXPECT_EQ(a.anim_second, 1001);
        // The puff's duration is not compared with the descriptor's; the asset's own value counts
        // there.
        if (a.asset != puff_asset.address) {
            EXPECT_EQ(a.duration, 9);
        }
    }
    // Flag 2 is the second shape, index 1 in the tables.
    EXPECT_EQ(fireball_asset(b.ctx).geometry(), fireball_geometry[1]);
    EXPECT_EQ(fireball_asset(b.ctx).primitives(), fireball_primitives[1]);
    EXPECT_EQ(debris_params(b.ctx).smallest(), 500);
    // 1501 is the size plus its rounded half, 1001 + 500.
    EXPECT_EQ(debris_params(b.ctx).largest(), 1501);
    EXPECT_EQ(debris_params(b.ctx).duration(), 13);
    EXPECT_EQ(shock_wave_anim(b.ctx).scale_first(), 500);
    EXPECT_EQ(shock_wave_anim(b.ctx).scale_second(), 1001);
}

TEST(explosions, meshes_sit_at_the_centre_nearer_the_eye) {
    explosion_bench b;
    b.spawn(b.descriptor_of(bits::flash_mesh | bits::shock_wave));
    // The pool is handed out in effect order, so instance 0 is the flash and instance 1 the ring.
    for (u32 k = 0; k < 2; ++k) {
        const mesh_instance m(b.ctx, b.pool[k]);
        EXPECT_EQ(m.depth_bias(), -32);
        const gte_matrix g(b.ctx, m.instance_matrix());
        EXPECT_EQ(g.t(0), 1000);
        EXPECT_EQ(g.t(1), 2000);
        EXPECT_EQ(g.t(2), -3000);
    }
    const mesh_instance ring(b.ctx, b.pool[1]);
    // The ring instance is pointed at the shared arrays instead of the ones it was created with.
    EXPECT_EQ(ring.vertices(), shock_wave_vertices);
    EXPECT_EQ(ring.primitives(), shock_wave_primitives);
}

TEST(explosions, without_a_centre_the_current_objects_centre_is_used) {
    explosion_bench b;
    const game_object o(b.ctx, objects_at);
    // Position and centre get different values, so the checks can tell which of the two was used.
    o.set_position_x(1);
    o.set_position_y(2);
    o.set_position_z(3);
    for (u32 k = 0; k < 3; ++k) o.set_centre(k, (s16)(-100 * (s32)(k + 1)));
    current_object.set(b.ctx, o.at);
    b.light->action = [](guest_context& c) {
        // A centre of 0 is passed on to the light instead of the address of the copy that the
        // sounds get, because the light outlives the call.
        EXPECT_EQ(c.a1(), 0u);  // the light keeps its own copy
        c.r[reg_v0] = 0;
    };
    b.spawn(b.descriptor_of(bits::flash_mesh | bits::sounds | bits::light), 0);
    const gte_matrix g(b.ctx, mesh_instance(b.ctx, b.pool[0]).instance_matrix());
    EXPECT_EQ(g.t(0), -100);
    EXPECT_EQ(g.t(1), -200);
    EXPECT_EQ(g.t(2), -300);
    // The sounds get a copy of the centre as their position.
    const long_vector s(b.ctx, b.sound->calls[0].a[2]);
    EXPECT_EQ(s.y(), -200);
}

TEST(explosions, a_light_centred_on_the_current_object_keeps_its_own_centre) {
    mesh_bench b;  // the light's own body, no stand-ins
    // Starts with no lights, so the head of the list after the spawn is the new one.
    value_animator_list.set(b.ctx, 0);
    const game_object o(b.ctx, objects_at);
    for (u32 k = 0; k < 3; ++k) o.set_centre(k, (s16)(50 * (s32)(k + 1)));
    current_object.set(b.ctx, o.at);
    value_animator_template(b.ctx, explosion_light).set_vertex_limit(2);
    const explosion_descriptor d(b.ctx, descriptor_at);
    d.set_flags(bits::light);
    call<explosion_spawn>(b.ctx, d, 0u);
    const value_animator light(b.ctx, value_animator_list(b.ctx));
    ASSERT_NE(light.at, 0u);
    // The centre the explosion took lay in its own frame, gone once it returns.
    EXPECT_EQ(light.centre(), light.at + 8);
    EXPECT_EQ(light.own_centre(0), 50);
    EXPECT_EQ(light.own_centre(1), 100);
    EXPECT_EQ(light.own_centre(2), 150);
}

TEST(explosions, random_draws_go_to_fireball_vertices_spins_then_puffs) {
    explosion_bench b;
    game_random_seed.set(b.ctx, 4242);
    b.spawn(b.descriptor_of(1 | bits::puffs, 1000));
    // A copy of the game's generator state. random_after steps it along, so each expectation below
    // uses up one draw, and the order of the checks is the order of the draws.
    u32 seed = 4242;
    const mesh_instance fire(b.ctx, b.pool[0]);
    for (u32 v = 0; v < 3; ++v)
        EXPECT_EQ(mesh_vertex(b.ctx, fire.vertices() + 8 * v).colour_index(), random_after(seed) % 5) << v;
    const mesh_anim_block a(b.ctx, fire.anim_block());
    for (u32 k = 0; k < 3; ++k) {
        // One generator step written out. The spin keeps the low eight bits of the upper half, so
        // speeds lie between 0 and 255.
        seed = seed * 0x41c64e6du + 12345u;
        EXPECT_EQ(a.spin_speed(k), (s16)((seed >> 16) & 0xff)) << k;
    }
    // Half the size, 500, is the span and half of that the shift, which gives offsets from -250 to
    // 249. dx is drawn before dy, as the two are initialised in turn.
    const s32 dx = (s32)(random_after(seed) % 500) - 250, dy = (s32)(random_after(seed) % 500) - 250;
    const gte_matrix p1(b.ctx, mesh_instance(b.ctx, b.pool[1]).instance_matrix());
    const gte_matrix p2(b.ctx, mesh_instance(b.ctx, b.pool[2]).instance_matrix());
    EXPECT_EQ(p1.t(0), 1000 + dx);
    EXPECT_EQ(p1.t(1), 2000 + dy);
    // The second puff mirrors the first about the centre and takes no draws of its own.
    EXPECT_EQ(p2.t(0), 1000 - dx);
    EXPECT_EQ(p2.t(1), 2000 - dy);
    EXPECT_EQ(p1.t(2), -3000);
    // Equal seeds at the end prove that the spawn made no further draws.
    EXPECT_EQ(game_random_seed(b.ctx), seed);
}

TEST(explosions, a_size_of_1_leaves_the_puff_offsets_as_drawn) {
    explosion_bench b;
    game_random_seed.set(b.ctx, 5);
    // Half of size 1 is 0, so the span is 0 and nothing is subtracted to centre the offset.
    b.spawn(b.descriptor_of(bits::puffs, 1));
    u32 seed = 5;
    const s32 dx = (s32)random_after(seed), dy = (s32)random_after(seed);  // remainder by 0 is the dividend
    const gte_matrix p1(b.ctx, mesh_instance(b.ctx, b.pool[0]).instance_matrix());
    EXPECT_EQ(p1.t(0), 1000 + dx);
    EXPECT_EQ(p1.t(1), 2000 + dy);
}

TEST(explosions, fireball_shapes_choose_and_keep_the_geometry) {
    explosion_bench b;
    b.fireball_shape_1();
    b.spawn(b.descriptor_of(1));
    EXPECT_EQ(b.order, (std::vector<std::string>{"mesh fireball", "attach 0"}));
    EXPECT_EQ(fireball_asset(b.ctx).geometry(), fireball_geometry[0]);
    // Shape 1 was marked prepared above, so the asset is flagged as converted already.
    EXPECT_TRUE(fireball_asset(b.ctx).flags() & mesh_asset_bits::converted);
    b.spawn(b.descriptor_of(2));  // primitive 0 of shape 2 is not prepared
    // The bit is left set by the spawn before, so choosing an unprepared shape has to clear it.
    EXPECT_FALSE(fireball_asset(b.ctx).flags() & mesh_asset_bits::converted);
    b.spawn(b.descriptor_of(3));  // the last shape again
    EXPECT_EQ(fireball_asset(b.ctx).geometry(), fireball_geometry[1]);
    // Three fireballs so far, with a mesh and an attach entry each.
    EXPECT_EQ(b.order.size(), 6u);
    // Without a shape flag the stored geometry is cleared. Shape 3 means the one used last, so the
    // next spawn finds none and adds no entries.
    b.spawn(b.descriptor_of(0));
    b.spawn(b.descriptor_of(3));  // forgotten: no fireball
    EXPECT_EQ(fireball_asset(b.ctx).geometry(), 0u);
    EXPECT_EQ(b.order.size(), 6u);
}

TEST(explosions, sound_pitches_fall_with_size_and_thin_out_when_many_play) {
    struct row {
        s16 size;
        s32 limited;
        u32 flags;
        std::vector<std::string> sounds;
        u32 sound, position;
    };
    // Up to size 1280 the first pitch is 7424; beyond that it drops by the excess, so 2000 gives
    // 7424 - 720 = 6704. The second and third lie 128 and 256 lower. With 5 limited sounds playing
    // all three are still heard, with 6 a single one.
    const row rows[] = {
        {1000, 0, 0, {"sound 7424", "sound 7296", "sound 7168"}, explosion_sound_layered, centre_at},
        {1280, 5, 0, {"sound 7424", "sound 7296", "sound 7168"}, explosion_sound_layered, centre_at},
        {2000, 0, bits::sounds_unplaced, {"sound 6704", "sound 6576", "sound 6448"}, explosion_sound_layered, 0},
        {2000, 6, 0, {"sound 6704"}, explosion_sound_single, centre_at},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        explosion_bench b;
        sound_limited_count.set(b.ctx, r.limited);
        b.spawn(b.descriptor_of(bits::sounds | r.flags, r.size));
        EXPECT_EQ(b.order, r.sounds);
        EXPECT_EQ(b.sound->calls[0].a[0], r.sound);
        EXPECT_EQ(b.sound->calls[0].a[2], r.position);
    }
}

TEST(explosions, the_blast_hits_every_root_object_in_reach) {
    explosion_bench b;
    // size 1000: reach 500 beyond each radius. Centre (1000, 2000, -3000).
    b.object(0, {1000, 2000, -3000}, 0);           // at the centre
    // Reach is half the size plus the object's radius: 500 + 10 = 510. Equality still counts as a
    // hit.
    b.object(1, {1000 + 510, 2000, -3000}, 10);    // exactly at reach: hit
    b.object(2, {1000 + 511, 2000, -3000}, 10);    // one beyond
    b.object(3, {1000, 2000, -3000}, 0, 0);        // its class takes no damage
    b.object(4, {1000, 2000, -3000}, 0, 1, 0x80170000);  // has a parent
    b.object(5, {1000 + 300, 2000 + 300, -3000 + 300}, 20);  // 3 x 300^2 = 270000 <= 520^2: hit
    // The player at the origin is in the list but far out of reach: its squared distance is
    // 14000000 against 500 x 500 = 250000.
    const game_object player = b.object(6, {0, 0, 0}, 0);
    player_object.set(b.ctx, player.at);
    b.spawn(b.descriptor_of(bits::knock_back | bits::hit_kind_12, 1000, 10, 0));
    EXPECT_EQ(b.order, (std::vector<std::string>{"hit 0", "hit 1", "hit 5"}));
    const damage_message m = hit_damage_message(b.ctx);
    // 8 for a blast, plus 4 for hit_kind_12 and 1 for knock_back.
    EXPECT_EQ(m.flags(), 13u);
    EXPECT_EQ(m.origin(0), 1000);
    EXPECT_EQ(m.origin(1), 2000);
    EXPECT_EQ(m.origin(2), -3000);
    // One message record serves all hits, so it holds the last one, object 5. The impact is that
    // object's centre, with x in the low half and y in the high half of the word.
    EXPECT_EQ(m.impact_xy(), (u32)(u16)1300 | (u32)(u16)2300 << 16);
    EXPECT_EQ((s16)m.impact_z(), -2700);
    EXPECT_EQ(m.info(), 6);
    EXPECT_EQ(m.damage(), 0);
    EXPECT_EQ(m.damage_class(), 0);
    EXPECT_EQ(m.knock_back(), 1);
    EXPECT_EQ(m.knock_back_strength(), 1024);
    EXPECT_EQ(b.posted->calls[0].a[0], 0u);
    EXPECT_EQ(b.posted->calls[0].a[2], hit_damage_message.address);
}

TEST(explosions, the_blast_scans_only_when_it_can_hurt) {
    struct row {
        u32 flags;
        u16 damage;
        u32 kind;
        bool hit;
    };
    // With no damage and neither flag the object at the centre is left alone. Each of the three on
    // its own starts the scan, and the kinds 8, 12 and 9 show what each flag adds.
    const row rows[] = {{0, 0, 0, false}, {0, 25, 8, true}, {bits::hit_kind_12, 0, 12, true}, {bits::knock_back, 0, 9, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        explosion_bench b;
        b.object(0, {1000, 2000, -3000}, 0);
        b.spawn(b.descriptor_of(r.flags, 1000, 10, r.damage));
        EXPECT_EQ(b.posted->calls.size(), r.hit ? 1u : 0u);
        if (!r.hit) continue;
        EXPECT_EQ(hit_damage_message(b.ctx).flags(), r.kind);
        EXPECT_EQ(hit_damage_message(b.ctx).damage(), r.damage);
    }
}

TEST(explosions, weapon_hits_come_from_the_player) {
    struct row {
        u32 flags;
        u32 weapon, column;
        bool half_way;
    };
    // The impact lies half way to the player for row 2 without hit_at_centre, and that is also the
    // one case with column 0.
    const row rows[] = {
        {bits::weapon_hits, 1, 1, false},
        {bits::weapon_hits | bits::weapon_row_2, 2, 0, true},
        {bits::weapon_hits | bits::weapon_row_2 | bits::hit_at_centre, 2, 1, false},
        {bits::weapon_hits | bits::hit_at_centre, 1, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        explosion_bench b;
        b.object(0, {1000, 2000, -3000}, 0);
        // The player is not put in the object list, so the scan cannot hit it.
        const game_object player(b.ctx, objects_at + 256 * 9);
        player.set_position_x(0x12345 + 0);   // low half 0x2345 = 9029
        player.set_position_y(-1000);
        player.set_position_z(-3001);
        player_object.set(b.ctx, player.at);
        b.spawn(b.descriptor_of(r.flags, 1000, 10, 5));
        // The player is made the current object just around the hit, and the one before is
        // restored afterwards.
        EXPECT_EQ(b.order, (std::vector<std::string>{"push", "weapon 0", "pop"}));
        EXPECT_EQ(b.pushed->calls[0].a[0], player.at);
        const stub_call& c = b.weapon->calls[0];
        EXPECT_EQ(c.a[2], r.weapon);
        EXPECT_EQ(c.a[3], r.column);
        const short_vector at(b.ctx, c.a[1]);
        if (r.half_way) {
            // Coordinates are taken as 16 bits, so x starts from 9029 and gives 10029 >> 1 = 5014.
            EXPECT_EQ(at.x(), (9029 + 1000) >> 1);
            EXPECT_EQ(at.y(), (-1000 + 2000) >> 1);
            // The shift rounds down: -6001 >> 1 is -3001, where a division would give -3000.
            EXPECT_EQ(at.z(), (-3001 - 3000) >> 1);
        } else {
            // Otherwise the point is passed as an address inside the shared message record, not as
            // a separate vector.
            EXPECT_EQ(c.a[1], hit_damage_message.address + 4);
        }
        EXPECT_TRUE(b.posted->calls.empty());
    }
}

TEST(explosions, the_shock_wave_geometry_is_built_once_and_shared) {
    explosion_bench b;
    fill_sine_table(b.ctx);
    // Cleared so that the first ring has to build the geometry.
    shock_wave_built.set(b.ctx, 0);
    default_texture_word_a.set(b.ctx, 0xaaaa5555);
    default_texture_word_b.set(b.ctx, 0x12345678);
    b.spawn(b.descriptor_of(bits::shock_wave));
    const mesh_instance first(b.ctx, b.pool[0]);
    EXPECT_EQ(shock_wave_built(b.ctx), 1u);
    // Four rings of 16 points leave three bands between them, 3 x 16 quads.
    EXPECT_EQ(first.primitive_count(), 48);
    // Ring r, point 15 is angle 0 in the x-y plane.
    const s16 radii[4] = {128, 320, 352, 384};
    // A ring takes 16 x 8 = 128 bytes, so the step from radius to radius is 128.
    for (u32 r = 0; r < 4; ++r) EXPECT_EQ(short_vector(b.ctx, shock_wave_vertices + 128 * r + 8 * 15).x(), radii[r]);
    struct strip {
        u32 primitive;
        std::array<u16, 4> index;
        std::array<s16, 4> values;
    };
    // Quad p starts at vertex p and joins it to the next point and to the same two points one ring
    // out. At the last point the next one wraps round: quad 15 uses 0 and 16, quad 47 uses 32 and
    // 48. The colour value is the ring's number, but the outermost ring goes back to 0.
    const strip strips[] = {{0, {0, 1, 16, 17}, {0, 0, 1, 1}},
                            {15, {15, 0, 31, 16}, {0, 0, 1, 1}},
                            {16, {16, 17, 32, 33}, {1, 1, 2, 2}},
                            {47, {47, 32, 63, 48}, {2, 2, 0, 0}}};
    for (const strip& s : strips) {
        const mesh_primitive p = table_entry<mesh_primitive>(b.ctx, shock_wave_primitives, s.primitive);
        SCOPED_TRACE(s.primitive);
        EXPECT_EQ(p.kind(), 12);
        EXPECT_EQ(p.prim_flags(), 1);
        EXPECT_EQ(p.page_byte(), 32);
        EXPECT_EQ(p.colour_lookup(), 0);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(p.vertex_index(k), s.index[k]);
            EXPECT_EQ(p.colour_index(k), s.values[k]);
        }
        EXPECT_EQ(p.texture_word_a(), 0xaaaa5555u);
        EXPECT_EQ(p.texture_word_b(), 0x12345678u);
    }
    // A second ring draws the first one's geometry without rebuilding it.
    short_vector(b.ctx, shock_wave_vertices).set_x(7);
    const mesh_instance second(b.ctx, b.pool[1]);
    // The count 5 has to survive as well: it is set when the geometry is built, not for each ring.
    second.set_primitive_count(5);
    b.spawn(b.descriptor_of(bits::shock_wave));
    EXPECT_EQ(short_vector(b.ctx, shock_wave_vertices).x(), 7);
    EXPECT_EQ(second.primitive_count(), 5);
    EXPECT_EQ(second.vertices(), shock_wave_vertices);
}

}  // namespace

namespace {

// The game data of the explosion's fixed records, made for a run: one quad for
// every mesh asset, the ring descriptor, the debris template, the flash fade
// and the light.
constexpr u32 geometry_at = 0x80176100, quad_vertices_at = 0x80176140, quad_face_at = 0x80176180;
// The light changes the halfword at offset 6 of this vertex.
constexpr u32 lit_vertex_at = 0x80176200;

// The geometries made here share one set of vertices and one face, so they differ only in their
// address.
void quad_geometry(guest_context& ctx, u32 at) {
    const mesh_geometry g(ctx, at);
    g.set_vertex_count(4);
    g.set_face_count(1);
    g.set_vertices(quad_vertices_at);
    g.set_faces(quad_face_at);
}

// Fills what the explosion leaves alone. Scale and end scale are missing because the spawn writes
// them, and so is the duration, which the caller has to set for the puff.
void asset_of(guest_context& ctx, const mesh_asset& a, u32 geometry, u32 anim) {
    a.set_geometry(geometry);
    a.set_primitives(0);
    a.set_prepare(0);
    a.set_default_colour(1);
    a.set_blending(1);
    a.set_default_frame(-1);
    a.set_extra_bytes(0);
    a.set_colour_keys(mesh_bench::keys_at);
    a.set_pre_draw(0);
    a.set_flags(0);
    a.set_update(0);
    a.set_anim_descriptor(anim);
    mesh_anim_descriptor(ctx, anim).set_flags(0);
}

TEST(explosions, an_explosion_with_every_effect_runs_and_ends) {
    particle_bench b;
    for (u32 k = 0; k < 14; ++k) mesh_conversion_cases.set(b.ctx, k, 0x8008a360 + 0x20 * (k < 4 ? k : 0));
    const s16 corners[4][2] = {{-50, -50}, {50, -50}, {-50, 50}, {50, 50}};
    for (u32 v = 0; v < 4; ++v) {
        const mesh_vertex x(b.ctx, quad_vertices_at + 8 * v);
        x.set_v(0, corners[v][0]);
        x.set_v(1, corners[v][1]);
        x.set_v(2, 0);
    }
    const mesh_source_face f(b.ctx, quad_face_at);
    f.set_kind(2);
    f.set_frame(-1);
    for (u32 k = 0; k < 4; ++k) f.set_vertex_index(k, (u16)k);
    quad_geometry(b.ctx, geometry_at);
    // Only shape 1 gets a geometry, so the descriptor below must not ask for another.
    quad_geometry(b.ctx, fireball_geometry[0]);
    // The end scale lies 32 bytes into the animation record, so stepping back 32 gives the
    // record's start.
    asset_of(b.ctx, flash_asset(b.ctx), geometry_at, flash_scale_second - 32);
    asset_of(b.ctx, fireball_asset(b.ctx), 0, fireball_scale_second - 32);
    asset_of(b.ctx, puff_asset(b.ctx), geometry_at, puff_scale_second - 32);
    puff_asset(b.ctx).set_duration(4);
    const mesh_descriptor ring = shock_wave_descriptor(b.ctx);
    // Room for the shared geometry: 4 rings of 16 points and 3 bands of 16 quads.
    ring.set_vertex_capacity(64);
    ring.set_primitive_capacity(48);
    ring.set_colour_keys(mesh_bench::keys_at);
    ring.set_duration(5);
    ring.set_flags(mesh_instance_bits::shared_vertices | mesh_instance_bits::shared_primitives);
    ring.set_anim_descriptor(shock_wave_anim.address);
    shock_wave_anim(b.ctx).set_flags(0);
    // Debris: the bench's particle type, whose per-frame step ends the group
    // once its life has run out.
    b.make_template(4, 0, 5, 0);
    const particle_template debris = debris_template(b.ctx);
    // The explosion uses the template at its fixed address, so the bench's one is copied there
    // word by word. The debris parameters are set afterwards, as the copy would overwrite them.
    for (u32 w = 0; w < particle_template::record_size; w += 4)
        guest_write32(b.ctx, debris.at + w, guest_read32(b.ctx, particle_bench::template_at + w));
    debris.set_params(debris_params.address);
    // The group is destroyed once its ending bit is set. Without this step it would stay in the
    // particle list and the final count could not reach 0.
    stub_at(particle_bench::per_frame_at, [](guest_context& c) {
        const particle_group g(c, c.a0());
        if (g.flags() & particle_group_bits::ending) call<particle_group_destroy>(c, g);
    });
    // The flash: 2 frames in, 2 out.
    fade_create_table.set(b.ctx, 0, 0);
    fade_step_table.set(b.ctx, 0, fade_colour_step::address);
    stub_at<ease_curve_step>(0u);
    const fade_descriptor fd(b.ctx, explosion_flash_fade);
    fd.set_in_length(2);
    fd.set_out_length(2);
    // The light: one vertex for 4 frames.
    const value_animator_template lt(b.ctx, explosion_light);
    lt.set_flags(value_animator_bits::lifetime);
    lt.set_radius(100);
    lt.set_colour(0, 80);
    lt.set_lifetime(4);
    lt.set_vertex_limit(1);
    // A starting value other than 0, so that both a change and its undoing can be seen.
    guest_write16(b.ctx, lit_vertex_at + 6, 2);
    // Stands in for the search through the world: it writes one vertex at distance 0 to the buffer
    // in a3 and returns a count of 1.
    stub_at<world_geometry_collect_coarse>([](guest_context& c) {
        const gathered_vertex g(c, c.a3());
        g.set_vertex(lit_vertex_at);
        g.set_distance_sq(0);
        c.r[reg_v0] = 1;
    });
    value_animator_list.set(b.ctx, 0);
    object_list(b.ctx).set_next(object_list.address);
    guest_stub& sounds = stub_at<sound_play>((u32)-1);
    guest_stub& shake = stub_at<camera_shake_start>();
    guest_stub& rumble = stub_at<rumble_start>();

    const explosion_descriptor d(b.ctx, descriptor_at);
    d.set_duration(6);
    d.set_size(1500);
    // All 18 low flag bits but two. Leaving 2 in would select the last used shape, and there has
    // been none yet. Weapon hits would need a player.
    d.set_flags(0x3ffff & ~(bits::weapon_hits | 2));  // fireball shape 1 and every other effect
    d.set_damage(0);
    d.set_sound(0);
    const long_vector c(b.ctx, centre_at);
    c.set_z(1000);
    call<explosion_spawn>(b.ctx, d, centre_at);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 5u);  // flash, fireball, two puffs, ring
    EXPECT_EQ(particle_draw_list(b.ctx).node_count(), 1u);
    EXPECT_NE(screen_fade_record(b.ctx), 0u);
    EXPECT_NE(value_animator_list(b.ctx), 0u);
    // The three layered sounds; a descriptor sound of 0 adds no fourth.
    EXPECT_EQ(sounds.calls.size(), 3u);
    EXPECT_EQ(shake.calls.size(), 1u);
    EXPECT_EQ(rumble.calls.size(), 1u);

    bool lit = false;
    // The second puff ends last among the meshes, after 7 frames of delay and 4 of life, so 30
    // frames leave ample room.
    for (u32 frame = 0; frame < 30; ++frame) {
        packet_write_ptr.set(b.ctx, mesh_bench::packets_at);
        for (u32 i = 0; i < b.view().ot_count(); ++i) poke32(mesh_bench::ot_at + 4 * i, prim_tag_end);
        call<draw_lists_run>(b.ctx);
        call<view_draw>(b.ctx, b.view());
        call<value_animators_update>(b.ctx);
        // Noted right after the update in each frame, because the value is back at 2 by the time
        // the loop ends.
        lit = lit || guest_read16(b.ctx, lit_vertex_at + 6) != 2;
        call<screen_fade_update>(b.ctx);
    }
    EXPECT_TRUE(lit);
    EXPECT_EQ(mesh_draw_list(b.ctx).node_count(), 0u);
    EXPECT_EQ(particle_draw_list(b.ctx).node_count(), 0u);
    EXPECT_EQ(screen_fade_record(b.ctx), 0u);
    EXPECT_EQ(value_animator_list(b.ctx), 0u);
    // The light has to give the vertex its old value back when it ends.
    EXPECT_EQ(guest_read16(b.ctx, lit_vertex_at + 6), 2u);
}

}  // namespace

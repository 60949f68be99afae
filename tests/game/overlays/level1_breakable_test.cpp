#include <gtest/gtest.h>

#include <array>

#include "game/kernel/archive.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/anim_record.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/keyframe_track_record.h"
#include "game/records/level1_event_blocks.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/object_event.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "tests/game/overlays/level1_fixture.h"

namespace {

constexpr u32 object = 0x80160000, entity = 0x80160400, priv = 0x80160800, actor = 0x80160c00;
constexpr u32 model = 0x80161000, colour = 0x80161040, skeleton = 0x80161100, parts = 0x80161200,
              bones = 0x80161300, model_data = 0x80162000, track = 0x80164000, entry = 0x80164100,
              resource = 0x80164200;
constexpr u32 model_resource_apply_address = 0x8004e078;
constexpr u32 untouched = 0x99;

struct event_object_machine : tovak1_machine {
    event_object_machine() {
        ctx.sp() = game_machine::stack_top;
        current_object.set(ctx, object);
        const game_object o(ctx, object);
        o.set_entity(entity);
        o.set_private_block(priv);
        o.set_actor(actor);
        o.set_model_instance(model);
        o.set_flags_a(0);
        o.set_flags_b(0);
        o.set_flags_c(0);
        entity_record(ctx, entity).set_flags(0);
        model_instance(ctx, model).set_skeleton(skeleton);
        model_instance(ctx, model).set_view_item(colour);
        view_item(ctx, colour).set_flags(0);
        for (u32 i = 0; i < breakable_private::record_size; i += 4) guest_write32(ctx, priv + i, 0);
    }
    // The image's switch table: message m goes to label `to[m]`.
    void table(const u32 (&to)[6]) {
        for (u32 m = 0; m < 6; ++m) guest_write32(ctx, tovak1_image.address(0x954) + 4 * m, tovak1_image.address(to[m]));
    }
};

// The six case labels of the script-driven object, in code order.
constexpr u32 labels[6] = {0x1108c, 0x110b8, 0x110e0, 0x11110, 0x11140, 0x1116c};

}  // namespace

// Each label's case through a table that maps message m to label 5 - m, live
// and without an object: the reply, the activation bit and the command word.
TEST(level1_scripted_toggle, each_case_label_runs_its_case) {
    struct row {
        u32 label;
        bool live, on;
        u32 state, reply;
        bool on_after;
        u32 command_after;
    };
    const row rows[] = {
        {0, true, true, 0, 1, false, 1},        {0, true, false, 0, 0, false, untouched},
        {0, false, true, 0, 1, false, untouched},
        {1, true, true, 0, 1, true, 2},         {1, true, false, 0, 1, false, 2},
        {1, false, false, 0, 1, true, untouched},
        {2, true, false, 0, 1, true, 4},        {2, true, true, 0, 0, true, untouched},
        {2, false, false, 0, 1, true, untouched},
        {3, true, true, 0, 1, true, untouched}, {3, true, false, 1, 0, false, untouched},
        {3, false, false, 0, 1, false, untouched}, {3, false, true, 0, 0, true, untouched},
        {4, true, false, 1, 1, false, untouched}, {4, true, false, 0, 0, false, untouched},
        {4, false, true, 1, 0, true, untouched},
        {5, true, false, 2, 1, false, untouched}, {5, true, true, 1, 0, true, untouched},
        {5, false, true, 2, 1, true, untouched}, {5, false, false, 2, 0, false, untouched},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "label " << r.label << " live " << r.live << " on " << r.on << " state "
                                        << r.state);
        event_object_machine m;
        m.table({labels[5], labels[4], labels[3], labels[2], labels[1], labels[0]});
        const game_object o(m.ctx, object);
        const entity_record e(m.ctx, entity);
        const scripted_toggle_actor a(m.ctx, actor);
        a.set_state(r.state);
        a.set_command(untouched);
        (r.live ? o.set_flags_a(r.on ? 0x11 : 0x1) : e.set_flags(r.on ? 0x11 : 0x1));
        EXPECT_EQ(call<scripted_toggle_message>(m.ctx, entity, r.live ? object : 0, 5 - r.label, 0), r.reply);
        EXPECT_EQ(r.live ? o.flags_a() : e.flags(), r.on_after ? 0x11u : 0x1u);
        EXPECT_EQ(a.command(), r.command_after);
    }
}

// A table word that is none of the labels runs the image's code there, with
// the handler's arguments, and its result is the reply.
TEST(level1_scripted_toggle, an_unknown_case_word_runs_the_image_code) {
    event_object_machine m;
    m.table({labels[0], labels[1], labels[2], labels[3], labels[4], labels[5]});
    const u32 elsewhere = tovak1_image.address(0x11190);
    guest_write32(m.ctx, tovak1_image.address(0x954) + 4 * 3, elsewhere);
    m.rec.watch(elsewhere, 7);
    game_object(m.ctx, object).set_flags_a(0x10);
    EXPECT_EQ(call<scripted_toggle_message>(m.ctx, entity, object, 3, 0), 7u);
    ASSERT_EQ(m.rec.calls.size(), 1u);
    EXPECT_EQ(m.rec.calls[0].a0, entity);
    EXPECT_EQ(m.rec.calls[0].a1, object);
    EXPECT_EQ(m.rec.calls[0].a2, 3u);
    EXPECT_EQ(game_object(m.ctx, object).flags_a(), 0x10u);
}

// Set-up asks with message 2 when the stored bit is on (0 when off), on the
// entity's word (no object handed), then starts the matching actor script
// and marks the colour block.
TEST(level1_scripted_toggle, set_up_takes_up_the_stored_mode) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        event_object_machine m;
        m.table({labels[0], labels[1], labels[2], labels[3], labels[4], labels[5]});
        m.rec.watch_all({actor_script_start::address});
        const game_object o(m.ctx, object);
        const entity_record e(m.ctx, entity);
        const scripted_toggle_actor a(m.ctx, actor);
        a.set_command(untouched);
        // On: label 2 switches the entity on. Off: label 0 switches a stale
        // entity bit off. Neither reaches the object.
        o.set_flags_a(on ? 0x10 : 0x0);
        e.set_flags(on ? 0x0 : 0x10);
        call<scripted_toggle_init>(m.ctx);
        EXPECT_EQ(e.flags(), on ? 0x10u : 0x0u);
        EXPECT_EQ(o.flags_a(), on ? 0x10u : 0x0u);
        EXPECT_EQ(a.command(), untouched);
        EXPECT_EQ(with_args(m.rec.calls, {{actor_script_start::address, 2}}),
                  (std::vector<recorded_call>{
                      {actor_script_start::address, object, tovak1_image.address(on ? 0x2de08 : 0x2dd98), 0, 0}}));
        EXPECT_EQ(view_item(m.ctx, colour).flags(), 0x80u);
    }
}

namespace {

// A breakable object's model: the smoke point in the model data at byte
// 2184, bone 0's matrix halving y, and track owner 1988 answering with its
// track while partner 1658 answers message 2 with `partner`.
struct breakable_machine : event_object_machine {
    u32 partner = 0, track_reply = track;
    std::vector<std::array<s32, 12>> smoke_placements;  // rotation and translation at each create
    breakable_machine() {
        const skeleton_record s(ctx, skeleton);
        s.set_parts(parts);
        s.set_bones(bones);
        s.set_model_header(model_data);
        model_part_state(ctx, parts).set_model_variant(7);
        const gte_matrix bone0 = bone_record(ctx, bones).world();
        bone0.set_identity();
        bone0.set_rc(1, 1, 2048);
        bone0.set_t(0, 5555);  // the translation is not applied
        const short_vector point(ctx, model_data + 2184);
        point.set_x(100);
        point.set_y(200);
        point.set_z(-300);
        const game_object o(ctx, object);
        o.set_position_x(1000);
        o.set_position_y(-50);
        o.set_position_z(2000);
        const keyframe_track_record t(ctx, track);
        t.set_current_frame(5);
        t.set_flags(0x2061);
        t.set_requested_frame(0);
        anim_resource(ctx, entry).set_track_sets(resource);
        rec.watch(archive_entry_address::address, entry);
        rec.watch_all({model_resource_apply_address, explosion_spawn::address, particle_group_destroy::address});
        rec.watch(object_send_message::address, 0, [this](guest_context& c) {
            c.v0() = c.a0() == 1988 ? track_reply : c.a0() == 1658 && c.a1() == 2 ? partner : 0;
        });
        rec.watch(particle_group_create::address, 0, [this](guest_context& c) {
            const gte_matrix m(c, c.a1());
            std::array<s32, 12> seen{};
            for (u32 i = 0; i < 9; ++i) seen[i] = m.m(i);
            for (u32 i = 0; i < 3; ++i) seen[9 + i] = m.t(i);
            smoke_placements.push_back(seen);
            c.v0() = 0x80170000 + 0x100 * (u32)(smoke_placements.size() - 1);
        });
    }
    std::vector<recorded_call> calls() const {
        return with_args(rec.calls, {{archive_entry_address::address, 1},
                                     {model_resource_apply_address, 3},
                                     {explosion_spawn::address, 2},
                                     {particle_group_destroy::address, 1},
                                     {object_send_message::address, 3},
                                     {particle_group_create::address, 3}});
    }
};

// The smoke point: bone 0's rotation times (100, 200, -300), plus the
// object's position (1000, -50, 2000); an unrotated placement.
constexpr std::array<s32, 12> smoke_placement = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 1100, 50, 1700};

std::vector<recorded_call> smoke_calls() {
    return {{particle_group_create::address, tovak1_image.address(0x2e028), 0, 0, 0},
            {particle_group_create::address, tovak1_image.address(0x2e070), 0, 0, 0}};
}

}  // namespace

// Set-up of an intact object shows variant 1; of a destroyed one variant 0,
// flags C bit 0, the track held at its frame with 0x500 and, with flags A
// 0x20, the smoke. Both apply archive entry 228's resource. Destroy releases
// what smoke there is.
TEST(level1_breakable, set_up_restores_the_look_with_and_without_smoke) {
    struct row {
        u32 flags_a;
        u16 variant;
        bool smoke, track_request;
    };
    const row rows[] = {{0x1, 1, false, false}, {0x11, 0, false, true}, {0x31, 0, true, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags_a);
        breakable_machine m;
        const game_object o(m.ctx, object);
        o.set_flags_a(r.flags_a);
        o.set_flags_c(0x100);
        call<breakable_init>(m.ctx);
        EXPECT_EQ(model_part_state(m.ctx, parts).model_variant(), r.variant);
        EXPECT_EQ(o.flags_c(), r.variant == 0 ? 0x101u : 0x100u);
        std::vector<recorded_call> want;
        if (r.smoke) want = smoke_calls();
        if (r.track_request) want.push_back({object_send_message::address, 1988, 1, 0, 0});
        want.push_back({archive_entry_address::address, 228, 0, 0, 0});
        want.push_back({model_resource_apply_address, skeleton, resource, 0, 0});
        std::vector<recorded_call> got = m.calls();
        for (recorded_call& c : got)
            if (c.address == particle_group_create::address) c.a1 = 0;  // a frame on the stack
        EXPECT_EQ(got, want);
        const keyframe_track_record t(m.ctx, track);
        EXPECT_EQ(t.flags(), r.track_request ? 0x2521 : 0x2061);  // 0x40 dropped, 0x500 set
        EXPECT_EQ(t.current_frame(), 5);
        const breakable_private p(m.ctx, priv);
        if (r.smoke) {
            EXPECT_EQ(m.smoke_placements, (std::vector<std::array<s32, 12>>{smoke_placement, smoke_placement}));
            EXPECT_EQ(tovak1_smoke_height(m.ctx), (u16)-50);
            EXPECT_EQ(p.smoke(0), 0x80170000u);
            EXPECT_EQ(p.smoke(1), 0x80170100u);
        }
        m.rec.calls.clear();
        call<breakable_destroy>(m.ctx);
        std::vector<recorded_call> released;
        if (r.smoke)
            released = {{particle_group_destroy::address, 0x80170000, 0, 0, 0},
                        {particle_group_destroy::address, 0x80170100, 0, 0, 0}};
        EXPECT_EQ(m.calls(), released);
    }
}

// Destruction: flags B bit 0 cleared and the bit set; the explosion at the
// last hit held in the block (zero when never hit); the track held with
// 0x500 set and 0x2000 cleared; smoke and flags A 0x20 only when 1658
// answers message 2 with exactly 1, after telling it message 1.
TEST(level1_breakable, destruction_explodes_holds_the_track_and_smokes_on_the_partners_word) {
    for (u32 partner : {1u, 0u, 2u}) {
        SCOPED_TRACE(partner);
        breakable_machine m;
        m.partner = partner;
        const game_object o(m.ctx, object);
        o.set_flags_a(0x1);
        o.set_flags_b(0x41);
        call<breakable_destroyed_step>(m.ctx);
        EXPECT_EQ(o.flags_b(), 0x40u);
        EXPECT_EQ(o.flags_a(), partner == 1 ? 0x31u : 0x11u);
        EXPECT_EQ(model_part_state(m.ctx, parts).model_variant(), 0);
        std::vector<recorded_call> want = {{explosion_spawn::address, tovak1_image.address(0x2dfec), priv, 0, 0},
                                           {object_send_message::address, 1988, 1, 0, 0},
                                           {object_send_message::address, 1658, 2, 0, 0}};
        if (partner == 1) {
            want.push_back({object_send_message::address, 1658, 1, 0, 0});
            for (const recorded_call& c : smoke_calls()) want.push_back(c);
        }
        std::vector<recorded_call> got = m.calls();
        for (recorded_call& c : got)
            if (c.address == particle_group_create::address) c.a1 = 0;
        EXPECT_EQ(got, want);
        const long_vector centre = breakable_private(m.ctx, priv).last_hit();
        EXPECT_EQ(centre.x(), 0);
        EXPECT_EQ(centre.y(), 0);
        EXPECT_EQ(centre.z(), 0);
        EXPECT_EQ(keyframe_track_record(m.ctx, track).flags(), 0x521);
    }
}

// Track owner 1988 missing (reply 0): restore and destruction leave the
// frame request out instead of writing through a null track.
TEST(level1_breakable, a_missing_track_owner_gets_no_frame_request) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        breakable_machine m;
        m.track_reply = 0;
        const u32 low[4] = {0x80000000 + 12, 0x80000000 + 16, 0x80000000 + 20, 0x80000000 + 24};
        for (u32 a : low) guest_write32(m.ctx, a, 0x00070007);
        game_object(m.ctx, object).set_flags_a(0x11);
        if (restore)
            call<breakable_init>(m.ctx);
        else
            call<breakable_destroyed_step>(m.ctx);
        for (u32 a : low) EXPECT_EQ(guest_read32(m.ctx, a), 0x00070007u) << std::hex << a;
        EXPECT_EQ(m.rec.to(object_send_message::address)[0].a0, 1988u);
    }
}

// Hits are remembered as s32 words and handed on; delete is swallowed;
// anything else is handed on.
TEST(level1_breakable, events_remember_hits_and_ignore_delete) {
    constexpr u32 event = 0x80165000;
    for (u16 type : {u16(1), u16(3), u16(4)}) {
        SCOPED_TRACE(type);
        breakable_machine m;
        const object_event e(m.ctx, event);
        e.set_type(type);
        const short_vector hit(m.ctx, e.first_xy_address());
        hit.set_x(-5);
        hit.set_y(7);
        hit.set_z(-300);
        const long_vector last = breakable_private(m.ctx, priv).last_hit();
        for (u32 i = 0; i < 3; ++i) last.set_v(i, 1234);
        m.rec.watch_all({object_event_default::address});
        call<breakable_event>(m.ctx, event);
        EXPECT_EQ(m.rec.to(object_event_default::address).size(), type == 3 ? 0u : 1u);
        if (type != 3) {
            EXPECT_EQ(m.rec.to(object_event_default::address)[0].a0, event);
        }
        EXPECT_EQ(last.x(), type == 1 ? -5 : 1234);
        EXPECT_EQ(last.y(), type == 1 ? 7 : 1234);
        EXPECT_EQ(last.z(), type == 1 ? -300 : 1234);
    }
}

// The item socket on synthetic tovak4a and tovak5a images against recording
// stand-ins: creation (also in level 19 and already used), putting in and
// taking out, the flicker and the steady frame, the look and message tables,
// and the release.
#include <gtest/gtest.h>

#include <tuple>

#include "game/kernel/archive.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/overlays/item_socket/item_socket.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/model_skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/texture_frame.h"
#include "tests/game/main/call_recorder.h"

using namespace item_socket;

namespace {

// Guest addresses laid far enough apart that the records do not overlap. The socket's private
// block sits inside the object's own record, 196 bytes in, so the expected obj + 20 and block + 52
// arguments below all point into that one record.
constexpr u32 obj = 0x80150000, block = obj + 196, entity = 0x80151000, model = 0x80152000, skeleton = 0x80152100,
              kind_record = 0x80152200, mesh = 0x80154000, faces = 0x80154100, view = 0x80155000,
              archive = 0x80156000, frames = 0x80157000;
// Nothing reads through this word. It is planted at offset 12 of the archive entry, so finding it
// in the recorded model_resource_apply call proves that creation followed the entry to that
// offset.
constexpr u32 resource_word = 0x80158000;
constexpr s32 sound_handle = 31;

// The helpers below tell the images apart by address, not by content, so cases have to hold a
// pointer or reference to image_4a. A copy of it would be taken for tovak5a.
struct image_case {
    const char* name;
    u32* base;
    u32 start, size;
    const item_socket_layout& l;
};
// The two images load at different addresses, so a function or vertex address computed from the
// wrong base cannot match the expected one.
const image_case image_4a{"tovak4a", &overlay_base_tovak4a, 0x80100000, tovak4a_image.size - 4, item_socket_in_tovak4a};
const image_case image_5a{"tovak5a", &overlay_base_tovak5a, 0x80110000, tovak5a_image.size - 4, item_socket_in_tovak5a};

struct socket_machine : game_machine {
    call_recorder rc;
    const image_case& k;
    // Builds the chain the socket code walks: object to model instance to skeleton to parts
    // record, and object to entity for the held and wanted items. Creation is not run here, so a
    // test that skips create() sets the block's mesh and sound fields itself where they matter.
    explicit socket_machine(s16 held, s16 wanted, const image_case& image = image_4a, s32 level = 3) : k(image) {
        synthetic_overlay_load(k.name, k.base, k.start, k.size);
        const game_object o(ctx, obj);
        o.set_private_block(block);
        o.set_entity(entity);
        o.set_model_instance(model);
        model_instance(ctx, model).set_skeleton(skeleton);
        skeleton_record(ctx, skeleton).set_parts(kind_record);
        // A nonzero blend lets the look test see that setting a look writes 0 here.
        model_part_state(ctx, kind_record).set_blend(9);
        mesh_instance(ctx, mesh).set_primitives(faces);
        const held_item_entity e(ctx, entity);
        e.set_held(held);
        e.set_required(wanted);
        // Create, update, look and release take no object argument. They find the socket through
        // this global, so it has to be set before any of them is called.
        current_object.set(ctx, obj);
        main_view.set(ctx, view);
        game_progress(ctx).set_level(level);
        guest_write32(ctx, archive + 12, resource_word);
        // Items 60 to 64 are the placeable kinds. Every other definition gets flags 0, which is
        // why 65 is refused in the use test although it lies within the table.
        for (u32 i = 0; i < item_count; ++i) item_definitions(ctx, i).set_flags(i >= 60 && i <= 64 ? socket_placeable : 0);
        // Texture frames: each one's page byte and colour id tell it apart.
        const u32 numbers[] = {wanted_frame, flicker_frames[0], flicker_frames[1], flicker_frames[2]};
        for (u32 i = 0; i < 4; ++i) {
            const texture_frame f(ctx, frames + 16 * i);
            f.set_clut((u16)(0x100 + i));
            f.set_page((u16)(0x10 + i));
            // The low byte is u and the high byte is v, so the four corners read back as the bytes
            // 1 to 8 in order. With all eight values distinct, any swap made by mirroring shows
            // up.
            f.set_corner0_uv(0x0201);
            f.set_corner1_uv(0x0403);
            f.set_corner2(0x0605);
            f.set_corner3(0x0807);
            // The table stores the address of each frame. Frame 0 is the steady one with colour id
            // 0x100, and the three flicker frames follow as 0x101 to 0x103.
            texture_frame_table.set(ctx, numbers[i], f.at);
        }
        rc.watch(mesh_instance_from_asset::address, mesh);
        rc.watch(archive_entry_address::address, archive);
        rc.watch(sound_play::address, (u32)sound_handle);
        rc.watch_all({mesh_instance_attach::address, model_resource_apply::address, interact_point_register::address,
                      interact_point_unregister::address, face_effect_spawn::address, event_broadcast::address,
                      item_add::address, sound_stop::address, mesh_instance_release_chain::address,
                      object_send_message::address});
    }
    // Turns an offset from the layout into a guest address in the image this machine loaded.
    u32 at(u32 offset) const { return k.start + offset; }
    held_item_entity e() { return held_item_entity(ctx, entity); }
    item_socket_block p() { return item_socket_block(ctx, block); }
    game_object o() { return game_object(ctx, obj); }
    mesh_primitive face() { return mesh_primitive(ctx, faces); }
    u16 look() { return model_part_state(ctx, kind_record).key_a(); }
    void create() {
        if (&k == &image_4a)
            call<item_socket_create_tovak4a>(ctx);
        else
            call<item_socket_create_tovak5a>(ctx);
    }
    void update() {
        if (&k == &image_4a)
            call<item_socket_update_tovak4a>(ctx);
        else
            call<item_socket_update_tovak5a>(ctx);
    }
    // Using the socket takes the private block, not the object. An item number offers that item,
    // and -1 asks to take the held one out. The result is 1 if the socket changed and 0 if it
    // refused.
    u32 use(s32 item) {
        return &k == &image_4a ? call<item_socket_use_tovak4a>(ctx, block, item) : call<item_socket_use_tovak5a>(ctx, block, item);
    }
    // The helper takes the message first, while the game function takes it last, after the entity
    // and the object.
    u32 message(u32 m, u32 object) {
        return &k == &image_4a ? call<item_socket_message_tovak4a>(ctx, entity, object, m)
                               : call<item_socket_message_tovak5a>(ctx, entity, object, m);
    }
};

TEST(item_socket, create_in_both_images_and_level_19) {
    struct case_ {
        const image_case& image;
        s32 level;
        s16 held;
        bool used;
    };
    // The cases cover an empty socket, one holding the wrong item (62 where 63 is wanted), level
    // 19, and one already used with the wanted item in place. The references keep the image's
    // identity for create().
    const case_ cases[] = {{image_4a, 3, empty, false}, {image_5a, 3, 62, false}, {image_4a, 19, 61, false},
                           {image_5a, 3, 63, true}};
    for (const auto& c : cases) {
        socket_machine m(c.held, 63, c.image, c.level);
        // Both low bits start set. Creation has to clear bit 0 and keep bit 1, giving 0x2, while
        // in level 19 there is no mesh and the face has to stay at 0x3.
        m.face().set_prim_flags(0x3);
        if (c.used) m.o().set_flags_a(used);
        m.create();
        const bool bare = c.level == 19;
        EXPECT_EQ(m.p().mesh(), bare ? 0u : mesh) << c.image.name;
        // In level 19 creation also overwrites the wanted item with empty, so the 63 given to the
        // machine does not survive.
        EXPECT_EQ(m.e().required(), bare ? empty : (s16)63);
        EXPECT_EQ(m.face().prim_flags(), bare ? 0x3 : 0x2);
        EXPECT_EQ(m.p().sound(), -1);
        if (!bare) {
            EXPECT_EQ(m.rc.to(mesh_instance_from_asset::address)[0],
                      (recorded_call{mesh_instance_from_asset::address, m.at(c.image.l.asset), obj + 20, 0, 0}));
            const auto attach = m.rc.to(mesh_instance_attach::address)[0];
            // The fourth recorded argument is left out of the comparison, as the call is checked
            // by its first three.
            EXPECT_EQ(std::make_tuple(attach.a0, attach.a1, attach.a2), std::make_tuple(mesh, view, 0u));
        }
        EXPECT_EQ(m.rc.to(archive_entry_address::address)[0].a0, model_entry);
        const auto apply = m.rc.to(model_resource_apply::address)[0];
        EXPECT_EQ(std::make_tuple(apply.a0, apply.a1, apply.a2), std::make_tuple(skeleton, resource_word, 0u));
        const auto reg = m.rc.to(interact_point_register::address);
        // An assertion rather than an expectation, because reg[0] is read below. A used socket
        // registers no interact point, so it can no longer be operated.
        ASSERT_EQ(reg.size(), c.used ? 0u : 1u);
        // Creation sets the look once, and in level 19 each look change sends a message, hence
        // exactly one there and none elsewhere.
        EXPECT_EQ(m.rc.to(object_send_message::address).size(), bare ? 1u : 0u);
        if (c.used) continue;
        // The registered callback is the address of this image's use function, and the private
        // block is passed as the point's first argument.
        EXPECT_EQ(reg[0], (recorded_call{interact_point_register::address, block, 0x400, obj + 20, m.at(c.image.l.use)}));
        const auto marker = m.rc.to(face_effect_spawn::address);
        ASSERT_EQ(marker.size(), 1u);
        EXPECT_EQ(marker[0], (recorded_call{face_effect_spawn::address, block, m.at(c.image.l.marker_vertices[0]),
                                            m.at(c.image.l.marker_vertices[1]), m.at(c.image.l.marker_vertices[2])}));
        EXPECT_EQ(m.p().point().prompt(), c.held == empty ? empty_prompt : holding_prompt);
        // Only an empty socket opens the inventory, since a filled one has its item taken out
        // instead of being offered another.
        EXPECT_EQ((m.p().point().flags() & interact_bits::opens_inventory) != 0, c.held == empty);
    }
}

TEST(item_socket, putting_in_and_taking_out) {
    struct case_ {
        const char* name;
        s16 held, wanted;
        u32 flags_a;
        s32 offered;
        u32 want_result;
        s16 want_held;
        // These are compared as whole sequences, so both the order and the number of calls matter,
        // and an empty list means no such call may happen.
        std::vector<u32> want_events, want_sounds, want_added;
        bool want_used;
    };
    // Offering 62 to an empty socket that wants 62 stores it, broadcasts event 0, plays the put-in
    // and the holding sound, and marks the object used. Taking 62 out of an unused socket
    // broadcasts 1 and gives the item back. A held number of 500 is still removed, but nothing is
    // added to the inventory.
    const case_ cases[] = {
        {"wanted in", empty, 62, 0, 62, 1, 62, {0}, {put_sound, holding_sound}, {}, true},
        {"other in", empty, 62, 0, 61, 1, 61, {}, {put_sound}, {}, false},
        {"not placeable", empty, 62, 0, 65, 0, empty, {}, {}, {}, false},
        {"outside the inventory", empty, 62, 0, 211, 0, empty, {}, {}, {}, false},
        {"ignoring use", empty, 62, ignores_use, 62, 0, empty, {}, {}, {}, false},
        {"wanted out", 62, 62, 0, -1, 1, empty, {1}, {take_sound}, {62}, false},
        {"other out", 61, 62, 0, -1, 1, empty, {}, {take_sound}, {61}, false},
        {"used keeps it", 62, 62, used, -1, 0, 62, {}, {}, {}, true},
        {"held beyond the table", 500, 62, 0, -1, 1, empty, {}, {take_sound}, {}, false},
    };
    for (const auto& c : cases) {
        socket_machine m(c.held, c.wanted);
        m.o().set_flags_a(c.flags_a);
        // Creation would leave -1 here, meaning no sound is held.
        m.p().set_sound(-1);
        EXPECT_EQ(m.use(c.offered), c.want_result) << c.name;
        EXPECT_EQ(m.e().held(), c.want_held) << c.name;
        std::vector<u32> events, sounds, added;
        for (const auto& r : m.rc.to(event_broadcast::address)) events.push_back(r.a0);
        for (const auto& r : m.rc.to(sound_play::address)) sounds.push_back(r.a0);
        for (const auto& r : m.rc.to(item_add::address)) added.push_back(r.a0);
        EXPECT_EQ(events, c.want_events) << c.name;
        EXPECT_EQ(sounds, c.want_sounds) << c.name;
        EXPECT_EQ(added, c.want_added) << c.name;
        EXPECT_EQ(m.o().has_flags_a(used), c.want_used) << c.name;
        // A refused use ends here, because without create() the prompt and flags have no starting
        // values worth checking.
        if (c.want_result == 0) continue;
        EXPECT_EQ(m.p().point().prompt(), c.want_held == empty ? empty_prompt : holding_prompt) << c.name;
        EXPECT_EQ((m.p().point().flags() & interact_bits::opens_inventory) != 0, c.want_held == empty) << c.name;
        // Once the wanted item is in, the point is unregistered, so the socket is finished. The
        // second sound is the lasting one: it is given a position and a handle slot, and its
        // handle is kept in the block.
        if (c.want_used) {
            EXPECT_EQ(m.rc.to(interact_point_unregister::address).size(), 1u);
            const auto held = m.rc.to(sound_play::address)[1];
            EXPECT_EQ(held, (recorded_call{sound_play::address, holding_sound, 0, obj + 40, block + 52}));
            EXPECT_EQ(m.p().sound(), sound_handle);
        }
    }
}

// Handle 7 stands for a sound still playing. Taking the item out has to stop it and put -1 back,
// so the same handle is not stopped twice.
TEST(item_socket, taking_out_stops_the_held_sound) {
    socket_machine m(61, 62);
    m.p().set_sound(7);
    EXPECT_EQ(m.use(-1), 1u);
    const auto stop = m.rc.to(sound_stop::address)[0];
    EXPECT_EQ(std::make_pair(stop.a0, stop.a1), std::make_pair(7u, 1u));
    EXPECT_EQ(m.p().sound(), -1);
}

TEST(item_socket, look_and_message_tables) {
    struct case_ {
        s16 held;
        u16 want_look;
        u32 want_answer;
    };
    // Items 60 to 64 each have their own look and their own answer to message 1, and the two
    // orders differ: 61 gives look 2 but answer 3. The neighbours 59 and 65 and the empty socket
    // check both ends of the table, giving 0 for each.
    const case_ cases[] = {{60, 5, 1}, {61, 2, 3}, {62, 4, 4}, {63, 1, 5}, {64, 3, 2}, {59, 0, 0}, {65, 0, 0}, {empty, 0, 0}};
    for (auto c : cases)
        for (const image_case* image : {&image_4a, &image_5a}) {
            socket_machine m(c.held, 60, *image);
            call_address(m.ctx, m.at(image->l.look));
            EXPECT_EQ(m.look(), c.want_look) << c.held;
            EXPECT_EQ(model_part_state(m.ctx, kind_record).blend(), 0);
            EXPECT_EQ(m.message(1, obj), c.want_answer) << c.held;
            EXPECT_TRUE(m.rc.to(object_send_message::address).empty());
        }
    {
    // Message 0: the used bit of the live object's flags A, else the entity's.
    socket_machine m(60, 60);
    // Bit 0 is set in both records as a distraction: the answer has to be the used bit alone. With
    // object 0 the entity's flags are consulted, where that bit is clear, so the answer is 0.
    m.o().set_flags_a(used | 0x1);
    entity_record(m.ctx, entity).set_flags(0x1);
    EXPECT_EQ(m.message(0, obj), used);
    EXPECT_EQ(m.message(0, 0), 0u);
    EXPECT_EQ(m.message(2, obj), 0u);
    }
    // Level 19: every look change tells object 4428.
    socket_machine bare(61, empty, image_4a, 19);
    call<item_socket_look_set_tovak4a>(bare.ctx);
    const auto told = bare.rc.to(object_send_message::address)[0];
    EXPECT_EQ(std::make_tuple(told.a0, told.a1, told.a2), std::make_tuple((u32)watcher_id, look_message, 0u));
}

// The steady frame while the wanted kind is held; else one of three by the
// first draw, mirrored by bits 16 and 17 of the second.
TEST(item_socket, flicker_and_steady_frame) {
    // Repeats the game's random step, so it has to match the generator update() uses. Seed 1, for
    // example, draws 16838 and then 5758: 16838 % 3 is 2 and 5758 & 3 is 2, so it serves the case
    // with n 2 and mirror 2.
    auto seed_for = [](u32 n, u32 mirror) {
        // Search seeds whose next two draws give (n, mirror bits).
        for (u32 s = 1;; ++s) {
            const u32 a = s * 0x41c64e6du + 12345u, b = a * 0x41c64e6du + 12345u;
            if (((a >> 16) & 0x7fff) % 3 == n && ((b >> 16) & 3) == mirror) return s;
        }
    };
    struct case_ {
        s16 held;
        u32 n, mirror;
        u16 want_clut;
        u8 want_uv[8];
    };
    // Mirror bit 0 swaps v and bit 1 swaps u. With both set, the u values 1, 3, 5, 7 become 3, 1,
    // 7, 5 and the v values 2, 4, 6, 8 become 6, 8, 2, 4. The first case has a seed that would
    // mirror both ways, so an unwanted draw would be noticed.
    const case_ cases[] = {
        {62, 0, 3, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}},  // held wanted: no draw, no mirror
        {61, 0, 0, 0x101, {1, 2, 3, 4, 5, 6, 7, 8}},
        {61, 1, 1, 0x102, {1, 6, 3, 8, 5, 2, 7, 4}},  // v of corners 0 and 2, 1 and 3 swapped
        {empty, 2, 2, 0x103, {3, 2, 1, 4, 7, 6, 5, 8}},  // u of corners 0 and 1, 2 and 3 swapped
        {61, 2, 3, 0x103, {3, 6, 1, 8, 7, 2, 5, 4}},
    };
    for (const auto& c : cases) {
        socket_machine m(c.held, 62);
        m.p().set_mesh(mesh);
        // The frame replaces the low five bits of the page byte and the upper bits have to
        // survive. Frame colour 0x102 carries page 0x12, so 0x7f becomes 0x72.
        m.face().set_page_byte(0x60 | 0x1f);
        const u32 seed = seed_for(c.n, c.mirror);
        game_random_seed.set(m.ctx, seed);
        m.update();
        EXPECT_EQ(m.face().colour_lookup(), c.want_clut) << c.n;
        EXPECT_EQ(m.face().page_byte(), (u8)(0x60 | (0x10 + (c.want_clut - 0x100)))) << c.n;
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m.face().uv(i), c.want_uv[i]) << c.n << " " << i;
        // The seed has to move exactly when the flicker draws, so a steady socket does not disturb
        // the shared random sequence.
        EXPECT_EQ(game_random_seed(m.ctx) != seed, c.held != 62);
    }
    socket_machine bare(61, 62);  // no mesh: nothing
    bare.p().set_mesh(0);
    bare.update();
    EXPECT_EQ(bare.face().colour_lookup(), 0);
}

// A used socket already lost its interact point when the wanted item went in, so release must not
// unregister it again. The mesh and the held sound are let go in both cases.
TEST(item_socket, release_frees_and_unregisters_unless_used) {
    for (bool was_used : {false, true}) {
        socket_machine m(62, 62, image_5a);
        m.p().set_mesh(mesh);
        m.p().set_sound(9);
        if (was_used) m.o().set_flags_a(used);
        call<item_socket_release_tovak5a>(m.ctx);
        EXPECT_EQ(m.rc.to(mesh_instance_release_chain::address)[0].a0, mesh);
        EXPECT_EQ(m.rc.to(interact_point_unregister::address).size(), was_used ? 0u : 1u);
        EXPECT_EQ(m.rc.to(sound_stop::address)[0].a0, 9u);
        EXPECT_EQ(m.p().sound(), -1);
    }
}

}  // namespace

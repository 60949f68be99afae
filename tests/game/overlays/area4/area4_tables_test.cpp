// The three area-4 images: binding by size and word sum, which offsets reach
// native rows, the trap rows, and the image's own forms of linked routines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "game/kernel/heap.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/records/game_object.h"
#include "runtime/core/function_table.h"
#include "tests/game/overlays/area4/area4_fixture.h"

using namespace area4_test;

namespace {

// One entry per overlay image. size is four more than spare, because spare is the offset of the
// image's last word, the one filled in to reach the listed sum: 0x12780 + 4 = 0x12784 for tovak4a.
// rows must not be empty, since the binding test probes rows[0] after each refused registration.
struct image_case {
    const char* name;
    u32 size, spare;
    std::vector<u32> rows;   // native rows of this work
    std::vector<u32> inner;  // offsets inside functions: interpreted
};

// Most inner offsets lie four or eight bytes past a row of the same image, such as 0x3ac after
// 0x3a8 or 0xaa0 after 0xa98. They show that a binding covers the entry address itself and not the
// code behind it.
const std::vector<image_case> images = {
    {"tovak4a",
     0x12784,
     spare_4a,
     {0x3a8, 0x628, 0x684, 0x874, 0xa98, 0xc9c, 0x1df8, 0x206c, 0x7154, 0xf0b4, 0xf15c},
     {0x3ac, 0x688, 0xaa0, 0x1dfc}},
    {"tovak4b", 0x1a3e8, spare_4b, {0x874, 0x8bc, 0x757c, 0x7d3c, 0xe564, 0x13758, 0x13828}, {0x878, 0x7580, 0x137f0}},
    {"tovak4c",
     0x262d4,
     spare_4c,
     {0x9f4, 0xaa4, 0xac4, 0xbc68, 0xf208, 0x11520, 0x11b08, 0x11bbc, 0x125ec, 0x127e4, 0x12ca0, 0x12d4c, 0x1a500,
      0x1a610, 0x1a618},
     {0x9f8, 0xbc6c, 0x11524, 0x12d50}},
};

}  // namespace

// Registers the same guest memory three times per image: intact through the fixture, then with one
// word changed, then with a size four bytes short. The steps build on each other, so their order
// matters.
TEST(area4_images, each_binds_at_its_size_and_word_sum) {
    for (const image_case& c : images) {
        area4_machine m(c.name, c.spare);
        for (u32 off : c.rows) EXPECT_NE(host_function_for(at(off)), nullptr) << c.name << " +" << std::hex << off;
        for (u32 off : c.inner) EXPECT_EQ(host_function_for(at(off)), nullptr) << c.name << " +" << std::hex << off;
        // A changed word: the image is not bound.
        guest_write32(m.ctx, at(0x100), guest_read32(m.ctx, at(0x100)) + 1);
        // The size still matches, which is why the log can name the image; the one added to a
        // single word is enough to spoil its sum.
        overlay_register(image, image + c.size);
        // A null here also shows that the rows bound by the first load were dropped, so native
        // code is not left standing in for changed guest code.
        EXPECT_EQ(host_function_for(at(c.rows[0])), nullptr) << c.name;
        EXPECT_NE(m.read_file("qel.log").find(std::string("overlay ") + c.name + ": image differs"), std::string::npos);
        // A size that no image has.
        overlay_register(image, image + c.size - 4);
        // The word changed above is still changed, so a null alone would not tell a wrong size
        // from a wrong sum. The separate log text checked next makes that distinction.
        EXPECT_EQ(host_function_for(at(c.rows[0])), nullptr) << c.name;
        EXPECT_NE(m.read_file("qel.log").find("is not a known image - interpreting it"), std::string::npos);
    }
}

TEST(area4_images, the_row_lists_hold_the_new_rows_once) {
    EXPECT_TRUE(image_rows_ordered(tovak4a_image, tovak4a_rows));
    EXPECT_TRUE(image_rows_ordered(tovak4b_image, tovak4b_rows));
    EXPECT_TRUE(image_rows_ordered(tovak4c_image, tovak4c_rows));
    // These are upper limits, not exact counts: a list may shrink and still pass, but a 125th row
    // for tovak4a fails until the limit is raised.
    EXPECT_LE(tovak4a_rows.size(), 124u);
    EXPECT_LE(tovak4b_rows.size(), 165u);
    EXPECT_LE(tovak4c_rows.size(), 211u);
}

// Calls each trap row through its guest address and expects the process to end with code 3. Each
// call runs as a death test, so one trap ending its process does not stop the loop.
TEST(area4_images_death, trap_rows_report_an_invalid_instruction) {
    struct trap_case {
        const char* name;
        u32 spare, offset;
        void (*entry)(guest_context&);
    };
    const trap_case traps[] = {
        {"tovak4a", spare_4a, 0xf0b4, &data_word_trap_tovak4a::entry},
        {"tovak4a", spare_4a, 0xf154, &data_word_trap_tovak4a_b::entry},
        {"tovak4a", spare_4a, 0xf15c, &data_word_trap_tovak4a_c::entry},
        {"tovak4b", spare_4b, 0x13758, &data_word_trap_tovak4b::entry},
        {"tovak4b", spare_4b, 0x13828, &data_word_trap_tovak4b_c::entry},
        {"tovak4c", spare_4c, 0x1a500, &data_word_trap_tovak4c::entry},
        {"tovak4c", spare_4c, 0x1a610, &data_word_trap_tovak4c_b::entry},
        {"tovak4c", spare_4c, 0x1a618, &data_word_trap_tovak4c_c::entry},
    };
    for (const trap_case& t : traps) {
        char pattern[96];
        // The reported word may be any eight hex digits, but the address must be exact: offset
        // 0xf0b4 has to appear as 8010f0b4.
        std::snprintf(pattern, sizeof pattern, "FATAL: invalid instruction [0-9a-f]{8} at %08x", at(t.offset));
        // gtest matches the pattern against stderr only, so stdout is redirected there first. The
        // neighbouring word is cleared after the fixture has loaded the image, because clearing it
        // earlier would spoil the sum and leave the row unbound. If the trap returned, exit(0)
        // would end the child with the wrong code and fail the test.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                area4_machine m(t.name, t.spare);
                EXPECT_EQ(host_function_for(at(t.offset)), t.entry);
                guest_write32(m.ctx, at(t.offset + 4),
                              0);  // the neighbour: not the reported word
                call_guest_native(m.ctx, at(t.offset));
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), pattern);
    }
}

namespace {

// Scratch guest addresses above the largest image, which ends at 0x80100000 + 0x262d4 =
// 0x801262d4, and below the slot at 0x80170000, so setting up an object cannot overwrite overlay
// code.
constexpr u32 object_at = 0x80150000, block_at = 0x80150400, mesh_at = 0x80152000;

// One release or hook routine run in its own image: setup fills the private block, run calls the
// routine, then calls, words and result are compared. calls is compared as a whole vector, so both
// the order and the number of calls count.
struct variant_case {
    const char* name;
    const char* image;
    u32 spare;
    std::function<void(guest_context&, u32 block)> setup;
    std::function<u32(guest_context&)> run;
    std::vector<recorded_call> calls;
    std::vector<std::pair<u32, u32>> words;  // address, value after the call
    u32 result;
};

// Wraps a routine type as a callable that returns u32, so that routines of different signatures
// fit in one table. The routine gets no arguments and must find its data through the current
// object.
template <class F>
std::function<u32(guest_context&)> row() {
    return [](guest_context& c) {
        // The test is made at compile time because a void call cannot be cast to u32. Void
        // routines therefore report 0, and their cases list 0 as the result.
        if constexpr (std::is_void_v<typename guest_signature<typename F::signature>::result>) {
            call<F>(c);
            return 0u;
        } else {
            return (u32)call<F>(c);
        }
    };
}

// Offsets are in bytes from the base address, so {40, 77} with the block as base writes 77 at
// 0x80150428.
void words(guest_context& ctx, u32 at, std::initializer_list<std::pair<u32, u32>> list) {
    for (auto [off, v] : list) guest_write32(ctx, at + off, v);
}

constexpr u32 chain = mesh_instance_release_chain::address, unreg = interact_point_unregister::address,
              stop = sound_stop::address;

}  // namespace

TEST(area4_variants, each_image_form) {
    const std::vector<variant_case> cases = {
        {"4a rail car",
         "tovak4a",
         spare_4a,
         [](guest_context& c, u32 b) {
             // 77 is the sound handle: the release must pass it to sound_stop and then leave
             // 0xffffffff in its place, so that a later release finds no sound to stop.
             words(c, b, {{0, mesh_at}, {40, 77}});
         },
         row<rail_car_release>(),
         {{chain, mesh_at, 0, 0, 0},
          {unreg, block_at + 52, 0, 0, 0},
          {unreg, block_at + 100, 0, 0, 0},
          {stop, 77, 1, 0, 0}},
         {{block_at + 40, 0xffffffff}},
         0},
        {"4a rail car, no sound",
         "tovak4a",
         spare_4a,
         [](guest_context& c, u32 b) {
             // 0xffffffff marks that no sound is held. The mesh and both points are still
             // released, but sound_stop must not appear among the calls.
             words(c, b, {{0, mesh_at}, {40, 0xffffffff}});
         },
         row<rail_car_release>(),
         {{chain, mesh_at, 0, 0, 0}, {unreg, block_at + 52, 0, 0, 0}, {unreg, block_at + 100, 0, 0, 0}},
         {{block_at + 40, 0xffffffff}},
         0},
        {"4a twin lock",
         "tovak4a",
         spare_4a,
         [](guest_context& c, u32 b) {
             words(c, b, {{0, mesh_at}});
         },
         row<twin_lock_release>(),
         {{chain, mesh_at, 0, 0, 0}, {unreg, block_at + 4, 0, 0, 0}, {unreg, block_at + 52, 0, 0, 0}},
         {},
         0},
        {"4b music",
         "tovak4b",
         spare_4b,
         [](guest_context&, u32) {},
         row<tovak4b_level_music>(),
         {},
         {{0x800f1b90, 0xffff001e}},
         30},
        {"4b mesh release",
         "tovak4b",
         spare_4b,
         [](guest_context& c, u32 b) {
             words(c, b, {{0, mesh_at}});
         },
         row<held_mesh_release_tovak4b>(),
         {{chain, mesh_at, 0, 0, 0}},
         {{block_at, 0}},
         0},
        {"4b route sign release",
         "tovak4b",
         spare_4b,
         [](guest_context& c, u32 b) {
             words(c, b, {{0, mesh_at}});
         },
         row<held_mesh_release_tovak4b_b>(),
         {{chain, mesh_at, 0, 0, 0}},
         {{block_at, 0}},
         0},
        {"4b release, no mesh",
         "tovak4b",
         spare_4b,
         [](guest_context& c, u32 b) {
             // With a null mesh pointer the release chain must not be called at all, and the word
             // stays 0.
             words(c, b, {{0, 0}});
         },
         row<held_mesh_release_tovak4b_b>(),
         {},
         {{block_at, 0}},
         0},
        {"4c music",
         "tovak4c",
         spare_4c,
         [](guest_context&, u32) {},
         row<tovak4c_level_music>(),
         {},
         {{0x800f1b90, 0xffff0021}},
         33},
        {"4c stream stop hook",
         "tovak4c",
         spare_4c,
         [](guest_context&, u32) {},
         row<stream_stop_hook_tovak4c>(),
         {{stream_stop::address, 0, 0, 0, 0}},
         {},
         0},
        {"4c path mover",
         "tovak4c",
         spare_4c,
         [](guest_context& c, u32 b) {
             // The 5 at offset 4 is a bystander: it must survive while the handle 9 at offset 12
             // is stopped and replaced.
             words(c, b, {{4, 5}, {12, 9}});
         },
         row<bezier_mover_release>(),
         {{stop, 9, 1, 0, 0}},
         {{block_at + 12, 0xffffffff}, {block_at + 4, 5}},
         0},
        {"4c path mover, silent",
         "tovak4c",
         spare_4c,
         [](guest_context& c, u32 b) {
             words(c, b, {{12, 0xffffffff}});
         },
         row<bezier_mover_release>(),
         {},
         {{block_at + 12, 0xffffffff}},
         0},
        {"4c one mesh, three points",
         "tovak4c",
         spare_4c,
         [](guest_context& c, u32 b) {
             words(c, b, {{0, mesh_at}});
         },
         row<model_release_b_tovak4c>(),
         {{chain, mesh_at, 0, 0, 0},
          {unreg, block_at + 100, 0, 0, 0},
          {unreg, block_at + 52, 0, 0, 0},
          {unreg, block_at + 4, 0, 0, 0}},
         {{block_at, 0}},
         0},
        {"4c one mesh released before",
         "tovak4c",
         spare_4c,
         [](guest_context& c, u32 b) {
             // A null mesh skips only the chain call. The three points are still unregistered,
             // from the highest offset to the lowest.
             words(c, b, {{0, 0}});
         },
         row<model_release_b_tovak4c>(),
         {{unreg, block_at + 100, 0, 0, 0}, {unreg, block_at + 52, 0, 0, 0}, {unreg, block_at + 4, 0, 0, 0}},
         {{block_at, 0}},
         0},
    };
    for (const variant_case& c : cases) {
        area4_machine m(c.image, c.spare);
        call_recorder r;
        // All four services are watched in every case, so an unexpected call to one of them shows
        // up as a mismatch.
        r.watch_all({chain, unreg, stop, stream_stop::address});
        // The routines take no arguments: they go from the current object to its private block, so
        // both links must be set before run.
        current_object.set(m.ctx, object_at);
        game_object(m.ctx, object_at).set_private_block(block_at);
        // Filling the word with ones shows how much the music routines write: 30 turns it into
        // 0xffff001e, so only the low half may change. Cases with other expectations ignore it.
        guest_write32(m.ctx, 0x800f1b90, 0xffffffff);
        c.setup(m.ctx, block_at);
        EXPECT_EQ(c.run(m.ctx), c.result) << c.name;
        EXPECT_EQ(r.calls, c.calls) << c.name;
        for (auto [address, value] : c.words) EXPECT_EQ(guest_read32(m.ctx, address), value) << c.name;
    }
}

TEST(area4_variants, forwarders_pass_their_arguments_and_results_on) {
    // The event forwarders of 4a and 4b: the event goes to the default handling.
    for (const char* name : {"tovak4a", "tovak4b"}) {
        area4_machine m(name, name[5] == 'a' ? spare_4a : spare_4b);
        call_recorder r;
        r.watch(object_event_default::address);
        const u32 event = 0x80154000;
        if (name[5] == 'a')
            call<object_event_forward_tovak4a>(m.ctx, object_event(m.ctx, event));
        else
            call<object_event_forward_tovak4b>(m.ctx, object_event(m.ctx, event));
        // An assertion that stops the test, because the next line indexes the first call.
        ASSERT_EQ(r.calls.size(), 1u) << name;
        EXPECT_EQ(r.calls[0].a0, event) << name;
    }
    // 4b's frame forwarder runs the carriage traffic controller (here halted
    // and already signalled, so it only asks the control object) and answers
    // its result.
    area4_machine m("tovak4b", spare_4b);
    call_recorder r;
    // The second argument is the value the recorder answers with, so the controller sees 1 from
    // each query.
    r.watch(state_flags_command::address, 1);
    constexpr u32 control = 0x80154000;
    guest_write32(m.ctx, at(0x19c2c), control);
    // The entity address differs from the object's own, 0x80154100 against 0x80154000, so the
    // recorded call shows which of them goes in which argument.
    game_object(m.ctx, control).set_entity(control + 0x100);
    guest_write32(m.ctx, at(0x1870c), 1);
    // Both sides run once from the same state, so whichever the compiler evaluates first, two
    // identical queries are recorded below.
    EXPECT_EQ(call<tovak4b_sequence_forward>(m.ctx), call<tovak4b_sequence_controller>(m.ctx));
    EXPECT_EQ(r.calls, (std::vector<recorded_call>{{state_flags_command::address, control + 0x100, control, 5, 0},
                                                   {state_flags_command::address, control + 0x100, control, 5, 0}}));
}

TEST(area4_variants, tovak4c_level_end_frees_the_buffers_then_stops_the_stream) {
    area4_machine m("tovak4c", spare_4c);
    call_recorder r;
    r.watch(heap_free::address);
    // 0x77 is an arbitrary answer that must come back as the result of the level end, showing that
    // it returns what stream_stop gave.
    r.watch(stream_stop::address, 0x77);
    const u32 pointers = at(0x1e330);
    for (u32 i = 0; i < 3; ++i) guest_write32(m.ctx, pointers + 4 * i, 0x80180000 + 0x100 * i);
    EXPECT_EQ(call<tovak4c_level_end>(m.ctx), 0x77u);
    // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back(), (recorded_call{stream_stop::address, 0, 0, 0, 0}));
    // Together with stream_stop being the last call, three frees mean that the buffers went before
    // the stream was stopped.
    EXPECT_EQ(r.to(heap_free::address).size(), 3u);
}

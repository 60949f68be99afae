// The game-code conventions themselves: typed record fields, typed guest
// variables, and calls to native functions and imports with their argument
// counts. (What must not compile is checked by tests/game/conventions_rejected.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/format.h"
#include "game/kernel/heap.h"
#include "game/library/cd_lib.h"
#include "game/records/guest_global.h"
#include "runtime/core/function_table.h"
#include "tests/game/kernel_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_stub.h"

namespace {
struct sample_inner : guest_record {
    static constexpr u32 record_size = 4;
    GUEST_FIELD(u32, word, 0);
    using guest_record::guest_record;
};

struct sample_record : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u8, ubyte, 0);
    GUEST_FIELD(s8, sbyte, 1);
    GUEST_FIELD(u16, uhalf, 2);
    GUEST_FIELD(s16, shalf, 4);
    GUEST_FIELD(u32, uword, 8);
    GUEST_FIELD(s32, sword, 12);
    GUEST_ARRAY(s16, halves, 16, 4);
    GUEST_SUBRECORD(sample_inner, inner, 28);
    using guest_record::guest_record;
};

GUEST_GLOBAL(s16, sample_half, 0x80190002);
GUEST_GLOBAL_ARRAY(sample_record, sample_table, 0x80190100, 3);
GUEST_GLOBAL_VIEW(u8, sample_scratch_byte, 0x1f8003ff, scratchpad_area);

constexpr u32 at = 0x80190000;
}  // namespace

// A native test function and two imports: one of its address, one of code that
// exists only as machine code in guest RAM.
GUEST_DECLARE(0x800e5000, convention_native, (u32 tens, u32 units) -> u32);
GUEST_FUNCTION(0x800e5000, convention_native, (u32 tens, u32 units) -> u32) { return tens * 10 + units + shadow_depth * 1000; }
GUEST_IMPORT(0x800e5000, convention_native_by_address, (u32 tens, u32 units) -> u32, disc_code);
GUEST_IMPORT(0x800e5100, convention_interpreted, (u32 a, u32 b) -> u32, disc_code);

namespace {
template <class F, class... A>
concept callable_with = requires(guest_context& ctx, A... args) { call<F>(ctx, args...); };

// Argument counts are part of the declaration, for native functions and imports alike.
static_assert(callable_with<heap_alloc, u32, u32>);
static_assert(!callable_with<heap_alloc, u32>);
static_assert(!callable_with<heap_alloc, u32, u32, u32>);
static_assert(callable_with<cd_read_start, u32, u32, u32>);
static_assert(!callable_with<cd_read_start, u32, u32>);
static_assert(!callable_with<print_formatted>);
static_assert(callable_with<print_formatted, u32>);
static_assert(callable_with<print_formatted, u32, u32, u32, u32, u32, u32>);
}  // namespace

TEST(conventions, record_fields_have_the_width_and_sign_of_their_type) {
    fresh_machine m;
    poke_bytes(at, std::vector<u8>(32, 0xff));
    sample_record r(m.ctx, at);
    EXPECT_EQ(r.ubyte(), 0xffu);
    EXPECT_EQ(r.sbyte(), -1);
    EXPECT_EQ(r.uhalf(), 0xffffu);
    EXPECT_EQ(r.shalf(), -1);
    EXPECT_EQ(r.uword(), 0xffffffffu);
    EXPECT_EQ(r.sword(), -1);
    // Setters store their own width only.
    r.set_sbyte(0x12);
    r.set_shalf(-2);
    r.set_halves(2, 0x1234);
    r.inner().set_word(0xa5a5a5a5);
    EXPECT_EQ(peek_bytes(at, 8), (std::vector<u8>{0xff, 0x12, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff}));
    EXPECT_EQ(peek_bytes(at + 16, 8), (std::vector<u8>{0xff, 0xff, 0xff, 0xff, 0x34, 0x12, 0xff, 0xff}));
    EXPECT_EQ(r.halves(2), 0x1234);
    EXPECT_EQ(r.halves_address(2), at + 20);
    EXPECT_EQ(r.sword_address(), at + 12);
    EXPECT_EQ(peek32(at + 28), 0xa5a5a5a5u);
    EXPECT_EQ(table_entry<sample_record>(m.ctx, at, 2).at, at + 64);
}

TEST(conventions, guest_variables_read_and_write_their_type) {
    fresh_machine m;
    poke32(at, 0x80017fff);
    EXPECT_EQ(sample_half(m.ctx), -32767);
    sample_half.set(m.ctx, 5);
    EXPECT_EQ(peek32(at), 0x00057fffu);
    // A table of records: views at the element addresses.
    EXPECT_EQ(sample_table.address_of(2), 0x80190140u);
    sample_table(m.ctx, 1).set_uword(7);
    EXPECT_EQ(peek32(0x80190128), 7u);
    sample_scratch_byte.set(m.ctx, 0x9c);
    EXPECT_EQ(sample_scratch_byte(m.ctx), 0x9cu);
    // A gp-relative global is the word at gp + offset.
    m.ctx.gp() = game_gp;
    read_failures.set(m.ctx, -3);
    EXPECT_EQ(peek32(m.ctx.gp() + 3240), (u32)-3);
}

// No two declared globals share a byte unless one is declared a view of the
// other, or both are views of one parent: two names over the same memory
// would let one module's writes land in another's table. A view lies inside
// its parent.
TEST(conventions, declared_guest_globals_overlap_only_as_views) {
    std::vector<const guest_global_declaration*> all;
    for (const guest_global_declaration* d = guest_global_declaration::first(); d; d = d->next) all.push_back(d);
    ASSERT_GT(all.size(), 500u);  // the game's, not only this file's
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->address < b->address; });
    auto named = [](const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; };
    for (const guest_global_declaration* v : all) {
        if (!v->view_of) continue;
        auto parent = std::find_if(all.begin(), all.end(), [&](auto* d) { return named(d->name, v->view_of); });
        ASSERT_NE(parent, all.end()) << v->name << " is a view of " << v->view_of << ", which is not declared";
        EXPECT_TRUE(v->address >= (*parent)->address &&
                    v->address + v->bytes <= (*parent)->address + (*parent)->bytes)
            << v->name << " does not lie inside " << v->view_of;
    }
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size() && all[j]->address - all[i]->address < all[i]->bytes; ++j) {
            const guest_global_declaration *a = all[i], *b = all[j];
            if (named(a->view_of, b->name) || named(b->view_of, a->name) || named(a->view_of, b->view_of)) continue;
            ADD_FAILURE() << std::hex << a->name << " (0x" << a->address << ", " << std::dec << a->bytes
                          << " bytes) runs over " << b->name << std::hex << " (0x" << b->address << ")";
        }
    // The list names each global once, with its own extent.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto* d) { return d->address == sample_table.address; }), 1);
    EXPECT_EQ(sample_table_declared.bytes, 96u);
}

// An import is called by address: a native body registered for that address
// runs through its wrapper, machine code runs in the interpreter, and a test
// stand-in takes either place.
TEST(conventions, imports_reach_native_bodies_the_interpreter_and_stand_ins) {
    fresh_machine m;
    m.ctx.sp() = 0x801ff000;
    EXPECT_EQ(call<convention_native>(m.ctx, 4, 2), 1042u);
    EXPECT_EQ(call<convention_native_by_address>(m.ctx, 4, 2), 1042u);
    place_words(convention_interpreted::address, {0x03e00008,    // jr ra
                                                  0x00851021});  // addu v0, a0, a1
    EXPECT_EQ(call<convention_interpreted>(m.ctx, 40, 2), 42u);
    EXPECT_EQ(shadow_depth, 0u);
    auto& stand_in = stub_at<convention_interpreted>(7);
    EXPECT_EQ(call<convention_interpreted>(m.ctx, 40, 2), 7u);
    ASSERT_EQ(stand_in.calls.size(), 1u);
    EXPECT_EQ(stand_in.calls[0].a[0], 40u);
    auto& hook = stub_at<convention_native>(9);
    EXPECT_EQ(call<convention_native_by_address>(m.ctx, 1, 1), 9u);
    EXPECT_EQ(hook.calls.size(), 1u);
}

// The worked example of a game-code test in the architecture notes.
TEST(conventions, a_stand_in_replaces_an_import) {
    constexpr u32 table = 0x80160000;
    fresh_machine m;
    auto& sync = stub_at<cd_read_sync>(0);  // 0: the read is complete
    archive_table.set(m.ctx, table);
    archive_entry e = table_entry<archive_entry>(m.ctx, table, 3);
    e.set_load_address(0x80170000);
    poke32(e.load_address(), read_guard_word);  // but the data never arrived
    EXPECT_EQ((s32)call<archive_load_poll>(m.ctx, 3), -1);
    ASSERT_EQ(sync.calls.size(), 1u);
    EXPECT_EQ(sync.calls[0].a[1], drive_status_byte.address);
    EXPECT_EQ(read_state(m.ctx), 1);
}

// One animated object built by hand: class, entity, part set, model instance
// with a skeleton of eight bones, an animation resource whose tracks the
// tests fill, and the executable's command and check tables with every
// command handler under an opcode of its own.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/anim_command.h"
#include "game/records/anim_record.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_entry.h"
#include "tests/game/main/call_recorder.h"

// The 76 command handlers; opcode = 2 + index.
constexpr u32 anim_handlers[] = {
    0x80023808, 0x80024748, 0x8002396c, 0x80023a24, 0x80023888, 0x80023924, 0x800238c4, 0x8002387c,
    0x80023b50, 0x80023b28, 0x80023b3c, 0x80023a98, 0x80023ae0, 0x800244c0, 0x800245a0, 0x80023ed8,
    0x80023b6c, 0x80023ba0, 0x80023c28, 0x80023c78, 0x80023c94, 0x800243d8, 0x80024410, 0x80024448,
    0x80024484, 0x80023cc8, 0x80023cd4, 0x80023d34, 0x80023cec, 0x80023d68, 0x80023d94, 0x80023ce0,
    0x80023d58, 0x80023df4, 0x80023e00, 0x80023e0c, 0x80023e18, 0x80023e50, 0x80023e70, 0x80023e94,
    0x80023eb4, 0x80024568, 0x80024584, 0x80024798, 0x80024618, 0x80024624, 0x80024378, 0x800245b4,
    0x8002468c, 0x800246b4, 0x80023ef8, 0x80023f40, 0x800240dc, 0x80024784, 0x80023828, 0x8002466c,
    0x800246ec, 0x800240fc, 0x80024114, 0x8002412c, 0x8002414c, 0x8002416c, 0x800241b0, 0x80024280,
    0x800242ec, 0x80024308, 0x80024328, 0x8002434c, 0x800243a8, 0x800243c8, 0x80024514, 0x80024534,
    0x8002454c, 0x800244d4, 0x800244ec, 0x800247cc,
};
// The loops in opcode_of and in the fixture's constructor spell the count out as 76, so a handler
// added to the table or dropped from it must stop the build here.
static_assert(sizeof(anim_handlers) / 4 == 76);

// Linear search that turns a handler's address into its opcode: 0x80023808 is entry 0 and gives 2.
// An address outside the table gives 0, the same opcode that end() writes, so a mistyped handler
// assembles as the end of the stream.
inline u8 opcode_of(u32 handler) {
    for (u32 i = 0; i < 76; ++i)
        if (anim_handlers[i] == handler) return (u8)(2 + i);
    return 0;
}
// The while-block tests write their block end as raw(29), not by handler, so reordering the table
// must not move this entry.
static_assert(anim_handlers[29 - 2] == 0x80023d34, "opcode 29 closes while-blocks");

// A tiny assembler for command streams.
struct stream_builder {
    guest_context& ctx;
    // start stays on the first command, for pointing a part at the stream or patching that command
    // later; at moves on to the next free word.
    u32 start, at;
    stream_builder(guest_context& c, u32 where) : ctx(c), start(where), at(where) {}
    // op by handler; bytes b2..b3 then words from +4 on.
    stream_builder& cmd(u32 handler, std::initializer_list<s32> bytes = {}, std::initializer_list<u32> words = {}) {
        return raw(opcode_of(handler), bytes, words);
    }
    // Writes one command at the cursor and moves past it. The length counts words: {3, 5, 3} puts
    // its bytes at +2, +3 and +4, so it takes two words. Words also begin at +4, so a third byte
    // given along with words is overwritten by the first of them.
    stream_builder& raw(u8 op, std::initializer_list<s32> bytes = {}, std::initializer_list<u32> words = {}) {
        // A third operand byte (+4) lies in the command's second word.
        const u32 length = std::max<u32>(1 + (u32)words.size(), bytes.size() > 2 ? 2 : 1);
        const anim_command c(ctx, at);
        c.set_opcode((s8)op);
        c.set_length((s8)length);
        u32 k = 2;
        // Operands are cut to their low byte, so -1 is stored as 0xff.
        for (s32 b : bytes) guest_write8(ctx, at + k++, (u8)b);
        u32 w = 4;
        for (u32 v : words) {
            guest_write32(ctx, at + w, v);
            w += 4;
        }
        at += 4 * length;
        return *this;
    }
    stream_builder& half(u32 handler, s32 h, std::initializer_list<u32> words = {}) {
        // raw moves the cursor on, so the command's address is kept for writing the halfword
        // afterwards.
        const u32 command = at;
        raw(opcode_of(handler), {}, words);
        anim_command(ctx, command).set_h2((s16)h);
        return *this;
    }
    stream_builder& end() { return raw(0); }
};

// Each fixture has a machine of its own, so a test can build a fresh one for each case. Tracks and
// animations must be filled in before start; a test that only steps may set the part's fields by
// hand instead.
struct anim_fixture {
    game_machine m;
    // Must follow m and precede the records below: members are initialised in this order, and the
    // records take ctx.
    guest_context& ctx = m.ctx;
    static constexpr u32 object_at = 0x80100000, class_at = 0x80101000, entity_at = 0x80101200;
    static constexpr u32 set_at = 0x80102000, holder_at = 0x80103000, skeleton_at = 0x80103100;
    static constexpr u32 keys_at = 0x80103200, bones_at = 0x80103400;
    static constexpr u32 list_at = 0x80104000, records_at = 0x80105000;
    static constexpr u32 resource_base = 0x80106000, track_sets = 0x80106100, tracks_at = 0x80106200;
    static constexpr u32 frames_at = 0x80107000, motion_at = 0x80108000, streams_at = 0x80109000;
    static constexpr u32 view_item_at = 0x8010a000;
    game_object o{ctx, object_at};
    class_descriptor cls{ctx, class_at};
    part_set set{ctx, set_at};
    u32 part_count;

    explicit anim_fixture(u32 parts = 3) : part_count(parts) {
        stub_at<archive_entry_address>(resource_base);
        stub_at<hierarchy_update_matrices>(0);
        anim_resource(ctx, resource_base).set_track_sets(track_sets);
        track_set_record(ctx, track_sets).set_tracks(tracks_at);
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        entity_record(ctx, entity_at).set_type(5);
        cls.set_anim_resource(1);
        o.set_part_set(set_at);
        o.set_model_instance(holder_at);
        o.set_motion(motion_at);
        // 0xff marks a free request slot. It differs from the 0 that a cleared slot holds, so
        // tests can tell the two apart.
        o.set_anim_request(0, 0xff);
        o.set_anim_request(1, 0xff);
        model_instance(ctx, holder_at).set_skeleton(skeleton_at);
        model_instance(ctx, holder_at).set_view_item(view_item_at);
        skeleton_record sk(ctx, skeleton_at);
        sk.set_bone_count(8);
        sk.set_bones(bones_at);
        sk.set_parts(keys_at);
        set.set_value_a(4096);
        // The parts lie right behind a 20-byte header, 120 bytes apart; part() computes the same
        // addresses.
        set.set_first_part(set_at + 20);
        set.set_part_count(parts);
        set.set_animations(list_at);
        // An empty list is just its end mark. anim() searches for this word, so it has to be in
        // place before the first animation is added.
        guest_write32(ctx, list_at, 0xffffffff);
        for (u32 i = 0; i < parts; ++i) {
            part(i).set_anim_id(0xffff);
            part(i).set_flags(part_bits::stopped | part_bits::passed_end | part_bits::stream_ended);
        }
        // Entry i of the guest table serves opcode 2 + i, matching opcode_of.
        for (u32 i = 0; i < 76; ++i) guest_write32(ctx, anim_command_table + 4 * i, anim_handlers[i]);
        const u32 checks[6] = {0x800234b8, 0x800234e0, 0x800234c4, 0x800234ec, 0x80023508, 0x80023530};
        for (u32 i = 0; i < 6; ++i) guest_write32(ctx, wait_check_table + 4 * i, checks[i]);
    }
    // The result is a view of guest memory, so a part fetched before a step shows the values after
    // it.
    anim_part part(u32 i) { return anim_part(ctx, set_at + 20 + 120 * i); }
    bone_record bone(u32 i) { return bone_record(ctx, bones_at + 112 * i); }

    // Track k: first bone, bone count, frames (frame table word f = f << 12
    // unless given), keys.
    track_entry track(u32 k, u32 first_bone, u32 bones, u32 frames, u32 keys = 0) {
        track_entry t(ctx, tracks_at + 24 * k);
        t.set_first_bone((u16)first_bone);
        t.set_bone_count((u16)bones);
        t.set_frame_count((u16)frames);
        t.set_key_count((u16)keys);
        // Each track has 0x400 bytes: 0x300 for frame words, then the key ids. That allows 192
        // frames, and tracks 0 to 3 before motion_at is reached. Key ids are not filled here; a
        // test that blends keys writes them.
        t.set_frames(frames_at + 0x400 * k);
        t.set_key_ids(frames_at + 0x400 * k + 0x300);
        for (u32 f = 0; f < frames; ++f) guest_write32(ctx, t.frames() + 4 * f, f << 12);
        return t;
    }
    // Animation `id` on track `kind` (entered in the list in call order).
    anim_record anim(u32 id, u32 kind, u32 flags, u32 priority, u32 rate = 4096, u32 commands = 0) {
        u32 n = 0;
        while (guest_read32(ctx, list_at + 8 * n) != 0xffffffff) ++n;
        // The record's place follows from the id, not from the list position. With 0x40 bytes
        // each, ids up to 63 stay below resource_base.
        anim_record r(ctx, records_at + 0x40 * id);
        r.set_flags((u16)flags);
        r.set_kind((u8)kind);
        r.set_priority((u8)priority);
        r.set_resource(7);
        r.set_track_set(0);
        r.set_default_rate((u16)rate);
        r.set_commands(commands);
        guest_write32(ctx, list_at + 8 * n, id);
        guest_write32(ctx, list_at + 8 * n + 4, r.at);
        // The new id has overwritten the old end mark, so the mark is written again behind the
        // entry.
        guest_write32(ctx, list_at + 8 * n + 8, 0xffffffff);
        return r;
    }
    u32 track_at(u32 k) const { return tracks_at + 24 * k; }
    void start(u32 id, u32 part_index, u32 takeover = 0, s32 rate = 0) {
        // Four arguments travel in registers and the fifth, the rate, on the guest stack, which
        // needs this frame. Rate 0 makes the start use the record's default rate.
        guest_frame f(ctx, 24);
        call<object_anim_start>(ctx, o.at, id, part_index, takeover, (u32)rate);
    }
    // One call is one frame. Part 0 is stepped before the later parts, which lets a deferred start
    // fire in the same call that moves its master.
    void step() { call<anim_parts_step>(ctx, o.at); }
};

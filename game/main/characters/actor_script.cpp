// The actor script language: a small register machine run once per frame
// on a scripted actor's 21 registers and on fields of the actor and its
// object, with calls and returns between scripts, waits and native calls.
// Scripts are game data: every table index, register and call depth is
// checked, and a bad one ends the script's main code with a log line.
#include "game/library/format.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/actor_record.h"
#include "game/records/actor_script_record.h"
#include "game/records/entity_record.h"
#include "game/records/level_entry.h"
#include "game/records/object_event.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// These three opcodes are compared by number and not through script_command_table: the if_test
// skip looks for the first, actor_script_execute for the other two. They must stay in step with
// the table's numbering.
constexpr u32 joiner_opcode = 21, precall_opcode_a = 22, precall_opcode_b = 23;
// goto_script and call_script only leave one of these values in script_request. actor_script_step
// acts on it after the script code has stopped, so script and position are not replaced under a
// running instruction.
constexpr u32 request_none = 0, request_start = 1, request_call = 2, request_return = 3;
// Counted for each actor_script_execute call, so main code and frame code have 20000 each. The
// if_test skip uses the same number to bound its loop.
constexpr u32 frame_budget = 20000;  // instructions one actor may run in one frame
constexpr u16 event_delete = 3;
constexpr u32 flags_b_killed = 0x1;
constexpr u32 lookup_live_only = 2;

// The object reference command's frame: the kind word object_lookup fills in.
struct lookup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_FIELD(u32, kind, 16);
    using guest_record::guest_record;
};

// n counts the operand words, r the operand specifiers, c asks for a condition test and i marks an
// immediate form. w is indexed from 1, so w[1] is the first operand word, and entries past n stay
// 0.
struct decoded {
    u32 word, n, r, c, i, opcode, spec[3], imm, next, w[8];
};

// Result of an instruction: continue at `next`, or leave the frame.
struct outcome {
    bool exit;
    // With exit set this is where the code resumes: 0 ends it, p repeats the same instruction and
    // d.next goes on behind it.
    u32 position;
};

// The state of one actor_script_execute call. Registers live in the actor record and outlast it,
// while the flag and the operands start from zero each time, so nothing in f or op survives a wait
// or a yield.
struct machine {
    guest_context& ctx;
    actor_record a;
    game_object cur;
    // Changed only by an instruction with c set. Instructions without it, such as end or
    // assertion, read the last result, and a nonzero value of whatever size counts as true.
    u32 f = 0;          // the condition flag
    bool failed = false;
    // Only the first r operands are loaded for an instruction. The others keep the address and
    // value an earlier instruction of the same run left there, so a one-operand instruction can
    // still read the op[1] of the one before it.
    u32 addr[3] = {0, 0, 0};
    u32 op[3] = {0, 0, 0};

    // This only logs and marks the failure. The caller still has to return, and
    // actor_script_execute checks the mark after loading operands, after the condition and after
    // the command.
    void fail(const char* what, u32 value, u32 p) {
        log_printf("actor script: %s %u at %08x of actor %08x, main code ended\n", what, value, p, a.at);
        failed = true;
    }
    u32 reg(u32 k) const { return (u32)a.reg(k); }
    void set_reg(u32 k, u32 v) const { a.set_reg(k, (s32)v); }
    // Memory and the loaded value change together, so the command sees the result of a condition
    // that wrote its operand. A second operand naming the same address keeps the value it was
    // loaded with.
    void write_op(u32 k, u32 v) { guest_write32(ctx, addr[k], v); op[k] = v; }

    // The address of the operand a specifier names, 0 when it names none.
    u32 operand_address(u32 spec, u32 p) {
        if (spec >= script_operand_table.count) {
            fail("operand specifier", spec, p);
            return 0;
        }
        const u32 resolver = script_operand_table(ctx, spec);
        const u32 entity = cur.at != 0 ? cur.entity() : 0;
        switch (resolver) {
        case script_operand_handler::script_register:
            // The specifier itself is the register number, so the register entries of the operand
            // table have to sit at the indexes below script_register_count: specifier 16 is
            // register 16.
            if (spec >= script_register_count) {
                fail("register", spec, p);
                return 0;
            }
            return a.reg_address(spec);
        case script_operand_handler::flags_e: return cur.flags_e_address();
        case script_operand_handler::flags_a: return cur.flags_a_address();
        case script_operand_handler::flags_b: return cur.flags_b_address();
        case script_operand_handler::entity_word_0: return entity + 52;
        case script_operand_handler::entity_word_1: return entity + 56;
        case script_operand_handler::entity_word_2: return entity + 60;
        case script_operand_handler::entity_word_3: return entity + 64;
        case script_operand_handler::target: return a.target_address();
        case script_operand_handler::zero: return script_zero_operand.address;
        case script_operand_handler::call_depth: return a.call_depth_address();
        case script_operand_handler::private_block: return cur.private_block_address();
        case script_operand_handler::distance: return a.distance_address();
        case script_operand_handler::flags_c: return cur.flags_c_address();
        case script_operand_handler::flags_d: return cur.flags_d_address();
        case script_operand_handler::track_flags: return a.track_flags_address();
        default: fail("operand resolver", resolver, p); return 0;
        }
    }

    // Truth is returned as a nonzero word, not as 1: bit_set gives the masked bit and different
    // gives the difference. The right-hand side arrives in imm, where actor_script_execute has put
    // either the immediate or op[1].
    u32 condition(const decoded& d, u32 p) {
        if (d.spec[2] >= script_condition_table.count) {
            fail("condition", d.spec[2], p);
            return 0;
        }
        // Bit numbers are cut to five bits to keep the shifts inside a 32-bit word, so 35 tests
        // bit 3.
        const u32 rhs = d.imm, b = rhs & 31;
        const s32 o1 = (s32)op[0], r = (s32)rhs;
        switch (script_condition_table(ctx, d.spec[2])) {
        case script_condition_handler::none: return 0;
        case script_condition_handler::always: return 1;
        case script_condition_handler::non_zero: return op[0];
        case script_condition_handler::zero: return op[0] == 0;
        case script_condition_handler::bit_set: return op[0] & (1u << b);
        case script_condition_handler::bit_clear: return ~op[0] & (1u << b);
        // Tests the bit and consumes it: with 10 in the operand and bit 3, 2 is written back and
        // the result is 1, so the next test finds the bit clear.
        case script_condition_handler::bit_set_taken:
            if (op[0] & (1u << b)) {
                write_op(0, op[0] & ~(1u << b));
                return 1;
            }
            return 0;
        // The same consuming test with the result reversed: a set bit is cleared and gives 0, a
        // clear bit gives 1.
        case script_condition_handler::bit_clear_taken:
            if (op[0] & (1u << b)) {
                write_op(0, op[0] & ~(1u << b));
                return 0;
            }
            return 1;
        case script_condition_handler::equal: return op[0] == rhs;
        case script_condition_handler::different: return op[0] - rhs;
        case script_condition_handler::less: return o1 < r;
        case script_condition_handler::greater: return o1 > r;
        case script_condition_handler::less_or_equal: return o1 <= r;
        case script_condition_handler::greater_or_equal: return o1 >= r;
        case script_condition_handler::any_bit: return op[0] & rhs;
        default: fail("condition handler", script_condition_table(ctx, d.spec[2]), p); return 0;
        }
    }

    u32 native(u32 routine, u32 a0, u32 a1, u32 a2, u32 a3) { return call_address(ctx, routine, a0, a1, a2, a3); }

    outcome run(const decoded& d, u32 p);
};

// An instruction is a code word and up to seven operand words that follow it.
decoded decode(guest_context& ctx, u32 p) {
    decoded d{};
    d.word = guest_read32(ctx, p);
    d.n = d.word & 7;
    d.r = (d.word >> 3) & 3;
    d.c = (d.word >> 5) & 1;
    d.i = (d.word >> 6) & 1;
    d.opcode = (d.word >> 7) & 63;
    for (u32 k = 0; k < 3; ++k) d.spec[k] = (d.word >> (13 + 6 * k)) & 63;
    // The immediate is what lies above the last specifier: from bit 13 with no specifier, 19 with
    // one, 25 with two. With three it starts at bit 30, which the third specifier also covers, and
    // can only be 0 to 3.
    d.imm = d.word >> (d.r == 3 ? 30 : 13 + 6 * d.r);
    // Four bytes for the code word and four for each operand word: n = 2 at 0x1000 continues at
    // 0x100c.
    d.next = p + 4 + 4 * d.n;
    for (u32 k = 1; k <= d.n; ++k) d.w[k] = guest_read32(ctx, p + 4 * k);
    return d;
}

// The caller has already checked the opcode against the table, loaded the operands and evaluated
// the condition, so d.imm may hold the condition's right-hand side instead of the encoded
// immediate.
outcome machine::run(const decoded& d, u32 p) {
    const outcome go{false, d.next};
    const u32 handler = script_command_table(ctx, d.opcode);
    const u32 imm = d.imm;
    switch (handler) {
    case script_command_handler::end:
        // Ends for good, with position 0, only if the flag is set; otherwise the script runs past
        // it. The unconditional end is the zero code word, which never gets here.
        return f ? outcome{true, 0} : go;
    case script_command_handler::set: {
        if (d.i == 0) {
            write_op(0, d.w[1]);
        } else if (d.r + d.n == 1) {
            // Reached with one specifier and no operand word. Without a condition the immediate
            // then has 13 bits, so constants from 0 to 8191 need no word of their own.
            write_op(0, imm);
        } else {
            // In the remaining forms the immediate picks the width and sign of a load, and the
            // address is the first operand word or, without one, the second operand.
            const u32 address = d.n > 0 ? d.w[1] : op[1];
            if (imm >= script_load_kind_table.count) {
                fail("load kind", imm, p);
                return {true, 0};
            }
            u32 v = 0;
            switch (script_load_kind_table(ctx, imm)) {
            // The signed kinds extend the sign to the full word: 0xff loads as 0xffffffff here and
            // as 255 in the unsigned case.
            case script_load_handler::signed_byte: v = (u32)(s32)(s8)guest_read8(ctx, address); break;
            case script_load_handler::byte: v = guest_read8(ctx, address); break;
            case script_load_handler::signed_half: v = (u32)(s32)(s16)guest_read16(ctx, address); break;
            case script_load_handler::half: v = guest_read16(ctx, address); break;
            case script_load_handler::word: v = guest_read32(ctx, address); break;
            default: fail("load handler", script_load_kind_table(ctx, imm), p); return {true, 0};
            }
            write_op(0, v);
        }
        return go;
    }
    case script_command_handler::native_call:
        if (d.n == 0) return go;
        if (d.r > 0 && d.n == 2) {
            // With specifiers and exactly one word after the routine, that word is the first
            // argument and the operands follow. The result goes to register 16, not to an operand.
            set_reg(16, native(d.w[1], d.w[2], op[0], op[1], op[2]));
        } else if (d.r > 0) {
            // In the other forms with specifiers the first operand receives the result, so the
            // arguments start at the second, and registers 10 and 11 fill the last two.
            write_op(0, native(d.w[1], op[1], op[2], reg(10), reg(11)));
        } else if (d.w[1] != 0) {
            u32 args[4];
            // Arguments that have no operand word come from registers 8 to 11: with n = 3 the call
            // gets w[2], w[3], register 10 and register 11.
            for (u32 k = 0; k < 4; ++k) args[k] = k + 2 <= d.n && k < 4 ? d.w[k + 2] : reg(8 + k);
            set_reg(16, native(d.w[1], args[0], args[1], args[2], args[3]));
        }
        return go;
    case script_command_handler::if_test: {
        bool runs;
        if (d.c) runs = f != 0;
        else if (d.i == 0) runs = op[0] == d.w[1];
        else {
            runs = (op[0] & d.w[1]) != 0;
            // A nonzero immediate makes the test consume the masked bits, so the same event does
            // not pass it twice.
            if (runs && imm != 0) write_op(0, op[0] & ~d.w[1]);
        }
        if (runs) return go;
        u32 q = d.next;
        // A failed test skips a run of joiner instructions and the first instruction behind them:
        // for joiner, joiner, X, Y it continues at Y. Each one is decoded because its length
        // depends on its operand words.
        for (u32 guard = 0; guard < frame_budget; ++guard) {
            const decoded s = decode(ctx, q);
            q = s.next;
            if (s.word == 0 || s.opcode != joiner_opcode) {
                if (s.word == 0) return {false, q - 4};  // never skip past the end word
                return {false, q};
            }
        }
        fail("joined statement too long", 0, p);
        return {true, 0};
    }
    case script_command_handler::jump:
        // The return address is stored even if the jump is not taken. op[0] was loaded before this
        // store, so a jump through register 20 still reaches the address left by the previous
        // jump.
        set_reg(20, d.next);
        if (d.c) return {false, f ? d.w[1] : d.next};
        return {false, d.r > 0 ? op[0] : d.w[1]};
    case script_command_handler::add:
    case script_command_handler::sub: {
        const bool add = handler == script_command_handler::add;
        auto apply = [&](u32 x, u32 y) { return add ? x + y : x - y; };
        // The source depends on the form: an immediate, or one specifier, changes op[0] in place,
        // by 1 if no amount is given. Three specifiers combine op[1] and op[2]. With two, an
        // operand word is applied to op[1], otherwise op[1] is applied to op[0]: 7 and 3 subtract
        // to 4.
        if (d.i) write_op(0, apply(op[0], imm));
        else if (d.r == 1) write_op(0, apply(op[0], d.n > 0 ? d.w[1] : 1));
        else if (d.r == 3) write_op(0, apply(op[1], op[2]));
        else if (d.r == 2) write_op(0, d.n > 0 ? apply(op[1], d.w[1]) : apply(op[0], op[1]));
        return go;
    }
    case script_command_handler::random: {
        // The 15-bit result is also the next seed, so the sequence is shared with all users of
        // game_random_seed. From seed 1 the result is 16838, and an immediate of 10 reduces it to
        // 8; an immediate of 0 skips the division.
        const u32 x = ((game_random_seed(ctx) * 1103515245u + 12345u) >> 16) & 0x7fff;
        game_random_seed.set(ctx, x);
        write_op(0, d.i ? (imm == 0 ? x : guest_udiv(x, imm).rem) : x);
        return go;
    }
    case script_command_handler::move: write_op(0, op[1]); return go;
    case script_command_handler::exchange: {
        // Both values are copied first because write_op also replaces op[1].
        const u32 a0 = op[0], a1 = op[1];
        write_op(1, a0);
        write_op(0, a1);
        return go;
    }
    case script_command_handler::store: {
        const u32 address = d.n > 0 ? d.w[1] : op[1];
        if (imm >= script_store_kind_table.count) {
            fail("store kind", imm, p);
            return {true, 0};
        }
        switch (script_store_kind_table(ctx, imm)) {
        case script_store_handler::byte: guest_write8(ctx, address, op[0]); break;
        case script_store_handler::half: guest_write16(ctx, address, op[0]); break;
        case script_store_handler::word: guest_write32(ctx, address, op[0]); break;
        default: fail("store handler", script_store_kind_table(ctx, imm), p); return {true, 0};
        }
        return go;
    }
    case script_command_handler::wait: {
        // The counter is -1 when no wait is running, -2 for a wait that ends by its condition
        // alone, and otherwise the frames left. The flag is cleared on each pass, so it is set
        // only when a count has run out.
        u32 e = cur.flags_e() & ~actor_flag_e::wait_ran_out;
        s32 counter = a.wait_counter();
        bool counting = true;
        s32 n = 0;
        if (counter == -2) {
            counting = false;
        } else if (counter == -1) {
            if (d.n >= 2) n = (s32)d.w[2];
            else if (!d.c && d.i) n = (s32)imm;
            else {
                counter = -2;
                counting = false;
            }
        } else {
            n = counter;
        }
        if (counting) {
            // A count of 2 stores 1, then 0, stopping the code in two frames, and passes here in
            // the third. A count of 0 passes at once.
            if (n == 0) {
                a.set_wait_counter(-1);
                cur.set_flags_e(e | actor_flag_e::wait_ran_out);
                return go;
            }
            counter = n - 1;
        }
        if (!d.c || f) {
            a.set_wait_counter((s16)counter);
            cur.set_flags_e(e);
            // Resuming at p runs the same instruction again next frame, which evaluates its
            // condition afresh.
            return {true, p};
        }
        // The condition no longer holds, so the wait ends early. The counter must go back to -1,
        // or the next wait would take up the rest of this count.
        a.set_wait_counter(-1);
        cur.set_flags_e(e);
        return go;
    }
    case script_command_handler::yield:
        // Continues behind itself next frame; with a condition that does not hold it does not stop
        // at all.
        if (!d.c || f) return {true, d.next};
        return go;
    case script_command_handler::goto_script:
    case script_command_handler::call_script: {
        const bool go_to = handler == script_command_handler::goto_script;
        u32 target = 0, request = go_to ? request_start : request_call;
        // The target is an operand, an operand word or an entry of the level's pointer table. A
        // call_script with none of these is the return to the calling script.
        if (d.r == 1) target = op[0];
        else if (d.n == 1) target = d.w[1];
        else if (go_to || d.i) target = call<level_table_get>(ctx, imm);
        else request = request_return;
        script_request.set(ctx, request);
        script_request_target.set(ctx, target);
        return {true, d.next};
    }
    case script_command_handler::mul: {
        const u32 m = d.i ? imm : (d.n > 0 ? d.w[1] : op[2]);
        write_op(0, (u32)((s32)op[1] * (s32)m));
        return go;
    }
    case script_command_handler::div:
    case script_command_handler::mod: {
        const u32 dv = d.i ? imm : (d.n > 0 ? d.w[1] : op[2]);
        const guest_quotient q = guest_sdiv((s32)op[1], (s32)dv);
        write_op(0, (u32)(handler == script_command_handler::div ? q.quot : q.rem));
        return go;
    }
    case script_command_handler::bit_and:
    case script_command_handler::bit_or:
    case script_command_handler::bit_xor: {
        auto apply = [&](u32 x, u32 y) {
            if (handler == script_command_handler::bit_and) return x & y;
            return handler == script_command_handler::bit_or ? (x | y) : (x ^ y);
        };
        if (d.i) {
            const u32 bit = 1u << (imm & 31);
            // An immediate is a bit number, not a mask, and bit_and clears that bit: 15 with
            // immediate 3 becomes 7, while bit_or sets it and bit_xor flips it.
            write_op(0, handler == script_command_handler::bit_and ? (op[0] & ~bit) : apply(op[0], bit));
        } else if (d.r == 3) write_op(0, apply(op[1], op[2]));
        else if (d.r == 2) write_op(0, d.n > 0 ? apply(op[1], d.w[1]) : apply(op[0], op[1]));
        else if (d.r == 1 && d.n > 0) write_op(0, apply(op[0], d.w[1]));
        return go;
    }
    case script_command_handler::bit_not: write_op(0, d.r == 1 ? ~op[0] : ~op[1]); return go;
    case script_command_handler::shift_left:
    case script_command_handler::shift_right: {
        auto apply = [&](u32 x, u32 s) {
            // The right shift keeps the sign, so -8 shifted by 1 is -4.
            return handler == script_command_handler::shift_left ? guest_sll(x, s) : (u32)guest_sra((s32)x, s);
        };
        if (d.r == 1) write_op(0, apply(op[0], imm));
        else if (d.r == 3) write_op(0, apply(op[1], op[2]));
        else if (d.r == 2) write_op(0, d.i ? apply(op[1], imm) : apply(op[0], op[1]));
        return go;
    }
    case script_command_handler::object_ref: {
        const u32 ref = d.n > 0 ? d.w[1] : op[2];
        u32 obj = 0, ent = 0;
        // References of the form 0x7fffxxxx are not looked up: low digit f is the player, e the
        // current object, and other digits give 0. For example 0x7fff000f names the player.
        if ((ref & 0xffff0000) == 0x7fff0000) {
            if ((ref & 0xf) == 0xf) obj = player_object(ctx);
            else if ((ref & 0xf) == 0xe) obj = current_object(ctx);
            ent = obj != 0 ? game_object(ctx, obj).entity() : 0;
        } else {
            guest_frame_of<lookup_frame> fr(ctx);
            obj = call<object_lookup>(ctx, ref, lookup_live_only, fr->kind_address());
            ent = obj != 0 ? game_object(ctx, obj).entity() : 0;
        }
        write_op(0, obj);
        if (d.r >= 2) write_op(1, ent);
        return go;
    }
    case script_command_handler::target:
        a.set_target_ref(d.r == 0 ? d.w[1] : op[0]);
        // The old target is dropped together with its reference, so it is not used for the new
        // one.
        a.set_target(0);
        cur.set_flags_e(d.i ? (cur.flags_e() | actor_flag_e::target_list) : (cur.flags_e() & ~actor_flag_e::target_list));
        return go;
    case script_command_handler::anim: {
        // Without specifiers the immediate packs both values: the low eight bits are the id and
        // what lies above selects the channel, 0 being primary. 0x105 is id 5 on the secondary
        // channel.
        const u32 id = d.r == 0 ? imm & 0xff : op[0];
        const u32 secondary = d.r == 0 ? imm >> 8 : imm;
        if (secondary == 0) {
            a.set_primary_request((s16)id);
            cur.set_anim_request(0, (u16)id);
            cur.set_anim_request_flags(cur.anim_request_flags() | 1);
            cur.set_flags_e(cur.flags_e() & ~actor_flag_e::primary_done);
        } else {
            a.set_secondary_request((s16)id);
            cur.set_anim_request(1, (u16)id);
            cur.set_anim_request_flags(cur.anim_request_flags() | 2);
            cur.set_flags_e(cur.flags_e() & ~actor_flag_e::secondary_done);
        }
        return go;
    }
    case script_command_handler::send: {
        // Counts the parts supplied; with fewer than three there is no argument and 0 is sent.
        // Three operand words give object, message and argument in that order, and the reply goes
        // to register 16.
        const u32 big_r = d.r + d.n + d.i;
        const u32 id = d.n > 0 ? d.w[1] : op[0];
        const u32 message = d.i ? imm : (d.n >= 2 ? d.w[2] : op[1]);
        u32 arg = 0;
        if (big_r >= 3) {
            if (d.i) arg = (d.n >= 3 || d.r == 3) ? 0 : (d.n == 0 ? op[0] : op[1]);
            else arg = d.r == 3 ? op[2] : (d.n >= 3 ? d.w[3] : op[1]);
        }
        set_reg(16, call<object_send_message>(ctx, id, message, arg));
        return go;
    }
    case script_command_handler::delete_self: {
        if (cur.at != 0) {
            // The object is marked dead before the event is posted, so a receiver that looks at it
            // already finds health -1 and the killed flag.
            cur.set_health(-1);
            cur.set_flags_b(cur.flags_b() | flags_b_killed);
            const object_event ev = event_scratch(ctx);
            ev.set_type(event_delete);
            ev.set_source(cur.at);
            call<object_event_post>(ctx, ev.at, cur.at);
        }
        return {true, d.next};
    }
    case script_command_handler::set_param: a.set_script_param(d.n > 0 ? d.w[1] : op[0]); return go;
    case script_command_handler::assertion:
        if (f) return go;
        // fatal_error must not return: this case has no break and would run on into the default
        // one.
        fatal_error("actor script assertion at %08x of actor %08x (message at %08x)", p, a.at, d.w[1]);
    default:
        fail("command handler", handler, p);
        return {true, 0};
    }
}
}  // namespace

GUEST_FUNCTION(0x800131d0, level_table_get, (u32 index) -> u32) {
    u32 i = index & 0xff;
    charge(ctx, 12);
    // 255 stands for entry 0, and higher bits of the index are dropped, so 0x1ff also reads entry
    // 0.
    if (i == 255) i = 0;
    const u32 table = level_table(ctx, (u32)game_progress(ctx).level() % level_table.count).pointer_table();
    // The level's pointer table is a plain array of words.
    return guest_read32(ctx, table + 4 * i);
}

GUEST_FUNCTION(0x8001316c, actor_script_start, (u32 object, u32 script) -> void) {
    charge(ctx, 20);
    // The reset comes first so that the script, position and registers written below are what the
    // actor starts with.
    call<actor_reset>(ctx, object);
    const game_object o(ctx, object);
    if (o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    a.set_script(script);
    if (script != 0) {
        const u32 entry = actor_script(ctx, script).entry();
        a.set_position(entry);
        // Until the first jump, register 20 leads back to the script's entry.
        a.set_reg(20, (s32)entry);
    }
    a.set_reg(19, 0);
    a.set_reg(17, 0);
}

GUEST_FUNCTION(0x80013220, actor_script_call, (u32 object, u32 script) -> void) {
    charge(ctx, 14);
    const game_object o(ctx, object);
    if (o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    const u32 d = a.call_depth();
    if (d >= script_return_slots) {
        log_printf("actor script: call at depth %u of actor %08x refused, main code ended\n", d, a.at);
        // Position 0 stops the main code only. The script stays set, so actor_script_step keeps
        // running its frame code.
        a.set_position(0);
        return;
    }
    a.set_call_depth((u8)(d + 1));
    // The caller's script is saved before actor_script_start replaces it. Only the script is kept,
    // not the position: a call from depth 0 fills slot 0 and leaves depth 1.
    a.set_return_slot(d, a.script());
    call<actor_script_start>(ctx, object, script);
}

// Back to the calling script, which starts again from its entry.
GUEST_FUNCTION(0x80013268, actor_script_return, (u32 object) -> void) {
    charge(ctx, 14);
    const game_object o(ctx, object);
    if (o.actor() == 0) return;
    const actor_record a(ctx, o.actor());
    // Depth 0 means there is no caller, and a depth above the slot count would read past the
    // slots.
    if (a.call_depth() == 0 || a.call_depth() > script_return_slots) {
        log_printf("actor script: return at depth %u of actor %08x refused, main code ended\n", a.call_depth(), a.at);
        a.set_position(0);
        return;
    }
    const u32 d = a.call_depth() - 1u;
    a.set_call_depth((u8)d);
    const u32 h = a.return_slot(d);
    a.set_return_slot(d, 0);
    call<actor_script_start>(ctx, object, h);
}

GUEST_FUNCTION(0x800132b4, actor_script_step, () -> void) {
    const game_object cur(ctx, current_object(ctx));
    charge(ctx, 30);
    if (cur.actor() == 0) return;
    const actor_record a(ctx, cur.actor());
    if (a.script() == 0) return;
    // With the main code ended, actor_script_execute does not run here to clear the request, so
    // the other branch does it; a request left by another actor would otherwise be taken as this
    // one's.
    if (a.position() != 0)
        a.set_position(call<actor_script_execute>(ctx, a.at, a.position()));
    else
        script_request.set(ctx, request_none);
    // The frame code starts from its beginning each frame, as the returned position is dropped. It
    // is skipped when the main code made a request, since actor_script_execute would clear that
    // request on entry.
    if (script_request(ctx) == request_none && a.script() != 0)
        call<actor_script_execute>(ctx, a.at, actor_script(ctx, a.script()).frame_code());
    // Register 17 is a countdown in frames that stops at 0: a script that sets 3 reads 2, 1 and 0
    // in the next frames.
    if (a.reg(17) > 0) a.set_reg(17, a.reg(17) - 1);
    // The low half of register 18 lasts for one frame and the high half stays: 0x50003 becomes
    // 0x50000. Both code runs come before this, so both can read the low half.
    a.set_reg(18, (s32)((u32)a.reg(18) & 0xffff0000));
    switch (script_request(ctx)) {
    case request_start: call<actor_script_start>(ctx, cur.at, script_request_target(ctx)); break;
    case request_call: call<actor_script_call>(ctx, cur.at, script_request_target(ctx)); break;
    case request_return: call<actor_script_return>(ctx, cur.at); break;
    default: break;
    }
}

GUEST_FUNCTION(0x800133cc, actor_script_execute, (actor_record actor, u32 position) -> u32) {
    machine mc{ctx, actor, game_object(ctx, current_object(ctx))};
    u32 p = position;
    charge(ctx, 20);
    script_request.set(ctx, request_none);
    script_request_target.set(ctx, 0);
    u32 result = 0;
    for (u32 count = 0;; ++count) {
        // Stops a script that loops without a wait from hanging the frame. The position is kept,
        // so main code goes on from the same instruction.
        if (count == frame_budget) {
            log_printf("actor script: actor %08x ran %u instructions in one frame, resumes next frame\n", mc.a.at,
                       frame_budget);
            result = p;
            break;
        }
        charge(ctx, 16);
        // Commands may write to the zero operand; resetting it here makes it read as 0 for the
        // next instruction.
        script_zero_operand.set(ctx, 0);
        const decoded d = decode(ctx, p);
        if (d.word == 0) {
            result = 0;
            break;
        }
        if (d.opcode >= script_command_table.count) {
            mc.fail("opcode", d.opcode, p);
            result = 0;
            break;
        }
        // The native call runs before the operands are loaded, so an operand or condition naming
        // register 16 sees its result.
        if (d.n > 0 && (d.opcode == precall_opcode_a || d.opcode == precall_opcode_b) && d.w[1] != 0)
            mc.set_reg(16, mc.native(d.w[1], mc.reg(8), mc.reg(9), mc.reg(10), mc.reg(11)));
        for (u32 k = 0; k < d.r && !mc.failed; ++k) {
            mc.addr[k] = mc.operand_address(d.spec[k], p);
            mc.op[k] = mc.addr[k] != 0 ? guest_read32(ctx, mc.addr[k]) : 0;
        }
        if (mc.failed) {
            result = 0;
            break;
        }
        decoded dd = d;
        // The right-hand side of the test is six immediate bits or op[1]. The mask is needed
        // because the condition number lies above them: with one specifier the immediate is bits
        // 19 to 24 and the condition bits 25 to 30. The command later gets this same value as its
        // immediate.
        if (d.c) {
            dd.imm = d.i ? d.imm & 63 : mc.op[1];
            mc.f = 0;
            mc.f = mc.condition(dd, p);
            if (mc.failed) {
                result = 0;
                break;
            }
        }
        const outcome o = mc.run(dd, p);
        if (mc.failed) {
            result = 0;
            break;
        }
        if (o.exit) {
            result = o.position;
            break;
        }
        p = o.position;
    }
    return result;
}


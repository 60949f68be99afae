// The MIPS I interpreter for guest code without a recompiled body. It returns
// to native code at the first call or jump that reaches a function with a
// native entry, and at every return through ra.
//
// Code runs from decoded blocks (interpreter.h) by threaded dispatch: each
// record names the label of its handler, and every handler ends by jumping
// to the next record's. `cycles` is written at every block end; the pc and
// the shadow-ring entry only where something outside the interpreter can
// look: before every out-of-line call (memory slow paths, COP0 and COP2,
// SYSCALL and BREAK, fatal reports), calls, event checks and lookups (a
// block passed along a link leaves the ring as it was). What
// those see is exactly what an instruction-at-a-time interpreter shows: an
// instruction sees the cycles of the instructions before it, a delay slot
// sees its branch pair counted, and the ring holds the pc of the instruction
// (of the branch during its delay slot).
#include "runtime/core/interpreter.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>

#include "runtime/core/dispatch.h"
#include "runtime/core/events.h"
#include "runtime/core/function_table.h"
#include "runtime/core/memory.h"
#include "runtime/core/gte.h"

namespace {

inline u32 field_rs(u32 i) { return (i >> 21) & 31; }
inline u32 field_rt(u32 i) { return (i >> 16) & 31; }
inline u32 field_rd(u32 i) { return (i >> 11) & 31; }
inline u32 field_shamt(u32 i) { return (i >> 6) & 31; }
inline u32 field_funct(u32 i) { return i & 63; }
inline u32 imm_zero(u32 i) { return i & 0xffff; }
inline u32 imm_sign(u32 i) { return (u32)(s32)(s16)(i & 0xffff); }

inline u32 fetch(u32 physical) {
    u32 w;
    std::memcpy(&w, guest_ram + physical, 4);
    return w;
}

inline bool is_branch(u32 i) {
    u32 op = i >> 26;
    if (op == 0) return field_funct(i) == 8 || field_funct(i) == 9;
    return op >= 1 && op <= 7;
}

// Executes one instruction that is not a branch or jump, straight from its
// word: the path of every instruction that leaves the interpreter's own
// state (slow memory paths, coprocessors, traps) and of the rare forms.
[[gnu::always_inline]] inline void execute(guest_context& ctx, u32 i, u32 pc) {
    u32* r = ctx.r;
    const u32 rs = field_rs(i), rt = field_rt(i), rd = field_rd(i);
    switch (i >> 26) {
    case 0:
        switch (field_funct(i)) {
        case 0: r[rd] = r[rt] << field_shamt(i); break;
        case 2: r[rd] = r[rt] >> field_shamt(i); break;
        case 3: r[rd] = (u32)((s32)r[rt] >> field_shamt(i)); break;
        case 4: r[rd] = r[rt] << (r[rs] & 31); break;
        case 6: r[rd] = r[rt] >> (r[rs] & 31); break;
        case 7: r[rd] = (u32)((s32)r[rt] >> (r[rs] & 31)); break;
        case 12: guest_syscall(ctx, pc); break;
        case 13: guest_break(ctx, pc); break;
        case 16: r[rd] = ctx.hi; break;
        case 17: ctx.hi = r[rs]; break;
        case 18: r[rd] = ctx.lo; break;
        case 19: ctx.lo = r[rs]; break;
        case 24: {
            s64 p = (s64)(s32)r[rs] * (s64)(s32)r[rt];
            ctx.lo = (u32)p;
            ctx.hi = (u32)((u64)p >> 32);
            break;
        }
        case 25: {
            u64 p = (u64)r[rs] * (u64)r[rt];
            ctx.lo = (u32)p;
            ctx.hi = (u32)(p >> 32);
            break;
        }
        case 26: guest_div(ctx, (s32)r[rs], (s32)r[rt]); break;
        case 27: guest_divu(ctx, r[rs], r[rt]); break;
        case 32:
        case 33: r[rd] = r[rs] + r[rt]; break;
        case 34:
        case 35: r[rd] = r[rs] - r[rt]; break;
        case 36: r[rd] = r[rs] & r[rt]; break;
        case 37: r[rd] = r[rs] | r[rt]; break;
        case 38: r[rd] = r[rs] ^ r[rt]; break;
        case 39: r[rd] = ~(r[rs] | r[rt]); break;
        case 42: r[rd] = (s32)r[rs] < (s32)r[rt]; break;
        case 43: r[rd] = r[rs] < r[rt]; break;
        default: guest_invalid_instruction(ctx, pc, i);
        }
        break;
    case 8:
    case 9: r[rt] = r[rs] + imm_sign(i); break;
    case 10: r[rt] = (s32)r[rs] < (s32)imm_sign(i); break;
    case 11: r[rt] = r[rs] < imm_sign(i); break;
    case 12: r[rt] = r[rs] & imm_zero(i); break;
    case 13: r[rt] = r[rs] | imm_zero(i); break;
    case 14: r[rt] = r[rs] ^ imm_zero(i); break;
    case 15: r[rt] = imm_zero(i) << 16; break;
    case 16:  // COP0
        if (rs == 0 && (i & 0x7ff) == 0)
            r[rt] = cop0_read(ctx, (int)rd);
        else if (rs == 4 && (i & 0x7ff) == 0)
            cop0_write(ctx, (int)rd, r[rt]);
        else if (rs == 16 && field_funct(i) == 16)
            cop0_rfe(ctx);
        else
            guest_invalid_instruction(ctx, pc, i);
        break;
    case 18:  // COP2
        if (i & (1u << 25))
            gte_command(ctx, i & 0x1ffffff);
        else if (rs == 0)
            r[rt] = gte_read_data(ctx, (int)rd);
        else if (rs == 2)
            r[rt] = gte_read_control(ctx, (int)rd);
        else if (rs == 4)
            gte_write_data(ctx, (int)rd, r[rt]);
        else if (rs == 6)
            gte_write_control(ctx, (int)rd, r[rt]);
        else
            guest_invalid_instruction(ctx, pc, i);
        break;
    case 32: r[rt] = (u32)(s32)(s8)guest_read8(ctx, r[rs] + imm_sign(i)); break;
    case 33: r[rt] = (u32)(s32)(s16)guest_read16(ctx, r[rs] + imm_sign(i)); break;
    case 34: guest_lwl(ctx, (int)rt, r[rs] + imm_sign(i)); break;
    case 35: r[rt] = guest_read32(ctx, r[rs] + imm_sign(i)); break;
    case 36: r[rt] = guest_read8(ctx, r[rs] + imm_sign(i)); break;
    case 37: r[rt] = guest_read16(ctx, r[rs] + imm_sign(i)); break;
    case 38: guest_lwr(ctx, (int)rt, r[rs] + imm_sign(i)); break;
    case 40: guest_write8(ctx, r[rs] + imm_sign(i), r[rt]); break;
    case 41: guest_write16(ctx, r[rs] + imm_sign(i), r[rt]); break;
    case 42: guest_swl(ctx, (int)rt, r[rs] + imm_sign(i)); break;
    case 43: guest_write32(ctx, r[rs] + imm_sign(i), r[rt]); break;
    case 46: guest_swr(ctx, (int)rt, r[rs] + imm_sign(i)); break;
    case 50: gte_write_data(ctx, (int)rt, guest_read32(ctx, r[rs] + imm_sign(i))); break;
    case 58: guest_write32(ctx, r[rs] + imm_sign(i), gte_read_data(ctx, (int)rt)); break;
    default: guest_invalid_instruction(ctx, pc, i);
    }
    r[0] = 0;
}

// Pairs of ops run by one dispatch: the most common neighbours in compiled
// code that fuse_pairs does not join otherwise.
#define INTERPRETER_PAIRS(X)                                                                         \
    X(sll, addu) X(sll, subu) X(addu, lw) X(addu, sll) X(addu, addu) X(or, or) X(slt, sw) X(sltu, slt) \
    X(lw, lw) X(lw, addiu) X(lw, sll) X(lw, or) X(lw, lui) X(lw, sw) X(sw, sw) X(sw, addiu) X(sw, or)  \
    X(addiu, addiu) X(addiu, slt) X(addiu, or) X(addiu, andi) X(addiu, sll) X(addiu, addu)           \
    X(addiu, lw) X(addiu, sw) X(or, sll) X(or, addiu) X(or, lw) X(addu, sw) X(addu, addiu)           \
    X(addu, sltu) X(addu, lb) X(addu, or) X(sll, sll) X(sll, srl) X(srl, sll) X(sll, or)             \
    X(lui, addiu) X(lui, addu) X(lui, or) X(andi, sltiu) X(andi, addiu) X(andi, andi) X(sltu, sw)    \
    X(subu, slt) X(slt, or) X(lb, addiu) X(lb, lb) X(lbu, addiu) X(mult, mflo) X(sra, addu)              \
    X(sltu, or) X(addiu, srl) X(srl, xor) X(addiu, mflo) X(mflo, addiu) X(xor, sll) X(andi, lw)          \
    X(lw, andi) X(sra, sll) X(sll, addiu) X(addu, slt) X(xor, andi) X(or, sw) X(andi, sll) X(subu, subu) \
    X(lb, sll) X(addu, lbu) X(mfhi, addu) X(sltu, subu) X(subu, sra) X(sra, mult) X(lbu, xor)

// ALU ops fused with the conditional branch after them: a BEQ or BNE, one
// going straight into its block's end, a side exit (after a delay slot that
// ran first, or that does nothing); and with a jump going straight into its
// block's end (its delay slot ran first).
#define INTERPRETER_BRANCH_FUSIONS(X) \
    X(addiu) X(addu) X(subu) X(or) X(and) X(xor) X(slt) X(sltu) X(slti) X(sltiu) X(andi) X(sll) X(srl) X(sra) X(lui)
#define INTERPRETER_JUMP_FUSIONS(X) X(addiu) X(addu) X(subu) X(or) X(sltu) X(sll) X(lui) X(andi)
// A BEQ or BNE and the op in its delay slot (an access, or an ALU op that
// writes a register the branch reads), then the block's end.
#define INTERPRETER_DELAY_FUSIONS(X)                                                                    \
    X(sw) X(sh) X(sb) X(lw) X(lh) X(lhu) X(lb) X(lbu) X(addiu) X(addu) X(subu) X(or) X(and) X(xor) X(nor) \
    X(sll) X(srl) X(sra) X(lui) X(andi) X(slt) X(sltu)
// Pairs ending in a load that also pass over the NOP after it, and a load,
// the NOP after it and the op after that.
#define INTERPRETER_LOAD_PAIRS(X) X(addu, lw) X(lw, lw) X(addiu, lw) X(or, lw) X(addu, lb) X(lb, lb)
#define INTERPRETER_LOAD_USES(X)                                                                        \
    X(lw, addiu) X(lw, addu) X(lw, subu) X(lw, sll) X(lw, srl) X(lw, sltu) X(lw, slt) X(lw, or) X(lw, and) \
    X(lw, andi) X(lw, lw) X(lw, sw) X(lw, xor) X(lbu, addu) X(lbu, sll) X(lbu, xor) X(lbu, andi)          \
    X(lb, addiu) X(lb, addu) X(lh, addu) X(lhu, addu)
// What the ops of pairs write (1 rd, 2 rt, 0 nothing) and read (1 rs, 2 rt):
// a pair whose second op reads what the first wrote takes it from a host
// register (the variants _s and _t), not back through the register file.
#define INTERPRETER_PAIR_OPS(X)                                                                        \
    X(addiu, 2, 1) X(addu, 1, 3) X(subu, 1, 3) X(or, 1, 3) X(and, 1, 3) X(xor, 1, 3) X(slt, 1, 3)       \
    X(sltu, 1, 3) X(sll, 1, 2) X(srl, 1, 2) X(sra, 1, 2) X(lui, 2, 0) X(andi, 2, 1) X(sltiu, 2, 1)       \
    X(mflo, 1, 0) X(mfhi, 1, 0) X(mult, 0, 3) X(lw, 2, 1) X(lb, 2, 1) X(lbu, 2, 1) X(lh, 2, 1) X(lhu, 2, 1) X(sw, 0, 3) \
    X(sb, 0, 3) X(sh, 0, 3)

// The handlers of the dispatch loop, each as HANDLER(name): its id h_name and
// its label l_name. The ids and the loop's label table are both made from this
// one list, so their orders cannot part.
#define INTERPRETER_HANDLERS                                                                           \
    HANDLER(nop) HANDLER(sll) HANDLER(srl) HANDLER(sra) HANDLER(sllv) HANDLER(srlv) HANDLER(srav)      \
    HANDLER(mfhi) HANDLER(mthi) HANDLER(mflo) HANDLER(mtlo) HANDLER(mult) HANDLER(multu) HANDLER(div)  \
    HANDLER(divu) HANDLER(addu) HANDLER(subu) HANDLER(and) HANDLER(or) HANDLER(xor) HANDLER(nor)       \
    HANDLER(slt) HANDLER(sltu) HANDLER(addiu) HANDLER(slti) HANDLER(sltiu) HANDLER(andi) HANDLER(ori)  \
    HANDLER(xori) HANDLER(lui) HANDLER(lb) HANDLER(lbu) HANDLER(lh) HANDLER(lhu) HANDLER(lw)           \
    HANDLER(sb) HANDLER(sh) HANDLER(sw) HANDLER(exact) HANDLER(exact_store)                            \
    HANDLER(beq) HANDLER(bne) HANDLER(blez) HANDLER(bgtz) HANDLER(bltz) HANDLER(bgez) HANDLER(bltzal)  \
    HANDLER(bgezal) HANDLER(j) HANDLER(jal) HANDLER(jr) HANDLER(jr_ra) HANDLER(jalr)                   \
    HANDLER(branch_in_delay) HANDLER(delay_outside_ram)                                                \
    /* An ALU op and the branch or jump after it (INTERPRETER_BRANCH_FUSIONS,                          \
       INTERPRETER_JUMP_FUSIONS), a branch and its delay slot's access. */                             \
    INTERPRETER_BRANCH_FUSIONS(FUSION_HANDLERS)                                                        \
    INTERPRETER_JUMP_FUSIONS(JUMP_FUSION_HANDLERS)                                                     \
    INTERPRETER_DELAY_FUSIONS(DELAY_FUSION_HANDLERS)                                                   \
    /* Pairs of ops in one dispatch (INTERPRETER_PAIRS), with the NOP after a                          \
       load, and a load, its NOP and the op after them. */                                             \
    INTERPRETER_PAIRS(PAIR_HANDLERS)                                                                   \
    INTERPRETER_LOAD_PAIRS(LOAD_PAIR_HANDLERS)                                                         \
    INTERPRETER_LOAD_USES(LOAD_USE_HANDLERS)                                                           \
    /* LUI and the ADDIU or ORI that completes its constant: both results known. */                    \
    HANDLER(lui_constant)                                                                              \
    /* An index scaled, added to a base and used as the address of a load or                          \
       store (with the NOP after a load), each value passed on in a host register. */                  \
    HANDLER(index_lw) HANDLER(index_lw_nop) HANDLER(index_lbu) HANDLER(index_lbu_nop)                  \
    HANDLER(index_lhu) HANDLER(index_lhu_nop) HANDLER(index_sw)                                        \
    /* A load and the NOP after it. */                                                                 \
    HANDLER(lb_nop) HANDLER(lbu_nop) HANDLER(lh_nop) HANDLER(lhu_nop) HANDLER(lw_nop)                  \
    /* A branch or jump straight into its block's end: its delay slot did                              \
       nothing or already ran before it (see order_delay_slot). */                                     \
    HANDLER(beq_end) HANDLER(bne_end) HANDLER(blez_end) HANDLER(bgtz_end) HANDLER(bltz_end)            \
    HANDLER(bgez_end) HANDLER(bltzal_end) HANDLER(bgezal_end) HANDLER(j_end) HANDLER(jal_end)          \
    HANDLER(jr_end) HANDLER(jr_ra_end) HANDLER(jalr_end)                                               \
    HANDLER(end_branch) HANDLER(end_branch_link) HANDLER(end_j) HANDLER(end_jal) HANDLER(end_jr_ra)    \
    HANDLER(end_jr) HANDLER(end_jalr) HANDLER(end_next)                                                \
    /* The end of an idle loop's block (see idle_candidate). */                                        \
    HANDLER(end_idle)                                                                                  \
    /* A conditional branch inside a block (a side exit): after its delay                              \
       slot, which ran before it (step 1), or that does nothing (step 2). */                           \
    HANDLER(beq_exit) HANDLER(bne_exit) HANDLER(blez_exit) HANDLER(bgtz_exit) HANDLER(bltz_exit)       \
    HANDLER(bgez_exit) HANDLER(beq_exit2) HANDLER(bne_exit2) HANDLER(blez_exit2) HANDLER(bgtz_exit2)   \
    HANDLER(bltz_exit2) HANDLER(bgez_exit2)
#define FUSION_HANDLERS(a)                                                                 \
    HANDLER(a##_beq) HANDLER(a##_bne) HANDLER(a##_beq_end) HANDLER(a##_bne_end)           \
    HANDLER(a##_beq_exit) HANDLER(a##_bne_exit) HANDLER(a##_beq_exit2) HANDLER(a##_bne_exit2)
#define JUMP_FUSION_HANDLERS(a) \
    HANDLER(a##_j_end) HANDLER(a##_jal_end) HANDLER(a##_jr_end) HANDLER(a##_jr_ra_end) HANDLER(a##_jalr_end)
#define DELAY_FUSION_HANDLERS(a) HANDLER(beq_##a) HANDLER(bne_##a)
// A pair's variants: the second op reads its registers from the file, or
// takes its rs (_s) or its rt (_t) from the first.
#define PAIR_HANDLERS(a, b) HANDLER(a##_##b) HANDLER(a##_##b##_s) HANDLER(a##_##b##_t)
#define LOAD_PAIR_HANDLERS(a, b) HANDLER(a##_##b##_nop) HANDLER(a##_##b##_nop_s) HANDLER(a##_##b##_nop_t)
#define LOAD_USE_HANDLERS(a, b) HANDLER(a##_nop_##b) HANDLER(a##_nop_##b##_s) HANDLER(a##_nop_##b##_t)

#define HANDLER(name) h_##name,
enum handler_id : u16 { INTERPRETER_HANDLERS handler_count };
#undef HANDLER

// One decoded instruction: the address of its handler label, register
// numbers and the extended immediate (or branch target).
struct decoded_op {
    const void* handler;
    u8 rs, rt, rd, sa;
    u32 imm;
};
static_assert(sizeof(decoded_op) == 16);

struct decoded_block;

// A block's way to one of its successors (the branch or jump target, or the
// address after the block or after the call it ends with). It holds while the
// code-change counter has not moved since it was made: the successor then
// still matches RAM and is still in the arena (a flush moves the counter),
// and a call target still has no native entry (only native code changes the
// function tables, and the counter moves after every native call).
struct block_link {
    decoded_block* to;
    const void* first;  // the handler of its first op
    u64 epoch;          // the code-change count when made; 0 never holds
};

// A side exit of a block: a conditional branch whose delay slot does nothing
// or runs before it; taken, the block ends there, else it goes on.
// Its op holds the record's offset in the block as its immediate.
struct block_exit {
    block_link link;  // to the branch target
    u32 target;
    u32 branch_pc;    // what the ring shows
    u16 cycles;       // the block's instructions up to the delay slot's end
    u8 backward;      // the target lies at or before the branch: an event check
    u8 spare[5];
};
static_assert(sizeof(block_exit) == 40);

// A block in the arena: this header, ops [op_count + 1] (the last one ends the
// block), then the guest words it was decoded from [word_count], then its
// side exits [exit_count] on an 8-byte boundary.
struct alignas(16) decoded_block {
    u32 pc;            // guest address of the first instruction, as reached
    u16 op_count;      // guest instructions, the delay slot included
    u16 word_count;    // words compared with RAM (one more when a delay slot holds a branch)
    u64 checked;       // code-change count at decoding or at the last compare
    u32 bytes;         // size in the arena
    u8 ends_in_branch; // the last op is a delay slot
    u8 exit_count;
    u8 spare[2];
    block_link link[2];  // [0] the branch, jump or call target; [1] the next address
    u32 last_pc;       // the branch (of a block ending in one), else the last instruction
    u32 after;         // the address after the block (a call's return address)
    decoded_op* ops() { return reinterpret_cast<decoded_op*>(this + 1); }
    u32* words() { return reinterpret_cast<u32*>(ops() + op_count + 1); }
    block_exit* exits() {
        return reinterpret_cast<block_exit*>((reinterpret_cast<uintptr_t>(words() + word_count) + 7) & ~uintptr_t(7));
    }
};
static_assert(sizeof(decoded_block) == 80);

constexpr u32 page_shift = 12;

// Register jumps and calls (switch tables, function pointers) find their
// target's block in a direct-mapped cache by target address; an entry holds
// under the same rule as a link.
constexpr u32 jump_cache_size = 1024;
// Side exits in one block at most (a block's branch ends it once they are used).
constexpr u32 block_exit_limit = 24;
constexpr u32 block_bytes_max = block_exit_limit * sizeof(block_exit) + 8 +
    sizeof(decoded_block) + (interpreter_block_limit + 1) * sizeof(decoded_op) + (interpreter_block_limit + 1) * 4 + 16;

alignas(64) u8 arena[interpreter_arena_bytes];
u32 arena_used;
u32 block_at[guest_ram_size / 4];  // arena offset + 1 of the block starting at each RAM word; 0 none
// The RAM words holding decoded code, one bit each (one spare word: a
// misaligned store's last byte); and, one byte each, those a store looks at
// after it writes: decoded code, the watched word (store_watch_address) and
// words watched before. The fast store path tests only the second.
u32 code_words[guest_ram_size / 128 + 1];
u8 store_look[guest_ram_size / 4];
u32 watch_seen;                    // store_watch_address when last looked at (marked when in RAM)
u64 code_epoch = 1;                // the code-change counter
u64 flush_count;                   // arena flushes: a block in hand stays valid while this holds
interpreter_block_counts counts;
const void* const* handler_labels; // published by the dispatch loop
bool watch_sp;                     // interpreter_watch_sp: instructions that write sp run exactly
block_link jump_cache[jump_cache_size];

inline bool word_bit(const u32* bits, u32 physical) {
    const u32 w = physical >> 2;
    return (bits[w >> 5] >> (w & 31)) & 1;
}
inline void set_word_bit(u32* bits, u32 physical) {
    const u32 w = physical >> 2;
    bits[w >> 5] |= 1u << (w & 31);
}

// Marks the watched word for the store path once store_watch_address has
// changed (the settings change it in host code: at start-up, between frames,
// from a mod). Called where host code may have run: at every entry to the
// interpreter and after every call out of it.
inline void watch_sync() {
    if (store_watch_address == watch_seen) [[likely]]
        return;
    watch_seen = store_watch_address;
    if (watch_seen && watch_seen <= guest_ram_mask) store_look[watch_seen >> 2] = 1;
}

void flush_blocks() {
    for (u32 at = 0; at < arena_used;) {
        auto* b = reinterpret_cast<decoded_block*>(arena + at);
        block_at[(b->pc & guest_ram_mask) >> 2] = 0;
        at += b->bytes;
    }
    arena_used = 0;
    std::memset(code_words, 0, sizeof code_words);
    std::memset(store_look, 0, sizeof store_look);
    if (watch_seen && watch_seen <= guest_ram_mask) store_look[watch_seen >> 2] = 1;
    ++flush_count;
    ++code_epoch;  // every link and every block in hand is gone
    ++counts.flushes;
}

decoded_op make(handler_id h, u32 rs = 0, u32 rt = 0, u32 rd = 0, u32 sa = 0, u32 imm = 0) {
    return decoded_op{handler_labels[h], (u8)rs, (u8)rt, (u8)rd, (u8)sa, imm};
}

// Decodes an instruction that is not a branch or jump. Writes to r0 that have
// no other effect become no-ops; everything that reaches beyond the
// registers and RAM keeps the word and runs through execute().
decoded_op decode(u32 i) {
    const u32 rs = field_rs(i), rt = field_rt(i), rd = field_rd(i), sa = field_shamt(i);
    if (watch_sp) [[unlikely]] {
        const u32 primary = i >> 26;
        const bool store = (primary >= 40 && primary <= 46) || primary == 58;
        if (!store && (primary == 0 ? rd : rt) == reg_sp) return make(h_exact);
    }
    auto alu_r = [&](handler_id h) { return rd ? make(h, rs, rt, rd, sa) : make(h_nop); };
    auto alu_i = [&](handler_id h, u32 imm) { return rt ? make(h, rs, rt, 0, 0, imm) : make(h_nop); };
    auto load = [&](handler_id h) { return rt ? make(h, rs, rt, 0, 0, imm_sign(i)) : make(h_exact); };
    switch (i >> 26) {
    case 0:
        switch (field_funct(i)) {
        case 0: return alu_r(h_sll);
        case 2: return alu_r(h_srl);
        case 3: return alu_r(h_sra);
        case 4: return alu_r(h_sllv);
        case 6: return alu_r(h_srlv);
        case 7: return alu_r(h_srav);
        case 16: return alu_r(h_mfhi);
        case 17: return make(h_mthi, rs);
        case 18: return alu_r(h_mflo);
        case 19: return make(h_mtlo, rs);
        case 24: return make(h_mult, rs, rt);
        case 25: return make(h_multu, rs, rt);
        case 26: return make(h_div, rs, rt);
        case 27: return make(h_divu, rs, rt);
        case 32:
        case 33: return alu_r(h_addu);
        case 34:
        case 35: return alu_r(h_subu);
        case 36: return alu_r(h_and);
        case 37: return alu_r(h_or);
        case 38: return alu_r(h_xor);
        case 39: return alu_r(h_nor);
        case 42: return alu_r(h_slt);
        case 43: return alu_r(h_sltu);
        default: return make(h_exact);  // SYSCALL, BREAK, reserved
        }
    case 8:
    case 9: return alu_i(h_addiu, imm_sign(i));
    case 10: return alu_i(h_slti, imm_sign(i));
    case 11: return alu_i(h_sltiu, imm_sign(i));
    case 12: return alu_i(h_andi, imm_zero(i));
    case 13: return alu_i(h_ori, imm_zero(i));
    case 14: return alu_i(h_xori, imm_zero(i));
    case 15: return alu_i(h_lui, imm_zero(i) << 16);
    case 32: return load(h_lb);
    case 33: return load(h_lh);
    case 35: return load(h_lw);
    case 36: return load(h_lbu);
    case 37: return load(h_lhu);
    case 40: return make(h_sb, rs, rt, 0, 0, imm_sign(i));
    case 41: return make(h_sh, rs, rt, 0, 0, imm_sign(i));
    case 43: return make(h_sw, rs, rt, 0, 0, imm_sign(i));
    case 42:
    case 46:
    case 58: return make(h_exact_store, rs, rt, 0, 0, imm_sign(i));  // SWL, SWR, SWC2
    default: return make(h_exact);  // COP0, COP2, LWL, LWR, LWC2, reserved
    }
}

// The branch itself (before its delay slot) and the op that ends the block
// after the delay slot. `pc` is the branch's address.
void decode_branch(u32 i, u32 pc, decoded_op& branch, decoded_op& end) {
    const u32 op = i >> 26, rs = field_rs(i), rt = field_rt(i);
    const u32 target = pc + 4 + (imm_sign(i) << 2);
    const u32 backward = target <= pc;
    if (op == 2 || op == 3) {
        const u32 jump = ((pc + 4) & 0xf0000000u) | ((i & 0x3ffffff) << 2);
        branch = make(op == 2 ? h_j : h_jal);
        end = make(op == 2 ? h_end_j : h_end_jal, 0, 0, 0, jump <= pc, jump);
        return;
    }
    if (op == 0) {
        if (field_funct(i) == 9) {
            branch = make(h_jalr, rs, 0, field_rd(i));
            end = make(h_end_jalr);
        } else {
            branch = make(rs == reg_ra ? h_jr_ra : h_jr, rs);
            end = make(rs == reg_ra ? h_end_jr_ra : h_end_jr);
        }
        return;
    }
    handler_id h;
    switch (op) {
    case 1:
        if (rt == 16 || rt == 17) {
            branch = make((rt & 1) ? h_bgezal : h_bltzal, rs, 0, 0, 0, target);
            end = make(h_end_branch_link, 0, 0, 0, 0, target);
            return;
        }
        h = (rt & 1) ? h_bgez : h_bltz;
        break;
    case 4: h = h_beq; break;
    case 5: h = h_bne; break;
    case 6: h = h_blez; break;
    default: h = h_bgtz; break;
    }
    branch = make(h, rs, rt, 0, 0, target);
    end = make(h_end_branch, 0, 0, 0, backward, target);
}

// How a branch and its delay slot can run: the delay slot does nothing, or
// only computes with registers the branch neither reads nor writes (it can
// then run before the branch: nothing can tell the two orders apart), or it
// must run after the branch as it stands.
enum class delay_kind { after, nothing, first };

struct branch_form {
    handler_id branch, straight, exit, exit_after_nothing;  // handler_count: none
    bool reads_rs, reads_rt;
    bool links;  // writes a link register
};

const branch_form* form_of(const decoded_op& b) {
    static constexpr branch_form forms[] = {
        {h_beq, h_beq_end, h_beq_exit, h_beq_exit2, true, true, false},
        {h_bne, h_bne_end, h_bne_exit, h_bne_exit2, true, true, false},
        {h_blez, h_blez_end, h_blez_exit, h_blez_exit2, true, false, false},
        {h_bgtz, h_bgtz_end, h_bgtz_exit, h_bgtz_exit2, true, false, false},
        {h_bltz, h_bltz_end, h_bltz_exit, h_bltz_exit2, true, false, false},
        {h_bgez, h_bgez_end, h_bgez_exit, h_bgez_exit2, true, false, false},
        {h_bltzal, h_bltzal_end, handler_count, handler_count, true, false, true},
        {h_bgezal, h_bgezal_end, handler_count, handler_count, true, false, true},
        {h_j, h_j_end, handler_count, handler_count, false, false, false},
        {h_jal, h_jal_end, handler_count, handler_count, false, false, true},
        {h_jr, h_jr_end, handler_count, handler_count, true, false, false},
        {h_jr_ra, h_jr_ra_end, handler_count, handler_count, true, false, false},
        {h_jalr, h_jalr_end, handler_count, handler_count, true, false, true},
    };
    for (const branch_form& f : forms)
        if (b.handler == handler_labels[f.branch]) return &f;
    return nullptr;
}

delay_kind delay_kind_of(const branch_form& form, const decoded_op& b, const decoded_op& d) {
    if (d.handler == handler_labels[h_nop]) return delay_kind::nothing;
    // Register-only handlers: what they write (32 for HI/LO only) and read.
    u32 written;
    auto is = [&](std::initializer_list<handler_id> hs) {
        for (handler_id h : hs)
            if (d.handler == handler_labels[h]) return true;
        return false;
    };
    if (is({h_sll, h_srl, h_sra, h_sllv, h_srlv, h_srav, h_mfhi, h_mflo, h_addu, h_subu, h_and, h_or, h_xor,
            h_nor, h_slt, h_sltu}))
        written = d.rd;
    else if (is({h_addiu, h_slti, h_sltiu, h_andi, h_ori, h_xori, h_lui}))
        written = d.rt;
    else if (is({h_mthi, h_mtlo, h_mult, h_multu, h_div, h_divu}))
        written = 32;
    else
        return delay_kind::after;
    if ((form.reads_rs && written == b.rs) || (form.reads_rt && written == b.rt)) return delay_kind::after;
    if (form.links) {
        const u32 link = b.handler == handler_labels[h_jalr] ? b.rd : (u32)reg_ra;
        if (written == link || d.rs == link || d.rt == link) return delay_kind::after;
    }
    return delay_kind::first;
}

// A branch at ops[0], its delay slot at ops[1] and the block's end at ops[2]:
// a delay slot that does nothing gives its place to a copy of the end, and one
// that may run first runs before the branch. Either way the branch goes
// straight on to the end after it.
void order_delay_slot(decoded_op* ops) {
    const branch_form* form = form_of(ops[0]);
    if (!form) return;
    switch (delay_kind_of(*form, ops[0], ops[1])) {
    case delay_kind::after: return;
    case delay_kind::nothing:
        ops[1] = ops[2];
        ops[0].handler = handler_labels[form->straight];
        return;
    case delay_kind::first: {
        const decoded_op delay = ops[1];
        ops[1] = ops[0];
        ops[1].handler = handler_labels[form->straight];
        ops[0] = delay;
        return;
    }
    }
}

// A conditional branch at ops[0] (without link) and its delay slot at ops[1]
// as a side exit, when the delay slot does nothing or may run first: returns
// where the exit's op is (0 or 1; build_block gives it its record), -1 when
// they must end the block.
int make_side_exit(decoded_op* ops) {
    const branch_form* form = form_of(ops[0]);
    if (!form || form->exit == handler_count) return -1;
    switch (delay_kind_of(*form, ops[0], ops[1])) {
    case delay_kind::after: return -1;
    case delay_kind::nothing:
        ops[0].handler = handler_labels[form->exit_after_nothing];
        return 0;
    case delay_kind::first: {
        const decoded_op delay = ops[1];
        ops[1] = ops[0];
        ops[1].handler = handler_labels[form->exit];
        ops[0] = delay;
        return 1;
    }
    }
    return -1;
}

// Neighbouring records that run by one dispatch: an ALU op and the branch
// or jump after it, a branch and the access in its delay slot, a load and the
// NOP after it, LUI and the op completing its constant, and the pairs of
// INTERPRETER_PAIRS. The first record runs both; the second keeps its own
// handler (an access needing more than aligned RAM goes there).
void fuse_pairs(decoded_op* ops, u32 count) {
    // The fused handlers of an ALU op and the branch after it: BEQ, BNE, BEQ
    // and BNE into the block's end, the four side exits; and of an ALU op and
    // the jump after it: J, JAL, JR, JR ra, JALR into the end.
    struct fusion {
        handler_id first;
        const handler_id* with;
    };
    static constexpr handler_id branch_seconds[] = {h_beq,      h_bne,      h_beq_end,   h_bne_end,
                                                    h_beq_exit, h_bne_exit, h_beq_exit2, h_bne_exit2};
    static constexpr handler_id jump_seconds[] = {h_j_end, h_jal_end, h_jr_end, h_jr_ra_end, h_jalr_end};
#define BRANCH_WITH(a)                                                                                   \
    static constexpr handler_id a##_branches[] = {h_##a##_beq,      h_##a##_bne,      h_##a##_beq_end,   \
                                                  h_##a##_bne_end,  h_##a##_beq_exit, h_##a##_bne_exit,  \
                                                  h_##a##_beq_exit2, h_##a##_bne_exit2};                 \
    static_assert(std::size(a##_branches) == std::size(branch_seconds));
#define JUMP_WITH(a)                                                                                          \
    static constexpr handler_id a##_jumps[] = {h_##a##_j_end, h_##a##_jal_end, h_##a##_jr_end, h_##a##_jr_ra_end, \
                                               h_##a##_jalr_end};                                               \
    static_assert(std::size(a##_jumps) == std::size(jump_seconds));
    INTERPRETER_BRANCH_FUSIONS(BRANCH_WITH)
    INTERPRETER_JUMP_FUSIONS(JUMP_WITH)
#undef BRANCH_WITH
#undef JUMP_WITH
#define BRANCH_ROW(a) {h_##a, a##_branches},
#define JUMP_ROW(a) {h_##a, a##_jumps},
    static constexpr fusion branch_fusions[] = {INTERPRETER_BRANCH_FUSIONS(BRANCH_ROW)};
    static constexpr fusion jump_fusions[] = {INTERPRETER_JUMP_FUSIONS(JUMP_ROW)};
#undef BRANCH_ROW
#undef JUMP_ROW
    static constexpr handler_id loads[][2] = {
        {h_lb, h_lb_nop}, {h_lbu, h_lbu_nop}, {h_lh, h_lh_nop}, {h_lhu, h_lhu_nop}, {h_lw, h_lw_nop},
    };
#define DELAY_ROW(a) {h_##a, h_beq_##a, h_bne_##a},
    static constexpr handler_id delays[][3] = {INTERPRETER_DELAY_FUSIONS(DELAY_ROW)};
#undef DELAY_ROW
#define PAIR_ROW(a, b) {h_##a, h_##b, h_##a##_##b},
    static constexpr handler_id sequences[][3] = {INTERPRETER_PAIRS(PAIR_ROW)};
#undef PAIR_ROW
#define LOAD_PAIR_ROW(a, b) {h_##a##_##b, h_##a##_##b##_nop},
    static constexpr handler_id with_nop[][2] = {INTERPRETER_LOAD_PAIRS(LOAD_PAIR_ROW)};
#undef LOAD_PAIR_ROW
#define LOAD_USE_ROW(a, b) {h_##a, h_##b, h_##a##_nop_##b},
    static constexpr handler_id load_uses[][3] = {INTERPRETER_LOAD_USES(LOAD_USE_ROW)};
#undef LOAD_USE_ROW
    // Which of its registers a pair's second op takes from the first: the
    // variant offset (0 none, 1 rs, 2 rt).
    struct pair_operands {
        handler_id op;
        u8 writes, reads;
    };
#define PAIR_OPERANDS_ROW(a, w, rd) {h_##a, w, rd},
    static constexpr pair_operands operands[] = {INTERPRETER_PAIR_OPS(PAIR_OPERANDS_ROW)};
#undef PAIR_OPERANDS_ROW
    auto operands_of = [&](const void* h) {
        for (const pair_operands& o : operands)
            if (handler_labels[o.op] == h) return o;
        return pair_operands{handler_count, 0, 0};
    };
    auto variant = [&](const decoded_op& a, const decoded_op& b) -> u32 {
        const pair_operands pa = operands_of(a.handler), pb = operands_of(b.handler);
        const u32 dest = pa.writes == 1 ? a.rd : pa.writes == 2 ? a.rt : 0;
        if (!dest) return 0;
        if ((pb.reads & 1) && b.rs == dest) return 1;
        if ((pb.reads & 2) && b.rt == dest) return 2;
        return 0;
    };
    // Left to right: the records a fused op runs are passed over, so they
    // start no pair of their own. Returns how many records the op at i runs.
    auto fuse = [&](u32 i) {
        const void* first = ops[i].handler;
        const void* second = ops[i + 1].handler;
        if (second == handler_labels[h_nop]) {
            // A load, its NOP and the op after them.
            if (i + 2 < count) {
                for (const auto& u : load_uses) {
                    if (first == handler_labels[u[0]] && ops[i + 2].handler == handler_labels[u[1]]) {
                        ops[i].handler = handler_labels[u[2] + variant(ops[i], ops[i + 2])];
                        return 3u;
                    }
                }
            }
            for (const auto& l : loads) {
                if (first == handler_labels[l[0]]) {
                    ops[i].handler = handler_labels[l[1]];
                    return 2u;
                }
            }
            return 1u;
        }
        if (first == handler_labels[h_beq] || first == handler_labels[h_bne]) {
            for (const auto& d : delays) {
                if (second == handler_labels[d[0]]) {
                    ops[i].handler = handler_labels[first == handler_labels[h_beq] ? d[1] : d[2]];
                    return 2u;
                }
            }
            return 1u;
        }
        // Which branch or jump form the second is, and the table of its kind.
        auto form_in = [&](const handler_id* seconds, u32 n) {
            u32 k = 0;
            while (k < n && second != handler_labels[seconds[k]]) ++k;
            return k < n ? (int)k : -1;
        };
        const int branch = form_in(branch_seconds, std::size(branch_seconds));
        const int jump = branch < 0 ? form_in(jump_seconds, std::size(jump_seconds)) : -1;
        // A BEQ or BNE fuses with the op in its delay slot when it can.
        if ((branch == 0 || branch == 1) && i + 2 < count) {
            for (const auto& d : delays)
                if (ops[i + 2].handler == handler_labels[d[0]]) return 1u;
        }
        if (branch >= 0 || jump >= 0) {
            for (const fusion& f : branch >= 0 ? std::span<const fusion>(branch_fusions) : std::span<const fusion>(jump_fusions)) {
                if (first == handler_labels[f.first]) {
                    ops[i].handler = handler_labels[f.with[branch >= 0 ? branch : jump]];
                    return 2u;
                }
            }
            return 1u;
        }
        // A scaled index added to a base, then an access at the sum.
        if (first == handler_labels[h_sll] && second == handler_labels[h_addu] && i + 2 < count &&
            (ops[i + 1].rs == ops[i].rd || ops[i + 1].rt == ops[i].rd) && ops[i + 2].rs == ops[i + 1].rd &&
            ops[i + 1].rs != ops[i + 1].rt) {
            static constexpr handler_id indexed[][3] = {
                {h_lw, h_index_lw, h_index_lw_nop}, {h_lbu, h_index_lbu, h_index_lbu_nop},
                {h_lhu, h_index_lhu, h_index_lhu_nop}, {h_sw, h_index_sw, handler_count}};
            for (const auto& x : indexed) {
                if (ops[i + 2].handler != handler_labels[x[0]]) continue;
                // An ADDU's operands may change places; the index goes to rt.
                if (ops[i + 1].rs == ops[i].rd) std::swap(ops[i + 1].rs, ops[i + 1].rt);
                const bool nop_after = x[2] != handler_count && i + 3 < count && ops[i + 3].handler == handler_labels[h_nop];
                ops[i].handler = handler_labels[nop_after ? x[2] : x[1]];
                return nop_after ? 4u : 3u;
            }
        }
        // The second's immediate becomes the whole constant: it never runs alone.
        if (first == handler_labels[h_lui] && ops[i + 1].rs == ops[i].rt &&
            (second == handler_labels[h_addiu] || second == handler_labels[h_ori])) {
            ops[i + 1].imm = second == handler_labels[h_ori] ? ops[i].imm | ops[i + 1].imm : ops[i].imm + ops[i + 1].imm;
            ops[i].handler = handler_labels[h_lui_constant];
            return 2u;
        }
        for (const auto& q : sequences) {
            if (first == handler_labels[q[0]] && second == handler_labels[q[1]]) {
                const u32 v = variant(ops[i], ops[i + 1]);
                ops[i].handler = handler_labels[q[2] + v];
                if (i + 2 < count && ops[i + 2].handler == handler_labels[h_nop]) {
                    for (const auto& w : with_nop) {
                        if (q[2] == w[0]) {
                            ops[i].handler = handler_labels[w[1] + v];
                            return 3u;
                        }
                    }
                }
                return 2u;
            }
        }
        return 1u;
    };
    for (u32 i = 0; i + 1 < count;) i += fuse(i);
}

// Marks the RAM words [first, first + count) as holding code.
void mark_code(u32 first, u32 count) {
    for (u32 k = 0; k < count; ++k) {
        set_word_bit(code_words, first + 4 * k);
        store_look[(first >> 2) + k] = 1;
    }
}

// Idle loops. A block that branches back to its own start, stores nothing
// and reads each register it writes only after writing it in the same pass
// leaves the registers the same on every pass as long as what it reads stays
// the same. What it may read (RAM, the scratchpad, I_STAT and I_MASK) changes
// only when the event dispatcher runs: so the passes before the one whose
// back edge finds an event due change nothing but the cycle count, and are
// counted without being run.

// The registers an instruction of an idle loop reads and writes (bit 32 HI,
// 33 LO); false for anything else (stores, coprocessors, traps, HI and LO
// writes, unaligned loads).
bool idle_effects(u32 i, u64& reads, u64& writes) {
    const u32 rs = field_rs(i), rt = field_rt(i), rd = field_rd(i);
    const u64 s = 1ull << rs, t = 1ull << rt;
    switch (i >> 26) {
    case 0:
        switch (field_funct(i)) {
        case 0:
        case 2:
        case 3: reads = t; break;
        case 4:
        case 6:
        case 7:
        case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 42: case 43:
            reads = s | t;
            break;
        case 16: reads = 1ull << 32; break;
        case 18: reads = 1ull << 33; break;
        default: return false;
        }
        writes = 1ull << rd;
        break;
    case 15: reads = 0; writes = t; break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 32: case 33: case 35: case 36: case 37:
        reads = s;
        writes = t;
        break;
    default: return false;
    }
    writes &= ~1ull;  // r0 stays 0
    return true;
}

// Whether the words of a block at `pc` that ends in a branch and its delay
// slot can be an idle loop: a conditional branch (without link) or J back to
// `pc`, and before it and in its delay slot only instructions of idle_effects,
// none reading a register the block writes before writing it.
bool idle_candidate(const u32* words, u32 count, u32 pc) {
    if (count < 2) return false;
    const u32 branch = words[count - 2], op = branch >> 26, branch_pc = pc + 4 * (count - 2);
    u64 branch_reads;
    u32 target;
    if (op == 2) {
        target = ((branch_pc + 4) & 0xf0000000u) | ((branch & 0x3ffffff) << 2);
        branch_reads = 0;
    } else if ((op == 1 && field_rt(branch) <= 1) || (op >= 4 && op <= 7)) {
        target = branch_pc + 4 + (imm_sign(branch) << 2);
        branch_reads = (1ull << field_rs(branch)) | (op == 4 || op == 5 ? 1ull << field_rt(branch) : 0);
    } else {
        return false;
    }
    if (target != pc) return false;
    u64 reads[interpreter_block_limit + 1], writes[interpreter_block_limit + 1], written_anywhere = 0;
    for (u32 k = 0; k < count; ++k) {
        if (k == count - 2) {
            reads[k] = branch_reads;
            writes[k] = 0;
        } else if (!idle_effects(words[k], reads[k], writes[k])) {
            return false;
        }
        written_anywhere |= writes[k];
    }
    u64 written = 0;
    for (u32 k = 0; k < count; ++k) {
        if (reads[k] & written_anywhere & ~written) return false;
        written |= writes[k];
    }
    return true;
}

// What one pass of an idle loop read: each load's address, width and value.
struct idle_reads {
    static constexpr u32 limit = 8;
    u32 address[limit];
    u8 width[limit];
    u32 value[limit];
    u32 count;
};

// A load of an idle loop: RAM and the scratchpad as the fast paths read them,
// I_STAT and I_MASK through the register window; false for any other address
// (a device that a read may change, or whose value moves with time).
inline bool idle_load(guest_context& ctx, u32 address, u32 width, u32& value) {
    const u32 p = address & physical_mask;
    if (p <= guest_ram_mask || p - 0x1f800000u < scratchpad_size) {
        const u8* from = p <= guest_ram_mask ? guest_ram + p : scratchpad + (address & 0x3ff);
        value = 0;
        std::memcpy(&value, from, width);
        return true;
    }
    if ((p & ~7u) != 0x1f801070u) return false;
    value = width == 1 ? mem_read8_slow(ctx, address) : width == 2 ? mem_read16_slow(ctx, address)
                                                                   : mem_read32_slow(ctx, address);
    return true;
}

// Runs one pass of the idle-loop candidate `b` aside, on a copy of the
// registers: true when its loads are all idle loads (kept in `reads`), it
// branches back and it leaves every register as it found it.
bool idle_pass_changes_nothing(guest_context& ctx, decoded_block* b, idle_reads& reads) {
    u32 r[32], hi = ctx.hi, lo = ctx.lo;
    std::memcpy(r, ctx.r, sizeof r);
    const u32* words = b->words();
    const u32 count = b->word_count;
    bool taken = false;
    reads.count = 0;
    for (u32 k = 0; k < count; ++k) {
        const u32 w = words[k];
        const u32 rs = field_rs(w), rt = field_rt(w), rd = field_rd(w), sa = field_shamt(w);
        const u32 a = r[rs], t = r[rt], si = imm_sign(w), zi = imm_zero(w);
        if (k == count - 2) {
            switch (w >> 26) {
            case 1: taken = (rt & 1) ? (s32)a >= 0 : (s32)a < 0; break;
            case 2: taken = true; break;
            case 4: taken = a == t; break;
            case 5: taken = a != t; break;
            case 6: taken = (s32)a <= 0; break;
            default: taken = (s32)a > 0; break;
            }
            continue;
        }
        switch (w >> 26) {
        case 0:
            switch (field_funct(w)) {
            case 0: r[rd] = t << sa; break;
            case 2: r[rd] = t >> sa; break;
            case 3: r[rd] = (u32)((s32)t >> sa); break;
            case 4: r[rd] = t << (a & 31); break;
            case 6: r[rd] = t >> (a & 31); break;
            case 7: r[rd] = (u32)((s32)t >> (a & 31)); break;
            case 16: r[rd] = hi; break;
            case 18: r[rd] = lo; break;
            case 32:
            case 33: r[rd] = a + t; break;
            case 34:
            case 35: r[rd] = a - t; break;
            case 36: r[rd] = a & t; break;
            case 37: r[rd] = a | t; break;
            case 38: r[rd] = a ^ t; break;
            case 39: r[rd] = ~(a | t); break;
            case 42: r[rd] = (s32)a < (s32)t; break;
            default: r[rd] = a < t; break;  // 43 (idle_effects admits no other)
            }
            break;
        case 8:
        case 9: r[rt] = a + si; break;
        case 10: r[rt] = (s32)a < (s32)si; break;
        case 11: r[rt] = a < si; break;
        case 12: r[rt] = a & zi; break;
        case 13: r[rt] = a | zi; break;
        case 14: r[rt] = a ^ zi; break;
        case 15: r[rt] = zi << 16; break;
        default: {  // 32, 33, 35, 36, 37: the loads
            const u32 op = w >> 26, width = op == 35 ? 4 : (op & 1) ? 2 : 1;
            u32 v;
            if (reads.count == idle_reads::limit || !idle_load(ctx, a + si, width, v)) return false;
            reads.address[reads.count] = a + si;
            reads.width[reads.count] = (u8)width;
            reads.value[reads.count++] = v;
            r[rt] = op == 32 ? (u32)(s32)(s8)v : op == 33 ? (u32)(s32)(s16)v : v;
            break;
        }
        }
        r[0] = 0;
    }
    return taken && std::memcmp(r, ctx.r, sizeof r) == 0;
}

// Whether every load of the pass would read what it read before.
bool idle_reads_unchanged(guest_context& ctx, const idle_reads& reads) {
    for (u32 k = 0; k < reads.count; ++k) {
        u32 v;
        if (!idle_load(ctx, reads.address[k], reads.width[k], v) || v != reads.value[k]) return false;
    }
    return true;
}

enum class idle_outcome { not_idle, skipped };

// At the back edge of the idle-loop candidate `b`, whose pass of `cost`
// instructions has just been counted, before the next event is due: when a
// pass run aside changes nothing, the passes up to the one whose back edge
// finds the next event due are counted and the dispatcher runs; again as long
// as it ran no guest code (the code-change count holds), left the registers
// alone and every load of the pass would read the same (the pass would still
// change nothing).
idle_outcome idle_skip(guest_context& ctx, decoded_block* b, s64 cost) {
    idle_reads reads;
    if (!idle_pass_changes_nothing(ctx, b, reads)) return idle_outcome::not_idle;
    const u64 epoch = code_epoch;
    // The registers with HI and LO after them.
    static_assert(offsetof(guest_context, hi) == sizeof ctx.r && offsetof(guest_context, lo) == sizeof ctx.r + 4);
    u32 registers[34];
    std::memcpy(registers, &ctx, sizeof registers);
    do {
        const s64 ahead = ctx.next_event - ctx.cycles;
        const s64 passes = ahead <= 0 ? 1 : (ahead + cost - 1) / cost;
        ctx.cycles += passes * cost;
        counts.idle_passes_skipped += (u64)passes;
        run_events(ctx);
        watch_sync();
    } while (code_epoch == epoch && std::memcmp(registers, &ctx, sizeof registers) == 0 &&
             idle_reads_unchanged(ctx, reads));
    return idle_outcome::skipped;
}

// Decodes the block at `pc` (interpretable RAM, aligned) into the arena.
decoded_block* build_block(u32 pc) {
    if (arena_used + block_bytes_max > interpreter_arena_bytes) flush_blocks();
    const u32 start = pc & guest_ram_mask;
    const u32 page_end = (start | ((1u << page_shift) - 1)) + 1;
    decoded_op ops[interpreter_block_limit + 1];
    u32 words[interpreter_block_limit + 1];
    block_exit exits[block_exit_limit];
    u8 exit_ops[block_exit_limit];
    u32 n = 0, word_count = 0, exit_count = 0;
    bool ends_in_branch = false, idle = false;
    for (;;) {
        const u32 a = start + 4 * n;
        if (n >= interpreter_block_limit || a >= page_end) {
            ops[n] = make(h_end_next);
            word_count = n;
            break;
        }
        const u32 w = fetch(a);
        if (!is_branch(w)) {
            ops[n] = decode(w);
            words[n++] = w;
            continue;
        }
        if (n + 2 > interpreter_block_limit) {  // the pair starts the next block
            ops[n] = make(h_end_next);
            word_count = n;
            break;
        }
        words[n] = w;
        if (a + 4 > guest_ram_mask) {  // the delay slot lies past RAM
            ops[n++] = make(h_delay_outside_ram);
            ops[n] = make(h_end_next);
            word_count = n;
            break;
        }
        const u32 delay = fetch(a + 4);
        words[n + 1] = delay;
        if (is_branch(delay)) {
            ops[n++] = make(h_branch_in_delay, 0, 0, 0, 0, delay);
            ops[n] = make(h_end_next);
            word_count = n + 1;
            break;
        }
        const u32 branch_pc = (pc & ~guest_ram_mask) | a;
        decode_branch(w, branch_pc, ops[n], ops[n + 2]);
        ops[n + 2].rd = (u8)(n + 2);
        ops[n + 1] = decode(delay);
        idle = idle_candidate(words, n + 2, pc);
        // A conditional branch with room after it is a side exit when it can
        // be one: the block goes on past it.
        int exit_at;
        if (!idle && exit_count < block_exit_limit && n + 2 < interpreter_block_limit && a + 8 < page_end &&
            (exit_at = make_side_exit(ops + n)) >= 0) {
            const u32 target = ops[n + 2].imm;
            exit_ops[exit_count] = (u8)(n + exit_at);
            exits[exit_count++] = {{nullptr, nullptr, 0}, target, branch_pc, (u16)(n + 2), (u8)(target <= branch_pc), {}};
            n += 2;
            continue;
        }
        ends_in_branch = true;
        if (idle) {
            // Ops as they come (no pairs, no reordering); J becomes BEQ r0, r0.
            if (w >> 26 == 2) ops[n] = make(h_beq, 0, 0, 0, 0, pc);
            ops[n + 2] = make(h_end_idle, 0, 0, n + 2, 1, pc);
        } else {
            // A delay slot that does nothing goes straight to the block's end.
            order_delay_slot(ops + n);
        }
        n += 2;
        word_count = n;
        break;
    }
    mark_code(start, word_count);
    ops[n].rd = (u8)n;  // the end's instruction count
    if (!idle) fuse_pairs(ops, n);

    auto* b = reinterpret_cast<decoded_block*>(arena + arena_used);
    b->pc = pc;
    b->op_count = (u16)n;
    b->word_count = (u16)word_count;
    b->checked = code_epoch;
    b->ends_in_branch = ends_in_branch;
    b->exit_count = (u8)exit_count;
    b->link[0] = b->link[1] = {nullptr, nullptr, 0};
    b->after = pc + 4 * n;
    b->last_pc = b->after - (ends_in_branch ? 8 : 4);
    std::memcpy(b->ops(), ops, (n + 1) * sizeof(decoded_op));
    std::memcpy(b->words(), words, word_count * 4);
    std::memcpy(b->exits(), exits, exit_count * sizeof(block_exit));
    for (u32 e = 0; e < exit_count; ++e)
        b->ops()[exit_ops[e]].imm = (u32)(reinterpret_cast<u8*>(b->exits() + e) - reinterpret_cast<u8*>(b));
    b->bytes = (u32)((reinterpret_cast<u8*>(b->exits() + exit_count) - reinterpret_cast<u8*>(b) + 15) & ~15);
    arena_used += b->bytes;
    block_at[start >> 2] = (u32)(reinterpret_cast<u8*>(b) - arena) + 1;
    ++counts.built;
    return b;
}

// The block to run at `pc` (interpretable RAM, aligned): the one decoded
// there when it still matches RAM, else a new one.
inline decoded_block* block_for(u32 pc) {
    const u32 at = block_at[(pc & guest_ram_mask) >> 2];
    if (at) {
        auto* b = reinterpret_cast<decoded_block*>(arena + at - 1);
        if (b->pc == pc) {
            if (b->checked == code_epoch) return b;
            ++counts.compared;
            if (std::memcmp(b->words(), guest_ram + (pc & guest_ram_mask), b->word_count * 4u) == 0) {
                b->checked = code_epoch;
                return b;
            }
            ++counts.redecoded;
        }
    }
    return build_block(pc);
}

inline bool is_bios_vector(u32 p) { return p == 0xa0 || p == 0xb0 || p == 0xc0; }

// Whether call_guest would interpret `target`.
inline bool is_interpreted(u32 target) {
    const u32 p = target & physical_mask;
    return !host_function_for(target) && !is_bios_vector(p) && p <= guest_ram_mask && !(target & 3);
}

// Interpreted calls followed inside one dispatch loop before it recurses.
constexpr u32 interpreted_call_limit = 256;

void run(guest_context* ctx_pointer, u32 address);

// A call from interpreted code: interpreted targets run here directly (the
// code-change counter need not move: only interpreted code ran); anything
// else goes through call_guest, after which native code may have changed RAM.
inline void call_out(guest_context& ctx, u32 target) {
    if (is_interpreted(target)) {
        interp_entry_record(target);
        run(&ctx, target);
        return;
    }
    call_guest(ctx, target);
    ++code_epoch;
    watch_sync();
}

void run(guest_context* ctx_pointer, u32 address) {
    // Addresses of the handler labels, in handler_id order.
#define HANDLER(name) &&l_##name,
    __extension__ static const void* const labels[handler_count] = {INTERPRETER_HANDLERS};
#undef HANDLER
    handler_labels = labels;
    if (!ctx_pointer) return;
    guest_context& ctx = *ctx_pointer;
    u32* const r = ctx.r;
    // Calls between interpreted functions stay in this loop: each open call
    // keeps where its caller resumes and the caller's shadow-stack depth,
    // so the ring and the depth are exactly those of one call per function;
    // and the calling block with its compare count at the call: its link to
    // the return address is followed while the code-change counter still
    // shows that count (the block is then still in the arena).
    struct open_call {
        u32 resume_pc;
        u32 depth;
        decoded_block* caller;
        u64 epoch;
    };
    open_call calls[interpreted_call_limit];
    u32 open_calls = 0;
    u32 depth = shadow_depth;
    shadow_push(address | 1);

    u32 pc = address;
    decoded_block* block;
    const decoded_op* op;
    // The branch's destination, taken before its delay slot runs; a
    // conditional branch not taken leaves 1 (no branch target is odd).
    u32 target = 0;
    block_link* link_from = nullptr;  // the link the next lookup fills
    // A delay slot's block and block end, kept aside during an out-of-line
    // access that may flush the arena.
    decoded_block kept_block;
    decoded_op kept_end;

#define DISPATCH() goto* op->handler
#define NEXT()      \
    do {            \
        ++op;       \
        DISPATCH(); \
    } while (0)
// Position of the running op, and whether it is a delay slot.
#define OP_INDEX() ((u32)(op - block->ops()))
#define IS_DELAY(k) (block->ends_in_branch && (k) == block->op_count - 1u)
// The ring entry of the running function. Passing from block to block along
// a link leaves it alone: it is written before everything that can look at
// it (out-of-line calls, calls, event runs, lookups and their fatal report).
#define RING(at) (shadow_ring[depth & (shadow_ring_size - 1)] = (at) | 1)
// Continues along a link when it holds, else at `destination` through a
// lookup that makes it; `at` is the pc the ring shows meanwhile.
#define FOLLOW(i, at, destination) FOLLOW_LINK(block->link[i], at, destination)
#define FOLLOW_LINK(link, at, destination)     \
    do {                                       \
        block_link& next_ = (link);            \
        if (next_.epoch == code_epoch) {       \
            block = next_.to;                  \
            op = block->ops();                 \
            goto* next_.first;                 \
        }                                      \
        pc = (destination);                    \
        RING(at);                              \
        link_from = &next_;                    \
        goto lookup;                           \
    } while (0)
// The callee's entry on the shadow stack and the caller's open call. The
// native stack stands where it stood when this loop was entered (checked
// then by shadow_push): only the depth can run out.
#define ENTER(callee, ring)                                                  \
    do {                                                                     \
        open_call& c_ = calls[open_calls++];                                 \
        c_.resume_pc = block->after;                                         \
        c_.depth = depth;                                                    \
        c_.caller = block;                                                   \
        c_.epoch = block->checked;                                           \
        depth = shadow_depth;                                                \
        if (depth >= guest_call_depth_limit) [[unlikely]]                    \
            guest_stack_overflow();                                          \
        (ring)[depth & (shadow_ring_size - 1)] = (callee) | 1;               \
        shadow_depth = depth + 1;                                            \
    } while (0)
// A call from the block's end to `destination`, which returns to the address
// after the block: a static target's block kept in link 0 (`dynamic` false),
// a register's in the jump cache.
#define CALL(destination, dynamic)                                                     \
    do {                                                                               \
        const u32 callee = (destination);                                              \
        u32* const ring_ = shadow_ring;                                                \
        ring_[depth & (shadow_ring_size - 1)] = block->last_pc | 1;                    \
        block_link& to_ = (dynamic) ? jump_cache[(callee >> 2) & (jump_cache_size - 1)] \
                                    : block->link[0];                                  \
        if (open_calls < interpreted_call_limit) [[likely]] {                          \
            if (to_.epoch == code_epoch && (!(dynamic) || to_.to->pc == callee)) {     \
                ENTER(callee, ring_);                                                  \
                block = to_.to;                                                        \
                op = block->ops();                                                     \
                goto* to_.first;                                                       \
            }                                                                          \
            if (is_interpreted(callee)) {                                              \
                interp_entry_record(callee);                                           \
                ENTER(callee, shadow_ring);                                            \
                link_from = &to_;                                                      \
                pc = callee;                                                           \
                goto lookup;                                                           \
            }                                                                          \
        }                                                                              \
        /* The block may be gone once native code has run. */                          \
        pc = block->after;                                                             \
        call_out(ctx, callee);                                                         \
        goto lookup;                                                                   \
    } while (0)
// The event check of backward branches and register jumps; the ring shows
// `at`. When the dispatcher moved the code-change counter (it may have
// changed RAM) the block in hand may be gone: a plain lookup follows.
#define RUN_EVENTS_IF_DUE(at, destination)                    \
    do {                                                      \
        if (ctx.cycles >= ctx.next_event) {                   \
            RING(at);                                         \
            pc = (destination);                               \
            const u64 epoch_ = code_epoch;                    \
            run_events(ctx);                                  \
            watch_sync();                                     \
            if (code_epoch != epoch_) goto lookup;            \
        }                                                     \
    } while (0)

lookup:
    if ((pc & physical_mask) > guest_ram_mask || (pc & 3)) {
        ctx.pc = pc;
        fatal_error("interp: bad pc %08x", pc);
    }
    {
        const u64 epoch = code_epoch;
        block = block_for(pc);
        // A flush while decoding took the linking block with it.
        if (link_from && code_epoch == epoch) *link_from = {block, block->ops()->handler, epoch};
        link_from = nullptr;
    }
    op = block->ops();
    DISPATCH();

l_nop:
    NEXT();
l_sll:
    r[op->rd] = r[op->rt] << op->sa;
    NEXT();
l_srl:
    r[op->rd] = r[op->rt] >> op->sa;
    NEXT();
l_sra:
    r[op->rd] = (u32)((s32)r[op->rt] >> op->sa);
    NEXT();
l_sllv:
    r[op->rd] = r[op->rt] << (r[op->rs] & 31);
    NEXT();
l_srlv:
    r[op->rd] = r[op->rt] >> (r[op->rs] & 31);
    NEXT();
l_srav:
    r[op->rd] = (u32)((s32)r[op->rt] >> (r[op->rs] & 31));
    NEXT();
l_mfhi:
    r[op->rd] = ctx.hi;
    NEXT();
l_mthi:
    ctx.hi = r[op->rs];
    NEXT();
l_mflo:
    r[op->rd] = ctx.lo;
    NEXT();
l_mtlo:
    ctx.lo = r[op->rs];
    NEXT();
l_mult: {
    s64 p = (s64)(s32)r[op->rs] * (s64)(s32)r[op->rt];
    ctx.lo = (u32)p;
    ctx.hi = (u32)((u64)p >> 32);
    NEXT();
}
l_multu: {
    u64 p = (u64)r[op->rs] * (u64)r[op->rt];
    ctx.lo = (u32)p;
    ctx.hi = (u32)(p >> 32);
    NEXT();
}
l_div:
    guest_div(ctx, (s32)r[op->rs], (s32)r[op->rt]);
    NEXT();
l_divu:
    guest_divu(ctx, r[op->rs], r[op->rt]);
    NEXT();
l_addu:
    r[op->rd] = r[op->rs] + r[op->rt];
    NEXT();
l_subu:
    r[op->rd] = r[op->rs] - r[op->rt];
    NEXT();
l_and:
    r[op->rd] = r[op->rs] & r[op->rt];
    NEXT();
l_or:
    r[op->rd] = r[op->rs] | r[op->rt];
    NEXT();
l_xor:
    r[op->rd] = r[op->rs] ^ r[op->rt];
    NEXT();
l_nor:
    r[op->rd] = ~(r[op->rs] | r[op->rt]);
    NEXT();
l_slt:
    r[op->rd] = (s32)r[op->rs] < (s32)r[op->rt];
    NEXT();
l_sltu:
    r[op->rd] = r[op->rs] < r[op->rt];
    NEXT();
l_addiu:
    r[op->rt] = r[op->rs] + op->imm;
    NEXT();
l_slti:
    r[op->rt] = (s32)r[op->rs] < (s32)op->imm;
    NEXT();
l_sltiu:
    r[op->rt] = r[op->rs] < op->imm;
    NEXT();
l_andi:
    r[op->rt] = r[op->rs] & op->imm;
    NEXT();
l_ori:
    r[op->rt] = r[op->rs] | op->imm;
    NEXT();
l_xori:
    r[op->rt] = r[op->rs] ^ op->imm;
    NEXT();
l_lui:
    r[op->rt] = op->imm;
    NEXT();

// Pairs: the bodies of both ops, then a dispatch to the op after them. An
// access that needs more than aligned RAM goes to its own op's handler (the
// first op of the pair has run by then). OP_x(o, k, s, t, out) runs op `o`
// (at op + k) on `s` and `t` as the values of its rs and rt: it writes its
// result to the register file and to `out`. BODY(x, o, k) runs it on the
// register file's values.
#define OP_ALU_RD(o, out, value) \
    {                            \
        out = (value);           \
        r[o.rd] = out;           \
    }
#define OP_ALU_RT(o, out, value) \
    {                            \
        out = (value);           \
        r[o.rt] = out;           \
    }
#define OP_addiu(o, k, s, t, out) OP_ALU_RT(o, out, (s) + o.imm)
#define OP_addu(o, k, s, t, out) OP_ALU_RD(o, out, (s) + (t))
#define OP_subu(o, k, s, t, out) OP_ALU_RD(o, out, (s) - (t))
#define OP_or(o, k, s, t, out) OP_ALU_RD(o, out, (s) | (t))
#define OP_and(o, k, s, t, out) OP_ALU_RD(o, out, (s) & (t))
#define OP_xor(o, k, s, t, out) OP_ALU_RD(o, out, (s) ^ (t))
#define OP_nor(o, k, s, t, out) OP_ALU_RD(o, out, ~((s) | (t)))
#define OP_slt(o, k, s, t, out) OP_ALU_RD(o, out, (u32)((s32)(s) < (s32)(t)))
#define OP_sltu(o, k, s, t, out) OP_ALU_RD(o, out, (u32)((s) < (t)))
#define OP_sll(o, k, s, t, out) OP_ALU_RD(o, out, (t) << o.sa)
#define OP_srl(o, k, s, t, out) OP_ALU_RD(o, out, (t) >> o.sa)
#define OP_sra(o, k, s, t, out) OP_ALU_RD(o, out, (u32)((s32)(t) >> o.sa))
#define OP_lui(o, k, s, t, out) OP_ALU_RT(o, out, o.imm)
#define OP_andi(o, k, s, t, out) OP_ALU_RT(o, out, (s) & o.imm)
#define OP_sltiu(o, k, s, t, out) OP_ALU_RT(o, out, (u32)((s) < o.imm))
#define OP_slti(o, k, s, t, out) OP_ALU_RT(o, out, (u32)((s32)(s) < (s32)o.imm))
#define OP_mflo(o, k, s, t, out) OP_ALU_RD(o, out, ctx.lo)
#define OP_mfhi(o, k, s, t, out) OP_ALU_RD(o, out, ctx.hi)
#define OP_mult(o, k, s, t, out)                                        \
    {                                                                   \
        const s64 p_ = (s64)(s32)(s) * (s64)(s32)(t);                   \
        ctx.lo = (u32)p_;                                               \
        ctx.hi = (u32)((u64)p_ >> 32);                                  \
    }
#define OP_LOAD(o, k, s, out, width, convert, label)                    \
    {                                                                   \
        const u32 a_ = (s) + o.imm;                                     \
        if (a_ & (0x1fe00000u | (width - 1))) [[unlikely]] {            \
            op += (k);                                                  \
            goto label;                                                 \
        }                                                               \
        convert v_;                                                     \
        std::memcpy(&v_, guest_ram + (a_ & guest_ram_mask), width);     \
        out = (u32)(s32)v_;                                             \
        r[o.rt] = out;                                                  \
    }
#define OP_lw(o, k, s, t, out) OP_LOAD(o, k, s, out, 4, u32, l_lw)
#define OP_lh(o, k, s, t, out) OP_LOAD(o, k, s, out, 2, s16, l_lh)
#define OP_lhu(o, k, s, t, out) OP_LOAD(o, k, s, out, 2, u16, l_lhu)
#define OP_lb(o, k, s, t, out) OP_LOAD(o, k, s, out, 1, s8, l_lb)
#define OP_lbu(o, k, s, t, out) OP_LOAD(o, k, s, out, 1, u8, l_lbu)
#define OP_STORE(o, k, s, t, width, label)                                             \
    {                                                                                  \
        const u32 a_ = (s) + o.imm;                                                    \
        const size_t p_ = a_ & guest_ram_mask;                                         \
        if ((a_ & (0x1fe00000u | (width - 1))) || store_look[p_ >> 2]) [[unlikely]] { \
            op += (k);                                                                 \
            goto label;                                                                \
        }                                                                              \
        const u32 w_ = (t);                                                            \
        std::memcpy(guest_ram + p_, &w_, width);                                       \
    }
#define OP_sw(o, k, s, t, out) OP_STORE(o, k, s, t, 4, l_sw)
#define OP_sh(o, k, s, t, out) OP_STORE(o, k, s, t, 2, l_sh)
#define OP_sb(o, k, s, t, out) OP_STORE(o, k, s, t, 1, l_sb)
#define BODY(a, o, k)                                  \
    {                                                  \
        [[maybe_unused]] u32 out_;                     \
        OP_##a(o, k, r[o.rs], r[o.rt], out_)           \
    }
// The first op at op[0], the second at op[second] (after a NOP when 2), the
// dispatch `step` records on; S and T the second's rs and rt values.
#define PAIR_BODY(a, b, second, step, name, S, T)                       \
    name : {                                                            \
        const decoded_op& o0_ = op[0];                                  \
        const decoded_op& o1_ = op[second];                             \
        [[maybe_unused]] u32 va_ = 0, vb_;                              \
        OP_##a(o0_, 0, r[o0_.rs], r[o0_.rt], va_)                       \
        OP_##b(o1_, second, S, T, vb_)                                  \
        op += (step);                                                   \
        DISPATCH();                                                     \
    }
#define PAIR_VARIANTS(a, b, second, step, name)                                   \
    PAIR_BODY(a, b, second, step, name, r[o1_.rs], r[o1_.rt])                     \
    PAIR_BODY(a, b, second, step, name##_s, va_, r[o1_.rt])                       \
    PAIR_BODY(a, b, second, step, name##_t, r[o1_.rs], va_)
#define PAIR_CODE(a, b) PAIR_VARIANTS(a, b, 1, 2, l_##a##_##b)
    INTERPRETER_PAIRS(PAIR_CODE)
#undef PAIR_CODE
// The same, with the NOP after the load (a load's own handler runs that NOP).
#define LOAD_PAIR_CODE(a, b) PAIR_VARIANTS(a, b, 1, 3, l_##a##_##b##_nop)
    INTERPRETER_LOAD_PAIRS(LOAD_PAIR_CODE)
#undef LOAD_PAIR_CODE
#define LOAD_USE_CODE(a, b) PAIR_VARIANTS(a, b, 2, 3, l_##a##_nop_##b)
    INTERPRETER_LOAD_USES(LOAD_USE_CODE)
#undef LOAD_USE_CODE
#undef PAIR_VARIANTS
#undef PAIR_BODY
l_lui_constant:
    r[op[0].rt] = op[0].imm;
    r[op[1].rt] = op[1].imm;
    op += 2;
    DISPATCH();
// SLL d1, x, sa; ADDU d2, base, d1; then the access at d2 (fuse_pairs puts
// the scaled index in the ADDU's rt).
#define INDEXED(a, step, name)                                          \
    name : {                                                            \
        const decoded_op& o0_ = op[0];                                  \
        const decoded_op& o1_ = op[1];                                  \
        const decoded_op& o2_ = op[2];                                  \
        [[maybe_unused]] u32 v0_, v1_, v2_;                             \
        OP_sll(o0_, 0, 0, r[o0_.rt], v0_)                               \
        OP_addu(o1_, 1, r[o1_.rs], v0_, v1_)                            \
        OP_##a(o2_, 2, v1_, r[o2_.rt], v2_)                             \
        op += (step);                                                   \
        DISPATCH();                                                     \
    }
    INDEXED(lw, 3, l_index_lw)
    INDEXED(lw, 4, l_index_lw_nop)
    INDEXED(lbu, 3, l_index_lbu)
    INDEXED(lbu, 4, l_index_lbu_nop)
    INDEXED(lhu, 3, l_index_lhu)
    INDEXED(lhu, 4, l_index_lhu_nop)
    INDEXED(sw, 3, l_index_sw)
#undef INDEXED

// Loads: aligned RAM (one test: the address is in RAM and aligned) and the
// scratchpad here, everything else through execute().
#define LOAD(width, convert, step)                                      \
    {                                                                   \
        const u32 a = r[op->rs] + op->imm;                              \
        convert v;                                                      \
        if (!(a & (0x1fe00000u | (width - 1)))) [[likely]] {            \
            std::memcpy(&v, guest_ram + (a & guest_ram_mask), width);   \
            r[op->rt] = (u32)(s32)v;                                    \
            op += (step);                                               \
            DISPATCH();                                                 \
        }                                                               \
        if ((a & physical_mask) - 0x1f800000u >= scratchpad_size) goto l_exact; \
        std::memcpy(&v, scratchpad + (a & 0x3ff), width);               \
        r[op->rt] = (u32)(s32)v;                                        \
        op += (step);                                                   \
        DISPATCH();                                                     \
    }
l_lb:
    LOAD(1, s8, 1)
l_lbu:
    LOAD(1, u8, 1)
l_lh:
    LOAD(2, s16, 1)
l_lhu:
    LOAD(2, u16, 1)
l_lw:
    LOAD(4, u32, 1)
// A load whose NOP is skipped (the slow path runs the NOP on its own).
l_lb_nop:
    LOAD(1, s8, 2)
l_lbu_nop:
    LOAD(1, u8, 2)
l_lh_nop:
    LOAD(2, s16, 2)
l_lhu_nop:
    LOAD(2, u16, 2)
l_lw_nop:
    LOAD(4, u32, 2)
#undef LOAD

// Stores: aligned RAM and the scratchpad here. A word marked in store_look
// takes a second look: a 32-bit store to the watched word runs again through
// execute() (which reports it); one into decoded code moves the code-change
// counter and, when it reaches the rest of this block, ends it.
#define STORE(width)                                                            \
    {                                                                           \
        const u32 a = r[op->rs] + op->imm;                                      \
        const u32 v = r[op->rt];                                                \
        if (!(a & (0x1fe00000u | (width - 1)))) [[likely]] {                    \
            const size_t p = a & guest_ram_mask;                                \
            std::memcpy(guest_ram + p, &v, width);                              \
            if (!store_look[p >> 2]) [[likely]]                                 \
                NEXT();                                                         \
            if (width == 4 && p == store_watch_address) goto l_exact_store;     \
            if (!word_bit(code_words, (u32)p)) NEXT();                          \
            store_address = (u32)p;                                             \
            store_width = width;                                                \
            goto code_store;                                                    \
        }                                                                       \
        if ((a & physical_mask) - 0x1f800000u < scratchpad_size) {              \
            std::memcpy(scratchpad + (a & 0x3ff), &v, width);                   \
            NEXT();                                                             \
        }                                                                       \
        goto l_exact_store;                                                     \
    }
    {
        u32 store_address, store_width;
    l_sb:
        STORE(1)
    l_sh:
        STORE(2)
    l_sw:
        STORE(4)

    code_store: {
        ++code_epoch;
        const u32 k = OP_INDEX();
        if (IS_DELAY(k)) NEXT();
        const u32 block_pc = block->pc;
        const u32 rest = (block_pc & guest_ram_mask) + 4 * (k + 1);
        const u32 rest_end = (block_pc & guest_ram_mask) + 4 * block->word_count;
        if (store_address < rest_end && store_address + store_width > rest) {
            // The rest of this block changed: continue from freshly decoded code.
            ctx.cycles += k + 1;
            RING(block_pc + 4 * k);
            pc = block_pc + 4 * (k + 1);
            goto lookup;
        }
        NEXT();
    }
    }
#undef STORE

// Everything else runs from its word with the state written back first.
l_exact:
l_exact_store: {
    // Everything needed afterwards is taken from the block first: guest code
    // run inside the access may reuse the arena.
    const u32 k = OP_INDEX();
    const bool delay = IS_DELAY(k);
    const u32 block_pc = block->pc;
    const u32 here = block_pc + 4 * k;
    const u32 word = block->words()[k];
    const u32 rest = (block_pc & guest_ram_mask) + 4 * (k + 1);
    const u32 rest_end = (block_pc & guest_ram_mask) + 4 * block->word_count;
    const u32 cycles_ahead = k + (delay ? 1 : 0);
    const u64 flushes = flush_count;
    const u32 primary = word >> 26;
    const bool is_store = op->handler == handler_labels[h_exact_store] || primary == 40 || primary == 41 ||
                          primary == 43;
    if (delay) {
        kept_block = *block;
        kept_end = block->ops()[block->op_count];
    }
    ctx.cycles += cycles_ahead;
    RING(delay ? here - 4 : here);
    execute(ctx, word, here);
    ctx.cycles -= cycles_ahead;
    if (guest_sp_watch) [[unlikely]]
        guest_sp_watch(r[reg_sp]);
    watch_sync();
    bool end_block = false;
    if (is_store) {
        u32 p = (r[field_rs(word)] + imm_sign(word)) & physical_mask;
        if (primary == 42 || primary == 46) p &= ~3u;
        if (p <= guest_ram_mask) {
            if (word_bit(code_words, p) || word_bit(code_words, p + 3)) {
                ++code_epoch;
                end_block = p < rest_end && p + 4 > rest;
            }
        } else if (p - 0x1f800000u >= scratchpad_size) {
            // Device registers (DMA) or a RAM mirror: anything may have changed.
            ++code_epoch;
            end_block = true;
        }
    }
    if (flushes != flush_count) {
        if (delay) {
            // The copy's links and compare count never hold (a call from it
            // returns through a lookup).
            kept_block.checked = 0;
            kept_block.link[0] = kept_block.link[1] = {nullptr, nullptr, 0};
            block = &kept_block;
            op = &kept_end;
            DISPATCH();
        }
        end_block = true;
    }
    if (end_block && !delay) {
        ctx.cycles += k + 1;
        pc = here + 4;
        goto lookup;
    }
    NEXT();
}

// Branches: the condition and target are taken before the delay slot runs.
#define BRANCH(condition)                  \
    target = (condition) ? op->imm : 1u;   \
    NEXT();
l_beq:
    BRANCH(r[op->rs] == r[op->rt])
l_bne:
    BRANCH(r[op->rs] != r[op->rt])
l_blez:
    BRANCH((s32)r[op->rs] <= 0)
l_bgtz:
    BRANCH((s32)r[op->rs] > 0)
l_bltz:
    BRANCH((s32)r[op->rs] < 0)
l_bgez:
    BRANCH((s32)r[op->rs] >= 0)
l_bltzal:
    target = (s32)r[op->rs] < 0 ? op->imm : 1u;
    r[reg_ra] = block->after;
    NEXT();
l_bgezal:
    target = (s32)r[op->rs] >= 0 ? op->imm : 1u;
    r[reg_ra] = block->after;
    NEXT();
// An ALU op and the branch or jump in the next record, in one dispatch.
#define FUSION_BRANCH(a, name, equal)                                   \
    l_##a##_##name : {                                                  \
        BODY(a, op[0], 0) const decoded_op& b_ = op[1];                \
        target = (r[b_.rs] == r[b_.rt]) == (equal) ? b_.imm : 1u;       \
        op += 2;                                                        \
        DISPATCH();                                                     \
    }
#define FUSION_END(a, name, equal)                                      \
    l_##a##_##name : {                                                  \
        BODY(a, op[0], 0) const decoded_op& b_ = op[1];                \
        const bool taken_ = (r[b_.rs] == r[b_.rt]) == (equal);          \
        op += 2;                                                        \
        if (taken_) goto end_taken;                                     \
        goto end_fall;                                                  \
    }
#define FUSION_EXIT(a, name, equal, step)                               \
    l_##a##_##name : {                                                  \
        BODY(a, op[0], 0)++ op;                                        \
        if ((r[op->rs] == r[op->rt]) == (equal)) goto side_exit;        \
        op += (step);                                                   \
        DISPATCH();                                                     \
    }
#define FUSION_CODE(a)                                                  \
    FUSION_BRANCH(a, beq, true)                                         \
    FUSION_BRANCH(a, bne, false)                                        \
    FUSION_END(a, beq_end, true)                                        \
    FUSION_END(a, bne_end, false)                                       \
    FUSION_EXIT(a, beq_exit, true, 1)                                   \
    FUSION_EXIT(a, bne_exit, false, 1)                                  \
    FUSION_EXIT(a, beq_exit2, true, 2)                                  \
    FUSION_EXIT(a, bne_exit2, false, 2)
    INTERPRETER_BRANCH_FUSIONS(FUSION_CODE)
#define JUMP_FUSION(a, name)                                            \
    l_##a##_##name : {                                                  \
        BODY(a, op[0], 0)++ op;                                        \
        goto l_##name;                                                  \
    }
#define JUMP_FUSION_CODE(a) \
    JUMP_FUSION(a, j_end) JUMP_FUSION(a, jal_end) JUMP_FUSION(a, jr_end) JUMP_FUSION(a, jr_ra_end) JUMP_FUSION(a, jalr_end)
    INTERPRETER_JUMP_FUSIONS(JUMP_FUSION_CODE)
// A branch, then the access in its delay slot (which takes its own handler
// when it needs more than aligned RAM), then the block's end.
#define DELAY_FUSION(branch, a, condition)                              \
    l_##branch##_##a : {                                                \
        const decoded_op& b_ = op[0];                                   \
        target = (condition) ? b_.imm : 1u;                             \
        BODY(a, op[1], 1) op += 2;                                     \
        goto l_end_branch;                                              \
    }
#define DELAY_FUSION_CODE(a) \
    DELAY_FUSION(beq, a, r[b_.rs] == r[b_.rt]) DELAY_FUSION(bne, a, r[b_.rs] != r[b_.rt])
    INTERPRETER_DELAY_FUSIONS(DELAY_FUSION_CODE)
#undef FUSION_BRANCH
#undef FUSION_END
#undef FUSION_EXIT
#undef FUSION_CODE
#undef JUMP_FUSION
#undef JUMP_FUSION_CODE
#undef DELAY_FUSION
#undef DELAY_FUSION_CODE

// A branch whose block end follows at once.
#define BRANCH_END(condition)                  \
    if (condition) {                           \
        ++op;                                  \
        goto end_taken;                        \
    }                                          \
    ++op;                                      \
    goto end_fall;
l_beq_end:
    BRANCH_END(r[op->rs] == r[op->rt])
l_bne_end:
    BRANCH_END(r[op->rs] != r[op->rt])
l_blez_end:
    BRANCH_END((s32)r[op->rs] <= 0)
l_bgtz_end:
    BRANCH_END((s32)r[op->rs] > 0)
l_bltz_end:
    BRANCH_END((s32)r[op->rs] < 0)
l_bgez_end:
    BRANCH_END((s32)r[op->rs] >= 0)
#undef BRANCH_END
l_bltzal_end:
    target = (s32)r[op->rs] < 0 ? op->imm : 1u;
    r[reg_ra] = block->after;
    ++op;
    goto l_end_branch_link;
l_bgezal_end:
    target = (s32)r[op->rs] >= 0 ? op->imm : 1u;
    r[reg_ra] = block->after;
    ++op;
    goto l_end_branch_link;
l_j_end:
    ++op;
    goto l_end_j;
l_jal_end:
    r[reg_ra] = block->after;
    ++op;
    goto l_end_jal;
l_jr_end:
    target = r[op->rs];
    ++op;
    goto l_end_jr;
l_jr_ra_end:
    ++op;
    goto l_end_jr_ra;
l_jalr_end:
    target = r[op->rs];
    if (op->rd) r[op->rd] = block->after;
    ++op;
    goto l_end_jalr;
#undef BRANCH
l_j:
    NEXT();
l_jal:
    r[reg_ra] = block->after;
    NEXT();
l_jr:
    target = r[op->rs];
    NEXT();
l_jr_ra:
    NEXT();
l_jalr:
    target = r[op->rs];
    if (op->rd) r[op->rd] = block->after;
    NEXT();

l_branch_in_delay: {
    const u32 k = OP_INDEX();
    const u32 here = block->pc + 4 * k;
    ctx.cycles += k;
    RING(here);
    guest_invalid_instruction(ctx, here + 4, op->imm);
    ctx.cycles -= k;
    NEXT();
}
l_delay_outside_ram: {
    const u32 k = OP_INDEX();
    const u32 here = block->pc + 4 * k;
    ctx.cycles += k;
    RING(here);
    ctx.pc = here + 4;
    fatal_error("interp: bad pc %08x", here + 4);
}

// Block ends: the whole block's cycles are counted (an end op holds its
// block's instruction count in rd); the ring shows the branch (or the last
// instruction) wherever it is written.
#define END_BLOCK() ctx.cycles += op->rd;
l_end_branch:
    if (target & 1) goto end_fall;
// The end op of a conditional branch holds its target.
end_taken:
    END_BLOCK()
    if (op->sa) RUN_EVENTS_IF_DUE(block->last_pc, op->imm);
    FOLLOW(0, block->last_pc, op->imm);
end_fall:
    END_BLOCK()
    FOLLOW(1, block->last_pc, block->after);
l_end_branch_link:
    END_BLOCK()
    if (!(target & 1)) CALL(target, false);
    FOLLOW(1, block->last_pc, block->after);
l_end_j:
    END_BLOCK()
    target = op->imm;
    // A linked target was an interpreted one when linked.
    if (block->link[0].epoch != code_epoch && host_function_for(target)) {
        RING(block->last_pc);
        call_guest(ctx, target);
        ++code_epoch;
        watch_sync();
        goto leave;
    }
    if (op->sa) RUN_EVENTS_IF_DUE(block->last_pc, target);
    FOLLOW(0, block->last_pc, target);
l_end_jal:
    END_BLOCK()
    CALL(op->imm, false);
l_end_jr_ra:
    END_BLOCK()
    goto leave;
// A register jump (a cached target was an interpreted one when cached).
l_end_jr: {
    END_BLOCK()
    block_link& to_ = jump_cache[(target >> 2) & (jump_cache_size - 1)];
    if (to_.epoch == code_epoch && to_.to->pc == target) [[likely]] {
        RUN_EVENTS_IF_DUE(block->last_pc, target);
        block = to_.to;
        op = block->ops();
        goto* to_.first;
    }
    RING(block->last_pc);
    if (host_function_for(target) || is_bios_vector(target & physical_mask)) {
        call_guest(ctx, target);
        ++code_epoch;
        watch_sync();
        goto leave;
    }
    RUN_EVENTS_IF_DUE(block->last_pc, target);
    pc = target;
    link_from = &to_;
    goto lookup;
}
l_end_jalr:
    END_BLOCK()
    CALL(target, true);
#undef END_BLOCK
l_end_next:
    ctx.cycles += op->rd;
    FOLLOW(1, block->last_pc, block->after);
l_end_idle:
    if (target & 1) goto end_fall;
    ctx.cycles += op->rd;
    if (ctx.cycles < ctx.next_event && interpreter_idle_skip) {
        RING(block->last_pc);
        const u64 epoch_ = code_epoch;
        pc = op->imm;
        if (idle_skip(ctx, block, op->rd) == idle_outcome::skipped) {
            if (code_epoch != epoch_) goto lookup;
            FOLLOW(0, block->last_pc, op->imm);
        }
        // It reads a device: a plain loop from now on.
        const_cast<decoded_op*>(op)->handler = labels[h_end_branch];
    }
    RUN_EVENTS_IF_DUE(block->last_pc, op->imm);
    FOLLOW(0, block->last_pc, op->imm);

// Side exits: taken, the block ends at the exit; else it goes on.
#define SIDE_EXIT(condition, step)  \
    if (condition) goto side_exit;  \
    op += (step);                   \
    DISPATCH();
l_beq_exit:
    SIDE_EXIT(r[op->rs] == r[op->rt], 1)
l_bne_exit:
    SIDE_EXIT(r[op->rs] != r[op->rt], 1)
l_blez_exit:
    SIDE_EXIT((s32)r[op->rs] <= 0, 1)
l_bgtz_exit:
    SIDE_EXIT((s32)r[op->rs] > 0, 1)
l_bltz_exit:
    SIDE_EXIT((s32)r[op->rs] < 0, 1)
l_bgez_exit:
    SIDE_EXIT((s32)r[op->rs] >= 0, 1)
l_beq_exit2:
    SIDE_EXIT(r[op->rs] == r[op->rt], 2)
l_bne_exit2:
    SIDE_EXIT(r[op->rs] != r[op->rt], 2)
l_blez_exit2:
    SIDE_EXIT((s32)r[op->rs] <= 0, 2)
l_bgtz_exit2:
    SIDE_EXIT((s32)r[op->rs] > 0, 2)
l_bltz_exit2:
    SIDE_EXIT((s32)r[op->rs] < 0, 2)
l_bgez_exit2:
    SIDE_EXIT((s32)r[op->rs] >= 0, 2)
#undef SIDE_EXIT
side_exit: {
    block_exit& e = *reinterpret_cast<block_exit*>(reinterpret_cast<u8*>(block) + op->imm);
    ctx.cycles += e.cycles;
    if (e.backward) RUN_EVENTS_IF_DUE(e.branch_pc, e.target);
    FOLLOW_LINK(e.link, e.branch_pc, e.target);
}

// The running function returns: to its interpreted caller, or out.
leave:
    shadow_depth = depth;
    if (open_calls) {
        const open_call& c = calls[--open_calls];
        depth = c.depth;
        if (c.epoch == code_epoch) {
            block = c.caller;
            FOLLOW(1, block->last_pc, c.resume_pc);
        }
        pc = c.resume_pc;
        goto lookup;
    }
    return;

#undef CALL
#undef DISPATCH
#undef NEXT
#undef OP_INDEX
#undef IS_DELAY
#undef RING
#undef FOLLOW
#undef FOLLOW_LINK
#undef RUN_EVENTS_IF_DUE
}

}  // namespace

void interpret(guest_context& ctx, u32 address) {
    // Native code ran before this call: its stores are not seen one by one.
    ++code_epoch;
    watch_sync();
    run(&ctx, address);
}

void interpreter_reset() {
    if (!handler_labels) run(nullptr, 0);
    flush_blocks();
    counts = {};
}

void interpreter_code_changed() { ++code_epoch; }

void interpreter_watch_sp(bool on) {
    if (on == watch_sp) return;
    watch_sp = on;
    if (!handler_labels) run(nullptr, 0);
    flush_blocks();
}

bool interpreter_idle_skip = true;

u32 interpreter_block_prepare(u32 pc) {
    if (!handler_labels) run(nullptr, 0);
    if ((pc & physical_mask) > guest_ram_mask || (pc & 3)) return 0;
    return block_for(pc)->op_count;
}

interpreter_block_counts interpreter_counts() {
    interpreter_block_counts c = counts;
    c.arena_used = arena_used;
    return c;
}

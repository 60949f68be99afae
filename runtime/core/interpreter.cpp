// The MIPS I interpreter for guest code without a recompiled body. It returns
// to native code at the first call or jump that reaches a function with a
// native entry, and at every return through ra.
#include <cstring>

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

inline u32 fetch(u32 pc) {
    u32 w;
    std::memcpy(&w, guest_ram + (pc & guest_ram_mask), 4);
    return w;
}

inline bool is_branch(u32 i) {
    u32 op = i >> 26;
    if (op == 0) return field_funct(i) == 8 || field_funct(i) == 9;
    return op >= 1 && op <= 7;
}

// Executes one instruction that is not a branch or jump.
inline void execute(guest_context& ctx, u32 i, u32 pc) {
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

inline void run_events_if_due(guest_context& ctx) {
    if (ctx.cycles >= ctx.next_event) run_events(ctx);
}

inline void check_pc(guest_context& ctx, u32 pc) {
    if ((pc & physical_mask) > guest_ram_mask || (pc & 3)) {
        ctx.pc = pc;
        fatal_error("interp: bad pc %08x", pc);
    }
}

}  // namespace

void interpret(guest_context& ctx, u32 address) {
    const u32 depth = shadow_depth;
    const u32 slot = depth & (shadow_ring_size - 1);
    shadow_push(address | 1);
    u32* r = ctx.r;
    u32 pc = address;
    auto leave = [&] { shadow_depth = depth; };

    for (;;) {
        check_pc(ctx, pc);
        shadow_ring[slot] = pc | 1;
        const u32 i = fetch(pc);
        if (!is_branch(i)) {
            execute(ctx, i, pc);
            ctx.cycles += 1;
            pc += 4;
            continue;
        }

        check_pc(ctx, pc + 4);
        const u32 delay = fetch(pc + 4);
        if (is_branch(delay)) guest_invalid_instruction(ctx, pc + 4, delay);
        ctx.cycles += 2;
        const u32 op = i >> 26;
        const u32 rs = field_rs(i), rt = field_rt(i);
        const u32 branch_target = pc + 4 + (imm_sign(i) << 2);

        if (op == 2 || op == 3) {  // J, JAL
            const u32 target = ((pc + 4) & 0xf0000000u) | ((i & 0x3ffffff) << 2);
            if (op == 3) {
                r[reg_ra] = pc + 8;
                execute(ctx, delay, pc + 4);
                call_guest(ctx, target);
                pc += 8;
                continue;
            }
            execute(ctx, delay, pc + 4);
            if (host_function_for(target)) {
                call_guest(ctx, target);
                leave();
                return;
            }
            if (target <= pc) run_events_if_due(ctx);
            pc = target;
            continue;
        }

        if (op == 0) {  // JR, JALR
            const u32 target = r[rs];
            if (field_funct(i) == 9) {
                const u32 rd = field_rd(i);
                if (rd != 0) r[rd] = pc + 8;
                execute(ctx, delay, pc + 4);
                call_guest(ctx, target);
                pc += 8;
                continue;
            }
            execute(ctx, delay, pc + 4);
            if (rs == reg_ra) {
                leave();
                return;
            }
            const u32 p = target & physical_mask;
            if (host_function_for(target) || p == 0xa0 || p == 0xb0 || p == 0xc0) {
                call_guest(ctx, target);
                leave();
                return;
            }
            run_events_if_due(ctx);
            pc = target;
            continue;
        }

        bool taken;
        switch (op) {
        case 1: taken = (rt & 1) ? (s32)r[rs] >= 0 : (s32)r[rs] < 0; break;
        case 4: taken = r[rs] == r[rt]; break;
        case 5: taken = r[rs] != r[rt]; break;
        case 6: taken = (s32)r[rs] <= 0; break;
        default: taken = (s32)r[rs] > 0; break;
        }
        if (op == 1 && (rt == 16 || rt == 17)) {  // BLTZAL, BGEZAL
            r[reg_ra] = pc + 8;
            execute(ctx, delay, pc + 4);
            if (taken) call_guest(ctx, branch_target);
            pc += 8;
            continue;
        }
        execute(ctx, delay, pc + 4);
        if (taken) {
            if (branch_target <= pc) run_events_if_due(ctx);
            pc = branch_target;
        } else {
            pc += 8;
        }
    }
}

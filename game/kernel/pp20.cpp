#include "game/kernel/pp20.h"

#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"

GUEST_FUNCTION(0x800afe34, pp20_read_bits, (u32 n) -> u32) {
    charge(ctx, 8);
    u32 result = 0;
    u32 buffer = pp20_bit_buffer(ctx);
    u32 left = pp20_bits_left(ctx);
    while (n != 0) {
        charge(ctx, 12);
        result = guest_sll(result, n);
        if (n < left) {
            result |= guest_srl(buffer, 32 - n);
            buffer = guest_sll(buffer, n);
            left -= n;
            n = 0;
        } else {
            // Take what is left (all of it when nothing is: a shift by 32 is a shift by 0).
            result = guest_srl(buffer, 32 - left);
            n -= left;
            u32 p = pp20_stream_pointer(ctx);
            buffer = 0;
            // The stream is read backwards one byte at a time.
            for (u32 i = 1; i <= 4; ++i) buffer |= (u32)bit_reversal_table(ctx, guest_read8(ctx, p - i)) << (32 - 8 * i);
            pp20_stream_pointer.set(ctx, p - 4);
            left = 32;
            charge(ctx, 20);
        }
    }
    pp20_bit_buffer.set(ctx, buffer);
    pp20_bits_left.set(ctx, left);
    return result;
}

GUEST_FUNCTION(0x800afc74, pp20_unpack, (pp20_header header, u32 dst, u32 length) -> u32) {
    charge(ctx, 20);
    static const char magic[4] = {'P', 'P', '2', '0'};
    for (u32 i = 0; i < 4; ++i)
        if (header.magic(i) != (u8)magic[i]) return 0;
    const pp20_trailer trailer(ctx, header.at + length - pp20_trailer::record_size);
    pp20_stream_pointer.set(ctx, trailer.at);
    u32 unpacked = trailer.size();
    pp20_bits_left.set(ctx, 0);
    pp20_bit_buffer.set(ctx, 0);
    u32 width[4];
    for (u32 i = 0; i < 4; ++i) width[i] = header.widths(i);
    call<pp20_read_bits>(ctx, trailer.skip_bits());
    // The output is a plain byte buffer filled backwards.
    u32 out = dst + unpacked;
    for (;;) {
        charge(ctx, 10);
        if (call<pp20_read_bits>(ctx, 1) == 0) {
            u32 run = 0, x;
            do {
                x = call<pp20_read_bits>(ctx, 2);
                run += x;
                charge(ctx, 6);
            } while (x == 3);
            // A damaged stream may ask for more bytes than are left: the output
            // stops at its start instead of running below it.
            for (u32 i = 0; i <= run && out > dst; ++i) {
                --out;
                guest_write8(ctx, out, call<pp20_read_bits>(ctx, 8));
                charge(ctx, 8);
            }
            if (out <= dst) break;
        }
        u32 x = call<pp20_read_bits>(ctx, 2);
        u32 w = width[x];
        u32 count = x + 2;
        u32 offset;
        if (x == 3) {
            if (call<pp20_read_bits>(ctx, 1) == 0) w = 7;
            offset = call<pp20_read_bits>(ctx, w);
            u32 y;
            do {
                y = call<pp20_read_bits>(ctx, 3);
                count += y;
                charge(ctx, 6);
            } while (y == 7);
        } else {
            offset = call<pp20_read_bits>(ctx, w);
        }
        for (u32 i = 0; i < count && out > dst; ++i) {
            u32 byte = guest_read8(ctx, out + offset);
            --out;
            guest_write8(ctx, out, byte);
            charge(ctx, 7);
        }
        if (out <= dst) break;
    }
    return 1;
}

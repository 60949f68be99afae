/*
 * Drives the emulated controller and its serial port through guest register reads and writes, as a
 * game would, and compares reply bytes, acknowledges and interrupts with fixed tables. The pad
 * tests set known buttons and sticks with pad_ready, then send whole byte sequences through
 * exchange, which moves the guest clock so that the acknowledge event can fire. The serial port
 * test also steps the registers by hand to pin down timing. Configuration, motor map and rumble
 * live in globals that outlast one exchange, so the order of exchanges within a test matters. The
 * last test skips the serial port and fills the firmware's pad buffer directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/pad_input.h"
#include "tests/support/fresh_machine.h"

namespace {
constexpr u32 data_reg = 0x1f801040, stat_reg = 0x1f801044, ctrl_reg = 0x1f80104a;
// Both values set bit 1 (select) and bit 12 (interrupt on acknowledge); 0x3003 adds bit 13, which
// picks the second port.
constexpr u16 select_port0 = 0x1003, select_port1 = 0x3003;

// The defaulted comparison lets a test check a whole exchange, replies and acknowledges together,
// with one EXPECT_EQ.
struct byte_reply {
    u8 reply;
    bool acknowledged;
    bool operator==(const byte_reply&) const = default;
};

// One exchange as the game's controller library runs it: select, then each
// byte, reading RX and waiting for the acknowledge that asks for the next.
std::vector<byte_reply> exchange(guest_context& ctx, std::vector<u8> bytes, u16 ctrl = select_port0) {
    std::vector<byte_reply> got;
    guest_write16(ctx, ctrl_reg, ctrl);
    for (u8 b : bytes) {
        guest_write8(ctx, data_reg, b);
        // The reply can be read at once; only the acknowledge waits for the delay below.
        u8 reply = (u8)guest_read8(ctx, data_reg);
        // Adding pad_ack_delay straight to the guest cycles is right only at the CPU bias of 1.0
        // that pad_ready sets.
        ctx.cycles += pad_ack_delay;  // one hardware cycle per guest cycle
        run_events(ctx);
        bool acknowledged = guest_read16(ctx, stat_reg) & 0x200;
        // Keeps the select bits while clearing STAT bit 0x200. Left set, that bit would make the
        // next byte look acknowledged even when nothing answered.
        guest_write16(ctx, ctrl_reg, ctrl | 0x10);  // acknowledge
        got.push_back({reply, acknowledged});
    }
    // Dropping select ends the exchange, so the next one starts again at the address byte.
    guest_write16(ctx, ctrl_reg, 0);  // deselect
    return got;
}

std::vector<u8> replies(const std::vector<byte_reply>& r) {
    std::vector<u8> out;
    for (auto x : r) out.push_back(x.reply);
    return out;
}

void pad_ready(guest_context&) {
    set_cpu_bias(1.0);
    const u8 sticks[4] = {0x11, 0x22, 0x33, 0x44};
    pad_poll_source = nullptr;  // keep the state set here
    // The button word goes out low byte first, so 0xfbdf shows up in the replies below as 0xdf,
    // 0xfb. The four stick bytes follow in array order.
    host_pad_set(0, 0xfbdf, sticks);  // cross and start held (active-low)
}
}  // namespace

TEST(pad_protocol, poll_in_digital_and_analog_mode) {
    fresh_machine m;
    pad_ready(m.ctx);
    pad_modes[0].analog = 0;
    // The low digit of the id byte counts the 16-bit words after 0x5a: 0x41 means one, so 3 + 2 =
    // 5 bytes, and 0x73 means three, so 3 + 6 = 9. The last byte has no acknowledge because no
    // further byte is wanted.
    const std::vector<byte_reply> digital = {{0xff, true}, {0x41, true}, {0x5a, true}, {0xdf, true}, {0xfb, false}};
    EXPECT_EQ(exchange(m.ctx, {0x01, 0x42, 0x00, 0x00, 0x00}), digital);
    pad_modes[0].analog = 1;
    std::vector<byte_reply> analog = {{0xff, true}, {0x73, true}, {0x5a, true}, {0xdf, true}, {0xfb, true},
                                      {0x11, true}, {0x22, true}, {0x33, true}, {0x44, false}};
    EXPECT_EQ(exchange(m.ctx, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), analog);
    // Bytes past the reply get 0xff and no acknowledge.
    auto longer = exchange(m.ctx, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(longer[9], (byte_reply{0xff, false}));
    EXPECT_EQ(longer[10], (byte_reply{0xff, false}));
}

TEST(pad_protocol, nothing_answers_but_the_controller_on_port_0) {
    struct silent_case {
        const char* what;
        std::vector<u8> bytes;
        u16 ctrl;
        std::vector<u8> want;
        int acknowledges;
    };
    // The 0x1001 case leaves bit 1 clear, so no device is selected. In the last case the
    // controller acknowledges its address 0x01 and then falls silent at the command, hence one
    // acknowledge.
    const silent_case cases[] = {
        {"second port", {0x01, 0x42, 0x00}, select_port1, {0xff, 0xff, 0xff}, 0},
        {"memory card address", {0x81, 0x52, 0x00}, select_port0, {0xff, 0xff, 0xff}, 0},
        {"not selected", {0x01, 0x42, 0x00}, 0x1001, {0xff, 0xff, 0xff}, 0},
        {"unknown command outside configuration", {0x01, 0x45, 0x00, 0x00}, select_port0, {0xff, 0xff, 0xff, 0xff}, 1},
    };
    for (const auto& c : cases) {
        // A new machine for each case keeps one exchange from affecting the next.
        fresh_machine m;
        pad_ready(m.ctx);
        auto got = exchange(m.ctx, c.bytes, c.ctrl);
        EXPECT_EQ(replies(got), c.want) << c.what;
        int acks = 0;
        for (auto r : got) acks += r.acknowledged;
        EXPECT_EQ(acks, c.acknowledges) << c.what;
    }
}

TEST(pad_protocol, configuration_mode_commands) {
    fresh_machine m;
    pad_ready(m.ctx);
    struct step {
        const char* what;
        std::vector<u8> bytes;
        std::vector<u8> want;
    };
    // The steps run in order on one machine, and each relies on the state left by those before.
    // Entering still answers with the old id 0x73 and leaving still with 0xf3, as the mode changes
    // only for the next exchange. Inside configuration replies stay nine bytes long even after the
    // switch to digital; the final five-byte poll shows that the switch lasted.
    const step steps[] = {
        {"enter configuration (answers a poll)", {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0},
         {0xff, 0x73, 0x5a, 0xdf, 0xfb, 0x11, 0x22, 0x33, 0x44}},
        {"poll inside configuration", {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0xdf, 0xfb, 0x11, 0x22, 0x33, 0x44}},
        {"controller type, analog", {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0x01, 0x02, 0x01, 0x02, 0x01, 0x00}},
        {"switch to digital, lock", {0x01, 0x44, 0x00, 0x00, 0x03, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0, 0, 0, 0, 0, 0}},
        {"controller type, digital", {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00}},
        {"0x46 with 0", {0x01, 0x46, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0a}},
        {"0x46 with 1", {0x01, 0x46, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {"0x47", {0x01, 0x47, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {"0x4c with 0", {0x01, 0x4c, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0, 0, 0, 0x04, 0, 0}},
        {"0x4c with 1", {0x01, 0x4c, 0x00, 0x01, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0, 0, 0, 0x07, 0, 0}},
        {"motor map (answers the old one)", {0x01, 0x4d, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff},
         {0xff, 0xf3, 0x5a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"motor map read back", {0x01, 0x4d, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff},
         {0xff, 0xf3, 0x5a, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff}},
        {"unknown command inside configuration", {0x01, 0x40, 0, 0, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0, 0, 0, 0, 0, 0}},
        {"leave configuration", {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xff, 0xf3, 0x5a, 0, 0, 0, 0, 0, 0}},
        {"digital poll after it", {0x01, 0x42, 0x00, 0x00, 0x00}, {0xff, 0x41, 0x5a, 0xdf, 0xfb}},
    };
    for (const auto& s : steps) EXPECT_EQ(replies(exchange(m.ctx, s.bytes)), s.want) << s.what;
    // The lock parameter sent was 0x03, but it is kept as a plain 1.
    EXPECT_EQ(pad_modes[0].lock, 1);
    EXPECT_EQ(pad_modes[0].analog, 0);
}

TEST(pad_protocol, rumble_bytes_follow_the_motor_map) {
    fresh_machine m;
    pad_ready(m.ctx);
    // Unmapped (0xff): poll parameters move no motor.
    exchange(m.ctx, {0x01, 0x42, 0x00, 0x01, 0xc0, 0, 0, 0, 0});
    EXPECT_EQ(pad_rumble[0][0], 0);
    EXPECT_EQ(pad_rumble[0][1], 0);
    exchange(m.ctx, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    // The map can be set only inside configuration, hence the 0x43 exchanges around it. Its bytes
    // 0x00 and 0x01 tie poll position 3 to the small motor and position 4 to the large one, so the
    // next poll's 0x01 and 0xc0 land in those two.
    exchange(m.ctx, {0x01, 0x4d, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff});
    exchange(m.ctx, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    exchange(m.ctx, {0x01, 0x42, 0x00, 0x01, 0xc0, 0, 0, 0, 0});
    EXPECT_EQ(pad_rumble[0][0], 0x01) << "small motor";
    EXPECT_EQ(pad_rumble[0][1], 0xc0) << "large motor";
    EXPECT_EQ(pad_modes[0].motor[1], 0xc0);
    // A mapped zero stops the motor; this also gives the large motor a known 0 for the last
    // checks.
    exchange(m.ctx, {0x01, 0x42, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(pad_rumble[0][1], 0x00);
    // The map's sixth byte (position 8, the last a poll reaches) drives a motor too; a map byte
    // of 2 or more names none.
    exchange(m.ctx, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    exchange(m.ctx, {0x01, 0x4d, 0x00, 0xff, 0xff, 0xff, 0xff, 0x02, 0x00});
    // The command answers with the map it replaces, so sending the same map twice reads back the
    // first one.
    EXPECT_EQ(replies(exchange(m.ctx, {0x01, 0x4d, 0x00, 0xff, 0xff, 0xff, 0xff, 0x02, 0x00})),
              (std::vector<u8>{0xff, 0xf3, 0x5a, 0xff, 0xff, 0xff, 0xff, 0x02, 0x00}));
    exchange(m.ctx, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Each position carries a different value, so a wrong mapping shows which byte it took. 0x77
    // at position 7 meets map byte 2 and is dropped; 0x55 at position 8 meets map byte 0.
    exchange(m.ctx, {0x01, 0x42, 0x00, 0x11, 0x22, 0x33, 0x44, 0x77, 0x55});
    EXPECT_EQ(pad_rumble[0][0], 0x55) << "small motor from position 8";
    EXPECT_EQ(pad_rumble[0][1], 0x00) << "map byte 2 moves no motor";
    // Would catch map byte 2 being used as an index that runs on into the other port's entry.
    EXPECT_EQ(pad_rumble[1][0], 0x00);
}

TEST(serial_port, registers_acknowledge_and_interrupt) {
    fresh_machine m;
    pad_ready(m.ctx);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 5u);
    EXPECT_EQ(guest_read32(m.ctx, data_reg), 0xffffffffu) << "empty";
    // Unmasks interrupt 7, the controller's, in the interrupt mask register.
    guest_write32(m.ctx, 0x1f801074, 1u << 7);
    guest_write16(m.ctx, ctrl_reg, 0x0003);  // selected, no acknowledge interrupt
    guest_write8(m.ctx, data_reg, 0x01);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 7u) << "RX ready";
    // The reply to the address byte is 0xff, so this looks the same as an empty read. Only STAT,
    // going from 5 to 7 and back to 5, proves that a byte arrived and was taken.
    EXPECT_EQ(guest_read32(m.ctx, data_reg), 0xffffffffu) << "32-bit read sets the upper bits";
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 5u) << "read empties RX";
    // Stops one cycle early to show that the acknowledge comes exactly at pad_ack_delay, not
    // before.
    m.ctx.cycles += pad_ack_delay - 1;
    run_events(m.ctx);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg) & 0x200, 0u);
    m.ctx.cycles += 1;
    run_events(m.ctx);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 0x205u);
    EXPECT_EQ(irq_stat, 0u) << "CTRL bit 12 is clear";
    guest_write16(m.ctx, ctrl_reg, 0x0013);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 5u);
    // Turns on bit 12 without dropping select, so the exchange goes on: 0x42 counts as its second
    // byte and is answered with the id 0x73.
    guest_write16(m.ctx, ctrl_reg, select_port0);
    guest_write8(m.ctx, data_reg, 0x42);
    m.ctx.cycles += pad_ack_delay;
    run_events(m.ctx);
    EXPECT_EQ(irq_stat, 1u << 7);
    EXPECT_EQ(guest_read8(m.ctx, data_reg), 0x73u);
    // Reset: CTRL clear, STAT 5, next exchange starts over.
    guest_write16(m.ctx, ctrl_reg, 0x40);
    EXPECT_EQ(guest_read16(m.ctx, ctrl_reg), 0u);
    EXPECT_EQ(guest_read16(m.ctx, stat_reg), 5u);
    // Without a restart, 0x01 would count as the byte after the command and not be answered with
    // 0xff.
    EXPECT_EQ(replies(exchange(m.ctx, {0x01, 0x42})), (std::vector<u8>{0xff, 0x73}));
    guest_write16(m.ctx, 0x1f801048, 0x000d);
    guest_write16(m.ctx, 0x1f80104e, 0x0088);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f801048), 0x0du);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f80104e), 0x88u);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f80104c), 0u);
    EXPECT_EQ(guest_read16(m.ctx, 0x1f801054), 5u) << "second serial port";
}

TEST(pad_firmware_buffer, fills_status_id_and_buttons) {
    struct fill_case {
        int port, size;
        bool result;
        std::vector<u8> want;
    };
    // The id is 0x41 although a fresh machine starts in analog mode. An absent pad gives false and
    // 0xff bytes. Size 3 cuts the write off after 0xdf, and size 0 writes nothing yet still
    // returns true.
    const fill_case cases[] = {
        {0, 34, true, {0x00, 0x41, 0xdf, 0xfb, 0xff, 0xff}},
        {1, 34, false, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {0, 3, true, {0x00, 0x41, 0xdf, 0xaa, 0xaa, 0xaa}},
        {0, 0, true, {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}},
    };
    for (const auto& c : cases) {
        fresh_machine m;
        pad_ready(m.ctx);
        // The 0xaa filling marks bytes that were never written, and 40 bytes leave room past the
        // largest size of 34.
        std::vector<u8> buffer(40, 0xaa);
        EXPECT_EQ(pad_fill_firmware_buffer(c.port, buffer.data(), c.size), c.result);
        EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + 6), c.want) << c.port << " " << c.size;
    }
}

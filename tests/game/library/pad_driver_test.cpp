// The controller protocol driver byte by byte, against scripted devices on
// the controller port: answer lengths, markers, the multitap's fast rate,
// the select and command gaps, a stuck acknowledge, the result codes that
// end an exchange and where a completed exchange is published.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/library/pad_driver.h"
#include "game/library/pad_lib.h"
#include "runtime/core/events.h"
#include "runtime/core/memory.h"
#include "runtime/devices/io.h"
#include "tests/game/kernel_test_util.h"
#include "tests/game/library/pad_fixture.h"
#include "tests/support/guest_stub.h"

namespace {
constexpr u32 sio_base = 0x1f801040;
constexpr s64 unit = 8;            // hardware cycles of one time-out unit (root counter 2 at the system clock)
constexpr s64 normal_ack = 500;    // a controller acknowledges this long after a byte
constexpr s64 ack_pulse = 100;     // how long the acknowledge input stays active

// One device behind a port. It answers the k-th byte of a selection with
// byte k of `answer` (the first byte must be the address 0x01) and
// acknowledges every byte but its last, or only the first `acknowledged`.
struct scripted_device {
    std::vector<u8> answer;         // empty: nothing plugged in
    int acknowledged = -1;          // -1: all bytes but the last
    int ack_stuck_from = -1;        // from the acknowledge of this byte on, the input stays active
    s64 fast_ack = normal_ack;      // acknowledge delay at the fast rate
};

struct sent_byte {
    u8 value;
    u16 baud;  // reload value when the byte went out
    s64 time;  // hardware cycles
};

// The controller port with scripted devices in place of the emulated
// controller. The acknowledge latches the interrupt request (status bit 9,
// interrupt line 7 while control bit 12 is set) and holds the acknowledge
// input (status bit 7) active for a pulse. A device given a byte before it
// acknowledged the previous one loses step and stays silent (answers 0xff,
// no acknowledge) until it is deselected.
struct scripted_port {
    scripted_device device[2];
    bool irq_stuck = false;  // status bit 9 survives every acknowledge
    std::vector<sent_byte> sent[2];
    std::vector<s64> acks[2];
    s64 selected_at = -1;

    u16 ctrl = 0, mode = 0, baud = 0;
    u8 rx = 0xff;
    bool rx_ready = false, irq = false, silent = false, ack_pending = false, line_stuck = false;
    int position = 0, pending_byte = 0;
    s64 line_until = 0;

    int port() const { return (ctrl >> 13) & 1; }
};
scripted_port* active_port;

void acknowledge(int, s64) {
    scripted_port& p = *active_port;
    const scripted_device& d = p.device[p.port()];
    p.ack_pending = false;
    p.irq = true;
    p.line_until = hw_now() + ack_pulse;
    if (d.ack_stuck_from >= 0 && p.pending_byte >= d.ack_stuck_from) p.line_stuck = true;
    p.acks[p.port()].push_back(hw_now());
    if (p.ctrl & 0x1000) raise_irq(irq_pad);
}

void transmit(scripted_port& p, u8 b) {
    const int port = p.port();
    const scripted_device& d = p.device[port];
    p.sent[port].push_back({b, p.baud, hw_now()});
    u8 reply = 0xff;
    if (p.ack_pending) {  // sent too early: the device lost step
        p.silent = true;
        p.ack_pending = false;
        event_cancel(slot_pad_ack);
    } else if ((p.ctrl & 2) && !p.silent && !d.answer.empty() && (p.position > 0 || b == 0x01)) {
        const int k = p.position++;
        const int size = (int)d.answer.size();
        reply = k < size ? d.answer[k] : 0xff;
        if (k < (d.acknowledged < 0 ? size - 1 : d.acknowledged)) {
            p.ack_pending = true;
            p.pending_byte = k;
            event_schedule(slot_pad_ack, p.baud == pad_sio::baud_fast ? d.fast_ack : normal_ack, acknowledge);
        }
    } else if (p.ctrl & 2) {
        p.silent = true;
    }
    p.rx = reply;
    p.rx_ready = true;
}

u32 port_read(u32 a, int width) {
    if (a < sio_base || a >= sio_base + 16) return io_read(a, width);
    scripted_port& p = *active_port;
    switch (a - sio_base) {
    case pad_sio::data: {
        u8 v = p.rx;
        p.rx = 0xff;
        p.rx_ready = false;
        return v;
    }
    case pad_sio::status: {
        bool line = p.line_stuck || hw_now() < p.line_until;
        return 5u | (p.rx_ready ? 2u : 0u) | (line ? 0x80u : 0u) | (p.irq || p.irq_stuck ? 0x200u : 0u);
    }
    case pad_sio::mode:
        return p.mode;
    case pad_sio::control:
        return p.ctrl;
    case pad_sio::baud:
        return p.baud;
    default:
        return 0;
    }
}

void port_write(u32 a, u32 v, int width) {
    if (a < sio_base || a >= sio_base + 16) return io_write(a, v, width);
    scripted_port& p = *active_port;
    switch (a - sio_base) {
    case pad_sio::data:
        transmit(p, (u8)v);
        break;
    case pad_sio::mode:
        p.mode = (u16)v;
        break;
    case pad_sio::baud:
        p.baud = (u16)v;
        break;
    case pad_sio::control:
        if ((v & 2) && !(p.ctrl & 2)) p.selected_at = hw_now();
        p.ctrl = (u16)v;
        if (v & 0x10) p.irq = false;
        if (v & 0x40) {
            p.ctrl = 0;
            p.irq = false;
            p.rx_ready = false;
        }
        if (!(p.ctrl & 2)) {  // deselected: every device starts over
            p.position = 0;
            p.silent = p.ack_pending = p.line_stuck = false;
            event_cancel(slot_pad_ack);
        }
        break;
    default:
        break;
    }
}

// The library started as the game starts it, then the scripted port put in
// place of the emulated one. Exchanges run by calling the vertical-blank
// handler as the interrupt does, with interrupts off; no publication is
// pending at the start.
struct port_machine : pad_machine {
    scripted_port port;
    std::vector<std::pair<u32, s32>> errors;  // port record, result code
    explicit port_machine(s32 last_port = 0) {
        ctx.cop0[cop0_sr] &= ~0x401u;
        active_port = &port;
        register_window_read = port_read;
        register_window_write = port_write;
        pad_driver_globals d = pad_driver(ctx);
        d.set_last_port(last_port);
        for (u32 p = 0; p < 2; ++p) d.set_publication_pending(p, -1);
    }
    ~port_machine() {
        register_window_read = io_read;
        register_window_write = io_write;
        active_port = nullptr;
    }
    // Failed exchanges reach the error routine; record them instead.
    void record_errors() {
        stub_at<pad_port_error>([this](guest_context& c) {
            errors.emplace_back(c.r[reg_a0], (s32)c.r[reg_a1]);
        });
    }
    void exchange() { call<pad_vblank_handler>(ctx, 1); }
    std::vector<u8> sent_values(int p) const {
        std::vector<u8> v;
        for (const sent_byte& s : port.sent[p]) v.push_back(s.value);
        return v;
    }
};

// A controller's answer: nothing for the address byte, the identifier, the
// marker, then `n` data bytes 0x10, 0x11, ...
std::vector<u8> answer_of(u8 id, u32 n, u8 marker = 0x5a) {
    std::vector<u8> a = {0xff, id, marker};
    for (u32 i = 0; i < n; ++i) a.push_back((u8)(0x10 + i));
    return a;
}
}  // namespace

// The identifier's low nibble counts halfwords of data; 0 stands for 16 of
// them (a multitap's four slot blocks). The last data byte is collected
// without sending another, so n data bytes take n + 3 bytes sent.
TEST(pad_protocol, identifier_gives_the_answer_length) {
    struct case_ {
        u8 id;
        u32 data_bytes;
    };
    const case_ cases[] = {{0x41, 2}, {0x73, 6}, {0x12, 4}, {0x5f, 30}, {0x20, 32}, {0x70, 32}};
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "identifier " << (int)c.id);
        port_machine m;
        std::vector<u8> answer = answer_of(c.id, c.data_bytes);
        answer[0] = 0xee;  // the answer to the address byte, never kept
        m.port.device[0].answer = answer;
        pad_port_record r = pad_ports(m.ctx, 0);
        const std::vector<u8> before = peek_bytes(r.raw_buffer(), 300);
        m.exchange();
        // Nothing lands beyond the received bytes.
        const std::vector<u8> after = peek_bytes(r.raw_buffer(), 300);
        EXPECT_EQ(std::vector<u8>(after.begin() + c.data_bytes + 2, after.end()),
                  std::vector<u8>(before.begin() + c.data_bytes + 2, before.end()));
        EXPECT_EQ(pad_driver(m.ctx).publication_pending(0), 0);  // completed
        EXPECT_EQ(m.port.sent[0].size(), c.data_bytes + 3);
        EXPECT_EQ(r.sent_count(), c.data_bytes + 3);
        const std::vector<u8> sent = m.sent_values(0);
        EXPECT_EQ(std::vector<u8>(sent.begin(), sent.begin() + 3), (std::vector<u8>{0x01, 0x42, 0x00}));
        EXPECT_EQ(r.receive_index(), c.data_bytes + 2);
        EXPECT_EQ(peek_bytes(r.raw_buffer(), c.data_bytes + 2), std::vector<u8>(answer.begin() + 1, answer.end()));
        // Published at the start of the port's next exchange.
        m.exchange();
        const pad_receive_buffer b = pad_buffers(m.ctx, 0);
        EXPECT_EQ(b.status(), 0u);
        EXPECT_EQ(b.type(), c.id);
        EXPECT_EQ(peek_bytes(b.at + 2, c.data_bytes), std::vector<u8>(answer.begin() + 3, answer.end()));
    }
}

// Every way an exchange can fail ends it at once with its code; the
// marker 0x00 passes like 0x5a.
TEST(pad_protocol, failures_end_the_exchange_with_their_codes) {
    struct case_ {
        const char* what;
        scripted_device device;
        s32 code;  // 0: completed
        u32 bytes_sent;
    };
    auto device = [](std::vector<u8> answer, int acknowledged = -1, int stuck_from = -1) {
        return scripted_device{std::move(answer), acknowledged, stuck_from, normal_ack};
    };
    const case_ cases[] = {
        {"marker 0x5a", device(answer_of(0x41, 2)), 0, 5},
        {"marker 0x00", device(answer_of(0x73, 6, 0x00)), 0, 9},
        {"marker 0xff", device(answer_of(0x41, 2, 0xff)), pad_code::bad_marker, 4},
        {"marker 0x5b", device(answer_of(0x41, 2, 0x5b)), pad_code::bad_marker, 4},
        {"marker 0x01", device(answer_of(0x73, 6, 0x01)), pad_code::bad_marker, 4},
        {"empty port", device({}), pad_code::no_ack_header, 1},
        {"acknowledge input held", device(answer_of(0x41, 2), -1, 1), pad_code::ack_stuck, 3},
        {"held in the data phase", device(answer_of(0x73, 6), -1, 4), pad_code::ack_stuck, 6},
        {"silent in the data phase", device(answer_of(0x73, 6), 5), pad_code::no_ack_data, 6},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        port_machine m;
        m.record_errors();
        m.port.device[0] = c.device;
        m.exchange();
        EXPECT_EQ(m.port.sent[0].size(), c.bytes_sent);
        if (c.code == 0) {
            EXPECT_TRUE(m.errors.empty());
            EXPECT_EQ(pad_driver(m.ctx).publication_pending(0), 0);
        } else {
            ASSERT_EQ(m.errors.size(), 1u);
            EXPECT_EQ(m.errors[0], std::make_pair(pad_ports.address_of(0), c.code));
            EXPECT_EQ(pad_driver(m.ctx).publication_pending(0), -1);
        }
        EXPECT_EQ(pad_driver(m.ctx).current_port(), 1);
        EXPECT_EQ(m.port.ctrl, 0u);  // deselected
    }
}

// A multitap (identifier 0x80) moves the port to the fast rate as soon as its
// identifier arrives and the acknowledge of that byte is cleared at once; the
// bytes that fill receive bytes 2 to 8 still go at the normal rate, the rest
// fast. Whether the multitap acknowledges at once or as late as a controller,
// all 32 bytes of its four slot blocks arrive.
TEST(pad_protocol, multitap_runs_at_the_fast_rate) {
    for (s64 fast_ack : {(s64)16, normal_ack}) {
        SCOPED_TRACE(fast_ack);
        port_machine m;
        m.record_errors();
        std::vector<u8> answer = answer_of(0x80, 32);
        m.port.device[0] = {answer, -1, -1, fast_ack};
        pad_port_record r = pad_ports(m.ctx, 0);
        m.exchange();
        EXPECT_TRUE(m.errors.empty());
        ASSERT_EQ(m.port.sent[0].size(), 35u);
        // Bytes 0 and 1 before the identifier, 2 right after it, 3 with the
        // receive index at 1, then one per received data byte.
        std::vector<u16> want = {0x88, 0x88, 0x22, 0x88};
        for (u32 index = 2; index < 33; ++index) want.push_back(index > 8 ? 0x22 : 0x88);
        std::vector<u16> rates;
        for (const sent_byte& s : m.port.sent[0]) rates.push_back(s.baud);
        EXPECT_EQ(rates, want);
        EXPECT_EQ(m.port.baud, 0x88u);  // the frame ends at the normal rate
        EXPECT_EQ(peek_bytes(r.raw_buffer(), 34), std::vector<u8>(answer.begin() + 1, answer.end()));
        m.exchange();
        const pad_receive_buffer b = pad_buffers(m.ctx, 0);
        EXPECT_EQ(b.type(), 0x80u);
        EXPECT_EQ(r.device_type(), 8u);
        EXPECT_EQ(peek_bytes(b.slot(3).at, 8), std::vector<u8>(answer.begin() + 27, answer.end()));
    }
}

// The gap between selecting a port and its address byte is 145 units, 80
// for a multitap; a controller also gets 60 units after acknowledging the
// address byte before the command byte, a multitap none.
TEST(pad_protocol, select_and_command_gaps_follow_the_device_type) {
    struct case_ {
        u8 device_type;
        s64 select_gap, command_gap;  // in units, at least
    };
    const case_ cases[] = {{4, 145, 60}, {7, 145, 60}, {8, 80, 0}};
    for (const case_& c : cases) {
        SCOPED_TRACE((int)c.device_type);
        port_machine m;
        m.port.device[0].answer = answer_of(0x41, 2);
        pad_ports(m.ctx, 0).set_device_type(c.device_type);
        m.exchange();
        ASSERT_EQ(m.port.sent[0].size(), 5u);
        const s64 select_gap = m.port.sent[0][0].time - m.port.selected_at;
        EXPECT_GE(select_gap, (c.select_gap - 2) * unit);  // the time-out starts just before the select
        EXPECT_LT(select_gap, (c.select_gap + 10) * unit);
        const s64 command_gap = m.port.sent[0][1].time - m.port.acks[0][0];
        EXPECT_GE(command_gap, c.command_gap * unit);
        EXPECT_LT(command_gap, (c.command_gap + 10) * unit);
    }
}

// An interrupt request that an acknowledge does not clear: the port clocks
// 0x01, 0x42, 0x01 through (stopping when the device does not play along)
// and its exchange ends with 0xffff; the next port is begun the same way.
TEST(pad_protocol, stuck_acknowledge_clocks_three_bytes_and_gives_the_port_up) {
    struct case_ {
        const char* what;
        scripted_device device;
        std::vector<u8> sent;
    };
    const case_ cases[] = {
        {"controller", {answer_of(0x41, 2), -1, -1, normal_ack}, {0x01, 0x42, 0x01}},
        {"acknowledge input held", {answer_of(0x41, 2), -1, 0, normal_ack}, {0x01, 0x42}},
        {"nothing plugged in", {{}, -1, -1, normal_ack}, {0x01}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        port_machine m(1);
        m.record_errors();
        m.port.irq_stuck = true;
        m.port.device[0] = c.device;
        m.exchange();
        EXPECT_EQ(m.sent_values(0), c.sent);
        EXPECT_EQ(m.sent_values(1), (std::vector<u8>{0x01}));  // port 1 is empty
        ASSERT_EQ(m.errors.size(), 2u);
        EXPECT_EQ(m.errors[0], std::make_pair(pad_ports.address_of(0), (s32)pad_code::begin_failed));
        EXPECT_EQ(m.errors[1], std::make_pair(pad_ports.address_of(1), (s32)pad_code::begin_failed));
        EXPECT_EQ(pad_driver(m.ctx).current_port(), 2);
        EXPECT_EQ(m.port.ctrl, 0u);
    }
    // The recovery's first byte waits for the select gap.
    port_machine m;
    m.port.irq_stuck = true;
    m.port.device[0].answer = answer_of(0x41, 2);
    m.exchange();
    ASSERT_FALSE(m.port.sent[0].empty());
    EXPECT_GE(m.port.sent[0][0].time - m.port.selected_at, (145 - 2) * unit);
}

// A completed exchange is published at the start of the port's next
// exchange, or earlier in the data phase of the other port's exchange.
// Status bytes of the two receive buffers after one and after two frames.
TEST(pad_protocol, completed_exchange_is_published_by_the_other_ports_data_phase) {
    struct case_ {
        const char* what;
        std::vector<u8> port0, port1;
        std::pair<u32, u32> first_frame, second_frame;
    };
    const case_ cases[] = {
        // Port 0 is published during port 1's data phase, port 1 during port 0's.
        {"both answer", answer_of(0x41, 2), answer_of(0x73, 6), {0, 0xff}, {0, 0}},
        {"port 1 empty", answer_of(0x41, 2), {}, {0xff, 0xff}, {0, 0xff}},
        // Port 0 has no data phase: port 1 is published when it begins.
        {"port 0 empty", {}, answer_of(0x73, 6), {0xff, 0xff}, {0xff, 0}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        port_machine m(1);
        m.port.device[0].answer = c.port0;
        m.port.device[1].answer = c.port1;
        m.exchange();
        EXPECT_EQ(std::make_pair((u32)pad_buffers(m.ctx, 0).status(), (u32)pad_buffers(m.ctx, 1).status()), c.first_frame);
        EXPECT_EQ(pad_driver(m.ctx).publication_pending(0), c.port0.empty() || c.first_frame.first == 0 ? -1 : 0);
        EXPECT_EQ(pad_driver(m.ctx).publication_pending(1), c.port1.empty() ? -1 : 0);
        m.exchange();
        EXPECT_EQ(std::make_pair((u32)pad_buffers(m.ctx, 0).status(), (u32)pad_buffers(m.ctx, 1).status()), c.second_frame);
        if (!c.port0.empty()) { EXPECT_EQ(pad_buffers(m.ctx, 0).type(), 0x41u); }
        if (!c.port1.empty()) { EXPECT_EQ(pad_buffers(m.ctx, 1).type(), 0x73u); }
    }
}

TEST(pad_protocol, port_record_by_identifier) {
    fresh_machine m;
    const std::pair<u32, u32> cases[] = {{0x00, 0}, {0x03, 0}, {0x10, 1}, {0x13, 1}, {0x80, 1}, {0x100, 0}};
    for (auto [id, port] : cases)
        EXPECT_EQ(call<pad_port_record_get>(m.ctx, id).at, pad_ports.address_of(port)) << std::hex << id;
}

// The interrupt chain's verifier: 1 (after the optional hook) only while the
// vertical blank is both enabled and pending; it acknowledges nothing.
TEST(pad_protocol, verifier_answers_a_pending_enabled_vertical_blank) {
    struct case_ {
        u32 mask, status;
        bool hook;
        u32 result;
    };
    const case_ cases[] = {{0x1, 0x1, true, 1},   {0x1, 0x1, false, 1}, {0x1, 0x0, true, 0},
                           {0x0, 0x1, true, 0},   {0x81, 0x80, true, 0}, {0x85, 0x85, true, 1}};
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.status << " " << c.hook);
        pad_machine m;
        m.ctx.cop0[cop0_sr] &= ~0x401u;  // the verifier runs inside the interrupt
        auto& hook = stub_at(0x80120100);
        pad_driver(m.ctx).set_vblank_hook(c.hook ? 0x80120100 : 0);
        irq_mask = c.mask;
        irq_stat = c.status;
        EXPECT_EQ(call<pad_vblank_test>(m.ctx), c.result);
        EXPECT_EQ(hook.calls.size(), c.hook && c.result ? 1u : 0u);
        EXPECT_EQ(irq_stat, c.status);
    }
}

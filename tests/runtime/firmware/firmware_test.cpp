/*
 * Checks the firmware by calling it as guest code does, through its three vectors, and compares
 * return values, guest memory, the global firmware state and the text in qel.log. The helpers look
 * a function up by name, put its number and arguments in guest registers and run the vector; two
 * tests instead run a whole guest program and pass its results and console lines to one shared
 * check. Tests that touch the machine build a fresh_machine first, since firmware, irq_stat and
 * irq_mask are global. Interrupt tests set up events or chains, raise status bits, then enter the
 * firmware's interrupt entry directly or through run_events. Fatal calls run in child processes
 * because they end the process.
 */
#include "runtime/firmware/firmware.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/exe_loader.h"
#include "runtime/core/guest_function.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/events.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/disc.h"
#include "runtime/devices/io.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/guest_program.h"
#include "tests/support/guest_stub.h"

// Raises the interrupt bits in a0 and enters the firmware's interrupt entry,
// as the event dispatcher does at a check point.
GUEST_DECLARE(0x800e0400, raise_test_interrupt, (u32 bits) -> void);
GUEST_FUNCTION(0x800e0400, raise_test_interrupt, (u32 bits) -> void) {
    // Status and mask are both set, so the raised bits count as enabled whatever mask the guest
    // program left; bits that were already set stay set.
    irq_stat |= bits;
    irq_mask |= bits;
    firmware_interrupt_entry(ctx);
}

namespace {
constexpr u32 fw_a = firmware_vector_a, fw_b = firmware_vector_b, fw_c = firmware_vector_c;

// Calls a firmware function by number the way guest code does.
u32 fw_number(guest_context& ctx, u32 vector, u32 number, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) {
    // The function number travels in t1 and the vector is the address called. Only four arguments
    // fit in registers; a test that needs more writes them at sp + 16 onward beforehand.
    ctx.r[reg_t1] = number;
    ctx.a0() = a0, ctx.a1() = a1, ctx.a2() = a2, ctx.a3() = a3;
    call_guest(ctx, vector);
    // This is v0 as the call left it, so for a function that keeps v0 it is the caller's old value
    // and no result.
    return ctx.v0();
}

// Calls the firmware function of that vector and name.
u32 fw(guest_context& ctx, u32 vector, const char* name, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) {
    const firmware_function* f = firmware_function_named(vector, name);
    if (!f) {
        // A misspelt name is recorded as a failure without stopping the test, so the 0 returned
        // below cannot pass unnoticed even where 0 is the expected answer.
        ADD_FAILURE() << "no firmware function " << name;
        return 0;
    }
    return fw_number(ctx, vector, f->number, a0, a1, a2, a3);
}

void put_string(guest_context& ctx, u32 address, const char* s) {
    // The loop runs up to and including strlen(s), so the terminating zero is written too: "abc"
    // takes four guest bytes.
    for (size_t i = 0; i <= std::strlen(s); ++i) guest_write8(ctx, address + (u32)i, (u8)s[i]);
}

// Returns the text after each "[tty] " mark up to its line feed. The search resumes at that line
// feed, so a mark inside console text starts no new line. A last line without a line feed is still
// taken: end is then npos, substr stops at the end of the log and the next find ends the loop.
std::vector<std::string> tty_lines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = log.find("[tty] ", at)) != std::string::npos) {
        size_t end = log.find('\n', at);
        lines.push_back(log.substr(at + 6, end - at - 6));
        at = end;
    }
    return lines;
}

void check_firmware_program(const std::vector<u32>& out, const std::string& log) {
    // The order is that in which the guest program stores its results. The two long expressions
    // are successive steps of a linear congruential generator seeded with 1: multiply by
    // 1103515245, add 12345, wrap at 32 bits, and answer bits 16 to 30 of the new state. The
    // second step starts from the full state of the first, before the shift.
    const std::vector<u32> want = {
        17, (u32)-1234, 8, (u32)-1, 127, 0, 0,   // abs, atoi, strlen, strcmp x2, strncmp, strcat
        4, 7, 12, 1,                              // strchr, strrchr, strchr(0), strchr none
        'a' | 'b' << 8, 'x',                      // strncpy pads with zeros up to its count
        0, 7, 'Q',                                // memmove overlap, memchr, toupper
        (1103515245u + 12345u) >> 16 & 0x7fff,
        ((1103515245u + 12345u) * 1103515245u + 12345u) >> 16 & 0x7fff,
        0xf1000000, 0, 1, 1, 0, 1, 2,             // events
        1, 2, 1, 7, 1, 1, 0,                      // interrupt: counter event, chains, hook
        0, 1, 3, 2,
    };
    // The sizes are asserted first so that the loop cannot index past out. A fatal assertion
    // leaves only this helper; the test that called it goes on with its own checks.
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << "result " << i;
    std::vector<std::string> lines = tty_lines(log);
    // An empty entry stands for a console line with nothing between the mark and the line feed, so
    // blank lines count in the comparison.
    const std::vector<std::string> want_lines = {
        "value -5 beef str <f> z%",
        "long 12 ab star [   42] ptr 00001234 odd %q %n end",
        "six 1 2 3 4 5 6",
        "wide [" + std::string(511, ' ') + "]",  // one conversion gives at most 511 characters
        "trailing ",
        "hello",
        "",
        "part one",
        "hook 1",
        "hook 1",
    };
    ASSERT_EQ(lines.size(), want_lines.size()) << log;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], want_lines[i]);
}
}  // namespace

TEST(firmware, guest_program_calls_the_firmware) {
    fresh_machine m;
    std::vector<u32> out = guest_program_run(m.ctx, "firmware", game_bodies::native);  // it calls a native test function
    check_firmware_program(out, m.read_file("qel.log"));
    // The program takes interrupts while it runs, so a flag back at 0 shows that each entry was
    // also left.
    EXPECT_EQ(firmware.in_exception, 0);
    EXPECT_EQ(irq_stat & 1, 0u);  // the vertical-blank event acknowledged its bit
}

TEST(firmware, boot_file_of_the_test_disc_runs) {
    // Runs the same checks on the program as read from the disc image: the file is found in the
    // ISO file system, loaded as an executable and started at the pc the loader set, with the
    // firmware tables in RAM before the first guest instruction.
    fresh_machine m;
    ASSERT_TRUE(disc_open((std::string(QEL_TEST_DISC_DIR) + "/testdisc.cue").c_str()));
    std::vector<u8> boot;
    ASSERT_TRUE(iso_read_file("VRNU_401.27", boot));
    ASSERT_TRUE(exe_load(m.ctx, boot.data(), boot.size()));
    firmware_init_ram(m.ctx);
    call_guest_native(m.ctx, m.ctx.pc);
    u32 count = guest_read32(m.ctx, guest_result_count_address);
    std::vector<u32> out;
    // The count comes from guest memory, so the cap of 100 keeps a garbage value from turning into
    // a huge loop; the size check that follows then reports it.
    for (u32 i = 0; i < count && i < 100; ++i) out.push_back(guest_read32(m.ctx, guest_results_address + 4 * i));
    check_firmware_program(out, m.read_file("qel.log"));
}

TEST(firmware, string_and_memory_edge_cases) {
    fresh_machine m;
    auto& c = m.ctx;
    put_string(c, 0x80100000, "abc");
    put_string(c, 0x80100100, "abd");
    EXPECT_EQ(fw(c, fw_a, "strcmp", 0x80100000, 0x80100100), 0xffffffffu);
    // A count of 0 compares nothing and so gives equal. With 2 only "ab" is compared on both
    // sides, and the difference between c and d appears at 3.
    EXPECT_EQ(fw(c, fw_a, "strncmp", 0x80100000, 0x80100100, 0), 0u);
    EXPECT_EQ(fw(c, fw_a, "strncmp", 0x80100000, 0x80100100, 2), 0u);
    EXPECT_EQ(fw(c, fw_a, "strncmp", 0x80100000, 0x80100100, 3), 0xffffffffu) << "the third byte counts";
    put_string(c, 0x80100400, "bbc");
    EXPECT_EQ(fw(c, fw_a, "strcmp", 0x80100400, 0x80100000), 1u) << "so does the first";
    EXPECT_EQ(fw(c, fw_a, "strncmp", 0x80100400, 0x80100000, 1), 1u);
    EXPECT_EQ(fw(c, fw_a, "index", 0x80100000, 0), 0x80100003u);  // the terminator is found
    EXPECT_EQ(fw(c, fw_a, "rindex", 0x80100000, 'z'), 0u);
    // A null string is accepted and has length 0.
    EXPECT_EQ(fw(c, fw_a, "strlen", 0), 0u);
    // The marker lets the check below tell "v0 untouched" from a returned destination or zero. The
    // count of 2 clears bytes 0 and 1 and must leave the c at byte 2.
    c.v0() = 0x1234;
    fw(c, fw_a, "bzero", 0x80100000, 2);  // bzero keeps v0
    EXPECT_EQ(c.v0(), 0x1234u);
    EXPECT_EQ(guest_read8(c, 0x80100001), 0u);
    EXPECT_EQ(guest_read8(c, 0x80100002), 'c');
    fw(c, fw_a, "bcopy", 0x80100100, 0x80100200, 3);  // bcopy(source, destination)
    EXPECT_EQ(guest_read8(c, 0x80100202), 'd');
    // The most negative 32-bit value has no positive counterpart, so it comes back unchanged.
    EXPECT_EQ(fw(c, fw_a, "labs", 0x80000000), 0x80000000u);
    EXPECT_EQ(fw(c, fw_a, "tolower", 'Q'), (u32)'q');
    EXPECT_EQ(fw(c, fw_a, "getchar"), 0xffffffffu);
    // Both tables have fixed addresses. start_up_tables relies on the same ones: entry 6 of the C
    // table is at 0x80001400 + 4 * 6 = 0x80001418.
    EXPECT_EQ(fw(c, fw_b, "GetC0Table"), 0x80001400u);
    EXPECT_EQ(fw(c, fw_b, "GetB0Table"), 0x80001000u);

    // setjmp's register buffer: ra, sp, fp, s0-s7, gp
    for (int r = 16; r < 24; ++r) c.r[r] = 0x100 + r;
    // Each register gets its own value, s0 to s7 being 0x100 plus the register number (0x110 to
    // 0x117), so a swapped or skipped slot in the buffer shows up. ra must be saved as the caller
    // set it.
    c.ra() = 0x80012345, c.sp() = 0x801ff000, c.r[reg_fp] = 0x801ff100, c.gp() = 0x800efc10;
    EXPECT_EQ(fw(c, fw_a, "setjmp", 0x80100300), 0u);
    const u32 want[12] = {0x80012345, 0x801ff000, 0x801ff100, 0x110, 0x111, 0x112, 0x113,
                          0x114, 0x115, 0x116, 0x117, 0x800efc10};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(guest_read32(c, 0x80100300 + 4 * i), want[i]) << i;
}

TEST(firmware, printf_arguments_and_bounds) {
    fresh_machine m;
    auto& c = m.ctx;
    // the fourth argument after the format (slot 4) comes from sp + 16
    c.sp() = 0x801f0000;
    // The format is slot 0 and a1 to a3 are slots 1 to 3, so slot n lies at sp + 4 * n: slot 4 at
    // 0x801f0010, and the pointer for %s in slot 5 at 0x801f0014.
    guest_write32(c, 0x801f0010, 44);
    guest_write32(c, 0x801f0014, 0x80100100);
    put_string(c, 0x80100100, "guest text");
    put_string(c, 0x80100000, "%d %d %d %d %s %-4c|%hd %5.2f %d\n");
    guest_write32(c, 0x801f0018, 'k');
    // The h in %hd does not narrow the argument: all 32 bits of 0xffff0007 are printed, giving
    // -65529 and not 7.
    guest_write32(c, 0x801f001c, 0xffff0007);
    // The floating-point conversion prints as <f> but still uses up two words, 0x801f0020 and
    // 0x801f0024, so the last %d reads slot 10 at 0x801f0028.
    guest_write32(c, 0x801f0028, 99);
    c.v0() = 0x55;
    fw(c, fw_a, "printf", 0x80100000, 11, 22, 33);
    EXPECT_EQ(c.v0(), 0x55u);
    EXPECT_NE(m.read_file("qel.log").find("[tty] 11 22 33 44 guest text k   |-65529 <f> 99\n"), std::string::npos);

    // a format of more than the 4096 bytes read, and a string argument past 400 bytes
    for (u32 i = 0; i < 5000; ++i) guest_write8(c, 0x80110000 + i, 'a');
    guest_write8(c, 0x80110000 + 5000, 0);
    fw(c, fw_a, "printf", 0x80110000);
    put_string(c, 0x80120000, "<%s>\n");
    fw(c, fw_a, "printf", 0x80120000, 0x80110000);
    std::string log = m.read_file("qel.log");
    // the console line is logged in pieces of 1024 characters
    std::string piece = "[tty] " + std::string(1024, 'a') + "\n";
    // The 5000 characters are cut to 4096, which make exactly four pieces of 1024 with nothing
    // left over, so the next printf starts its own line with "<". Its string argument is cut to
    // 400 characters, while the ">" from the format still follows.
    EXPECT_NE(log.find(piece + piece + piece + piece + "[tty] <" + std::string(400, 'a') + ">\n"), std::string::npos);
    // puts (either vector) takes the first 1024 bytes of a longer string.
    fw(c, fw_a, "puts", 0x80110000);
    fw(c, fw_b, "puts", 0x80110000);
    // The puts of vector B leaves its line open, so this line feed closes it. A line of exactly
    // 1024 characters ends without an empty line after it, which is why the last two lines are the
    // two full ones.
    fw(c, fw_a, "putchar", '\n');
    std::vector<std::string> lines = tty_lines(m.read_file("qel.log"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string(1024, 'a'));
    EXPECT_EQ(lines.back(), std::string(1024, 'a'));

    // an unknown conversion is copied as written, but no single conversion gives more than 511 characters
    put_string(c, 0x80130000, ("[%" + std::string(600, '1') + "q]\n").c_str());
    fw(c, fw_a, "printf", 0x80130000);
    // The conversion is 602 characters long as written. The cut at 511 keeps the percent sign and
    // 510 digits and loses the q, and then copying goes on with the "]" behind it.
    EXPECT_NE(m.read_file("qel.log").find("[tty] [%" + std::string(510, '1') + "]\n"), std::string::npos);
}

TEST(firmware, events) {
    fresh_machine m;
    auto& c = m.ctx;
    u32 id = fw(c, fw_b, "OpenEvent", 0xf2000003, 2, 0x2000, 0);
    // An event id is 0xf1000000 plus the index of its block, so the first one opened on a fresh
    // machine is block 0.
    EXPECT_EQ(id, 0xf1000000u);
    EXPECT_EQ(firmware.events[0].status, event_disabled);
    EXPECT_EQ(fw(c, fw_b, "WaitEvent", id), 0u);  // disabled: no wait
    fw(c, fw_b, "EnableEvent", id);
    deliver_event(0xf2000003, 2);
    EXPECT_EQ(firmware.events[0].status, event_delivered);
    // The extra 0x20 is ignored and block 0 is tested. A successful test takes the delivery back
    // to enabled, so the same call on the next line answers 0.
    EXPECT_EQ(fw(c, fw_b, "TestEvent", id | 0x20), 1u);  // only the low five bits name the block
    EXPECT_EQ(fw(c, fw_b, "TestEvent", id), 0u);
    deliver_event(0xf2000003, 2);
    // Takes back a delivery that nobody has tested yet: the event stays enabled and is not
    // disabled or closed.
    fw(c, fw_b, "UnDeliverEvent", 0xf2000003, 2);
    EXPECT_EQ(firmware.events[0].status, event_enabled);
    fw(c, fw_b, "DisableEvent", id);
    EXPECT_EQ(firmware.events[0].status, event_disabled);

    // mode 0x1000 without a handler: delivery changes nothing
    u32 quiet = fw(c, fw_b, "OpenEvent", 0xf2000003, 2, 0x1000, 0);
    fw(c, fw_b, "EnableEvent", quiet);
    // Both blocks have this class and spec, but block 0 is disabled by now, so only the enabled
    // block 1 is in question.
    deliver_event(0xf2000003, 2);
    EXPECT_EQ(firmware.events[1].status, event_enabled);

    // Blocks 0 and 1 are still held, so the loop fills the rest of the table and one more open
    // must fail with 0xffffffff. Closing block 5 leaves one free block, and the next open
    // therefore gets the same id again.
    for (int i = 2; i < event_block_count; ++i) EXPECT_NE(fw(c, fw_b, "OpenEvent", 1, 1, 0x2000, 0), 0xffffffffu);
    EXPECT_EQ(fw(c, fw_b, "OpenEvent", 1, 1, 0x2000, 0), 0xffffffffu);
    EXPECT_EQ(fw(c, fw_b, "CloseEvent", 0xf1000005), 1u);
    EXPECT_EQ(fw(c, fw_b, "OpenEvent", 1, 1, 0x2000, 0), 0xf1000005u);
}

TEST(firmware, wait_event_gives_up) {
    fresh_machine m;
    auto& c = m.ctx;
    u32 id = fw(c, fw_b, "OpenEvent", 0xf4000001, 4, 0x2000, 0);
    fw(c, fw_b, "EnableEvent", id);
    s64 before = c.cycles;
    EXPECT_EQ(fw(c, fw_b, "WaitEvent", id), 1u);
    // Nothing delivers the event, so the wait runs to its limit: 4000000 rounds of 256 cycles,
    // 1024000000 guest cycles charged to the context. It still answers 1, so the log line is what
    // tells the timeout.
    EXPECT_EQ(c.cycles - before, 4000000ll * 256);
    EXPECT_NE(m.read_file("qel.log").find("WaitEvent(f1000000) timeout\n"), std::string::npos);
}

TEST(firmware, interrupt_chains_and_dequeue) {
    fresh_machine m;
    auto& c = m.ctx;
    // elements: next | second function | first function
    fw(c, fw_c, "SysEnqIntRP", 1, 0x80100000);
    fw(c, fw_c, "SysEnqIntRP", 1, 0x80100010);
    // A new element goes to the front of its chain: the firmware writes the old head into the
    // element's next word and makes the element the head.
    EXPECT_EQ(firmware.chain_heads[1], 0x80100010u);
    EXPECT_EQ(guest_read32(c, 0x80100010), 0x80100000u);
    EXPECT_EQ(fw(c, fw_c, "SysDeqIntRP", 1, 0x80100020), 0u);  // not in the chain
    EXPECT_EQ(firmware.chain_heads[1], 0x80100010u);
    EXPECT_EQ(guest_read32(c, 0x80100010), 0x80100000u);
    // The element to remove is second in the chain, so its predecessor's next word takes over its
    // own next, here 0. Removing the first element afterwards changes the chain head instead.
    EXPECT_EQ(fw(c, fw_c, "SysDeqIntRP", 1, 0x80100000), 0x80100000u);
    EXPECT_EQ(guest_read32(c, 0x80100010), 0u);
    EXPECT_EQ(fw(c, fw_c, "SysDeqIntRP", 1, 0x80100010), 0x80100010u);
    EXPECT_EQ(firmware.chain_heads[1], 0u);

    // The call answers the previous setting, so the 1 shows that acknowledging is on by default.
    EXPECT_EQ(fw(c, fw_c, "ChangeClearRCnt", 2, 0), 1u);
    EXPECT_EQ(firmware.counter_auto_ack[2], 0u);

    // a counter whose auto-acknowledge is off keeps its bit; a bad element is logged and skipped over
    u32 id = fw(c, fw_b, "OpenEvent", 0xf2000002, 2, 0x2000, 0);
    fw(c, fw_b, "EnableEvent", id);
    guest_write32(c, 0x80100040, 0);
    guest_write32(c, 0x80100044, 0);
    guest_write32(c, 0x80100048, 0);
    fw(c, fw_c, "SysEnqIntRP", 0, 0x80100040);
    // The link is written after the enqueue because SysEnqIntRP stores the old head in this word
    // and would overwrite it.
    guest_write32(c, 0x80100040, 0x80100050);  // next: an element naming code outside RAM
    guest_write32(c, 0x80100058, 0);
    // The bad address is in the second function's word while the first function's word is 0, so
    // the walk must check it even when an element has no first function.
    guest_write32(c, 0x80100054, 0x1f000000);
    // Root counter t interrupts on bit 4 + t, so bit 6 is counter 2, the source of event class
    // 0xf2000002.
    irq_stat = irq_mask = 1 << 6;
    // On this processor bit 0 of the status register enables interrupts and bit 10 unmasks the
    // hardware interrupt line. The entry must give back this value, sp and the saved register
    // unchanged.
    c.cop0[cop0_sr] = 0x401;
    c.sp() = 0x801fff00;
    c.r[16] = 0x1234;
    firmware_interrupt_entry(c);
    EXPECT_EQ(firmware.events[0].status, event_delivered);
    EXPECT_EQ(irq_stat, 1u << 6);
    EXPECT_EQ(c.sp(), 0x801fff00u);
    EXPECT_EQ(c.r[16], 0x1234u);
    EXPECT_EQ(c.cop0[cop0_sr], 0x401u);
    EXPECT_EQ(c.cop0[cop0_epc], 0u);
    EXPECT_NE(m.read_file("qel.log").find("bad IntRP chain prio 0 elem 80100050: next=00000000 handler=1f000000"),
              std::string::npos);
}

// A chain is walked for 64 elements: an interrupt runs the first functions of 64 of a chain
// of 65, and a dequeue finds the 65th element (the next of the 64th) but not the 66th.
TEST(firmware, chains_are_walked_for_64_elements) {
    fresh_machine m;
    auto& c = m.ctx;
    int calls = 0;
    // Stands in for a first function: counts the elements reached and answers 0.
    stub_at(0x80140000, [&](guest_context& ctx) {
        ++calls;
        ctx.v0() = 0;
    });
    auto element = [](int k) { return 0x80100000u + 16 * (u32)k; };
    // Elements 0 to 64 have the counting function; element 65 has none and serves only as the 66th
    // place in the chain. The links are written by hand because enqueuing adds at the front and
    // would turn the order round.
    for (int k = 0; k < 66; ++k) {
        guest_write32(c, element(k), k + 1 < 66 ? element(k + 1) : 0);
        guest_write32(c, element(k) + 4, 0);
        guest_write32(c, element(k) + 8, k < 65 ? 0x80140000u : 0);
    }
    firmware.chain_heads[1] = element(0);
    irq_stat = irq_mask = 1 << 6;
    c.cop0[cop0_sr] = 0x401;
    c.sp() = 0x801fff00;
    firmware_interrupt_entry(c);
    EXPECT_EQ(calls, 64);
    // Elements count from 0, so element(65) is the 66th, just out of reach, and element(64) the
    // 65th. Removing that one links element(63) to element(65).
    EXPECT_EQ(fw(c, fw_c, "SysDeqIntRP", 1, element(65)), 0u);
    EXPECT_EQ(fw(c, fw_c, "SysDeqIntRP", 1, element(64)), element(64));
    EXPECT_EQ(guest_read32(c, element(63)), element(65));
}

// The dispatcher, the call log and these tests find a function through the one
// table: each vector and number once, in order, each name once per vector.
TEST(firmware, one_row_per_function_and_name) {
    u32 previous = 0;
    for (const firmware_function& f : firmware_functions()) {
        // With the vector above the eight bits of the number, a strictly rising key proves both
        // the order and that no pair occurs twice. The lookups must return the address of the row
        // itself, so two rows with one name would also fail.
        u32 key = f.vector << 8 | f.number;
        EXPECT_GT(key, previous) << f.name;
        previous = key;
        EXPECT_TRUE(f.vector == fw_a || f.vector == fw_b || f.vector == fw_c) << f.name;
        EXPECT_EQ(firmware_function_at(f.vector, f.number), &f) << f.name;
        EXPECT_EQ(firmware_function_named(f.vector, f.name), &f) << f.name;
        EXPECT_NE(f.handler, nullptr) << f.name;
    }
    // Three ways to find nothing: a number without a row, an address that is no vector, and a name
    // looked up under a vector that does not have it. Each gives null.
    EXPECT_EQ(firmware_function_at(fw_b, 0x99), nullptr);
    EXPECT_EQ(firmware_function_at(0xd0, 0), nullptr);
    EXPECT_EQ(firmware_function_named(fw_c, "open"), nullptr);
}

TEST(firmware, unimplemented_numbers_are_reported_once) {
    fresh_machine m;
    auto& c = m.ctx;
    // A stale v0 shows that the 0 expected below is really set by the unimplemented call.
    c.v0() = 9;
    EXPECT_EQ(fw_number(c, fw_b, 0x99, 1, 2, 3), 0u);
    EXPECT_EQ(fw_number(c, fw_b, 0x99, 1, 2, 3), 0u);
    EXPECT_EQ(fw_number(c, fw_c, 0x99), 0u);
    std::string log = m.read_file("qel.log");
    size_t first = log.find("BIOS B0:99 unimplemented (a0=00000001 a1=00000002 a2=00000003");
    ASSERT_NE(first, std::string::npos);
    // The second search starts just past the first report, so it finds only a repeat. The same
    // number under vector C is a different function and gets a report of its own.
    EXPECT_EQ(log.find("BIOS B0:99 unimplemented", first + 1), std::string::npos);
    EXPECT_NE(log.find("BIOS C0:99 unimplemented"), std::string::npos);
}

TEST(firmware, call_log_follows_the_frame_given) {
    fresh_machine m;
    auto& c = m.ctx;
    log_level = 2;
    // The frame given is the last one left out: the call in frame 5 must not appear, while the one
    // in frame 6 does.
    firmware_log_frame = 5;
    frame_counter = 5;
    fw(c, fw_a, "toupper", 'a');
    frame_counter = 6;
    fw(c, fw_a, "tolower", 'A');
    fw(c, fw_a, "putchar", 'x');  // putchar is never logged
    std::string log = m.read_file("qel.log");
    EXPECT_EQ(log.find("BIOS A0:25"), std::string::npos);
    EXPECT_NE(log.find("BIOS A0:26 tolower(00000041,"), std::string::npos);
    EXPECT_EQ(log.find("BIOS A0:3c"), std::string::npos);
    // The counter is global, so it is put back for the tests that run after this one in the same
    // process.
    frame_counter = 0;
}

TEST(firmware, start_up_tables) {
    fresh_machine m;
    auto& c = m.ctx;
    firmware_init_ram(c);
    // Table entry n points to a 16-byte stub at the block's base + 16 * n. For vector A the last
    // word, 0x800005fc, is entry 0xff, hence 0x80002000 + 0xff0. Entry 6 of the C table is an
    // exception and has its own address.
    EXPECT_EQ(guest_read32(c, 0x80000200), 0x80002000u);
    EXPECT_EQ(guest_read32(c, 0x800005fc), 0x80002ff0u);
    EXPECT_EQ(guest_read32(c, 0x80001000 + 4 * 0x3f), 0x800033f0u);
    EXPECT_EQ(guest_read32(c, 0x80001418), 0x80005000u);  // C table entry 6
    EXPECT_EQ(guest_read32(c, 0x8000147c), 0x800041f0u);
    EXPECT_EQ(guest_read32(c, 0x80002ff0), 0x03e00008u);
    EXPECT_EQ(guest_read32(c, 0x80002ff4), 0u);
    EXPECT_EQ(guest_read32(c, 0x80005070), 0x3c1a8000u);
    EXPECT_EQ(guest_read32(c, 0x80005074), 0x275a5100u);
    EXPECT_EQ(guest_read32(c, 0x80005078), 0x03e00008u);
    // Only the low three bytes are compared: two letters and their terminator, the first letter
    // lowest because the guest is little-endian.
    EXPECT_EQ(guest_read32(c, 0x80006100) & 0xffffff, 0x7562u);  // "bu"
    EXPECT_EQ(guest_read32(c, 0x8000604c), 0x80002000u);
    EXPECT_EQ(guest_read32(c, 0x80000f00), 0x4000u);
    EXPECT_EQ(guest_read32(c, 0x80000068), 0xffu);
    // a guest that jumps through a table entry reaches a return stub
    c.ra() = native_return_address;
    c.v0() = 0x77;
    // Entry 0x3f leads to a stub that only returns, so the marker in v0 survives the call.
    call_guest(c, guest_read32(c, 0x80000200 + 4 * 0x3f));
    EXPECT_EQ(c.v0(), 0x77u);
}

TEST(firmware, save_state_section_round_trip) {
    fresh_machine m;
    auto& c = m.ctx;
    // Each call up to the copy below gives some part of the state a value of its own, so that a
    // field missing from the section cannot pass by being zero on both sides.
    fw(c, fw_b, "OpenEvent", 0xf2000000, 2, 0x1000, 0x80012340);
    fw(c, fw_b, "HookEntryInt", 0x80100000);
    fw(c, fw_c, "SysEnqIntRP", 3, 0x80100100);
    fw(c, fw_b, "InitPad", 0x80100200, 34, 0x80100300, 8);
    fw(c, fw_b, "OutdatedPadInitAndStart", 0, 0x80100400);
    fw(c, fw_a, "srand", 0xabcdef);
    fw(c, fw_a, "InitHeap", 0x80100000, 0x10000);
    fw(c, fw_c, "ChangeClearRCnt", 1, 0);
    firmware_state before = firmware;
    FILE* f = std::tmpfile();
    state_stream w{f, 0, 1};
    firmware_save_state(w);
    ASSERT_TRUE(w.ok);
    // The exact size, 1518 bytes, catches a field that is added, dropped or resized. The
    // in-exception flag is the single byte after the first 4 + 640 + 4 + 256 = 904 bytes, where it
    // is altered further down.
    EXPECT_EQ(std::ftell(f), 4 + 640 + 4 + 256 + 1 + 544 + 16 + 4 + 1 + 8 + 8 + 4 + 4 + 4 + 4 + 16);

    // The state is cleared before the load, so the values checked must have come from the file.
    // The same function saves and loads; the stream's second member picks the direction, 0 to save
    // and 1 to load.
    firmware_reset();
    std::rewind(f);
    state_stream r{f, 1, 1};
    firmware_save_state(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::memcmp(firmware.events, before.events, sizeof firmware.events), 0);
    EXPECT_EQ(firmware.interrupt_hook, 0x80100000u);
    EXPECT_EQ(firmware.chain_heads[3], 0x80100100u);
    EXPECT_EQ(firmware.pad_sizes[1], 8u);
    EXPECT_EQ(firmware.button_destination, 0x80100400u);
    EXPECT_EQ(firmware.pad_started, 1);
    EXPECT_EQ(firmware.random_seed, 0xabcdefu);
    EXPECT_EQ(firmware.heap_size, 0x10000u);
    EXPECT_EQ(firmware.counter_auto_ack[1], 0u);

    // a wrong tag and an in-exception flag out of range both fail the load
    std::rewind(f);
    // Overwrites the first letter of the section's tag. Repositioning between writing and reading
    // is required by C for a file open for both.
    std::fputc('X', f);
    std::rewind(f);
    state_stream bad_tag{f, 1, 1};
    firmware_save_state(bad_tag);
    EXPECT_FALSE(bad_tag.ok);
    EXPECT_NE(m.read_file("qel.log").find("save state: section BIOS out of step"), std::string::npos);
    std::rewind(f);
    // The tag is made right again first, so that the load gets past it and fails on the flag
    // alone.
    std::fputc('B', f);
    std::fseek(f, 4 + 640 + 4 + 256, SEEK_SET);
    std::fputc(7, f);
    std::rewind(f);
    state_stream bad_flag{f, 1, 1};
    firmware_save_state(bad_flag);
    EXPECT_FALSE(bad_flag.ok);
    std::fclose(f);
}

using firmware_death = ::testing::Test;

TEST(firmware_death, fatal_calls) {
    struct case_ {
        u32 vector;
        const char* name;
        u32 a0, a1;
        const char* message;
    };
    // The messages are regular expressions, so the parentheses in them are escaped.
    const case_ cases[] = {
        {fw_b, "ReturnFromException", 0, 0, "FATAL: ReturnFromException outside exception"},
        {fw_a, "longjmp", 0x80100000, 0, "FATAL: BIOS longjmp\\(80100000\\) not supported"},
        {fw_a, "SystemError", 3, 4, "FATAL: SystemError\\(3,4\\)"},
        {fw_b, "OpenThread", 0, 0, "FATAL: OpenTh not supported"},
        {fw_b, "ChangeThread", 0, 0, "FATAL: ChangeTh not supported"},
        {fw_a, "malloc", 0, 0, "FATAL: BIOS A0:33 \\(libc\\) not implemented"},
    };
    for (const case_& c : cases) {
        // The block runs in a child process that must exit with code 3. EXPECT_EXIT matches only
        // standard error, so standard output is sent there first and the message is found
        // whichever of the two it is written to.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                fresh_machine m;
                fw(m.ctx, c.vector, c.name, c.a0, c.a1);
            },
            ::testing::ExitedWithCode(3), c.message);
    }
}

namespace {
// Counts for the whole process and is not cleared by a fresh machine, so a further test using
// counting_verifier would have to compare differences.
u32 verifier_runs;
}
GUEST_DECLARE(0x800e0410, counting_verifier, () -> u32);
GUEST_FUNCTION(0x800e0410, counting_verifier, () -> u32) {
    ++verifier_runs;
    return 0;
}

// The root-counter calls take the timer from a0's low two bits (the event
// classes 0xF2000000 + t work as well) and reach that timer's registers alone;
// timer 3 (the vertical blank) has no registers.
TEST(firmware, root_counter_calls_reach_the_timer_they_name) {
    fresh_machine m;
    auto& c = m.ctx;
    EXPECT_EQ(fw(c, fw_b, "SetRCnt", 0xf2000002, 0x12345, 0x1011), 1u);
    // The target is cut to 16 bits, 0x12345 to 0x2345. The mode checks mask with 0x3ff because the
    // bits above report the request line and the reached flags, not what was written.
    EXPECT_EQ(io_read(0x1f801128, 4), 0x2345u);
    EXPECT_EQ(io_read(0x1f801124, 4) & 0x3ff, 0x48u | 0x10 | 0x80 | 1 | 0x200);
    EXPECT_EQ(fw(c, fw_b, "SetRCnt", 0xf2000001, 500, 0x101), 1u);
    EXPECT_EQ(io_read(0x1f801118, 4), 500u);
    EXPECT_EQ(io_read(0x1f801114, 4) & 0x3ff, 0x48u | 0x100);
    EXPECT_EQ(fw(c, fw_b, "SetRCnt", 0xf2000003, 7, 0), 0u);

    io_write(0x1f801110, 77, 4);    // timer 1 counts lines: it stays at 77 here
    io_write(0x1f801120, 5000, 4);  // timer 2 counts the clock / 8
    EXPECT_EQ(fw(c, fw_b, "GetRCnt", 0xf2000001), 77u);
    EXPECT_EQ(fw(c, fw_b, "GetRCnt", 0xf2000003), 0u);
    EXPECT_EQ(fw(c, fw_b, "ResetRCnt", 0xf2000002), 1u);
    // Timer 2 goes on running after the reset, so the check asks for a value far below 5000 and
    // not exactly 0.
    EXPECT_LT(io_read(0x1f801120, 4), 100u);
    EXPECT_EQ(io_read(0x1f801110, 4), 77u);
    EXPECT_EQ(fw(c, fw_b, "ResetRCnt", 0xf2000003), 1u);

    irq_mask = 0;
    fw(c, fw_b, "StartRCnt", 0xf2000002);
    fw(c, fw_b, "StartRCnt", 0xf2000003);
    // Timer 2 unmasks bit 4 + 2, while timer 3 stands for the vertical blank on bit 0. Stopping
    // timer 2 then clears its own bit and leaves the other.
    EXPECT_EQ(irq_mask, 1u << 6 | 1u);
    fw(c, fw_b, "StopRCnt", 0xf2000002);
    EXPECT_EQ(irq_mask, 1u);
}

TEST(firmware, dispatcher_delivers_through_the_interrupt_entry) {
    fresh_machine m;
    auto& c = m.ctx;
    u32 id = fw(c, fw_b, "OpenEvent", 0xf2000000, 2, 0x2000, 0);
    fw(c, fw_b, "EnableEvent", id);
    // Offset 8 of a chain element is the word for its first function, so the entry calls the
    // verifier when it walks chain 1.
    guest_write32(c, 0x80100008, counting_verifier::address);
    fw(c, fw_c, "SysEnqIntRP", 1, 0x80100000);
    fw(c, fw_b, "StartRCnt", 0);  // root counter 0 unmasked
    c.cop0[cop0_sr] = 0x401;
    // Only raises the request; the delivery happens in run_events, which needs both the unmasked
    // bit and the enabled status register set above.
    raise_irq(irq_counter0);
    run_events(c);
    EXPECT_EQ(verifier_runs, 1u);
    EXPECT_EQ(firmware.events[0].status, event_delivered);
    EXPECT_EQ(irq_stat, 0u);  // acknowledged by the entry: nothing is delivered again
    run_events(c);
    EXPECT_EQ(verifier_runs, 1u);
    EXPECT_EQ(c.cop0[cop0_sr], 0x401u);
}

// Console output of every firmware call joins one line buffer: writes to file
// 1 (B(35h), A(03h)), putchar and puts; carriage returns are dropped and a
// write to file 1 ends at a zero byte but still answers its length.
TEST(firmware, console_output_of_every_call_shares_one_line) {
    fresh_machine m;
    auto& c = m.ctx;
    put_string(c, 0x80100000, "one ");
    EXPECT_EQ(fw(c, fw_b, "write", 1, 0x80100000, 4), 4u);
    EXPECT_EQ(m.read_file("qel.log").find("[tty]"), std::string::npos) << "no line feed yet";
    fw(c, fw_a, "putchar", 't');
    put_string(c, 0x80100010, "wo\r\nthree");
    // The nine bytes include the carriage return, which counts in the answer but is not printed.
    // The line feed completes "one two", and "three" waits for the next call.
    EXPECT_EQ(fw(c, fw_a, "write", 1, 0x80100010, 9), 9u);
    put_string(c, 0x80100020, " four\n");
    fw(c, fw_b, "puts", 0x80100020);
    put_string(c, 0x80100030, "five");
    put_string(c, 0x80100035, "six\n");
    // The nine bytes cover "five", its terminator and "six" with its line feed. Printing stops at
    // the zero byte, so "six" never appears, yet the answer is 9.
    EXPECT_EQ(fw(c, fw_b, "write", 1, 0x80100030, 9), 9u);
    put_string(c, 0x80100040, "!");
    // The string has no line feed, but the puts of vector A ends the line itself, so "five!" is
    // logged.
    fw(c, fw_a, "puts", 0x80100040);
    EXPECT_EQ(tty_lines(m.read_file("qel.log")), (std::vector<std::string>{"one two", "three four", "five!"}));
}

// Connections of the sound chip, the CD-ROM drive and the memory card to the
// parts of the machine that are wired up around them: hardware time and the
// event slots, the interrupt controller, the disc image, the firmware's event
// delivery and console output, and the audio output. A null entry means
// "not connected" (time stands still, nothing is armed, raised, read, delivered
// or played), which is also what a headless run gives the audio output.
#pragma once
#include "runtime/core/types.h"

using device_event_handler = void (*)(int slot, s64 lateness);

struct device_links_record {
    s64 (*hw_now)();
    void (*event_schedule)(int slot, s64 delay, device_event_handler handler);
    void (*event_cancel)(int slot);
    void (*event_set_owner)(int slot, device_event_handler handler);
    void (*raise_irq)(int line);
    // Interleaved float stereo frames (left, right), count frames.
    void (*audio_push_frames)(const float* frames, int count);
    // Firmware event delivery (class, spec).
    void (*deliver_event)(u32 event_class, u32 spec);
    // The firmware's console output: one character of the guest's console
    // line, logged as "[tty] ..." at each line feed.
    void (*tty_putc)(u8 c);
    // A short message for the user (an on-screen notice in a window).
    void (*user_notice)(const char* text);
    // Disc image: a raw 2352-byte sector with the disc patches laid over it.
    bool (*disc_read_sector)(u32 sector, u8* buffer);
    u32 (*disc_sector_count)();
    int (*disc_track_count)();
    // Track 1.. in sheet order: its file start and INDEX 01 sectors.
    bool (*disc_track_info)(int track, u32* file_start, u32* index1);
};

// Filled by the machine's wiring at every reset; the audio output and the
// user notices come from the shell's record (none without the shell, and no
// audio output on a headless run).
extern device_links_record device_links;

inline s64 link_hw_now() { return device_links.hw_now ? device_links.hw_now() : 0; }
inline void link_event_schedule(int slot, s64 delay, device_event_handler handler) {
    if (device_links.event_schedule) device_links.event_schedule(slot, delay, handler);
}
inline void link_event_cancel(int slot) {
    if (device_links.event_cancel) device_links.event_cancel(slot);
}
inline void link_event_set_owner(int slot, device_event_handler handler) {
    if (device_links.event_set_owner) device_links.event_set_owner(slot, handler);
}
inline void link_raise_irq(int line) {
    if (device_links.raise_irq) device_links.raise_irq(line);
}
inline void link_deliver_event(u32 event_class, u32 spec) {
    if (device_links.deliver_event) device_links.deliver_event(event_class, spec);
}
inline void link_user_notice(const char* text) {
    if (device_links.user_notice) device_links.user_notice(text);
}
inline void link_tty_putc(u8 c) {
    if (device_links.tty_putc) device_links.tty_putc(c);
}

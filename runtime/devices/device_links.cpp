#include "runtime/devices/device_links.h"

#include "runtime/core/bios.h"
#include "runtime/core/events.h"
#include "runtime/devices/disc.h"

device_links_record device_links;

namespace {
int track_count() { return (int)disc_tracks().size(); }

bool track_info(int track, u32* file_start, u32* index1) {
    const auto& tracks = disc_tracks();
    if (track < 1 || track > (int)tracks.size()) return false;
    *file_start = tracks[track - 1].file_start;
    *index1 = tracks[track - 1].index1;
    return true;
}
}  // namespace

// Everything but the audio output, which the host shell connects when it
// opens a sound device (never on a headless run).
void device_links_connect() {
    device_links = {};
    device_links.hw_now = hw_now;
    device_links.event_schedule = event_schedule;
    device_links.event_cancel = event_cancel;
    device_links.event_set_owner = event_set_owner;
    device_links.raise_irq = raise_irq;
    device_links.deliver_event = deliver_event;
    device_links.disc_read_sector = disc_read_sector;
    device_links.disc_sector_count = disc_sector_count;
    device_links.disc_track_count = track_count;
    device_links.disc_track_info = track_info;
}

/*
 * Emulates the CD drive behind its four registers, with all timing done by scheduled events. A
 * command byte schedules cd_command, which changes the drive state in `cd`, queues a first
 * response and may schedule second_response or cd_read_tick. The tick reads one sector at a time
 * and either sends it to the SPU as sound or holds it in `pending` with a queued response. deliver
 * hands over one response at a time, and the guest must acknowledge it through register 3 before
 * the next one can appear.
 */
#include "runtime/devices/cdrom.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/context.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/state_stream.h"
#include "runtime/devices/device_links.h"
#include "runtime/devices/io_devices.h"
#include "runtime/devices/spu.h"

int cd_fast = 1;
cd_drive_state cd;

namespace {

// Scratch buffers for one sector of sound. A mono XA sector decodes to 18 * 8 * 28 = 4032 samples,
// and mixing doubles that to left and right.
s16 xa_samples[4032 * 2];
s16 mixed[4032 * 2];

// Predictor weights for the last two samples, in 64ths: 60 means 60/64 of the previous sample.
constexpr s32 xa_filters[4][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}};

// 0x23 gives 2 * 10 + 3 = 23. Digits above 9 are not rejected.
u8 bcd_to_int(u8 b) { return (u8)((b >> 4) * 10 + (b & 15)); }
u8 int_to_bcd(u32 v) { return (u8)((v / 10 % 10) << 4 | v % 10); }

bool fast() { return cd_fast > 1; }

u8 status_byte() {
    return (u8)((cd.motor_on ? 0x02 : 0) | (cd.reading ? 0x20 : 0) | (cd.seeking ? 0x40 : 0) |
                (cd.playing ? 0x80 : 0));
}

// Without a disc link there are no sectors and no tracks, so playback stops after its first sector
// and every track lookup fails.
u32 disc_sectors() { return device_links.disc_sector_count ? device_links.disc_sector_count() : 0; }
int track_count() { return device_links.disc_track_count ? device_links.disc_track_count() : 0; }
bool track_info(int track, u32& file_start, u32& index1) {
    return device_links.disc_track_info && device_links.disc_track_info(track, &file_start, &index1);
}
// A sector outside the image reads as zeros and is delivered all the same.
void read_sector(u32 sector, u8* buffer) {
    if (device_links.disc_read_sector)
        device_links.disc_read_sector(sector, buffer);
    else
        std::memset(buffer, 0, cd_sector_bytes);
}

// Called both when a response arrives and when the enable mask changes, so a response that came
// while masked still raises its interrupt once enabled.
void raise_if_enabled() {
    if (cd.irq_enable & cd.irq_flag) link_raise_irq(cd_irq_line);
}

// Moves the oldest queued response into the registers, but only while no interrupt is
// unacknowledged; otherwise it would overwrite bytes the guest has yet to read.
void deliver() {
    if (cd.irq_flag != 0 || cd.queue_count == 0) return;
    const cd_response& r = cd.queue[cd.queue_head];
    cd.queue_head = (cd.queue_head + 1) % cd_queue_capacity;
    --cd.queue_count;
    std::memcpy(cd.response, r.bytes, 16);
    cd.response_size = std::min<u32>(r.length, 16);
    cd.response_pos = 0;
    cd.irq_flag = r.type;
    // The sector becomes readable together with its own response, not when the tick read it. The
    // count is checked because a new read command empties `pending` but leaves queued responses,
    // and the count must not wrap below zero.
    if (r.sector_flag && cd.pending_count > 0) {
        std::memcpy(cd.data_sector, cd.pending[0], cd_sector_bytes);
        for (u32 i = 1; i < cd.pending_count; ++i) std::memcpy(cd.pending[i - 1], cd.pending[i], cd_sector_bytes);
        --cd.pending_count;
    }
    raise_if_enabled();
}

void deliver_event(int, s64) { deliver(); }

void push_response(u8 type, const u8* bytes, int length, bool sector_flag = false) {
    if (cd.queue_count >= cd_queue_capacity) {
        log_printf("CD: response queue full, type %d dropped\n", type);
        return;
    }
    cd_response& r = cd.queue[(cd.queue_head + cd.queue_count) % cd_queue_capacity];
    std::memset(&r, 0, sizeof r);
    r.type = type;
    r.length = (u8)length;
    std::memcpy(r.bytes, bytes, (size_t)length);
    r.sector_flag = sector_flag;
    ++cd.queue_count;
    // With no interrupt outstanding the response appears at once; otherwise it waits in the queue
    // for the acknowledgement.
    deliver();
}

void push_status(u8 type, bool sector_flag = false) {
    // The status is taken now, not at delivery, so callers must change the drive flags before or
    // after this call according to which state the guest should see.
    u8 s = status_byte();
    push_response(type, &s, 1, sector_flag);
}

void apply_seek() {
    if (cd.seek_pending) {
        cd.position = cd.seek_target;
        cd.seek_pending = 0;
    }
}

// Finishes a command that answers twice. The state change comes first, so the second status
// already shows it: after 0x08 the motor bit is clear, after a seek the seeking bit is.
void second_response(int, s64) {
    switch (cd.second_command) {
        case 0x08: cd.motor_on = 0; break;
        case 0x15:
        case 0x16: cd.seeking = 0; break;
        case 0x1a: {
            const u8 id[8] = {0x02, 0x00, 0x20, 0x00, 'D', 'R', 'T', 'V'};
            push_response(2, id, 8);
            return;
        }
        default: break;
    }
    push_status(2);
}

void schedule_second(u8 command, s64 delay) {
    // Kept in `cd` so the event handler knows which command it completes, and so a save state
    // carries it.
    cd.second_command = command;
    link_event_schedule(cd_slot_second, delay, second_response);
}

// Index-1 sector of a BCD track number; false when there is no such track.
bool track_start(u8 bcd_track, u32& sector) {
    int t = bcd_to_int(bcd_track);
    u32 file_start, index1;
    if (t < 1 || t > track_count() || !track_info(t, file_start, index1)) return false;
    sector = index1;
    return true;
}

// Splits a sector count into BCD minutes, seconds and frames, 75 frames to a second and 4500 to a
// minute. Position 166 gives 00:02:16.
void put_msf(u8* out, u32 position) {
    out[0] = int_to_bcd(position / 4500);
    out[1] = int_to_bcd(position / 75 % 60);
    out[2] = int_to_bcd(position % 75);
}

void mix_frames(const s16* in, s16* out, int frames, bool stereo) {
    // The four volumes are stored as left to left, left to right, right to right, right to left.
    // 0x80 is unity because of the shift by 7: 0x80 * 1000 >> 7 = 1000.
    const s32 ll = cd.volume[0], lr = cd.volume[1], rr = cd.volume[2], rl = cd.volume[3];
    for (int i = 0; i < frames; ++i) {
        s32 l, r;
        if (cd.muted) {
            // Muted sound is still written, as zeros, so the caller pushes the same number of
            // frames to the SPU.
            l = r = 0;
        } else if (stereo) {
            s32 L = in[2 * i], R = in[2 * i + 1];
            l = (ll * L + rl * R) >> 7;
            r = (rr * R + lr * L) >> 7;
        } else {
            s32 s = in[i];
            l = ((ll + rl) * s) >> 7;
            r = ((rr + lr) * s) >> 7;
        }
        // Two full-scale inputs or a volume above 0x80 can exceed 16 bits, so the sum is clamped
        // instead of wrapping.
        out[2 * i] = (s16)std::clamp(l, -32768, 32767);
        out[2 * i + 1] = (s16)std::clamp(r, -32768, 32767);
    }
}

void log_command() {
    if (log_level >= 2)
        log_printf("CD cmd %02x (%02x %02x %02x) np=%d\n", cd.command, cd.params[0], cd.params[1],
                   cd.params[2], (int)cd.param_count);
}

}  // namespace

// Clock cycles per sector: 33868800 / 75 = 451584 at single speed and 225792 at double. With
// cd_fast at 4 the single-speed period drops to 112896, but not while mode bit 0x40 is set, as XA
// sound must keep its natural pace.
s64 cd_sector_period(bool fast_asked) {
    s64 period = 33868800 / ((cd.mode & 0x80) ? 150 : 75);
    if (fast_asked && cd_fast > 1 && !(cd.mode & 0x40)) period /= cd_fast;
    return period;
}

void cd_reset() {
    std::memset(&cd, 0, sizeof cd);
    // The speed lives outside `cd`, so the memset does not reach it.
    cd_fast = 1;
    cd.irq_enable = 0x1f;
    cd.motor_on = 1;
    // Unity for left to left and right to right; the two cross volumes stay zero from the memset.
    cd.volume[0] = cd.volume[2] = 0x80;
    cd.pending_volume[0] = cd.pending_volume[2] = 0x80;
    link_event_set_owner(cd_slot_command, cd_command);
    link_event_set_owner(cd_slot_tick, cd_read_tick);
    link_event_set_owner(cd_slot_second, second_response);
    link_event_set_owner(cd_slot_deliver, deliver_event);
}

u32 cd_reg_read(u32 reg) {
    switch (reg & 3) {
        case 0:
            return (u8)(cd.index | (cd.param_count == 0 ? 0x08 : 0) | 0x10 |
                        (cd.response_pos < cd.response_size ? 0x20 : 0) |
                        (cd.fifo_pos < cd.fifo_size ? 0x40 : 0) | (cd.busy ? 0x80 : 0));
        case 1:
            // Each read takes one byte. Past the end it returns 0 and leaves the position alone,
            // which also keeps the status bit for waiting bytes clear.
            return cd.response_pos < cd.response_size ? cd.response[cd.response_pos++] : 0;
        case 2:
            return cd.fifo_pos < cd.fifo_size ? cd.fifo[cd.fifo_pos++] : 0;
        default:
            return (u8)(((cd.index & 1) ? cd.irq_flag : cd.irq_enable) | 0xe0);
    }
}

void cd_reg_write(u32 reg, u32 value32) {
    const u8 value = (u8)value32;
    reg &= 3;
    if (reg == 0) {
        cd.index = value & 3;
        return;
    }
    // Register and index form one key: register 3 with index 1 is 3 << 2 | 1 = 13.
    switch (reg << 2 | cd.index) {
        case 1 << 2 | 0: {
            // Only the command byte is latched here; the parameters are collected when the event
            // runs cd_command, and the busy bit stays set until then.
            cd.command = value;
            cd.busy = 1;
            s64 delay = value == 0x0a ? 60000 : 25000;
            if (fast()) delay = 6000;
            link_event_schedule(cd_slot_command, delay, cd_command);
            break;
        }
        case 1 << 2 | 3: cd.pending_volume[2] = value; break;
        case 2 << 2 | 0:
            if (cd.param_count < 16) cd.params[cd.param_count++] = value;
            break;
        case 2 << 2 | 1:
            cd.irq_enable = value & 0x1f;
            raise_if_enabled();
            break;
        case 2 << 2 | 2: cd.pending_volume[0] = value; break;
        case 2 << 2 | 3: cd.pending_volume[3] = value; break;
        case 3 << 2 | 0:
            if (value & 0x80) {
                // A sector is loaded only once the last one is used up, so a repeated request in
                // mid-read does not rewind it. Raw mode takes the 2340 bytes after the 12 sync
                // bytes (12 + 2340 = 2352); otherwise the 2048 data bytes start at 24.
                if (cd.fifo_pos >= cd.fifo_size) {
                    bool raw = cd.mode & 0x20;
                    cd.fifo_size = raw ? 2340 : 2048;
                    std::memcpy(cd.fifo, cd.data_sector + (raw ? 12 : 24), cd.fifo_size);
                    cd.fifo_pos = 0;
                }
            } else {
                cd.fifo_size = cd.fifo_pos = 0;
            }
            break;
        case 3 << 2 | 1:
            // Writing a one clears that bit. With type 3 pending, writing 1 leaves 2 behind, and
            // the next response stays held until the flag is fully zero.
            cd.irq_flag &= (u8)~(value & 0x1f);
            if (value & 0x40) cd.param_count = 0;
            if (cd.irq_flag == 0) {
                cd.response_size = cd.response_pos = 0;
                // The next response comes a little later through an event, not inside this
                // register write, so the guest sees the flag at zero in between.
                if (cd.queue_count > 0) link_event_schedule(cd_slot_deliver, fast() ? 500 : 3000, deliver_event);
            }
            break;
        case 3 << 2 | 2: cd.pending_volume[1] = value; break;
        case 3 << 2 | 3:
            // Volume writes gather in pending_volume and take effect together here, so sound is
            // never mixed with a half-updated set.
            if (value & 0x20) std::memcpy(cd.volume, cd.pending_volume, 4);
            break;
        default:
            break;  // register 1 indices 1 and 2
    }
}

void cd_command(int, s64) {
    cd.busy = 0;
    u8 p[16];
    // The parameters are copied and their count cleared before the command runs. All 16 bytes are
    // copied, including old ones past `np`, which only command 0x03 looks at.
    std::memcpy(p, cd.params, 16);
    const u32 np = cd.param_count;
    cd.param_count = 0;
    log_command();
    u8 out[8];
    switch (cd.command) {
        case 0x01: push_status(3); break;
        case 0x02:
            // Minutes, seconds and frames less the 150-sector lead-in: 00:02:00 gives 2 * 75 - 150
            // = 0. The head does not move yet; apply_seek does that when a later command needs it.
            cd.seek_target = (u32)((bcd_to_int(p[0]) * 60 + bcd_to_int(p[1])) * 75 + bcd_to_int(p[2])) - 150;
            cd.seek_pending = 1;
            push_status(3);
            break;
        case 0x03: {
            u32 start;
            if (np > 0 && p[0] != 0) {
                // A number without a track leaves the position where it is, and playback starts
                // from there.
                if (track_start(p[0], start)) cd.position = start;
            } else {
                apply_seek();
            }
            cd.reading = 0;
            cd.playing = 1;
            push_status(3);
            // Audio plays at 75 sectors a second whatever the mode or cd_fast say, hence the fixed
            // single-speed period.
            link_event_schedule(cd_slot_tick, 451584, cd_read_tick);
            break;
        }
        case 0x06:
        case 0x1b:
            apply_seek();
            cd.playing = 0;
            cd.reading = 1;
            // Sectors and XA filter history left from an earlier read belong to another place on
            // the disc, so both are dropped.
            cd.pending_count = 0;
            std::memset(cd.xa_history, 0, sizeof cd.xa_history);
            push_status(3);
            // The first sector takes one period plus a start-up delay: 451584 + 300000 = 751584
            // cycles at normal single speed.
            link_event_schedule(cd_slot_tick, cd_sector_period(true) + (fast() ? 20000 : 300000), cd_read_tick);
            break;
        case 0x07:
            cd.motor_on = 1;
            push_status(3);
            schedule_second(0x07, 100000);
            break;
        case 0x08:
            // Answered before the flags are cleared, so the first status still shows the drive
            // reading or playing and the second shows it stopped. Command 0x09 does the same.
            push_status(3);
            cd.playing = cd.reading = 0;
            schedule_second(0x08, 100000);
            break;
        case 0x09:
            push_status(3);
            cd.playing = cd.reading = 0;
            link_event_cancel(cd_slot_tick);
            schedule_second(0x09, fast() ? 30000 : 1000000);
            break;
        case 0x0a:
            link_event_cancel(cd_slot_tick);
            cd.mode = 0x20;
            cd.motor_on = 1;
            cd.playing = cd.reading = 0;
            push_status(3);
            schedule_second(0x0a, 100000);
            break;
        case 0x0b:
        case 0x0c:
            cd.muted = cd.command == 0x0b;
            push_status(3);
            break;
        case 0x0d:
            cd.filter_file = p[0];
            cd.filter_channel = p[1];
            push_status(3);
            break;
        case 0x0e:
            cd.mode = p[0];
            push_status(3);
            break;
        case 0x0f:
            out[0] = status_byte(), out[1] = cd.mode, out[2] = 0, out[3] = cd.filter_file, out[4] = cd.filter_channel;
            push_response(3, out, 5);
            break;
        case 0x10: push_response(3, cd.last_header, 8); break;
        case 0x11: {
            // The track holding the position is the last one that starts at
            // or before it. A track starts with its file, so the pregap in
            // front of its INDEX 01 already counts as the track (the relative
            // time then counts down to INDEX 01). Tracks after the first of a
            // shared file all have that file's start, so they start at their
            // INDEX 01 instead.
            int track = 1;
            u32 index1_of_track = 0, file_start, index1, previous_file_start = 0;
            if (track_info(1, file_start, index1)) index1_of_track = index1;
            for (int t = 1; t <= track_count(); ++t) {
                if (!track_info(t, file_start, index1)) continue;
                const bool shares_file = t > 1 && file_start == previous_file_start;
                previous_file_start = file_start;
                // With a file start of 1000, INDEX 01 at 1150 and position 1100, the track matches
                // and the distance below is 50. If no track matches, track 1 stands.
                if ((shares_file ? index1 : file_start) <= cd.position) {
                    track = t;
                    index1_of_track = index1;
                }
            }
            u32 distance = cd.position >= index1_of_track ? cd.position - index1_of_track
                                                          : index1_of_track - cd.position;
            out[0] = int_to_bcd((u32)track);
            out[1] = 1;
            put_msf(out + 2, distance);
            put_msf(out + 5, cd.position + 150);
            push_response(3, out, 8);
            break;
        }
        case 0x12:
        case 0x1e:
            push_status(3);
            schedule_second(cd.command, 100000);
            break;
        case 0x13:
            out[0] = status_byte(), out[1] = 1, out[2] = int_to_bcd((u32)track_count());
            push_response(3, out, 3);
            break;
        case 0x14: {
            u32 sector;
            // A number with no track, 0 included, answers with the end of the disc. Only minutes
            // and seconds are returned; the frames are dropped.
            if (!track_start(p[0], sector)) sector = disc_sectors();
            u32 position = sector + 150;
            out[0] = status_byte(), out[1] = int_to_bcd(position / 4500), out[2] = int_to_bcd(position / 75 % 60);
            push_response(3, out, 3);
            break;
        }
        case 0x15:
        case 0x16:
            cd.playing = cd.reading = 0;
            link_event_cancel(cd_slot_tick);
            // Set before the first status, so the guest sees the seeking bit until second_response
            // clears it.
            cd.seeking = 1;
            push_status(3);
            apply_seek();
            schedule_second(cd.command, fast() ? 20000 : 400000);
            break;
        case 0x19:
            if (p[0] == 0x20) {
                const u8 version[4] = {0x97, 0x01, 0x10, 0xc2};
                push_response(3, version, 4);
            } else {
                push_status(3);
            }
            break;
        case 0x1a:
            push_status(3);
            schedule_second(0x1a, 20000);
            break;
        default:
            log_printf("CD: unknown command %02x\n", cd.command);
            out[0] = (u8)(status_byte() | 1), out[1] = 0x40;
            push_response(5, out, 2);
            break;
    }
}

// Decodes one XA sector and returns the frames per channel: 4032 for mono, 2016 for stereo, or 0
// when coding bit 0x10 is set. `history` holds each channel's last two samples and must carry over
// between sectors, since every sample is predicted from them.
int xa_decode_samples(const u8* sector, s16* out, s32 history[2][2]) {
    const u8 coding = sector[19];
    if (coding & 0x10) return 0;
    const bool stereo = coding & 1;
    int count[2] = {0, 0};
    for (int g = 0; g < 18; ++g) {
        const u8* group = sector + 24 + 128 * g;
        for (int k = 0; k < 8; ++k) {
            const u8 param = group[4 + k];
            const int f = param >> 4 & 3;
            int shift = param & 15;
            // Shifts of 13 to 15 are treated as 9.
            if (shift > 12) shift = 9;
            const int channel = stereo ? (k & 1) : 0;
            s32& s1 = history[channel][0];
            s32& s2 = history[channel][1];
            for (int n = 0; n < 28; ++n) {
                // The eight units of a group are interleaved: each 4-byte row holds one sample of
                // every unit, even units in the low nibble and odd ones in the high.
                u32 nibble = group[16 + 4 * n + (k >> 1)] >> ((k & 1) * 4) & 15;
                // The nibble goes to the top of a 16-bit word so that the shift keeps its sign: 9
                // becomes 0x9000 = -28672, and a shift of 4 gives -1792. The prediction is added
                // with 32 for rounding before the division by 64.
                s32 sample = ((s32)(s16)(u16)(nibble << 12) >> shift) +
                             ((xa_filters[f][0] * s1 + xa_filters[f][1] * s2 + 32) >> 6);
                sample = std::clamp(sample, -32768, 32767);
                s2 = s1;
                s1 = sample;
                if (stereo)
                    out[2 * count[channel]++ + channel] = (s16)sample;
                else
                    out[count[0]++] = (s16)sample;
            }
        }
    }
    return count[0];
}

void xa_decode() {
    const u8 coding = cd.current_sector[19];
    int frames = xa_decode_samples(cd.current_sector, xa_samples, cd.xa_history);
    if (frames == 0) return;
    mix_frames(xa_samples, mixed, frames, coding & 1);
    spu_cd_input_push(mixed, frames, (coding & 4) ? 18900 : 37800);
}

void cd_read_tick(int, s64 lateness) {
    // Small delays are taken off the next period so the average rate holds; beyond 100000 cycles
    // the lateness is forgotten rather than caught up in a burst.
    const s64 late = lateness > 100000 ? 0 : lateness;
    if (cd.playing) {
        read_sector(cd.position, cd.current_sector);
        // One audio sector is 588 stereo frames, 2352 bytes, which at 44100 Hz is 1/75 second.
        s16 frames[588 * 2];
        for (int i = 0; i < 588 * 2; ++i)
            frames[i] = (s16)(cd.current_sector[2 * i] | cd.current_sector[2 * i + 1] << 8);
        mix_frames(frames, mixed, 588, true);
        spu_cd_input_push(mixed, 588, 44100);
        ++cd.position;
        if (cd.position < disc_sectors()) {
            link_event_schedule(cd_slot_tick, 451584 - late, cd_read_tick);
        } else {
            // Cleared before the status is taken, so the end-of-disc response no longer shows the
            // playing bit.
            cd.playing = 0;
            push_status(4);
        }
        return;
    }
    if (!cd.reading) return;
    // The guest has not taken the earlier sectors yet. The tick tries again in 2000 cycles without
    // moving the position, so no sector is lost.
    if (cd.pending_count >= cd_max_pending) {
        link_event_schedule(cd_slot_tick, 2000, cd_read_tick);
        return;
    }
    read_sector(cd.position, cd.current_sector);
    ++cd.position;
    std::memcpy(cd.last_header, cd.current_sector + 12, 8);
    // Mode 2 sectors with both submode bits 0x40 and 0x04 set count as sound.
    const bool sound = cd.current_sector[15] == 2 && (cd.current_sector[18] & 0x44) == 0x44;
    bool data = false;
    if ((cd.mode & 0x40) && sound) {
        if (!(cd.mode & 0x08) ||
            (cd.current_sector[16] == cd.filter_file && cd.current_sector[17] == cd.filter_channel))
            xa_decode();
    } else if ((cd.mode & 0x08) && sound) {
        // XA-ADPCM off with the filter on: the sector is skipped.
    } else {
        // The sector must be in `pending` before the status is pushed, because that call may
        // deliver it at once.
        std::memcpy(cd.pending[cd.pending_count++], cd.current_sector, cd_sector_bytes);
        push_status(1, true);
        data = true;
    }
    // Only a sector handed over as data asks for the faster period; sound and skipped sectors keep
    // normal pace.
    link_event_schedule(cd_slot_tick, cd_sector_period(data) - late, cd_read_tick);
}

// Copies sector bytes from the data FIFO into guest RAM. In sync mode 1 the length is block size
// times block count, so 0x00010200 means 512 words, 2048 bytes; a length of zero means 0x10000
// words. FIFO bytes left over stay for the next transfer.
void cd_dma3(u32 address, u32 block_control, u32 channel_control) {
    u32 words = block_control & 0xffff;
    if ((channel_control >> 9 & 3) == 1) words *= block_control >> 16;
    if (words == 0) words = 0x10000;
    const u32 base = address & 0x1ffffc;
    const u64 bytes = 4ull * words;
    u64 i = 0;
    for (; i < bytes && cd.fifo_pos < cd.fifo_size; ++i) guest_write8(guest_cpu, (u32)((base + i) & guest_ram_mask), cd.fifo[cd.fifo_pos++]);
    // Past the sector data the drive gives zeros; a huge block count only repeats whole passes
    // over RAM, so the last pass is all that is written.
    if (bytes - i > guest_ram_size) i = bytes - guest_ram_size;
    for (; i < bytes; ++i) guest_write8(guest_cpu, (u32)((base + i) & guest_ram_mask), 0);
}

// Writes or loads the drive in one fixed field order, which is the file format: a field moved or
// added here makes existing states unreadable. cd_fast and the scheduled events are not part of
// this section.
void cd_save_state(state_stream& s) {
    stream_section(s, "CDRM");
    // The response queue, oldest first.
    u32 count = cd.queue_count;
    stream_checked<u32>(s, count, 0, cd_queue_capacity);
    if (s.reading) {
        // A loaded queue is laid out from slot 0, wherever its head stood when saved.
        cd.queue_head = 0;
        cd.queue_count = s.ok ? count : 0;
    }
    for (u32 i = 0; i < count && s.ok; ++i) {
        u32 slot = s.reading ? i : (cd.queue_head + i) % cd_queue_capacity;
        stream_value(s, cd.queue[slot]);
        // A length above 16 would run past the response bytes, so the state is refused.
        if (s.reading && s.ok && (cd.queue[slot].length > 16 || cd.queue[slot].type > 5)) s.ok = 0;
    }
    stream_value(s, cd.index);
    stream_value(s, cd.irq_enable);
    stream_value(s, cd.irq_flag);
    stream_bytes(s, cd.params, 16);
    // Range-checked because it indexes `params`; 16 is allowed and means full. The response and
    // FIFO counts below are limited for the same reason.
    stream_checked<u32>(s, cd.param_count, 0, 16);
    stream_bytes(s, cd.response, 16);
    stream_checked<u32>(s, cd.response_size, 0, 16);
    stream_checked<u32>(s, cd.response_pos, 0, 16);
    stream_value(s, cd.mode);
    stream_value(s, cd.filter_file);
    stream_value(s, cd.filter_channel);
    stream_value(s, cd.seek_target);
    stream_value(s, cd.position);
    stream_value(s, cd.seek_pending);
    stream_value(s, cd.reading);
    stream_value(s, cd.playing);
    stream_value(s, cd.seeking);
    stream_value(s, cd.motor_on);
    stream_value(s, cd.muted);
    stream_bytes(s, cd.current_sector, cd_sector_bytes);
    stream_bytes(s, cd.data_sector, cd_sector_bytes);
    // Pending sectors: the tick never holds more than two, each a whole sector.
    u32 pending = cd.pending_count;
    stream_checked<u32>(s, pending, 0, cd_max_pending);
    for (u32 i = 0; i < pending && s.ok; ++i) {
        u32 size = cd_sector_bytes;
        // Low and high are equal, so a stored size other than a whole sector fails the load.
        stream_checked<u32>(s, size, cd_sector_bytes, cd_sector_bytes);
        stream_bytes(s, cd.pending[i], cd_sector_bytes);
    }
    // Set only after all sectors were read, so a failed load leaves none pending.
    if (s.reading) cd.pending_count = s.ok ? pending : 0;
    stream_bytes(s, cd.fifo, cd_sector_bytes);
    stream_checked<u32>(s, cd.fifo_size, 0, cd_sector_bytes);
    stream_checked<u32>(s, cd.fifo_pos, 0, cd_sector_bytes);
    stream_bytes(s, cd.last_header, 8);
    stream_value(s, cd.command);
    stream_value(s, cd.busy);
    stream_bytes(s, cd.volume, 4);
    stream_bytes(s, cd.pending_volume, 4);
    stream_bytes(s, cd.xa_history, sizeof cd.xa_history);
    stream_value(s, cd.second_command);
}

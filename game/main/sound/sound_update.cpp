// The per-frame voice update: pauses, ended voices, hardware voice allocation,
// echoes, envelopes, positioning, pitch and volume, and the one batched flush
// of the frame's key and reverb changes.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/library/sound_lib.h"
#include "game/declarations/main/game_flow/cutscene_decl.h"
#include "game/main/sound/sound_internal.h"
#include "game/records/long_vector.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

using namespace sound_detail;

namespace {
// Scratch space in guest memory, because the library routines called with it take guest addresses.
// The states fill bytes 16 to 39, the two vectors follow at 40 and 52, and the whole is 64 bytes.
struct update_frame : guest_record {
    static constexpr u32 record_size = 16 + 24 + 12 + 12;
    GUEST_ARRAY(u8, states, 16, 24);  // per hardware voice: 1 on, 3 on and silent, 2 released, 0 off
    GUEST_SUBRECORD(long_vector, offset, 40);
    GUEST_SUBRECORD(long_vector, direction, 52);
    using guest_record::guest_record;
};

// Eight 16-bit curve points at 16 to 31 and the result at 32, in guest memory for the spline
// routines.
struct curve_frame : guest_record {
    static constexpr u32 record_size = 16 + 16 + 4;
    GUEST_ARRAY(s16, q, 16, 8);
    GUEST_FIELD(s16, out, 32);
    using guest_record::guest_record;
};

// Bit 15 of the running cutscene's flags: its scenes hear flag-0x20 sounds unplaced.
constexpr u32 cutscene_sounds_unplaced = 0x8000;
// Where the game's divide-by-zero trap sits in the envelope step of the update.
constexpr u32 envelope_divide_break = 0x80060544;
// Compared with the distance after the definition's shift: with a shift of 2, a sound is dropped
// from 32772 units on.
constexpr s32 out_of_range = 8192;

// The hardware voice for an instance of priority p: a free one, or the one
// of the weakest owner strictly below p that was not keyed on this frame.
s32 hw_voice_allocate(guest_context& ctx, u32 priority) {
    const sound_engine_block e = engine(ctx);
    if (e.hw_voice_owner(0) == 0) return 0;
    u32 lowest = priority;
    s32 candidate = -1;
    for (u32 i = 0; i < sound_engine_block::hw_voices; ++i) {
        const u32 owner = e.hw_voice_owner(i);
        if (owner == 0) return (s32)i;
        const sound_voice o(ctx, owner);
        // Both tests are strict, so equal priority never takes a voice over and the lowest index
        // wins among equals. A request of 10 against owners of 12, 7, 7 and 3 takes the voice of
        // the 3; a request of 0 can only get a free voice.
        if ((o.flags() & sound_flags::keyed_on) == 0 && o.priority() < lowest) {
            lowest = o.priority();
            candidate = (s32)i;
        }
    }
    // The old owner has to let go before the caller writes the new owner into the same entry.
    if (candidate >= 0) call<sound_hw_voice_release>(ctx, e.hw_voice_owner_address((u32)candidate));
    return candidate;
}

// (amplitude << 16) / d for an envelope: d = 1 when both range ends are 0,
// else high - low; a zero divisor reaches the game's trap (logged) and gives
// the processor's quotient.
s32 envelope_scale(guest_context& ctx, const sound_envelope_state& s) {
    s32 d = 1;
    if (s.range_low() != 0 || s.range_high() != 0) d = s.range_high() - s.range_low();
    if (d == 0) guest_break(ctx, envelope_divide_break);
    // The shift is done unsigned to avoid signed overflow. An amplitude of 100 over a range of 20
    // to 120 gives 6553600 / 100 = 65536.
    return guest_sdiv((s32)((u32)(s32)s.amplitude() << 16), d).quot;
}

// Multiplies modulo 2^32, as the game's processor does, where a plain signed product could
// overflow with undefined behaviour.
s32 mul(s32 a, s32 b) { return (s32)((u32)a * (u32)b); }

// The record must not be used after this; each caller goes straight on to the next voice.
void stop_now(guest_context& ctx, const sound_voice& v) { call<sound_stop>(ctx, (s32)v.handle(), 0); }
}  // namespace

// The kind selects an entry of the game's curve table, and the address found there, not the kind,
// decides the routine. Kinds of 0 or above 6 give 0. The position is read but not advanced;
// sound_update does that.
GUEST_FUNCTION(0x800613a8, sound_envelope_evaluate, (sound_envelope_state state) -> s32) {
    charge(ctx, 20);
    const u32 kind = state.kind();
    if (kind == 0 || kind > 6) return 0;
    const u32 routine = envelope_curve_table(ctx, kind - 1);
    const s32 p0 = state.control(0), p1 = state.control(1), p2 = state.control(2), p3 = state.control(3);
    const s32 t = state.position();
    switch (routine) {
    // A quadratic curve has three control points, so the third of the four is left out.
    case envelope_curve::quadratic: return call<bezier_quadratic>(ctx, p0, p1, p3, t);
    case envelope_curve::cubic: return call<bezier_cubic>(ctx, p0, p1, p2, p3, t);
    case envelope_curve::hermite: return call<hermite_cubic>(ctx, p0, p1, p2, p3, t);
    default: break;
    }
    guest_frame_of<curve_frame> frame(ctx);
    // The end points are repeated because these splines need neighbours beyond the ends. The
    // Catmull-Rom forms read six values from index 1 (p0, p0, p1, p2, p3, p3); the B-spline reads
    // all eight, since a cubic one reaches an end point only when it is tripled.
    const s32 q[8] = {p0, p0, p0, p1, p2, p3, p3, p3};
    for (u32 i = 0; i < 8; ++i) frame->set_q(i, (s16)q[i]);
    frame->set_out(0);
    switch (routine) {
    case envelope_curve::catmull_rom:
        call<spline_path_catmull_rom>(ctx, frame->q_address(1), frame->out_address(), 6, t, 1);
        break;
    case envelope_curve::cardinal:
        call<spline_path_catmull_rom_ex>(ctx, frame->q_address(1), frame->out_address(), 6, state.tension(), (s16)t, 1);
        break;
    case envelope_curve::bspline:
        call<spline_path_bspline>(ctx, frame->q_address(0), frame->out_address(), 8, t, 1);
        break;
    default:
        log_printf("sound: curve kind %u names %08x, no curve routine; value 0\n", kind, routine);
        return 0;
    }
    return frame->out();
}

// The order of the steps matters. Silent hardware voices are collected before the instances run,
// so they can be given out again in the same frame; sequences come after the instance walk, so a
// sound they start has its first pass on the next update; the masks are flushed last, when all
// changes are in.
GUEST_FUNCTION(0x8005fe34, sound_update, () -> void) {
    charge(ctx, 40);
    const sound_engine_block e = engine(ctx);
    const audio_options_record opts = options(ctx);

    // 1. The reverb comes up once its countdown ends.
    if (reverb_countdown(ctx) != 0) {
        reverb_countdown.set(ctx, reverb_countdown(ctx) - 1);
        if (reverb_countdown(ctx) == 0) {
            // Maps the level to the 16-bit volume range: 128 gives 128 * 256 - 1 = 32767. A
            // countdown already at zero skips this, so the volume is written once.
            const u32 v = (u32)(s32)(s16)(reverb_depth_level(ctx) * 256 - 1);
            call<spu_set_reverb_volume>(ctx, v, v);
        }
    }

    // 2. Pause marks, once per pause condition.
    const u32 hold = opts.status() & (audio_status::frozen | audio_status::held | audio_status::all_paused);
    // The latch lets the marks be set only when a hold begins. A sound started during the hold is
    // not marked, nor does a second condition joining it mark any more.
    if (hold != 0 && sound_pause_latch(ctx) == 0) {
        u32 r = e.sentinel().next();
        for (u32 n = 0; r != sound_active_list && n < list_walk_limit; ++n) {
            const sound_voice v(ctx, r);
            bool mark;
            // The conditions are ranked: all_paused marks every voice, and frozen hides held when
            // both are set.
            if ((hold & audio_status::all_paused) != 0)
                mark = true;
            else if ((hold & audio_status::frozen) != 0)
                mark = (v.flags() & sound_flags::plays_on_frozen) == 0;
            else
                mark = (v.flags() & sound_flags::plays_on_held) == 0;
            if (mark) v.set_flags(v.flags() | sound_flags::paused);
            r = v.next();
        }
        sound_pause_latch.set(ctx, 1);
    }
    // Only the latch is released here; the paused flags come off voice by voice in the instance
    // walk.
    if (hold == 0) sound_pause_latch.set(ctx, 0);

    guest_frame_of<update_frame> frame(ctx);
    // 3. Hardware voices that fell silent end their owners.
    call<spu_get_voice_states>(ctx, frame->states_address(0));
    for (s32 i = (s32)sound_engine_block::hw_voices - 1; i >= 0; --i) {
        const u32 owner = e.hw_voice_owner((u32)i);
        if (owner == 0) continue;
        const sound_voice o(ctx, owner);
        const u32 f = o.flags();
        // A voice keyed on in the previous update is passed over once, whatever its state reads,
        // so a sound that has only just begun is not taken for one that has ended.
        if ((f & sound_flags::keyed_on) != 0) {
            o.set_flags(f & ~sound_flags::keyed_on);
            continue;
        }
        const u32 state = frame->states((u32)i);
        // A released voice (2) may still be sounding its tail and keeps its owner.
        if (state == 3 || state == 0) {
            // The link runs both ways, from the voice table to the record and back, and both ends
            // must be cleared together.
            e.set_hw_voice_owner((u32)i, 0);
            o.set_owner_word(0);
            // An instance with an echo still to come lives on without a hardware voice until the
            // countdown is over.
            o.set_flags(f | ((f & sound_flags::echo_pending) != 0 ? sound_flags::ended_echo_pending : sound_flags::ended));
        }
    }

    // 4. A changed effects volume rewrites every instance.
    const bool changed = opts.effects_volume_applied() != opts.effects_volume();
    // Stored at once, so the rewrite of all instances happens in one update only.
    opts.set_effects_volume_applied(opts.effects_volume());
    const u32 status = opts.status();

    // 5. Every instance, the newest first.
    u32 r = e.sentinel().next();
    for (u32 n = 0; r != sound_active_list && n < list_walk_limit; ++n) {
        charge(ctx, 30);
        const sound_voice v(ctx, r);
        // Advances first, since the current record may be stopped further down.
        r = v.next();
        if (v.handle() == no_handle) continue;
        if ((v.flags() & (sound_flags::stop_requested | sound_flags::ended)) != 0) {
            stop_now(ctx, v);
            continue;
        }
        // Priority drops by one each frame, so older sounds lose their voice more easily; the top
        // value never ages. At 0 a sound that has a voice plays on, but one still waiting is given
        // up: starting at 3 without a voice, it tries in three frames and is stopped in the
        // fourth.
        if (v.priority() != sound_voice::top) {
            if (v.priority() != 0) {
                v.set_priority((u16)(v.priority() - 1));
            } else if (v.owner_word() == 0) {
                v.set_flags(v.flags() | sound_flags::stop_requested);
                stop_now(ctx, v);
                continue;
            }
        }
        // write_volume sends the levels out again; recompute also makes an instance without a
        // position take them afresh from its volume.
        bool write_volume = changed, recompute = changed, write_pitch = false;
        if ((v.flags() & sound_flags::volume_changed) != 0) {
            v.set_flags(v.flags() & ~sound_flags::volume_changed);
            write_volume = recompute = true;
        }
        const sound_definition def(ctx, v.definition());
        const sound_sample_entry sample = e.sample(v.sample());

        // An instance that has ended and only waits for its echo must not be given a voice, or it
        // would start over.
        if (v.owner_word() == 0 && (v.flags() & sound_flags::ended_echo_pending) == 0) {
            const s32 hw = hw_voice_allocate(ctx, v.priority());
            if (hw < 0) continue;  // waits for a later frame
            const u32 voice = (u32)hw, bit = 1u << voice;
            e.set_hw_voice_owner(voice, v.at);
            // The word holds the address of the table entry, from which hw_voice_of finds the
            // voice number later.
            v.set_owner_word(e.hw_voice_owner_address(voice));
            const s32 p = call<sound_pitch_from_note>(ctx, v.note(), v.fine(), sample.base_note(), 0);
            call<spu_set_voice_pitch>(ctx, voice, (u32)p & 0xffff);
            call<spu_set_voice_start_address>(ctx, voice, sample.address());
            // Reverb and key changes are only gathered in masks here and reach the hardware in the
            // flush at the end.
            if (reverb_active(ctx) != 0 && (def.flags() & sound_flags::no_reverb) == 0)
                sound_reverb_on_mask.set(ctx, sound_reverb_on_mask(ctx) | bit);
            else
                sound_reverb_off_mask.set(ctx, sound_reverb_off_mask(ctx) | bit);
            sound_key_on_mask.set(ctx, sound_key_on_mask(ctx) | bit);
            // The mark protects the voice from being taken by a later instance in this walk and
            // from the silence check of the next update.
            v.set_flags(v.flags() | sound_flags::keyed_on);
            write_volume = recompute = true;
        }

        // Envelope and distance work on this copy; the stored volume stays unchanged, so their
        // effects do not add up from frame to frame.
        s32 volume = v.volume(), pitch_offset = 0;
        bool to_writes = false;
        if ((v.flags() & sound_flags::paused) != 0) {
            write_pitch = write_volume = true;
            if ((status & (audio_status::frozen | audio_status::held)) != 0 ||
                (v.flags() & sound_flags::stays_paused) != 0) {
                // Skips echo, envelopes and placing, which therefore stand still during the pause,
                // and goes on to write a pitch of 0.
                to_writes = true;
            } else {
                v.set_flags(v.flags() & ~sound_flags::paused);
                // write_pitch is still set from above, so the real pitch returns in the same pass.
                recompute = true;
            }
        }

        if (!to_writes) {
            // f. The echo countdown.
            if ((v.flags() & (sound_flags::echo_pending | sound_flags::ended_echo_pending)) != 0) {
                if ((v.flags() & sound_flags::echo_pending) != 0) {
                    v.set_echo_delay((s16)(v.echo_delay() - 1));
                    // The echo starts when the count passes below zero: a delay of 0 starts it
                    // now, a delay of 2 on the third pass.
                    if (v.echo_delay() == -1) {
                        call<sound_echo_start>(ctx, v.at);
                        if ((v.flags() & sound_flags::ended_echo_pending) != 0)
                            v.set_flags(v.flags() | sound_flags::stop_requested);
                    }
                }
                // With the countdown served, an instance without a voice has nothing left to
                // shape.
                if (v.owner_word() == 0) continue;
            }
            // g. The pitch envelope.
            const sound_envelope_state pe = v.pitch_envelope();
            if (pe.kind() != 0) {
                // The curve is read at the old position before the step is added, so the first
                // value belongs to the starting position.
                const s32 y = call<sound_envelope_evaluate>(ctx, pe.at);
                s32 t = (s32)pe.position() + (s32)pe.step();
                if ((v.flags() & sound_flags::stop_at_pitch_end) != 0 && (s16)t >= 4095) {
                    stop_now(ctx, v);
                    continue;
                }
                // A holding envelope stays at its last position while others wrap round: 4000 plus
                // a step of 200 gives 4095 when held and 104 when not.
                if ((v.flags() & sound_flags::pitch_envelope_holds) != 0 && t > 4094) t = 4095;
                pe.set_position((u16)(t & 4095));
                const s32 q = envelope_scale(ctx, pe);
                // Jitter is in 128ths of a note, like the envelope: a draw of 16384 with an
                // amplitude of 4 gives 8388608 >> 16 = 128, one whole note.
                if ((v.flags() & sound_flags::pitch_jitter) != 0)
                    pitch_offset = (s16)(mul(mul((s32)random_draw(ctx), pe.amplitude()), 128) >> 16);
                // The amplitude counts in notes: at 2 over a range of 128 the scale is 1024, so a
                // curve value of 128 adds 131072 >> 9 = 256, two notes.
                pitch_offset += mul(y, q) >> 9;
                write_pitch = true;
            }
            // h. The volume envelope.
            const sound_envelope_state ve = v.volume_envelope();
            if (ve.kind() != 0) {
                const s32 y = call<sound_envelope_evaluate>(ctx, ve.at);
                s32 t = (s32)ve.position() + (s32)ve.step();
                if ((v.flags() & sound_flags::volume_envelope_holds) != 0 && t > 4094) t = 4095;
                ve.set_position((u16)(t & 4095));
                const s32 q = envelope_scale(ctx, ve);
                // The envelope takes volume away: where the curve value equals the range width, an
                // amplitude of 64 on a volume of 100 removes 64 * 100 / 128 = 50.
                volume = volume - (mul(mul(y, q), volume) >> 23);
                if (((v.flags() & sound_flags::stop_when_quiet) != 0 && volume < 6) ||
                    ((v.flags() & sound_flags::stop_when_loud) != 0 && volume > 124)) {
                    stop_now(ctx, v);
                    continue;
                }
                recompute = true;
            }
            // i. Distance and panning against the listener.
            const u32 cut = cutscene_current(ctx);
            const bool unplaced =
                (cut != 0 && (cutscene_record(ctx, cut).flags() & cutscene_sounds_unplaced) != 0 &&
                 (v.flags() & sound_flags::cutscene_unpositioned) != 0) ||
                (v.flags() & sound_flags::never_positioned) != 0;
            // Before the listener is set there is nothing to place against:
            // such an instance is treated as one without a position.
            const bool no_listener = sound_listener_position(ctx) == 0 || sound_listener_matrix(ctx) == 0;
            bool levels = true;
            // Without a position the levels change only when something else did, so a steady sound
            // causes no volume writes.
            if (!unplaced && (v.position() == 0 || no_listener)) {
                levels = recompute;
            } else if (!unplaced) {
                const u32 pos = v.position(), lis = sound_listener_position(ctx);
                u32 sum = 0;
                for (u32 i = 0; i < 3; ++i) {
                    // Unsigned subtraction is enough, because the square comes out the same for a
                    // negative offset.
                    const u32 d = guest_read32(ctx, pos + 4 * i) - guest_read32(ctx, lis + 4 * i);
                    sum += d * d;
                }
                const s32 distance = (s32)call<fixed_sqrt>(ctx, (s32)sum);
                const s32 l = guest_sra(distance, def.distance_shift());
                if (l > out_of_range) {
                    v.set_flags(v.flags() | sound_flags::stop_requested);
                    stop_now(ctx, v);
                    continue;
                }
                if ((v.flags() & sound_flags::attenuated) != 0) {
                    // Half the scaled distance serves as an angle, with 1024 as the quarter turn.
                    // The volume fades along the cosine and reaches zero at a scaled distance of
                    // 2048; from there to 8192 the sound is silent but kept.
                    const s32 a = l >> 1;
                    volume = mul(table_cosine(ctx, a <= 1024 ? (u32)a : 1024u), volume) >> 12;
                }
                if ((v.flags() & sound_flags::panned) != 0) {
                    // Panning sets left and right itself, so the common level below must not
                    // overwrite them.
                    levels = false;
                    write_volume = true;
                    if (volume <= 0) {
                        v.set_level_left(0);
                        v.set_level_right(0);
                    } else {
                        const gte_matrix m(ctx, sound_listener_matrix(ctx));
                        const long_vector off = frame->offset(), dir = frame->direction();
                        // The direction is taken from the matrix's own translation, while the
                        // distance above used the listener position.
                        for (u32 i = 0; i < 3; ++i) off.set_v(i, (s32)(guest_read32(ctx, pos + 4 * i) - (u32)m.t(i)));
                        call<vector_normalize_scaled>(ctx, off.at, dir.at);
                        // The transpose of a rotation is its inverse, so this turns the direction
                        // into the listener's axes.
                        call<matrix_apply_transposed_long>(ctx, m.at, dir.at, dir.at);
                        const s32 x = dir.x();
                        // The nearer side keeps the full volume and the other fades linearly. At
                        // volume 100, an x of 2048 gives right 100 and left 50, 0 gives 100 on
                        // both, and -4096 gives right 0 and left 100.
                        v.set_level_right((s16)(x <= 0 ? mul(x + 4096, volume) >> 12 : volume));
                        v.set_level_left((s16)(x < 0 ? volume : mul(4096 - x, volume) >> 12));
                    }
                }
            }
            // j. Unplaced levels follow the volume.
            if (levels) {
                write_volume = true;
                // Fixed levels keep the values already in the record.
                if ((v.flags() & sound_flags::fixed_levels) == 0) {
                    v.set_level_left((s16)volume);
                    v.set_level_right((s16)volume);
                }
            }
        }

        // k. Pitch.
        if (write_pitch && v.owner_word() != 0) {
            // Adds everything up in 128ths of a note before splitting it again: note 60 with an
            // offset of 130 and fine 5 is 7815, which is note 61, fine 7.
            const s32 p = mul(v.note(), 128) + pitch_offset + v.fine();
            const s16 pn = (s16)(p >> 7);
            s16 pf = (s16)(p & 0x7f);
            if (p < 0) pf = (s16)-pf;
            const s32 value = call<sound_pitch_from_note>(ctx, pn, pf, sample.base_note(), 0);
            // At pitch 0 the hardware voice stays at its place in the sample, so a paused sound
            // later continues where it stopped.
            call<spu_set_voice_pitch>(ctx, hw_voice_of(v.owner_word()),
                                      (v.flags() & sound_flags::paused) != 0 ? 0u : (u32)value & 0xffff);
        }
        // l. Volume.
        if (write_volume) {
            // Fixed levels bypass the effects volume. At an effects volume of 16384 both ways
            // agree: a level of 100 gives 12800.
            if ((v.flags() & sound_flags::fixed_levels) != 0) {
                v.set_out_left((s16)(v.level_left() * 128));
                v.set_out_right((s16)(v.level_right() * 128));
            } else {
                const s32 fx = opts.effects_volume();
                v.set_out_left((s16)(mul(v.level_left(), fx) >> 7));
                v.set_out_right((s16)(mul(v.level_right(), fx) >> 7));
            }
            if (v.owner_word() != 0) {
                // The two reductions multiply: 10000 becomes 7000 and then 4200. They start from
                // the values just written above, so they do not build up over the frames.
                if ((status & audio_status::silenced) != 0) {
                    v.set_out_left((s16)(v.out_left() * 70 / 100));
                    v.set_out_right((s16)(v.out_right() * 70 / 100));
                }
                if ((stream_state(ctx) & stream_bits::voice_clip) != 0) {
                    v.set_out_left((s16)(v.out_left() * 60 / 100));
                    v.set_out_right((s16)(v.out_right() * 60 / 100));
                }
                s32 left = v.out_left(), right = v.out_right();
                // The mix is made on local copies; the record keeps its separate sides.
                if ((status & audio_status::mono) != 0) left = right = (left + right) >> 1;
                call<spu_set_voice_volume>(ctx, hw_voice_of(v.owner_word()), (u32)left, (u32)right);
            }
        }
    }

    // 6. Sequences.
    call<sound_sequences_update>(ctx);

    // 7. The frame's key and reverb changes in one flush, key-off first.
    if (sound_key_off_mask(ctx) != 0) {
        call<spu_set_key>(ctx, 0, sound_key_off_mask(ctx));
        // Each mask is emptied once handed over, or the same change would be sent again next
        // frame.
        sound_key_off_mask.set(ctx, 0);
    }
    if (sound_key_on_mask(ctx) != 0) {
        call<spu_set_key>(ctx, 1, sound_key_on_mask(ctx));
        sound_key_on_mask.set(ctx, 0);
    }
    if (sound_reverb_off_mask(ctx) != 0) {
        call<spu_set_voice_reverb>(ctx, 0, sound_reverb_off_mask(ctx));
        sound_reverb_off_mask.set(ctx, 0);
    }
    if (sound_reverb_on_mask(ctx) != 0) {
        call<spu_set_voice_reverb>(ctx, 1, sound_reverb_on_mask(ctx));
        sound_reverb_on_mask.set(ctx, 0);
    }
    // Called in every update, even when all four masks were empty.
    call<spu_flush_voice_flags>(ctx, 0);
}

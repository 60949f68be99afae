// The part step: deferred starts, while-block checks, frame-driven playback,
// the command-stream interpreter, motion events, signal bits and the key
// blend of models without an animation resource.
#include "game/library/geometry.h"
#include "game/main/animation/anim_tracks.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/anim_command.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/object_event.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// Written to a request slot to free it. Parts with once_clear write 0 to slot 0 instead.
constexpr u32 no_request = 0xff;
// Signal n is bit n + 17 of flags D, both when raised and when tested.
constexpr u32 signal_shift = 17;
constexpr u32 view_item_tinted = 0x10;
constexpr u32 bone_binding_mask = 0x700;
constexpr u32 sound_flag_level = 0x8;
constexpr u32 sound_definition_size = 28;
constexpr u32 colour_mode_fade = 2;

// The working values of one command-driven part during its step.
struct command_state {
    guest_context& ctx;
    game_object o;
    part_set set;
    anim_part p;
    anim_command c;
    // Ticks left in this frame; commands run while it is above 0. A command that costs no tick
    // lets the next one run in the same frame.
    s32 budget;
    // Where to go after the command: 1 is the next one, 0 stays put (or the command has already
    // moved the part), anything else is a jump relative to the current index.
    s32 advance;
    // 20.12 distance that step_commands adds to the position, or to the hold position during a
    // hold, once the command has run.
    s32 step;
    bool handed_over;
};

// Linear congruential step on the game's shared seed, giving bits 16 to 30 (0 to 32767). Each draw
// shifts the sequence for later users, so the number and order of draws matter.
u32 draw_random(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (seed >> 16) & 0x7fff;
}
s32 random_mod(guest_context& ctx, s32 n) { return guest_sdiv((s32)draw_random(ctx), n).rem; }

// Frees a slot only while it still holds this part's id, so a request made since then by someone
// else survives.
void free_request_slot(const game_object& o, const anim_part& p) {
    if (o.anim_request(0) == p.request_id())
        o.set_anim_request(0, no_request);
    else if (o.anim_request(1) == p.request_id())
        o.set_anim_request(1, no_request);
}

// The call moves the part itself, so advance is zeroed to keep step_commands from moving it a
// second time.
void goto_command(command_state& s, s32 n) {
    s.advance = 0;
    call<part_commands_goto>(s.ctx, s.p.at, (u32)n);
}
void skip_block(command_state& s) {
    s.advance = 0;
    call<part_commands_skip_block>(s.ctx, s.p.at);
}
s32 index_of(const command_state& s) { return (s16)s.p.command_index(); }
// Ends the frame but keeps advance, so the part still moves to the next command; stay_and_end
// repeats the same command next frame.
void end_frame(command_state& s) { s.budget = 0; }
void use_tick(command_state& s) { s.budget -= 1; }
void stay_and_end(command_state& s) {
    s.advance = 0;
    s.budget = 0;
}
// The bit number comes from stream data as a signed value, and a C++ shift by a negative amount or
// by 32 and more is undefined, hence the guest shift.
bool bit(u32 word, s32 b) { return (guest_srl(word, (u32)b) & 1) != 0; }

// A class function called by a command; with fewer than two arguments the
// second holds the command's address.
u32 call_class_function(command_state& s, u32 function, u32 a0) { return call_address(s.ctx, function, a0, s.c.at); }

// The fade command's frame: the colour it hands to object_colour_update.
struct colour_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, colour, 16);
    using guest_record::guest_record;
};

void play_sound(command_state& s, u32 sound, u32 flags, bool at_object, u32 fifth) {
    call<sound_play>(s.ctx, sound, flags, at_object ? s.o.position_address(0) : 0u, s.o.at, fifth);
}

// Counts one visit per frame while waiting. With n = 3 the counter goes 3 to 2, then 1, staying on
// the command each time; the third visit reaches 0 and lets the part move on.
void wait_frames(command_state& s, u32 n) {
    // Zero means the wait has not begun. The random wait loads the counter beforehand, and this
    // test keeps its value.
    if (s.p.wait_counter() == 0) s.p.set_wait_counter((u16)n);
    s.p.set_wait_counter((u16)(s.p.wait_counter() - 1));
    use_tick(s);
    if (s.p.wait_counter() != 0) stay_and_end(s);
}

// Either jumps past the block or records what anim_parts_step needs to test the condition again
// before each later step. The kind, 1 to 6, picks entry kind - 1 of the check table.
void enter_block(command_state& s, bool holds, u32 kind, s32 operand, u32 function) {
    if (!holds) {
        skip_block(s);
        return;
    }
    s.p.set_wait_kind((u8)kind);
    s.p.set_wait_operand((s8)operand);
    if (function != 0) s.p.set_wait_function(function);
    // The command after the header: block_end returns here, as the condition is tested again by
    // anim_parts_step and not by the header.
    s.p.set_block_start((u16)(index_of(s) + 1));
}

void set_condition(command_state& s, bool on) {
    s.p.set_flags(on ? s.p.flags() | part_bits::condition : s.p.flags() & ~part_bits::condition);
}

// Changes the track in mid-stream. The transition scan and the bone binding need the old kind and
// track, so those fields are replaced only afterwards.
void switch_track(command_state& s) {
    guest_context& ctx = s.ctx;
    const anim_record r(ctx, s.c.w4());
    const u32 track = anim_track_from_archive(ctx, r);
    s.p.set_position(0);
    bool blend = true;
    if (r.transitions() != 0) {
        for (u32 e = r.transitions();; e += transition_entry::record_size) {
            const transition_entry t(ctx, e);
            charge(ctx, 6);
            if (t.flags() == 0) break;
            // Kind -1 matches any current kind. The first matching entry decides and the rest are
            // ignored; an entry with zero flags ends the list.
            if (t.kind() == -1 || t.kind() == (s16)s.p.kind()) {
                if (t.flags() & transition_bits::no_blend) blend = false;
                break;
            }
        }
    }
    if (s.p.track() != track) {
        // The first part passes no bone list; other parts pass the list of their own animation
        // record.
        const u32 list = s.p.at == s.set.first_part() ? 0u : anim_record(ctx, s.p.record()).bone_list();
        anim_bind_bones(ctx, object_skeleton(ctx, s.o), track, s.p.track(), s.p.position_address(), list,
                        blend ? s.p.rate() : 0);
    }
    s.p.set_previous_track(s.p.track());
    s.p.set_track(track);
    s.p.set_kind(r.kind());
    // Frames to 20.12: 30 frames give a length of 122880.
    s.p.set_length((s32)((u32)track_entry(ctx, track).frame_count() << 12));
    s.p.set_end((s32)call<track_last_key_frame>(ctx, track));
}

void post_self_event(command_state& s, u16 type) {
    // The event is built in one shared scratch record, so each use overwrites the one before. The
    // object is both source and receiver.
    const object_event e(s.ctx, event_scratch.address);
    e.set_type(type);
    e.set_source(s.o.at);
    call<object_event_post>(s.ctx, e.at, s.o.at);
}

// Runs the handler at `handler`; false when the address names none of them.
bool run_handler(command_state& s, u32 handler) {
    guest_context& ctx = s.ctx;
    const game_object& o = s.o;
    const anim_part& p = s.p;
    const anim_command& c = s.c;
    const s32 b2 = c.b2(), b3 = c.b3(), b4 = c.b4();
    charge(ctx, 12);
    switch (handler) {
    // Playing the track and waiting.
    case anim_command_handler::set_frame:
        p.set_position(b2 == -1 ? p.end() : (s32)((u32)b2 << 12));
        use_tick(s);
        break;
    case anim_command_handler::set_frame_by_function: {
        // The function returns a 20.12 position, not a frame number as in set_frame; -1 again
        // means the end.
        const s32 x = (s32)call_class_function(s, c.w4(), o.at);
        p.set_position(x == -1 ? p.end() : x);
        use_tick(s);
        break;
    }
    case anim_command_handler::play_forward_to: {
        // Negative operands count back from the end: -1 is the end itself, -2 is one frame (4096)
        // before it.
        const s32 target = b2 >= 0 ? (s32)((u32)b2 << 12) : p.end() + (s32)((u32)(b2 + 1) << 12);
        const s32 rate = p.rate() < 0 ? -p.rate() : p.rate();
        p.set_rate(rate);
        const s32 pos = p.position(), next = pos + rate;
        // Moves on only when this step lands on the target or crosses it. With target 8192 and
        // rate 3072, position 6144 steps to 9216 and is done; starting on the target does not
        // count as crossing.
        if (!(next == target || (next > target && pos < target))) s.advance = 0;
        if (next >= p.end()) p.set_flags(p.flags() | part_bits::passed_end);
        // Wraps before the step is added, so the stored value may be negative for a moment. With
        // length 40960, position 39936 becomes -1024, and a step of 2048 then gives 1024.
        if (next >= p.length()) p.set_position(pos - p.length());
        s.step = rate;
        end_frame(s);
        break;
    }
    case anim_command_handler::play_backward_to: {
        const s32 target = (s32)((u32)b2 << 12);
        const s32 rate = p.rate() < 0 ? p.rate() : -p.rate();
        p.set_rate(rate);
        const s32 pos = p.position(), next = pos + rate;
        if (!(next == target || (next < target && target < pos))) s.advance = 0;
        // The same early wrap the other way: with length 40960, position 1024 becomes 41984, and a
        // step of -2048 gives 39936.
        if (next < 0) p.set_position(pos + p.length());
        s.step = rate;
        end_frame(s);
        break;
    }
    case anim_command_handler::hold_frames:
        // A target of 0 means no hold is running. The hold position advances in place of the real
        // one, so the pose stands still. From position 8192, 3 frames give target 20480, reached
        // on the third step at rate 4096.
        if (p.hold_target() == 0) {
            p.set_hold_position(p.position());
            p.set_hold_target(p.position() + (s32)((u32)c.u2() << 12));
        }
        s.step = p.rate();
        stay_and_end(s);
        break;
    case anim_command_handler::wait_frames: wait_frames(s, c.u2()); break;
    case anim_command_handler::wait_random_frames:
        // Operands 10 and 5 give 10 to 14 frames. The counter is loaded only once, so the draw is
        // not repeated on later visits.
        if (p.wait_counter() == 0) p.set_wait_counter((u16)(c.u2() + random_mod(ctx, c.u3())));
        wait_frames(s, c.u2());
        break;
    case anim_command_handler::halt: stay_and_end(s); break;
    case anim_command_handler::set_rate:
        p.set_rate(c.h2());
        p.set_base_rate(c.h2());
        break;
    case anim_command_handler::set_value_a: s.set.set_value_a(c.uh2()); break;
    case anim_command_handler::set_value_b: s.set.set_value_b(c.uh2()); break;
    case anim_command_handler::wait_for_set:
    case anim_command_handler::wait_for_set_twin: {
        const s32 sum = (s16)(s.set.value_a() + s.set.value_b()), v = c.h2();
        // Goes on when v equals a + b, or lies below the sum but not below a. With a = 10 and b =
        // 4, v = 12 passes while v = 8 and v = 15 keep waiting.
        if (sum < v || (sum > v && v < (s16)s.set.value_a())) s.advance = 0;
        end_frame(s);
        break;
    }
    // Flow.
    case anim_command_handler::jump_by: s.advance = b2; break;
    case anim_command_handler::restart:
        // Index and command address describe the same place and must change together, here and in
        // switch_stream.
        p.set_command_index(0);
        p.set_command(p.stream());
        s.advance = 0;
        break;
    case anim_command_handler::switch_stream:
        // The stream start changes too, so that a later restart or a rewind at the end marker
        // returns to the new stream.
        p.set_stream(c.w4());
        p.set_command(c.w4());
        p.set_command_index(0);
        s.advance = 0;
        break;
    case anim_command_handler::loop_begin:
        // Loop slots by the command's signed byte: the game does not bound it to the arrays.
        guest_write8(ctx, p.loop_counter_address(0) + (u32)b2, c.u3());
        // Points past loop_begin, so going round does not reload the counter. It is kept as a
        // byte, which limits it to indexes up to 255.
        guest_write8(ctx, p.loop_start_address(0) + (u32)b2, (u8)(index_of(s) + 1));
        break;
    case anim_command_handler::loop_begin_random: {
        s32 n = b3 + random_mod(ctx, b4);
        // loop_end decrements before it tests, so a count of 0 would wrap to 255 passes.
        if (n == 0) n = 1;
        guest_write8(ctx, p.loop_counter_address(0) + (u32)b2, (u8)n);
        guest_write8(ctx, p.loop_start_address(0) + (u32)b2, (u8)(index_of(s) + 1));
        break;
    }
    case anim_command_handler::loop_end: {
        const u32 at = p.loop_counter_address(0) + (u32)b2;
        // The body has already run once when this is reached. A count of 3 goes to 2 and 1,
        // jumping back each time, then to 0 and falls through: three passes.
        const u8 left = (u8)(guest_read8(ctx, at) - 1);
        guest_write8(ctx, at, left);
        if (left != 0) goto_command(s, guest_read8(ctx, p.loop_start_address(0) + (u32)b2));
        break;
    }
    case anim_command_handler::goto_if_condition:
        if (p.has(part_bits::condition)) goto_command(s, index_of(s) + b2);
        break;
    case anim_command_handler::goto_unless_condition:
        if (!p.has(part_bits::condition)) goto_command(s, index_of(s) + b2);
        break;
    case anim_command_handler::jump_if_variable_equal:
    case anim_command_handler::jump_if_variable_different:
    case anim_command_handler::jump_if_variable_less:
    case anim_command_handler::jump_if_variable_greater: {
        const s32 x = (s32)call<anim_var_get>(ctx, o.at, p.at, (u32)b2);
        bool jump = x > b3;
        if (handler == anim_command_handler::jump_if_variable_equal) jump = x == b3;
        else if (handler == anim_command_handler::jump_if_variable_different) jump = x != b3;
        else if (handler == anim_command_handler::jump_if_variable_less) jump = x < b3;
        if (jump) s.advance = b4;
        break;
    }
    // While-blocks.
    case anim_command_handler::block_while_c_set: enter_block(s, bit(o.flags_c(), b2), 1, b2, 0); break;
    case anim_command_handler::block_while_d_set: enter_block(s, bit(o.flags_d(), b2), 2, b2, 0); break;
    case anim_command_handler::block_while_c_clear: enter_block(s, !bit(o.flags_c(), b2), 3, b2, 0); break;
    case anim_command_handler::block_while_d_clear: enter_block(s, !bit(o.flags_d(), b2), 4, b2, 0); break;
    case anim_command_handler::block_while_function_zero:
        enter_block(s, call_class_function(s, c.w4(), (u32)b2) == 0, 5, b2, c.w4());
        break;
    case anim_command_handler::block_while_function_one:
        enter_block(s, call_class_function(s, c.w4(), (u32)b2) == 1, 6, b2, c.w4());
        break;
    case anim_command_handler::block_end:
        // Loops for as long as a kind is set. Either block_break or the check in anim_parts_step
        // clears it.
        if (p.wait_kind() != 0) goto_command(s, p.block_start());
        break;
    case anim_command_handler::block_break:
        p.set_wait_kind(0);
        p.set_wait_operand(0);
        skip_block(s);
        break;
    // Waiting on object flags.
    case anim_command_handler::wait_until_c_set: if (!bit(o.flags_c(), b2)) stay_and_end(s); break;
    case anim_command_handler::wait_until_c_clear: if (bit(o.flags_c(), b2)) stay_and_end(s); break;
    case anim_command_handler::wait_until_d_set: if (!bit(o.flags_d(), b2)) stay_and_end(s); break;
    case anim_command_handler::wait_until_d_clear: if (bit(o.flags_d(), b2)) stay_and_end(s); break;
    // Flags, conditions and signals.
    case anim_command_handler::set_c_bit: o.set_flags_c(o.flags_c() | guest_sll(1, (u32)b2)); break;
    case anim_command_handler::clear_c_bit: o.set_flags_c(o.flags_c() & ~guest_sll(1, (u32)b2)); break;
    case anim_command_handler::set_d_bit: o.set_flags_d(o.flags_d() | guest_sll(1, (u32)b2)); break;
    case anim_command_handler::clear_d_bit: o.set_flags_d(o.flags_d() & ~guest_sll(1, (u32)b2)); break;
    case anim_command_handler::set_part_bit: p.set_flags(p.flags() | guest_sll(1, (u32)b2)); break;
    case anim_command_handler::clear_part_bit: p.set_flags(p.flags() & ~guest_sll(1, (u32)b2)); break;
    case anim_command_handler::set_reported:
        // The operand works in reverse: 1 clears the bit, any other value sets it.
        p.set_flags(b2 == 1 ? p.flags() & ~part_bits::reported : p.flags() | part_bits::reported);
        break;
    case anim_command_handler::condition_from_c: set_condition(s, bit(o.flags_c(), b2)); break;
    case anim_command_handler::condition_from_d: set_condition(s, bit(o.flags_d(), b2)); break;
    case anim_command_handler::condition_from_function:
        set_condition(s, call_class_function(s, c.w4(), c.w8()) != 0);
        break;
    // True in about u3 out of u2 draws: operands 10 and 3 give three in ten.
    case anim_command_handler::condition_by_chance: set_condition(s, random_mod(ctx, c.u2()) < (s32)c.u3()); break;
    case anim_command_handler::raise_signal:
        // Collected apart from flags D and copied there at the end of anim_parts_step, so a
        // stop_on_signal in this step still sees the signals of the step before.
        anim_signal_bits.set(ctx, anim_signal_bits(ctx) | guest_sll(1, (u32)(b2 + (s32)signal_shift)));
        break;
    case anim_command_handler::stop_on_signal:
        if (bit(o.flags_d(), b2 + (s32)signal_shift)) {
            p.set_flags(p.flags() | part_bits::stopped);
            stay_and_end(s);
        }
        break;
    // Track, requests and model.
    case anim_command_handler::switch_track:
    case anim_command_handler::switch_track_twin: switch_track(s); break;
    case anim_command_handler::request_anim:
        o.set_anim_request(0, (u16)b2);
        end_frame(s);
        break;
    case anim_command_handler::set_priority: p.set_priority((u8)b2); break;
    case anim_command_handler::clear_bone_bindings: {
        const skeleton_record skeleton(ctx, object_skeleton(ctx, o));
        for (u32 i = 0; i < skeleton.bone_count(); ++i) {
            const bone_record b = table_entry<bone_record>(ctx, skeleton.bones(), i);
            b.set_flags(b.flags() & ~bone_binding_mask);
            charge(ctx, 5);
        }
        break;
    }
    case anim_command_handler::motion_events:
        p.set_motion_bits(c.w4());
        // Counted down at the end of anim_parts_step, which looks at part 0 only.
        p.set_motion_frames(c.uh2());
        break;
    case anim_command_handler::fade_colour: {
        guest_frame_of<colour_frame> f(ctx);
        const short_vector colour = f->colour();
        // The same level in all three channels: an operand of 7 gives 112 each.
        for (u32 k = 0; k < 3; ++k) colour.set_v(k, (s16)(b2 * 16));
        call<object_colour_update>(ctx, o.at, colour_mode_fade, colour.at, (u32)b3);
        const view_item item(ctx, model_instance(ctx, o.model_instance()).view_item());
        item.set_flags(item.flags() | view_item_tinted);
        break;
    }
    // Sounds at the object.
    case anim_command_handler::sound_at_object: play_sound(s, c.w4(), 0, true, 0); break;
    case anim_command_handler::sound: play_sound(s, c.w4(), 0, false, 0); break;
    case anim_command_handler::sound_pitched: play_sound(s, c.w4(), 0, false, c.w8()); break;
    case anim_command_handler::sound_at_object_level: play_sound(s, c.w4(), sound_flag_level, true, c.w8()); break;
    case anim_command_handler::sound_either:
        // Drawn only to advance the seed. Bit 16, tested next, is the lowest bit of the number
        // drawn.
        draw_random(ctx);
        play_sound(s, (game_random_seed(ctx) & 0x10000) == 0 ? c.w4() : c.w8(), 0, true, 0);
        break;
    case anim_command_handler::sound_one_of: {
        const u32 k = (u32)random_mod(ctx, (s32)c.w8());
        // A non-negative word is a sound number, and the choices are consecutive numbers. With the
        // top bit set it is the address of a definition, and the choices lie one record apart.
        const u32 sound = (s32)c.w4() >= 0 ? c.w4() + k : c.w4() + sound_definition_size * k;
        play_sound(s, sound, 0, true, 0);
        break;
    }
    case anim_command_handler::sound_by_chance:
        if (random_mod(ctx, (s32)c.w8()) == 1) play_sound(s, c.w4(), 0, true, 0);
        break;
    // Vibration, calls, variables and events.
    case anim_command_handler::rumble: call<rumble_start>(ctx, c.w4(), 0); break;
    case anim_command_handler::call_function: call_class_function(s, c.w4(), o.at); break;
    case anim_command_handler::call_function_with: call_class_function(s, c.w4(), c.w8()); break;
    case anim_command_handler::call_function_three: call_address(ctx, c.w4(), c.w8(), c.w12(), c.w16()); break;
    case anim_command_handler::set_callback:
        p.set_callback(c.w4());
        p.set_callback_argument(c.w8());
        break;
    case anim_command_handler::run_callback: call<part_callback_run>(ctx, p.at); break;
    case anim_command_handler::set_variable: call<anim_var_set>(ctx, o.at, p.at, (u32)b2, (u32)b3); break;
    case anim_command_handler::clear_variables:
        for (u32 k = 4; k < 8; ++k) p.set_variable(k, 0);
        break;
    // A byte offset from variable 4, so a single command can change part of a variable.
    case anim_command_handler::set_variable_byte: guest_write8(ctx, p.variable_address(4) + (u32)b2, c.u3()); break;
    case anim_command_handler::post_kill: post_self_event(s, (u16)event_type::kill); break;
    case anim_command_handler::post_delete: post_self_event(s, (u16)event_type::remove); break;
    case anim_command_handler::nothing: break;
    default: return false;
    }
    return true;
}

// Executes the current command of a command-driven part.
void execute_command(command_state& s) {
    const u32 op = s.c.op();
    // An opcode outside the table does nothing and costs no tick; advance is still 1, so the part
    // passes over it.
    if (op < anim_first_opcode || op > anim_last_opcode) return;
    // A plain table of handler addresses in the executable.
    const u32 handler = guest_read32(s.ctx, anim_command_table + 4 * (op - anim_first_opcode));
    if (run_handler(s, handler)) return;
    // Code of its own in the table: it finishes the step.
    call_address(s.ctx, handler, s.o.at, s.p.at, s.c.at);
    // Makes step_commands and then anim_parts_step return at once, since the called code has done
    // the rest of the step and running it here would do it twice.
    s.handed_over = true;
}

namespace {
log_note endless_stream_note;  // logged once for each stream, while the stream changes
}  // namespace

// Runs the part's commands for this frame; false when guest code took over.
bool step_commands(guest_context& ctx, const game_object& o, const part_set& set, const anim_part& p) {
    // The budget is the speed in whole frames, rounded up: 4096 gives 1 tick, 6144 gives 2, and a
    // rate of 0 runs no commands at all. The sign only matters for the direction of play.
    const s32 speed = p.rate() < 0 ? -p.rate() : p.rate();
    command_state s{ctx, o, set, p, anim_command(ctx, p.command()), (speed + 4095) >> 12, 1, 0, false};
    u32 executed = 0;
    while (s.budget > 0) {
        charge(ctx, 20);
        // A looping part that advanced onto the end marker is rewound here, at the start of the
        // next pass. Parts that play once stay on the marker and are stopped further down.
        if (anim_command(ctx, p.command()).op() == anim_op_end) {
            if (p.has(part_bits::once_hold)) {
                free_request_slot(o, p);
            } else if (p.has(part_bits::once_clear)) {
                o.set_anim_request(0, 0);
            } else {
                p.set_flags(p.flags() & ~part_bits::stream_ended);
                p.set_command_index(0);
                p.set_command(p.stream());
            }
        }
        // Read after the rewind, which may have changed the command address.
        s.c = anim_command(ctx, p.command());
        s.advance = 1;
        s.step = 0;
        execute_command(s);
        if (s.handed_over) return false;

        // Tested after the command has run, so a hold begun in this pass counts its first step at
        // once.
        if (p.hold_target() == 0) {
            p.set_position(p.position() + s.step);
        } else {
            const s32 h = p.hold_position() + s.step;
            // The hold is over when the step lands on its target or crosses it. Setting advance to
            // 1 then overrides the stay that hold_frames asked for.
            if (h == p.hold_target() || (h > p.hold_target() && p.hold_target() >= p.hold_position())) {
                p.set_hold_target(0);
                s.advance = 1;
            } else {
                p.set_hold_position(h);
            }
        }

        // Read again because a goto, a block skip or a stream switch may have moved the part since
        // the command was fetched.
        const anim_command current(ctx, p.command());
        // Reached by parts that play once, and by any part whose jump landed on an end marker. A
        // looping part is only flagged here and rewinds on its next step.
        if (current.op() == anim_op_end) {
            if (p.has(part_bits::once_hold)) {
                p.set_flags(p.flags() | part_bits::stopped | part_bits::stream_ended);
                free_request_slot(o, p);
            } else if (p.has(part_bits::once_clear)) {
                p.set_flags(p.flags() | part_bits::stopped | part_bits::stream_ended);
                o.set_anim_request(0, 0);
            } else {
                p.set_flags(p.flags() | part_bits::stream_ended);
            }
            s.budget = 0;
        } else if (s.advance == 1) {
            // The index counts commands while the address moves by their size in 4-byte words: a
            // command of length 3 moves it 12 bytes.
            p.set_command_index((u16)(p.command_index() + 1));
            p.set_command(p.command() + 4 * (u32)(s32)current.length());
        } else if (s.advance != 0) {
            call<part_commands_goto>(ctx, p.at, (u32)((s32)(s16)p.command_index() + s.advance));
        }

        // A stream that never ends its frame would hold the game here.
        if (++executed >= anim_command_step_limit && s.budget > 0) {
            // Logged once per stream, not every frame it repeats.
            if (endless_stream_note.changed(p.stream())) {
                log_printf("animation: command stream at %08x runs on without ending the frame; stopped for this frame\n",
                           p.stream());
            }
            s.budget = 0;
        }
    }
    return true;
}

// Is the while-block of the part over; `known` false when the table names
// a routine of its own.
bool block_over(guest_context& ctx, const game_object& o, const anim_part& p, u32 routine, bool& known) {
    const s32 b = p.wait_operand();
    known = true;
    switch (routine) {
    case wait_check::c_clear: return !bit(o.flags_c(), b);
    case wait_check::c_set: return bit(o.flags_c(), b);
    case wait_check::d_clear: return !bit(o.flags_d(), b);
    case wait_check::d_set: return bit(o.flags_d(), b);
    // Only a result of exactly 1 ends the block here, and only exactly 0 in the case below; other
    // results keep it going.
    case wait_check::function_one: return call_address(ctx, p.wait_function(), (u32)b) == 1;
    case wait_check::function_zero: return call_address(ctx, p.wait_function(), (u32)b) == 0;
    default: known = false; return false;
    }
}

void step_frames(guest_context& ctx, const game_object& o, const anim_part& p0, const anim_part& p) {
    // The flag lasts a single step: it is cleared here and set again only if this step reaches the
    // end.
    p.set_flags(p.flags() & ~part_bits::passed_end);
    const s32 pos = p.position() + p.rate();
    p.set_position(pos);
    if (p.has(part_bits::once_hold)) {
        if (pos >= p.end()) {
            // Rests one frame before the end: an end of 81920 leaves the part at 77824.
            p.set_position(p.end() - 4096);
            if (p.track() != p0.track()) {
                // Gives the bones back to part 0's track and position with a blend rate of 0. It
                // needs the part's old track, so the track is replaced afterwards.
                anim_bind_bones(ctx, object_skeleton(ctx, o), p0.track(), p.track(), p0.position_address(), 0, 0);
                p.set_track(p0.track());
            }
            p.set_flags(p.flags() | part_bits::stopped | part_bits::passed_end);
            free_request_slot(o, p);
        }
    } else if (p.has(part_bits::once_clear)) {
        if (pos >= p.end()) {
            p.set_position(p.end() - 4096);
            // Unlike once_hold, this clears slot 0 whatever id it holds, and the part keeps its
            // own track.
            o.set_anim_request(0, 0);
            p.set_flags(p.flags() | part_bits::stopped | part_bits::passed_end);
        }
    } else {
        // The end is the last key frame and the length is the whole track, so the flag can be
        // raised on several steps before the position wraps.
        if (pos >= p.end()) p.set_flags(p.flags() | part_bits::passed_end);
        if (pos >= p.length()) p.set_position(pos - p.length());
    }
}

// Turns the playing position into two neighbouring key ids and a blend weight: position to frame,
// frame to key position through the track's frame table, key position to key and fraction.
void key_blend(guest_context& ctx, const game_object& o, const anim_part& p0) {
    const skeleton_record skeleton(ctx, object_skeleton(ctx, o));
    const bone_record bone0 = table_entry<bone_record>(ctx, skeleton.bones(), 0);
    const s32 pos = (s32)guest_read32(ctx, bone0.binding());  // the bound part's 20.12 position word
    const track_entry e(ctx, p0.track());
    const s32 frame = pos >> 12, f = pos & 4095;
    // The track's key frames (20.12 words) and key ids (halfwords) are plain tables.
    const auto frame_word = [&](s32 i) { return (s32)guest_read32(ctx, e.frames() + 4 * (u32)i); };
    s32 k;
    if (f == 0) {
        k = frame_word(frame);
    } else {
        const s32 a = frame_word(frame);
        // The last frame's neighbour is frame 0 of the next round. Adding the key count keeps the
        // key position rising across the seam instead of running back through the whole track.
        const s32 b = frame == (s32)e.frame_count() - 1 ? frame_word(0) + (s32)((u32)e.key_count() << 12)
                                                        : frame_word(frame + 1);
        k = ((4096 - f) * a + f * b) >> 12;
    }
    // With words 20480 and 24576 and f = 1024, k is 21504: key 5 with a weight of 1024 out of 4096
    // toward key 6.
    const s32 key = k >> 12, g = k & 4095;
    const auto key_id = [&](s32 i) { return guest_read16(ctx, e.key_ids() + 2 * (u32)i); };
    const model_part_state keys(ctx, skeleton.parts());
    keys.set_key_a(key_id(key));
    // Past the last key the blend goes to the first one, matching the wrap above.
    keys.set_key_b(key + 1 == (s32)e.key_count() ? key_id(0) : key_id(key + 1));
    keys.set_previous_blend(keys.blend());
    keys.set_blend((u16)g);
    charge(ctx, 40);
}
}  // namespace

// Steps every part in order, then applies what they left behind: motion bits, signals and the key
// blend. A part whose step is taken over by guest code ends the whole function early, without
// those last stages.
GUEST_FUNCTION(0x800232d8, anim_parts_step, (game_object o) -> void) {
    const part_set set(ctx, o.part_set());
    charge(ctx, 16);
    // Cleared before the frozen test; a frozen set leaves the signal bits in flags D as they were.
    anim_signal_bits.set(ctx, 0);
    if (set.frozen()) return;
    const anim_part p0 = part_of(ctx, set, 0);

    for (u32 i = 0; i < set.part_count(); ++i) {
        const anim_part p = part_of(ctx, set, i);
        charge(ctx, 12);
        if (p.has(part_bits::pending)) {
            const transition_entry t(ctx, p.pending_transition());
            const anim_part master(ctx, p.pending_master());
            // A deferred start waits for the last position of its master's track, any other for
            // position 0.
            const s32 trigger = (t.flags() & transition_bits::deferred) ? master.length() - 1 : 0;
            const s32 pos = master.position(), rate = master.rate();
            // Also starts when the master's next step would jump over the trigger. With length
            // 40960 the trigger is 40959; position 38912 at rate 4096 would reach 43008, so the
            // part begins now.
            if (pos == trigger || (rate > 0 && pos < trigger && trigger < pos + rate)) {
                const u32 id = p.pending_id();
                const u32 record = call<anim_lookup>(ctx, o.at, set.animations(), id);
                call<part_anim_begin>(ctx, o.at, set.at, p.at, record, p.pending_track(), p.pending_takeover(), id, 0u,
                                      0u, 0u);
            }
        }
        if (!p.plays()) continue;

        // The upper bound keeps the kind inside the check table, which is indexed from kind 1.
        if (p.wait_kind() != 0 && p.wait_kind() <= wait_check_count) {
            // A plain table of check routine addresses in the executable.
            const u32 routine = guest_read32(ctx, wait_check_table + 4 * (p.wait_kind() - 1u));
            bool known;
            const bool over = block_over(ctx, o, p, routine, known);
            if (!known) {
                call_address(ctx, routine, o.at, p.at);
                return;
            }
            // Done before playback, so the commands after the block already run in this step.
            if (over) {
                call<part_commands_skip_block>(ctx, p.at);
                p.set_wait_kind(0);
                p.set_wait_operand(0);
                p.set_wait_function(0);
            }
        }

        // Tested after the pending start and the block check, so both still work on a stopped
        // part.
        if (p.is_stopped()) continue;
        if (!p.has(part_bits::commands)) {
            step_frames(ctx, o, p0, p);
        } else if (!step_commands(ctx, o, set, p)) {
            return;
        }
    }

    // Merges the bits into the object's motion commands once per step: a count of 3 lasts three
    // steps, and the bits are dropped with the last.
    if (p0.motion_frames() != 0) {
        const motion_record m(ctx, o.motion());
        m.set_commands(m.commands() | p0.motion_bits());
        p0.set_motion_frames((u16)(p0.motion_frames() - 1));
        if (p0.motion_frames() == 0) p0.set_motion_bits(0);
    }
    // Replaces the previous step's signals as a whole, so a signal has to be raised again on each
    // step to stay set.
    o.set_flags_d((o.flags_d() & ~flags_d_bits::anim_signals) | anim_signal_bits(ctx));
    if (class_descriptor(ctx, o.class_desc()).anim_resource() == 0) key_blend(ctx, o, p0);
}

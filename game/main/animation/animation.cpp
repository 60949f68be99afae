// Part sets and their variables, animation start on parts and the per-frame
// animation choice.
#include "game/declarations/main/animation/animation_decl.h"

#include "game/kernel/archive.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/library/geometry.h"
#include "game/main/animation/anim_tracks.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/anim_command.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/track_entry.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {
// Three different "none" values are in play: part ids use 0xffff, request slots use 0xff, and a
// list ends with a full 32-bit 0xffffffff. A test against the wrong one silently fails, so keep
// each with its own field.
constexpr u32 no_anim = 0xffff;
constexpr u32 no_request = 0xff;
constexpr u32 anim_list_end = 0xffffffff;
constexpr u32 class_variant_animations = 0x800;  // class +12: a table of lists by variant
constexpr u32 flags_a_own_draw = 0x2000;          // the model item keeps its own draw routine
constexpr u32 player_class = 0;
// One frame in the 20.12 form that part positions use.
constexpr u32 part_rate_unit = 4096;

class_descriptor class_of(guest_context& ctx, const game_object& o) { return class_descriptor(ctx, o.class_desc()); }
u32 class_id_of(guest_context& ctx, const game_object& o) { return entity_record(ctx, o.entity()).type(); }
part_set set_of(guest_context& ctx, const game_object& o) { return part_set(ctx, o.part_set()); }
anim_record record_at(guest_context& ctx, u32 at) { return anim_record(ctx, at); }
u32 first_bone_of(guest_context& ctx, u32 track) { return track_entry(ctx, track).first_bone(); }

// The variant's list for classes that keep one list per entity variant.
u32 list_for_object(guest_context& ctx, const game_object& o, u32 list) {
    // For such a class the address is a table of lists, not a list. Variant 2, for example, reads
    // its list address from the word at list + 8.
    if (class_of(ctx, o).entity_flags() & class_variant_animations)
        return guest_read32(ctx, list + 4 * entity_record(ctx, o.entity()).variant());  // a plain table of list addresses
    return list;
}

// Starts from the per-frame code go through object_anim_start, so the frozen, pending and
// transition checks there apply to them too and a start can be refused or put off.
void start_on(guest_context& ctx, const game_object& o, u32 id, u32 part, u32 takeover, s32 rate) {
    call<object_anim_start>(ctx, o.at, id, part, takeover, rate);
}

// The set's first part (part 0) hands the bones of part `q` back.
void hand_back(guest_context& ctx, u32 skeleton, const anim_part& p0, const anim_part& q) {
    // Equal tracks mean the part holds no bones of its own, so there is nothing to rebind.
    // Otherwise part 0's track is bound with the part's track as the filter.
    if (q.track() != p0.track()) anim_bind_bones(ctx, skeleton, p0.track(), q.track(), p0.position_address(), 0, 0);
    call<part_anim_stop>(ctx, q.at);
}

// Copies every word of the part, the callback included. Afterwards both parts hold the same
// callback, so the caller has to clear one of them or it would run twice.
void copy_part(guest_context& ctx, u32 to, u32 from) {
    const anim_part t(ctx, to), f(ctx, from);
    for (u32 i = 0; i < anim_part::word_count; ++i) t.set_word(i, f.word(i));
    charge(ctx, (int)anim_part_size / 2);
}

bool in_group_s(u32 id) { return id == 3 || id == 6 || id == 7 || id == 8 || id == 9; }
}  // namespace

u32 anim_track_from_archive(guest_context& ctx, const anim_record& r) {
    // Three steps lead to the track: the record's resource word picks the archive entry, the track
    // set number picks a set inside it, and the kind picks the track inside the set.
    const u32 base = anim_resource(ctx, call<archive_entry_address>(ctx, r.resource())).track_sets();
    const track_set_record set = table_entry<track_set_record>(ctx, base, r.track_set());
    return set.tracks() + track_entry::record_size * r.kind();
}

u32 anim_track_for_object(guest_context& ctx, const game_object& o, const anim_record& r) {
    // The signed compare separates the two meanings of the word. An archive index is a small
    // positive number, while an address from 0x80000000 up is negative as s32.
    if (class_of(ctx, o).anim_resource() != 0 || (s32)r.resource() > 0) return anim_track_from_archive(ctx, r);
    return track_set_record(ctx, r.resource()).tracks() + track_entry::record_size * r.kind();
}

void anim_bind_bones(guest_context& ctx, u32 skeleton, u32 track, u32 filter, u32 position_address, u32 bone_list,
                     s32 mode) {
    call<model_parts_bind>(ctx, skeleton, track, filter, position_address, bone_list, mode);
}

u32 object_skeleton(guest_context& ctx, const game_object& o) {
    return model_instance(ctx, o.model_instance()).skeleton();
}

// The index is not checked against the part count, and the set's first part address must already
// be filled in.
anim_part part_of(guest_context& ctx, const part_set& set, u32 index) {
    return table_entry<anim_part>(ctx, set.first_part(), index);
}

// --- Part sets --------------------------------------------------------------

GUEST_FUNCTION(0x80022eb8, part_set_init, (game_object o, u32 model, u32 resource) -> void) {
    // Builds a set in a fixed order: header first, since part_of and the list walk read it, then
    // the model instance, the cleared parts, the base and overlay bits of the class's animations,
    // and last the request slots and the stopped state of each part.
    const class_descriptor c = class_of(ctx, o);
    const part_set set = set_of(ctx, o);
    charge(ctx, 20);
    set.set_value_a(4096);
    // The parts lie directly behind the set header in memory.
    set.set_first_part(set.at + part_set::record_size);
    set.set_flags(0);
    set.set_part_count(c.part_count());
    set.set_animations(c.animations());
    call<object_model_instance_create>(ctx, o.at, model, resource);

    const u32 count = set.part_count();
    for (u32 i = 0; i < count; ++i) {
        const anim_part p = part_of(ctx, set, i);
        for (u32 k = 0; k < anim_part::word_count; ++k) p.set_word(k, 0);
        // Zero is a usable animation id, so the cleared part needs the explicit "none" value.
        p.set_anim_id(no_anim);
        charge(ctx, 32);
    }

    const u32 list = list_for_object(ctx, o, set.animations());
    for (u32 pair = list; anim_list_pair(ctx, pair).id() != anim_list_end; pair += anim_list_pair::record_size) {
        charge(ctx, 8);
        const u32 at = anim_list_pair(ctx, pair).record();
        // A list may hold entries without a record. A class without an animation resource keeps
        // its record flags as they are.
        if (at == 0 || c.anim_resource() == 0) continue;
        const anim_record r = record_at(ctx, at);
        u32 flags = r.flags();
        // A track that starts at bone 0 can drive part 0, so it counts as a base animation unless
        // the record forbids it; one that starts further down is an overlay. A bone list adds
        // overlay as well, so a record can carry both bits.
        if (first_bone_of(ctx, anim_track_from_archive(ctx, r)) == 0) {
            if (!(flags & anim_bits::no_base)) flags |= anim_bits::base;
        } else {
            flags |= anim_bits::overlay;
        }
        if (r.bone_list() != 0) flags |= anim_bits::overlay;
        // The bits are written back into the list's own record. They are only ever added, so
        // running this again for another object with the same list gives the same result.
        r.set_flags((u16)flags);
    }

    // The object has request slots for two parts only; further parts get
    // none rather than overwriting the object's flags E.
    if (count > game_object::anim_request_count)
        log_printf("animation: class of entity %d declares %u parts; parts from %u on have no request slot\n",
                   entity_record(ctx, o.entity()).id(), count, game_object::anim_request_count);
    const anim_list_pair first(ctx, list);
    const u32 first_id = first.id() == anim_list_end ? no_anim : (first.id() & 0xffff);
    for (u32 i = 0; i < count; ++i) {
        const anim_part p = part_of(ctx, set, i);
        charge(ctx, 10);
        // Part 0 asks for the first animation of the list and the second slot stays empty. The
        // bound keeps the write inside the object's slots.
        if (i < game_object::anim_request_count) o.set_anim_request(i, (u16)(i == 0 ? first_id : no_request));
        p.set_record(default_anim_record);
        p.set_priority(0);
        p.set_rate(part_rate_unit);
        p.set_track(0);
        p.set_flags(p.flags() | part_bits::stopped | part_bits::passed_end | part_bits::stream_ended);
    }
}

// Reads a variable as a signed byte. Indices 4 and 5 are not plain storage: 4 is the current whole
// frame and 5 is the character slot for the part's animation.
GUEST_FUNCTION(0x80023270, anim_var_get, (game_object o, anim_part p, u32 index) -> s32) {
    const s32 n = (s8)index;
    charge(ctx, 8);
    // Drops the 12 fraction bits and keeps the low byte with its sign, so frame 5 gives 5 but
    // frame 200 gives -56.
    if (n == 4) return (s8)(u8)(p.position() >> 12);
    if (n == 5) return (s8)call<character_slot_get>(ctx, o.at, p.anim_id());
    // n is a signed byte of the command stream: it may reach outside the eight variables.
    return (s8)guest_read8(ctx, p.variable_address(0) + (u32)n);
}

GUEST_FUNCTION(0x80023218, anim_var_set, (game_object o, anim_part p, u32 index, u32 value) -> void) {
    const s32 n = (s8)index;
    charge(ctx, 8);
    // The frame is derived from the position, so a write to it is ignored.
    if (n == 4) return;
    if (n == 5)
        call<character_slot_set>(ctx, o.at, p.anim_id(), (u32)(s32)(s8)value);
    else  // a signed byte index, as in anim_var_get
        guest_write8(ctx, p.variable_address(0) + (u32)n, (u8)value);
}

// --- Small part routines ----------------------------------------------------

GUEST_FUNCTION(0x80024b48, track_last_key_frame, (track_entry t) -> u32) {
    // Walks back from the end to the last entry whose low 12 bits are zero, and returns its index
    // as a 20.12 position. With five entries where entry 4 has a fraction and entry 3 has none,
    // the result is 3 << 12 = 12288. An empty track, or one with no such entry, gives 0.
    const u32 c = t.frame_count();
    charge(ctx, 6);
    u32 result = 0;
    for (u32 f = c; f-- > 0;) {
        charge(ctx, 5);
        if ((guest_read32(ctx, t.frames() + 4 * f) & 0xfff) == 0) {  // a plain table of 20.12 key frames
            result = f << 12;
            break;
        }
    }
    return result;
}

// A callback runs once. It is cleared after the call, so a callback that sets a new one on the
// same part during the call loses it.
GUEST_FUNCTION(0x80024ba0, part_callback_run, (anim_part p) -> void) {
    charge(ctx, 8);
    call_address(ctx, p.callback(), p.callback_argument());
    p.set_callback(0);
}

// The callback runs while the part still has its old flags. Track, record and id stay as they
// were, so callers can still read them afterwards.
GUEST_FUNCTION(0x80025fdc, part_anim_stop, (anim_part p) -> void) {
    charge(ctx, 8);
    if (p.callback() != 0) call<part_callback_run>(ctx, p.at);
    p.set_flags((p.flags() & ~part_bits::playing) | part_bits::stopped);
}

// Leaves the part on the command just after the block end, with index and address moved in step.
GUEST_FUNCTION(0x80024d48, part_commands_skip_block, (anim_part p) -> void) {
    // A stream without a block end would walk on forever; the walk stops
    // where a looping stream could not have gone.
    for (u32 n = 0; n < anim_command_step_limit; ++n) {
        const anim_command c(ctx, p.command());
        const u32 op = c.op();
        charge(ctx, 7);
        p.set_command_index((u16)(p.command_index() + 1));
        // Lengths count 4-byte words and are signed, so a length of 2 moves 8 bytes on and a
        // negative one moves back.
        p.set_command(p.command() + 4 * (u32)(s32)c.length());
        if (op == anim_op_block_end) return;
    }
    log_printf("animation: no block end in the command stream at %08x\n", p.stream());
}

// Commands differ in length, so the address of command n is found by walking from the start of the
// stream. For n = 3 the lengths of commands 0, 1 and 2 are added; for n = 0 the part is back at
// the stream's start.
GUEST_FUNCTION(0x80024d80, part_commands_goto, (anim_part p, s32 n) -> void) {
    charge(ctx, 6);
    p.set_command_index((u16)n);
    p.set_command(p.stream());
    for (s32 i = 0; i < n; ++i) {
        charge(ctx, 5);
        p.set_command(p.command() + 4 * (u32)(s32)anim_command(ctx, p.command()).length());
    }
}

GUEST_FUNCTION(0x80024bd4, object_model_instance_create, (game_object o, u32 model, u32 resource) -> void) {
    const model_instance holder(ctx, o.model_instance());
    charge(ctx, 16);
    holder.set_skeleton(call<model_instance_create>(ctx, model, resource, o.placement().at));
    // The skeleton has to be stored first, because the view item is created from it. Creation can
    // yield 0, and then there is no item to give a draw routine.
    holder.set_view_item(call<view_item_create>(ctx, holder.skeleton(), main_view(ctx), 0));
    if (holder.view_item() != 0 && !o.has_flags_a(flags_a_own_draw))
        view_item(ctx, holder.view_item()).set_draw_routine(object_model_depth_cue::address);
}

// --- Animation start --------------------------------------------------------

GUEST_FUNCTION(0x80025030, anim_lookup, (game_object o, u32 list, u32 wanted) -> u32) {
    const u32 id = wanted & 0xffff;
    charge(ctx, 8);
    u32 result = 0;
    for (u32 pair = list_for_object(ctx, o, list);; pair += anim_list_pair::record_size) {
        charge(ctx, 6);
        const u32 pair_id = anim_list_pair(ctx, pair).id();
        if (pair_id == anim_list_end) break;
        const u32 at = anim_list_pair(ctx, pair).record();
        // Entries without a record are passed over even when the id matches, so a later entry with
        // the same id can still be found. Reaching the list end gives 0.
        if (at != 0 && pair_id == id) {
            result = at;
            break;
        }
    }
    return result;
}

// Run after part 0 has been bound to a new track, which takes over the bones. Each secondary part
// that still runs gets its bones back, unless part 0 is exclusive.
GUEST_FUNCTION(0x80024c4c, secondary_parts_rebind, (part_set set, model_instance instance) -> void) {
    const u32 skeleton = instance.skeleton();
    const anim_part p0 = part_of(ctx, set, 0);
    charge(ctx, 8);
    for (u32 i = 1; i < set.part_count(); ++i) {
        const anim_part q = part_of(ctx, set, i);
        charge(ctx, 10);
        if ((q.flags() & (part_bits::playing | part_bits::stopped)) == part_bits::playing) {
            if (p0.has(anim_bits::exclusive)) {
                q.set_flags(q.flags() & ~part_bits::playing);
                q.set_track(p0.track());
            } else if (q.track() != p0.track()) {
                anim_bind_bones(ctx, skeleton, q.track(), p0.track(), q.position_address(),
                                record_at(ctx, q.record()).bone_list(), 0);
            }
        } else {
            // An idle part takes part 0's track, which marks it as holding no bones of its own;
            // hand_back then has nothing to rebind for it.
            q.set_track(p0.track());
        }
    }
}

// Puts an animation on a part without asking whether it may start; object_anim_start decides that.
// It closes the old animation, fills the part, binds the bones and resets the command stream.
GUEST_FUNCTION(0x80024dc4, part_anim_begin,
               (game_object o, part_set set, anim_part p, anim_record r, u32 track, u32 takeover, u32 wanted,
                u32 start_position, s32 rate, u32 blend_flag) -> void) {
    const u32 id = wanted & 0xffff;
    const s32 start = (s32)start_position;
    const bool blend = blend_flag == 1;
    charge(ctx, 40);

    // Must come before the fields are overwritten, so that the old animation's callback still
    // finds its own state in the part.
    if (p.callback() != 0) call<part_callback_run>(ctx, p.at);
    if (rate == 0) rate = r.default_rate();
    const u32 old_track = p.track();
    p.set_previous_track(old_track);
    p.set_track(track);
    p.set_record(r.at);
    p.set_kind(r.kind());
    p.set_previous_id(p.anim_id() == no_anim ? 0 : p.anim_id());
    p.set_priority(r.priority());
    p.set_anim_id((u16)id);
    p.set_rate(rate);
    // The base rate is what object_animate goes back to each frame, so a later change of the rate
    // alone is temporary.
    p.set_base_rate(rate);
    p.set_position(start);

    const u32 skeleton = object_skeleton(ctx, o);
    // With blending the mode is the rate itself, else 0.
    const s32 mode = blend ? rate : 0;
    if (p.at == set.first_part()) {
        // A part 0 with no track has no earlier pose to blend from, so the bind uses mode 0 and
        // the matrices are brought up to date at once.
        if (old_track == 0) {
            anim_bind_bones(ctx, skeleton, track, 0, p.position_address(), 0, 0);
            call<hierarchy_update_matrices>(ctx, skeleton);
        } else {
            anim_bind_bones(ctx, skeleton, track, 0, p.position_address(), 0, mode);
            // The bind above covers the secondary parts' bones too, so they are bound again. The
            // rebind compares against part 0's track, which therefore has to be set already.
            call<secondary_parts_rebind>(ctx, set.at, o.model_instance());
        }
    } else {
        // Bones come from the track that holds them now: the one the caller names, or part 0's. If
        // that is already the new track, no binding is needed.
        const u32 from = takeover != 0 ? takeover : part_of(ctx, set, 0).track();
        if (from != track) anim_bind_bones(ctx, skeleton, track, from, p.position_address(), r.bone_list(), mode);
    }

    p.set_length((s32)((u32)track_entry(ctx, track).frame_count() << 12));
    p.set_end((s32)call<track_last_key_frame>(ctx, track));

    // The commands come from the record found under the id, the other fields from `r`, so the
    // caller has to pass an id that leads to `r`.
    const anim_record again(ctx, call<anim_lookup>(ctx, o.at, set.animations(), id));
    p.set_command_index(0);
    p.set_wait_kind(0);
    p.set_wait_operand(0);
    p.set_block_start(0);
    p.set_wait_counter(0);
    p.set_hold_target(0);
    p.set_stream(again.commands());
    p.set_command(again.commands());
    for (u32 k = 0; k < 8; ++k) p.set_variable(k, 0);
    // Replaces all flags, which drops stopped, pending and the end marks. The record's bits are
    // merged in, which is why code can ask a part for anim_bits directly.
    p.set_flags(part_bits::playing | r.flags());
}

// Settles whether and how a start happens: it weighs the request against pending starts, looks for
// a transition from what plays now, works out the start position, then calls part_anim_begin or
// leaves the start pending.
GUEST_FUNCTION(0x80025210, object_anim_start, (game_object o, u32 wanted, u32 part, u32 takeover, s32 rate) -> void) {
    const u32 id = wanted & 0xffff, index = part & 0xffff;
    const part_set set = set_of(ctx, o);
    charge(ctx, 20);
    if (set.frozen()) return;
    const anim_part p = part_of(ctx, set, index);
    const anim_part p0 = part_of(ctx, set, 0);
    const anim_record r(ctx, call<anim_lookup>(ctx, o.at, set.animations(), id));
    const u32 track = anim_track_for_object(ctx, o, r);

    u32 chosen = 0;
    for (u32 k = 0; k < set.part_count(); ++k) {
        const anim_part q = part_of(ctx, set, k);
        charge(ctx, 8);
        if (!q.plays()) continue;
        if (q.has(part_bits::pending)) {
            // A pending start yields only to a higher priority; an equal one, such as 3 against 3,
            // drops the new request. A pending start that loses is cancelled.
            if (r.priority() <= q.priority()) return;
            q.set_pending_transition(0);
            q.set_flags(q.flags() & ~part_bits::pending);
        }
        // The first playing part with a matching entry decides, so a lower part index wins. Kind
        // -1 matches whatever plays, and an entry with flags 0 ends the table.
        if (chosen == 0 && r.transitions() != 0) {
            for (u32 e = r.transitions();; e += transition_entry::record_size) {
                const transition_entry t(ctx, e);
                charge(ctx, 6);
                if (t.flags() == 0) break;
                if (t.kind() == -1 || t.kind() == (s16)q.kind()) {
                    chosen = e;
                    break;
                }
            }
        }
    }

    bool blend = true;
    s32 start = 0;
    if (chosen != 0) {
        const transition_entry t(ctx, chosen);
        const u32 flags = t.flags();
        // Nothing is bound yet. The part's flags become pending alone, and the id, track and
        // transition are kept for the later start.
        if (flags & transition_bits::deferred) {
            p.set_flags(part_bits::pending);
            p.set_pending_transition(chosen);
            p.set_pending_id((u16)id);
            p.set_pending_track(track);
            p.set_pending_master(p0.at);
            return;
        }
        const s32 frames = track_entry(ctx, track).frame_count();
        if (flags & transition_bits::at_frame)
            start = (s32)((u32)t.frame() << 12);
        else if (flags & transition_bits::same_phase)
            start = (s32)((u32)guest_sdiv(p.position(), p.length() >> 12).quot * (u32)frames);
        else if (flags & transition_bits::base_phase)
            start = (s32)((u32)guest_sdiv(p0.position(), p0.length() >> 12).quot * (u32)frames);
        if (flags & transition_bits::no_blend) blend = false;
    }
    call<part_anim_begin>(ctx, o.at, set.at, p.at, r.at, track, takeover, id, start, rate, blend ? 1u : 0u);
}

// --- The per-frame choice ---------------------------------------------------

GUEST_FUNCTION(0x80025110, anim_requests_from_slots, (game_object o, u32 out) -> u32) {
    // Turns the object's two slots into at most two requests and merges pairs that would compete.
    // The return value is the number of valid entries at `out`.
    charge(ctx, 20);
    u32 n = 0;
    u32 ids[2];
    for (u32 k = 0; k < 2; ++k) {
        const u32 id = o.anim_request(k);
        if (id == no_request) continue;
        // Indexed by n, not k, so an empty first slot leaves no gap in the output.
        const anim_request q = table_entry<anim_request>(ctx, out, n);
        q.set_anim_id((u16)id);
        // Rate 0 makes part_anim_begin use the record's default rate.
        q.set_rate(0);
        q.set_restart((o.anim_request_flags() >> k) & 1);
        ids[n++] = id;
    }
    if (n == 2) {
        const u32 a = ids[0], b = ids[1];
        if (a == b || (a == 9 && b == 10) || (a == 10 && b == 9)) {
            // For equal ids, or 9 together with 10, the first slot's request is kept.
            n = 1;
        } else if (a == 0 && (b == 1 || b == 2)) {
            // The second request moves into the first, word by word as the game copies it.
            const anim_request first(ctx, out), second = table_entry<anim_request>(ctx, out, 1);
            for (u32 k = 0; k < anim_request::record_size / 4; ++k) first.set_word(k, second.word(k));
            n = 1;
        } else if (b == 0 && (a == 1 || a == 2)) {
            n = 1;
        }
    }
    return n;
}

// Runs in stages that rely on each other: collect requests, place each as an overlay or on part 0,
// promote a running base animation to part 0, hand back the bones of finished parts, then step the
// parts. A frozen set skips all of it, the stepping included.
GUEST_FUNCTION(0x800254f8, object_animate, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const part_set set = set_of(ctx, o);
    charge(ctx, 30);
    if (set.frozen()) return;
    const anim_part p0 = part_of(ctx, set, 0);
    const bool first = p0.previous_id() == no_anim;
    const bool player = class_id_of(ctx, o) == player_class;
    u32 n;
    if (player) {
        call<character_slots_prune>(ctx, o.at);
        n = call<character_select_animation>(ctx, o.at, anim_requests.address);
    } else {
        n = call_address(ctx, class_of(ctx, o).anim_collector(), o.at, anim_requests.address);
    }
    const u32 count = set.part_count();
    const u32 skeleton = object_skeleton(ctx, o);

    for (u32 k = 0; k < count; ++k) {
        const anim_part q = part_of(ctx, set, k);
        // Undoes last frame's rate override, so a request has to repeat its rate to keep it.
        if (q.plays()) q.set_rate(q.base_rate());
    }

    for (u32 i = 0; i < n; ++i) {
        const anim_request req = anim_requests(ctx, i);
        const u32 id = req.anim_id();
        const s32 rate = req.rate();
        const bool restart = req.restart() == 1;
        const anim_record r(ctx, call<anim_lookup>(ctx, o.at, set.animations(), id));
        const u32 bone = first_bone_of(ctx, anim_track_from_archive(ctx, r));
        bool chosen = false;
        charge(ctx, 30);

        if (r.flags() & anim_bits::overlay) {
            // An overlay is not placed when part 0 already has the same id without a restart, or
            // while a running exclusive animation holds part 0. The request can still reach part 0
            // below if it is also a base animation.
            const bool pass_on =
                (!restart && p0.anim_id() == id) ||
                ((record_at(ctx, p0.record()).flags() & anim_bits::exclusive) && !p0.is_stopped());
            if (!pass_on) {
                u32 q_index = 0;
                for (u32 k = 1; k < count; ++k) {
                    const anim_part q = part_of(ctx, set, k);
                    // Parts are matched by the first bone of their track, so a new overlay
                    // replaces the one on the same bones. Index 0 can mean "none found" because
                    // the search starts at part 1.
                    if (q.plays() && first_bone_of(ctx, q.track()) == bone) {
                        q_index = k;
                        break;
                    }
                }
                if (q_index != 0) {
                    const anim_part q = part_of(ctx, set, q_index);
                    bool start = false;
                    if (q.is_stopped() && ((r.flags() & anim_bits::restart_stopped) || q.anim_id() != id)) {
                        start = true;
                    } else if (q.anim_id() != id && r.priority() >= q.priority()) {
                        start = true;
                    } else if (restart || q.previous_id() == no_anim || first) {
                        start = true;
                    } else if (q.anim_id() == id) {
                        chosen = true;
                        // The same animation simply goes on, and only its speed follows the
                        // request.
                        if (rate != 0) q.set_rate(rate);
                    }
                    if (start) {
                        // Passes the part's current track as the takeover, because that track and
                        // not part 0's holds the bones now.
                        start_on(ctx, o, id, q_index, q.track(), rate);
                        chosen = true;
                    }
                } else {
                    for (u32 k = 1; k < count; ++k) {
                        if (part_of(ctx, set, k).plays()) continue;
                        start_on(ctx, o, id, k, 0, rate);
                        chosen = true;
                    }
                }
            }
        }

        if (chosen || !(r.flags() & anim_bits::base)) continue;
        // When both ids are in this group the new one starts on part 0 whatever the priorities,
        // and also after part 0 has stopped.
        const bool both = in_group_s(id) && in_group_s(p0.anim_id());
        bool start0 = false, move_aside = false;
        if (!p0.plays()) {
            start0 = true;
        } else if (p0.is_stopped()) {
            start0 = (r.flags() & anim_bits::restart_stopped) || p0.anim_id() != id || both;
        } else if (p0.anim_id() == id && !restart && !first) {
            if (rate != 0) p0.set_rate(rate);
        } else {
            const anim_record r0 = record_at(ctx, p0.record());
            // A current animation without a bone list is replaced on equal or higher priority: 3
            // against 3 starts, 2 against 3 does not, except on the first run.
            if (r0.bone_list() == 0) {
                if (both) start0 = true;
                else if (r.priority() < p0.priority()) start0 = first;
                else start0 = true;
            } else {
                const bool takes = (r.flags() & (anim_bits::takes_base | anim_bits::exclusive)) != 0;
                if (both || (r.priority() >= p0.priority() && takes)) start0 = true;
                else if (!takes && id != 0) move_aside = true;
                else start0 = first;
            }
        }
        if (start0) {
            start_on(ctx, o, id, 0, 0, rate);
        } else if (move_aside) {
            u32 free_index = 0;
            for (u32 k = 1; k < count && free_index == 0; ++k) {
                const anim_part q = part_of(ctx, set, k);
                charge(ctx, 8);
                if (!q.plays()) {
                    free_index = k;
                } else if (q.is_stopped() || q.priority() <= p0.priority()) {
                    // Stopping runs the displaced part's callback before copy_part overwrites it.
                    // If no part can be freed, the request is dropped.
                    call<part_anim_stop>(ctx, q.at);
                    free_index = k;
                }
            }
            if (free_index != 0) {
                const anim_part fp = part_of(ctx, set, free_index);
                copy_part(ctx, fp.at, p0.at);
                // The callback now belongs to the moved copy. Left here, it would run when the new
                // animation starts on part 0.
                p0.set_callback(0);
                start_on(ctx, o, id, 0, 0, rate);
                // Gives the moved animation its bones back from part 0's new track. The tracks are
                // still equal if the start was refused or deferred, and then nothing has to be
                // bound.
                if (p0.track() != fp.track())
                    anim_bind_bones(ctx, skeleton, fp.track(), p0.track(), fp.position_address(),
                                    record_at(ctx, fp.record()).bone_list(), 0);
            }
        }
    }

    if (first) {
        for (u32 k = 1; k < count; ++k) {
            const anim_part q = part_of(ctx, set, k);
            if (q.plays()) hand_back(ctx, skeleton, p0, q);
        }
    }

    // Promotion of a secondary part's base animation to part 0.
    u32 best = p0.priority(), picked = 0;
    for (u32 k = 1; k < count; ++k) {
        const anim_part q = part_of(ctx, set, k);
        charge(ctx, 8);
        if (!q.plays() || q.is_stopped()) continue;
        const u32 qf = record_at(ctx, q.record()).flags();
        if (!(qf & anim_bits::base)) continue;
        // An exclusive animation needs at least the best priority so far, and a tie goes to the
        // later part. When part 0 plays id 0 or a low base, priority does not count and the last
        // running base animation is taken.
        const bool pick = ((qf & anim_bits::exclusive) && q.priority() >= best) || p0.anim_id() == 0 ||
                          p0.has(anim_bits::low_base);
        if (pick) {
            best = q.priority();
            picked = k;
        }
    }
    if (picked != 0) {
        const anim_part b = part_of(ctx, set, picked);
        // Part 0's own callback has to run before the copy replaces it. The promoted part's
        // callback moves along and is cleared at the source without running.
        if (p0.callback() != 0) call<part_callback_run>(ctx, p0.at);
        copy_part(ctx, p0.at, b.at);
        b.set_callback(0);
        anim_bind_bones(ctx, skeleton, p0.track(), 0, p0.position_address(), 0, 0);
        b.set_flags((b.flags() & ~part_bits::playing) | part_bits::stopped);
    }

    // Read after the promotion, since that may just have put an exclusive animation on part 0.
    const bool p0_exclusive = (record_at(ctx, p0.record()).flags() & anim_bits::exclusive) && !p0.is_stopped();
    for (u32 k = 1; k < count; ++k) {
        const anim_part q = part_of(ctx, set, k);
        if (q.plays() && (q.is_stopped() || p0_exclusive)) hand_back(ctx, skeleton, p0, q);
    }

    if (player) {
        bool reported = false;
        for (u32 k = 0; k < count; ++k) {
            const anim_part q = part_of(ctx, set, k);
            if (q.plays() && q.has(part_bits::reported)) reported = true;
        }
        player_private(ctx, o.private_block()).set_flagged_part_plays(reported ? 1 : 0);
    }
    // Cleared before the step, so a restart bit set while the parts are stepped lasts until the
    // next call.
    o.set_anim_request_flags(0);
    call<anim_parts_step>(ctx, o.at);
    if (player) call<player_aim_pose_update>(ctx);
}

// A shorter path than object_animate: it looks at slot 0 and part 0 only. With an empty slot or a
// frozen set it returns without stepping the parts.
GUEST_FUNCTION(0x80026030, object_anim_apply_request, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const part_set set = set_of(ctx, o);
    charge(ctx, 30);
    if (set.frozen() || o.anim_request(0) == no_request) return;
    const anim_part p0 = part_of(ctx, set, 0);
    const u32 slot = o.anim_request(0);
    // True when restart bit 0 is set or the slot differs from the request last accepted.
    bool restart = !((o.anim_request_flags() & 1) == 0 && p0.request_id() == slot);
    u32 current = 0, current_priority = 0;
    // A part 0 that is empty or stopped counts as priority 0, so it does not hold back a request.
    if (!(p0.anim_id() == no_anim || p0.is_stopped())) {
        current = p0.anim_id();
        current_priority = p0.priority();
    }
    const anim_record r(ctx, call<anim_lookup>(ctx, o.at, set.animations(), slot));
    // On equal priority the request wins. With 2 against a running 5 the current animation stays
    // the choice.
    const u32 chosen = r.priority() >= current_priority ? slot : current;
    if (p0.is_stopped() && (r.flags() & anim_bits::restart_stopped)) restart = true;
    if (!p0.plays()) {
        start_on(ctx, o, chosen, 0, p0.track(), 0);
        call<hierarchy_update_matrices>(ctx, object_skeleton(ctx, o));
    } else if (restart) {
        start_on(ctx, o, chosen, 0, p0.track(), 0);
    }
    // Only an accepted request is marked as done. One that lost on priority keeps its restart bit
    // and its differing request id, so it is considered again on the next call.
    if (chosen == slot) {
        o.set_anim_request_flags(o.anim_request_flags() & ~1u);
        p0.set_request_id((u16)slot);
    }
    call<anim_parts_step>(ctx, o.at);
}

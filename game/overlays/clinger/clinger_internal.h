// What the clinger's routines share: its records reached from the current
// object, the state change, the animation request, the model's visibility
// and the engagement slot.
#pragma once
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/clinger/clinger.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/part_set.h"
#include "game/records/skeleton_record.h"

namespace clinger {

struct creature {
    guest_context& ctx;
    const clinger_layout& l;
    game_object o;
    clinger_record r;
    creature(guest_context& c, const clinger_layout& layout)
        : ctx(c), l(layout), o(c, current_object(c)), r(c, o.private_block()) {}
    motion_record motion() const { return motion_record(ctx, o.motion()); }
    bool flag(u32 bit) const { return (r.flags() & bit) != 0; }
    void set_flag(u32 bits, bool on) const { r.set_flags(on ? r.flags() | bits : r.flags() & ~bits); }
    // Every state change: the new state, its entry due.
    void go(s32 state) const {
        r.set_state(state);
        set_flag(clinger_flags::entry, true);
    }
    // True when the entry actions are due; they are then marked done.
    bool entering() const {
        if (!flag(clinger_flags::entry)) return false;
        set_flag(clinger_flags::entry, false);
        return true;
    }
    void request(s16 anim) const {
        anim_part(ctx, part_set(ctx, o.part_set()).first_part()).set_play_state(0);
        o.set_anim_request(0, (u16)anim);
        o.set_anim_request_flags(o.anim_request_flags() | 1);
    }
    void model_shown(bool on) const {
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        s.set_flags(on ? s.flags() & ~skeleton_hidden : s.flags() | skeleton_hidden);
        o.set_flags_d(on ? o.flags_d() & ~flags_d_hidden : o.flags_d() | flags_d_hidden);
    }
    void set_c(u32 bits, bool on) const { o.set_flags_c(on ? o.flags_c() | bits : o.flags_c() & ~bits); }
    s32 engaged() const { return (s32)guest_read32(ctx, l.image.address(l.count)); }
    // The engagement slot: taken on entering the face state; given back once,
    // by the clinger that holds it, and never below 0.
    void take_slot() const {
        guest_write32(ctx, l.image.address(l.count), (u32)(engaged() + 1));
        set_flag(clinger_flags::holds_slot, true);
    }
    void give_slot() const {
        if (!flag(clinger_flags::holds_slot)) return;
        set_flag(clinger_flags::holds_slot, false);
        if (engaged() > 0) guest_write32(ctx, l.image.address(l.count), (u32)(engaged() - 1));
    }
    u32 floor_check() const { return call_address(ctx, l.image.address(l.floor_check)); }
};

// The squared horizontal distance between two objects' short positions, in
// the guest's 32-bit arithmetic.
inline s32 flat_distance_sq(const game_object& a, const game_object& b) {
    const s32 dx = (s32)a.centre(0) - (s32)b.centre(0), dz = (s32)a.centre(2) - (s32)b.centre(2);
    return (s32)((u32)dx * (u32)dx + (u32)dz * (u32)dz);
}

}  // namespace clinger

namespace clinger {
// The bite: the damage message from the clinger's short position, posted
// as a hit from the clinger on the player.
void bite_player(const creature& c, const game_object& player, u32 kind, u16 knock_back);
// The heading (second angle) from one s16 point to another.
s32 heading_between(guest_context& ctx, u32 from, u32 to);
}  // namespace clinger

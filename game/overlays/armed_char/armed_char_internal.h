// What the armed character's routines share: its records reached from the
// current object, the state change and the animation request.
#pragma once
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/armed_char/armed_char.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/records/actor_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/skeleton_record.h"

namespace armed_char {

struct character {
    guest_context& ctx;
    game_object o;
    armed_char_record r;
    explicit character(guest_context& c) : ctx(c), o(c, current_object(c)), r(c, o.private_block()) {}
    actor_record actor() const { return actor_record(ctx, o.actor()); }
    motion_record motion() const { return motion_record(ctx, o.motion()); }
    bool e(u32 bit) const { return (o.flags_e() & bit) != 0; }
    void clear_e(u32 bits) const { o.set_flags_e(o.flags_e() & ~bits); }
    // Every state change: the state left, the new one, its entry due.
    void go(s32 state) const {
        r.set_return_state(r.state());
        r.set_state(state);
        r.set_flags(r.flags() | armed_char_flags::entered);
    }
    // Runs the entry actions once: true when they are due (and clears the flag).
    bool entering() const {
        if ((r.flags() & armed_char_flags::entered) == 0) return false;
        r.set_flags(r.flags() & ~armed_char_flags::entered);
        return true;
    }
    void request(s16 anim) const { scripted_character_request(ctx, o, anim); }
    void shown(bool on) const {
        const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
        s.set_flags(on ? s.flags() & ~skeleton_hidden : s.flags() | skeleton_hidden);
        o.set_flags_d(on ? o.flags_d() & ~flags_d_hidden : o.flags_d() | flags_d_hidden);
    }
};

}  // namespace armed_char

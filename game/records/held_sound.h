// `held_sound`: a word in which a class keeps the handle of a sound it
// started, -1 while none plays. Given to `sound_play` as the sound's owner
// word, it is written -1 by the sound engine when the sound ends on its own.
// Records hold one as GUEST_HELD_SOUND(name, offset) and several as
// GUEST_HELD_SOUNDS(name, offset, count): name() is the held_sound (it reads
// as its handle), set_name() and name_address() as for any field.
// held_sound_start and held_sound_stop (the sound module's declarations)
// start and stop it.
#pragma once
#include "game/records/guest_record.h"

struct held_sound : guest_record {
    static constexpr u32 record_size = 4;
    static constexpr s32 none = -1;
    GUEST_FIELD(s32, handle, 0);
    bool playing() const { return handle() != none; }
    operator s32() const { return handle(); }
    using guest_record::guest_record;
};

#define GUEST_HELD_SOUND(name, offset)                                                           \
    static_assert(guest_field_fits<s32>((offset), 1, record_size), #name ": field misaligned or outside the record"); \
    ::held_sound name() const { return ::held_sound(*ctx, at + (offset)); }                        \
    void set_##name(s32 handle) const { name().set_handle(handle); }                             \
    u32 name##_address() const { return at + (offset); }

#define GUEST_HELD_SOUNDS(name, offset, count)                                                   \
    static_assert(guest_field_fits<s32>((offset), (count), record_size), #name ": array misaligned or outside the record"); \
    static constexpr u32 name##_count = (count);                                                 \
    ::held_sound name(u32 i) const { return ::held_sound(*ctx, at + (offset) + 4 * i); }           \
    void set_##name(u32 i, s32 handle) const { name(i).set_handle(handle); }                     \
    u32 name##_address(u32 i = 0) const { return at + (offset) + 4 * i; }

// Level 3a's explosion with a screen flash (the launcher's explode action at
// +0xa640) against the real fade starter: a locked fade keeps the flash out,
// never the explosion or the control word.
#include <gtest/gtest.h>

#include "game/kernel/heap.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/records/game_object.h"
#include "game/records/screen_fade.h"
#include "tests/game/main/call_recorder.h"

namespace {
constexpr u32 image = 0x80100000, object_at = 0x80170000, actor_at = 0x80170400, running_fade = 0x80171000;
}

// The rows lock the fade by different means: bit 0x40 of the progress flags with no fade running,
// or a running fade of kind 1 with the flags clear.
TEST(explosion_flash, a_locked_fade_still_explodes_and_sets_control_word_4) {
    struct row {
        const char* name;
        u32 progress_flags, running_kind;
    } rows[] = {{"the session's fade lock", 0x40, 0}, {"a locked fade already running", 0, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        game_machine m;
        call_recorder rec;
        ASSERT_TRUE(listed_overlay_load("tovak3a", image, 0x12cdc));
        current_object.set(m.ctx, object_at);
        game_object(m.ctx, object_at).set_actor(actor_at);
        game_progress(m.ctx).set_flags(r.progress_flags);
        screen_fade(m.ctx, running_fade).set_kind(r.running_kind);
        // Null in the first row, so there only the progress flag can refuse the flash.
        screen_fade_record.set(m.ctx, r.running_kind != 0 ? running_fade : 0);
        // The fade starter itself is not watched, so the real one runs and decides. Its allocator
        // is watched, and an empty list of calls to it shows that the flash was refused before
        // anything was allocated.
        rec.watch_all({explosion_spawn::address, heap_alloc::address, screen_fade_alloc::address});
        EXPECT_EQ(call<effect_launcher_explode_tovak3a>(m.ctx), 0u);
        // The record must hold what it held before: a running fade is not replaced, and null stays
        // null.
        EXPECT_EQ(screen_fade_record(m.ctx), r.running_kind != 0 ? running_fade : 0u) << "no flash";
        ASSERT_EQ(rec.to(explosion_spawn::address).size(), 1u);
        EXPECT_EQ(rec.to(explosion_spawn::address)[0].a0, image + 0x11830);
        EXPECT_EQ(rec.to(explosion_spawn::address)[0].a1, 0u) << "at the object's own position";
        EXPECT_TRUE(rec.to(screen_fade_alloc::address).empty());
        EXPECT_EQ(effect_launcher_actor(m.ctx, actor_at).command(), 4);
    }
}

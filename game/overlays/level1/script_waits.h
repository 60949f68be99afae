// The waits of level event scripts: each asks once and, while the answer is
// not yet the one waited for, gives up the frame (task_yield) and asks again.
// An answer that already holds costs no frame.
#pragma once
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/tasks/tasks_decl.h"

// Until the level's condition holds.
inline void wait_condition(guest_context& ctx, u32 condition) {
    while (call<event_condition_test>(ctx, condition) == 0) call<task_yield>(ctx);
}
// Until the entity's condition holds.
inline void wait_entity(guest_context& ctx, s32 id) {
    while (call<event_object_test>(ctx, id) == 0) call<task_yield>(ctx);
}
// Until the object answers the message with a non-zero reply.
inline void wait_reply(guest_context& ctx, s32 id, u32 message) {
    while (call<object_send_message>(ctx, id, message, 0u) == 0) call<task_yield>(ctx);
}
// Until the entity is no longer busy.
inline void wait_not_busy(guest_context& ctx, s32 id) {
    while (call<entity_busy_test>(ctx, id) != 0) call<task_yield>(ctx);
}

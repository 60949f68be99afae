/* A mod as a mod author writes one: plain C against mod_api.h alone. It
   records its load order and its callbacks in guest RAM, registers settings,
   and replaces the game's code-module relocation (European 0x800612b8). */
#include "mod_api.h"

#define ORDER_COUNT 0x80100000u /* number of mods loaded so far; their letters follow */
#define FRAMES 0x80100100u
#define LOADS 0x80100104u
#define HOOK_MARK 0x80100108u

static const qel_mod_api* api;
static int enabled = 1;
static int flag = 0;
static float speed = 1.0f;

static void frame(void) { api->write32(FRAMES, api->read32(FRAMES) + 1); }
static void state_loaded(void) { api->write32(LOADS, api->read32(LOADS) + 1); }

static void relocate_replacement(qel_guest_context* ctx, qel_guest_body body) {
    (void)body; /* the game's relocation does not run */
    api->write32(HOOK_MARK, (uint32_t)MOD_LETTER);
    ((uint32_t*)ctx)[2] = 77; /* v0 */
}

__attribute__((visibility("default"))) int qel_mod_init(const qel_mod_api* a) {
    api = a;
    if (a->version < 7) return 0;
    uint32_t n = a->read32(ORDER_COUNT);
    a->write32(ORDER_COUNT + 4 + 4 * n, (uint32_t)MOD_LETTER);
    a->write32(ORDER_COUNT, n + 1);
    a->register_mod(MOD_NAME, "a test mod", &enabled);
    a->add_bool("flag=x", "Flag", &flag);
    a->add_float("speed", "Speed", &speed, 0.0f, 2.0f);
    a->on_frame(frame);
    a->on_state_loaded(state_loaded);
    a->log(MOD_NAME " ready");
    return a->hook(0x800612b8u, relocate_replacement);
}

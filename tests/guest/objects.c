/* A speed workload shaped like a game's frame: objects in a linked list,
   each updated through its class's function pointers (fixed-point motion,
   bounces, collisions between neighbours), spawned and removed, with a
   switch over their states. The rounds come from the first result word when
   the caller put one there, else a run of about a billion guest
   instructions. */
#include "guest.h"

#define OBJECTS 256

struct object;
struct object_class {
    void (*update)(struct object*);
    u32 (*score)(const struct object*);
    int radius;
};

struct object {
    struct object* next;
    const struct object_class* kind;
    s32 x, y, vx, vy;
    s32 angle;
    u32 state;
    u32 timer;
    u32 hits;
};

static struct object pool[OBJECTS];
static struct object* free_list;
static struct object* live;
static u32 random_state;
static s16 sine[256];

static s32 fixed_multiply(s32 a, s32 b) { return (s32)(((long long)a * b) >> 12); }

static void move(struct object* o) {
    o->x += o->vx;
    o->y += o->vy;
    if (o->x < 0 || o->x > (320 << 12)) {
        o->vx = -o->vx;
        o->hits++;
    }
    if (o->y < 0 || o->y > (240 << 12)) {
        o->vy = -o->vy;
        o->hits++;
    }
}

static void __attribute__((noinline)) update_drifter(struct object* o) {
    o->vy += 64;
    move(o);
}

static void __attribute__((noinline)) update_spinner(struct object* o) {
    o->angle = (o->angle + 3) & 255;
    o->vx = fixed_multiply(sine[o->angle], 4096 * 3);
    o->vy = fixed_multiply(sine[(o->angle + 64) & 255], 4096 * 3);
    move(o);
}

static void __attribute__((noinline)) update_walker(struct object* o) {
    switch (o->state) {
    case 0:
        o->vx = 2 << 12;
        if (++o->timer > 30) o->state = 1, o->timer = 0;
        break;
    case 1:
        o->vx = 0;
        if (++o->timer > 10) o->state = 2, o->timer = 0;
        break;
    case 2:
        o->vx = -(2 << 12);
        if (++o->timer > 30) o->state = 3, o->timer = 0;
        break;
    case 3:
        o->vy = (o->vy * 3) >> 2;
        if (++o->timer > 5) o->state = 4, o->timer = 0;
        break;
    case 4:
        o->vy += 1 << 12;
        o->state = 0;
        break;
    default:
        o->state = 0;
    }
    move(o);
}

static u32 __attribute__((noinline)) score_distance(const struct object* o) {
    return (u32)((o->x >> 12) * (o->x >> 12) + (o->y >> 12) * (o->y >> 12));
}
static u32 __attribute__((noinline)) score_hits(const struct object* o) { return o->hits * 100 + o->state; }

static const struct object_class classes[3] = {
    {update_drifter, score_distance, 4},
    {update_spinner, score_hits, 6},
    {update_walker, score_distance, 8},
};

static void spawn(void) {
    struct object* o = free_list;
    if (!o) return;
    free_list = o->next;
    const u32 r = next_random(&random_state);
    o->kind = &classes[r % 3];
    o->x = (s32)(r >> 8 & 0xff) << 12;
    o->y = (s32)(r >> 16 & 0x7f) << 12;
    o->vx = (s32)(r & 0x3fff) - 0x2000;
    o->vy = (s32)(r >> 4 & 0x3fff) - 0x2000;
    o->angle = (s32)(r & 255);
    o->state = r >> 24 & 3;
    o->timer = 0;
    o->hits = 0;
    o->next = live;
    live = o;
}

/* Pairs of neighbours in the list that overlap count a hit each. */
static u32 __attribute__((noinline)) collide(void) {
    u32 touches = 0;
    for (struct object* a = live; a && a->next; a = a->next) {
        struct object* b = a->next;
        const s32 dx = (a->x - b->x) >> 12, dy = (a->y - b->y) >> 12;
        const s32 reach = a->kind->radius + b->kind->radius;
        if (dx * dx + dy * dy < reach * reach) {
            a->hits++;
            b->hits++;
            ++touches;
        }
    }
    return touches;
}

/* Objects with too many hits go back to the free list. */
static u32 __attribute__((noinline)) remove_worn(void) {
    u32 removed = 0;
    struct object** link = &live;
    while (*link) {
        struct object* o = *link;
        if (o->hits > 12) {
            *link = o->next;
            o->next = free_list;
            free_list = o;
            ++removed;
        } else {
            link = &o->next;
        }
    }
    return removed;
}

int guest_main(u32* out) {
    const u32 rounds = out[0] ? out[0] : 12000;
    /* A sine table from the angle-doubling recurrence (no floating point). */
    s32 c = 4096, s = 0;
    const s32 step_c = 4095, step_s = 101; /* cos, sin of 2 pi / 256 in 4.12 */
    for (int i = 0; i < 256; ++i) {
        sine[i] = (s16)s;
        const s32 nc = fixed_multiply(c, step_c) - fixed_multiply(s, step_s);
        s = fixed_multiply(s, step_c) + fixed_multiply(c, step_s);
        c = nc;
    }
    free_list = 0;
    live = 0;
    for (int i = OBJECTS - 1; i >= 0; --i) {
        pool[i].next = free_list;
        free_list = &pool[i];
    }
    random_state = 99;
    u32 total = 0;
    int n = 0;
    for (u32 frame = 0; frame < rounds; ++frame) {
        while (free_list && (frame & 1) == 0) spawn();
        for (int k = 0; k < 4; ++k)
            for (struct object* o = live; o; o = o->next) o->kind->update(o);
        const u32 touches = collide();
        const u32 removed = remove_worn();
        u32 score = 0;
        for (struct object* o = live; o; o = o->next) score += o->kind->score(o);
        total = (total << 7 ^ total >> 25) + (score ^ touches << 20 ^ removed << 26);
        if ((frame & 31) == 0 && n < 64) out[n++] = score ^ touches << 20 ^ removed << 26;
    }
    out[n++] = total;
    return n;
}

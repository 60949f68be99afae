// Level 1's help-hint handlers. The image's help list enters them into the
// help-hint table; the help-hint update calls each with the help state, the
// handler's own entry and a mode (hint_mode::probe: may the hint come up now;
// hint_mode::showing: it is on screen, does it stay, which page, does it
// leave for good).
#pragma once
#include "game/declarations/overlays/image_layout.h"
#include "game/records/help_hint.h"
#include "game/records/help_state.h"

#define QEL_TOVAK1_HINTS(X)                                                                             \
    X(0x1bf8, hint_near_spot)         /* the player near the image's point */                          \
    X(0x1cd8, hint_object_pair)       /* weapon 0 aimed at one of two objects */                       \
    X(0x1eb4, hint_second_weapon)     /* weapon 1's item owned */                                      \
    X(0x1fe4, hint_near_object_a)     /* object 1656 near */                                           \
    X(0x2250, hint_zone_locked)       /* in a zone of kind 31 */                                       \
    X(0x23d4, hint_interaction_plain) /* at an interaction point without its own prompt */             \
    X(0x2484, hint_state_pages)       /* never offered: shown by other code */                         \
    X(0x256c, hint_effect_counter)    /* the player-state effect counter above 0 */                    \
    X(0x25cc, hint_item_level)        /* item 1's level at 4096 or more */                             \
    X(0x2678, hint_interaction_flag)  /* at an interaction point that opens the inventory */           \
    X(0x2730, hint_near_object_b)     /* object 4682 near */                                           \
    X(0x2874, hint_zone_crouch)       /* in a zone of kind 32 */                                       \
    X(0x2974, hint_interaction_marked) /* at an interaction point with its own prompt */

#define QEL_TOVAK1_HINT_DECLARE(off, name) \
    GUEST_OVERLAY_DECLARE(tovak1, off, name, (help_state_record state, help_hint entry, u32 mode) -> void);
QEL_TOVAK1_HINTS(QEL_TOVAK1_HINT_DECLARE)
#undef QEL_TOVAK1_HINT_DECLARE

#define QEL_TOVAK1_HINT_ROW(off, name) name::offset,
#define QEL_TOVAK1_HINT_ROWS QEL_TOVAK1_HINTS(QEL_TOVAK1_HINT_ROW)

// Image data: the point {s32 x, y, z} of hint_near_spot.
inline constexpr u32 tovak1_hint_spot = 0x134;
static_assert(image_fits<u32>(tovak1_image, tovak1_hint_spot, 3));

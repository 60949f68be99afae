/*
 * Gives the operation table its single definition, shared by both sides.
 */
#include "runtime/core/native_draw.h"

native_draw_operations native_draw_ops;

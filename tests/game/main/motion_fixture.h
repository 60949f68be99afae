// A character object laid out by hand (class, motion record and parameters,
// ground record, character record) with the maths library's table-driven
// routines replaced by exact host references, since a fresh machine holds no
// executable tables.
#pragma once
#include <cmath>

#include "game/library/maths.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/entity_record.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/motion_params.h"
#include "game/records/motion_record.h"
#include "tests/game/main/call_recorder.h"
#include "tests/game/main/vector_stand_ins.h"

// A move step's outputs on the guest stack: the direction and the speed.
struct move_locals : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, direction, 16);
    GUEST_FIELD(s32, speed, 28);
    using guest_record::guest_record;
};

struct motion_fixture {
    game_machine m;
    call_recorder log;
    static constexpr u32 obj_at = 0x80180000, class_at = 0x80180400, motion_at = 0x80180800,
                         params_at = 0x80180c00, ground_at = 0x80181000, char_at = 0x80181400,
                         entity_at = 0x80181800;
    game_object o{m.ctx, obj_at};
    motion_record mr{m.ctx, motion_at};
    motion_params prm{m.ctx, params_at};
    ground_record g{m.ctx, ground_at};
    character_record ch{m.ctx, char_at};

    explicit motion_fixture(u8 type = 5) {
        class_descriptor c(m.ctx, class_at);
        c.set_motion_type(type);
        o.set_magic(object_magic_live);
        o.set_class_desc(class_at);
        o.set_entity(entity_at);
        entity_record(m.ctx, entity_at).set_type(3);
        o.set_motion(motion_at);
        o.set_ground(ground_at);
        o.set_character(char_at);
        mr.set_params(params_at);
        mr.set_speed_scale(4096);
        mr.set_gravity(default_gravity);
        for (u32 i = 0; i < 3; ++i) o.set_rotation(4 * i, 4096);  // identity
        log.watch(fixed_sqrt::address, 0,
                  [](guest_context& c) { c.v0() = (u32)std::sqrt((double)(u32)c.a0()); });
        log.watch(vector_normalize::address, 0, normalize_long_stand_in);
    }
    void place(s32 x, s32 y, s32 z) {
        const s32 p[3] = {x, y, z};
        for (u32 i = 0; i < 3; ++i) {
            o.set_position(i, p[i]);
            mr.set_fixed_position(i, p[i] << 12);
            mr.set_whole_position(i, (s16)p[i]);
        }
    }
    void floor_at(s16 y, s16 ny = -4096, u32 ref = 1) {
        g.set_point_y(y);
        g.set_normal(1, ny);
        g.set_floor_ref(ref);
    }
};

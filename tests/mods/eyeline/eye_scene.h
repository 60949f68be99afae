// The scene the plug-in's tests run in: the hero with a model, a skeleton, a
// character record and a private block; the camera that follows it and the
// view it drives; the stand-in host.
#pragma once
#include <string>
#include <vector>

#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/records/camera_state.h"
#include "game/records/character_record.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_camera.h"
#include "tests/mods/eyeline/fake_host.h"
#include "tests/support/fresh_machine.h"

namespace eye_scene_test {

inline constexpr u32 player_at = 0x80100000, model_at = 0x80100400, skeleton_at = 0x80100500, character_at = 0x80100600,
              private_at = 0x80100800, camera_at = 0x80110000, view_at = 0x80110400;
// Where this build and the European one keep the hero's object pointer.
inline constexpr u32 player_object_europe = 0x800efdb8;
// `player_control_lock` of this build; 1 = the game holds the controls.
inline constexpr u32 player_control_lock_at = 0x800f1b4c;
// The hero's private block: byte +264, bit 0x40 stops the eye view.
inline constexpr u32 private_stop_byte = 264;
inline constexpr u8 private_stop_bit = 0x40;
inline constexpr u32 crouching = 0x40000000, pad_direction_mapping = 0x4000000;
inline constexpr u32 body_hidden_bit = 1;

struct eye_scene {
    fresh_machine machine;
    fake_host host;
    game_object player{guest_cpu, player_at};
    camera_state camera{guest_cpu, camera_at};
    view_camera_record view{guest_cpu, view_at};
    character_record character{guest_cpu, character_at};
    skeleton_record skeleton{guest_cpu, skeleton_at};

    eye_scene() {
        eyeline_reset();
        player.set_position_x(1000);
        player.set_position_y(-2000);
        player.set_position_z(3000);
        player.set_model_instance(model_at);
        player.set_character(character_at);
        player.set_private_block(private_at);
        model_instance(guest_cpu, model_at).set_skeleton(skeleton_at);
        camera.set_owner(view_at);
        camera.set_target(player_at + 20);
        view.set_last_camera(camera_at);
        for (u32 i = 0; i < 9; ++i) view.set_rotation(i, i % 4 == 0 ? 4096 : 0);
        player_object.set(guest_cpu, player_at);
    }
    ~eye_scene() { eyeline_reset(); }
    int start() { return qel_mod_init(&host.api); }
    // One update of the camera: the hook, with a body that does what host.body says.
    int camera_frame() { return host.run_hook(EU_CAMERA_CONTROL, camera_at); }
    bool body_hidden() { return (skeleton.flags() & body_hidden_bit) != 0; }
};

inline std::vector<std::string> eye_view_off_said() {
    return {"view_scale 1", "aim_to_view 0", "aim_origin 0 0 0 0", "laser_beam 1", "pad_forward 0"};
}

}  // namespace eye_scene_test

// The rows of the modules several images carry, as each image's layout
// held them when every row was written out in full: the rows derived from a
// base row and an image's shifts must give exactly these.
#include <gtest/gtest.h>

#include <vector>

#include "game/declarations/overlays/aligned_gte_actor/aligned_gte_actor_decl.h"
#include "game/declarations/overlays/area3_classes/mounted_gun_meshes_decl.h"
#include "game/declarations/overlays/area5_character/area5_character.h"
#include "game/declarations/overlays/blast_object/blast_object_decl.h"
#include "game/declarations/overlays/grid_character/grid_character_decl.h"
#include "game/declarations/overlays/level1/level1_copies.h"
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"
#include "game/declarations/overlays/level_buffers_decl.h"
#include "game/declarations/overlays/path_vehicle/path_vehicle_decl.h"
#include "game/declarations/overlays/scripted_character/scripted_character_decl.h"
#include "game/declarations/overlays/task_driven_machine/task_driven_machine.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/declarations/overlays/vehicle_body/vehicle_body_decl.h"
#include "game/overlays/area3_classes/linked_group.h"
#include "game/overlays/area3_classes/message_machine.h"
#include "game/overlays/area3_classes/point_tables.h"
#include "game/overlays/area4_projectile/area4_projectile.h"
#include "game/overlays/clinger/clinger.h"
#include "game/overlays/companion_spawner/companion_spawner.h"
#include "game/overlays/effect_launcher/effect_launcher.h"
#include "game/overlays/geometry_machine/geometry_machine.h"
#include "game/overlays/gun_turret/hud_linked_actor.h"
#include "game/overlays/hud_armed_unit/hud_armed_unit.h"
#include "game/overlays/item_socket/item_socket.h"
#include "game/overlays/lamp/lamp.h"
#include "game/overlays/ranged_attacker/ranged_attacker.h"
#include "game/overlays/shot_darkened_surface/shot_darkened_surface.h"
#include "game/overlays/track_ride/track_ride_control.h"
#include "game/overlays/zone_barrier/zone_barrier.h"

namespace {

// One row of expected values for one image. Flattening each layout to plain u32 values lets a
// single comparison loop serve every layout type, whatever its members are called or how they are
// nested.
struct expected_row {
    // Only the address is taken when the tables below are built at start-up. The base and size
    // behind it are read while a test runs, so the tables do not depend on the image objects being
    // initialised first.
    const image_ref* image;
    std::vector<u32> fields;  // in the order the layout declares them
};

// Pairs rows with expected by position, checks the image of each pair and then its values one by
// one. Layout is deduced from both the row vector and the flattening function, so passing the
// function of another module does not compile. Layout must have an image member with base and
// size. The return type is void because the ASSERT macros leave the function with a plain return.
template <class Layout>
void expect_rows(const char* module, const std::vector<const Layout*>& rows,
                 const std::vector<expected_row>& expected, std::vector<u32> (*fields)(const Layout&)) {
    // This has to stop the function and not merely record a failure, because the loop indexes
    // expected with the positions of rows. A row added to only one of the two lists ends the check
    // here, with the module name in the message.
    ASSERT_EQ(rows.size(), expected.size()) << module;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each failure until the end of this iteration carries the module and the row index
        // counted from zero, so "mounted_gun row 1" means the tovak4b row.
        SCOPED_TRACE(testing::Message() << module << " row " << i);
        // The image is compared by its contents, base here and size on the next line, so the
        // layout may hold its own copy. These two checks do not stop the row, so the values of a
        // mismatched row are still compared and reported.
        EXPECT_EQ(rows[i]->image.base, expected[i].image->base);
        EXPECT_EQ(rows[i]->image.size, expected[i].image->size);
        const std::vector<u32> got = fields(*rows[i]);
        // Guards the indexing below. If the flattening function and the table disagree on the
        // number of values, the function returns here and the later rows of this module are not
        // looked at.
        ASSERT_EQ(got.size(), expected[i].fields.size());
        // The loop goes on after a mismatch, so one run lists all differing values of a row. The
        // reported number k counts from zero through the list that the flattening function
        // returns. For mounted_gun, field 5 is setup.
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[i].fields[k]) << "field " << k;
    }
}

// Gives 31 values per row. The place of a member in this list is its only link to the numbers in
// the table below, so a member added or moved here must be added or moved at the same place in all
// ten rows.
std::vector<u32> mounted_gun_fields(const mounted_gun_layout& l) {
    return {l.mesh_drift_update, l.mesh_fade_update, l.trail_strip_build, l.puff_colour_table,
            l.trail_strip_descriptor, l.setup, l.ramp_1, l.body_asset_1, l.ramp_0, l.piece_asset_0, l.piece_asset_1,
            l.handle_block, l.effect_asset, l.effect_refresh, l.release, l.update, l.release_parts,
            l.weapons_update, l.projectile_launch, l.beam_fire, l.beam_fade, l.bolt_asset, l.senses_update,
            l.motion_mark, l.halt, l.resume, l.point_beyond_target, l.point_around_target, l.is_weakened, l.event,
            l.message};
}

// Code, data and low values move by different amounts between images. From tovak3g to tovak4b
// mesh_drift_update drops by 0x984 (0x13ac to 0xa28), puff_colour_table rises by 0x8ba0 and
// handle_block drops by 0xc0. The tovak4b row also breaks inside the code: projectile_launch and
// the routines at higher values drop by only 0x95c, since resume to projectile_launch is 0xe8
// there and 0xc0 in the other nine rows. One code shift cannot produce that row.
const std::vector<expected_row> mounted_gun_expected = {
    {&tovak3g_image,
     {0x13ac, 0x17d0, 0x1c94, 0xd4f8, 0xd524, 0x2200, 0xd4f0, 0xd648, 0xd4bc, 0xd400, 0xd430, 0x1f8,
      0xd460, 0x27fc, 0x28a8, 0x29b8, 0x45c8, 0x2fe4, 0x3de8, 0x4160, 0xd544, 0xd804, 0x348c, 0x3c54,
      0x3c90, 0x3d28, 0x4648, 0x48b0, 0x4a88, 0x4ae8, 0x4ccc}},
    {&tovak4b_image,
     {0xa28, 0xe4c, 0x1310, 0x16098, 0x160c4, 0x187c, 0x16090, 0x161e8, 0x1605c, 0x15fa0, 0x15fd0, 0x138,
      0x16000, 0x1e78, 0x1f24, 0x2034, 0x3c6c, 0x2660, 0x348c, 0x3804, 0x160e4, 0x163a4, 0x2b08, 0x32d0,
      0x330c, 0x33a4, 0x3cec, 0x3f54, 0x412c, 0x418c, 0x4370}},
    {&tovak4c_image,
     {0x1584, 0x19a8, 0x1e6c, 0x1c994, 0x1c9c0, 0x23d8, 0x1c98c, 0x1cae4, 0x1c958, 0x1c89c, 0x1c8cc,
      0x148, 0x1c8fc, 0x29d4, 0x2a80, 0x2b90, 0x47a0, 0x31bc, 0x3fc0, 0x4338, 0x1c9e0, 0x1cca0, 0x3664,
      0x3e2c, 0x3e68, 0x3f00, 0x4820, 0x4a88, 0x4c60, 0x4cc0, 0x4ea4}},
    {&tovak4d_image,
     {0xaf4, 0xf18, 0x13dc, 0x11688, 0x116b4, 0x1948, 0x11680, 0x117d8, 0x1164c, 0x11590, 0x115c0, 0xe8,
      0x115f0, 0x1f44, 0x1ff0, 0x2100, 0x3d10, 0x272c, 0x3530, 0x38a8, 0x116d4, 0x11994, 0x2bd4, 0x339c,
      0x33d8, 0x3470, 0x3d90, 0x3ff8, 0x41d0, 0x4230, 0x4414}},
    {&tovak5a_image,
     {0x309c, 0x34c0, 0x3984, 0x26008, 0x26034, 0x3ef0, 0x26000, 0x26158, 0x25fcc, 0x25f10, 0x25f40,
      0x490, 0x25f70, 0x44ec, 0x4598, 0x46a8, 0x62b8, 0x4cd4, 0x5ad8, 0x5e50, 0x26054, 0x26314, 0x517c,
      0x5944, 0x5980, 0x5a18, 0x6338, 0x65a0, 0x6778, 0x67d8, 0x69bc}},
    {&tovak6a_image,
     {0x3f9c, 0x43c0, 0x4884, 0x1a698, 0x1a6c4, 0x4df0, 0x1a690, 0x1a7e8, 0x1a65c, 0x1a5a0, 0x1a5d0,
      0x2f4, 0x1a600, 0x53ec, 0x5498, 0x55a8, 0x71b8, 0x5bd4, 0x69d8, 0x6d50, 0x1a6e4, 0x1a9a4, 0x607c,
      0x6844, 0x6880, 0x6918, 0x7238, 0x74a0, 0x7678, 0x76d8, 0x78bc}},
    {&tovak6b_image,
     {0x3130, 0x3554, 0x3a18, 0x1ec90, 0x1ecbc, 0x3f84, 0x1ec88, 0x1ede0, 0x1ec54, 0x1eb98, 0x1ebc8,
      0x150, 0x1ebf8, 0x4580, 0x462c, 0x473c, 0x634c, 0x4d68, 0x5b6c, 0x5ee4, 0x1ecdc, 0x1ef9c, 0x5210,
      0x59d8, 0x5a14, 0x5aac, 0x63cc, 0x6634, 0x680c, 0x686c, 0x6a50}},
    {&tovak6c_image,
     {0xe9c, 0x12c0, 0x1784, 0x10994, 0x109c0, 0x1cf0, 0x1098c, 0x10ae4, 0x10958, 0x1089c, 0x108cc, 0x78,
      0x108fc, 0x22ec, 0x2398, 0x24a8, 0x40b8, 0x2ad4, 0x38d8, 0x3c50, 0x109e0, 0x10ca0, 0x2f7c, 0x3744,
      0x3780, 0x3818, 0x4138, 0x43a0, 0x4578, 0x45d8, 0x47bc}},
    {&tovak6d_image,
     {0x51c, 0x940, 0xe04, 0x10cf0, 0x10d1c, 0x1370, 0x10ce8, 0x10e40, 0x10cb4, 0x10bf8, 0x10c28, 0xc4,
      0x10c58, 0x196c, 0x1a18, 0x1b28, 0x3738, 0x2154, 0x2f58, 0x32d0, 0x10d3c, 0x10ffc, 0x25fc, 0x2dc4,
      0x2e00, 0x2e98, 0x37b8, 0x3a20, 0x3bf8, 0x3c58, 0x3e3c}},
    {&ti_image,
     {0x3f3c, 0x4360, 0x4824, 0x33b18, 0x33b44, 0x4d90, 0x33b10, 0x33c68, 0x33adc, 0x33a20, 0x33a50,
      0x284, 0x33a80, 0x538c, 0x5438, 0x5548, 0x7158, 0x5b74, 0x6978, 0x6cf0, 0x33b64, 0x33e24, 0x601c,
      0x67e4, 0x6820, 0x68b8, 0x71d8, 0x7440, 0x7618, 0x7678, 0x785c}},
};

// The four builders come first and their four tables after them, in the same sequence, so value k
// and value k + 4 belong to the same shape.
std::vector<u32> point_tables_fields(const point_tables_layout& l) {
    return {l.long_build, l.short_build, l.slab_build, l.reverse_build, l.long_table, l.short_table, l.slab_table,
            l.reverse_table};
}

// The spacing inside a row is the same for all ten images. Counted from long_build, the other
// builders follow at 0x1ac, 0x3a8 and 0x5ac. Counted from long_table, short_table is at +0xa0,
// slab_table at -0x30 and reverse_table at +0x70. Each long_build also lies 0x138 above
// mesh_drift_update in the mounted_gun row of the same image, so the two modules move together.
const std::vector<expected_row> point_tables_expected = {
    {&tovak3g_image,
     {0x14e4, 0x1690, 0x188c, 0x1a90, 0xf890, 0xf930, 0xf860, 0xf900}},
    {&tovak4b_image,
     {0xb60, 0xd0c, 0xf08, 0x110c, 0x19628, 0x196c8, 0x195f8, 0x19698}},
    {&tovak4c_image,
     {0x16bc, 0x1868, 0x1a64, 0x1c68, 0x232ec, 0x2338c, 0x232bc, 0x2335c}},
    {&tovak4d_image,
     {0xc2c, 0xdd8, 0xfd4, 0x11d8, 0x14f34, 0x14fd4, 0x14f04, 0x14fa4}},
    {&tovak5a_image,
     {0x31d4, 0x3380, 0x357c, 0x3780, 0x2b8d4, 0x2b974, 0x2b8a4, 0x2b944}},
    {&tovak6a_image,
     {0x40d4, 0x4280, 0x447c, 0x4680, 0x1ddfc, 0x1de9c, 0x1ddcc, 0x1de6c}},
    {&tovak6b_image,
     {0x3268, 0x3414, 0x3610, 0x3814, 0x21fc0, 0x22060, 0x21f90, 0x22030}},
    {&tovak6c_image,
     {0xfd4, 0x1180, 0x137c, 0x1580, 0x13138, 0x131d8, 0x13108, 0x131a8}},
    {&tovak6d_image,
     {0x654, 0x800, 0x9fc, 0xc00, 0x132c8, 0x13368, 0x13298, 0x13338}},
    {&ti_image,
     {0x4074, 0x4220, 0x441c, 0x4620, 0x3efe4, 0x3f084, 0x3efb4, 0x3f054}},
};

// Gives 54 values. The nested carrier and carrier_data members are spread into the same flat list,
// between disc_faces and beam_built, so a mismatch in them is reported by its place in the whole
// list and not by its place in the nested struct.
std::vector<u32> hud_armed_unit_fields(const hud_armed_unit_layout& l) {
    return {l.turret_setup, l.turret_release, l.beam_mesh_build, l.turret_update, l.turret_pose, l.carrier_setup,
            l.carrier_release, l.top_part_pose, l.carrier_message, l.path_point_push_here, l.disc_mesh_build,
            l.disc_vertices, l.disc_faces, l.carrier.frame, l.carrier.path_move, l.carrier.face_player,
            l.carrier.speed_limit_set, l.carrier.path_point_push, l.carrier.progress_reset,
            l.carrier.fire_chance_set, l.carrier.turret_present, l.carrier.top_turn_step, l.carrier.top_return_step,
            l.carrier.destroy, l.carrier.wreck_fall_step, l.carrier.wreck_settle, l.carrier.glow_draw,
            l.carrier.cargo_release, l.carrier.cargo_drop, l.carrier.cargo_present, l.carrier.event,
            l.carrier.sound_action, l.carrier.end_action, l.carrier_data.drop_offset, l.carrier_data.launch_offset,
            l.carrier_data.launch_result, l.carrier_data.action_table, l.carrier_data.wreck_explosion,
            l.carrier_data.wreck_template, l.carrier_data.wreck_offset, l.carrier_data.rest_params,
            l.carrier_data.blast_explosion, l.carrier_data.glow_table, l.beam_built, l.beam_descriptor,
            l.light_colour, l.glow_template, l.projectile_template, l.effect_asset, l.explosion, l.burst,
            l.hud_scale, l.beam_vertices, l.beam_primitives};
}

// Zeros are expected values like the others: a member that holds 0 must come out as 0 and not as
// the base value plus a shift. The tovak1 row has no zeros. The other three are zero from
// beam_built to the end, and each has its own gaps in the carrier part: tovak2a lacks
// speed_limit_set and turret_present, tovak2b lacks face_player as well, and the ti row has none
// of the members from path_move to top_return_step.
const std::vector<expected_row> hud_armed_unit_expected = {
    {&tovak1_image,
     {0x1db98, 0x1de10, 0x1df20, 0x1e3b8, 0x1fc70, 0x1ffb4, 0x20368, 0x206d8, 0x20818, 0x20de8, 0x21d64,
      0x3218c, 0x3243c, 0x20460, 0x208cc, 0x20c7c, 0x20d48, 0x20d60, 0x20e78, 0x20e90, 0x20f14, 0x20f84,
      0x21010, 0x2109c, 0x212a0, 0x2167c, 0x216cc, 0x21b30, 0x21b78, 0x21d44, 0x22028, 0x22148, 0x22174,
      0xe88, 0xe90, 0x3437c, 0xe9c, 0x30588, 0x303bc, 0x30598, 0x30080, 0x30498, 0x305a0, 0x30234,
      0x3025c, 0x3027c, 0x302bc, 0x30340, 0x30468, 0x304a8, 0x304b8, 0x301bc, 0x3393c, 0x33c5c}},
    {&tovak2a_image,
     {0xec20, 0xee98, 0xefa8, 0xf440, 0x10cf8, 0x1103c, 0x113f0, 0x11760, 0x118a0, 0x11e58, 0x12d64,
      0x1c284, 0x1c534, 0x114e8, 0x11954, 0x11d04, 0x0, 0x11dd0, 0x11ee8, 0x11f00, 0x0, 0x11f84, 0x12010,
      0x1209c, 0x122a0, 0x1267c, 0x126cc, 0x12b30, 0x12b78, 0x12d44, 0x13028, 0x13148, 0x13174, 0x7ac,
      0x7b4, 0x1e474, 0x7c0, 0x1ae54, 0x1ac88, 0x1ae64, 0x1a94c, 0x1ad64, 0x1ae6c, 0x0, 0x0, 0x0, 0x0,
      0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak2b_image,
     {0xfb98, 0xfe10, 0xff20, 0x103b8, 0x11c70, 0x11fb4, 0x12368, 0x126d8, 0x12818, 0x12d04, 0x13c10,
      0x21060, 0x21310, 0x12460, 0x128cc, 0x0, 0x0, 0x12c7c, 0x12d94, 0x12dac, 0x0, 0x12e30, 0x12ebc,
      0x12f48, 0x1314c, 0x13528, 0x13578, 0x139dc, 0x13a24, 0x13bf0, 0x13ed4, 0x13ff4, 0x14020, 0x92c,
      0x934, 0x23250, 0x940, 0x1ea74, 0x1e8a8, 0x1ea84, 0x1e56c, 0x1e984, 0x1ea8c, 0x0, 0x0, 0x0, 0x0,
      0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&ti_image,
     {0x2b9a4, 0x2bc1c, 0x2bd2c, 0x2c1c4, 0x2da7c, 0x2ddc0, 0x2e174, 0x2e4e4, 0x2e624, 0x2e6d8, 0x2f1fc,
      0x424d8, 0x42788, 0x2e26c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x2e768, 0x2e96c, 0x2ed48,
      0x2ed98, 0x0, 0x0, 0x0, 0x2f4c0, 0x2f5e0, 0x2f60c, 0x0, 0x0, 0x0, 0xf90, 0x3eaf4, 0x3e928, 0x3eb04,
      0x3e5ec, 0x3ea04, 0x3eb0c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
};

// The members are listed in declaration order, which is not the order of their values: flash_fade
// stands fourth but is higher than cloud_template and both ring assets.
std::vector<u32> blast_object_fields(const blast_object_layout& l) {
    return {l.create, l.model_asset, l.slot_counter, l.flash_fade, l.cloud_template, l.ring_asset_a, l.ring_asset_b,
            l.vertices_a, l.primitives_a, l.vertices_b, l.primitives_b, l.slots};
}

// Three separate shifts show between tovak3e and tovak4c. The create value rises by 0x7264, the
// group from model_asset to ring_asset_b by 0xadd4, and the group from vertices_a to slots by
// 0xbe68. For example 0x17694 becomes 0x22468, while 0x18d1c becomes 0x24b84.
const std::vector<expected_row> blast_object_expected = {
    {&tovak3e_image,
     {0xd178, 0x17694, 0x176c4, 0x17800, 0x1773c, 0x17794, 0x177d0, 0x18d1c, 0x18e8c, 0x1998c, 0x19a3c,
      0x19dbc}},
    {&tovak4c_image,
     {0x143dc, 0x22468, 0x22498, 0x225d4, 0x22510, 0x22568, 0x225a4, 0x24b84, 0x24cf4, 0x257f4, 0x258a4,
      0x25c24}},
    {&ti_image,
     {0x24eec, 0x3c08c, 0x3c0bc, 0x3c1f8, 0x3c134, 0x3c18c, 0x3c1c8, 0x40868, 0x409d8, 0x414d8, 0x41588,
      0x41908}},
};

// Gives nine values that fall into four ranges which move independently of each other: setup,
// reference_vector, floor_point, and the remaining six as one group.
std::vector<u32> aligned_gte_actor_fields(const aligned_gte_actor_layout& l) {
    return {l.setup,      l.reference_vector, l.floor_point,  l.beacon_asset, l.light_vector, l.animator_template,
            l.slab_asset, l.inner_asset,      l.jet_particles};
}

// From tovak2a to tovak1 setup rises by 0x72fc, reference_vector by 0x2f4 and floor_point by
// 0x158d8, while beacon_asset and light_vector both rise by 0x13f58. A mistake in one shift
// therefore shows up as a failure of that group alone.
const std::vector<expected_row> aligned_gte_actor_expected = {
    {&tovak1_image, {0xcff4, 0x840, 0x31594, 0x2d474, 0x2d0d8, 0x2d448, 0x2d554, 0x2d5b0, 0x2d644}},
    {&tovak2a_image, {0x5cf8, 0x54c, 0x1bcbc, 0x1951c, 0x19180, 0x194f0, 0x195fc, 0x19658, 0x196ec}},
    {&tovak3g_image, {0x4da8, 0x224, 0xfa50, 0xdbd0, 0xd834, 0xdba4, 0xdcb0, 0xdd0c, 0xdda0}},
    {&tovak6d_image, {0xad64, 0x194, 0x16c04, 0x12d68, 0x129cc, 0x12d3c, 0x12e48, 0x12ea4, 0x12f38}},
    {&ti_image, {0x14048, 0x79c, 0x3fff8, 0x39608, 0x3926c, 0x395dc, 0x396e8, 0x39744, 0x397d8}},
};

// has_event is a flag and not a position, so it is converted to a number to share the list. The
// table states it as 1 or 0, and no image shift may touch it.
std::vector<u32> hud_linked_actor_fields(const hud_linked_actor_layout& l) {
    return {l.create,       u32(l.has_event), l.smoke_template,  l.barrel_asset,
            l.muzzle_table, l.tracer_asset,   l.barrel_vertices, l.barrel_faces};
}

// The three rows whose flag is 1 come first, then the four with 0, so the images are not in name
// order. The test below must list its layouts in this same order. smoke_template is 0x68 above
// barrel_asset in every row, but barrel_faces moves separately: from tovak2a to tovak1 it rises by
// 0x15a58 and the smoke template by 0x14b04.
const std::vector<expected_row> hud_linked_actor_expected = {
    {&tovak1_image, {0x1633c, 1, 0x2e7f4, 0x2e78c, 0x2e95c, 0x2e630, 0x2e6b8, 0x31a7c}},
    {&tovak2a_image, {0xbdb0, 1, 0x19cf0, 0x19c88, 0x19e58, 0x19b2c, 0x19bb4, 0x1c024}},
    {&tovak5a_image, {0x15444, 1, 0x2a6e0, 0x2a678, 0x2a848, 0x2a51c, 0x2a5a4, 0x2bf74}},
    {&tovak2b_image, {0xa214, 0, 0x1c760, 0x1c6f8, 0x1c8c8, 0x1c59c, 0x1c624, 0x20700}},
    {&tovak2c_image, {0xdefc, 0, 0x192e0, 0x19278, 0x19448, 0x1911c, 0x191a4, 0x1c140}},
    {&tovak3a_image, {0x6d40, 0, 0x10f60, 0x10ef8, 0x110c8, 0x10d9c, 0x10e24, 0x12590}},
    {&ti_image, {0x22958, 0, 0x3ba40, 0x3b9d8, 0x3bba8, 0x3b87c, 0x3b904, 0x40608}},
};

// Three routines and one piece of data, so two shifts are enough to turn one row into the other.
std::vector<u32> emitter_fields(const emitter_layout& l) { return {l.init, l.destroy, l.update, l.particle_template}; }

// In both rows destroy is 0xe0 and update 0x154 above init. Between the images the routines rise
// by 0x7324 and particle_template by 0xc5f4, as in 0x2df44 + 0xc5f4 = 0x3a538.
const std::vector<expected_row> emitter_expected = {
    {&tovak1_image, {0x111a8, 0x11288, 0x112fc, 0x2df44}},
    {&ti_image, {0x184cc, 0x185ac, 0x18620, 0x3a538}},
};

// The six routines from drive to beacon_blink stand between setup and the six data members. A row
// that knows only those routines thus has a zero at the front and six at the end.
std::vector<u32> vehicle_body_fields(const vehicle_body_layout& l) {
    return {l.setup,        l.drive,        l.release,         l.bone_pose,          l.three_points,
            l.jet_flicker,  l.beacon_blink, l.jet_point_table, l.beacon_point_table, l.beacon_bone_table,
            l.jet_vertices, l.jet_asset,    l.beacon_asset};
}

// Two distances inside the code depend on the image, so a single code shift does not describe
// these rows. From drive to release it is 0x7e8 in tovak1, 0xd28 in tovak3d and 0xaf0 in the other
// six. From jet_flicker to beacon_blink it is 0xc4 in tovak1, tovak3b, tovak3f and ti, and 0x55c
// in tovak3a, tovak3d, tovak3g and tovak5a.
const std::vector<expected_row> vehicle_body_expected = {
    {&tovak1_image,
     {0xfa6c, 0x10254, 0x10a3c, 0x10af0, 0x10c34, 0x10d24, 0x10de8, 0x8f4, 0x90c, 0x914, 0x2d8d8, 0x2da9c, 0x2dae4}},
    {&tovak3a_image,
     {0x4d0c, 0x54f4, 0x5fe4, 0x6098, 0x61dc, 0x62cc, 0x6828, 0x3f4, 0x40c, 0x414, 0x10944, 0x10b08, 0x10b50}},
    {&tovak3b_image, {0x0, 0x6220, 0x6d10, 0x6dc4, 0x6f08, 0x6ff8, 0x70bc, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3d_image, {0x0, 0x97ec, 0xa514, 0xa5c8, 0xa70c, 0xa7fc, 0xad58, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3f_image, {0x0, 0x6974, 0x7464, 0x7518, 0x765c, 0x774c, 0x7810, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3g_image, {0x0, 0x75bc, 0x80ac, 0x8160, 0x82a4, 0x8394, 0x88f0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak5a_image, {0x0, 0xe7f8, 0xf2e8, 0xf39c, 0xf4e0, 0xf5d0, 0xfb2c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&ti_image, {0x0, 0x16e84, 0x17974, 0x17a28, 0x17b6c, 0x17c5c, 0x17d20, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
};

// Only the collect member of the nested wave struct is taken. Other members of wave, if a layout
// gains or has them, are not compared by this test.
std::vector<u32> area5_char_fields(const area5_char_layout& l) {
    return {l.task,      l.wander, l.parts_set,   l.seek_charge, l.ground_push, l.wave.collect,    l.action_lock,
            l.wave_lock, l.movers, l.wave_params, l.push_tag,    l.jet_mesh,    l.charge_explosion};
}

// ground_push is 0x3ab0 above task in all four rows, but the collect routine keeps no such
// distance: it is 0x12694 above task in tovak5a and 0xb410 in tovak6b. It needs a shift of its
// own. The two locks are neighbours, 4 apart in each row.
const std::vector<expected_row> area5_char_expected = {
    {&tovak5a_image,
     {0x6a98, 0x94b4, 0x96f4, 0x982c, 0xa548, 0x1912c, 0x2b9b4, 0x2b9b8, 0x26ad8, 0x26434, 0x4a0, 0x26b60, 0x26c7c}},
    {&tovak6b_image,
     {0x96dc, 0xc0f8, 0xc338, 0xc470, 0xd18c, 0x14aec, 0x233f0, 0x233f4, 0x201b0, 0x1fb0c, 0x17c, 0x20238, 0x20354}},
    {&tovak6c_image,
     {0x7448, 0x9e64, 0xa0a4, 0xa1dc, 0xaef8, 0xd548, 0x14568, 0x1456c, 0x11eb4, 0x11810, 0xa4, 0x11f3c, 0x12058}},
    {&ti_image,
     {0x7a04, 0xa420, 0xa660, 0xa798, 0xb4b4, 0x2ad6c, 0x3f0c4, 0x3f0c8, 0x34814, 0x34170, 0x2ac, 0x3489c, 0x349b8}},
};

// The seven routines come first and the five data members last, which is why the second row of the
// table can end in a plain run of zeros.
std::vector<u32> grid_character_fields(const grid_character_layout& l) {
    return {l.setup, l.release,         l.update,        l.fire_request, l.particles_start, l.particles_stop,
            l.event, l.script_inactive, l.script_active, l.muzzles,      l.effect,          l.particle_template};
}

// The routines rise by 0x1430 from tovak1 to tovak4c, for example 0x64b0 to 0x78e0. The five data
// members of tovak4c must stay 0, so a data shift applied to them would fail here.
const std::vector<expected_row> grid_character_expected = {
    {&tovak1_image,
     {0x5f70, 0x5fd0, 0x6038, 0x64b0, 0x64d8, 0x6528, 0x6570, 0x29d88, 0x29e58, 0x29cd4, 0x29ce4, 0x29d40}},
    {&tovak4c_image, {0x73a0, 0x7400, 0x7468, 0x78e0, 0x7908, 0x7958, 0x79a0, 0x0, 0x0, 0x0, 0x0, 0x0}},
};

// Two routines and two data members. The tags and pointers values lie in different ranges and move
// by different amounts.
std::vector<u32> level_buffers_fields(const level_buffers_layout& l) { return {l.alloc, l.free, l.tags, l.pointers}; }

// Two rows share a source line here, so row numbers run left to right and then down: tovak3c is
// row 3. free is 0xa4 above alloc in all seven rows.
const std::vector<expected_row> level_buffers_expected = {
    {&tovak1_image, {0x6590, 0x6634, 0x5dc, 0x2a45c}},  {&tovak2a_image, {0x1c30, 0x1cd4, 0x2d8, 0x16384}},
    {&tovak2b_image, {0x1910, 0x19b4, 0x334, 0x19bc0}}, {&tovak3c_image, {0x1618, 0x16bc, 0x19c, 0x13714}},
    {&tovak3d_image, {0x18d4, 0x1978, 0x1e0, 0x173bc}}, {&tovak3f_image, {0x11d8, 0x127c, 0x154, 0xb948}},
    {&tovak4c_image, {0x79c0, 0x7a64, 0x330, 0x1e330}},
};

// The four routines move as one block, and status, which lies far above them, has its own shift.
std::vector<u32> linked_group_fields(const linked_group_layout& l) {
    return {l.setup, l.update, l.dispatch, l.is_player_target, l.status};
}

// The routines rise by 0x2b90 from tovak3g to ti, the same amount by which mesh_drift_update rises
// between these two images in the mounted_gun table. status rises by 0x2f754.
const std::vector<expected_row> linked_group_expected = {
    {&tovak3g_image, {0x990, 0xa3c, 0xf70, 0x1334, 0xf5b0}},
    {&ti_image, {0x3520, 0x35cc, 0x3b00, 0x3ec4, 0x3ed04}},
};

// Apart from setup the members form two tight pairs, stream_values with heap_tag and floor_word
// with particle_template, and a pair has to move as a whole.
std::vector<u32> message_machine_fields(const message_machine_layout& l) {
    return {l.setup, l.stream_values, l.heap_tag, l.floor_word, l.particle_template};
}

// In each row heap_tag is 8 above stream_values and particle_template 0x10 above floor_word. In
// the first row these are 0x4f4 with 0x4fc, and 0x170ec with 0x170fc.
const std::vector<expected_row> message_machine_expected = {
    {&tovak3c_image, {0x8dcc, 0x4f4, 0x4fc, 0x170ec, 0x170fc}},
    {&tovak3d_image, {0x8338, 0x440, 0x448, 0x1a0ec, 0x1a0fc}},
    {&tovak3f_image, {0x52a0, 0x3c4, 0x3cc, 0xe7f8, 0xe808}},
};

// knock_template is listed last because it is declared last, although its value is lower than that
// of beam_template in both rows.
std::vector<u32> area4_projectile_fields(const area4_projectile_layout& l) {
    return {l.init, l.programmes, l.beam_template, l.knock_template};
}

// Init rises by 0x11490 from tovak4d to ti and the three data members by 0x27a7c each, as in
// 0x12fac + 0x27a7c = 0x3aa28.
const std::vector<expected_row> area4_projectile_expected = {
    {&tovak4d_image, {0x840c, 0x12fac, 0x1319c, 0x13120}},
    {&ti_image, {0x1989c, 0x3aa28, 0x3ac18, 0x3ab9c}},
};

// gather_list has a shift of its own, apart from the three data members listed before it.
std::vector<u32> geometry_machine_fields(const geometry_machine_layout& l) {
    return {l.create, l.sparkle_template, l.variants, l.label_font, l.gather_list};
}

// Between the rows create rises by 0x4338, the three members from sparkle_template to label_font
// by 0x10390, and gather_list by 0x12614.
const std::vector<expected_row> geometry_machine_expected = {
    {&tovak3b_image, {0x1e60, 0xd478, 0xd488, 0xd554, 0x10db8}},
    {&tovak4c_image, {0x6198, 0x1d808, 0x1d818, 0x1d8e4, 0x233cc}},
};

// The lit script is listed before the dark one, although the dark one has the lower value.
std::vector<u32> lamp_fields(const lamp_layout& l) { return {l.create, l.lit_script, l.dark_script, l.heap_tag}; }

// Rows are read left to right and then down. lit_script is 0x30 above dark_script in all seven
// rows, so the two scripts can share one shift, while create and heap_tag each need another.
const std::vector<expected_row> lamp_expected = {
    {&tovak1_image, {0x11aec, 0x2e2c8, 0x2e298, 0xa18}}, {&tovak2a_image, {0x7560, 0x197c4, 0x19794, 0x598}},
    {&tovak2b_image, {0x4f1c, 0x1c0bc, 0x1c08c, 0x4e0}}, {&tovak2c_image, {0x7ea0, 0x18740, 0x18710, 0x554}},
    {&tovak3d_image, {0xccd8, 0x1ac88, 0x1ac58, 0x560}}, {&tovak4b_image, {0x9d34, 0x18b4c, 0x18b1c, 0x450}},
    {&ti_image, {0x1ab00, 0x3ae18, 0x3ade8, 0x9a4}},
};

// The vertices and primitives lie next to each other, while tracer_asset is in another data range
// with its own shift.
std::vector<u32> ranged_attacker_fields(const ranged_attacker_layout& l) {
    return {l.init, l.tracer_asset, l.tracer_vertices, l.tracer_primitives};
}

// tracer_primitives is 0x120 above tracer_vertices in each row. In the seven images that also have
// a level_buffers row, init is 0x104 above alloc and tracer_asset 0x30 below pointers. For tovak1
// that is 0x6590 + 0x104 = 0x6694 and 0x2a45c - 0x30 = 0x2a42c.
const std::vector<expected_row> ranged_attacker_expected = {
    {&tovak1_image, {0x6694, 0x2a42c, 0x30668, 0x30788}},  {&tovak2a_image, {0x1d34, 0x16354, 0x1afc4, 0x1b0e4}},
    {&tovak2b_image, {0x1a14, 0x19b90, 0x1f068, 0x1f188}}, {&tovak3c_image, {0x171c, 0x136e4, 0x1852c, 0x1864c}},
    {&tovak3d_image, {0x19d8, 0x1738c, 0x1bd14, 0x1be34}}, {&tovak3f_image, {0x12dc, 0xb918, 0x1004c, 0x1016c}},
    {&tovak4c_image, {0x7ac4, 0x1e300, 0x2340c, 0x2352c}}, {&ti_image, {0xc998, 0x35918, 0x3f0cc, 0x3f1ec}},
};

// The three tags keep a constant step, so one shift moves them all.
std::vector<u32> shot_darkened_surface_fields(const shot_darkened_surface_layout& l) {
    return {l.create, l.tag_work, l.tag_polygons, l.tag_vertices};
}

// The tags are 0x10 apart in each row, as in 0xbb4, 0xbc4 and 0xbd4 for tovak1.
const std::vector<expected_row> shot_darkened_surface_expected = {
    {&tovak1_image, {0x18834, 0xbb4, 0xbc4, 0xbd4}},
    {&tovak3c_image, {0xdcac, 0x6f0, 0x700, 0x710}},
    {&tovak5a_image, {0x1793c, 0x9e4, 0x9f4, 0xa04}},
};

// Setup, the tags and colour_keys lie in three ranges, so a row differs from the next by three
// amounts.
std::vector<u32> zone_barrier_fields(const zone_barrier_layout& l) {
    return {l.setup, l.tag_gather, l.tag_list, l.tag_vertices, l.colour_keys};
}

// The tags are 0x14 apart in all six rows, a wider step than the 0x10 of the shot_darkened_surface
// tags. For tovak1 they are 0x85c, 0x870 and 0x884.
const std::vector<expected_row> zone_barrier_expected = {
    {&tovak1_image, {0xe85c, 0x85c, 0x870, 0x884, 0x2d6ec}},  {&tovak4b_image, {0x698c, 0x30c, 0x320, 0x334, 0x18230}},
    {&tovak4c_image, {0xad38, 0x494, 0x4a8, 0x4bc, 0x2051c}}, {&tovak4d_image, {0x7774, 0x16c, 0x180, 0x194, 0x12c1c}},
    {&tovak5a_image, {0xcc64, 0x670, 0x684, 0x698, 0x28f18}}, {&tovak6a_image, {0xab54, 0x350, 0x364, 0x378, 0x1b620}},
};

// points is a small number in its own right and not a position, so it must pass through the
// derivation without any shift.
std::vector<u32> point_model_fields(const point_model_layout& l) { return {l.setup, l.asset, l.descriptors, l.points}; }

// descriptors is 0x30 above asset in each row. points is 2 in the first four rows and 3 in
// tovak4c, so it cannot simply be taken over from one base row for all images.
const std::vector<expected_row> point_model_expected = {
    {&tovak3c_image, {0xa038, 0x17710, 0x17740, 0x2}}, {&tovak3d_image, {0xb9d4, 0x1a87c, 0x1a8ac, 0x2}},
    {&tovak3f_image, {0x848c, 0xf0a4, 0xf0d4, 0x2}},   {&tovak3g_image, {0x9714, 0xeaf4, 0xeb24, 0x2}},
    {&tovak4c_image, {0xf08c, 0x21284, 0x212b4, 0x3}},
};

// Both members are routines, so one shift covers the whole row.
std::vector<u32> texture_scroll_fields(const texture_scroll_layout& l) { return {l.init, l.update}; }

// update is 0x14 above init in both images, and the rows differ by 0xcc8 throughout: 0x515c +
// 0xcc8 = 0x5e24.
const std::vector<expected_row> texture_scroll_expected = {
    {&tovak4b_image, {0x515c, 0x5170}},
    {&tovak4c_image, {0x5e24, 0x5e38}},
};

// radius and centre_z are dimensions and not positions. The explicit conversions are needed
// because a braced list of u32 rejects an implicit conversion from a signed variable, and centre_z
// can be negative.
std::vector<u32> ring_maker_c_fields(const ring_maker_c_layout& l) {
    return {l.routine, l.vertices, l.primitives, u32(l.radius), u32(l.centre_z)};
}

// Two rows belong to tovak4b, so an image does not identify a row here. The centre of -1200 is
// written with the same conversion as in the function above, so both sides wrap to 0xfffffb50, and
// a failure prints it as 4294966096. The second tovak4b row shares its radius and centre with
// tovak3e, not with the other row of its own image.
const std::vector<expected_row> ring_maker_c_expected = {
    {&tovak3e_image, {0x10540, 0x1a50c, 0x1a54c, 342, 1280}},
    {&tovak4b_image, {0x79f4, 0x19ac0, 0x19b00, 640, u32(-1200)}},
    {&tovak4b_image, {0x11818, 0x1a2c8, 0x1a308, 342, 1280}},
};

// Gives 22 values. The three hit_cases elements are named one by one, so a change in the length of
// that array has to be followed here and in each row.
std::vector<u32> scripted_character_fields(const scripted_character_layout& l) {
    return {l.task,         l.create,       l.update,       l.release,      l.hit_pass, l.contact_hit,
            l.ray_hit,      l.spray_hit,    l.effect_on,    l.effect_off,   l.event,    l.message,
            l.effect_place, l.ribbon_shape, l.colour_cycle, l.absent_reset, l.data,     l.engaged_id,
            l.hit_kinds,    l.hit_cases[0], l.hit_cases[1], l.hit_cases[2]};
}

// The sixteen routines from task to absent_reset keep their spacing in all six images: create is
// 0xd84 and absent_reset 0x3698 above task. data and engaged_id need separate shifts, since from
// tovak2c to tovak1 they rise by 0x15b60 and 0x15f34. hit_cases is zero in each row and must stay
// so.
const std::vector<expected_row> scripted_character_expected = {
    {&tovak1_image, {0x844c, 0x91d0, 0x98f8, 0x9ea8, 0x9f90, 0xa020,  0xa11c,  0xa550, 0xa7f0, 0xa830, 0xa860,
                     0xaa78, 0xabd0, 0xb7f8, 0xba08, 0xbae4, 0x2adb0, 0x31418, 0x6b4,  0x0,    0x0,    0x0}},
    {&tovak2c_image, {0x246c, 0x31f0, 0x3918, 0x3ec8, 0x3fb0, 0x4040,  0x413c,  0x4570, 0x4810, 0x4850, 0x4880,
                      0x4a98, 0x4bf0, 0x5818, 0x5a28, 0x5b04, 0x15250, 0x1b4e4, 0x25c,  0x0,    0x0,    0x0}},
    {&tovak3c_image, {0x34d4, 0x4258, 0x4980, 0x4f30, 0x5018, 0x50a8,  0x51a4,  0x55d8, 0x5878, 0x58b8, 0x58e8,
                      0x5b00, 0x5c58, 0x6880, 0x6a90, 0x6b6c, 0x14068, 0x192dc, 0x274,  0x0,    0x0,    0x0}},
    {&tovak3d_image, {0x3790, 0x4514, 0x4c3c, 0x51ec, 0x52d4, 0x5364,  0x5460,  0x5894, 0x5b34, 0x5b74, 0x5ba4,
                      0x5dbc, 0x5f14, 0x6b3c, 0x6d4c, 0x6e28, 0x17d10, 0x1cac4, 0x2b8,  0x0,    0x0,    0x0}},
    {&tovak3e_image, {0x2870, 0x35f4, 0x3d1c, 0x42cc, 0x43b4, 0x4444,  0x4540,  0x4974, 0x4c14, 0x4c54, 0x4c84,
                      0x4e9c, 0x4ff4, 0x5c1c, 0x5e2c, 0x5f08, 0x14088, 0x184c0, 0x2ac,  0x0,    0x0,    0x0}},
    {&ti_image, {0xe750,  0xf4d4,  0xfbfc,  0x101ac, 0x10294, 0x10324, 0x10420, 0x10854, 0x10af4, 0x10b34, 0x10b64,
                 0x10d7c, 0x10ed4, 0x11afc, 0x11d0c, 0x11de8, 0x3629c, 0x3fe7c, 0x518,   0x0,     0x0,     0x0}},
};

// Gives 27 values, with the arrays item_descriptors and muzzle_assets written out element by
// element. They have four and three elements, so their indices do not run in parallel.
std::vector<u32> task_machine_fields(const task_machine_layout& l) {
    return {l.create,
            l.release,
            l.pose_step,
            l.weapon_step,
            l.behaviour,
            l.message,
            l.flags_test,
            l.flags_set,
            l.flags_clear,
            l.rings_convert,
            l.retreat_step,
            l.event,
            l.item_descriptors[0],
            l.item_descriptors[1],
            l.item_descriptors[2],
            l.item_descriptors[3],
            l.muzzle_assets[0],
            l.muzzle_assets[1],
            l.muzzle_assets[2],
            l.pulse_asset,
            l.sphere_asset,
            l.mode_words,
            l.pulse_table,
            l.pause_data,
            l.ring_template,
            l.ring_vertices,
            l.ring_primitives};
}

// The code needs two shifts between tovak4d and the others. From tovak4d to tovak6a the routines
// from create to behaviour rise by 0x34a8, but those from message to event only by 0x33e8, because
// behaviour to message is 0xc0 longer in tovak4d. The muzzle assets 0, 1 and 2 lie 0x30 below item
// descriptors 0, 1 and 3, as in 0x11dc8 - 0x30 = 0x11d98.
const std::vector<expected_row> task_machine_expected = {
    {&tovak4d_image, {0x44f0,  0x46f4,  0x4818,  0x4acc,  0x5468,  0x6b8c,  0x6c6c,  0x6c94,  0x6cbc,
                      0x6ce4,  0x6f44,  0x702c,  0x11c38, 0x11cc4, 0x11d14, 0x11dc8, 0x11c08, 0x11c94,
                      0x11d98, 0x11af8, 0x11b8c, 0x11aac, 0x11b28, 0x100,   0x123f4, 0x15014, 0x15184}},
    {&tovak6a_image, {0x7998,  0x7b9c,  0x7cc0,  0x7f74,  0x8910,  0x9f74,  0xa054,  0xa07c,  0xa0a4,
                      0xa0cc,  0xa32c,  0xa414,  0x1ac48, 0x1acd4, 0x1ad24, 0x1add8, 0x1ac18, 0x1aca4,
                      0x1ada8, 0x1ab08, 0x1ab9c, 0x1aabc, 0x1ab38, 0x30c,   0x1b404, 0x1dedc, 0x1e04c}},
    {&tovak6b_image, {0x6b2c,  0x6d30,  0x6e54,  0x7108,  0x7aa4,  0x9108,  0x91e8,  0x9210,  0x9238,
                      0x9260,  0x94c0,  0x95a8,  0x1f240, 0x1f2cc, 0x1f31c, 0x1f3d0, 0x1f210, 0x1f29c,
                      0x1f3a0, 0x1f100, 0x1f194, 0x1f0b4, 0x1f130, 0x168,   0x1f9fc, 0x220a0, 0x22210}},
    {&tovak6c_image, {0x4898,  0x4a9c,  0x4bc0,  0x4e74,  0x5810,  0x6e74,  0x6f54,  0x6f7c,  0x6fa4,
                      0x6fcc,  0x722c,  0x7314,  0x10f44, 0x10fd0, 0x11020, 0x110d4, 0x10f14, 0x10fa0,
                      0x110a4, 0x10e04, 0x10e98, 0x10db8, 0x10e34, 0x90,    0x11700, 0x13218, 0x13388}},
};

// The seven state elements are spread between dispatch and late, so field 1 to field 7 in a
// failure message are state[0] to state[6].
std::vector<u32> clinger_fields(const clinger_layout& l) {
    return {l.dispatch, l.state[0], l.state[1], l.state[2], l.state[3],    l.state[4], l.state[5],
            l.state[6], l.late,     l.release,  l.message,  l.floor_check, l.table,    l.count};
}

// All twelve routines keep their spacing, with state[0] at 0x210 above dispatch. From tovak4a to
// tovak5a they rise by 0x10fdc. The last two values, table and count, follow shifts of their own.
const std::vector<expected_row> clinger_expected = {
    {&tovak4a_image,
     {0xb990, 0xbba0, 0xbc88, 0xc660, 0xc818, 0xcc08, 0xd010, 0xd110, 0xd1bc, 0xd270, 0xd2ec, 0xd328, 0x38c, 0x115ec}},
    {&tovak5a_image,
     {0x1c96c, 0x1cb7c, 0x1cc64, 0x1d63c, 0x1d7f4, 0x1dbe4, 0x1dfec, 0x1e0ec, 0x1e198, 0x1e24c, 0x1e2c8, 0x1e304, 0xb00,
      0x2b3d0}},
    {&tovak6b_image,
     {0x17dac, 0x17fbc, 0x180a4, 0x18a7c, 0x18c34, 0x19024, 0x1942c, 0x1952c, 0x195d8, 0x1968c, 0x19708, 0x19744, 0x4c4,
      0x21aec}},
};

// Gives 18 values, the last ten being the two case arrays of five elements each, model_cases
// first.
std::vector<u32> effect_launcher_fields(const effect_launcher_layout& l) {
    return {l.create,           l.off_script,       l.on_script,       l.variant_table,    l.fade,
            l.explosion,        l.model_switch,     l.command_switch,  l.model_cases[0],   l.model_cases[1],
            l.model_cases[2],   l.model_cases[3],   l.model_cases[4],  l.command_cases[0], l.command_cases[1],
            l.command_cases[2], l.command_cases[3], l.command_cases[4]};
}

// Only tovak1 and tovak3a fill the data members and the two switches; in the other six rows create
// is the single value that is not 0. The case arrays are 0 in all eight rows. From tovak3a to
// tovak1 create rises by 0x10bb8, the scripts by 0x1d7ec and the switches by 0x798. tovak3e comes
// last, after ti, and the test keeps that order.
const std::vector<expected_row> effect_launcher_expected = {
    {&tovak1_image,
     {0x1ae70, 0x2f10c, 0x2f18c, 0x2f02c, 0x2f008, 0x2f01c, 0xd0c, 0xd24, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
      0x0}},
    {&tovak3a_image,
     {0xa2b8, 0x11920, 0x119a0, 0x11840, 0x1181c, 0x11830, 0x574, 0x58c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
      0x0}},
    {&tovak3b_image, {0x9960, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3d_image, {0x12838, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3f_image, {0x9a8c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak4d_image, {0xce0c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&ti_image, {0x2898c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
    {&tovak3e_image, {0xff1c, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}},
};

// The four marker_vertices elements are compared separately, so a wrong step between them is seen
// as well as a wrong start.
std::vector<u32> item_socket_fields(const item_socket_layout& l) {
    return {l.create,
            l.update,
            l.use,
            l.look,
            l.release,
            l.message,
            l.asset,
            l.marker_vertices[0],
            l.marker_vertices[1],
            l.marker_vertices[2],
            l.marker_vertices[3]};
}

// The marker vertices are 8 apart in both rows. The six routines rise by 0x10574 from tovak4a to
// tovak5a, for example 0x808c to 0x18600.
const std::vector<expected_row> item_socket_expected = {
    {&tovak4a_image, {0x7f14, 0x808c, 0x849c, 0x867c, 0x873c, 0x87c8, 0x107b0, 0xda7c, 0xda84, 0xda8c, 0xda94}},
    {&tovak5a_image,
     {0x18488, 0x18600, 0x18a10, 0x18bf0, 0x18cb0, 0x18d3c, 0x2ad14, 0x1ed28, 0x1ed30, 0x1ed38, 0x1ed40}},
};

// sound_start and sound_end stand in the middle of the routines and not at the end, so zeros for
// them leave holes inside a row.
std::vector<u32> track_ride_control_fields(const track_ride_control_layout& l) {
    return {l.message,      l.setup,        l.sound_stop,     l.sound_start,      l.sound_update,
            l.sound_end,    l.mounted_a,    l.mounted_b,      l.item_signal,      l.player_move,
            l.explode,      l.script_start, l.script_restart, l.script_activated, l.explosion,
            l.special_class};
}

// In tovak4b the routines close up where the zeros stand, so the shift grows along the row.
// message, setup and sound_stop are 0xd70 lower than in tovak1, sound_update is 0xdc4 lower, and
// the routines from mounted_a to explode are 0xe14 lower. The steps of 0x54 and 0x50 equal the
// distances from sound_start and sound_end to the next routine in tovak1.
const std::vector<expected_row> track_ride_control_expected = {
    {&tovak1_image,
     {0x57c8, 0x58bc, 0x5c00, 0x5c50, 0x5ca4, 0x5dac, 0x5dfc, 0x5e64, 0x5ecc, 0x5f04, 0x5f24, 0x298fc, 0x299a4, 0x299d4,
      0x29a34, 0x29864}},
    {&tovak4b_image,
     {0x4a58, 0x4b4c, 0x4e90, 0x0, 0x4ee0, 0x0, 0x4fe8, 0x5050, 0x50b8, 0x50f0, 0x5110, 0x0, 0x0, 0x0, 0x0, 0x0}},
};

}  // namespace

TEST(derived_layouts, mounted_gun_rows) {
    // The vector holds addresses of the layouts themselves, not copies. Its order must be that of
    // the expected table, because rows are matched by position and not looked up by image. A new
    // image has to go into both at the same place.
    const std::vector<const mounted_gun_layout*> rows = {
        &mounted_gun_in_tovak3g, &mounted_gun_in_tovak4b, &mounted_gun_in_tovak4c, &mounted_gun_in_tovak4d,
        &mounted_gun_in_tovak5a, &mounted_gun_in_tovak6a, &mounted_gun_in_tovak6b, &mounted_gun_in_tovak6c,
        &mounted_gun_in_tovak6d, &mounted_gun_in_ti};
    expect_rows("mounted_gun", rows, mounted_gun_expected, mounted_gun_fields);
}

// Covers the same ten images in the same order as the mounted_gun test, so a row number means the
// same image in the failures of both.
TEST(derived_layouts, point_tables_rows) {
    const std::vector<const point_tables_layout*> rows = {
        &point_tables_in_tovak3g, &point_tables_in_tovak4b, &point_tables_in_tovak4c, &point_tables_in_tovak4d,
        &point_tables_in_tovak5a, &point_tables_in_tovak6a, &point_tables_in_tovak6b, &point_tables_in_tovak6c,
        &point_tables_in_tovak6d, &point_tables_in_ti};
    expect_rows("point_tables", rows, point_tables_expected, point_tables_fields);
}

// Each of the four rows yields 54 values besides the image check, so a single wrong shift can
// produce a long list of failures here.
TEST(derived_layouts, hud_armed_unit_rows) {
    const std::vector<const hud_armed_unit_layout*> rows = {
        &hud_armed_unit_in_tovak1, &hud_armed_unit_in_tovak2a, &hud_armed_unit_in_tovak2b, &hud_armed_unit_in_ti};
    expect_rows("hud_armed_unit", rows, hud_armed_unit_expected, hud_armed_unit_fields);
}

TEST(derived_layouts, blast_object_rows) {
    const std::vector<const blast_object_layout*> rows = {
        &blast_object_in_tovak3e, &blast_object_in_tovak4c, &blast_object_in_ti};
    expect_rows("blast_object", rows, blast_object_expected, blast_object_fields);
}

TEST(derived_layouts, aligned_gte_actor_rows) {
    const std::vector<const aligned_gte_actor_layout*> rows = {
        &aligned_gte_actor_in_tovak1, &aligned_gte_actor_in_tovak2a, &aligned_gte_actor_in_tovak3g,
        &aligned_gte_actor_in_tovak6d, &aligned_gte_actor_in_ti};
    expect_rows("aligned_gte_actor", rows, aligned_gte_actor_expected, aligned_gte_actor_fields);
}

TEST(derived_layouts, hud_linked_actor_rows) {
    // Follows the grouping of its table, the images with the event flag set first. Sorting this
    // list by image name would pair layouts with the wrong rows.
    const std::vector<const hud_linked_actor_layout*> rows = {
        &hud_linked_actor_in_tovak1,  &hud_linked_actor_in_tovak2a, &hud_linked_actor_in_tovak5a,
        &hud_linked_actor_in_tovak2b, &hud_linked_actor_in_tovak2c, &hud_linked_actor_in_tovak3a,
        &hud_linked_actor_in_ti};
    expect_rows("hud_linked_actor", rows, hud_linked_actor_expected, hud_linked_actor_fields);
}

TEST(derived_layouts, emitter_rows) {
    const std::vector<const emitter_layout*> rows = {&emitter_in_tovak1, &emitter_in_ti};
    expect_rows("emitter", rows, emitter_expected, emitter_fields);
}

TEST(derived_layouts, vehicle_body_rows) {
    const std::vector<const vehicle_body_layout*> rows = {
        &vehicle_body_in_tovak1,  &vehicle_body_in_tovak3a, &vehicle_body_in_tovak3b, &vehicle_body_in_tovak3d,
        &vehicle_body_in_tovak3f, &vehicle_body_in_tovak3g, &vehicle_body_in_tovak5a, &vehicle_body_in_ti};
    // Six of the eight rows expect zeros for setup and the data members, so this call also checks
    // that the derivation leaves unset members alone.
    expect_rows("vehicle_body", rows, vehicle_body_expected, vehicle_body_fields);
}

TEST(derived_layouts, area5_char_rows) {
    const std::vector<const area5_char_layout*> rows = {&area5_char_in_tovak5a, &area5_char_in_tovak6b,
                                                        &area5_char_in_tovak6c, &area5_char_in_ti};
    expect_rows("area5_char", rows, area5_char_expected, area5_char_fields);
}

TEST(derived_layouts, grid_character_rows) {
    const std::vector<const grid_character_layout*> rows = {&grid_character_in_tovak1, &grid_character_in_tovak4c};
    expect_rows("grid_character", rows, grid_character_expected, grid_character_fields);
}

TEST(derived_layouts, level_buffers_rows) {
    const std::vector<const level_buffers_layout*> rows = {
        &level_buffers_in_tovak1,  &level_buffers_in_tovak2a, &level_buffers_in_tovak2b, &level_buffers_in_tovak3c,
        &level_buffers_in_tovak3d, &level_buffers_in_tovak3f, &level_buffers_in_tovak4c};
    expect_rows("level_buffers", rows, level_buffers_expected, level_buffers_fields);
}

TEST(derived_layouts, linked_group_rows) {
    const std::vector<const linked_group_layout*> rows = {&linked_group_in_tovak3g, &linked_group_in_ti};
    expect_rows("linked_group", rows, linked_group_expected, linked_group_fields);
}

TEST(derived_layouts, message_machine_rows) {
    const std::vector<const message_machine_layout*> rows = {&message_machine_in_tovak3c, &message_machine_in_tovak3d,
                                                             &message_machine_in_tovak3f};
    expect_rows("message_machine", rows, message_machine_expected, message_machine_fields);
}

TEST(derived_layouts, area4_projectile_rows) {
    const std::vector<const area4_projectile_layout*> rows = {&area4_projectile_in_tovak4d, &area4_projectile_in_ti};
    expect_rows("area4_projectile", rows, area4_projectile_expected, area4_projectile_fields);
}

TEST(derived_layouts, geometry_machine_rows) {
    const std::vector<const geometry_machine_layout*> rows = {&geometry_machine_in_tovak3b,
                                                              &geometry_machine_in_tovak4c};
    expect_rows("geometry_machine", rows, geometry_machine_expected, geometry_machine_fields);
}

TEST(derived_layouts, lamp_rows) {
    const std::vector<const lamp_layout*> rows = {&lamp_in_tovak1,  &lamp_in_tovak2a, &lamp_in_tovak2b,
                                                  &lamp_in_tovak2c, &lamp_in_tovak3d, &lamp_in_tovak4b,
                                                  &lamp_in_ti};
    expect_rows("lamp", rows, lamp_expected, lamp_fields);
}

TEST(derived_layouts, ranged_attacker_rows) {
    const std::vector<const ranged_attacker_layout*> rows = {&ranged_attacker_in_tovak1,  &ranged_attacker_in_tovak2a,
                                                             &ranged_attacker_in_tovak2b, &ranged_attacker_in_tovak3c,
                                                             &ranged_attacker_in_tovak3d, &ranged_attacker_in_tovak3f,
                                                             &ranged_attacker_in_tovak4c, &ranged_attacker_in_ti};
    expect_rows("ranged_attacker", rows, ranged_attacker_expected, ranged_attacker_fields);
}

TEST(derived_layouts, shot_darkened_surface_rows) {
    const std::vector<const shot_darkened_surface_layout*> rows = {
        &shot_darkened_surface_in_tovak1, &shot_darkened_surface_in_tovak3c, &shot_darkened_surface_in_tovak5a};
    expect_rows("shot_darkened_surface", rows, shot_darkened_surface_expected, shot_darkened_surface_fields);
}

TEST(derived_layouts, zone_barrier_rows) {
    const std::vector<const zone_barrier_layout*> rows = {&zone_barrier_in_tovak1,  &zone_barrier_in_tovak4b,
                                                          &zone_barrier_in_tovak4c, &zone_barrier_in_tovak4d,
                                                          &zone_barrier_in_tovak5a, &zone_barrier_in_tovak6a};
    expect_rows("zone_barrier", rows, zone_barrier_expected, zone_barrier_fields);
}

TEST(derived_layouts, point_model_rows) {
    const std::vector<const point_model_layout*> rows = {&point_model_in_tovak3c, &point_model_in_tovak3d,
                                                         &point_model_in_tovak3f, &point_model_in_tovak3g,
                                                         &point_model_in_tovak4c};
    expect_rows("point_model", rows, point_model_expected, point_model_fields);
}

TEST(derived_layouts, texture_scroll_rows) {
    const std::vector<const texture_scroll_layout*> rows = {&texture_scroll_in_tovak4b, &texture_scroll_in_tovak4c};
    expect_rows("texture_scroll", rows, texture_scroll_expected, texture_scroll_fields);
}

TEST(derived_layouts, ring_maker_c_rows) {
    // The two tovak4b layouts pass the same image check, so swapping them would show only in the
    // values, first in routine: 0x79f4 against 0x11818.
    const std::vector<const ring_maker_c_layout*> rows = {&ring_maker_c_in_tovak3e, &ring_maker_c_in_tovak4b,
                                                          &ring_maker_c_in_tovak4b_b};
    expect_rows("ring_maker_c", rows, ring_maker_c_expected, ring_maker_c_fields);
}

TEST(derived_layouts, scripted_character_rows) {
    const std::vector<const scripted_character_layout*> rows = {
        &scripted_character_in_tovak1,  &scripted_character_in_tovak2c, &scripted_character_in_tovak3c,
        &scripted_character_in_tovak3d, &scripted_character_in_tovak3e, &scripted_character_in_ti};
    expect_rows("scripted_character", rows, scripted_character_expected, scripted_character_fields);
}

TEST(derived_layouts, task_machine_rows) {
    const std::vector<const task_machine_layout*> rows = {&task_machine_in_tovak4d, &task_machine_in_tovak6a,
                                                          &task_machine_in_tovak6b, &task_machine_in_tovak6c};
    expect_rows("task_machine", rows, task_machine_expected, task_machine_fields);
}

TEST(derived_layouts, clinger_rows) {
    const std::vector<const clinger_layout*> rows = {&clinger_in_tovak4a, &clinger_in_tovak5a, &clinger_in_tovak6b};
    expect_rows("clinger", rows, clinger_expected, clinger_fields);
}

TEST(derived_layouts, effect_launcher_rows) {
    // tovak3e stands after ti to match the last row of the expected table.
    const std::vector<const effect_launcher_layout*> rows = {&effect_launcher_in_tovak1,  &effect_launcher_in_tovak3a,
                                                             &effect_launcher_in_tovak3b, &effect_launcher_in_tovak3d,
                                                             &effect_launcher_in_tovak3f, &effect_launcher_in_tovak4d,
                                                             &effect_launcher_in_ti,      &effect_launcher_in_tovak3e};
    expect_rows("effect_launcher", rows, effect_launcher_expected, effect_launcher_fields);
}

TEST(derived_layouts, item_socket_rows) {
    const std::vector<const item_socket_layout*> rows = {&item_socket_in_tovak4a, &item_socket_in_tovak5a};
    expect_rows("item_socket", rows, item_socket_expected, item_socket_fields);
}

TEST(derived_layouts, track_ride_control_rows) {
    // The tovak4b layout must reproduce the uneven shifts and the seven zeros of its row, which a
    // plain copy of tovak1 moved by one amount would not.
    const std::vector<const track_ride_control_layout*> rows = {&track_ride_control_in_tovak1,
                                                                &track_ride_control_in_tovak4b};
    expect_rows("track_ride_control", rows, track_ride_control_expected, track_ride_control_fields);
}

// The companion spawner's follow update, a fixed distance after the create
// handler in both images.
TEST(derived_layouts, companion_spawner_rows) {
    // These are types with a static offset and not layout rows, so they are compared directly and
    // not through expect_rows. The follow update is 0x70 above the create handler in both images:
    // 0x4cb8 + 0x70 = 0x4d28 and 0xb76c + 0x70 = 0xb7dc.
    EXPECT_EQ(companion_spawn_create_tovak2b::offset, 0x4cb8u);
    EXPECT_EQ(companion_follow_update_tovak2b::offset, 0x4d28u);
    EXPECT_EQ(companion_spawn_create_tovak6a::offset, 0xb76cu);
    EXPECT_EQ(companion_follow_update_tovak6a::offset, 0xb7dcu);
}

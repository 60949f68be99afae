// The targeting display's machine: the HUD machine with the target element
// current, a text window, the text table, a world camera, a sighting object
// with an aim bone, and live objects with collision bodies whose segment
// tests and the world query are scripted stand-ins.
#pragma once
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/text/text.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/draw_list.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/model_data.h"
#include "game/records/model_instance.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "tests/game/main/hud/hud_fixture.h"

struct target_machine : hud_machine {
    static constexpr u32 window = 0x80160800, camera = 0x80160c00;
    static constexpr u32 objects = 0x80170000, classes = 0x80174000, entities = 0x80175000;
    static constexpr u32 bodies = 0x80176000, faces = 0x80178000, kinds = 0x80179000, segment_routine = 0x80179100;
    static constexpr u32 sighting = 0x80179800, skeleton = 0x80179a00, bones = 0x80179c00;
    static constexpr u32 strings = 0x8017c000, colours = 0x8017e000;
    static constexpr u32 sphere_kind = 0, prim_kind = 1;

    u32 object_n = 0, face_n = 0, string_end = strings;
    // Scripted answers: the hit point of a primitive's face, of an object's
    // bounding sphere (by its centre x) and of the world; none: a miss.
    std::map<u32, std::array<s16, 3>> face_hits;
    std::map<s32, std::array<s16, 3>> sphere_hits;
    bool world_hit = false;
    std::array<s16, 3> world_point{};
    std::vector<u32> tested_faces;  // every segment test's shape, in order

    target_machine() {
        current_hud_element.set(ctx, hud_elements(ctx, 5).at);
        view_at(window);
        text_window.set(ctx, window);
        render_view(ctx, world_layer).set_camera_matrix(camera);
        // Object list, hero, kinds.
        const game_object list = object_list(ctx);
        list.set_prev(list.at);
        list.set_next(list.at);
        for (u32 k : {sphere_kind, prim_kind}) {
            const draw_class c(ctx, kinds + 16 * k);
            c.set_segment_test(segment_routine);
            draw_class_table.set(ctx, k, c.at);
        }
        model_face(ctx, sphere_face_template).set_face_class(sphere_kind);
        stub_at(segment_routine, [this](guest_context& c) { segment_answer(c); });
        stub_at<world_query>([this](guest_context& c) {
            c.v0() = world_hit ? 1 : 0;
            const collision_result r(c, guest_read32(c, c.sp() + 24));
            if (world_hit)
                for (u32 k = 0; k < 3; ++k) r.set_point(k, world_point[k]);
        });
        for (u32 a : {object_colour_update::address, sound_play::address, font_text_draw_plain::address})
            log.watch(a);
        // Exact roots (the game's comes from a table of game data), and the
        // place values of the decimal writer.
        stub_at<fixed_sqrt>([](guest_context& c) {
            const s32 x = (s32)c.a0();
            u32 r = x > 0 ? (u32)std::sqrt((double)x) : 0;
            while ((u64)r * r > (u64)(u32)x) --r;
            while ((u64)(r + 1) * (r + 1) <= (u64)(u32)x && x > 0) ++r;
            c.v0() = r;
        });
        for (u32 k = 0, v = 1; k < place_values.count; ++k, v *= 10) place_values.set(ctx, k, v);
        weapon_inventory(ctx).set_current_weapon(0);
        weapon_inventory(ctx).set_health(1000);
    }

    void segment_answer(guest_context& c) {
        const u32 shape = c.a0();
        tested_faces.push_back(shape);
        const short_vector hit(c, guest_read32(c, c.sp() + 16));
        c.v0() = 0;
        const std::array<s16, 3>* p = nullptr;
        if (shape == sphere_face_template) {
            auto a = sphere_hits.find(gte_matrix(c, c.a1()).t(0));
            if (a != sphere_hits.end()) p = &a->second;
        } else {
            auto a = face_hits.find(shape);
            if (a != face_hits.end()) p = &a->second;
        }
        if (!p) return;
        for (u32 k = 0; k < 3; ++k) hit.set_v(k, (*p)[k]);
        c.v0() = 2;
    }

    u32 text(const std::string& s) {
        const u32 at = string_end;
        for (size_t i = 0; i <= s.size(); ++i) guest_write8(ctx, at + (u32)i, i < s.size() ? (u8)s[i] : 0);
        string_end += ((u32)s.size() + 4) & ~3u;
        return at;
    }
    void text_id(u32 id, const std::string& s) { text_table.set(ctx, id, text(s)); }
    std::string read(u32 at) const {
        std::string s;
        for (u8 c; (c = guest_read8(ctx, at + (u32)s.size())) != 0 && s.size() < 256;) s += (char)c;
        return s;
    }

    // A live object appended to the list, centred at x on the aim line,
    // with a class of its own.
    game_object object(s16 centre_x, s16 health = 100, s16 max = 100) {
        const game_object o(ctx, objects + 0x100 * object_n);
        const class_descriptor cls(ctx, classes + 0x100 * object_n);
        const entity_record e(ctx, entities + 0x50 * object_n);
        ++object_n;
        o.set_magic(object_magic_live);
        o.set_class_desc(cls.at);
        o.set_entity(e.at);
        cls.set_health((u16)max);
        o.set_health(health);
        o.set_radius_squared(400);
        o.set_centre(0, centre_x);
        const game_object list = object_list(ctx);
        const u32 last = list.prev();
        o.set_prev(last);
        o.set_next(list.at);
        game_object(ctx, last).set_next(o.at);
        list.set_prev(o.at);
        return o;
    }
    // Takes an object out of the list.
    void unlink(const game_object& o) {
        game_object(ctx, o.prev()).set_next(o.next());
        game_object(ctx, o.next()).set_prev(o.prev());
    }
    // A collision body with one primitive per face, each hit at `hits` (or missed).
    void body(const game_object& o, std::vector<std::optional<std::array<s16, 3>>> hits, u16 flags = 0) {
        const collision_body b(ctx, bodies + 0x800 * (o.at - objects) / 0x100);
        o.set_collision_body(b.at);
        b.set_prims(b.at + collision_body::record_size);
        b.set_prim_count((u8)hits.size());
        for (u32 i = 0; i < hits.size(); ++i) {
            const model_face f(ctx, faces + 0x20 * face_n++);
            f.set_face_class(prim_kind);
            const collision_prim p = table_entry<collision_prim>(ctx, b.prims(), i);
            p.set_face(f.at);
            p.set_flags(flags);
            if (hits[i]) face_hits[f.at] = *hits[i];
        }
    }
    // A model instance whose view item and colour record make it flashable.
    void flashable(const game_object& o) {
        const model_instance mi(ctx, o.at + 0xd0);  // room after the record
        mi.set_view_item(1);
        o.set_model_instance(mi.at);
        o.set_colour(colours + 0x40 * ((o.at - objects) / 0x100));
    }
    // The station or normal view's sighting object: bone 4 at the origin
    // looking along +x (its rotation's third column).
    void sighting_object(u32 bone_count = 5) {
        scope_state(ctx).set_object(sighting);
        const game_object s(ctx, sighting);
        const model_instance mi(ctx, sighting + 0xd0);
        s.set_model_instance(mi.at);
        mi.set_skeleton(skeleton);
        const skeleton_record sk(ctx, skeleton);
        sk.set_bones(bones);
        sk.set_bone_count((u16)bone_count);
        const gte_matrix m = bone_record(ctx, bones + bone_record::record_size * target_bone).world();
        m.set_m(2, 4096);
    }
    u32 pick(u32 current = 0) {
        constexpr u32 slot = 0x8017f000;
        guest_write32(ctx, slot, 0xdead);
        const u32 met = call<target_pick>(ctx, current, slot);
        picked = guest_read32(ctx, slot);
        return met;
    }
    u32 picked = 0;
    target_lock_record lock() const { return target_lock(ctx); }
};

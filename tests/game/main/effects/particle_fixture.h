// mesh_bench with draw list 4 registered with the particle groups' handlers
// and its layer in the view after that of list 3, a particle type whose three
// functions are recording stand-ins at spare guest addresses, and a template.
#pragma once
#include "game/records/particle_group.h"
#include "tests/game/main/effects/effect_fixture.h"

// Tests call make_template() before create(). Both use the one type record and template at the
// fixed addresses, so a later make_template() overwrites what the next create() reads. A test
// reaches the recorded calls, or puts in behaviour of its own, through stub_at() on the same
// function addresses.
struct particle_bench : mesh_bench {
    static constexpr u32 type_at = 0x80175000, template_at = 0x80175020, params_at = 0x80175040;
    static constexpr u32 placement_at = 0x80175100, translation_at = 0x80175140;
    static constexpr u32 init_at = 0x80070300, per_frame_at = 0x80070310, draw_at = 0x80070320;

    particle_bench() {
        fill_sine_table(ctx);
        for (const u32 at : {init_at, per_frame_at, draw_at}) stub_at(at);
        const draw_list list = particle_draw_list(ctx);
        list.set_id(particle_list_id);
        list.handlers().set_item_create(particle_view_item_create::address);
        list.handlers().set_per_frame(particle_group_tick::address);
        list.handlers().set_item_draw(particle_group_draw::address);
        call<draw_list_register>(ctx, list);
        const render_view v = view();
        const view_layer meshes = v.layer(mesh_list_id), particles = v.layer(particle_list_id);
        // Both directions and the view's last layer have to agree: meshes, then particles, then
        // the sentinel that closes the chain.
        meshes.set_next(particles.at);
        particles.set_prev(meshes.at);
        particles.set_next(v.layer_sentinel());
        v.set_last_layer(particles.at);
        particles.set_list_id(particle_list_id);
        // An empty layer has both ends at its own sentinel, which is what the tests compare with
        // once groups are destroyed.
        particles.set_first_item(particles.item_sentinel());
        particles.set_last_item(particles.item_sentinel());
    }
    // The template of a type with the stand-ins (0 for a function left out).
    particle_template make_template(u8 capacity, u8 delay, u16 life, u32 flags, u32 element = 8, u32 state = 12,
                                    bool functions = true) const {
        const particle_type t(ctx, type_at);
        t.set_element_size(element);
        // Room for the four words the creation test writes at params_at; puff_bench puts in its
        // own record size afterwards.
        t.set_params_size(16);
        t.set_state_size(state);
        t.set_init(functions ? init_at : 0);
        t.set_per_frame(functions ? per_frame_at : 0);
        t.set_draw(functions ? draw_at : 0);
        const particle_template p(ctx, template_at);
        p.set_type(type_at);
        p.set_params(params_at);
        p.set_capacity(capacity);
        p.set_delay(delay);
        p.set_life(life);
        p.set_flags(flags);
        return p;
    }
    // A placement or translation of 0 means that none is given.
    particle_group create(u32 placement = 0, u32 translation = 0) const {
        return particle_group(ctx, call<particle_group_create>(ctx, particle_template(ctx, template_at), placement, translation));
    }
    u32 groups() const { return particle_draw_list(ctx).node_count(); }
    void tick(const particle_group& g) const { call<particle_group_tick>(ctx, g); }
    // The handler takes the view item, not the group; the item's owner leads back to the group.
    void draw(const particle_group& g) const {
        call<particle_group_draw>(ctx, particle_view_item(ctx, g.view_item()), view());
    }
};

// Effect instances: creation by definition key, the base part that registers every effect object
// under a fresh id in the effect list, and the instance's construction and destruction with one
// emitter per element of its definition.
#include "game/effects/effect_instance.h"
#include "game/effects/fx_basis.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
using fx_basis::Mat3, fx_basis::Vec3, fx_basis::compose, fx_basis::read_mat3, fx_basis::read_vec3, fx_basis::turn;

void write_vec3(u32 at, const Vec3& v) {
    for (u32 i = 0; i < 3; ++i) wrf(at + 4 * i, v[i]);
}

// The definition's element count, limited to the elements that lie inside guest memory: the
// count comes from a level file and sizes the emitter array and the loops over it.
u32 element_count(u32 def) {
    const u32 n = get(def, fxdef::element_count);
    return guest_clip_len(get(def, fxdef::elements), (u64)n * fxelem::size) / fxelem::size;
}

void base_construct(CpuContext& ctx, u32 obj, u16 flags) {
    set(obj, fxbase::frustum_mask, (u8)0xFF);
    set(obj, fxbase::coarse_mask, (u8)0xFF);
    set(obj, fxbase::vtable, entry::effect_base_vtable);
    set(obj, fxbase::flags, flags);
    set(obj, fxbase::state, fxbase::RUNNING);
    const u32 id = entry::effect_next_handle.get();
    entry::effect_next_handle.set(id + 1);
    gcall<entry::keyed_table_insert>(ctx, entry::effect_table, obj, id);
    for (u32 v = 0; v < 4; ++v) wr32(obj + fxbase::view_cells + 4 * v, 0xFFFFFFFFu);
    set(obj, fxbase::query_frame, 0u);
    set(obj, fxbase::vis_flags, get(obj, fxbase::vis_flags) & ~6u);
    set(obj, fxbase::query_run, 0u);
    set(obj, fxbase::resume_frame, 0u);
    set(obj, fxbase::mask_frame, 0u);
    for (u32 i = 0; i < 6; ++i) wrf(obj + fxbase::box + 4 * i, 0.0f);
    set(obj, fxbase::vis_flags, get(obj, fxbase::vis_flags) & ~1u);
    set(obj, fxbase::radius, 0.0f);
    set(obj, fxbase::moved_x, 0.0f);
    set(obj, fxbase::moved_y, 0.0f);
    set(obj, fxbase::moved_z, 0.0f);
    const float unit = entry::effect_scale_unit.get();
    set(obj, fxbase::speed_scale, unit);
    set(obj, fxbase::size_scale, unit);
    set(obj, fxbase::emit_scale, unit);
}

// Builds the emitter of one element; returns whether it has both of its definitions.
bool build_emitter(CpuContext& ctx, u32 obj, u32 i, u32 el, const Vec3& pos, const Mat3& b, u32 pos_arg,
                   u32 basis_arg, u32 shape) {
    const u32 emitter = gcall<entry::cxx_operator_new>(ctx, fxemit::size);
    const u32 key = get(el, fxelem::emitter_key);
    if (shape != 0) {
        gcall<entry::effect_emitter_init>(ctx, emitter, obj, pos_arg, basis_arg, key, shape);
    } else {
        // The element's own place, turned by the instance basis, in this routine's frame.
        GuestFrame frame(ctx, 48);
        const u32 p = frame.base(), w = frame.base() + 12;
        const Vec3 off = turn(b, read_vec3(el + fxelem::offset));
        write_vec3(p, {pos[0] + off[0], pos[1] + off[1], pos[2] + off[2]});
        const Mat3 world = compose(b, read_mat3(el + fxelem::basis));
        for (u32 k = 0; k < 9; ++k) wrf(w + 4 * k, world[k]);
        gcall<entry::effect_emitter_init>(ctx, emitter, obj, p, w, key, el + fxelem::shape);
    }
    wr32(get(obj, fxinst::emitters) + 4 * i, emitter);
    bool live = false;
    const u32 edef = get(emitter, fxemit::emitter_def), pdef = get(emitter, fxemit::particle_def);
    if (edef != 0 && pdef != 0) {
        if (get(edef, fxemit::def_flags) & fxemit::BALLISTIC)
            write_vec3(emitter + fxemit::velocity, turn(b, read_vec3(el + fxelem::velocity)));
        live = true;
    }
    if (pdef != 0) {
        float life = get(pdef, fxemit::life);
        if (get(pdef, fxemit::particle_flags) & fxemit::LIFE_VARIES) life += get(pdef, fxemit::life_range);
        if (life > get(obj, fxinst::sweep_interval)) set(obj, fxinst::sweep_interval, life);
    }
    return live;
}

void construct(CpuContext& ctx, u32 obj, u32 pos_arg, u32 basis_arg, u32 key, u32 shape, u16 flags) {
    base_construct(ctx, obj, flags);
    set(obj, fxbase::vtable, entry::effect_instance_vtable);
    set(obj, fxinst::inst_flags,
        fxinst::FRESH | (shape != 0 ? fxinst::SHAPE_OVERRIDE : 0u) | ((flags & fxbase::KEEP_AFTER_END) ? fxinst::KEEP : 0u));
    const Vec3 pos = read_vec3(pos_arg);
    const Mat3 b = read_mat3(basis_arg);
    write_vec3(obj + fxinst::position, pos);
    for (u32 k = 0; k < 9; ++k) wrf(obj + fxinst::basis + 4 * k, b[k]);
    set(obj, fxinst::channel_delay, entry::effect_channel_delay_default.get());
    set(obj, fxinst::voice, -1);
    set(obj, fxinst::channel, -1);
    set(obj, fxinst::lights, 0u);
    set(obj, fxinst::light_count, 0u);
    set(obj, fxinst::path, 0u);
    set(obj, fxinst::emitters, 0u);
    set(obj, fxinst::age, 0.0f);
    set(obj, fxinst::sweep_interval, 0.0f);
    for (u32 box : {fxinst::sweep, fxinst::last_sweep})
        for (u32 k = 0; k < 3; ++k) {
            wrf(obj + box + 8 * k, pos[k]);
            wrf(obj + box + 8 * k + 4, pos[k]);
        }
    set(obj, fxinst::sweep_time, 0.0f);
    set(obj, fxinst::inst_flags, get(obj, fxinst::inst_flags) & ~fxinst::SWEEPING);

    const u32 def = gcall<entry::effect_table_find>(ctx, key);
    set(obj, fxinst::def, def);
    if (def == 0) {
        set(obj, fxbase::state, fxbase::DEAD);
    } else {
        set(def, fxdef::refs, get(def, fxdef::refs) + 1);
        const u32 n = element_count(def);
        set(obj, fxinst::emitters, gcall<entry::cxx_operator_new_array>(ctx, 4u * n));
        bool live = false;
        for (u32 i = 0; i < n; ++i) {
            const u32 el = get(def, fxdef::elements) + fxelem::size * i;
            live = build_emitter(ctx, obj, i, el, pos, b, pos_arg, basis_arg, shape) || live;
        }
        if (!live) {
            set(obj, fxbase::state, fxbase::DEAD);
        } else {
            if (flags & fxbase::CREATE_IDLE) set(obj, fxbase::state, fxbase::IDLE);
            else gcall<entry::effect_start>(ctx, obj);
            gcall<entry::effect_bounds_init>(ctx, obj);
        }
        if (get(def, fxdef::flags) & fxdef::DEF_LAYER) set(obj, fxbase::flags, (u16)(get(obj, fxbase::flags) | fxbase::DEF_LAYER));
    }
    set(obj, fxbase::flags, (u16)(get(obj, fxbase::flags) | fxbase::CONSTRUCTED));
}

void destruct(CpuContext& ctx, u32 obj) {
    set(obj, fxbase::vtable, entry::effect_instance_vtable);
    if (const u32 def = get(obj, fxinst::def)) {
        set(def, fxdef::refs, get(def, fxdef::refs) - 1);
        if (const u32 arr = get(obj, fxinst::emitters)) {
            for (u32 i = 0; i < element_count(def); ++i) {
                const u32 emitter = rd32(arr + 4 * i);
                if (emitter == 0) continue;
                gcall<entry::effect_emitter_destroy>(ctx, emitter);
                gcall<entry::cxx_operator_delete>(ctx, emitter);
            }
            gcall<entry::cxx_operator_delete_array>(ctx, arr);
        }
    }
    gcall<entry::effect_lights_release>(ctx, obj);
    if (get(obj, fxinst::channel) != -1) gcall<entry::sound_channel_release>(ctx, fxinst::channel.at(obj));
    if (get(obj, fxinst::voice) != -1) gcall<entry::sound_stop>(ctx, fxinst::voice.at(obj), 0.0f);
    set(obj, fxbase::vtable, entry::effect_base_vtable);
}

u32 create(CpuContext& ctx, u32 pos, u32 basis, u32 key, u32 shape, u32 flags) {
    if (get(entry::effect_table, ktab::element_count) >= ktab::SLOTS) return 0;
    // operator new does not come back without a block.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, fxinst::size);
    construct(ctx, obj, pos, basis, key, shape, (u16)flags);
    return get(obj, fxbase::state) == fxbase::DEAD ? 0u : get(obj, fxbase::id);
}

void set_flag(u32 obj, u32 value, u16 bit) {
    const u16 f = get(obj, fxbase::flags);
    set(obj, fxbase::flags, (u16)((value & 0xFFu) != 0 ? (f | bit) : (f & ~bit)));
}
}  // namespace

// a0 position, a1 basis, a2 definition key, a3 shape override or 0, t0 creator flags: v0 the new
// effect's id, 0 when none was started. The second label is the routine's shared return.
GUEST_REGION(effect_create, 0x0891E27C, 0x0891E2C0) {
    switch (GUEST_LABEL(effect_create)) {
    case effect_create_label::at_0891E27C:
        ctx.v0() = create(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case effect_create_label::at_0891E2C0:
        region_label_fatal(ctx, entry::effect_create, entry);
    }
}

// a0 position, a1 direction, a2 key, a3 shape override, t0 flags: effect_create with a basis
// that has the direction as its third axis.
GUEST_FUNCTION(effect_create_along_direction, 0x0891E32C) {
    const u32 pos = ctx.a0(), dir = ctx.a1(), key = ctx.a2(), shape = ctx.a3(), flags = ctx.t0();
    GuestFrame frame(ctx, 36);
    gcall<entry::basis_from_direction>(ctx, frame.base(), dir);
    ctx.v0() = gcall<entry::effect_create>(ctx, pos, frame.base(), key, shape, flags);
}

// The effect list's room test without a table argument (effect_table_has_room takes one).
GUEST_FUNCTION(effect_list_has_room, 0x08924BE0) {
    ctx.v0() = get(entry::effect_table, ktab::element_count) < ktab::SLOTS ? 1u : 0u;
}

GUEST_FUNCTION(effect_table_find, 0x089255F8) {
    ctx.v0() = gcall<entry::resreg_lookup>(ctx, entry::fxet_registry + resreg::BINDINGS, ctx.a0());
}

GUEST_FUNCTION(effect_base_construct, 0x0891CCC0) { base_construct(ctx, ctx.a0(), (u16)ctx.a1()); }
GUEST_FUNCTION(effect_base_destruct, 0x0891CDB4) { set(ctx.a0(), fxbase::vtable, entry::effect_base_vtable); }
GUEST_FUNCTION(effect_base_destruct_complete, 0x0891CDC4) { set(ctx.a0(), fxbase::vtable, entry::effect_base_vtable); }
GUEST_FUNCTION(effect_base_delete, 0x0891CDD4) {
    const u32 obj = ctx.a0();
    set(obj, fxbase::vtable, entry::effect_base_vtable);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// Arguments: the 328-byte object, then what effect_create takes (flags move to t1).
GUEST_REGION(effect_construct, 0x0891E390, 0x0891E52C, 0x0891E60C, 0x0891E7A0, 0x0891E7AC) {
    switch (GUEST_LABEL(effect_construct)) {
    case effect_construct_label::at_0891E390:
        construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), (u16)ctx.t1());
        break;
    // Points inside the construction (the emitter loop and the steps after it): which registers
    // hold the object, the definition, the loop's index and the instance basis there is not
    // known, so entering one is fatal.
    case effect_construct_label::at_0891E52C:
    case effect_construct_label::at_0891E60C:
    case effect_construct_label::at_0891E7A0:
    case effect_construct_label::at_0891E7AC:
        region_label_fatal(ctx, entry::effect_construct, entry);
    }
}

GUEST_REGION(effect_destruct, 0x0891E998, 0x0891E9FC, 0x0891EA14) {
    switch (GUEST_LABEL(effect_destruct)) {
    case effect_destruct_label::at_0891E998:
        destruct(ctx, ctx.a0());
        break;
    // Points inside the emitter loop and the release after it: the loop's index and the array in
    // hand are in registers not known here, so entering one is fatal.
    case effect_destruct_label::at_0891E9FC:
    case effect_destruct_label::at_0891EA14:
        region_label_fatal(ctx, entry::effect_destruct, entry);
    }
}

GUEST_REGION(effect_delete, 0x0891EA98, 0x0891EAFC, 0x0891EB14) {
    switch (GUEST_LABEL(effect_delete)) {
    case effect_delete_label::at_0891EA98: {
        const u32 obj = ctx.a0();
        destruct(ctx, obj);
        gcall<entry::cxx_operator_delete>(ctx, obj);
        break;
    }
    // Points inside its copy of the emitter loop: the loop's index and the array in hand are in
    // registers not known here, so entering one is fatal.
    case effect_delete_label::at_0891EAFC:
    case effect_delete_label::at_0891EB14:
        region_label_fatal(ctx, entry::effect_delete, entry);
    }
}

// Setters of one creator flag bit: any non-zero low byte in a1 sets it. At the second label of
// each, a0 still holds the object and v0 the new flag word (the routine has just computed it);
// the label's work is that store.
GUEST_REGION(effect_base_set_always_visible, 0x0891D548, 0x0891D558) {
    switch (GUEST_LABEL(effect_base_set_always_visible)) {
    case effect_base_set_always_visible_label::at_0891D548: set_flag(ctx.a0(), ctx.a1(), fxbase::ALWAYS_VISIBLE); break;
    case effect_base_set_always_visible_label::at_0891D558: set(ctx.a0(), fxbase::flags, (u16)ctx.v0()); break;
    }
}

GUEST_FUNCTION(effect_base_layer, 0x0891D568) {
    const u16 f = get(ctx.a0(), fxbase::flags);
    ctx.v0() = (f & fxbase::LAYER1) ? 1u : (f & fxbase::LAYER2) ? 2u : (f & fxbase::LAYER3) ? 3u : (f & fxbase::LAYER4) ? 4u : 0u;
}

GUEST_REGION(effect_base_set_layer2, 0x0891D5A0, 0x0891D5B0) {
    switch (GUEST_LABEL(effect_base_set_layer2)) {
    case effect_base_set_layer2_label::at_0891D5A0: set_flag(ctx.a0(), ctx.a1(), fxbase::LAYER2); break;
    case effect_base_set_layer2_label::at_0891D5B0: set(ctx.a0(), fxbase::flags, (u16)ctx.v0()); break;
    }
}

GUEST_REGION(effect_base_set_layer4, 0x0891D5C0, 0x0891D5D0) {
    switch (GUEST_LABEL(effect_base_set_layer4)) {
    case effect_base_set_layer4_label::at_0891D5C0: set_flag(ctx.a0(), ctx.a1(), fxbase::LAYER4); break;
    case effect_base_set_layer4_label::at_0891D5D0: set(ctx.a0(), fxbase::flags, (u16)ctx.v0()); break;
    }
}

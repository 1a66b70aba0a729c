// The 0x801d vehicle object: construction on the vehicle part and the two virtual bases, both
// destructors, the three part-model references its class names, the factory registry B reaches
// for the type, and the test of whether the player moves either stick.
#include "game/animation/skeletal/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"

using namespace vehicle_b;

namespace {
constexpr u32 PROP_PART_A = 0xCC663845u, PROP_PART_B = 0xCC663846u, PROP_PART_C = 0xCC663847u;
constexpr VOff after_build = 708_vb;  // () once the components are there

u32 vtt() { return entry::vehicle_b_vtt; }

void store_tables(u32 self) {
    set(self, world_obj::vtable, u32{entry::vehicle_b_vtable});
    set(self + MODEL_AT, mobj::vtable, u32{entry::vehicle_b_model_vtable});
    set(self + REPLICATED_AT, oroot::vtable, u32{entry::vehicle_b_replicated_vtable});
}

void own_defaults(u32 self) {
    set(self, idle_turn_time, 0.0f);
    for (u32 i = 0; i < 3; ++i) wr32(self + idle_turn_direction + 4 * i, rd32(entry::vec3_zero + 4 * i));
    set(self, idle_timer_a, entry::vehicle_b_idle_timer_a_start.get());
    set(self, idle_timer_b, entry::vehicle_b_idle_timer_b_start.get());
    set(self, aim_pitch, 0.0f);
    set(self, aim_pitch_rate, 0.0f);
    set(self, aim_flags, 0u);
    set(self, last_forward_x, 0.0f);
    set(self, last_forward_y, 0.0f);
    set(self, last_forward_z, entry::vehicle_b_forward_z_start.get());
    set(self, anim_state, 0u);
    set(self, part_model_a, 0u);
    set(self, part_model_b, 0u);
    set(self, part_model_c, 0u);
}

void construct(CpuContext& ctx, u32 self) {
    gcall<entry::replicated_base_ctor>(ctx, self + REPLICATED_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    gcall<entry::vehicle_base_init>(ctx, self, vtt() + VTT_VEHICLE);
    store_tables(self);
    own_defaults(self);
    set(self + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
    set(self + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
    set(self + MODEL_AT, mobj::model_locked, u8{1});
    gcall<entry::vehicle_b_table_add>(ctx, u32{entry::vehicle_b_table}, self);
}

void destroy(CpuContext& ctx, u32 self) {
    store_tables(self);  // what the steps below call through the tables reaches this class
    gcall<entry::vehicle_b_table_remove>(ctx, u32{entry::vehicle_b_table}, self);
    gcall<entry::vehicle_base_dtor>(ctx, self, vtt() + VTT_VEHICLE);
    gcall<entry::model_object_dtor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    replicated_base_teardown(ctx, self + REPLICATED_AT);
}

u32 part_ref(CpuContext& ctx, u32 self, u32 hash) {
    const u32 record = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(self));
    return gcall<entry::param_get_ref>(ctx, record, hash, 0u);
}

u32 component(CpuContext& ctx, const GuestEntry& ctor, u32 host) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
    gcall_addr(ctx, ctor.addr, c, host);
    return c;
}

u32 create(CpuContext& ctx, u32 creation) {
    const u32 self = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::vehicle_b_init>(ctx, self);
    gcall_virtual(ctx, self, controllable::vslot::read_creation, creation);
    const u32 model = controllable::model_base_of(self);
    gcall<entry::model_object_sync_transform>(ctx, model);
    const u32 replicated = controllable::id_base_of(self);
    // A key the creation record brought stays.
    if (get(replicated, oroot::ref_name) == 0)
        set(replicated, oroot::ref_name, gcall<entry::modelcomp_get_key>(ctx, model + mobj::model));
    gcall<entry::ref_resolve_call>(ctx, replicated);
    // Only a class that names a halt clip stops and levels by components.
    const u32 host = get(self, controllable::components);
    if (gcall<entry::vehicle_class_int_a>(ctx, self) != 0 && host != 0) {
        component(ctx, entry::vehicle_halt_component_init, host);
        component(ctx, entry::vehicle_level_component_init, host);
    }
    gcall_virtual(ctx, self, after_build);
    return replicated;
}
}  // namespace

// a0 a block of 1544 bytes: a 0x801d vehicle is built in it and joins the table of its type.
GUEST_FUNCTION(vehicle_b_init, 0x08A50254) { construct(ctx, ctx.a0()); }

// a0 vehicle: destroyed in place.
GUEST_FUNCTION(vehicle_b_dtor, 0x08A50384) { destroy(ctx, ctx.a0()); }

// a0 vehicle: destroyed, then its block goes back.
GUEST_FUNCTION(vehicle_b_delete, 0x08A50434) {
    const u32 self = ctx.a0();
    destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 vehicle; v0 the resource key of one of its three part models (0 without one or without a
// class record).
GUEST_FUNCTION(vehicle_b_class_ref_a, 0x08A504EC) { ctx.v0() = part_ref(ctx, ctx.a0(), PROP_PART_A); }
GUEST_FUNCTION(vehicle_b_class_ref_b, 0x08A50524) { ctx.v0() = part_ref(ctx, ctx.a0(), PROP_PART_B); }
GUEST_FUNCTION(vehicle_b_class_ref_c, 0x08A5055C) { ctx.v0() = part_ref(ctx, ctx.a0(), PROP_PART_C); }

// a0 creation argument (the creation message); v0 the new vehicle's replicated part. Both later
// labels resume with the new object in a register nothing names.
GUEST_REGION(vehicle_b_create, 0x08A50594, 0x08A505F8, 0x08A50624) {
    using L = vehicle_b_create_label;
    switch (const L at = GUEST_LABEL(vehicle_b_create)) {
    case L::at_08A50594:
        ctx.v0() = create(ctx, ctx.a0());
        break;
    case L::at_08A505F8:
    case L::at_08A50624:
        label_fatal(ctx, at);
    }
}

// a0 vehicle; v0 1 while either stick axis is deflected, else 0 (also without a mapping).
GUEST_REGION(vehicle_b_stick_active, 0x08A50698, 0x08A5071C) {
    using L = vehicle_b_stick_active_label;
    switch (const L at = GUEST_LABEL(vehicle_b_stick_active)) {
    case L::at_08A50698:
        ctx.v0() = flyer::stick_active(ctx, ctx.a0());
        break;
    case L::at_08A5071C:  // the return: the answer is in s1
        (void)at;
        ctx.v0() = ctx.r[R_S1];
        break;
    }
}

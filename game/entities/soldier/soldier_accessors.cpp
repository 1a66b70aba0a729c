// The soldier factory the type registry calls, and the soldier's small state answers: its
// rotation and aim matrices, the current carried item and a few of its values, its definition's
// two animation tables, a named model point and two readings of its model's ground.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr VOff READ_CREATION = controllable::vslot::read_creation;
constexpr VOff RESERVE_MAX = controllable::vslot::reserve_max;
constexpr VOff COMPONENT_FINISHED = controllable::vslot::component_finished;
constexpr VOff POSITION = controllable::vslot::position;
constexpr VOff MODEL_INSTANCE = 80_vb;  // on the model part: () -> its ModelInstance, 0: none
constexpr u32 NAMED_POINT = 0x0030CDE0u;
constexpr u32 ANY_NODE = 0xFFFFFFFFu;
constexpr u32 ANIMS_A_KEY = 0xA3CA9CE9u, ANIMS_A_DEFAULT = 0x73C5D18Au;
constexpr u32 ANIMS_B_KEY = 0x57989312u, ANIMS_B_DEFAULT = 0xB267226Bu;
constexpr Field<u32, 88> anims_a;
constexpr Field<u32, 92> anims_b;
constexpr Field<u16, 130> component_word130;  // of the active action component: bit 0 gives the rotation
constexpr Field<u32, 80> active_component;    // of the component holder
constexpr Field<u32, 8> model_pose_owner;     // of the model part: what the pose refresh works on
constexpr u32 NO_ITEM_ID = 999;

// The carried items' parts this file reads.
constexpr u32 SECONDARY = 48;
constexpr u32 SECONDARY_COUNT = (120 - SECONDARY) / 4;  // the room up to the index bytes
constexpr Field<u8, 121> current_secondary;
constexpr Field<u8, 122> primary_carried;
constexpr Field<u32, 0> item_kind;
constexpr Field<float, 76> item_cooldown_left;
constexpr Field<float, 100> item_cooldown_length;
constexpr Field<i32, 112> item_divisor;
constexpr Field<u32, 116> item_word116;
constexpr Field<i32, 120> item_dividend;
constexpr Field<float, 144> item_fill;
constexpr Field<float, 148> item_fill_max;
constexpr Field<float, 160> item_scaled;
constexpr Field<u32, 340> item_id;
constexpr Field<u8, 522> item_flag_byte;
constexpr u8 ITEM_SINGLE_FLAG = 1u << 3;

bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

// The current primary item, 0: none. The index byte is replicated state, so an index past the
// twelve slots means no item.
u32 current_item(u32 self) {
    const u32 r = get(self, carried_items);
    const u32 i = get(r, items::current_primary);
    return i < items::primary_count ? rd32(r + items::primary + 4 * i) : 0u;
}
u32 secondary_item(u32 self) {
    const u32 r = get(self, carried_items);
    const u32 i = get(r, current_secondary);
    return i < SECONDARY_COUNT ? rd32(r + SECONDARY + 4 * i) : 0u;
}
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Whether a remote soldier is near enough to some view for its model to matter.
bool seen(CpuContext& ctx, u32 self, float radius) {
    if (local(self)) return true;
    return gcall<entry::view_point_within_range>(ctx, gcall_virtual(ctx, self, POSITION), 1u, radius) != 0;
}
u32 model_instance(CpuContext& ctx, u32 self) {
    const u32 part = controllable::model_base_of(self);
    return gcall_virtual(ctx, part, MODEL_INSTANCE);
}
}  // namespace

// a0 = what the creation message hands over; v0 = the replicated part of the soldier made.
GUEST_REGION(soldier_create, 0x08A263A8, 0x08A263E4, 0x08A2646C) {
    using L = soldier_create_label;
    switch (GUEST_LABEL(soldier_create)) {
    case L::at_08A263A8: break;
    case L::at_08A263E4:  // the common return: v0 is set
        return;
    case L::at_08A2646C:  // a0 = the soldier: its replicated part is the answer
        ctx.v0() = controllable::id_base_of(ctx.a0());
        return;
    }
    const u32 arg = ctx.a0();
    const u32 self = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::soldier_init>(ctx, self);
    gcall_virtual(ctx, self, READ_CREATION, arg);
    const float a = gcall_virtual_f(ctx, self, RESERVE_MAX);
    const float b = gcall_virtual_f(ctx, self, RESERVE_MAX);
    set(self, controllable::reserve, b < a ? b : a);
    gcall<entry::ref_resolve_call>(ctx, controllable::id_base_of(self));
    if (local(self)) gcall_virtual(ctx, self, COMPONENT_FINISHED, 1u);
    ctx.v0() = controllable::id_base_of(self);
}

GUEST_FUNCTION(soldier_clear_flag_4000, 0x08A250A4) {
    const u32 self = ctx.a0();
    set(self, state_flags, get(self, state_flags) & ~FLAG_14);
    ctx.v0() = get(self, state_flags);
}

GUEST_FUNCTION(soldier_uncontrolled_check, 0x08A25274) {
    const u32 self = ctx.a0();
    ctx.v0() = gcall<entry::no_player_controller>(ctx, self) != 0 && (get(self, state_flags) & FLAG_15) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(soldier_return_false, 0x08A25C74) { ctx.v0() = 0; }

// v0 nine floats by rows: the active component's or the base's rotation, or the heading once
// the network state is ready and no sequence runs.
GUEST_REGION(soldier_get_rotation, 0x08A2599C, 0x08A259E0) {
    using L = soldier_get_rotation_label;
    switch (const L at = GUEST_LABEL(soldier_get_rotation)) {
    case L::at_08A2599C: break;
    case L::at_08A259E0:  // the base call: which registers it reads is not known
        label_fatal(ctx, at);
        return;
    }
    const u32 self = ctx.a0();
    if (gcall<entry::part64_active>(ctx, self) != 0) {
        const u32 c = get(get(self, controllable::components), active_component);
        if ((get(c, component_word130) & 1u) != 0) return void(ctx.v0() = gcall<entry::controllable_rotation>(ctx, self));
    }
    if ((get(self, controllable::control_flags) & controllable::NET_STATE_READY) != 0 && gcall<entry::word432_set>(ctx, self) == 0)
        return void(ctx.v0() = self + heading);
    ctx.v0() = gcall<entry::controllable_rotation>(ctx, self);
}

// v0 the aim matrix; a remote soldier's model pose is refreshed once per frame first.
GUEST_FUNCTION(soldier_get_aim_matrix, 0x08A25A18) {
    const u32 self = ctx.a0();
    if (!local(self) && get(self, refresh_frame) != entry::frame_count.get()) {
        gcall<entry::object_pose_refresh>(ctx, get(controllable::model_base_of(self), model_pose_owner));
        set(self, refresh_frame, entry::frame_count.get());
    }
    ctx.v0() = self + aim_matrix;
}

GUEST_FUNCTION(soldier_read_definition_records, 0x08A2E0C8) {
    const u32 self = ctx.a0();
    const u32 def = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(self));
    set(self, anims_a, gcall<entry::record68_find_or_default>(ctx, gcall<entry::param_get_ref>(ctx, def, ANIMS_A_KEY, ANIMS_A_DEFAULT)));
    set(self, anims_b, gcall<entry::record68_find_or_default>(ctx, gcall<entry::param_get_ref>(ctx, def, ANIMS_B_KEY, ANIMS_B_DEFAULT)));
}

// v0 1 when the soldier carries exactly one primary item and it has the flag bit.
GUEST_REGION(soldier_item_single_flag, 0x08A25E00, 0x08A25E1C) {
    using L = soldier_item_single_flag_label;
    switch (GUEST_LABEL(soldier_item_single_flag)) {
    case L::at_08A25E00: break;
    case L::at_08A25E1C:  // the return: v0 holds the answer
        return;
    }
    const u32 self = ctx.a0();
    if (get(self, carried_items) == 0) return void(ctx.v0() = 0);
    const u32 item = current_item(self);
    ctx.v0() = get(get(self, carried_items), primary_carried) == 1 && item != 0 &&
                       (get(item, item_flag_byte) & ITEM_SINGLE_FLAG) != 0
                   ? 1u
                   : 0u;
}

GUEST_FUNCTION(soldier_item_word116, 0x08A25E50) {
    const u32 item = current_item(ctx.a0());
    ctx.v0() = item != 0 ? get(item, item_word116) : 0u;
}

// The quotient truncates toward zero; a zero divisor leaves the dividend, and the one overflowing
// case gives the dividend as the guest's divide leaves it.
GUEST_FUNCTION(soldier_item_count_quotient, 0x08A25E78) {
    const u32 item = current_item(ctx.a0());
    if (item == 0) return void(ctx.v0() = 0);
    const i32 n = get(item, item_dividend), d = get(item, item_divisor);
    if (d == 0 || (d == -1 && n == INT32_MIN)) return void(ctx.v0() = (u32)n);
    ctx.v0() = (u32)(n / d);
}

namespace {
u32 kind_is(u32 self, u32 kind) {
    const u32 item = current_item(self);
    return item != 0 && get(item, item_kind) == kind ? 1u : 0u;
}
}  // namespace

GUEST_FUNCTION(soldier_item_kind_is_2, 0x08A25EB4) { ctx.v0() = kind_is(ctx.a0(), 2); }
GUEST_FUNCTION(soldier_item_kind_is_4, 0x08A25EE4) { ctx.v0() = kind_is(ctx.a0(), 4); }
GUEST_FUNCTION(soldier_item_kind_is_6, 0x08A25F14) { ctx.v0() = kind_is(ctx.a0(), 6); }
GUEST_FUNCTION(soldier_secondary_item, 0x08A25F44) { ctx.v0() = secondary_item(ctx.a0()); }
GUEST_FUNCTION(soldier_current_item, 0x08A25F5C) { ctx.v0() = current_item(ctx.a0()); }

GUEST_FUNCTION(soldier_current_item_id, 0x08A25F74) {
    const u32 item = current_item(ctx.a0());
    ctx.v0() = item != 0 ? get(item, item_id) : NO_ITEM_ID;
}

GUEST_FUNCTION(soldier_item_fill_fraction, 0x08A25F9C) {
    const u32 item = current_item(ctx.a0());
    const float m = entry::soldier_fill_full.get();
    if (item == 0) return ctx.setf(0, 0.0f);
    if (get(item, item_fill_max) <= 0.0f) return ctx.setf(0, m);
    ctx.setf(0, clamp(get(item, item_fill) / get(item, item_fill_max), 0.0f, m));
}

GUEST_FUNCTION(soldier_item_scaled_value, 0x08A26018) {
    const u32 item = current_item(ctx.a0());
    if (item == 0) return ctx.setf(0, 0.0f);
    ctx.setf(0, clamp(entry::soldier_item_scale.get() * get(item, item_scaled), 0.0f, entry::soldier_item_scale_limit.get()));
}

GUEST_FUNCTION(soldier_item_recovery_fraction, 0x08A2607C) {
    const u32 item = current_item(ctx.a0());
    const float n = entry::soldier_recovery_full.get();
    if (item == 0) return ctx.setf(0, 0.0f);
    const float length = get(item, item_cooldown_length);
    if (length <= 0.0f) return ctx.setf(0, n);
    ctx.setf(0, clamp(n - get(item, item_cooldown_left) / length, 0.0f, n));
}

// a1 out: the soldier's position, or the named model point when the model can answer (v0 1).
GUEST_FUNCTION(soldier_named_point_position, 0x08A260FC) {
    const u32 self = ctx.a0(), out = ctx.a1();
    vec3_put(out, vec3_at(gcall_virtual(ctx, self, POSITION)));
    const u32 comp = controllable::model_base_of(self) + mobj::model;
    ctx.v0() = gcall<entry::modelcomp_query_bone>(ctx, comp, NAMED_POINT, out, 0u, 1u, ANY_NODE) != 0 ? 1u : 0u;
}

// v0 the low byte of the ground surface's record word +28; 0 for a far remote soldier, without a
// model or without a record.
GUEST_REGION(soldier_model_state_flag, 0x08A26240, 0x08A262D0) {
    using L = soldier_model_state_flag_label;
    switch (GUEST_LABEL(soldier_model_state_flag)) {
    case L::at_08A26240: break;
    case L::at_08A262D0:  // the return after the byte read
        return;
    }
    const u32 self = ctx.a0();
    if (!seen(ctx, self, entry::soldier_state_view_range.get())) return void(ctx.v0() = 0);
    const u32 m = model_instance(ctx, self);
    if (m == 0) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::idrec_lookup>(ctx, gcall<entry::model_instance_ground_surface>(ctx, m, 0u));
    ctx.v0() = rec != 0 ? (rd32(rec + 28) & 0xFFu) : 0u;
}

// v0 the model's ground vector, or for a far remote soldier (or one without a model) the static
// default vector, built on first use.
GUEST_REGION(soldier_model_motion_vector, 0x08A262E8, 0x08A26360) {
    using L = soldier_model_motion_vector_label;
    switch (GUEST_LABEL(soldier_model_motion_vector)) {
    case L::at_08A262E8: break;
    case L::at_08A26360:  // the return after the model's answer
        return;
    }
    const u32 self = ctx.a0();
    if (seen(ctx, self, entry::soldier_motion_view_range.get()))
        if (const u32 m = model_instance(ctx, self))
            return void(ctx.v0() = gcall<entry::model_instance_ground_vector>(ctx, m, 0u));
    if (entry::soldier_default_motion_built.get() == 0) {
        entry::soldier_default_motion_built.set(u8{1});
        vec3_put(entry::soldier_default_motion, Vec3{0.0f, entry::soldier_default_motion_y.get(), 0.0f});
    }
    ctx.v0() = entry::soldier_default_motion;
}

// f12 elapsed time.
GUEST_FUNCTION(soldier_tick_item_timers, 0x08A28004) {
    gcall<entry::carried_items_advance_timers>(ctx, get(ctx.a0(), carried_items), ctx.getf(12));
}

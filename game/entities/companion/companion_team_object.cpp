// The team object a vehicle carries when its class asks for one: a replicated object that shows
// the vehicle's team, made on the first frame the vehicle can be used, hung on the vehicle's
// body at a mount point, switched on and off with the vehicle's usability, and let go when the
// vehicle is cleaned up or destroyed. Beside it, the four class reads that feed it.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 A_HAS_TEAM_OBJECT = 1u << 1;     // of flags_a
constexpr u32 A_TEAM_OBJECT_HUNG = 1u << 9;
constexpr u32 B_STARFIGHTER_READY = 1u << 3;   // of flags_b
constexpr u32 C_OUT_OF_PLAY = 1u << 0;         // of flags_c
constexpr u16 STARFIGHTER_TYPE = 0x8004;

constexpr u32 P_TEAM = 0xBEEB1A1Cu, P_OBJECT_REF = 0xAF9C6A65u;
constexpr u32 P_SHAPE = 0xFD909268u, P_SHAPE_B = 0xFD886EFCu;
constexpr u32 P_MOUNT = 0xD0EFB265u, P_MOUNT_FALLBACK = 0x077B5978u;
constexpr u32 P_FLAG_D = 0xE6DC15D2u;
constexpr u32 TEAM_NONE = 4, TEAM_ANY = 1;
constexpr u32 TEAM_OBJECT_SIZE = 320;
constexpr u32 TEAM_OBJECT_MARK = 0x780E56C7u;
constexpr u32 TEAM_OBJECT_START_BITS = 5;

// The team object's words.
constexpr Field<u32, 8> y_ref;
constexpr Field<u32, 12> y_mark;
constexpr Field<u32, 176> y_bits;
// Its simulation part's.
constexpr Field<u32, 8> sim_state;
constexpr Field<u32, 16> sim_shape;
constexpr Field<u32, 20> sim_shape_b;
constexpr u32 SIM_HAS_SHAPE = 1u << 10;

constexpr Field<float, 40> hit_points;
constexpr VOff VT_ROOT_LIVE = 60_vb;
constexpr VOff VT_PLACE = 16_vb;
constexpr VOff VT_SIM_ROTATION = 24_vb;

u32 class_table(u32 v) { return get(v, vc::properties); }
u32 find_q(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, SKIP_REMOVED); }
u32 ref_or(CpuContext& ctx, u32 v, u32 hash, u32 fallback) {
    return gcall<entry::param_get_ref>(ctx, class_table(v), hash, fallback);
}
u32 shape_ref(CpuContext& ctx, u32 v) { return ref_or(ctx, v, P_SHAPE, get(sim_part(v), sim_shape)); }
u32 shape_ref_b(CpuContext& ctx, u32 v) { return ref_or(ctx, v, P_SHAPE_B, get(sim_part(v), sim_shape_b)); }
u32 mount_ref(CpuContext& ctx, u32 v) { return ref_or(ctx, v, P_MOUNT, ref_or(ctx, v, P_MOUNT_FALLBACK, 0u)); }

void attach(CpuContext& ctx, u32 v) {
    const u32 id = get(v, vc::switched_object);
    if (id == NONE || body_of(v) == 0 || (get(v, vc::flags_a) & A_TEAM_OBJECT_HUNG) != 0) return;
    const u32 y = find_q(ctx, id);
    if (y == 0 || body_of(y) == 0) return;
    // The mount point first, then the link that uses it.
    const u32 mount = mount_ref(ctx, v);
    gcall<entry::sim_object_link_update_a>(ctx, sim_part(y), vc::own_id(v), mount, 0u);
    set(v, vc::flags_a, get(v, vc::flags_a) | A_TEAM_OBJECT_HUNG);
}

void create(CpuContext& ctx, u32 v) {
    if (get(v, vc::switched_object) != NONE || (get(v, vc::flags_a) & A_HAS_TEAM_OBJECT) == 0) return;
    const u32 team = gcall<entry::param_get_word>(ctx, class_table(v), P_TEAM, TEAM_NONE);
    const u32 made = gcall<entry::cxx_operator_new>(ctx, TEAM_OBJECT_SIZE);  // never 0: a failure is fatal
    gcall<entry::team_object_ctor>(ctx, made, NONE);
    const u32 y = find_q(ctx, get(object_part(made), oroot::id));
    if (y == 0) return;  // the constructor lists it; a missing one leaves nothing to set up
    set(v, vc::switched_object, get(object_part(y), oroot::id));
    const u32 at = gcall_virtual(ctx, sim_part(v), VT_SIM_POSITION);
    const u32 rot = gcall_virtual(ctx, sim_part(v), VT_SIM_ROTATION);
    gcall_virtual(ctx, y, VT_PLACE, at, rot, 0u);
    gcall<entry::side_object_init>(ctx, y, gcall<entry::team_to_side>(ctx, team));
    const u32 own_team = gcall<entry::object_team_get>(ctx, object_part(v), TEAM_ANY);
    gcall<entry::object_team_set>(ctx, object_part(y), own_team);
    const u32 ys = sim_part(y);
    set(ys, sim_shape, shape_ref(ctx, v));
    set(ys, sim_shape_b, shape_ref_b(ctx, v));
    set(ys, sim_state, get(ys, sim_shape) != 0 ? get(ys, sim_state) | SIM_HAS_SHAPE : get(ys, sim_state) & ~SIM_HAS_SHAPE);
    gcall<entry::sim_object_shape_update>(ctx, ys);
    set(y, y_ref, gcall<entry::param_get_ref>(ctx, class_table(v), P_OBJECT_REF, 0u));
    set(y, y_mark, TEAM_OBJECT_MARK);
    set(v, vc::flags_a, get(v, vc::flags_a) & ~A_TEAM_OBJECT_HUNG);
    attach(ctx, v);
    set(y, y_bits, get(y, y_bits) | TEAM_OBJECT_START_BITS);
    gcall<entry::team_object_register>(ctx, get(v, vc::switched_object));
    gcall<entry::team_counts_update>(ctx);
}

bool usable(CpuContext& ctx, u32 v) {
    if ((get(v, vc::flags_c) & C_OUT_OF_PLAY) != 0) return false;
    if (!(get(sim_part(v), hit_points) > 0.0f)) return false;  // not above 0, NaN included
    if (gcall_virtual(ctx, object_part(v), VT_ROOT_LIVE) == 0) return false;
    return get(object_part(v), oroot::type_id) != STARFIGHTER_TYPE || (get(v, vc::flags_b) & B_STARFIGHTER_READY) != 0;
}

void switch_object(CpuContext& ctx, u32 v, u32 on) {
    if (const u32 y = find_q(ctx, get(v, vc::switched_object))) gcall<entry::object_set_state_bit>(ctx, object_part(y), on);
}

void step(CpuContext& ctx, u32 v) {
    if ((get(v, vc::flags_a) & A_HAS_TEAM_OBJECT) == 0) return;
    if (!usable(ctx, v)) {
        switch_object(ctx, v, 0u);
        return;
    }
    create(ctx, v);
    attach(ctx, v);
    switch_object(ctx, v, 1u);
}

void release(CpuContext& ctx, u32 v) {
    const u32 id = get(v, vc::switched_object);
    if (id == NONE || (get(v, vc::flags_a) & A_HAS_TEAM_OBJECT) == 0) return;
    const u32 y = find_q(ctx, id);
    if (y == 0) return;
    if ((get(v, vc::flags_a) & A_TEAM_OBJECT_HUNG) != 0) gcall<entry::sim_object_link_update_b>(ctx, sim_part(y));
    gcall<entry::object_set_state_bit>(ctx, object_part(y), 0u);
    gcall<entry::object_msg2_apply_and_post>(ctx, object_part(y));
    gcall<entry::team_object_unregister>(ctx, id);
    set(v, vc::switched_object, NONE);
    set(v, vc::flags_a, get(v, vc::flags_a) & ~A_TEAM_OBJECT_HUNG);
}
}  // namespace

// Each getter: a0 the vehicle companion; v0 the class's answer or its fallback.
GUEST_FUNCTION(companion_vehicle_flag_d, 0x08A7EF18) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, class_table(ctx.a0()), P_FLAG_D, 0u) != 0 ? 1u : 0u;
}
GUEST_FUNCTION(companion_team_object_shape_ref, 0x08A7EF40) { ctx.v0() = shape_ref(ctx, ctx.a0()); }
GUEST_FUNCTION(companion_team_object_shape_ref_b, 0x08A7EF78) { ctx.v0() = shape_ref_b(ctx, ctx.a0()); }
GUEST_FUNCTION(companion_team_object_mount_ref, 0x08A7EFB0) { ctx.v0() = mount_ref(ctx, ctx.a0()); }

// a0 vehicle companion, each frame. At the first label a1 holds the id to look up; at the other
// a0 and a1 are the state-bit call's arguments.
GUEST_REGION(companion_team_object_step, 0x08A7EFF8, 0x08A7F04C, 0x08A7F06C) {
    using L = companion_team_object_step_label;
    switch (GUEST_LABEL(companion_team_object_step)) {
    case L::at_08A7EFF8:
        step(ctx, ctx.a0());
        break;
    case L::at_08A7F04C:
        if (const u32 y = find_q(ctx, ctx.a1())) gcall<entry::object_set_state_bit>(ctx, object_part(y), 0u);
        break;
    case L::at_08A7F06C:
        gcall<entry::object_set_state_bit>(ctx, ctx.a0(), ctx.a1());
        break;
    }
}

// a0 vehicle companion. The first label is the epilogue; at the other the new object lives in a
// saved register.
GUEST_REGION(companion_team_object_create, 0x08A7F1D8, 0x08A7F204, 0x08A7F364) {
    using L = companion_team_object_create_label;
    switch (const L at = GUEST_LABEL(companion_team_object_create)) {
    case L::at_08A7F1D8:
        create(ctx, ctx.a0());
        break;
    case L::at_08A7F204:
        break;
    case L::at_08A7F364:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion. The label is the epilogue.
GUEST_REGION(companion_team_object_attach, 0x08A7F10C, 0x08A7F15C) {
    switch (GUEST_LABEL(companion_team_object_attach)) {
    case companion_team_object_attach_label::at_08A7F10C:
        attach(ctx, ctx.a0());
        break;
    case companion_team_object_attach_label::at_08A7F15C:
        break;
    }
}

// a0 vehicle companion. Two labels are the epilogue; at the third the object lives in a saved
// register.
GUEST_REGION(companion_team_object_release, 0x08A7F3E4, 0x08A7F420, 0x08A7F424, 0x08A7F458) {
    using L = companion_team_object_release_label;
    switch (const L at = GUEST_LABEL(companion_team_object_release)) {
    case L::at_08A7F3E4:
        release(ctx, ctx.a0());
        break;
    case L::at_08A7F420:
    case L::at_08A7F424:
        break;
    case L::at_08A7F458:
        label_fatal(ctx, at);
    }
}

// What a companion reads from its property tables when it is set up: the root companion's own
// few values (its shape from its definition, two references and three tunings from the placed
// instance), the vehicle companion's class values on top of those, the vehicle's one tuning
// taken from its model's clip table, and two small methods every companion class shares.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace companion;
namespace vc = vehicle_companion;

namespace {
// The simulation part's shape words and the bit that says it has a shape.
constexpr Field<u32, 8> sim_state;
constexpr Field<u32, 16> sim_shape;
constexpr Field<u32, 20> sim_shape_b;
constexpr Field<float, 44> sim_health_max;
constexpr u32 SIM_HAS_SHAPE = 1u << 10;
// The root companion's tunings.
constexpr Field<u32, 164> ref_a;
constexpr Field<u32, 168> ref_b;
constexpr Field<float, 172> tuning_b;
constexpr Field<float, 176> tuning_a;
constexpr Field<float, 180> tuning_c;
constexpr u32 F_TUNING_FLAG = 1u << 2;
// The vehicle companion's class values.
constexpr Field<u32, 340> class_ref_a;
constexpr Field<u32, 348> class_ref_c;
constexpr Field<u32, 352> class_ref_d;
constexpr Field<u32, 356> class_ref_e;
constexpr u32 A_HIDES_OCCUPANT = 1u << 0, A_HAS_TEAM_OBJECT = 1u << 1, A_FLAG_12 = 1u << 12, A_KIND_FLAG = 1u << 20;
constexpr u32 C_OUT_OF_PLAY = 1u << 0, C_FLAG_9 = 1u << 9;
constexpr u32 KIND_FOLLOWS_PLAY = 0x3FBE8126u, KIND_ALWAYS = 0xF5ECFC51u;
constexpr u32 TUNABLE_VALUE_SIZE = 112;
constexpr Field<float, 20> tunable_value;  // of the keyed value record

constexpr VOff VT_LOGIC_READ = 24_vb;       // the logic node's: a1 the table
constexpr VOff VT_CREATE_BODY = 104_vb;
constexpr VOff VT_TUNABLE = 196_vb;         // the vehicle companion's own tuning read

u32 set_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

void read_shape(CpuContext& ctx, u32 q) {
    const u32 def = gcall<entry::ref_resolve>(ctx, object_part(q));
    const u32 sim = sim_part(q);
    const u32 shape = gcall<entry::param_get_ref>(ctx, def, 0x0035E57Du, 0u);
    set(sim, sim_shape, shape);
    set(sim, sim_shape_b, 0u);
    set(sim, sim_state, set_bit(get(sim, sim_state), SIM_HAS_SHAPE, shape != 0));
    gcall<entry::sim_object_shape_update>(ctx, sim);
}

void create_body_if_missing(CpuContext& ctx, u32 q) {
    if (body_of(q) == 0) gcall_virtual(ctx, q, VT_CREATE_BODY);
}

// The placed instance's values; a missing float or flag keeps what the companion held.
void read_instance(CpuContext& ctx, u32 q, u32 t) {
    set(q, ref_a, gcall<entry::param_get_ref>(ctx, t, 0x3149DE91u, 0u));
    set(q, ref_b, gcall<entry::param_get_ref>(ctx, t, 0x4BF8E150u, 0u));
    set(q, tuning_a, gcall_f<entry::param_get_float>(ctx, t, 0xEB313190u, get(q, tuning_a)));
    set(q, tuning_b, gcall_f<entry::param_get_float>(ctx, t, 0xE5B00E9Au, get(q, tuning_b)));
    set(q, tuning_c, gcall_f<entry::param_get_float>(ctx, t, 0xD5AE3616u, get(q, tuning_c)));
    const bool had = (get(q, flags) & F_TUNING_FLAG) != 0;
    const bool on = gcall<entry::param_get_bool>(ctx, t, 0x1A6E1C4Fu, had ? 1u : 0u) != 0;
    set(q, flags, set_bit(get(q, flags), F_TUNING_FLAG, on));
    create_body_if_missing(ctx, q);
}

void read_root(CpuContext& ctx, u32 q, u32 t) {
    read_shape(ctx, q);
    if (const u32 node = get(q, logic_node)) gcall_virtual(ctx, node, VT_LOGIC_READ, t);
    read_instance(ctx, q, t);
}

u32 class_bool(CpuContext& ctx, u32 table, u32 hash, u32 fallback) {
    return gcall<entry::param_get_bool>(ctx, table, hash, fallback) != 0 ? 1u : 0u;
}

void read_vehicle(CpuContext& ctx, u32 v, u32 t) {
    set(v, vc::properties, 0u);
    const u32 root = object_part(v);
    gcall<entry::registry_find>(ctx, get(root, oroot::ref_category), get(root, oroot::ref_name), v + vc::properties.offset);
    read_root(ctx, v, t);
    const u32 table = get(v, vc::properties), sim = sim_part(v);
    const float hp = gcall_f<entry::param_get_float>(ctx, table, 0xB735025Cu, entry::vehicle_hit_points_default.get());
    gcall<entry::object_float40_set>(ctx, sim, hp);
    set(sim, sim_health_max, gcall_f<entry::param_get_float>(ctx, table, 0xB735025Cu, entry::vehicle_hit_points_default.get()));
    set(v, vc::damage_rate, gcall_f<entry::param_get_float>(ctx, table, 0xBDAF8554u, 0.0f));
    set(v, class_ref_a, gcall<entry::param_get_ref>(ctx, table, 0x47096C11u, 0u));
    u32 a = get(v, vc::flags_a);
    a = set_bit(a, A_HIDES_OCCUPANT, class_bool(ctx, table, 0x65DA0B55u, 1u) != 0);
    a = set_bit(a, A_HAS_TEAM_OBJECT, class_bool(ctx, table, 0xE6DC15D2u, 0u) != 0);
    a = set_bit(a, A_FLAG_12, class_bool(ctx, table, 0x6C819C3Fu, 0u) != 0);
    const u32 kind = gcall<entry::param_get_ref>(ctx, table, 0xA25F3BB9u, 0u);
    const bool kind_bit = kind == KIND_FOLLOWS_PLAY ? (get(v, vc::flags_c) & C_OUT_OF_PLAY) == 0 : kind == KIND_ALWAYS;
    set(v, vc::flags_a, set_bit(a, A_KIND_FLAG, kind_bit));
    set(v, class_ref_c, gcall<entry::param_get_ref>(ctx, table, 0xB11C9828u, 0u));
    set(v, class_ref_d, gcall<entry::param_get_ref>(ctx, table, 0x8703A534u, 0u));
    const u32 flags_c = get(v, vc::flags_c);
    const bool can_enter = class_bool(ctx, table, 0xA048A140u, 1u) != 0;
    set(v, vc::flags_c, set_bit(flags_c, C_FLAG_9, can_enter));
    set(v, class_ref_e, gcall<entry::param_get_ref>(ctx, table, 0x00337A8Bu, 0u));
}

// A ring member asks its head; otherwise the clip table of the model the controllable vehicle
// names gives the value, on top of a base.
float vehicle_tuning(CpuContext& ctx, u32 v) {
    const u32 head = get(v, vc::ring_head);
    if (head != vc::own_id(v))
        if (const u32 h = vc::find_member(head)) return gcall_virtual_f(ctx, h, VT_TUNABLE);
    const u32 m = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, vc::own_id(v), 1u);
    if (m != 0 && gcall<entry::vehicle_base_has_tunables>(ctx, m) != 0) {
        const u32 key = gcall<entry::vehicle_base_tunable_key>(ctx, m);
        const u32 tree = entry::current_model_registry.get();
        const u32 value = key != 0 && tree != 0 ? ktree_find_value(tree, key, TUNABLE_VALUE_SIZE, true) : 0u;
        if (value != 0) return entry::vehicle_tunable_base.get() + get(value, tunable_value);
    }
    return entry::companion_float_default.get();
}
}  // namespace

// a0 companion, a1 the placed instance's table. The first label stores the shape bit with
// nothing the routine names in hand; the second runs the instance reads (a0 companion, a1
// table) for a caller that did the first steps itself.
GUEST_REGION(companion_read_properties, 0x08A9116C, 0x08A911C8, 0x08A911E8) {
    using L = companion_read_properties_label;
    switch (const L at = GUEST_LABEL(companion_read_properties)) {
    case L::at_08A9116C:
        read_root(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A911E8:
        read_instance(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A911C8:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, a1 the placed instance's table. Both labels resume with the companion
// and the flag word in registers the routine does not name.
GUEST_REGION(companion_vehicle_read_properties, 0x08A80394, 0x08A80488, 0x08A8051C) {
    using L = companion_vehicle_read_properties_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_read_properties)) {
    case L::at_08A80394:
        read_vehicle(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A80488:
    case L::at_08A8051C:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion; f0 the tuning. The first two labels are epilogues with f0 in place; the
// third holds the value record in a register nothing names.
GUEST_REGION(companion_vehicle_tunable_float, 0x08A80250, 0x08A802B4, 0x08A802B8, 0x08A8035C) {
    using L = companion_vehicle_tunable_float_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_tunable_float)) {
    case L::at_08A80250:
        ctx.setf(0, vehicle_tuning(ctx, ctx.a0()));
        break;
    case L::at_08A802B4:
    case L::at_08A802B8:
        break;
    case L::at_08A8035C:
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(companion_default_float, 0x08A914C4) { ctx.setf(0, entry::companion_float_default.get()); }

// a0 companion. The label is the epilogue.
GUEST_REGION(companion_create_body_if_missing, 0x08A914D0, 0x08A914F4) {
    using L = companion_create_body_if_missing_label;
    switch (GUEST_LABEL(companion_create_body_if_missing)) {
    case L::at_08A914D0:
        create_body_if_missing(ctx, ctx.a0());
        break;
    case L::at_08A914F4:
        break;
    }
}

// The ground vehicle's companion as a class: construction on the vehicle companion base with a
// logic receiver of its own, the two destructor forms, creation for registry A, the file's
// statics (the class's record there and the table of live companions), the class properties it
// reads, its one-time set-up and the set-up of its body.
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_companion.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gcomp;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
// Sub-tables of the class's table of tables: the vehicle companion base's and the simulation
// part's (laid out as the other vehicle companions lay theirs).
constexpr u32 VTT_BASE = 4, VTT_SIM = 0x30;
constexpr u32 RECEIVER_SIZE = 108;
constexpr u32 AUX_KEY2_START = 0xb7e59d80u;
constexpr u32 AUX_KEY1 = 0x780e56c7u;

// Class properties (name hashes).
constexpr u32 PROP_REF_A = 0x065bcc42u, PROP_REF_B = 0xacc75fa6u, PROP_WRECK = 0x97f75049u;
constexpr u32 PROP_FLAG_A = 0xc7af549au, PROP_AIM_PITCH = 0xc1a82f58u, PROP_AIM_YAW = 0xc1a82f59u;
constexpr u32 PROP_VALUE = 0xbba00e55u, PROP_AUX = 0x00337a8bu, PROP_HOLD = 0x6962d426u;
constexpr u32 PROP_HOLD_1 = 0x8cb92992u, PROP_HOLD_2 = 0x05c21cc2u, PROP_ANCHOR_BOUND = 0x441bcb05u;
// The set-up's part check: two classes of part A that never activate, the part's own class
// entry and its kind, and two kinds that never activate either.
constexpr u32 REF_A_PLAIN_1 = 0xf2e8c628u, REF_A_PLAIN_2 = 0xb02ab8bbu;
constexpr u32 PROP_PART_CLASS = 0x04de2ca7u, PART_CLASS_KEY = 0xd0cdc21cu, PROP_PART_KIND = 0x8a94c9e9u;
constexpr u32 KIND_PLAIN_1 = 0x769e4a0bu, KIND_PLAIN_2 = 0x25c390edu;

void store_tables(u32 c) {
    set(c, companion::vtable, u32{entry::ground_companion_vtable});
    wr32(c + SIM_AT, entry::ground_companion_sim_vtable);
    wr32(c + OBJECT_AT, entry::ground_companion_object_vtable);
}

u32 class_ref(CpuContext& ctx, u32 c, u32 hash) { return gcall<entry::param_get_ref>(ctx, get(c, class_record), hash, 0u); }
float class_float(CpuContext& ctx, u32 c, u32 hash, float fallback) {
    return gcall_f<entry::param_get_float>(ctx, get(c, class_record), hash, fallback);
}
bool class_bool(CpuContext& ctx, u32 c, u32 hash) { return gcall<entry::param_get_bool>(ctx, get(c, class_record), hash, 0u) != 0; }

template <class F>
void set_bits(u32 c, F f, u32 bits, bool on) {
    set(c, f, on ? get(c, f) | bits : get(c, f) & ~bits);
}

// Both destructor forms: the node stopped and deleted, out of the table, the parts in reverse.
void destroy(CpuContext& ctx, u32 c) {
    store_tables(c);
    vehicle_companion::logic_node_release(ctx, c);
    id_table_remove(ctx, entry::ground_vehicle_companions_by_id, c, Flavour::id_vbase);
    gcall<entry::companion_vehicle_dtor>(ctx, c, entry::ground_companion_vtt + VTT_BASE);
    gcall<entry::sim_object_dtor>(ctx, c + SIM_AT, entry::ground_companion_vtt + VTT_SIM);
    gcall<entry::object_dtor>(ctx, c + OBJECT_AT);
}

// The part check of the set-up: whether part A's class keeps the companion from activating.
bool part_blocks_activation(CpuContext& ctx, u32 c) {
    const u32 a = class_ref(ctx, c, PROP_REF_A);
    if (a == REF_A_PLAIN_1 || a == REF_A_PLAIN_2 || (get(c, kind_flags) & KF_BIT0) == 0) return true;
    GuestFrame frame(ctx, 4);
    const u32 found = frame.at(0);
    wr32(found, 0);
    gcall<entry::registry_find>(ctx, PART_CLASS_KEY, class_ref(ctx, c, PROP_PART_CLASS), found);
    if (rd32(found) == 0) return false;
    const u32 kind = gcall<entry::param_get_ref>(ctx, rd32(found), PROP_PART_KIND, 0u);
    return kind == KIND_PLAIN_1 || kind == KIND_PLAIN_2;
}
}  // namespace

namespace gcomp {
void shape_set(CpuContext& ctx, u32 c, u32 ref) {
    const u32 sim = sim_of(c);
    set(sim, sim_shape_ref, ref);
    set(sim, sim_shape_ref2, 0u);
    const u32 f = get(sim, simo::flags);
    set(sim, simo::flags, ref != 0 ? f | simo::OVERRIDE_MIRROR : f & ~simo::OVERRIDE_MIRROR);
    gcall<entry::sim_object_shape_update>(ctx, sim);
}
}  // namespace gcomp

// ---- The table of live companions ---------------------------------------------------------------
// a0 table, a1 companion: listed unless its id is there already or it is being removed.
GUEST_FUNCTION_DIRECT(ground_companion_table_insert) { id_instance::insert<Flavour::id_vbase>(ctx); }

// ---- Construction and destruction ---------------------------------------------------------------
// a0 an 868-byte block, a1 the id its game-object part starts with (999: a new one).
GUEST_FUNCTION(vehicle_companion_init, 0x08A5DB1C) {
    const u32 c = ctx.a0(), id = ctx.a1();
    gcall<entry::object_base_ctor>(ctx, c + OBJECT_AT, id);
    gcall<entry::sim_object_ctor>(ctx, c + SIM_AT, entry::ground_companion_vtt + VTT_SIM, NO_SHAPE);
    gcall<entry::companion_vehicle_init>(ctx, c, entry::ground_companion_vtt + VTT_BASE, NONE);
    store_tables(c);
    set(c, vc_flags, 0u);
    set(c, reset_wreck, u8{0});
    set(c, wreck_by_net, u8{0});
    set(c, aim_pitch, 0.0f);
    set(c, aim_yaw, 0.0f);
    set(c, persist_value, entry::ground_companion_value_default.get());
    set(c, turret_mode, 0u);
    set(c, mount_index, 0u);
    set(c, anchor_id, NONE);
    set(c, last_entity_id, NONE);
    set(c, side0, u8{0});
    set(c, side1, u8{0});
    set(c, hold_enabled, u8{0});
    set(c, hold_timer, 0.0f);
    set(c, last_team, NO_TEAM);
    set(c, avail_state, AVAIL_INITIAL);
    set(c, hold_time_1, 0.0f);
    set(c, hold_time_2, 0.0f);
    const u32 root = object_of(c);
    set(root, oroot::ref_category, CLASS_KEY);
    set(root, oroot::type_id, u16{TYPE_ID});
    set_bits(c, companion_flags, CF_MAY_ACTIVATE, true);
    const u32 n = gcall<entry::cxx_operator_new>(ctx, RECEIVER_SIZE);  // never 0: a failure is fatal
    gcall<entry::vehicle_receiver_ctor>(ctx, n, c);
    set(c, companion_node, n);
    set_bits(c, setup_flags, SETUP_BIT2, false);
    gcall<entry::sim_object_set_bit13>(ctx, sim_of(c), 1u);
    set(c, aux_ref_key2, AUX_KEY2_START);
    gcall<entry::ground_companion_table_insert>(ctx, u32{entry::ground_vehicle_companions_by_id}, c);
}

// a0 the id a new companion starts with; v0 its game-object part.
GUEST_ENTRY_RULE(vehicle_companion_create, calls cxx_operator_new vehicle_companion_init)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_create) { vehicle_companion::class_create<entry::vehicle_companion_init>(ctx, size); }

// a0 companion: torn down in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_dtor) { destroy(ctx, ctx.a0()); }

// a0 companion: torn down, then its block goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_delete) {
    const u32 c = ctx.a0();
    destroy(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- File statics -------------------------------------------------------------------------------
// Built on (1, 0xFFFF): the class's record in registry A and the empty table. Torn down on
// (0, 0xFFFF): every node of the table goes back, then its buckets; the companions stay.
GUEST_STATIC_INIT(vehicle_companion_register) {
    vehicle_companion::class_statics(ctx, construct,
                                     {entry::ground_vehicle_companions_by_id, TABLE_EXPONENT, entry::ground_companion_type_record, TYPE_ID, entry::ground_companion_type_descriptor,
                                      guest_entry_address(entry::vehicle_companion_create), guest_entry_address(entry::vehicle_companion_schema_create)});
}

// ---- Class properties ---------------------------------------------------------------------------
// a0 companion, a1 the class's property table (the base reads its own from it).
GUEST_ENTRY_RULE(vehicle_companion_read_properties, passes param_get_float a1 0x05C21CC2)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_read_properties) {
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_read_properties>(ctx, c, ctx.a1());
    set(c, aim_pitch, class_float(ctx, c, PROP_AIM_PITCH, 0.0f) * entry::ground_companion_aim_pitch_scale.get());
    set(c, aim_yaw, class_float(ctx, c, PROP_AIM_YAW, 0.0f) * entry::ground_companion_aim_yaw_scale.get());
    set(c, persist_value, class_float(ctx, c, PROP_VALUE, entry::ground_companion_value_default.get()));
    set(c, aux_ref_key2, class_ref(ctx, c, PROP_AUX));
    set(c, aux_ref_key1, AUX_KEY1);
    set(c, hold_enabled, u8{class_bool(ctx, c, PROP_HOLD) ? u8{1} : u8{0}});
    set(c, hold_time_1, class_float(ctx, c, PROP_HOLD_1, entry::ground_companion_hold_time_1_default.get()));
    set(c, hold_time_2, class_float(ctx, c, PROP_HOLD_2, entry::ground_companion_hold_time_2_default.get()));
    const u32 own = gcall<entry::ref_resolve>(ctx, object_of(c));
    set_bits(c, vc_flags, VC_ANCHOR_BOUND, gcall<entry::param_get_bool>(ctx, own, PROP_ANCHOR_BOUND, 0u) != 0);
}

// Each getter: a0 companion; v0 (f0 for floats) the class property or its default.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_ref_a) { ctx.v0() = class_ref(ctx, ctx.a0(), PROP_REF_A); }
GUEST_FUNCTION(ground_vehicle_class_flag, 0x08A5E0D4) { ctx.v0() = class_bool(ctx, ctx.a0(), PROP_FLAG_A) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_wreck_model) { ctx.v0() = class_ref(ctx, ctx.a0(), PROP_WRECK); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_ref_b) { ctx.v0() = class_ref(ctx, ctx.a0(), PROP_REF_B); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_aim_pitch_prop) {
    ctx.setf(0, class_float(ctx, ctx.a0(), PROP_AIM_PITCH, 0.0f) * entry::ground_companion_aim_pitch_scale.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_aim_yaw_prop) {
    ctx.setf(0, class_float(ctx, ctx.a0(), PROP_AIM_YAW, 0.0f) * entry::ground_companion_aim_yaw_scale.get());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_value_prop) {
    ctx.setf(0, class_float(ctx, ctx.a0(), PROP_VALUE, entry::ground_companion_value_default.get()));
}

// ---- Set-up -------------------------------------------------------------------------------------
// a0 companion: once after creation (and after a load, which may bring the wreck state).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_setup) {
    const u32 c = ctx.a0();
    if (part_blocks_activation(ctx, c)) set_bits(c, companion_flags, CF_MAY_ACTIVATE, false);
    if ((get(c, vc_flags) & VC_ANCHOR_BOUND) != 0) set_bits(c, companion_flags, CF_MAY_ACTIVATE, true);
    if (get(c, host_id) == own_id(c)) set_bits(c, vc_flags, VC_STAND_ALONE, true);
    if (get(c, reset_wreck) != 0) {
        if (const u32 wreck = class_ref(ctx, c, PROP_WRECK)) shape_set(ctx, c, wreck);
        gcall<entry::object_float40_set>(ctx, sim_of(c), 0.0f);
        set(c, reset_wreck, u8{0});
        set_bits(c, vc_flags, VC_WRECKED, true);
        set_bits(c, status_flags, SF_WRECKED, true);
    }
    gcall<entry::companion_vehicle_setup>(ctx, c);
    if ((get(c, companion_flags) & (CF_ACTIVE | CF_MAY_ACTIVATE)) == CF_MAY_ACTIVATE &&
        gcall<entry::has_object_id>(ctx, c) == 0)
        gcall<entry::companion_vehicle_set_enabled>(ctx, c, 1u);
    set_bits(c, vc_flags, VC_CLASS_FLAG, gcall<entry::ground_vehicle_class_flag>(ctx, c) != 0);
    gcall<entry::sim_object_set_bit13>(ctx, sim_of(c), is_mounted(c) ? 0u : 1u);
}

// a0 companion: the common body set-up, then the two settings of this class.
GUEST_ENTRY_RULE(vehicle_companion_setup_body, calls companion_vehicle_body_setup simbody_set_flag29 simbody_set_float256_clamped)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_companion_setup_body) {
    const u32 c = ctx.a0();
    gcall<entry::companion_vehicle_body_setup>(ctx, c);
    const u32 body = companion::body_of(c);
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::ground_companion_body_value.get());
}

// ---- The class's tables ------------------------------------------------------------------------
// Before each table's address point, the distances from that part to the virtual parts behind it:
// the simulation part and the game-object part from the companion's start, the game-object part
// from the simulation part's.
static_assert(SIM_AT == 728 && OBJECT_AT == 808);
GUEST_TABLE_WORD(ground_companion_vtable, -0x0C, 728)
GUEST_TABLE_WORD(ground_companion_vtable, -0x10, 808)
GUEST_TABLE_WORD(ground_companion_sim_vtable, -0x0C, 80)
// The table of tables: the class's own table, the vehicle companion base's sub-table (its own
// table, the root companion's, the identity base's three, then the root's and the base's pair of
// part tables), the pointers to the two virtual parts' tables, and the simulation part's pair.
// The base constructors and destructors take this class's own three tables at every level.
GUEST_TABLE_WORD(ground_companion_vtt, 0x00, ground_companion_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x04, ground_companion_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x08, ground_companion_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x0C, ground_companion_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x10, ground_companion_sim_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x14, ground_companion_object_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x18, ground_companion_sim_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x1C, ground_companion_object_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x20, ground_companion_sim_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x24, ground_companion_object_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x28, ground_companion_sim_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x2C, ground_companion_object_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x30, ground_companion_sim_vtable)
GUEST_TABLE_WORD(ground_companion_vtt, 0x34, ground_companion_object_vtable)
// Which routine sits in which slot of the three tables nobody gives (the class's overrides are
// named, their slots are not): a call through any of them stops, naming the slot.
GUEST_TABLE_SLOTS_UNKNOWN(ground_companion_vtable, 0x000, 0x200)
GUEST_TABLE_SLOTS_UNKNOWN(ground_companion_sim_vtable, 0x00, 0x100)
GUEST_TABLE_SLOTS_UNKNOWN(ground_companion_object_vtable, 0x00, 0x100)

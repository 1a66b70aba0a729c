// The ground vehicle object: construction on the vehicle part and the two virtual bases, the
// factory registry B reaches for type 0x801e, both destructors, the two turret sound stops, the
// flag queries and the definition getters.
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/ground_vehicle/ground_vehicle.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace gveh;

namespace {
constexpr u32 PROP_OPTION = 0x3764be30u, PROP_REF_97F75049 = 0x97f75049u, PROP_REF_897FD9DF = 0x897fd9dfu;
constexpr u32 PROP_PITCH_MIN = 0x3c89dd48u, PROP_PITCH_MAX = 0x0e7ec6dau;
constexpr u32 PROP_YAW_MIN = 0x3c89dd49u, PROP_YAW_MAX = 0x0e7ec6dbu;
constexpr u32 PROP_START_PITCH = 0xc1a82f58u, PROP_START_YAW = 0xc1a82f59u;
constexpr u32 PROP_TURRET_MODEL_A = 0xacc75fa6u, PROP_TURRET_MODEL_B = 0x065bcc42u;
constexpr u32 PROP_HOST_POINT_0 = 0x71299446u;

u32 vtt() { return entry::ground_vehicle_vtt; }

// Each of the class's three tables is the image's own, wherever it lays them: the constructor
// stores each one's address point, and the start-up reads the three places from those stores.
void store_tables(u32 self) {
    set(self, world_obj::vtable, entry::ground_vehicle_primary_table.get());
    set(self + MODEL_AT, mobj::vtable, entry::ground_vehicle_model_table.get());
    set(self + REPLICATED_AT, oroot::vtable, entry::ground_vehicle_replicated_table.get());
}

template <typename V, typename... F>
void set_all(u32 base, V v, F... f) {
    (set(base, f, v), ...);
}

void put3(u32 at, float a, float b, float c) {
    wrf(at, a);
    wrf(at + 4, b);
    wrf(at + 8, c);
}

// The own block as construction leaves it, field by field in record order; the sway profiles
// wait for the tunables refresh.
void own_defaults(CpuContext& ctx, u32 self) {
    set_all(self, 0.0f, turret_pitch, turret_yaw, turret_roll, turret_pitch_alt, turret_yaw_alt, turret_roll_alt);
    put3(self + turret_angles_applied, 0.0f, 0.0f, 0.0f);
    put3(self + gun_angles_applied, entry::ground_vehicle_gun_pitch_start.get(), 0.0f, 0.0f);
    for (u32 i = 0; i < 9; ++i) wrf(self + base_rotation_applied + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    set(self, turret_pitch_min, entry::ground_vehicle_pitch_min_start.get());
    set(self, turret_pitch_max, entry::ground_vehicle_pitch_max_start.get());
    set(self, turret_yaw_min, entry::ground_vehicle_yaw_min_start.get());
    set(self, turret_yaw_max, entry::ground_vehicle_yaw_max_start.get());
    set_all(self, 0.0f, sweep_rate, sweep_yaw, sweep_timer);
    set_all(self, 0u, yaw_mode, turret_mode, host_point);
    set(self, turret_sound_level, 0.0f);
    set(self, avail_state, AVAIL_INITIAL);
    set(self, hold_progress, 0.0f);
    set(self, turret_option_a, u8{0});
    set_all(self, 0.0f, sway_phase_pitch, sway_phase_yaw, sway_phase_speed_pitch, sway_phase_speed_yaw,
            sway_amp_pitch, sway_amp_yaw, sway_amp_speed_pitch, sway_amp_speed_yaw, sway_pitch, sway_yaw,
            sway_pitch_applied, sway_yaw_applied);
    set(self, sway_extra, entry::ground_vehicle_sway_extra_start.get());
    set(self, turret_flags, 0u);
    const u32 node = gcall<entry::cxx_operator_new>(ctx, tnode::size);
    gcall<entry::transform_node_init>(ctx, node);
    set(self, turret_node, node);
    set(self, turret_sound2, -1);
}

void construct(CpuContext& ctx, u32 self) {
    gcall<entry::replicated_base_ctor>(ctx, self + REPLICATED_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    gcall<entry::vehicle_base_init>(ctx, self, vtt() + VTT_VEHICLE);
    store_tables(self);
    set(self + REPLICATED_AT, oroot::ref_category, CLASS_KEY);
    set(self + REPLICATED_AT, oroot::type_id, u16{TYPE_ID});
    set(self + MODEL_AT, mobj::model_locked, u8{1});
    gcall<entry::ground_vehicle_table_insert>(ctx, u32{entry::ground_vehicle_table}, self);
    set(self, control_bits, get(self, control_bits) & ~CONTROL_BIT2);
    own_defaults(ctx, self);
    gcall<entry::object_list_add_b>(ctx, self);
}

// A sound stopped at once; the stop sets the handle to -1.
void stop_voice(CpuContext& ctx, u32 handle_at) {
    if (static_cast<i32>(rd32(handle_at)) != -1) gcall<entry::sound_stop>(ctx, handle_at, 0.0f);
}

void stop_turret_sound(CpuContext& ctx, u32 self) {
    if (get(self, turret_sound_playing) == 0 || get(self, turret_sound) == -1) return;
    stop_voice(ctx, turret_sound.at(self));
    set(self, turret_sound_playing, u8{0});
}

void stop_turret_sound2(CpuContext& ctx, u32 self) {
    const u32 f = get(self, turret_flags);
    if ((f & SOUND2_PLAYING) == 0) return;
    set(self, turret_flags, f & ~SOUND2_PLAYING);
    stop_voice(ctx, turret_sound2.at(self));
}

void destroy(CpuContext& ctx, u32 self) {
    store_tables(self);  // what the steps below call through the tables reaches this class
    if (const u32 node = get(self, turret_node)) {
        gcall<entry::transform_node_free_path>(ctx, node);
        gcall<entry::cxx_operator_delete>(ctx, node);
        set(self, turret_node, 0u);
    }
    gcall<entry::ground_vehicle_table_remove>(ctx, u32{entry::ground_vehicle_table}, self);
    stop_turret_sound(ctx, self);
    stop_turret_sound2(ctx, self);
    // The vehicle part's destructor takes the vehicle out of object list B; it leaves it once.
    gcall<entry::vehicle_base_dtor>(ctx, self, vtt() + VTT_VEHICLE);
    gcall<entry::model_object_dtor>(ctx, self + MODEL_AT, vtt() + VTT_MODEL);
    replicated_base_teardown(ctx, self + REPLICATED_AT);
}

// The vehicle's definition: 0 without one.
u32 definition(CpuContext& ctx, u32 self) { return gcall<entry::ref_resolve>(ctx, self + REPLICATED_AT); }

u32 ref_prop(CpuContext& ctx, u32 hash, u32 fallback) {
    return gcall<entry::param_get_ref>(ctx, definition(ctx, ctx.a0()), hash, fallback);
}

void float_prop(CpuContext& ctx, u32 hash, float scale) {
    ctx.setf(0, gcall_f<entry::param_get_float>(ctx, definition(ctx, ctx.a0()), hash, 0.0f) * scale);
}

bool control_flag(u32 self, u32 bit) {
    if ((get(self, vehicle_flags) & QUERIES_OFF) != 0) return false;
    return (get(self, controllable::control_flags) & bit) != 0;
}
}  // namespace

// a0 a block of 1724 bytes: a ground vehicle is built in it, joins the table of ground vehicles
// and object list B.
GUEST_ENTRY_RULE(vehicle_entity_init, call vehicle_entity_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_init) { construct(ctx, ctx.a0()); }

// a0 creation record; v0 the new vehicle's replicated part.
GUEST_ENTRY_RULE(vehicle_entity_create, handed type_id_register4 a1 0x801E a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_create) {
    const u32 record = ctx.a0();
    const u32 self = gcall<entry::cxx_operator_new>(ctx, size);
    construct(ctx, self);
    gcall_virtual(ctx, self, controllable::vslot::read_creation, record);
    gcall<entry::model_object_sync_transform>(ctx, self + MODEL_AT);
    const u32 rep = self + REPLICATED_AT;
    if (get(rep, oroot::ref_name) == 0)
        set(rep, oroot::ref_name, gcall<entry::modelcomp_get_key>(ctx, self + MODEL_AT + mobj::model));
    gcall<entry::ref_resolve_call>(ctx, rep);
    gcall_virtual_at(ctx, self, entry::ground_vehicle_post_create_slot.get());
    ctx.v0() = rep;
}

// a0 ground vehicle: destroyed in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_dtor) { destroy(ctx, ctx.a0()); }

// a0 ground vehicle: destroyed, then its block goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_entity_delete) {
    const u32 self = ctx.a0();
    destroy(ctx, self);
    gcall<entry::cxx_operator_delete>(ctx, self);
}

// a0 ground vehicle: its turret sound stops when one plays.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound_stop) { stop_turret_sound(ctx, ctx.a0()); }
// a0 ground vehicle: its second turret sound stops when one plays.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_sound2_stop) { stop_turret_sound2(ctx, ctx.a0()); }

// a0 ground vehicle; v0 bit 18 (19) of its control flags, 0 while its vehicle flags turn the
// queries off.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_flag18_query) { ctx.v0() = control_flag(ctx.a0(), CONTROL_FLAG18) ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_flag19_query) { ctx.v0() = control_flag(ctx.a0(), CONTROL_FLAG19) ? 1u : 0u; }
// a0 ground vehicle; v0 the companion's availability as last received.
GUEST_FUNCTION_ENTRY_UNKNOWN(avail_state_get) { ctx.v0() = get(ctx.a0(), avail_state); }
// a0 ground vehicle; v0 1 when turret flag 6 is set.
GUEST_FUNCTION_ENTRY_UNKNOWN(turret_flag6_get) { ctx.v0() = (get(ctx.a0(), turret_flags) & TUNABLE_BIT6) != 0 ? 1u : 0u; }

// The definition getters: a0 ground vehicle; v0 (or f0) the property, or its default when the
// vehicle has no definition or the definition lacks it.
GUEST_FUNCTION_ENTRY_UNKNOWN(def_vehicle_option) {
    ctx.v0() = gcall<entry::param_get_bool>(ctx, definition(ctx, ctx.a0()), PROP_OPTION, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(def_ref_97f75049) { ctx.v0() = ref_prop(ctx, PROP_REF_97F75049, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_pitch_min) { float_prop(ctx, PROP_PITCH_MIN, entry::ground_vehicle_pitch_min_scale.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_pitch_max) { float_prop(ctx, PROP_PITCH_MAX, entry::ground_vehicle_pitch_max_scale.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_yaw_min) { float_prop(ctx, PROP_YAW_MIN, entry::ground_vehicle_yaw_min_scale.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_yaw_max) { float_prop(ctx, PROP_YAW_MAX, entry::ground_vehicle_yaw_max_scale.get()); }
GUEST_ENTRY_RULE(def_ref_897fd9df, passes param_get_ref a1 0x897FD9DF, calls ref_resolve param_get_ref)
GUEST_FUNCTION_ENTRY_UNKNOWN(def_ref_897fd9df) { ctx.v0() = ref_prop(ctx, PROP_REF_897FD9DF, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_start_pitch) { float_prop(ctx, PROP_START_PITCH, entry::ground_vehicle_start_pitch_scale.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_start_yaw) { float_prop(ctx, PROP_START_YAW, entry::ground_vehicle_start_yaw_scale.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_model_a) { ctx.v0() = ref_prop(ctx, PROP_TURRET_MODEL_A, TURRET_MODEL_NONE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_turret_model_b) { ctx.v0() = ref_prop(ctx, PROP_TURRET_MODEL_B, TURRET_MODEL_NONE); }
// One getter per host point: the name of point i is the reference property i after the first.
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_0) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 0, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_1) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 1, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_2) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 2, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_3) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 3, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_4) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 4, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_5) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 5, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_6) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 6, 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(def_host_point_7) { ctx.v0() = ref_prop(ctx, PROP_HOST_POINT_0 + 7, 0u); }

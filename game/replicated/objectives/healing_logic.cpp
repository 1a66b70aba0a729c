// The logic side of the healing emplacement (type 0x800f): once every period, while it stands,
// it tops up the health of each living, hurt soldier within its range and in sight, and keeps
// the id of the last one healed with a bit that flips on every heal, so the world side can aim
// at that soldier. The period, range and amount are one set for the whole class: the definition
// read last sets them for every healing emplacement.
#include <cmath>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/emplacement.h"
#include "game/replicated/members/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "runtime/core/log.h"

using namespace heallogic;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u32 P_PERIOD = 0x9D887FBFu, P_RANGE = 0x21B27CF9u, P_AMOUNT = 0xE9149BB4u;
// The soldier companion's state bit that keeps it from being healed.
constexpr u32 NO_HEAL = 1u << 7;
constexpr VOff VT_OBJECT_ACTIVE = 0x3C_vb;
constexpr u32 K_BITS = 15, K_U32 = 5, WORD_BITS = 32, ONE = 1, SHIFT_0 = 0, SEND_ALWAYS = 1;
LogLimit newer_version_log("healing logic version");

u32 sim_part(u32 obj) { return rsim_sim_part(obj); }
u32 object_part(u32 obj) { return rsim_object_part(obj); }
// The logic side's own wreck test: no health left, or the wreck byte.
bool wrecked(CpuContext& ctx, u32 obj) { return gcall<entry::sim_object_destroyed>(ctx, obj) != 0; }
bool active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, object_part(obj), VT_OBJECT_ACTIVE) != 0; }

void build(CpuContext& ctx, u32 obj, u32 id) {
    const u32 sim = obj + SIM_AT, root = obj + OBJECT_AT;
    gcall<entry::object_base_ctor>(ctx, root, id);
    gcall<entry::sim_object_ctor>(ctx, sim, u32{entry::healing_logic_sim_ctable}, 0xFFFFFFFFu);
    gcall<entry::emplacement_logic_ctor>(ctx, obj, u32{entry::healing_logic_vtt});
    rsim_install_tables(obj, entry::healing_logic_ctable);
    set(obj, target_id, OBJECT_ID_NONE);
    set(obj, target_flag, u8{0});
    set(root, oroot::ref_name, OLD_TYPE);
    set(root, oroot::type_id, static_cast<u16>(TYPE_ID));
    id_table_insert(ctx, entry::healing_logic_table, obj, rsim::TABLE_FLAVOUR);
}

void destroy(CpuContext& ctx, u32 obj) {
    emplacement_logic_destroy_class(ctx, obj, entry::healing_logic_ctable, entry::healing_logic_table, u32{entry::healing_logic_vtt});
}

// Health up by the amount, never past the maximum (a sum that is not a number compares as not
// below it, so it takes the maximum).
void heal(CpuContext& ctx, u32 soldier, float amount) {
    const u32 sim = sim_part(soldier);
    const float max = get(sim, simo::health_max);
    const float h = get(sim, simo::health) + amount;
    gcall<entry::object_float40_set>(ctx, sim, h < max ? h : max);
}

bool can_heal(CpuContext& ctx, u32 obj, u32 s) {
    if (s == 0 || !active(ctx, s)) return false;
    const u32 sim = sim_part(s);
    const float h = get(sim, simo::health);
    if (!(h > 0.0f)) return false;
    if ((get(s, companion::flags) & NO_HEAL) != 0) return false;
    if (!(h < get(sim, simo::health_max))) return false;
    if (entry::session_game_type.get() != 0 && gcall<entry::id_in_high_range>(ctx, s) == 0) return false;
    const float d2 = gcall_f<entry::emplacement_logic_distance_sq>(ctx, obj, s);
    if (!(d2 <= entry::healing_range_sq.get())) return false;
    return gcall<entry::emplacement_logic_line_of_sight>(ctx, obj, s) != 0;
}

void heal_pass(CpuContext& ctx, u32 obj) {
    set(obj, target_id, OBJECT_ID_NONE);
    level::id_table_walk_with(ctx, entry::member_table, id_table_purge_deleted, [&](u32 s) {
        if (root_removing(s, rsim::TABLE_FLAVOUR) || !(gcall<entry::healing_logic_can_heal>(ctx, obj, s) != 0)) return false;
        gcall<entry::healing_logic_heal>(ctx, obj, s, entry::healing_amount.get());
        set(obj, target_flag, u8{get(obj, target_flag) != 1 ? u8{1} : u8{0}});
        set(obj, target_id, get(object_part(s), oroot::id));
        return false;
    });
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_update_base>(ctx, obj);
    // The period is read only when the timer is set again: a frame that only counts down needs none.
    if (wrecked(ctx, obj)) {
        set(obj, emlogic::timer, entry::healing_period.get());
        return;
    }
    const float t = get(obj, emlogic::timer) - entry::game_delta.get();
    set(obj, emlogic::timer, t);
    if (t > 0.0f) return;
    gcall<entry::healing_logic_heal_pass>(ctx, obj);
    set(obj, emlogic::timer, entry::healing_period.get());
}

bool is_healing(CpuContext& ctx, u32 id) {
    bool found = false;
    level::id_table_walk_with(ctx, entry::healing_logic_table, id_table_purge_deleted, [&](u32 e) {
        if (root_removing(e, rsim::TABLE_FLAVOUR)) return false;
        found = active(ctx, e) && !wrecked(ctx, e) && get(e, target_id) == id;
        return found;
    });
    return found;
}

void load_properties(CpuContext& ctx, u32 obj, u32 def) {
    gcall<entry::emplacement_logic_load_properties>(ctx, obj, def);
    entry::healing_period.set(gcall_f<entry::param_get_float>(ctx, def, P_PERIOD, entry::healing_period.get()));
    const float range = gcall_f<entry::param_get_float>(ctx, def, P_RANGE, entry::healing_range.get());
    entry::healing_range.set(range);
    entry::healing_range_sq.set(range * range);
    entry::healing_amount.set(gcall_f<entry::param_get_float>(ctx, def, P_AMOUNT, entry::healing_amount.get()));
    set(obj, emlogic::timer, entry::healing_period.get());
}

void capture(CpuContext& ctx, u32 rec, u32 obj) {
    gcall<entry::emplacement_record_capture>(ctx, rec, obj);
    set(rec, rec_target, get(obj, target_id));
    const u32 f = get(rec, rec_flags) & ~REC_TARGET_FLAG;
    set(rec, rec_flags, f | (get(obj, target_flag) & REC_TARGET_FLAG));
}

void fill_spawn(CpuContext& ctx, u32 rec, u32 obj) { emplacement_logic_fill_spawn<entry::healing_logic_capture>(ctx, rec, obj, SPAWN_STATE_AT); }

void load(CpuContext& ctx, u32 obj, u32 s) {
    emplacement_logic_load_class(ctx, obj, s, SAVE_VERSION, newer_version_log, "healing emplacement", OLD_NAME, OLD_TYPE);
}

void fields(CpuContext& ctx, u32 schema) {
    gcall<entry::emplacement_record_fields>(ctx, schema);
    gcall<entry::netschema_add_bitfield>(ctx, schema, 0u, K_BITS, rec_flags.offset, WORD_BITS, ONE, SHIFT_0, SEND_ALWAYS);
    gcall<entry::netschema_add>(ctx, schema, 0u, K_U32, rec_target.offset, WORD_BITS, ONE, ONE, 0.0f);
}
}  // namespace

// a0 object storage, a1 id (999: a new one).
GUEST_ENTRY_RULE(healing_logic_ctor, call healing_logic_create 2, call healing_logic_create -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_delete) { emplacement_logic_delete_class<entry::healing_logic_dtor>(ctx); }
// a0 id (999: a new one): the registry's create function; v0 the new object's game object part.
GUEST_ENTRY_RULE(healing_logic_create, handed type_id_register3 a1 0x800F a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_create) {
    // The id first: the call below takes a0 for its own argument.
    const u32 id = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::healing_logic_ctor>(ctx, obj, id);
    ctx.v0() = object_part(obj);
}
// a0 object: the frame step.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_update) { update(ctx, ctx.a0()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_heal_pass) { heal_pass(ctx, ctx.a0()); }
// a0 object, a1 soldier companion or 0; v0 1 when the pass would heal it.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_can_heal) { ctx.v0() = can_heal(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 object, a1 soldier companion, f12 amount.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_heal) { heal(ctx, ctx.a1(), ctx.getf(12)); }
// a0 soldier id; v0 1 when a standing, active healing emplacement has it as its target.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_is_healing) { ctx.v0() = is_healing(ctx, ctx.a0()) ? 1u : 0u; }
// a0 object, a1 definition. No other routine reads the heal amount's property.
GUEST_ENTRY_RULE(healing_logic_load_properties, passes param_get_float a1 0xE9149BB4, calls * param_get_float param_get_float param_get_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_load_properties) { load_properties(ctx, ctx.a0(), ctx.a1()); }
// a0 record (108 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_capture) { capture(ctx, ctx.a0(), ctx.a1()); }
// a0 record (116 bytes), a1 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_fill_spawn) { fill_spawn(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the state to every machine; nothing when the pool has no message free.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_pose_broadcast) { emplacement_logic_send_state(ctx, ctx.a0(), TYPE_ID, STATE_SIZE, capture); }
// a0 object, a1 peer, a2 non-zero: mark the message's first bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_pose_send) {
    emplacement_logic_send_spawn(ctx, ctx.a0(), TYPE_ID, SPAWN_SIZE, fill_spawn, ctx.a1(), ctx.a2());
}
// a0 object, a1 stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_save) { emplacement_logic_save_class(ctx, ctx.a0(), ctx.a1(), SAVE_VERSION); }
// a0 object, a1 stream: saves before version 2 get the class's old definition reference.
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_load) { load(ctx, ctx.a0(), ctx.a1()); }
// a0 schema.
// The schema's third call: the emplacement record's fields, then the two of this class.
GUEST_ENTRY_RULE(healing_logic_fields, call healing_logic_schema_create 3, call healing_logic_schema_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_fields) { fields(ctx, ctx.a0()); }
// a0 first id, a1 second id; v0 the schema's encoded size. Its schema alone has room for 23
// descriptors.
GUEST_ENTRY_RULE(healing_logic_schema_create, passes netschema_create a3 23, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(healing_logic_schema_create) {
    ctx.v0() = emplacement_logic_schema(ctx, ctx.a0(), ctx.a1(), SCHEMA_CAPACITY, STATE_SIZE, fields);
}

// The file's statics: the colours, the registry-A record of type 0x800f and the table of live
// objects (8 buckets).
GUEST_STATIC_INIT(healing_logic_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::healing_logic_table);
        return;
    }
    store_scaled_colours(entry::healing_logic_colours, entry::healing_logic_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::healing_logic_type_record}, TYPE_ID, u32{entry::healing_logic_descriptor},
                                    guest_entry_address(entry::healing_logic_create),
                                    guest_entry_address(entry::healing_logic_schema_create));
    id_table_init(ctx, entry::healing_logic_table, TABLE_EXPONENT);
}

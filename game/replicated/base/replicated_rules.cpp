// How a logic-side replicated object takes damage (or hands it to the object it is linked to
// that can soak it up), dies, asks to go, and tells its world-side twin about small events.
// Its body operations follow: moving, turning and rebuilding the body of its simulation part.
#include <cmath>

#include "game/gameplay/entries.h"
#include "game/sides/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/destructible_target.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"

namespace {
// The damage record, also the payload of the forwarded-damage message.
namespace dmg {
constexpr Field<i32, 0> source_kind;  // -1: no player behind it
constexpr Field<u32, 4> attacker_id;
constexpr Field<u32, 8> attacker_player_id;
constexpr Field<float, 12> amount;
constexpr Field<u32, 24> damage_type;
constexpr Field<u32, 28> damage_flags;
constexpr u32 size = 32;
static_assert(fields_fit(size, source_kind, attacker_id, attacker_player_id, amount, damage_type, damage_flags));
constexpr u32 LETHAL = 1u;
}  // namespace dmg

// The soaking object is the destructible target of the linked id (type 0x800E, in that class's
// own table): it soaks while it reports its hit points, and its hit points are what it can take.
// Both are read through the class's own view, the fields its constructor and messages write.
constexpr auto absorb_enabled = dtarget::report_hit_points;
constexpr auto absorb_capacity = dtarget::hit_points;

// A use request as it comes from another machine: who asks, the value it claims and the key of
// the component it claims to act through. Only these words are read.
namespace use_req {
constexpr Field<u32, 4> requester_id;
constexpr Field<float, 12> value;
constexpr Field<u32, 24> component_key;
constexpr u32 size = 28;
static_assert(fields_fit(size, requester_id, value, component_key));
}  // namespace use_req
// What the test reads of the requester. Its soldier's query for the item record it acts with
// (the slot the strike's damage message is built from), the item's flag word with the bit of
// the items that strike, and the item's two values that such a message may carry: the plain
// one (scaled by the component) and the one of the heavy swing. The item offsets follow what the
// strike sends. The member (a soldier companion) keeps the time of its last request.
constexpr VOff VT_RELATED_ITEM = 300_vb;
constexpr VOff VT_COMPONENT_FACTOR = 116_vb;
constexpr VOff VT_SIM_POSITION = 0x14_vb;
namespace use_item {
constexpr Field<float, 72> value;
constexpr Field<float, 456> heavy_value;
constexpr Field<u32, 520> flags;
constexpr u32 STRIKES = 1u << 19;
}  // namespace use_item

constexpr u16 MSG_FORWARDED_DAMAGE = 0x8032, MSG_EVENT = 0x80A3, MSG_EVENT_PAIR = 0x80A4;
constexpr u32 EVENT_SIZE = 4, EVENT_PAIR_SIZE = 12;
constexpr u32 DAMAGE_TYPE_REGISTRY = 0x8B251982u, PROPERTY_HURTS = 0x903F2D2Au;
constexpr u32 TYPED_DAMAGE = 0x3E2C2AC5u, FORWARD_SCALED_TYPE = 0x46657316u;
constexpr u32 CATEGORY_NONE = 0, CATEGORY_BASE = 7;
constexpr u32 DEFAULT_MOTION = 3;  // a body of this motion type takes its velocity from the world side
constexpr u32 BODY_BACKREF_WORD = 1, BODY_GROUP_WORD = 0xFFFFFFFDu;  // -3
constexpr u32 VEC3 = 12;

// The logic-side root's body creation in its own table, where its callers elsewhere reach it.
// Its reaction to its destruction, its death's id test, its body description and its test
// whether a body stays disabled sit at slots the image's table gives (the `replicated_sim_*_slot`
// constants).
constexpr VOff VT_CREATE_BODY = 0x68_vb;

bool has_flag(u32 obj, u8 bit) { return (get(obj, rsim::flags) & bit) != 0; }
u32 object_id(u32 obj) { return get(rsim_object_part(obj), oroot::id); }
bool being_removed(u32 obj) { return (get(rsim_object_part(obj), oroot::flags) & oroot::REMOVING) != 0; }
u32 find_logic(u32 table, u32 id) { return id_table_find(table, id, true, rsim::TABLE_FLAVOUR); }
// The player record a hit counts for: the table of every player record base, whose records carry
// their id themselves; one being removed is passed over.
u32 find_player_record(u32 id) { return id_table_find(entry::all_objects_table, id, true, Flavour::game); }

// Converts a float to an integer the way a truncating store would, but saturating at the ends
// of the range and giving 0 for a value that is not a number.
i32 saturating_trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return static_cast<i32>(0x80000000u);
    return static_cast<i32>(v);
}

bool can_absorb(u32 obj) {
    const u32 link = get(obj, rsim::link_a);
    if (link == OBJECT_ID_NONE) return false;
    const u32 a = find_logic(entry::type800e_objects_by_id, link);
    if (a == 0) return false;
    return get(rsim_sim_part(a), simo::health) > 0.0f && get(a, absorb_enabled) != 0 && get(a, absorb_capacity) > 0.0f;
}

// Whether the record passes every filter that may drop it before any amount is looked at.
bool passes_filters(CpuContext& ctx, u32 obj, u32 rec) {
    const u32 sim = rsim_sim_part(obj);
    if ((get(sim, simo::state) & simo::STATE_MESSAGE) == 0 || !(get(sim, simo::health) > 0.0f) || being_removed(obj) ||
        entry::draw_override.get() != 0)
        return false;
    if (has_flag(obj, rsim::ATTACKER_CHECK)) {
        const u32 attacker = find_logic(entry::vehicle_table, get(rec, dmg::attacker_id));
        if (attacker == 0 || gcall<entry::companion_may_attack>(ctx, attacker) == 0) return false;
    }
    if (has_flag(obj, rsim::PROPERTY_DAMAGE_ONLY)) {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0);
        if (gcall<entry::registry_find>(ctx, DAMAGE_TYPE_REGISTRY, get(rec, dmg::damage_type), frame.at(0)) == 0) return false;
        if (gcall<entry::param_get_bool>(ctx, rd32(frame.at(0)), PROPERTY_HURTS, 0u) == 0) return false;
    }
    if (has_flag(obj, rsim::TYPED_DAMAGE_ONLY) && get(rec, dmg::damage_type) != TYPED_DAMAGE) return false;
    const bool lethal = (get(rec, dmg::damage_flags) & dmg::LETHAL) != 0;
    if (entry::friendly_fire_on.get() == 0 && get(rec, dmg::attacker_id) != object_id(obj) && get(rec, dmg::source_kind) != -1 &&
        get(rec, dmg::attacker_player_id) != OBJECT_ID_NONE) {
        const u32 player = find_player_record(get(rec, dmg::attacker_player_id));
        if (player != 0 && get(player, prb::team) == get(obj, rsim::team) && !lethal) return false;
    }
    return true;
}

// Hands the record as it came to the soaking object; false when no message could be had.
bool forward(CpuContext& ctx, u32 obj, u32 rec) {
    return object_message_send(ctx, u32{MSG_FORWARDED_DAMAGE}, dmg::size, 0u, rsim_object_part(obj), get(obj, rsim::link_a), [&](u32, u32 p) {
        for (u32 i = 0; i < dmg::size; i += 4) wr32(p + i, rd32(rec + i));
    });
}

// A base-category object's side remembers the lowest health share it has reached.
void record_side_minimum(CpuContext& ctx, u32 obj, u32 sim) {
    const float max = get(sim, simo::health_max);
    if (!(max > 0.0f)) return;  // ours, on the divisor: no share of a zero (or NaN) maximum
    float p = get(sim, simo::health) / max * entry::health_percent_scale.get();
    const float r = entry::health_percent_rounding.get();
    p = p > 0.0f ? p + r : p - r;
    const u32 share = static_cast<u32>(saturating_trunc(p));
    const u32 side = gcall<entry::team_to_side>(ctx, get(obj, rsim::team));
    if (side > 2) return;
    const u32 slot = entry::side_health_minimum + 4 * side;
    if (share < rd32(slot)) wr32(slot, share);
}

void apply_damage(CpuContext& ctx, u32 obj, u32 rec) {
    if (!passes_filters(ctx, obj, rec)) return;
    const u32 sim = rsim_sim_part(obj);
    bool lethal = (get(rec, dmg::damage_flags) & dmg::LETHAL) != 0;
    float amount = get(rec, dmg::amount);
    if (entry::side_damage_scale_on.get() != 0) {
        if (const u32 attacker = find_logic(entry::controller_link_table, get(rec, dmg::attacker_id))) {
            const u32 side = gcall<entry::team_to_side>(ctx, get(attacker, rsim::team));
            amount *= gcall_f<entry::side_damage_factor>(ctx, side);
        }
    }
    if (can_absorb(obj) && !lethal) {
        if (get(rec, dmg::damage_type) == FORWARD_SCALED_TYPE) amount *= entry::damage_forward_factor.get();
        if (forward(ctx, obj, rec)) return;
    }
    if (!(amount > 0.0f) && !lethal) return;
    const float old = get(sim, simo::health);
    const float h = lethal ? 0.0f : old - amount;
    gcall<entry::object_float40_set>(ctx, sim, h > 0.0f ? h : 0.0f);
    if (get(obj, rsim::category) == CATEGORY_BASE) record_side_minimum(ctx, obj, sim);
    gcall<entry::sim_object_fire_health_links>(ctx, sim, old, h);
    if (!(get(sim, simo::health) > 0.0f)) gcall_virtual_at(ctx, obj, entry::replicated_sim_destroyed_slot.get(), rec);
}

void record_removed(u32 obj, CpuContext& ctx) {
    if (const u32 manager = entry::session_msg_manager.get()) gcall<entry::removed_id_set_add>(ctx, manager, object_id(obj));
}

void killed(CpuContext& ctx, u32 obj, u32 rec) {
    if (get(obj, rsim::category) != CATEGORY_NONE) {
        const u32 player = find_player_record(get(rec, dmg::attacker_player_id));
        gcall<entry::side_component_destroyed>(ctx, obj, player);
    }
    if (entry::session_msg_manager.get() != 0 && gcall_virtual_at(ctx, obj, entry::replicated_sim_keep_id_slot.get()) == 0) record_removed(obj, ctx);
    const u32 sim = rsim_sim_part(obj);
    if (get(obj, rsim::fire_links_on_death) == 0) set(sim, simo::health, 0.0f);
    else gcall<entry::sim_object_kill>(ctx, sim);
}

void event_send(CpuContext& ctx, u32 obj, u32 v, u32 w, u8 b, bool flag) {
    if (v == 0) return;
    const bool pair = w != 0 && !flag;
    const u32 m = pair ? gcall<entry::netmsg_acquire>(ctx, u32{MSG_EVENT_PAIR}, EVENT_PAIR_SIZE, 0u, 0u)
                       : gcall<entry::netmsg_acquire>(ctx, u32{MSG_EVENT}, EVENT_SIZE, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        wr32(p, v);
        if (pair) {
            wr32(p + 4, w);
            wr8(p + 8, b);
            wr8(p + 9, 0);
            wr16(p + 10, 0);
        }
    }
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::id, object_id(obj));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// ---- Use requests ---------------------------------------------------------------------------
float squared_distance(u32 a, u32 b) {
    float d = 0.0f;
    for (u32 i = 0; i < 12; i += 4) {
        const float c = rdf(a + i) - rdf(b + i);
        d += c * c;
    }
    return d;
}
// The claimed value is another machine's: one that is not a number is within no tolerance.
bool close_to(float value, float ref) {
    return std::fabs(value - ref) <= entry::use_value_tolerance.get();
}

bool use_request_valid(CpuContext& ctx, u32 obj, u32 u) {
    const u32 sim = rsim_sim_part(obj);
    // The plain range stands only where the object has no shape to measure.
    const u32 h = get(sim, simo::handle);
    const u32 box = h != 0 ? get(h, simhandle::shape_source) : 0u;
    float range;
    if (box != 0) {
        const float r = get(box, bbox::radius) + entry::use_range_margin.get();
        const float least = entry::use_range_minimum.get();
        range = r > least ? r : least;
    } else {
        range = entry::use_range.get();
    }
    const u32 id = get(u, use_req::requester_id);
    const u32 member = find_logic(entry::member_table, id);
    if (member == 0) return false;
    const u32 here = gcall_virtual(ctx, sim, VT_SIM_POSITION);
    const u32 there = gcall_virtual(ctx, rsim_sim_part(member), VT_SIM_POSITION);
    if (squared_distance(here, there) > range * range) return false;
    const u32 soldier = lod_entity_find(id);
    if (soldier == 0) return false;
    const u32 item = gcall_virtual(ctx, soldier, VT_RELATED_ITEM);
    if (item == 0) return false;
    const float v = get(u, use_req::value);
    if ((get(item, use_item::flags) & use_item::STRIKES) == 0) {
        if (!close_to(v, get(item, use_item::value))) return false;
    } else {
        float a = get(item, use_item::value);
        const float b = get(item, use_item::heavy_value);
        if (const u32 holder = get(soldier, controllable::components)) {
            if (const u32 comp = gcall<entry::component_lookup>(ctx, holder, get(u, use_req::component_key)))
                a *= gcall_virtual_f(ctx, comp, VT_COMPONENT_FACTOR);
        }
        if (!close_to(v, a) && !close_to(v, b)) return false;
    }
    // The request that passes everything else moves the member's time on, in time or not.
    const GuestVar<float> last_use{member + entry::soldier_companion_last_use_at.get()};
    const float last = last_use.get(), now = entry::game_time.get();
    last_use.set(now);
    return now - last >= entry::use_min_interval.get();
}

// ---- Body operations ---------------------------------------------------------------------------
// The body, made first when there is none; 0 when it cannot be made.
u32 ensure_body(CpuContext& ctx, u32 obj) {
    const u32 sim = rsim_sim_part(obj);
    if (get(sim, simo::handle) == 0) gcall_virtual(ctx, obj, VT_CREATE_BODY);
    return get(sim, simo::handle);
}

u32 velocity(CpuContext& ctx, u32 obj) {
    const u32 h = get(rsim_sim_part(obj), simo::handle);
    if (h == 0) return entry::sim_default_vector;
    if (rd32(h) == DEFAULT_MOTION) {
        const u32 world = id_table_find(entry::object_id_table, object_id(obj), true, wobj::ROOT_PART);
        if (world != 0) {
            if (const u32 wh = gcall<entry::world_object_body_handle>(ctx, world)) return gcall<entry::simbody_get_velocity>(ctx, wh);
        }
    }
    return gcall<entry::simbody_get_velocity>(ctx, h);
}

void set_motion_type(CpuContext& ctx, u32 obj, u32 t) {
    const u32 h = get(rsim_sim_part(obj), simo::handle);
    if (h == 0 || rd32(h) == t) return;
    gcall<entry::simbody_set_motion_type>(ctx, h, t);
    if (gcall_virtual_at(ctx, obj, entry::replicated_sim_keep_body_disabled_slot.get()) == 0) gcall<entry::simbody_set_disabled>(ctx, h, 0u);
}

void body_rebuild(CpuContext& ctx, u32 obj) {
    const u32 sim = rsim_sim_part(obj);
    GuestFrame frame(ctx, VEC3);
    const u32 p = frame.at(0);
    for (u32 i = 0; i < VEC3; i += 4) wr32(p + i, rd32(entry::sim_default_vector + i));
    if (const u32 old = get(sim, simo::handle)) {
        const u32 at = gcall<entry::simbody_get_position>(ctx, old);
        for (u32 i = 0; i < VEC3; i += 4) wr32(p + i, rd32(at + i));
        gcall<entry::sim_handle_destroy>(ctx, old);
        set(sim, simo::handle, 0u);
    }
    const u32 h = gcall<entry::sim_handle_create>(ctx, gcall_virtual_at(ctx, obj, entry::replicated_sim_body_description_slot.get()));
    set(sim, simo::handle, h);
    if (h == 0) return;
    gcall<entry::simbody_set_velocity>(ctx, h, u32{entry::sim_default_vector});
    gcall<entry::simbody_set_position>(ctx, h, p);
    gcall<entry::simbody_set_rotation>(ctx, h, u32{entry::sim_default_rotation});
    gcall<entry::simbody_set_drive_mode>(ctx, h, 0u);
    gcall<entry::simbody_set_flag29>(ctx, h, 1u);
    gcall<entry::simbody_set_word364>(ctx, h, object_id(obj));
    gcall<entry::simbody_set_word392>(ctx, h, BODY_BACKREF_WORD);
    gcall<entry::simbody_set_word396>(ctx, h, BODY_GROUP_WORD);
    if (has_flag(obj, rsim::OPEN_TO_B)) gcall<entry::simbody_set_flag10>(ctx, h, 1u);
    gcall<entry::sim_object_shape_update>(ctx, sim);
}
}  // namespace

// a0 object, a1 damage record.
GUEST_FUNCTION(replicated_sim_apply_damage, 0x08AC0FC4) { apply_damage(ctx, ctx.a0(), ctx.a1()); }
// a0 object; v0 1 when its first link names a soaking object that can take damage now.
GUEST_FUNCTION(damage_link_can_absorb, 0x08AC15F0) { ctx.v0() = can_absorb(ctx.a0()) ? 1u : 0u; }
// a0 object, a1 damage record: the books, the removed id, then health 0 (with the death links).
// a0 object, a1 use request payload (at least 28 bytes: the caller checks); v0 1 when the
// requester is near, acts with what it claims and has waited long enough since its last one.
GUEST_FUNCTION_ENTRY_UNKNOWN(use_request_valid) { ctx.v0() = use_request_valid(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_killed) { killed(ctx, ctx.a0(), ctx.a1()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_request_removal) {
    const u32 obj = ctx.a0();
    record_removed(obj, ctx);
    gcall<entry::object_destroy_later>(ctx, rsim_object_part(obj));
}
// a0 object, a1 value, a2 second value, a3 byte, t0 flag.
GUEST_FUNCTION(replicated_sim_event_send, 0x08AC2410) {
    event_send(ctx, ctx.a0(), ctx.a1(), ctx.a2(), static_cast<u8>(ctx.a3()), (ctx.t0() & 0xFFu) != 0);
}

// a0 object, a1 position (three floats).
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_set_position) {
    if (const u32 h = ensure_body(ctx, ctx.a0())) gcall<entry::simbody_set_position>(ctx, h, ctx.a1());
}
// a0 object, a1 rotation (3x3).
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_set_rotation) {
    if (const u32 h = ensure_body(ctx, ctx.a0())) gcall<entry::simbody_set_rotation>(ctx, h, ctx.a1());
}
// a0 object; v0 its velocity (three floats).
GUEST_FUNCTION(replicated_sim_velocity, 0x08AC17CC) { ctx.v0() = velocity(ctx, ctx.a0()); }
// a0 object, a1 motion type.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_set_motion_type) { set_motion_type(ctx, ctx.a0(), ctx.a1()); }
// a0 object: a new body where the old one was, at rest and unturned.
GUEST_FUNCTION(replicated_sim_body_rebuild, 0x08AC21A0) { body_rebuild(ctx, ctx.a0()); }
// a0 object, a1 position, a2 rotation (3x3), a3 byte announce.
GUEST_FUNCTION_ENTRY_UNKNOWN(replicated_sim_teleport) {
    const u32 obj = ctx.a0(), pos = ctx.a1(), rot = ctx.a2(), announce = ctx.a3() & 0xFFu;
    ensure_body(ctx, obj);
    gcall<entry::sim_object_set_transform_broadcast>(ctx, rsim_sim_part(obj), pos, rot, announce);
}

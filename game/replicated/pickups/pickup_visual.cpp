// The pickup visual (type 0x8015, registry B): what every machine shows of a pickup. It is an
// item visual made from the pickup's first state message; it looks for a soldier its kind can
// serve and claims the pickup for that soldier, shows the collection on the collector when it
// is announced, gives the soldier ammunition or reserve when the soldier is told of the
// collection, and fades out and leaves once the pickup is gone. The constructor, the two
// destructors, the factory, the messages, the frame step, the property set-up, the search, the
// supply and the file's statics.
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/pickups/entries.h"
#include "game/replicated/pickups/pickup_visual.h"
#include "game/replicated_physics/items/entries.h"
#include "game/replicated_physics/items/item_visual_derived.h"
#include "game/replicated_physics/pickups/entries.h"
#include "game/replicated_physics/pickups/pickup.h"
#include "game/session/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/weapons/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace pvis;

namespace {
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
constexpr u16 MSG_GONE = 0x808F, MSG_COLLECTED = 0x8090, MSG_CLAIM = 0x8091;
constexpr u32 COLLECTED_SIZE = 8, CLAIM_SIZE = 4;
constexpr u32 SKIP_REMOVED = 1;
constexpr i32 GAME_TYPE_ANY_COLLECTOR = 4;
constexpr u32 EFFECT_OPTIONS = 0xF;
// The class properties.
constexpr u32 P_RADIUS = 0x21B27CF9u, P_SCAN_DELAY = 0xE7D74CBFu, P_AMMO = 0xAB3AD22Eu, P_RESTORE = 0xFBF514BAu,
              P_EFFECT = 0xBFBAF153u, P_SOUND = 0x7C883E56u, P_PARAMS = 0x87339EE6u, P_FADE_TIME = 0x1F5E8B49u;

u32 model_of(u32 obj) { return wobj::model_of(obj); }
u32 root_of(u32 obj) { return wobj::root_of(obj); }
u32 kind_of(u32 obj) { return get(root_of(obj), oroot::ref_name); }
u32 id_of(u32 obj) { return get(root_of(obj), oroot::id); }
// The model object's removal: the visual leaves play.
void remove_self(CpuContext& ctx, u32 obj) { gcall_virtual(ctx, model_of(obj), mobj::vslot::apply_msg2); }

constexpr ivis::DerivedClass CLASS{entry::pickup_visual_ctable, entry::pickup_visual_model_vtt, entry::pickup_visual_placed_ctable,
                                   MODEL_AT, ROOT_AT, PLACED_AT};

void build(CpuContext& ctx, u32 obj) {
    ivis::derived_build(ctx, obj, CLASS);
    set(obj, scan_timer, 0.0f);
    set(obj, collect_radius, 0.0f);
    set(obj, collect_radius_sq, 0.0f);
    set(obj, restore_amount, 0.0f);
    set(obj, ammo_amount, 0.0f);
    set(obj, collect_effect, 0u);
    set(obj, visual_state, WAITING);
    set(obj, collector_id, OBJECT_ID_NONE);
    set(obj, collect_sound, 0u);
    set(obj, collect_params, 0u);
    set(obj, pickup_flags, 0u);
    set(obj, fade_rate, 0.0f);
    set(root_of(obj), oroot::type_id, pickup::TYPE_ID);
    const u32 comp = model_of(obj) + mobj::model;
    set(comp, mcomp::flags, get(comp, mcomp::flags) | ivis::COMPONENT_FLAG);
    id_table_insert(ctx, entry::pickup_visual_table, obj, wobj::ROOT_PART);
}

void destroy(CpuContext& ctx, u32 obj) {
    ivis::install_tables(obj, CLASS.ctable);
    id_table_remove(ctx, entry::pickup_visual_table, obj, wobj::ROOT_PART);
    ivis::derived_unbuild(ctx, obj, CLASS);
}

// ---- Who may collect -------------------------------------------------------------------------
bool alive(u32 s) { return get(controllable::model_base_of(s), mobj::level) > 0.0f; }
// The core's activity query, the slot just before the update query.
bool active(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, controllable::id_base_of(s), VT_STILL_VALID) != 0; }
// Outside the one game type, a soldier whose entity carries the replicated flag is not served.
bool flag_allows(u32 s) {
    return entry::session_game_type.get() == GAME_TYPE_ANY_COLLECTOR || (get(s, controllable::control_flags) & controllable::REPLICATED_FLAG) == 0;
}

bool in_range(CpuContext& ctx, u32 obj, u32 s) {
    const u32 a = gcall_virtual(ctx, s, controllable::vslot::position);
    const u32 b = gcall_virtual(ctx, model_of(obj), mobj::vslot::position);
    const float dx = rdf(a) - rdf(b), dy = rdf(a + 4) - rdf(b + 4), dz = rdf(a + 8) - rdf(b + 8);
    return get(obj, collect_radius_sq) >= dx * dx + dy * dy + dz * dz;
}

// A usable soldier steered here, or one whose player still has a live object.
bool eligible(CpuContext& ctx, u32 s) {
    if (gcall_virtual(ctx, s, controllable::vslot::usable) == 0) return false;
    if ((get(s, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) return true;
    const u32 p = gcall_virtual(ctx, s, controllable::vslot::controller_id);
    if (p == OBJECT_ID_NONE) return false;
    return gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, p, SKIP_REMOVED) != 0;
}

bool ammo_test(CpuContext& ctx, u32 obj, u32 s, bool skip_distance) {
    if (s == 0 || !flag_allows(s) || !active(ctx, s) || !alive(s) || !eligible(ctx, s)) return false;
    if (!skip_distance && !in_range(ctx, obj, s)) return false;
    const u32 items = get(s, soldier::carried_items);
    return items != 0 && gcall<entry::carried_items_can_refill>(ctx, items, 0u) != 0;
}

float reserve_of(CpuContext& ctx, u32 s) { return gcall_virtual_f(ctx, s, controllable::vslot::reserve_level); }
float reserve_max_of(CpuContext& ctx, u32 s) { return gcall_virtual_f(ctx, s, controllable::vslot::reserve_max); }

bool reserve_test(CpuContext& ctx, u32 obj, u32 s) {
    if (s == 0 || !active(ctx, s) || !alive(s) || !flag_allows(s)) return false;
    // The soldier's largest reserve, then its current one.
    const float most = reserve_max_of(ctx, s);
    if (!(most > reserve_of(ctx, s))) return false;
    return in_range(ctx, obj, s) && eligible(ctx, s);
}

bool serves(CpuContext& ctx, u32 obj, u32 s) {
    switch (kind_of(obj)) {
    case pickup::KIND_RESTORING_IF_FIT:
    case pickup::KIND_FORWARDED_A: return ammo_test(ctx, obj, s, false);
    case pickup::KIND_FORWARDED_B: return reserve_test(ctx, obj, s);
    default: return false;
    }
}

u32 find_collector(CpuContext& ctx, u32 obj) {
    IdLiveWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    for (u32 s = walk.next(); s != 0; s = walk.next())
        if (serves(ctx, obj, s)) return s;
    return 0;
}

void send_claim(CpuContext& ctx, u32 obj, u32 s) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_CLAIM, CLAIM_SIZE, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return;
    wr32(p, controllable::id_of(s));
    set(m, netmsg::route, id_of(obj));
    set(m, netmsg::id, id_of(obj));
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

void scan(CpuContext& ctx, u32 obj) {
    if (kind_of(obj) == pickup::KIND_RESTORING) return;
    if (const u32 s = gcall<entry::pickup_visual_find_collector>(ctx, obj)) gcall<entry::pickup_visual_send_claim>(ctx, obj, s);
}

// ---- The collection and the supply -----------------------------------------------------------
// The conditional kind shows the collection as the kind it turned out to be (by the flags), when
// that kind's definition is there.
void choose_visuals(CpuContext& ctx, u32 obj, u32 flags) {
    if (kind_of(obj) != pickup::KIND_RESTORING_IF_FIT) return;
    const u32 def = flags == 1 ? pickup::KIND_RESTORING : flags == 2 ? pickup::KIND_FORWARDED_A : 0u;
    if (def == 0) return;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::registry_find>(ctx, ivis::DEFINITION_CATEGORY, def, frame.at(0));
    const u32 t = rd32(frame.at(0));
    if (t == 0) return;
    set(obj, collect_effect, gcall<entry::param_get_ref>(ctx, t, P_EFFECT, 0u));
    set(obj, collect_sound, gcall<entry::param_get_ref>(ctx, t, P_SOUND, 0u));
    set(obj, collect_params, gcall<entry::param_get_ref>(ctx, t, P_PARAMS, 0u));
}

void on_collected(CpuContext& ctx, u32 obj, u32 who, u32 flags) {
    choose_visuals(ctx, obj, flags);
    const u32 s = who != OBJECT_ID_NONE ? lod_entity_find(who) : 0u;
    if (s == 0) return remove_self(ctx, obj);
    set(obj, collector_id, who);
    set(obj, visual_state, COLLECTED);
    gcall<entry::effect_spawn_on_object>(ctx, s, get(obj, collect_effect), 0u, 0u, EFFECT_OPTIONS);
    if (const u32 sound = get(obj, collect_sound))
        if (const u32 d = gcall<entry::sound_play_id>(ctx, sound)) {
            const float v = entry::pickup_visual_sound_value.get();
            gcall<entry::sound_play_def>(ctx, d, 0u, gcall_virtual(ctx, s, controllable::vslot::position), v, v);
        }
    gcall<entry::def_read_common_params>(ctx, get(obj, collect_params), who);
}

// Away from zero by the image's rounding constant, then toward zero.
i32 round_amount(float a) {
    const float r = entry::pickup_visual_rounding.get();
    return f32_to_i32(a > 0.0f ? a + r : a - r);
}

void supply(CpuContext& ctx, u32 obj, u32 s) {
    if (s == 0) return;
    const u32 k = kind_of(obj);
    if (k == pickup::KIND_RESTORING_IF_FIT || k == pickup::KIND_FORWARDED_A) {
        if (k == pickup::KIND_RESTORING_IF_FIT && !ammo_test(ctx, obj, s, true)) return;
        const u32 items = get(s, soldier::carried_items);
        // A soldier without its carried-items record (one being taken apart) has nothing to refill.
        if (items == 0) return;
        const float a = k == pickup::KIND_RESTORING_IF_FIT ? get(obj, ammo_amount) : get(obj, restore_amount);
        gcall<entry::carried_items_refill>(ctx, items, static_cast<u32>(round_amount(a)), 0u);
    } else if (k == pickup::KIND_FORWARDED_B) {
        const float c = reserve_of(ctx, s);
        if (reserve_max_of(ctx, s) <= c) return;
        const float raised = c + get(obj, restore_amount), most = reserve_max_of(ctx, s);
        set(s, controllable::reserve, raised < most ? raised : most);
    } else {
        return;
    }
    set(obj, pickup_flags, get(obj, pickup_flags) | SUPPLIED);
}

// ---- Messages, frame and properties ----------------------------------------------------------
// The collection's announcement comes from another machine and carries two words; one too short
// to hold them is taken (nobody else handles it) and changes nothing.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    const u16 kind = m != 0 ? get(m, netmsg::kind) : u16{0};
    if (m != 0 && kind == MSG_GONE) {
        set(obj, visual_state, FADING);
        return 1;
    }
    if (m != 0 && kind == MSG_COLLECTED) {
        if (!netmsg::payload_holds(m, COLLECTED_SIZE)) return 1;
        const u32 p = get(m, netmsg::payload);
        const u32 flags = get(obj, pickup_flags) | rd32(p + 4);
        set(obj, pickup_flags, flags);
        gcall<entry::pickup_visual_on_collected>(ctx, obj, rd32(p), flags);
        return 1;
    }
    return gcall<entry::item_visual_handle_message>(ctx, obj, m);
}

void update(CpuContext& ctx, u32 obj) {
    gcall<entry::item_visual_update>(ctx, obj);
    const float dt = entry::game_delta.get();
    switch (get(obj, visual_state)) {
    case COLLECTED: set(obj, visual_state, FADING); break;
    case WAITING: {
        const float t = get(obj, scan_timer) - dt;
        set(obj, scan_timer, t);
        if (t > 0.0f) break;
        gcall<entry::pickup_visual_scan>(ctx, obj);
        set(obj, scan_timer, entry::pickup_visual_scan_interval.get());
        break;
    }
    case FADING: {
        const u32 comp = model_of(obj) + mobj::model;
        const float rate = get(obj, fade_rate), n = get(comp, mcomp::alpha) - dt * rate;
        if (n < 0.0f || rate <= 0.0f) remove_self(ctx, obj);  // a rate that is no number keeps the pickup
        else set(comp, mcomp::alpha, n);
        break;
    }
    default: break;
    }
}

void load_properties(CpuContext& ctx, u32 obj, u32 t) {
    gcall<entry::item_visual_load_properties>(ctx, obj, t);
    auto number = [&](u32 hash, float def) { return gcall_f<entry::param_get_float>(ctx, t, hash, def); };
    const float delay = entry::pickup_visual_scan_delay.get();
    const float r = number(P_RADIUS, entry::pickup_visual_radius_default.get());
    set(obj, collect_radius, r);
    set(obj, collect_radius_sq, r * r);
    set(obj, scan_timer, number(P_SCAN_DELAY, delay));
    set(obj, ammo_amount, number(P_AMMO, 0.0f));
    set(obj, restore_amount, number(P_RESTORE, 0.0f));
    set(obj, collect_effect, gcall<entry::param_get_ref>(ctx, t, P_EFFECT, 0u));
    set(obj, collect_sound, gcall<entry::param_get_ref>(ctx, t, P_SOUND, 0u));
    set(obj, collect_params, gcall<entry::param_get_ref>(ctx, t, P_PARAMS, 0u));
    const float d = number(P_FADE_TIME, 0.0f);
    set(obj, fade_rate, d > 0.0f ? delay / d : 0.0f);
}

u32 create(CpuContext& ctx, u32 m) {
    if (m == 0) return 0;
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::pickup_visual_ctor>(ctx, obj);
    ivis::pose_from_state(ctx, obj, m);
    gcall<entry::pickup_visual_handle_message>(ctx, obj, m);
    gcall<entry::ref_resolve_call>(ctx, root_of(obj));
    return root_of(obj);
}
}  // namespace

// a0 storage: the complete visual (virtual bases first, then the item visual's part and its
// own); it joins the live pickup visuals' table.
GUEST_ENTRY_RULE(pickup_visual_ctor, call pickup_visual_create 2, call pickup_visual_create -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_ctor) { build(ctx, ctx.a0()); }

// a0 visual: the complete destructor, and the deleting form that gives the storage back.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::pickup_visual_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 the first state message; v0 the new visual's root, 0 for no message.
GUEST_ENTRY_RULE(pickup_visual_create, handed type_id_register4 a1 0x8015 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_create) { ctx.v0() = create(ctx, ctx.a0()); }

// a0 visual, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }

// a0 visual: the item visual's frame step, then the wait, the search or the fade.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_update) { update(ctx, ctx.a0()); }

// a0 visual, a1 the class's property table.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_load_properties) { load_properties(ctx, ctx.a0(), ctx.a1()); }

// a0 visual: the world object's step, left out in the frame that shows the collection.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_world_update) {
    if (get(ctx.a0(), visual_state) != COLLECTED) gcall<entry::world_object_update>(ctx, ctx.a0());
}

// a0 visual: a claim for the first soldier the pickup can serve, when there is one.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_scan) { scan(ctx, ctx.a0()); }

// a0 visual; v0 the first soldier within reach that its kind can serve, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_find_collector) { ctx.v0() = find_collector(ctx, ctx.a0()); }

// a0 visual, a1 soldier: the claim, addressed to the visual's own id.
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_send_claim) { send_claim(ctx, ctx.a0(), ctx.a1()); }

// a0 visual, a1 collector id, a2 flags: the collection shown on the collector (or, with none,
// the visual leaves at once).
GUEST_FUNCTION_ENTRY_UNKNOWN(pickup_visual_on_collected) { on_collected(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// a0 visual, a1 soldier or 0: ammunition or reserve for the soldier, as the kind gives; the
// soldier calls it when told that the pickup of the visual's id is its own.
GUEST_FUNCTION(pickup_visual_supply, 0x08AA4F94) { supply(ctx, ctx.a0(), ctx.a1()); }

// The file's statics: the colours, the registry-B record of type 0x8015 (the factory for the
// state messages, none for the other two words) and the live visuals' table of 32 buckets; at
// exit the table's nodes and buckets go back.
GUEST_STATIC_INIT(pickup_visual_statics) {
    const u32 table = entry::pickup_visual_table;
    if (!construct) {
        id_table_destroy(ctx, table);
        return;
    }
    store_scaled_colours(entry::pickup_visual_colours, entry::pickup_visual_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::pickup_visual_type_record}, u32{pickup::TYPE_ID}, u32{entry::pickup_visual_datum},
                                    guest_entry_address(entry::pickup_visual_create), 0u, 0u);
    id_table_init(ctx, table, TABLE_EXPONENT);
}

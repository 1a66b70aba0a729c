// The simulation object's own operations: construction and the stand-alone destructors, the flag
// word and what its bits do to the body, the shape and definition, position, health links, the
// hit test, the frame step, and leaving and rejoining the object manager's sets.
#include "game/gameobjects/simulation/sim_object.h"

#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Slots of the object's own table.
constexpr VOff VT_REFRESH_LINKS = 0x10_vb, VT_POSITION = 0x14_vb, VT_ROTATION = 0x18_vb, VT_SET_POSITION = 0x2C_vb,
               VT_BIT7_CHANGED = 0x5C_vb;
// Slot of the virtual base's table called after a bit-7 change.
constexpr VOff VT_ROOT_BIT7_CHANGED = 0x70_vb;
// Slot of the shape record's table: its test against a query.
constexpr VOff VT_SHAPE_TEST = 0x04_vb;
// The query's word naming the object to pass over; the result's word taking the hit's id.
constexpr Field<u32, 36> query_ignore_id;
constexpr Field<u32, 4> result_hit_id;
// The body handle's word holding the installed shape record.
constexpr Field<u32, 16> handle_shape;
// Health links: keys 15 to 114 name thresholds, the event of the link fires on crossing one.
constexpr u32 HEALTH_KEY_FIRST = 15, HEALTH_KEY_SPAN_MASK = 0xFFFCu, HEALTH_KEY_SPAN = 100;
constexpr u32 KILLED_LINK_KEY = 3;
constexpr u16 LINK_NONE = 0xFFFF;
constexpr u32 LINK_LIMIT = 0x100000;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }

// The definition record of the object's key in the model-definition registry (parents included),
// or 0. The registry's word is 0 before the model code has set it up: no definition then.
u32 definition_of(CpuContext& ctx, u32 obj) {
    if (get(obj, simo::def_override) != 0 || get(obj, simo::def_key) == 0) return 0;
    const u32 registry = entry::model_component_scope_entry.get();
    if (registry == 0) return 0;
    return gcall<entry::keyed_tree_find_v32>(ctx, registry, get(obj, simo::def_key), 1u);
}
bool definition_keeps_off(u32 def) { return def != 0 && (get(def, simdef::flags) & simdef::KEEPS_OFF) != 0; }

void set_flags(CpuContext& ctx, u32 obj, u32 next) {
    const u32 changed = next ^ get(obj, simo::flags);
    const u32 stored = get(obj, simo::def_override) != 0 ? next | simo::OVERRIDE_MIRROR : next & ~simo::OVERRIDE_MIRROR;
    set(obj, simo::flags, stored);
    const u32 h = get(obj, simo::handle);
    if ((changed & simo::BODY_OFF) != 0 && h != 0) {
        if ((stored & simo::BODY_OFF) != 0) {
            gcall<entry::simbody_set_disabled>(ctx, h, 1u);
        } else {
            const u32 def = definition_of(ctx, obj);
            if ((stored & simo::STAYS_OFF) == 0 && !definition_keeps_off(def)) gcall<entry::simbody_set_disabled>(ctx, h, 0u);
        }
    }
    if ((changed & simo::NOTIFY_BIT7) != 0) {
        gcall_virtual(ctx, obj, VT_BIT7_CHANGED);
        gcall_virtual(ctx, sim_object_root(obj), VT_ROOT_BIT7_CHANGED);
    }
}
void set_flag_bit(CpuContext& ctx, u32 obj, u32 mask, u32 on) {
    set_flags(ctx, obj, (get(obj, simo::flags) & ~mask) | (flag_byte(on) ? mask : 0u));
}

void shape_update(CpuContext& ctx, u32 obj) {
    const u32 root = sim_object_root(obj), h = get(obj, simo::handle);
    if ((get(root, oroot::flags) & oroot::TYPE_MASK) == simo::TYPE_NO_SHAPE || h == 0) return;
    const u32 def = definition_of(ctx, obj);
    const u32 f = get(obj, simo::flags);
    if ((f & (simo::STAYS_OFF | simo::NOTIFY_BIT7 | simo::BODY_OFF)) != 0 || definition_keeps_off(def))
        gcall<entry::simbody_set_disabled>(ctx, h, 1u);
    const u32 def_key = get(obj, simo::def_override) == 0 ? get(obj, simo::def_key) : 0u;
    const u32 record = gcall<entry::lookup_hook_map_default>(ctx, get(obj, simo::shape_key), def_key, get(root, oroot::id));
    gcall<entry::simbody_rebuild_shape>(ctx, h, record);
}

void destroy_standalone(CpuContext& ctx, u32 obj) {
    set(obj, simo::vtable, entry::sim_object_vtable);
    set(obj + simo::STANDALONE_VBASE_AT, oroot::vtable, entry::sim_object_vbase_vtable);
    sim_object_teardown(ctx, obj);
    gcall<entry::object_dtor>(ctx, obj + simo::STANDALONE_VBASE_AT);
}
}  // namespace

u32 sim_object_definition(CpuContext& ctx, u32 obj) { return definition_of(ctx, obj); }

// a0 object, a1 construction table {table for +0, table for the virtual base}, a2 shape key. The
// virtual base is built already; the object joins the id table unless its id is taken or it is
// being removed.
GUEST_FUNCTION(sim_object_ctor, 0x0887DC18) {
    const u32 obj = ctx.a0(), ctab = ctx.a1();
    set(obj, simo::vtable, vtt_table(ctab, 0));
    const u32 root = sim_object_root(obj);
    set(root, oroot::vtable, vtt_table(ctab, 1));
    set(obj, simo::timer_mode, simo::TIMER_MODE_START);
    set(obj, simo::timer_length, entry::sim_timer_length_default.get());
    set(obj, simo::shape_key, ctx.a2());
    set(obj, simo::saved_motion, simo::SAVED_MOTION_START);
    set(obj, simo::level, simo::LEVEL_START);
    set(obj, simo::handle, 0u);
    set(obj, simo::flags, 0u);
    set(obj, simo::def_key, 0u);
    set(obj, simo::def_override, 0u);
    set(obj, simo::timer_on, 0u);
    set(obj, simo::aux, 0u);
    set(obj, simo::timer_elapsed, 0.0f);
    set(obj, simo::health, 0.0f);
    set(obj, simo::health_max, 0.0f);
    set(obj, simo::partner_word, 0u);
    set(obj, simo::state, 0u);
    set(obj, simo::links, 0u);
    set(obj, simo::level_byte, u8{0});
    set(obj, simo::link_count, u8{0});
    set(obj, simo::partner, OBJECT_ID_NONE);
    id_table_insert(ctx, entry::object_list, obj, Flavour::shared);
}

// a0 stand-alone object: its tables back, its own part torn down, then its virtual base at +80.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_dtor_complete) { destroy_standalone(ctx, ctx.a0()); }
// The same, then the storage goes back.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy_standalone(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 new flag word: stored with bit 10 mirroring the override word; a change of bit 2
// switches the body off or (unless bit 4 or the definition keeps it off) on; a change of bit 7
// is announced to the object and then to its virtual base.
GUEST_ENTRY_RULE(sim_object_set_flags, call sim_object_set_bit2 1, call sim_object_set_bit2 -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_flags) { set_flags(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 byte: one flag bit set (non-zero) or cleared through the flag setter.
GUEST_FUNCTION(sim_object_set_bit9, 0x0887F394) { set_flag_bit(ctx, ctx.a0(), simo::BLOCKS_LINKS, ctx.a1()); }
GUEST_ENTRY_RULE(sim_object_set_bit13, call vehicle_companion_init 6, call vehicle_companion_init -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_bit13) { set_flag_bit(ctx, ctx.a0(), simo::BIT13, ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_bit14) { set_flag_bit(ctx, ctx.a0(), simo::ATTACHED_VISIBLY, ctx.a1()); }

// a0 object: the body switched off where a bit or the definition says so (never on), then its
// shape rebuilt from the shape key and definition.
GUEST_FUNCTION(sim_object_shape_update, 0x0887F070) { shape_update(ctx, ctx.a0()); }
// a0 object, a1 shape key.
GUEST_FUNCTION(sim_object_set_shape_key, 0x08880164) {
    set(ctx.a0(), simo::shape_key, ctx.a1());
    shape_update(ctx, ctx.a0());
}

// a0 object; v0 1 when its definition key was replaced by the marked variant of the definition.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_switch_definition) {
    const u32 obj = ctx.a0();
    ctx.v0() = 0;
    if (get(obj, simo::def_override) != 0 || get(obj, simo::def_key) == 0) return;
    if ((get(obj, simo::flags) & simo::STAYS_OFF) != 0) return;
    const u32 registry = entry::model_component_scope_entry.get();
    const u32 def = registry != 0 ? gcall<entry::keyed_tree_find_v32>(ctx, registry, get(obj, simo::def_key), 1u) : 0u;
    // The lookups answer in v0: each way out here says 0 itself.
    if (def == 0 || get(def, simdef::variants) == 0) return void(ctx.v0() = 0);
    const u32 key = gcall<entry::definition_marked_variant_key>(ctx, get(def, simdef::variants));
    if (key == 0) return void(ctx.v0() = 0);
    set(obj, simo::def_key, key);
    set(obj, simo::flags, get(obj, simo::flags) & ~simo::OVERRIDE_MIRROR);
    set(obj, simo::def_override, 0u);
    set(obj, simo::timer_on, 0u);
    set(obj, simo::aux, 0u);
    shape_update(ctx, obj);
    gcall<entry::objmgr_idset_add>(ctx, sim_object_root(obj));
    ctx.v0() = 1;
}

// a0 object, a1 three floats: the body placed there (when there is one), then the object.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_set_position) {
    const u32 obj = ctx.a0(), p = ctx.a1();
    if (const u32 h = get(obj, simo::handle)) gcall<entry::simbody_set_position_plain>(ctx, h, p);
    gcall_virtual(ctx, obj, VT_SET_POSITION, p);
}

// a0 object, f12 health before, f13 health after: the events of the threshold links the health
// passed on its way from the one to the other.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_fire_health_links) {
    const u32 obj = ctx.a0(), root = sim_object_root(obj);
    const float upper = ctx.getf(12), lower = ctx.getf(13);
    const float factor = entry::sim_health_threshold_factor.get();
    LoopBound bound("simulation object health links", LINK_LIMIT);
    for (i32 n = 0; n < get(root, gobj::link_count); ++n) {
        bound.step();
        const u32 link = get(root, gobj::links) + olink::size * static_cast<u32>(n);
        const u16 value = get(link, olink::value);
        if (value == LINK_NONE) continue;
        const u32 i = static_cast<u32>(get(link, olink::key)) - HEALTH_KEY_FIRST;
        if ((i & HEALTH_KEY_SPAN_MASK) >= HEALTH_KEY_SPAN) continue;
        const float t = i32_to_f32(static_cast<i32>(i)) * get(obj, simo::health_max) * factor;
        if (lower <= t && t < upper)
            gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, static_cast<u32>(value), get(root, oroot::id), 0.0f);
    }
}

// a0 object: the events of its "killed" links.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_fire_killed_links) { gcall<entry::object_fire_links>(ctx, sim_object_root(ctx.a0()), KILLED_LINK_KEY); }
// a0 object: health 0, then the "killed" links.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_kill) {
    set(ctx.a0(), simo::health, 0.0f);
    gcall<entry::sim_object_fire_killed_links>(ctx, ctx.a0());
}

// a0 object, a1 query, a2 result; v0 1 when the body's shape is hit (its id then in the result).
// Neither the querying object nor the partner ever counts.
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_hit_test) {
    const u32 obj = ctx.a0(), query = ctx.a1(), result = ctx.a2();
    const u32 id = get(sim_object_root(obj), oroot::id);
    ctx.v0() = 0;
    const u32 ignore = get(query, query_ignore_id);
    if (ignore == id || ignore == get(obj, simo::partner)) return;
    if ((get(obj, simo::flags) & (simo::STAYS_OFF | simo::NO_HIT_TEST)) != 0) return;
    const u32 h = get(obj, simo::handle);
    if (h == 0) return;
    const u32 shape = get(h, handle_shape);
    if (shape == 0) return;
    const u32 pos = gcall_virtual(ctx, obj, VT_POSITION);
    const u32 rot = gcall_virtual(ctx, obj, VT_ROTATION);
    if (gcall_virtual(ctx, shape, VT_SHAPE_TEST, pos, rot, query, result) == 0) return;
    set(result, result_hit_id, id);
    ctx.v0() = 1;
}

// a0 object: the frame step. The running timer advances by the frame's time; an object sitting
// inside its partner (not visibly attached) follows the partner's position.
GUEST_ENTRY_RULE(sim_object_update, call replicated_update_base 1, call replicated_update_base -2, calls id_table_find_b)
GUEST_FUNCTION_ENTRY_UNKNOWN(sim_object_update) {
    const u32 obj = ctx.a0();
    if (get(obj, simo::timer_on) != 0) set(obj, simo::timer_elapsed, get(obj, simo::timer_elapsed) + entry::game_delta.get());
    const u32 partner_id = get(obj, simo::partner);
    if (partner_id == OBJECT_ID_NONE || (get(obj, simo::flags) & simo::ATTACHED_VISIBLY) != 0) return;
    const u32 partner = gcall<entry::id_table_find_b>(ctx, entry::object_list, partner_id, 0u);
    if (partner == 0) return;
    const u32 pos = gcall_virtual(ctx, partner, VT_POSITION);
    gcall_virtual(ctx, obj, VT_SET_POSITION, pos);
}

// a0 object: out of the object manager's sets; a body that is on goes off, remembered in the
// state word so that the rejoin switches it on again.
GUEST_FUNCTION(sim_object_sets_save_and_leave, 0x0887FFA8) {
    const u32 obj = ctx.a0();
    gcall<entry::object_sets_save_and_leave>(ctx, sim_object_root(obj));
    const u32 h = get(obj, simo::handle);
    if (h == 0 || gcall<entry::simbody_is_disabled>(ctx, h) != 0) return;
    set(obj, simo::state, get(obj, simo::state) | simo::LEFT_SETS);
    set_flags(ctx, obj, get(obj, simo::flags) | simo::BODY_OFF);
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}
// a0 object: back in the sets; the body the leave switched off goes on again (the state bit
// stays).
GUEST_FUNCTION(sim_object_sets_restore, 0x08880010) {
    const u32 obj = ctx.a0();
    gcall<entry::object_sets_restore>(ctx, sim_object_root(obj));
    if ((get(obj, simo::state) & simo::LEFT_SETS) == 0) return;
    set_flags(ctx, obj, get(obj, simo::flags) & ~simo::BODY_OFF);
    gcall_virtual(ctx, obj, VT_REFRESH_LINKS, 0u);
}

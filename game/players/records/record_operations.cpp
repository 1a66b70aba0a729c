// Small operations of the player records: the health drain of the controlled entity, the root of
// its carrier chain, the three clamped counters of the state block (with the session record's
// reports), the loadout-word test, placing the controlled entity from a quaternion, firing an
// object's timed events between two times, the spawn permission, and the factors the item words
// bring to a new soldier.
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/walker/entries.h"
#include "game/netlib/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/rules/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/session/messages/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/objects/registry/entries.h"
#include "game/players/ref_slot.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
using namespace prb;
constexpr u32 NO_ID = pstate::NO_ID;
constexpr u32 SKIP_REMOVED = 1;
// A carrier chain that loops back would never miss; the walk gives up after this many links.
constexpr u32 CHAIN_LINKS = 32;

// The record's own slots.
constexpr VOff VT_QUERY_A = 0x90_vb;
constexpr VOff VT_SPAWN_HELD = 0x98_vb;
constexpr VOff VT_DRAINS = 0xAC_vb;
// An entity's slots: take a hit, whether it is carried on, and set its transform.
constexpr VOff VE_TAKE_HIT = 0x0C_vb;
constexpr VOff VE_CARRIED = 0x1C_vb;
constexpr VOff VE_SET_TRANSFORM = 0x34_vb;
// The object whose timed events fire: whether it fires them.
constexpr VOff VO_FIRES = 0x90_vb;

constexpr Field<float, 172> drain_rate;     // an entity's
constexpr Field<float, 176> restore_rate;   // an entity's
constexpr Field<u32, 312> carrier;          // an entity's
constexpr Field<float, 40> body_value;      // on an entity's second base
constexpr Field<float, 44> body_max;
constexpr Field<float, AT + pstate::health.offset> health_fraction;
constexpr Field<u16, AT + pstate::counter_a.offset> counter_a;
constexpr Field<u16, AT + pstate::counter_b.offset> counter_b;
constexpr Field<u16, AT + pstate::counter_c.offset> counter_c;
constexpr Field<u32, AT + pstate::second_id.offset> second_id80;

// An object's timed events: a count and {u16 position, u16 event id} entries.
constexpr Field<i32, 48> events_count;
constexpr Field<u32, 52> events;
constexpr u32 EVENT_SIZE = 4;
constexpr u32 EVENT_NONE = 0xFFFF;
constexpr i32 POSITION_FIRST = 15, POSITION_LAST = 114;

constexpr u32 GAME_TYPE_NO_SPAWN_A = 3, GAME_TYPE_NO_SPAWN_B = 4;

// A soldier companion's values the items scale.
constexpr Field<float, 96> c_value96;
constexpr Field<float, 388> c_value388;
constexpr Field<float, 392> c_value392;
constexpr Field<float, 396> c_value396;
constexpr Field<float, 400> c_value400;
constexpr u32 ITEM_REGISTRY = 0xD0CDC21Cu;
constexpr u32 P_VALUE_A = 0xB735025Cu, P_VALUE_B = 0x8EE8D26Fu, P_VALUE_C = 0x26C21D63u, P_VALUE_D = 0x89581E0Eu;
constexpr u32 ITEM_HEALTH = 188, ITEM_392 = 192, ITEM_96_396 = 196, ITEM_388 = 200;

u32 body_of(u32 e) { return object_root_of(e, Flavour::shared); }
u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }

u32 entity_follow(CpuContext& ctx, u32 r) {
    u32 e = find_entity(ctx, get(r, controlled));
    for (u32 links = 0; e != 0; ++links) {
        if (gcall_virtual(ctx, e, VE_CARRIED) == 0) return e;
        if (links == CHAIN_LINKS) return 0;
        const u32 next = get(e, carrier);
        if (next == NO_ID) return 0;
        e = find_entity(ctx, next);
    }
    return 0;
}

u16 clamped_add(u16 counter, u32 delta) {
    i16 v = (i16)(u16)(counter + (u16)delta);
    const i16 hi = entry::player_counter_max.get(), lo = entry::player_counter_min.get();
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return (u16)v;
}
template <typename F>
void counter_add(u32 r, F field, u32 delta) {
    set(r, field, clamped_add(get(r, field), delta));
}

void drain(CpuContext& ctx, u32 r) {
    if (gcall_virtual(ctx, r, VT_DRAINS) == 0) return;
    const u32 e = entity_follow(ctx, r);
    if (e == 0) return;
    const u32 h = body_of(e);
    const float max = get(h, body_max);
    const float amount = max * get(e, drain_rate) * entry::game_delta.get();
    float health = get(h, body_value) - amount;
    if (health < 0.0f) health = 0.0f;
    gcall<entry::object_float40_set>(ctx, h, health);
    set(r, health_fraction, max > 0.0f ? health / max : 0.0f);
    if (!(health <= 0.0f)) return;  // the hit comes only at or below 0
    GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.at(0);
    ref_slot_clear(hit);
    set(hit, ref_slot::instigator, get(r, controlled));
    set(hit, ref_slot::source, get(r, oroot::id));
    set(hit, ref_slot::amount, amount);
    set(hit, ref_slot::ray_word_a, -1);
    set(hit, ref_slot::ray_word_b, -1);
    gcall_virtual(ctx, e, VE_TAKE_HIT, hit);
}

bool hub_side_blocks(CpuContext& ctx, u32 r) {
    return entry::hub_active.get() != 0 && gcall<entry::team_byte_property>(ctx, (u32)get(r, side)) != 0;
}

bool may_spawn(CpuContext& ctx, u32 r) {
    const i32 game_type = entry::session_game_type.get();
    if (game_type == (i32)GAME_TYPE_NO_SPAWN_A || game_type == (i32)GAME_TYPE_NO_SPAWN_B) return false;
    if (entry::spawn_blocked_flag.get() != 0) return false;
    if (hub_side_blocks(ctx, r)) return false;
    return gcall_virtual(ctx, r, VT_QUERY_A) == 0;
}

void fire_events(CpuContext& ctx, u32 o, float upper, float lower, float length) {
    if (gcall_virtual(ctx, o, VO_FIRES) == 0) return;
    const i32 count = get(o, events_count);
    if (count <= 0) return;
    // The list is the object's data: only entries inside guest memory are read.
    const u32 list = get(o, events);
    const u32 n = guest_clip_len(list, (u32)count * EVENT_SIZE) / EVENT_SIZE;
    const float scale = entry::timeline_time_scale.get();
    for (u32 i = 0; i < n; ++i) {
        const u32 at = list + EVENT_SIZE * i;
        const i32 position = rd16(at);
        const u32 id = rd16(at + 2);
        if (id == EVENT_NONE || position < POSITION_FIRST || position > POSITION_LAST) continue;
        const float t = i32_to_f32(position - POSITION_FIRST) * length * scale;
        if (lower <= t && t < upper) gcall<entry::event_fire_id>(ctx, u32{entry::timed_event_dispatch}, id, get(o, oroot::id), 0.0f);
    }
}

u32 place_entity(CpuContext& ctx, u32 id, u32 pos, u32 q) {
    const u32 r = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, 1u);
    if (r == 0) return 0;
    GuestFrame frame(ctx, 48);
    const u32 m = frame.at(0);
    quat_matrix_put(m, quat_at(q));
    const u32 e = get(r, controlled);
    if (e != NO_ID)
        if (const u32 o = gcall<entry::id_table_find_b>(ctx, u32{entry::object_list}, e, SKIP_REMOVED)) gcall_virtual(ctx, o, VE_SET_TRANSFORM, pos, m, 1u);
    return 1;
}

void count_a(CpuContext& ctx, u32 r) {
    if ((get(r, flag_bits) & FLAG_LABEL) != 0 && gcall_virtual(ctx, r, VT_DRAINS) != 0 && !hub_side_blocks(ctx, r)) {
        if (const u32 x = entity_follow(ctx, r)) {
            const u32 h = body_of(x);
            const float value = get(h, body_value), max = get(h, body_max);
            float v = value + get(x, restore_rate) * max;
            if (v < value) v = value;
            if (v > max) v = max;
            gcall<entry::object_float40_set>(ctx, h, v);
            set(r, health_fraction, max > 0.0f ? v / max : 0.0f);
        }
    }
    counter_add(r, counter_a, 1u);
}

// The float the item's record names, or the default when the item is not registered (or does
// not name it).
float item_factor(CpuContext& ctx, u32 hash, u32 property, float fallback) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    wr32(out, 0);
    if (gcall<entry::registry_find>(ctx, ITEM_REGISTRY, hash, out) == 0) return fallback;
    return gcall_f<entry::param_get_float>(ctx, rd32(out), property, fallback);
}
float factor_health(CpuContext& ctx, u32 c, u32 hash) { return gcall_f<entry::item_factor_health>(ctx, c, hash); }

// The part of the item set-up a soldier gets on every spawn, also the routine's second entry.
void apply_item_factors(CpuContext& ctx, u32 r, u32 c) {
    const float scale = entry::item_value_scale.get();
    // Each value is read before its factor is asked for.
    const float value96 = get(c, c_value96);
    set(c, c_value96, scale * (value96 * gcall_f<entry::item_factor_96>(ctx, c, rd32(r + ITEM_96_396))));
    const float value396 = get(c, c_value396);
    set(c, c_value396, value396 * gcall_f<entry::item_factor_396>(ctx, c, rd32(r + ITEM_96_396)));
    set(c, c_value400, factor_health(ctx, c, rd32(r + ITEM_HEALTH)) * scale);
    const float value388 = get(c, c_value388);
    set(c, c_value388, value388 * gcall_f<entry::item_factor_388>(ctx, c, rd32(r + ITEM_388)));
}

void apply_items(CpuContext& ctx, u32 r, u32 c, bool keep_ratio) {
    const u32 def = gcall<entry::ref_resolve>(ctx, object_root_of(c, Flavour::id_vbase));
    const float fallback = entry::item_value_default.get(), one = entry::item_value_one.get(), scale = entry::item_value_scale.get();
    const float a = gcall_f<entry::param_get_float>(ctx, def, P_VALUE_A, fallback);
    const float b = gcall_f<entry::param_get_float>(ctx, def, P_VALUE_B, fallback);
    const float cv = gcall_f<entry::param_get_float>(ctx, def, P_VALUE_C, one);
    const float d = gcall_f<entry::param_get_float>(ctx, def, P_VALUE_D, one);
    set(c, c_value396, d);
    set(c, c_value96, b);
    set(c, c_value392, cv);
    set(c, c_value400, one);
    set(c, c_value388, one);
    if (gcall_virtual(ctx, r, VT_QUERY_A) == 0) {
        const float f = factor_health(ctx, c, rd32(r + ITEM_HEALTH));
        const u32 h = body_of(c);
        const float max = get(h, body_max), cur = get(h, body_value);
        const float ratio = max > 0.0f ? cur * one / max : cur * scale;
        const float new_max = f * scale * a;
        set(h, body_max, new_max);
        gcall<entry::object_float40_set>(ctx, h, keep_ratio ? new_max : new_max * ratio);
    }
    apply_item_factors(ctx, r, c);
}
}  // namespace

// a0 record: the entity at the root of its carrier chain loses health at its drain rate; at 0 it
// is handed a hit that counts for the record.
GUEST_REGION(player_record_base_drain_health, 0x08A0ABBC, 0x08A0ABF4) {
    using L = player_record_base_drain_health_label;
    switch (const L at = GUEST_LABEL(player_record_base_drain_health)) {
    case L::at_08A0ABBC:
        break;
    case L::at_08A0ABF4:
        label_fatal(ctx, at);
    }
    drain(ctx, ctx.a0());
}

// a0 record; v0 the first entity of its chain (from the controlled one down its carriers) that
// is not carried on, or 0.
GUEST_REGION(player_record_entity_follow, 0x08A0AA9C, 0x08A0AAD0) {
    using L = player_record_entity_follow_label;
    switch (const L at = GUEST_LABEL(player_record_entity_follow)) {
    case L::at_08A0AA9C:
        break;
    case L::at_08A0AAD0:
        label_fatal(ctx, at);
    }
    ctx.v0() = entity_follow(ctx, ctx.a0());
}

// a0 record, a1 word; v0 1 when it is one of the six loadout words.
GUEST_FUNCTION(player_record_base_has_loadout_word, 0x08A09C98) {
    const u32 r = ctx.a0(), w = ctx.a1();
    ctx.v0() = 0;
    for (u32 k = 0; k < LOADOUT_WORDS; ++k)
        if (rd32(r + loadout.offset + 4 * k) == w) {
            ctx.v0() = 1;
            return;
        }
}

// a0 record, a1 delta (its low 16 bits): the counters, clamped to the image's bounds.
GUEST_FUNCTION(player_state_counter1_add, 0x08A0AD18) { counter_add(ctx.a0(), counter_a, ctx.a1()); }
GUEST_FUNCTION(player_state_counter2_add, 0x08A0AD48) { counter_add(ctx.a0(), counter_b, ctx.a1()); }
GUEST_FUNCTION(player_state_counter3_add, 0x08A0ACE8) { counter_add(ctx.a0(), counter_c, ctx.a1()); }

// a0 record, a1 id.
GUEST_FUNCTION(player_record_base_set_id80, 0x08A0CFA4) { set(ctx.a0(), second_id80, ctx.a1()); }

// a0 record id, a1 position, a2 quaternion (x, y, z, w); v0 1 when the record exists (its
// controlled entity, if any, is put there).
GUEST_REGION(fx_level_hook, 0x08A0CFAC, 0x08A0D0D0) {
    using L = fx_level_hook_label;
    switch (const L at = GUEST_LABEL(fx_level_hook)) {
    case L::at_08A0CFAC:
        break;
    case L::at_08A0D0D0:
        label_fatal(ctx, at);
    }
    ctx.v0() = place_entity(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

// a0 object, f12 upper time, f13 lower time, f14 length: the events whose time falls in
// [lower, upper) fire.
GUEST_REGION(timeline_events_fire, 0x08A0D120, 0x08A0D1DC) {
    using L = timeline_events_fire_label;
    switch (const L at = GUEST_LABEL(timeline_events_fire)) {
    case L::at_08A0D120:
        break;
    case L::at_08A0D1DC:
        label_fatal(ctx, at);
    }
    fire_events(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13), ctx.getf(14));
}

// a0 record; v0 1 when it may spawn now.
GUEST_REGION(player_record_base_may_spawn, 0x08A0AB28, 0x08A0AB90) {
    using L = player_record_base_may_spawn_label;
    switch (const L at = GUEST_LABEL(player_record_base_may_spawn)) {
    case L::at_08A0AB28:
        break;
    case L::at_08A0AB90:
        label_fatal(ctx, at);
    }
    ctx.v0() = may_spawn(ctx, ctx.a0()) ? 1u : 0u;
}
GUEST_REGION(session_player_may_spawn, 0x08A0825C, 0x08A08284) {
    using L = session_player_may_spawn_label;
    switch (const L at = GUEST_LABEL(session_player_may_spawn)) {
    case L::at_08A0825C:
        break;
    case L::at_08A08284:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    ctx.v0() = gcall_virtual(ctx, r, VT_SPAWN_HELD) == 0 && may_spawn(ctx, r) ? 1u : 0u;
}

// a0 record, a1 skip byte: the entity's health restored by its rate (while it drains), then the
// first counter counts one. The second entry does the counting alone (a0 the record).
GUEST_REGION(session_player_count_a, 0x08A09DCC, 0x08A09DF8) {
    using L = session_player_count_a_label;
    switch (GUEST_LABEL(session_player_count_a)) {
    case L::at_08A09DCC:
        if ((ctx.a1() & 0xFFu) == 0) count_a(ctx, ctx.a0());
        break;
    case L::at_08A09DF8: counter_add(ctx.a0(), counter_a, 1u); break;
    }
}
// a0 record, a1 byte: the count, then the report of the player's session slot.
GUEST_FUNCTION(session_player_count_a_report, 0x08A02CE4) {
    const u32 r = ctx.a0(), b = ctx.a1() & 0xFFu;
    gcall<entry::session_player_count_a>(ctx, r, b);
    gcall<entry::match_stats_step>(ctx, get(r, splayer::slot_ref), b);
}
// a0 record, a1 n (a byte): the third counter, then the report.
GUEST_FUNCTION(session_player_count_c_report, 0x08A02D24) {
    const u32 r = ctx.a0(), n = ctx.a1() & 0xFFu;
    counter_add(r, counter_c, n);
    gcall<entry::match_stats_add_points>(ctx, get(r, splayer::slot_ref), n);
}

// a0 record, a1 companion (a new soldier), a2 keep-ratio byte: the soldier's values from its
// definition, scaled by the record's items. The second entry (same registers) applies the item
// factors alone.
GUEST_REGION(session_player_apply_items, 0x08A09EC4, 0x08A09FB0) {
    using L = session_player_apply_items_label;
    switch (GUEST_LABEL(session_player_apply_items)) {
    case L::at_08A09EC4: apply_items(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); break;
    case L::at_08A09FB0: apply_item_factors(ctx, ctx.a0(), ctx.a1()); break;
    }
}
// a0 record, a1 companion, a2 byte: as above, then its +392 scaled by the second item.
GUEST_FUNCTION(session_player_apply_items_ext, 0x08A02B0C) {
    const u32 r = ctx.a0(), c = ctx.a1();
    apply_items(ctx, r, c, (ctx.a2() & 0xFFu) != 0);
    const float value392 = get(c, c_value392);
    set(c, c_value392, value392 * gcall_f<entry::item_factor_392>(ctx, c, rd32(r + ITEM_392)));
}

// a0 companion (not read), a1 item hash; f0 the item's factor or the image's default.
// The 392 factor's fallback: the companion's own definition's value, or the image's default.
float own_factor_392(CpuContext& ctx, u32 c) {
    const u32 def = gcall<entry::ref_resolve>(ctx, object_root_of(c, Flavour::id_vbase));
    return gcall_f<entry::param_get_float>(ctx, def, 0x26C21D63u, entry::item_factor_392_default.get());
}

// Each reader: a1 the item's name hash (a0 the companion); f0 the item's factor. The second
// label of each is the epilogue, f0 already in place.
GUEST_REGION(item_factor_health, 0x08A912C4, 0x08A912FC) {
    switch (GUEST_LABEL(item_factor_health)) {
    case item_factor_health_label::at_08A912C4:
        ctx.setf(0, item_factor(ctx, ctx.a1(), 0xA3420228u, entry::item_factor_health_default.get()));
        break;
    case item_factor_health_label::at_08A912FC:
        break;
    }
}
GUEST_REGION(item_factor_392, 0x08A91320, 0x08A91388) {
    switch (GUEST_LABEL(item_factor_392)) {
    case item_factor_392_label::at_08A91320: {
        const u32 item = ctx.a1();  // read before the fallback's calls reuse the register
        ctx.setf(0, item_factor(ctx, item, 0xAC1AE513u, own_factor_392(ctx, ctx.a0())));
        break;
    }
    case item_factor_392_label::at_08A91388:
        break;
    }
}
GUEST_REGION(item_factor_96, 0x08A913B0, 0x08A913E8) {
    switch (GUEST_LABEL(item_factor_96)) {
    case item_factor_96_label::at_08A913B0:
        ctx.setf(0, item_factor(ctx, ctx.a1(), 0xB33A0F3Bu, entry::item_factor_96_default.get()));
        break;
    case item_factor_96_label::at_08A913E8:
        break;
    }
}
GUEST_REGION(item_factor_396, 0x08A9140C, 0x08A91444) {
    switch (GUEST_LABEL(item_factor_396)) {
    case item_factor_396_label::at_08A9140C:
        ctx.setf(0, item_factor(ctx, ctx.a1(), 0xC4AF2A81u, entry::item_factor_396_default.get()));
        break;
    case item_factor_396_label::at_08A91444:
        break;
    }
}
GUEST_REGION(item_factor_388, 0x08A91468, 0x08A914A0) {
    switch (GUEST_LABEL(item_factor_388)) {
    case item_factor_388_label::at_08A91468:
        ctx.setf(0, item_factor(ctx, ctx.a1(), 0x3CE101FAu, entry::item_factor_388_default.get()));
        break;
    case item_factor_388_label::at_08A914A0:
        break;
    }
}

// ---- The entity a record spawns and the soldier that drives a vehicle ---------------------------
namespace {
constexpr u32 CAT_FLYER = 0x05D04860u, CAT_WALKER = 0xD09A5036u, CAT_VEHICLE_B = 0x003634EAu, CAT_GROUND = 0xCC9870F0u;
constexpr u32 CAT_SOLDIER_KEY = 0x203E217Du;
constexpr u32 FLYER_SIZE = 836, WALKER_SIZE = 836, VEHICLE_B_SIZE = 812;
constexpr u32 TYPE_FIRST_CASE = 0x8004, TYPE_CASES = 27;
constexpr VOff VT_QUERY_B = 0x94_vb;
constexpr VOff VT_LINK_MEMBER = 0xA8_vb;
constexpr VOff VS_ACTIVATE = 0x7C_vb;
constexpr Field<u32, 348> n_pilot_definition;
constexpr Field<u32, 252> s_flags;
constexpr Field<u32, 404> s_variant;
constexpr Field<i32, 104> s_word104;
constexpr Field<i32, 108> s_word108;
constexpr u32 S_FLAG_BIT13 = 1u << 13;

u32 main_base_of(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 entity_of_id(CpuContext& ctx, u32 id) { return find_entity(ctx, id); }
u32 entity_of(CpuContext& ctx, u32 o) { return o != 0 ? entity_of_id(ctx, get(main_base_of(o), oroot::id)) : 0u; }
// The soldier factory hands back the new companion's game-object part, which holds the id itself.
u32 entity_of_part(CpuContext& ctx, u32 part) { return part != 0 ? entity_of_id(ctx, get(part, oroot::id)) : 0u; }
u32 made(CpuContext& ctx, u32 size, GuestEntry init) {
    // operator new never returns 0: a failed allocation is fatal.
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);
    gcall_addr(ctx, guest_entry_address(init), o, NO_ID);
    return o;
}

u32 create_companion(CpuContext& ctx, u32 r) {
    if (gcall_virtual(ctx, r, VT_QUERY_A) != 0 || gcall_virtual(ctx, r, VT_QUERY_B) != 0) {
        switch (get(r, oroot::ref_category)) {
        case CAT_FLYER: return entity_of(ctx, made(ctx, FLYER_SIZE, entry::flyer_companion_init));
        case CAT_WALKER: return entity_of(ctx, made(ctx, WALKER_SIZE, entry::walker_companion_init));
        case CAT_VEHICLE_B: return entity_of(ctx, made(ctx, VEHICLE_B_SIZE, entry::vehicle_b_companion_init));
        case 0:
        case CAT_SOLDIER_KEY: return entity_of_part(ctx, gcall<entry::soldier_companion_create>(ctx, NO_ID));
        default: return 0;
        }
    }
    const u32 team_word = gcall<entry::object_team_get>(ctx, r, 0u);
    const u32 o = gcall<entry::companion_create_for_team>(ctx, team_word, get(r, team), (u32)get(r, spawn_byte_a), (u32)get(r, spawn_byte_b));
    if (o == 0) return 0;
    const u32 type = get(o, oroot::type_id);
    const u32 own = entity_of_id(ctx, get(o, oroot::id));
    if (type < TYPE_FIRST_CASE || type >= TYPE_FIRST_CASE + TYPE_CASES) return own;
    auto category = [&](u32 key) {
        set(r, oroot::ref_category, key);
        return own;
    };
    using L = player_record_base_create_companion_label;
    switch (const L at = GUEST_LABEL_AT(player_record_base_create_companion, entry::companion_type_jump_table, type - TYPE_FIRST_CASE)) {
    case L::at_08A0B394: return category(CAT_FLYER);
    case L::at_08A0B3A4: return category(CAT_SOLDIER_KEY);
    case L::at_08A0B3B0: return category(CAT_WALKER);
    case L::at_08A0B3BC: return category(CAT_VEHICLE_B);
    case L::at_08A0B3C8: return category(CAT_GROUND);
    case L::at_08A0B27C: return own;
    case L::at_08A0B29C: return entity_of_part(ctx, gcall<entry::soldier_companion_create>(ctx, NO_ID));
    case L::at_08A0B1E8:
    case L::at_08A0B244:
    case L::at_08A0B268:
    case L::at_08A0B39C:
        label_fatal(ctx, at);
    }
    return 0;
}

void make_pilot(CpuContext& ctx, u32 r, u32 v) {
    const u32 n = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(main_base_of(v), oroot::id), SKIP_REMOVED);
    if (n == 0) return;
    if (get(r, crew_key) == 0) set(r, crew_key, get(n, n_pilot_definition));
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, CAT_SOLDIER_KEY, get(r, crew_key), frame.at(0)) == 0) return;
    const u32 g = gcall<entry::soldier_companion_create>(ctx, NO_ID);
    if (g == 0) return;
    const u32 s = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(g, oroot::id), 1u);  // g is the game-object part
    if (s == 0) return;
    const u32 sb = main_base_of(s);
    set(r, crew_id, get(sb, oroot::id));
    set(sb, oroot::ref_name, get(r, crew_key));
    set(sb, oroot::ref_category, CAT_SOLDIER_KEY);
    gcall<entry::ref_resolve_call>(ctx, sb);
    gcall<entry::object_team_set>(ctx, sb, gcall<entry::object_team_get>(ctx, main_base_of(v), 1u));
    set(s, s_flags, get(s, s_flags) & ~S_FLAG_BIT13);
    gcall<entry::slot_words6_copy>(ctx, s, r + loadout.offset);
    if (get(r, link_value) == 0) set(r, link_value, gcall<entry::soldier_variant_pick>(ctx, r, CAT_SOLDIER_KEY, get(r, crew_key)));
    set(s, s_variant, get(r, link_value));
    gcall_virtual(ctx, r, VT_LINK_MEMBER, s, 1u);
    set(s, s_word104, get(r, entity_word104));
    set(s, s_word108, get(r, entity_word108));
    gcall<entry::objects_link_by_id>(ctx, n, s, (get(r, flag_bits) & FLAG_AUTO) == 0 ? 1u : 0u);
    gcall_virtual(ctx, s, VS_ACTIVATE);
    gcall<entry::objmgr_idset_add>(ctx, sb);
}
}  // namespace

// a0 record; v0 the new (or taken over) entity as the entity table knows it, or 0.
GUEST_REGION(player_record_base_create_companion, 0x08A0B1E8, 0x08A0B244, 0x08A0B268, 0x08A0B27C, 0x08A0B29C, 0x08A0B394, 0x08A0B39C, 0x08A0B3A4, 0x08A0B3B0, 0x08A0B3BC, 0x08A0B3C8) {
    using L = player_record_base_create_companion_label;
    switch (const L at = GUEST_LABEL(player_record_base_create_companion)) {
    case L::at_08A0B1E8:
        break;
    // The case blocks keep the record and the picked object in registers nothing describes.
    case L::at_08A0B244:
    case L::at_08A0B268:
    case L::at_08A0B27C:
    case L::at_08A0B29C:
    case L::at_08A0B394:
    case L::at_08A0B39C:
    case L::at_08A0B3A4:
    case L::at_08A0B3B0:
    case L::at_08A0B3BC:
    case L::at_08A0B3C8:
        label_fatal(ctx, at);
    }
    ctx.v0() = create_companion(ctx, ctx.a0());
}

// a0 record, a1 vehicle entity: the soldier that drives it, made from the record's soldier
// definition (the vehicle's pilot definition when the record has none).
GUEST_REGION(player_record_base_make_pilot, 0x08A0B00C, 0x08A0B08C, 0x08A0B164) {
    using L = player_record_base_make_pilot_label;
    switch (const L at = GUEST_LABEL(player_record_base_make_pilot)) {
    case L::at_08A0B00C:
        break;
    case L::at_08A0B08C:
    case L::at_08A0B164:
        label_fatal(ctx, at);
    }
    make_pilot(ctx, ctx.a0(), ctx.a1());
}

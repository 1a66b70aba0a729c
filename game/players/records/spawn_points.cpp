// Where a session player's entity appears: the set-up record copied into the player record, the
// decision whether its definition needs a spawn point at all, and the choice among the spawn
// points of the team (keep the one in use, take a free or handed-over one, push an occupant out,
// or draw one at random from the second generator).
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
using namespace prb;
constexpr u32 NO_POINT = 999;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 CAT_SOLDIER = 0x203E217Du;
constexpr u32 CAT_STARFIGHTER = 0x05D04860u;
constexpr u32 P_SPAWN_STYLE = 0xA25F3BB9u;
constexpr u32 STYLE_A = 0x3EC2F729u, STYLE_B = 0x0030CFFAu;
constexpr u32 TYPE_VEHICLE_ENTITY = 0x8005;
constexpr u32 GAME_TYPE_MARKERS = 5;
constexpr u32 MASK_POINTS = 8;      // team mask bit 3: the spawn points take part
constexpr u32 KIND_POINT = 3;       // the spawn points' kind (+64)
constexpr u32 SIDE_TEAM_VALUE = 2;  // the team value of the points either side may take
constexpr u32 FREE = 0, CHOSEN = 1, HANDED_OVER = 2;
constexpr u32 CHECK_OCCUPANT = 1, ANY_OCCUPANT = 0;
constexpr u32 TABLE_WALK_LIMIT = 1u << 22;

// The record's fields this file reads or sets besides the base's.
constexpr Field<u32, 160> spawn_point;   // the spawn point in use
constexpr Field<u32, 152> name_word152;
constexpr Field<u32, 164> word164;
constexpr Field<u32, 176> word176;

// A spawn point (an object of the 0x803C table).
namespace spoint {
constexpr Field<u32, 4> id;
[[maybe_unused]] constexpr Field<u32, 60> team_value;
constexpr Field<u32, 64> kind;
constexpr Field<u32, 132> occupancy;
constexpr Field<u32, 136> occupant;
}  // namespace spoint
constexpr VOff VT_USABLE = 0x3C_vb;
// The occupant an eviction sends away, and the carrier word its second base keeps.
constexpr Field<u32, 192> occupant_flags;
constexpr Field<u32, 692> occupant_point;
constexpr Field<u32, 312> occupant_carrier;  // the id of the companion it carries
constexpr u32 OCCUPANT_EVICTED = 0x40;
constexpr Field<u32, 68> carrier_word68;

// The set-up record handed to `spawn_setup_apply`.
namespace setup {
constexpr Field<u32, 8> hint;
constexpr Field<u32, 16> name_a;
constexpr Field<u32, 20> word20;
constexpr Field<u32, 24> name;
constexpr Field<u32, 28> word28;
constexpr Field<u32, 32> word32;
constexpr Field<u32, 36> word36;
constexpr Field<u32, 40> word40;
constexpr Field<u32, 44> word44;
constexpr Field<u32, 48> word48;
constexpr Field<u32, 52> word52;
constexpr Field<u8, 56> keep;
constexpr Field<u32, 60> team_code;
constexpr u32 LOADOUT = 64;
constexpr u32 size = 88;
static_assert(fields_fit(size, hint, name_a, word20, name, word28, word32, word36, word40, word44, word48, word52, keep, team_code));
}  // namespace setup

bool is_vehicle_category(u32 c) { return c == 0x003634EAu || c == CAT_STARFIGHTER || c == 0xCC9870F0u || c == 0xD09A5036u; }

u32 find_point(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_g>(ctx, u32{entry::type803c_objects_by_id}, id, SKIP_REMOVED); }
u32 find_occupant(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, id, SKIP_REMOVED); }
bool shares_team(CpuContext& ctx, u32 o, u32 mask) { return (gcall<entry::object_team_get>(ctx, o, 0u) & mask) != 0; }
u32 first_point(CpuContext& ctx, u32 mask, u32 team, u32 occupancy, u32 check) {
    return gcall<entry::path_set_find_first_id>(ctx, mask, team, occupancy, KIND_POINT, check);
}

// The id of the first live object of the host's active set that answers its usable slot (and,
// with a mask, shares a team bit with it), else 999.
u32 first_active(CpuContext& ctx, bool with_mask, u32 mask) {
    const u32 table = entry::active_set_host;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("active set walk", TABLE_WALK_LIMIT);
    u32 found = NO_POINT;
    for (id_table_iter_step(it, true, Flavour::game); it.node != 0; id_table_iter_step(it, true, Flavour::game)) {
        bound.step();
        const u32 o = get(it.node, idnode::item);
        if (gcall_virtual(ctx, o, VT_USABLE) == 0) continue;
        if (with_mask && !shares_team(ctx, o, mask)) continue;
        found = get(o, oroot::id);
        break;
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return found;
}

// The occupant of `point` leaves it: told it has no spawn point, marked, and the point free.
// Nothing changes when the occupant is gone.
void evict(CpuContext& ctx, u32 point, u32 occupant) {
    gcall<entry::resolve_id312>(ctx, occupant);
    set(occupant, occupant_point, NO_POINT);
    set(occupant, occupant_flags, get(occupant, occupant_flags) | OCCUPANT_EVICTED);
    set(point, spoint::occupant, NO_ID);
    set(point, spoint::occupancy, FREE);
}

// A random free point of the team, else of the team value either side may take; it is marked
// chosen.
u32 random_point(CpuContext& ctx, u32 mask, u32 team) {
    const i32 c1 = (i32)gcall<entry::path_set_count>(ctx, mask, team, FREE, KIND_POINT, ANY_OCCUPANT);
    const i32 c2 = (i32)gcall<entry::path_set_count>(ctx, mask, SIDE_TEAM_VALUE, FREE, KIND_POINT, ANY_OCCUPANT);
    struct Pool {
        i32 count;
        u32 team;
    };
    for (const Pool& p : {Pool{c1, team}, Pool{c2, SIDE_TEAM_VALUE}}) {
        if (p.count <= 0) continue;
        const u32 n = game_rng_below(entry::rng_second, (u32)p.count);
        if (const u32 sp = gcall<entry::path_set_nth>(ctx, n, mask, p.team, FREE, KIND_POINT, ANY_OCCUPANT)) {
            set(sp, spoint::occupancy, CHOSEN);
            return get(sp, spoint::id);
        }
    }
    return NO_POINT;
}

u32 choose(CpuContext& ctx, u32 r, u32 team, u32 mask, bool a, bool keep, bool b) {
    // The point in use stays while this record's entity holds it or nobody does.
    if ((entry::mode_flags.get() & 1u) != 0 && keep) {
        const u32 sp = find_point(ctx, get(r, spawn_point));
        if (sp != 0 && gcall_virtual(ctx, sp, VT_USABLE) != 0 && get(sp, spoint::kind) == KIND_POINT && shares_team(ctx, sp, mask)) {
            if (get(sp, spoint::occupant) == get(r, controlled) || get(sp, spoint::occupancy) == FREE) return get(sp, spoint::id);
        }
    }
    if ((mask & MASK_POINTS) == 0) return random_point(ctx, mask, team);
    const u32 f0 = first_point(ctx, mask, team, FREE, CHECK_OCCUPANT);
    const u32 f2 = first_point(ctx, mask, team, HANDED_OVER, CHECK_OCCUPANT);
    const u32 held = gcall<entry::path_set_any_foreign_link>(ctx, mask, team);
    if (a) {
        i32 side_now = get(r, side);
        const u32 own = get(r, oroot::id);
        if (keep && entry::net_session_networked.get() == 0 && own != NO_ID)
            if (const u32 s = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, own, 1u))
                side_now = (i32)gcall<entry::team_to_side>(ctx, get(s, slot_status::team));
        if (held != 0 || side_now == (i32)team) b = true;
    }
    if (!b) {
        if (f0 != NO_POINT) return f0;
    } else if (f0 != NO_POINT || f2 != NO_POINT) {
        set(r, splayer::path_placement, u8{1});
        return f0 != NO_POINT ? f0 : f2;
    }
    if (f2 != NO_POINT) {
        if (const u32 sp = find_point(ctx, f2))
            if (const u32 o = find_occupant(ctx, get(sp, spoint::occupant))) evict(ctx, sp, o);
        return f2;
    }
    if (a && held == 0 && entry::net_no_local_player.get() != 0 && !b) {
        const u32 x = first_point(ctx, mask, team, CHOSEN, CHECK_OCCUPANT);
        if (x != NO_POINT)
            if (const u32 sp = find_point(ctx, x)) {
                if (const u32 o = find_occupant(ctx, get(sp, spoint::occupant))) {
                    const u32 carrier = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(o, occupant_carrier), SKIP_REMOVED);
                    if (carrier != 0 && gcall<entry::id_in_high_range>(ctx, carrier) != 0) {
                        const u32 base = object_root_of(carrier, Flavour::shared);
                        set(base, carrier_word68, get(base, carrier_word68) & ~1u);
                    }
                    evict(ctx, sp, o);
                }
                return x;
            }
        return random_point(ctx, mask, team);
    }
    set(r, splayer::path_placement, u8{1});
    for (const u32 occupancy : {HANDED_OVER, CHOSEN}) {
        const u32 id = first_point(ctx, mask, team, occupancy, ANY_OCCUPANT);
        if (id != NO_POINT) return id;
    }
    return random_point(ctx, mask, team);
}

// The definition keys the choice goes by: the record's, or with `keep` those of what its entity
// is (the entity itself when it is a vehicle entity or carries itself, else the vehicle it sits in).
void definition_keys(CpuContext& ctx, u32 r, bool keep, u32& name, u32& category) {
    name = get(r, oroot::ref_name);
    category = get(r, oroot::ref_category);
    if (!keep) return;
    const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(r, controlled), SKIP_REMOVED);
    if (e == 0) return;
    u32 from = object_root_of(e, Flavour::id_vbase);
    if ((get(from, oroot::flags) & oroot::TYPE_MASK) != TYPE_VEHICLE_ENTITY) {
        const u32 carrier = gcall<entry::word308_get>(ctx, e);
        if (carrier != get(from, oroot::id)) {
            const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, carrier, SKIP_REMOVED);
            if (v == 0) return;
            from = object_root_of(v, Flavour::id_vbase);
        }
    }
    name = get(from, oroot::ref_name);
    category = get(from, oroot::ref_category);
}

u32 select(CpuContext& ctx, u32 r, u32 hint, u32 mask, u32 team, bool keep) {
    set(r, splayer::path_placement, u8{0});
    if (hint == 0) return 0;
    if (const u32 o = gcall<entry::id_table_find_c>(ctx, u32{entry::game_objects_by_id}, hint, SKIP_REMOVED)) {
        switch (get(o, oroot::type_id)) {
        case 0x0029:
        case 0x8002:
        case 0x8008:
        case 0x8032:
        case 0x803C: return get(o, oroot::id);
        default: break;
        }
    }
    if (entry::session_game_type.get() == (i32)GAME_TYPE_MARKERS && !keep) {
        const u32 id = first_active(ctx, true, mask);
        if (id != NO_POINT) return id;
    }
    u32 name = 0, category = 0;
    definition_keys(ctx, r, keep, name, category);
    if (category == CAT_SOLDIER || !is_vehicle_category(category)) return NO_POINT;
    bool a = false, b = false;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, category, name, frame.at(0)) != 0) {
        const u32 style = gcall<entry::param_get_ref>(ctx, rd32(frame.at(0)), P_SPAWN_STYLE, 0u);
        a = style == STYLE_A;
        b = style == STYLE_B;
    }
    const u32 id = choose(ctx, r, team, mask, a, keep, b);
    if (id == NO_POINT) return first_active(ctx, false, 0);
    if (!keep)
        if (const u32 sp = find_point(ctx, id)) set(sp, spoint::occupancy, CHOSEN);
    return id;
}

void setup_apply(CpuContext& ctx, u32 r, u32 q) {
    if (q == 0) return;
    const u32 name = get(q, setup::name);
    if (name != 0) {
        const u32 category = gcall<entry::registry_category_find>(ctx, name);
        if (category != 0) {
            set(r, oroot::ref_name, name);
            set(r, oroot::ref_category, category);
        } else {
            set(r, oroot::ref_name, gcall<entry::controller_team_default_hash>(ctx, get(r, team)));
            set(r, oroot::ref_category, CAT_STARFIGHTER);
        }
        set(r, name_word152, get(q, setup::name_a));
    } else {
        set(r, oroot::ref_name, get(q, setup::name_a));
        set(r, oroot::ref_category, CAT_SOLDIER);
    }
    set(r, entity_word104, (i32)get(q, setup::word28));
    set(r, entity_word108, (i32)get(q, setup::word32));
    set(r, word176, get(q, setup::word36));
    set(r, word164, get(q, setup::word20));
    wr32(r + item_keys.offset + 4, get(q, setup::word40));
    wr32(r + item_keys.offset, get(q, setup::word44));
    wr32(r + item_keys.offset + 8, get(q, setup::word48));
    set(r, word136, get(q, setup::word36));
    wr32(r + item_keys.offset + 12, get(q, setup::word52));
    gcall<entry::session_player_loadout_set>(ctx, r, q + setup::LOADOUT);
    const u32 mask = gcall<entry::object_team_get>(ctx, r, 0u);
    set(r, spawn_point, select(ctx, r, get(q, setup::hint), mask, get(q, setup::team_code), get(q, setup::keep) != 0));
}
}  // namespace

// a0 session player record, a1 set-up record (0: nothing to do).
GUEST_REGION(spawn_setup_apply, 0x08A073F0, 0x08A0742C, 0x08A074D4) {
    using L = spawn_setup_apply_label;
    switch (const L at = GUEST_LABEL(spawn_setup_apply)) {
    case L::at_08A073F0:
        break;
    case L::at_08A0742C:
    case L::at_08A074D4:
        label_fatal(ctx, at);
    }
    setup_apply(ctx, ctx.a0(), ctx.a1());
}

// a0 record, a1 hint id, a2 team mask, a3 team code, t0 keep byte; v0 the spawn point's id (or
// the object the hint names), 999 for none, 0 for the hint 0.
GUEST_REGION(spawn_point_select, 0x08A074FC, 0x08A07544, 0x08A075B4, 0x08A075D4, 0x08A07670, 0x08A076A0, 0x08A076C8, 0x08A076F4, 0x08A07974, 0x08A07994, 0x08A0799C, 0x08A07A54, 0x08A07A74, 0x08A07A7C) {
    using L = spawn_point_select_label;
    switch (const L at = GUEST_LABEL(spawn_point_select)) {
    case L::at_08A074FC:
        break;
    case L::at_08A07544:
    case L::at_08A075B4:
    case L::at_08A075D4:
    case L::at_08A07670:
    case L::at_08A076A0:
    case L::at_08A076C8:
    case L::at_08A076F4:
    case L::at_08A07974:
    case L::at_08A07994:
    case L::at_08A0799C:
    case L::at_08A07A54:
    case L::at_08A07A74:
    case L::at_08A07A7C:
        label_fatal(ctx, at);
    }
    ctx.v0() = select(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), (ctx.t0() & 0xFFu) != 0);
}

// a0 record, a1 team code, a2 team mask, a3 style byte A, t0 keep byte, t1 style byte B; v0 the
// spawn point's id or 999.
GUEST_REGION(spawn_point_choose, 0x08A07AE0, 0x08A07C38, 0x08A07C4C, 0x08A07DB0) {
    using L = spawn_point_choose_label;
    switch (const L at = GUEST_LABEL(spawn_point_choose)) {
    case L::at_08A07AE0:
        break;
    case L::at_08A07C38:
    case L::at_08A07C4C:
    case L::at_08A07DB0:
        label_fatal(ctx, at);
    }
    ctx.v0() = choose(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, (ctx.t0() & 0xFFu) != 0, (ctx.t1() & 0xFFu) != 0);
}

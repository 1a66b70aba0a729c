// Who stands inside a region: the team-and-point test of an object, of an owner's companion and
// of an owner, the owner counts the condition mask asks for, the condition itself and the id of
// what met it; and the three searches over the category tables that the AI and the entity class
// side make (a region of a team and kind, the region that holds an object, a region linked to an
// id). Every walk holds its table's walk counter and gives it back on every way out, so a region
// or object removed meanwhile is only marked and the last walker purges it.
#include <utility>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/teamed_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/region.h"

namespace {
// Owner records (the owner table and the second owner table).
namespace owner {
constexpr Field<u32, 60> companion_id;
constexpr Field<u32, 132> team_code;
constexpr VOff LEFT_OUT = 0x98_vb;  // () -> non-zero: this owner does not count
}  // namespace owner
// Objects with the two virtual bases: the replicated part (A) and the game-object part (B).
constexpr VOff POSITION = 0x14_vb;     // on A: () -> address of three floats
constexpr VOff SEATED = 0x1C_vb;       // on the object: () -> non-zero when it rides in another
constexpr VOff B_TAKES_PART = 0x3C_vb;  // on B
constexpr VOff KIND_HASH = 0x8C_vb;    // on the object: () -> its kind hash
constexpr Field<u32, 32> group_word;   // shared by a companion and the one it rides with
constexpr u32 MARKER_KIND = 0x3E2C2AC5u, TRIO_KIND = 0xE374C413u;
constexpr u32 TRIO_NEEDED = 3;
constexpr u32 OWNER_1000 = 1000, OWNER_1001 = 1001;
constexpr u32 QUERY_TABLE = 2, LINK_TABLE = 3;
constexpr u32 NONE = OBJECT_ID_NONE;

u32 part_a(u32 x) { return object_root_of(x, Flavour::shared); }
u32 part_b(u32 x) { return object_root_of(x, Flavour::id_vbase); }

bool teams_meet(u32 r, u32 x) {
    return (region_team_of(get(part_b(x), tbase::team)) & region_team_of(get(r, region::team))) != 0;
}
bool holds(CpuContext& ctx, u32 r, u32 point) { return gcall_virtual(ctx, r, region::CONTAINS, point) != 0; }
bool team_and_point(CpuContext& ctx, u32 r, u32 x) {
    if (!teams_meet(r, x)) return false;
    return holds(ctx, r, gcall_virtual(ctx, part_a(x), POSITION));
}

bool test_object(CpuContext& ctx, u32 r, u32 x) {
    if (get(part_a(x), oroot::id) == 0) return false;
    return team_and_point(ctx, r, x);
}

// A companion that rides in another counts where the one sharing its group word stands.
bool test_entity(CpuContext& ctx, u32 r, u32 x) {
    if (get(part_a(x), oroot::id) == 0) return false;
    if (gcall_virtual(ctx, part_b(x), B_TAKES_PART) == 0) return false;
    u32 t = x;
    if (gcall_virtual(ctx, x, SEATED) != 0 && gcall<entry::class_flag_query>(ctx, x) != 0) {
        const u32 own = get(part_b(x), oroot::id), group = get(x, group_word);
        t = 0;
        IdLiveWalk walk(ctx, entry::entity_id_table, true, Flavour::id_vbase);
        while (const u32 y = walk.next()) {
            if (get(part_b(y), oroot::id) != own && get(y, group_word) == group) {
                t = y;
                break;
            }
        }
        if (t == 0) return false;
    }
    return team_and_point(ctx, r, t);
}

u32 companion_of(u32 o) { return id_table_find(entry::entity_id_table, get(o, owner::companion_id), true, Flavour::id_vbase); }
bool left_out(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, o, owner::LEFT_OUT) != 0; }
bool side_passes(CpuContext& ctx, u32 r, u32 o) {
    const u32 filter = get(r, region::side_filter);
    return filter == region::ANY_SIDE || gcall<entry::team_to_side>(ctx, get(o, owner::team_code)) == filter;
}

bool test_owner(CpuContext& ctx, u32 r, u32 o) {
    if (left_out(ctx, o)) return false;
    if (get(o, owner::companion_id) == NONE) return false;
    const u32 c = companion_of(o);
    return c != 0 && test_entity(ctx, r, c);
}

// An owner that counts, passes the side filter and whose companion stands inside.
bool owner_inside(CpuContext& ctx, u32 r, u32 o) {
    if (left_out(ctx, o) || !side_passes(ctx, r, o)) return false;
    const u32 c = companion_of(o);
    return c != 0 && test_entity(ctx, r, c);
}

bool any_owner_inside(CpuContext& ctx, u32 r) {
    if (get(entry::player_table_e, idtab::count) == 0) return false;
    IdLiveWalk walk(ctx, entry::player_table_e, true, Flavour::game);
    while (const u32 o = walk.next())
        if (owner_inside(ctx, r, o)) return true;
    return false;
}

// Owners of another side are passed over; one left out, without a companion or outside fails it.
bool all_owners_inside(CpuContext& ctx, u32 r) {
    u32 n = 0;
    IdLiveWalk walk(ctx, entry::player_table_e, true, Flavour::game);
    while (const u32 o = walk.next()) {
        if (left_out(ctx, o)) return false;
        if (!side_passes(ctx, r, o)) continue;
        const u32 c = companion_of(o);
        if (c == 0 || !test_entity(ctx, r, c)) return false;
        ++n;
    }
    return n != 0;
}

u32 owner_by_id(u32 id) { return id_table_find(entry::player_table_e, id, true, Flavour::game); }
bool numbered_owner_inside(CpuContext& ctx, u32 r, u32 id) {
    const u32 o = owner_by_id(id);
    return o != 0 && owner_inside(ctx, r, o);
}

// The first object of the marker kind inside (its game-object id), or 0.
u32 marker_inside(CpuContext& ctx, u32 r) {
    IdLiveWalk walk(ctx, entry::threat_table, true, Flavour::id_vbase);
    while (const u32 x = walk.next())
        if (gcall_virtual(ctx, x, KIND_HASH) == MARKER_KIND && test_object(ctx, r, x)) return x;
    return 0;
}
u32 trio_inside(CpuContext& ctx, u32 r) {
    u32 n = 0;
    IdLiveWalk walk(ctx, entry::threat_table, true, Flavour::id_vbase);
    while (const u32 x = walk.next())
        if (gcall_virtual(ctx, x, KIND_HASH) == TRIO_KIND && test_object(ctx, r, x)) ++n;
    return n;
}

bool linked_inside(CpuContext& ctx, u32 r) {
    const u32 l = get(r, region::linked_id);
    if (l == NONE) return false;
    if (const u32 o = id_table_find(entry::all_objects_table, l, true, Flavour::game)) return test_owner(ctx, r, o);
    const u32 c = id_table_find(entry::entity_id_table, l, true, Flavour::id_vbase);
    return c != 0 && test_entity(ctx, r, c);
}

u32 condition_met(CpuContext& ctx, u32 r) {
    if ((get(r, region::conditions) & region::WANT_ANY_OWNER) != 0 && any_owner_inside(ctx, r)) return 1;
    if ((get(r, region::conditions) & region::WANT_ALL_OWNERS) != 0 && all_owners_inside(ctx, r)) return 1;
    if ((get(r, region::conditions) & region::WANT_OWNER_1000) != 0 && numbered_owner_inside(ctx, r, OWNER_1000)) return 1;
    if ((get(r, region::conditions) & region::WANT_OWNER_1001) != 0 && numbered_owner_inside(ctx, r, OWNER_1001)) return 1;
    const u32 m = get(r, region::conditions);
    if ((m & region::WANT_MARKER) != 0) return marker_inside(ctx, r) != 0 ? 1u : 0u;
    if ((m & region::WANT_THREE) != 0) return trio_inside(ctx, r) >= TRIO_NEEDED ? 1u : 0u;
    return linked_inside(ctx, r) ? 1u : 0u;
}

// An owner whose companion's id names a vehicle that answers the class flag does not name
// itself as the one who met the condition.
bool rides_flagged(CpuContext& ctx, u32 o) {
    const u32 k = get(o, owner::companion_id);
    if (k == NONE) return false;
    const u32 v = id_table_find(entry::vehicle_table, k, true, Flavour::id_vbase);
    return v != 0 && gcall<entry::class_flag_query>(ctx, v) != 0;
}

u32 activator_id(CpuContext& ctx, u32 r) {
    if ((get(r, region::conditions) & region::WANT_ANY_OWNER) != 0) {
        IdLiveWalk walk(ctx, entry::player_table_e, true, Flavour::game);
        while (const u32 o = walk.next())
            if (owner_inside(ctx, r, o) && !rides_flagged(ctx, o)) return get(o, oroot::id);
    }
    for (const auto& [bit, id] : {std::pair{region::WANT_OWNER_1000, OWNER_1000}, std::pair{region::WANT_OWNER_1001, OWNER_1001}}) {
        if ((get(r, region::conditions) & bit) == 0) continue;
        const u32 o = owner_by_id(id);
        if (o != 0 && owner_inside(ctx, r, o) && !rides_flagged(ctx, o)) return get(o, oroot::id);
    }
    if ((get(r, region::conditions) & region::WANT_ALL_OWNERS) != 0 && !all_owners_inside(ctx, r)) return NONE;
    if ((get(r, region::conditions) & region::WANT_MARKER) != 0) {
        const u32 x = marker_inside(ctx, r);
        return x != 0 ? get(part_b(x), oroot::id) : NONE;
    }
    const u32 l = get(r, region::linked_id);
    if (l == NONE) return NONE;
    if (const u32 o = id_table_find(entry::all_objects_table, l, true, Flavour::game); o != 0 && test_owner(ctx, r, o))
        return get(o, oroot::id);
    const u32 c = id_table_find(entry::entity_id_table, l, true, Flavour::id_vbase);
    return c != 0 && test_entity(ctx, r, c) ? get(part_b(c), oroot::id) : NONE;
}

u32 table_query(CpuContext& ctx, u32 mask, u32 kind) {
    IdLiveWalk walk(ctx, region_table(QUERY_TABLE), true, Flavour::game);
    while (const u32 r = walk.next()) {
        if (get(r, region::kind) != (kind & 0xFFu)) continue;
        if (gcall_virtual(ctx, r, region::TAKES_PART) == 0) continue;
        if ((get(r, region::saved_flags) & region::SAVED_ENABLED) == 0) continue;
        if ((region_team_of(get(r, region::team)) & mask) != 0) return r;
    }
    return 0;
}

u32 find_containing(CpuContext& ctx, u32 x) {
    IdLiveWalk walk(ctx, region_table(LINK_TABLE), true, Flavour::game);
    while (const u32 r = walk.next()) {
        if ((get(r, region::saved_flags) & region::SAVED_ENABLED) == 0) continue;
        if (holds(ctx, r, gcall_virtual(ctx, part_a(x), POSITION))) return get(r, region::linked_id);
    }
    return NONE;
}

u32 link_exists(CpuContext& ctx, u32 id) {
    IdLiveWalk walk(ctx, region_table(LINK_TABLE), true, Flavour::game);
    while (const u32 r = walk.next())
        if (get(r, region::linked_id) == id) return 1;
    return 0;
}
}  // namespace

u32 region_activator(CpuContext& ctx, u32 r) { return activator_id(ctx, r); }

// Inside a walk or past a test: which registers hold the region, the object and the iterator at
// these labels is not known, so entering there stops.

// a0 region, a1 object; v0 1 when its team meets the region's and its position lies inside.
GUEST_REGION(region_test_object, 0x08ACC9B0, 0x08ACCA18) {
    using L = region_test_object_label;
    switch (const L at = GUEST_LABEL(region_test_object)) {
    case L::at_08ACC9B0:
        ctx.v0() = test_object(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
        break;
    case L::at_08ACCA18:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 companion; v0 1 when it (or the one it rides with) is inside with a matching team.
GUEST_REGION(region_test_entity, 0x08ACC6B4, 0x08ACC71C, 0x08ACC870, 0x08ACC8C4, 0x08ACC8E4, 0x08ACC8EC, 0x08ACC944) {
    using L = region_test_entity_label;
    switch (const L at = GUEST_LABEL(region_test_entity)) {
    case L::at_08ACC6B4:
        ctx.v0() = test_entity(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
        break;
    case L::at_08ACC71C:
    case L::at_08ACC870:
    case L::at_08ACC8C4:
    case L::at_08ACC8E4:
    case L::at_08ACC8EC:
    case L::at_08ACC944:
        label_fatal(ctx, at);
    }
}

// a0 region, a1 owner record; v0 1 when the owner counts and its companion is inside.
GUEST_REGION(region_test_owner, 0x08ACC5CC, 0x08ACC674) {
    using L = region_test_owner_label;
    switch (const L at = GUEST_LABEL(region_test_owner)) {
    case L::at_08ACC5CC:
        ctx.v0() = test_owner(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u;
        break;
    case L::at_08ACC674:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when some owner of the filtered side is inside.
GUEST_REGION(region_any_owner_inside, 0x08ACCA70, 0x08ACCB98, 0x08ACCBEC, 0x08ACCC0C, 0x08ACCC14) {
    using L = region_any_owner_inside_label;
    switch (const L at = GUEST_LABEL(region_any_owner_inside)) {
    case L::at_08ACCA70:
        ctx.v0() = any_owner_inside(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08ACCB98:
    case L::at_08ACCBEC:
    case L::at_08ACCC0C:
    case L::at_08ACCC14:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when every owner of the filtered side is inside and there is one at least.
GUEST_REGION(region_all_owners_inside, 0x08ACCCB0, 0x08ACCD5C, 0x08ACCD74, 0x08ACCD88) {
    using L = region_all_owners_inside_label;
    switch (const L at = GUEST_LABEL(region_all_owners_inside)) {
    case L::at_08ACCCB0:
        ctx.v0() = all_owners_inside(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08ACCD5C:
    case L::at_08ACCD74:
    case L::at_08ACCD88:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when the owner of id 1000 (1001 below) counts and is inside.
GUEST_REGION(region_owner_1000_inside, 0x08ACCE00, 0x08ACCE74, 0x08ACCEB8) {
    using L = region_owner_1000_inside_label;
    switch (const L at = GUEST_LABEL(region_owner_1000_inside)) {
    case L::at_08ACCE00:
        ctx.v0() = numbered_owner_inside(ctx, ctx.a0(), OWNER_1000) ? 1u : 0u;
        break;
    case L::at_08ACCE74:
    case L::at_08ACCEB8:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(region_owner_1001_inside, 0x08ACCF1C, 0x08ACCF94) {
    using L = region_owner_1001_inside_label;
    switch (const L at = GUEST_LABEL(region_owner_1001_inside)) {
    case L::at_08ACCF1C:
        ctx.v0() = numbered_owner_inside(ctx, ctx.a0(), OWNER_1001) ? 1u : 0u;
        break;
    case L::at_08ACCF94:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 1 when its condition mask holds: the owner tests first, then the marker kind, else
// three of the trio kind, else the linked object. Bits 6 and up mean nothing.
GUEST_REGION(region_condition_met, 0x08ACCFDC, 0x08ACD008, 0x08ACD014, 0x08ACD020, 0x08ACD02C, 0x08ACD17C, 0x08ACD19C, 0x08ACD1A4, 0x08ACD1C4, 0x08ACD274, 0x08ACD294, 0x08ACD29C, 0x08ACD360, 0x08ACD390, 0x08ACD424) {
    using L = region_condition_met_label;
    switch (const L at = GUEST_LABEL(region_condition_met)) {
    case L::at_08ACCFDC:
        ctx.v0() = condition_met(ctx, ctx.a0());
        break;
    case L::at_08ACD008:
    case L::at_08ACD014:
    case L::at_08ACD020:
    case L::at_08ACD02C:
    case L::at_08ACD17C:
    case L::at_08ACD19C:
    case L::at_08ACD1A4:
    case L::at_08ACD1C4:
    case L::at_08ACD274:
    case L::at_08ACD294:
    case L::at_08ACD29C:
    case L::at_08ACD360:
    case L::at_08ACD390:
    case L::at_08ACD424:
        label_fatal(ctx, at);
    }
}

// a0 region; v0 the id of what met its condition, 999 when nothing did.
GUEST_REGION(region_activator_id, 0x08ACE65C, 0x08ACE740, 0x08ACE74C, 0x08ACE758, 0x08ACE764, 0x08ACE80C, 0x08ACEB4C) {
    using L = region_activator_id_label;
    switch (const L at = GUEST_LABEL(region_activator_id)) {
    case L::at_08ACE65C:
        ctx.v0() = activator_id(ctx, ctx.a0());
        break;
    case L::at_08ACE740:
    case L::at_08ACE74C:
    case L::at_08ACE758:
    case L::at_08ACE764:
    case L::at_08ACE80C:
    case L::at_08ACEB4C:
        label_fatal(ctx, at);
    }
}

// a0 team bits, a1 kind (low byte); v0 the first category-2 region of that kind that takes part,
// is enabled and shares a team bit, else 0.
GUEST_REGION(region_table_query, 0x08ACDCCC, 0x08ACDE0C, 0x08ACDE2C, 0x08ACDE34, 0x08ACDE54, 0x08ACDF34, 0x08ACDF54, 0x08ACDF5C) {
    using L = region_table_query_label;
    switch (const L at = GUEST_LABEL(region_table_query)) {
    case L::at_08ACDCCC:
        ctx.v0() = table_query(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08ACDE54:  // the return: v0 holds the answer
        break;
    case L::at_08ACDE0C:
    case L::at_08ACDE2C:
    case L::at_08ACDE34:
    case L::at_08ACDF34:
    case L::at_08ACDF54:
    case L::at_08ACDF5C:
        label_fatal(ctx, at);
    }
}

// a0 object; v0 the linked id of the first enabled category-3 region that holds its position, else
// 999. (region_find_containing)
GUEST_REGION(zone_vehicle_lookup, 0x08ACE330, 0x08ACE3F4) {
    using L = zone_vehicle_lookup_label;
    switch (const L at = GUEST_LABEL(zone_vehicle_lookup)) {
    case L::at_08ACE330:
        ctx.v0() = find_containing(ctx, ctx.a0());
        break;
    case L::at_08ACE3F4:
        label_fatal(ctx, at);
    }
}

// a0 id; v0 1 while any region of category 3 names that id as its link. (region_link_exists)
GUEST_REGION(table_y_references_id, 0x08ACE448, 0x08ACE4D0) {
    using L = table_y_references_id_label;
    switch (const L at = GUEST_LABEL(table_y_references_id)) {
    case L::at_08ACE448:
        ctx.v0() = link_exists(ctx, ctx.a0());
        break;
    case L::at_08ACE4D0:
        label_fatal(ctx, at);
    }
}

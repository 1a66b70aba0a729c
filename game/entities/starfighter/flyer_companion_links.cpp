// The starfighter companion's spawning of a new companion for an owner, and the links it keeps
// to a member list and to the object of table G that points back at it.
#include "game/entities/companion/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/players/entries.h"
#include "game/sides/entries.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"

using namespace flyer_companion;

namespace {
constexpr Field<u32, 408> owner_spawn_word;  // on the owner: 0 = link, no new companion
constexpr Field<u32, 252> owner_flags;
constexpr u32 OWNER_CLEARED_ON_LINK = 1u << 13;
constexpr u32 SPAWNED = 1u << 8, SPAWNED_PLACED = 1u << 16;
// On the table-G object.
constexpr Field<u32, 132> g_state;
constexpr Field<u32, 136> g_owner;
constexpr VOff VT_LINK_CHANGE = 240_vb;
constexpr VOff S_TAKE_OWNER = 132_vb;
constexpr VOff Q_PLACE = 16_vb;
constexpr VOff VT_SET_MEMBER = 300_vb;
constexpr VOff SIM_POSITION = 20_vb, SIM_ROTATION = 24_vb;
constexpr u32 RESOLVE_KIND = 14;

u32 own_id(u32 c) { return get(object_of(c), oroot::id); }
u32 id_of(u32 o) { return root_id(o, Flavour::id_vbase); }
// Tables J (companions, by their id part), F and G (objects keyed by their own id word).
u32 find_j(u32 id) { return id_table_find(entry::member_table, id, true, Flavour::id_vbase); }
u32 find_f(u32 id) { return id_table_find(entry::all_objects_table, id, true, Flavour::game); }
u32 find_g(u32 id) { return id_table_find(entry::type803c_objects_by_id, id, true, Flavour::game); }

void post_removal(CpuContext& ctx, u32 o) { gcall<entry::object_msg2_apply_and_post>(ctx, object_root_of(o, Flavour::id_vbase)); }

u32 spawn(CpuContext& ctx, u32 c, u32 owner) {
    if (get(c, kind) == KIND_SMALL) return 0;
    const u32 linked = find_j(get(c, link_id));
    gcall_virtual(ctx, c, VT_LINK_CHANGE, NONE);
    if (linked == 0) return 0;
    if (owner == 0) owner = linked;
    const u32 owner_id = id_of(owner);
    if (get(owner, owner_spawn_word) == 0) {
        if (owner_id != id_of(linked)) post_removal(ctx, linked);
        const u32 s = find_f(get(c, companion::controller_id));
        if (s == 0) return 0;
        gcall_virtual(ctx, s, S_TAKE_OWNER, owner_id);
        gcall<entry::objects_link_by_id>(ctx, c, owner, gcall<entry::id_in_high_range>(ctx, c));
        gcall<entry::net_event_send_80af>(ctx, c);
        if (gcall<entry::class_flag_query_b>(ctx, c) != 0) set(owner, owner_flags, get(owner, owner_flags) & ~OWNER_CLEARED_ON_LINK);
        return c;
    }
    const u32 q = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::flyer_companion_init>(ctx, q, NONE);
    const u32 qo = object_of(q);
    gcall<entry::object_team_set>(ctx, qo, gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 1u));
    set(qo, oroot::ref_name, get(owner, owner_spawn_word));
    gcall<entry::ref_resolve_call>(ctx, qo);
    set(q, spawn_flags, get(q, spawn_flags) | SPAWNED);
    const u32 s = find_f(get(c, companion::controller_id));
    if (s == 0) return 0;  // nothing places the new companion: it stays as made, unplaced
    gcall_virtual(ctx, s, S_TAKE_OWNER, owner_id);
    gcall<entry::companion_link_owner>(ctx, q, owner_id);
    gcall<entry::companion_link_member>(ctx, c, own_id(q), 1u);
    gcall<entry::companion_links_refresh>(ctx, c, 1u);
    if (linked != owner) post_removal(ctx, linked);
    const u32 sim = sim_of(c);
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    const u32 p = gcall_virtual(ctx, sim, SIM_POSITION), r = gcall_virtual(ctx, sim, SIM_ROTATION);
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(p + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(r + 4 * i));
    gcall<entry::object_msg2_apply_and_post>(ctx, object_of(c));
    gcall_virtual(ctx, q, Q_PLACE, pos, rot, 0u);
    if ((get(c, place_flags) & PLACE_OWN_ANCHOR) == 0) {
        set(q, place_flags, get(q, place_flags) & ~PLACE_OWN_ANCHOR);
        set(q, spawn_flags, get(q, spawn_flags) | SPAWNED_PLACED);
    }
    return q;
}
}  // namespace

// a0 companion, a1 owner or 0; v0 the new companion, the companion itself (linked instead) or 0.
// The return label returns with v0 set; the placement label is fatal (its registers are not known).
GUEST_REGION(flyer_companion_spawn, 0x08A4F470, 0x08A4F59C, 0x08A4F6C4) {
    using L = flyer_companion_spawn_label;
    switch (const L at = GUEST_LABEL(flyer_companion_spawn)) {
    case L::at_08A4F470:
        ctx.v0() = spawn(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A4F59C:
        return;
    case L::at_08A4F6C4:
        label_fatal(ctx, at);
    }
}

// a0 companion, a1 object, a2 byte: the base's unlink; with the byte the member list goes too.
GUEST_FUNCTION(flyer_companion_detach, 0x08A4FB7C) {
    const u32 c = ctx.a0();
    const bool b = (ctx.a2() & 0xFFu) != 0;
    gcall<entry::companion_vehicle_detach_occupant>(ctx, c, ctx.a1(), b ? 1u : 0u);
    if (!b || get(c, member_id) == NONE) return;
    gcall<entry::formation_group_disband>(ctx, get(c, member_id));
    gcall_virtual(ctx, c, VT_SET_MEMBER, NONE, 1u);
}

// a0 companion. The label stores +692 = 999 and returns: it needs the companion in a register
// nothing names, so it is fatal.
// The base's release is the release's first call.
GUEST_ENTRY_RULE(companion_vehicle_release, call flyer_companion_release_links 1)
GUEST_REGION(flyer_companion_release_links, 0x08A4FBE8, 0x08A4FC7C) {
    using L = flyer_companion_release_links_label;
    switch (const L at = GUEST_LABEL(flyer_companion_release_links)) {
    case L::at_08A4FBE8:
        break;
    case L::at_08A4FC7C:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    const u32 self = own_id(c);
    gcall<entry::companion_vehicle_release>(ctx, c);
    if (get(c, member_id) != NONE) gcall<entry::formation_group_remove_member>(ctx, get(c, member_id), self);
    gcall<entry::object_id_hook_b>(ctx, self);
    if (get(c, backlink_id) != NONE) {
        const u32 g = find_g(get(c, backlink_id));
        if (g != 0 && get(g, g_owner) == self) {
            set(g, g_owner, NONE);
            set(g, g_state, 0u);
        }
    }
    set(c, backlink_id, NONE);
}

// a0 object id: two hooks the companion calls with its own id, both empty in this game.
GUEST_FUNCTION(object_id_hook_a, 0x08B58C98) {}
GUEST_FUNCTION(object_id_hook_b, 0x08B58CA0) {}

// a0 companion, a1 id, a2 byte. A first member named without the byte resolves the node's id.
// The label is the return.
GUEST_REGION(flyer_companion_set_member, 0x08A4FC9C, 0x08A4FCD0) {
    using L = flyer_companion_set_member_label;
    switch (GUEST_LABEL(flyer_companion_set_member)) {
    case L::at_08A4FC9C:
        break;
    case L::at_08A4FCD0:
        return;
    }
    const u32 c = ctx.a0(), id = ctx.a1();
    if ((ctx.a2() & 0xFFu) == 0 && get(c, member_id) == NONE && id != NONE)
        gcall<entry::resolve_id56>(ctx, get(c, node), RESOLVE_KIND);
    set(c, member_id, id);
}

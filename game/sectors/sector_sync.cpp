// Keeping sectors in step with the world: each sector mirrors one team object of the posts'
// table. Its state is copied from the object (one sector, or all of them with the sources spawned
// and lost during play), written back to the objects at level start, and refreshed and sent to
// the peers when a message reaches the object; also the nearest base of a sector, and the source
// sectors a side loses when the base near them falls to it.
//
// Message bodies come from other machines: a body is read only when it holds the word taken.
#include <optional>
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sides/entries.h"
#include "game/sectors/sector.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/sides/objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
LogLimit short_owner_log("sector owner messages");
constexpr u16 MSG_ENABLE = 3, MSG_DISABLE = 4, MSG_OWNER = 0x800C;
constexpr u32 OWNER_SIDE_AT = 4, OWNER_BODY = 8;  // the owner message names the side in its second word
constexpr u32 VARIANT_CURRENT = 2;
constexpr VOff VT_ENABLED = 0x3C_vb;   // the game object's active test
constexpr VOff VT_POSITION = 0x14_vb;  // the placement part: the address of three floats

// What a sector reads of its team object (a post: see capture_post.h): the flag word's bits.
constexpr u32 NOT_CAPTURABLE = cpost::INACTIVE | cpost::PLAYERS_ONLY, SOURCE = cpost::HIDDEN;

u32 team_object(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u); }
u32 object_id(u32 o) { return get(rsim_object_part(o), oroot::id); }
u8 flag(bool b) { return b ? u8{1} : u8{0}; }
bool enabled_of(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, rsim_object_part(o), VT_ENABLED) != 0; }
u32 side_of(CpuContext& ctx, u32 o) { return gcall<entry::team_to_side>(ctx, get(o, rsim::team)); }

// The object's state that every copy takes.
void copy_common(CpuContext& ctx, u32 sec, u32 o) {
    set(sec, sector::side, side_of(ctx, o));
    set(sec, sector::team_word, get(o, cpost::start_side));
    set(sec, sector::progress, get(o, cpost::tick_timer));
    set(sec, sector::boosted, flag(get(o, cpost::spare_float) > 0.0f));
    set(sec, sector::kind, get(o, cpost::kind));
    set(sec, sector::enabled, flag(enabled_of(ctx, o)));
}

// A new source sector for object `o`, in both tables; 0 when the pool is empty.
u32 source_sector_add(CpuContext& ctx, u32 o) {
    const u32 sec = gcall<entry::flow_pool_alloc>(ctx, sector::size);
    if (sec == 0) return 0;
    gcall<entry::sector_init>(ctx, sec);
    set(sec, sector::id, object_id(o));
    set(sec, sector::enabled, flag(enabled_of(ctx, o)));
    set(sec, sector::capturable, flag((get(o, cpost::flags) & NOT_CAPTURABLE) == 0));
    set(sec, sector::boosted, flag(get(o, cpost::spare_float) > 0.0f));
    set(sec, sector::is_source, u8{1});
    set(sec, sector::progress, get(o, cpost::tick_timer));
    set(sec, sector::side, side_of(ctx, o));
    set(sec, sector::team_word, get(o, cpost::start_side));
    set(sec, sector::param_a, get(o, rsim::group));
    set(sec, sector::param_b, get(o, rsim::item));
    set(sec, sector::group_mask, gcall<entry::object_team_get>(ctx, rsim_object_part(o), 0u));
    set(sec, sector::kind, get(o, cpost::kind));
    set(sec, sector::category, get(o, cpost::status));
    if (!key0_table_insert(ctx, entry::sector_table, sec)) {
        gcall<entry::sector_destroy>(ctx, sec);
        gcall<entry::flow_pool_free>(ctx, sec);
        return 0;
    }
    key0_table_insert(ctx, entry::source_sector_table, sec);
    return sec;
}

// Every object's state into its sector; a source object without one gets one.
void objects_into_sectors(CpuContext& ctx) {
    IdLiveWalk walk(ctx, entry::objective_table, true, Flavour::id_vbase);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        if (const u32 sec = key0_table_find(entry::sector_table, object_id(o))) {
            copy_common(ctx, sec, o);
            set(sec, sector::is_source, flag((get(o, cpost::flags) & SOURCE) != 0));
        } else if ((get(o, cpost::flags) & SOURCE) != 0) {
            source_sector_add(ctx, o);
        }
    }
}

// The source sectors of the current mode whose object is gone leave the module; the others take
// their object's position. The source table's guard is not raised, so erasing there unlinks at
// once; marked nodes (a walk further out holds the table) are passed over.
void sources_follow_objects(CpuContext& ctx, u32 mask) {
    const u32 t = entry::source_sector_table, n = get(t, idtab::size), buckets = get(t, idtab::buckets);
    for (u32 b = 0; b < n; ++b) {
        LoopBound bound("source sector bucket", 0x400000u);
        for (u32 node = rd32(buckets + 4 * b); node != 0;) {
            bound.step();
            const u32 next = get(node, idnode::next), s = get(node, idnode::item);
            if (get(node, idnode::deleted) == 0 && (get(s, sector::group_mask) & mask) != 0) {
                if (const u32 o = team_object(ctx, get(s, sector::id))) {
                    const u32 p = gcall_virtual(ctx, object_root_of(o, Flavour::shared), VT_POSITION);
                    set(s, sector::x, rdf(p));
                    set(s, sector::y, rdf(p + 4));
                    set(s, sector::z, rdf(p + 8));
                } else {
                    key0_table_remove(ctx, entry::sector_table, s);
                    key0_table_remove(ctx, t, s);
                    gcall<entry::sector_destroy>(ctx, s);
                    gcall<entry::flow_pool_free>(ctx, s);
                }
            }
            node = next;
        }
    }
}
}  // namespace

// a0 object id: its sector takes the object's state.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_refresh_from_object) {
    const u32 id = ctx.a0();
    const u32 sec = key0_table_find(entry::sector_table, id);
    const u32 o = team_object(ctx, id);
    if (sec == 0 || o == 0) return;
    set(sec, sector::enabled, flag(enabled_of(ctx, o)));
    set(sec, sector::capturable, flag((get(o, cpost::flags) & NOT_CAPTURABLE) == 0));
    set(sec, sector::boosted, flag(get(o, cpost::spare_float) > 0.0f));
    set(sec, sector::progress, get(o, cpost::tick_timer));
    set(sec, sector::side, side_of(ctx, o));
    set(sec, sector::team_word, get(o, cpost::start_side));
    set(sec, sector::group_mask, gcall<entry::object_team_get>(ctx, rsim_object_part(o), 0u));
    set(sec, sector::kind, get(o, cpost::kind));
    set(sec, sector::category, get(o, cpost::status));
    set(sec, sector::is_source, flag((get(o, cpost::flags) & SOURCE) != 0));
}

// a0 object id: a team object created during play gets a source sector (none when it has one
// already, is not in the posts' table or the pool is empty).
GUEST_FUNCTION(team_object_register, 0x08B5763C) {
    const u32 id = ctx.a0();
    if (key0_table_find(entry::sector_table, id) != 0) return;
    if (const u32 o = team_object(ctx, id)) source_sector_add(ctx, o);
}

// The full resynchronisation on the host: objects into sectors, sectors of the current mode whose
// object is gone switched off and reported removed (every time; they stay), source sectors
// without an object removed, the others placed where their object stands.
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_sync_from_world) {
    IdLiveWalk objects(ctx, entry::objective_table, true, Flavour::id_vbase);
    objects_into_sectors(ctx);
    IdLiveWalk sectors(ctx, entry::sector_table, false, Flavour::game);
    const u32 mask = gcall<entry::mode_flags_get>(ctx);
    for (u32 s = sectors.next(); s != 0; s = sectors.next()) {
        if ((get(s, sector::group_mask) & mask) == 0) continue;
        const u32 id = get(s, sector::id);
        if (id != OBJECT_ID_NONE && team_object(ctx, id) != 0) continue;
        set(s, sector::enabled, u8{0});
        sector_removed_send(ctx, id);
    }
    sources_follow_objects(ctx, gcall<entry::mode_flags_get>(ctx));
}

// At level start: every object takes its sector's side, progress and enabled state; then every
// bound object its sector's side, and the side counts are redone.
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_push_to_world) {
    IdLiveWalk walk(ctx, entry::objective_table, true, Flavour::id_vbase);
    for (u32 o = walk.next(); o != 0; o = walk.next()) {
        const u32 sec = key0_table_find(entry::sector_table, object_id(o));
        if (sec == 0) continue;
        set(o, rsim::team, gcall<entry::team_code_for_side>(ctx, get(sec, sector::side), VARIANT_CURRENT));
        set(o, cpost::tick_timer, get(sec, sector::progress));
        const bool on = enabled_of(ctx, o);
        const u8 want = get(sec, sector::enabled);
        if (on && want == 0) gcall<entry::object_set_state_bit>(ctx, rsim_object_part(o), 0u);
        else if (!on && want == 1) gcall<entry::object_set_state_bit>(ctx, rsim_object_part(o), 1u);
    }
    gcall<entry::sectors_propagate_all>(ctx);
    gcall<entry::team_counts_update>(ctx);
}

// a0 message addressed to a sector's object (its route word is the id); v0 0 always. Kinds 3
// and 4 switch the sector on and off (a base switched off first prunes the sources its side
// loses), 0x800C hands it to the side its body names; each refreshes the sector from its object
// and sends its state.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_handle_message) {
    const u32 m = ctx.a0();
    const u32 id = get(m, netmsg::route);
    u32 sec = key0_table_find(entry::sector_table, id);
    if (sec != 0) {
        switch (get(m, netmsg::kind)) {
        case MSG_ENABLE:
            gcall<entry::sector_refresh_from_object>(ctx, id);
            set(sec, sector::enabled, u8{1});
            gcall<entry::sector_state_send>(ctx, sec);
            break;
        case MSG_DISABLE:
            if (get(sec, sector::category) == sector::CATEGORY_BASE) {
                gcall<entry::sector_sources_prune>(ctx, get(sec, sector::team_word));
                // A base that is a source of its own side's home group prunes itself.
                sec = key0_table_find(entry::sector_table, id);
                if (sec == 0) break;
            }
            gcall<entry::sector_refresh_from_object>(ctx, id);
            set(sec, sector::enabled, u8{0});
            gcall<entry::sector_state_send>(ctx, sec);
            break;
        case MSG_OWNER:
            gcall<entry::sector_refresh_from_object>(ctx, id);
            if (netmsg::payload_holds(m, OWNER_BODY)) set(sec, sector::side, rd32(get(m, netmsg::payload) + OWNER_SIDE_AT));
            else if (get(m, netmsg::payload) != 0) short_owner_log.printf("sector owner message of %u bytes: side not taken\n", get(m, netmsg::size));
            gcall<entry::sector_state_send>(ctx, sec);
            break;
        default: break;
        }
    }
    ctx.v0() = 0;
}

// a0 sector; v0 the nearest base (category 3, home group) within the search range, 0 when none.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_nearest_base) {
    const u32 s = ctx.a0();
    std::optional<float> best;  // the image's search range, read at the first base measured
    u32 found = 0;
    IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
    for (u32 e = walk.next(); e != 0; e = walk.next()) {
        if (get(e, sector::category) != sector::CATEGORY_BASE || (get(e, sector::group_mask) & sector::GROUP_HOME) == 0) continue;
        if (!best) best = entry::sector_base_far_sq.get();
        if (const float d = sector::distance_sq(s, e); d < *best) {
            best = d;
            found = e;
        }
    }
    ctx.v0() = found;
}

// a0 team word (a side, 2 for none): that side's state is set to 2, then every source sector of
// the home group whose nearest base that side now holds is removed. The word goes to the per-side
// state as it is (a team word of 2 or 3 is not turned into side 0 or 1).
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_sources_prune) {
    const u32 value = ctx.a0();
    gcall<entry::side_state_set>(ctx, 2u, value);
    IdLiveWalk walk(ctx, entry::source_sector_table, false, Flavour::game);
    for (u32 s = walk.next(); s != 0; s = walk.next()) {
        if ((get(s, sector::group_mask) & sector::GROUP_HOME) == 0) continue;
        const u32 base = gcall<entry::sector_nearest_base>(ctx, s);
        if (base != 0 && get(base, sector::side) == value) gcall<entry::team_object_unregister>(ctx, get(s, sector::id));
    }
}

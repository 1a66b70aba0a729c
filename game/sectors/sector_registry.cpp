// The sector module's registry: the record's set-up and teardown, its stream form, the two
// global tables (every sector; the source sectors), reading in a level's sectors, clearing
// everything out and taking one sector away. Every record, link entry and table node comes
// from the game flow's pool; the tables' bucket arrays come from the heap.
//
// The level data read here is outside input: each count is checked against what the stream still
// holds (on a level file, what is left of the chunk being read) before it drives a loop, and a record of a newer version than this code reads ends the
// reading of the file (the bytes after it could not be placed).
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/toolkit/toolkit.h"
#include <bit>
#include <vector>

namespace {
LogLimit newer_record_log("sector records");
constexpr u32 SECTOR_VERSION_MAX = 5, LINK_VERSION = 1, FILE_VERSION = 1;
constexpr u32 LINK_BUCKETS_LOG2 = 2, LINK_BUCKETS = 1u << LINK_BUCKETS_LOG2;
constexpr u32 MIN_RECORD_BYTES = 4;  // a record is at least its version word
constexpr u16 MSG_SECTOR_REMOVED = 0x80B8;
constexpr u32 SECTOR_ROUTE = 8, REMOVED_BODY = 4, REMOVED_FLAG = 1u << 0;

void give_back(CpuContext& ctx, u32 block) { gcall<entry::flow_pool_free>(ctx, block); }

void table_hooks(u32 table) {
    set(table, idtab::allocate, guest_entry_address(entry::flow_pool_alloc12));
    set(table, idtab::release, guest_entry_address(entry::flow_pool_free));
}

void install_hooks() {
    table_hooks(entry::sector_table);
    table_hooks(entry::source_sector_table);
    // The list's nodes are as big as the table's (three words).
    set(entry::sector_timer_list, dlist::node_alloc, guest_entry_address(entry::flow_pool_alloc12));
    set(entry::sector_timer_list, dlist::node_free, guest_entry_address(entry::flow_pool_free));
}

// Reads one link into `entry`; false for a version this code does not read.
bool link_read(CpuContext& ctx, u32 entry, u32 s) {
    if (stream_word(ctx, s) != LINK_VERSION) return false;
    set(entry, sector_link::neighbour_id, stream_word(ctx, s));
    set(entry, sector_link::weight, stream_float(ctx, s));
    return true;
}

void links_read(CpuContext& ctx, u32 sec, u32 s) {
    const u32 n = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, u64{n} * MIN_RECORD_BYTES, "sector links")) return;
    const u32 links = sec + sector::links;
    for (u32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::flow_pool_alloc>(ctx, sector_link::size);
        if (e == 0) {
            // No room: the record is still read so that the next ones stay in place.
            GuestFrame scratch(ctx, sector_link::size);
            gcall<entry::sector_link_read>(ctx, scratch.at(0), s);
            continue;
        }
        set(e, sector_link::neighbour_id, OBJECT_ID_NONE);
        set(e, sector_link::weight, 0.0f);
        // A link of a version this code does not read carries nothing, and a second link to the
        // same neighbour stays out: both go back to the pool.
        if (gcall<entry::sector_link_read>(ctx, e, s) == 0 || !key0_table_insert(ctx, links, e)) give_back(ctx, e);
    }
}

// Reads one sector record; false when its version is one this code does not read (only the
// version word was taken).
bool sector_read_record(CpuContext& ctx, u32 sec, u32 s) {
    const u32 version = stream_word(ctx, s);
    const bool known = version >= 1 && version <= SECTOR_VERSION_MAX;
    if (known) {
        set(sec, sector::id, stream_word(ctx, s));
        if (version >= 3) set(sec, sector::enabled, stream_flag(ctx, s));
        gcall<entry::stream_read_vec3>(ctx, s, sector::x.at(sec));
        const u32 side = stream_word(ctx, s);
        set(sec, sector::side, version == 1 ? gcall<entry::team_to_side>(ctx, side) : side);
        set(sec, sector::group_mask, stream_word(ctx, s));
        set(sec, sector::is_source, stream_flag(ctx, s));
        set(sec, sector::capturable, stream_flag(ctx, s));
        set(sec, sector::param_a, stream_word(ctx, s));
        set(sec, sector::param_b, stream_word(ctx, s));
        if (version >= 2) {
            set(sec, sector::event_on_change, stream_half(ctx, s));
            set(sec, sector::event_on_neutral, stream_half(ctx, s));
            set(sec, sector::event_on_side0, stream_half(ctx, s));
            set(sec, sector::event_on_side1, stream_half(ctx, s));
        }
        if (version >= 3) {
            set(sec, sector::kind, stream_word(ctx, s));
            set(sec, sector::category, stream_word(ctx, s));
        }
        if (version >= 4) set(sec, sector::team_word, stream_word(ctx, s));
        set(sec, sector::game_type_mask, version >= 5 ? stream_word(ctx, s) : 0xFFFFFFFFu);
        links_read(ctx, sec, s);
    }
    gcall<entry::sector_propagate_side>(ctx, sec, 1u);
    return known;
}

// Out of both tables, torn down and back to the pool.
void sector_discard(CpuContext& ctx, u32 sec) {
    key0_table_remove(ctx, entry::sector_table, sec);
    key0_table_remove(ctx, entry::source_sector_table, sec);
    gcall<entry::sector_destroy>(ctx, sec);
    give_back(ctx, sec);
}

void stronger_side_set(CpuContext& ctx) {
    entry::stronger_side.set(sector::SIDE_NEUTRAL);
    entry::side_strength_ratio.set(0.0f);
    if (entry::session_mode_byte.get() == 0) return;
    const u32 s0 = gcall<entry::team_share_of_limit>(ctx, 0u), s1 = gcall<entry::team_share_of_limit>(ctx, 1u);
    if (s1 != 0 && s1 < s0) {
        entry::stronger_side.set(0u);
        entry::side_strength_ratio.set(u32_to_f32(s0) / u32_to_f32(s1));
    } else if (s0 != 0 && s0 < s1) {
        entry::stronger_side.set(1u);
        entry::side_strength_ratio.set(u32_to_f32(s1) / u32_to_f32(s0));
    }
}

void records_read(CpuContext& ctx, u32 s) {
    const u32 n = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, u64{n} * MIN_RECORD_BYTES, "sectors")) return;
    for (u32 i = 0; i < n; ++i) {
        const u32 sec = gcall<entry::flow_pool_alloc>(ctx, sector::size);
        if (sec == 0) {
            GuestFrame scratch(ctx, sector::size);
            gcall<entry::sector_init>(ctx, scratch.at(0));
            const bool known = gcall<entry::sector_read>(ctx, scratch.at(0), s) != 0;
            gcall<entry::sector_destroy>(ctx, scratch.at(0));
            if (known) continue;
            newer_record_log.printf("sector %u of %u has a record version past %u; the rest are not read\n", i, n, SECTOR_VERSION_MAX);
            return;
        }
        gcall<entry::sector_init>(ctx, sec);
        if (gcall<entry::sector_read>(ctx, sec, s) == 0) {
            newer_record_log.printf("sector %u of %u has a record version past %u; the rest are not read\n", i, n, SECTOR_VERSION_MAX);
            gcall<entry::sector_destroy>(ctx, sec);
            give_back(ctx, sec);
            return;
        }
        // A second sector with an id already held stays out of both tables.
        if (!key0_table_insert(ctx, entry::sector_table, sec)) {
            gcall<entry::sector_destroy>(ctx, sec);
            give_back(ctx, sec);
            continue;
        }
        if (get(sec, sector::is_source) != 0) key0_table_insert(ctx, entry::source_sector_table, sec);
    }
}

void home_sectors_reset() {
    for (u32 side = 0; side < 2; ++side) wr32(entry::side_home_sector + 4 * side, OBJECT_ID_NONE);
}

}  // namespace

// a0 sector: its first values, and an empty link set whose buckets come from the flow pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_init) {
    const u32 sec = ctx.a0();
    guest_fill(sec, 0, sector::size);
    set(sec, sector::id, OBJECT_ID_NONE);
    set(sec, sector::x, entry::sector_default_x.get());
    set(sec, sector::y, entry::sector_default_y.get());
    set(sec, sector::z, entry::sector_default_z.get());
    set(sec, sector::side, sector::SIDE_NEUTRAL);
    set(sec, sector::team_word, sector::SIDE_NEUTRAL);
    set(sec, sector::capturable, u8{1});
    set(sec, sector::event_on_change, sector::NO_EVENT);
    set(sec, sector::event_on_neutral, sector::NO_EVENT);
    set(sec, sector::event_on_side0, sector::NO_EVENT);
    set(sec, sector::event_on_side1, sector::NO_EVENT);
    set(sec, sector::kind, 3u);
    const u32 links = sec + sector::links;
    table_hooks(links);
    set(links, idtab::size, LINK_BUCKETS);
    // Without a bucket array (the pool is empty) the set keeps no links.
    const u32 buckets = gcall<entry::flow_pool_alloc>(ctx, 4 * LINK_BUCKETS);
    if (buckets != 0) guest_fill(buckets, 0, 4 * LINK_BUCKETS);
    else set(links, idtab::size, 0u);
    set(links, idtab::buckets, buckets);
}

// a0 sector: every link entry back to the pool, then its bucket array.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_destroy) {
    const u32 links = ctx.a0() + sector::links;
    std::vector<u32> entries;
    {
        IdLiveWalk walk(ctx, links, false, Flavour::game);
        for (u32 e = walk.next(); e != 0; e = walk.next()) entries.push_back(e);
    }
    for (const u32 e : entries) {
        key0_table_remove(ctx, links, e);
        give_back(ctx, e);
    }
    if (get(links, idtab::count) == 0 && get(links, idtab::buckets) != 0) {
        give_back(ctx, get(links, idtab::buckets));
        set(links, idtab::buckets, 0u);
    }
    if (get(links, idtab::buckets) != 0) {
        id_table_clear(ctx, links);
        gcall<entry::cxx_operator_delete_array>(ctx, get(links, idtab::buckets));
        set(links, idtab::buckets, 0u);
    }
    set(links, idtab::size, 0u);
    set(links, idtab::count, 0u);
}

// a0 sector, a1 stream. The image's callers take no answer; ours read v0: 1 when the record's
// version was one this code reads.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_read) { ctx.v0() = sector_read_record(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 link entry, a1 stream; v0 1 when the link's version was the one this code reads (only our
// own reader looks at it).
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_link_read) { ctx.v0() = link_read(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_install_hooks) { install_hooks(); }

// a0 stream: the level's sectors, filtered by the session's game type, with the sides' home
// sectors and the stronger side.
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_load) {
    const u32 s = ctx.a0();
    install_hooks();
    if (stream_word(ctx, s) == FILE_VERSION) records_read(ctx, s);
    {
        IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
        const u32 type_bit = guest_sll(1u, u32(entry::session_game_type.get()));
        for (u32 sec = walk.next(); sec != 0; sec = walk.next()) {
            if ((get(sec, sector::game_type_mask) & type_bit) == 0) {
                // Out of the source table too: it would keep pointing at the freed record.
                sector_discard(ctx, sec);
                continue;
            }
            const u32 side = get(sec, sector::side);
            if ((get(sec, sector::group_mask) & sector::GROUP_HOME) != 0 && get(sec, sector::capturable) != 0 && side < 2)
                wr32(entry::side_home_sector + 4 * side, get(sec, sector::id));
        }
        stronger_side_set(ctx);
    }
}

// Empties the module: every sector and every timer goes back to the pool.
GUEST_ENTRY_RULE(sectors_clear, call flow_support_b_stop 1, call flow_support_b_stop -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sectors_clear) {
    install_hooks();
    {
        IdLiveWalk walk(ctx, entry::sector_table, false, Flavour::game);
        for (u32 sec = walk.next(); sec != 0; sec = walk.next()) {
            key0_table_remove(ctx, entry::sector_table, sec);
            gcall<entry::sector_destroy>(ctx, sec);
            give_back(ctx, sec);
        }
    }
    if (get(entry::source_sector_table, idtab::buckets) != 0) id_table_clear(ctx, entry::source_sector_table);
    const u32 list = entry::sector_timer_list;
    LoopBound bound("sector timers", DLIST_WALK_LIMIT);
    while (const u32 node = get(list, dlist::head)) {
        bound.step();
        const u32 timer = get(node, dlist_node::value);
        dlist_unlink_node(ctx, list, node);
        if (timer == 0) continue;
        gcall<entry::element_release_id>(ctx, rd32(timer + 4));
        gcall_virtual(ctx, timer, 0x0_vb);
        give_back(ctx, timer);
    }
    home_sectors_reset();
    entry::sector_broadcast_countdown.set(0.0f);
}

void sector_removed_send(CpuContext& ctx, u32 id) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_SECTOR_REMOVED}, REMOVED_BODY, 0u, 0u);
    if (m == 0) return;
    if (const u32 body = get(m, netmsg::payload)) wr32(body, id);
    set(m, netmsg::route, SECTOR_ROUTE);
    set(m, netmsg::id, 0u);
    set(m, netmsg::bits, get(m, netmsg::bits) | REMOVED_FLAG);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 object id: its sector leaves both tables (the peers are told first, in a session).
GUEST_FUNCTION(team_object_unregister, 0x08B57560) {
    const u32 id = ctx.a0();
    const u32 sec = key0_table_find(entry::sector_table, id);
    if (sec == 0) return;
    if (entry::objspatial_in_use.get() != 0) sector_removed_send(ctx, id);
    key0_table_remove(ctx, entry::sector_table, sec);
    key0_table_remove(ctx, entry::source_sector_table, sec);
    gcall<entry::sector_destroy>(ctx, sec);
    give_back(ctx, sec);
}

// The file's static objects: both tables with four buckets, the timer list empty.
GUEST_STATIC_INIT(sector_statics) {
    if (construct) {
        id_table_init(ctx, entry::sector_table, 2);
        id_table_init(ctx, entry::source_sector_table, 2);
        dlist_init(entry::sector_timer_list, 0u, 0u);
        return;
    }
    dlist_free_all(ctx, entry::sector_timer_list);
    id_table_destroy(ctx, entry::source_sector_table);
    id_table_destroy(ctx, entry::sector_table);
}

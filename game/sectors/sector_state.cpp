// The sector state mirror every machine keeps: the last state reported for each sector id, in a
// table of records keyed by their first word. The host packs its sectors into the state message
// and every receiver stores the bodies; two short kinds set a record's enabled flag, and the
// removal message deletes one. Records come from operator new.
//
// Message bodies come from other machines: each kind's body is used only when it holds the bytes
// that kind reads.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/sectors/entries.h"
#include "game/sectors/sector.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"
#include <vector>

namespace {
LogLimit short_body_log("sector state messages");
constexpr u16 MSG_STATE = 0x80B7, MSG_TEAM_STATE = 108, MSG_ENABLE = 3, MSG_DISABLE = 4;
constexpr u32 SECTOR_ROUTE = 8;

// The record, which is also the state message's body.
namespace sstate {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> param_a;
constexpr Field<u32, 8> param_b;
constexpr Field<u32, 12> group_mask;
constexpr Field<u32, 16> kind;
constexpr Field<u32, 20> category;
constexpr Field<u8, 24> enabled;
constexpr Field<u8, 25> is_source;
constexpr Field<u32, 28> side;  // the two bytes before it are never written
constexpr Field<u32, 32> team_word;
constexpr Field<float, 36> x;
constexpr Field<float, 40> y;
constexpr Field<float, 44> z;
constexpr u32 size = 48;
static_assert(fields_fit(size, id, param_a, param_b, group_mask, kind, category, enabled, is_source, side, team_word, x, y, z));
}  // namespace sstate

void state_init(u32 r) {
    set(r, sstate::id, OBJECT_ID_NONE);
    for (const u32 off : {4u, 8u, 12u, 20u, 36u, 40u, 44u}) wr32(r + off, 0);
    set(r, sstate::kind, 3u);
    set(r, sstate::enabled, u8{0});
    set(r, sstate::is_source, u8{0});
    set(r, sstate::side, sector::SIDE_NEUTRAL);
    set(r, sstate::team_word, sector::SIDE_NEUTRAL);
}

void state_copy(u32 from, u32 to) {
    if (to == 0) return;
    for (u32 off = 0; off < 24; off += 4) wr32(to + off, rd32(from + off));
    set(to, sstate::enabled, get(from, sstate::enabled));
    set(to, sstate::is_source, get(from, sstate::is_source));
    for (u32 off = 28; off < sstate::size; off += 4) wr32(to + off, rd32(from + off));
}

void state_apply(CpuContext& ctx, u32 r) {
    const u32 id = get(r, sstate::id);
    if (id == OBJECT_ID_NONE) return;
    if (const u32 found = key0_table_find(entry::sector_state_table, id)) {
        gcall<entry::sector_state_copy>(ctx, r, found);
        return;
    }
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, sstate::size);
    gcall<entry::sector_state_init>(ctx, rec);
    gcall<entry::sector_state_copy>(ctx, r, rec);
    if (!id_table_push(ctx, entry::sector_state_table, rec, id)) gcall<entry::cxx_operator_delete>(ctx, rec);
}

// The records of the table's live nodes, in bucket order. Marked nodes still point at records
// deleted already: they are passed over.
std::vector<u32> live_records() {
    std::vector<u32> out;
    const u32 t = entry::sector_state_table, n = get(t, idtab::size), buckets = get(t, idtab::buckets);
    for (u32 b = 0; b < n; ++b) {
        LoopBound bound("sector state bucket", 0x400000u);
        for (u32 node = rd32(buckets + 4 * b); node != 0; node = get(node, idnode::next)) {
            bound.step();
            if (get(node, idnode::deleted) == 0) out.push_back(get(node, idnode::item));
        }
    }
    return out;
}

void state_delete(CpuContext& ctx, u32 rec) {
    key0_table_remove(ctx, entry::sector_state_table, rec);
    gcall<entry::cxx_operator_delete>(ctx, rec);
}
}  // namespace

// a0 record: the defaults.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_init) { state_init(ctx.a0()); }

// a0 source, a1 destination (0: nothing).
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_copy) { state_copy(ctx.a0(), ctx.a1()); }

// a0 body, a1 sector: the sector's state into the body; the side counts are redone when the side
// the body held changes. The sender's second call, between the message's acquisition and its
// dispatch.
GUEST_ENTRY_RULE(sector_state_pack, call sector_state_send 2, call sector_state_send -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_pack) {
    const u32 body = ctx.a0(), sec = ctx.a1();
    const u32 old_side = get(body, sstate::side);
    set(body, sstate::id, get(sec, sector::id));
    set(body, sstate::param_a, get(sec, sector::param_a));
    set(body, sstate::param_b, get(sec, sector::param_b));
    set(body, sstate::group_mask, get(sec, sector::group_mask));
    set(body, sstate::kind, get(sec, sector::kind));
    set(body, sstate::category, get(sec, sector::category));
    set(body, sstate::enabled, get(sec, sector::enabled));
    set(body, sstate::is_source, get(sec, sector::is_source));
    set(body, sstate::side, get(sec, sector::side));
    set(body, sstate::team_word, get(sec, sector::team_word));
    set(body, sstate::x, get(sec, sector::x));
    set(body, sstate::y, get(sec, sector::y));
    set(body, sstate::z, get(sec, sector::z));
    if (old_side != get(sec, sector::side)) gcall<entry::team_counts_update>(ctx);
}

// a0 sector: its state goes to the peers (nothing when no message is free; a message without a
// body buffer still goes, unwritten). It alone takes a message of the sector state's kind.
GUEST_ENTRY_RULE(sector_state_send, passes netmsg_acquire a0 0x80B7, calls netmsg_acquire * netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_send) {
    const u32 sec = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_STATE}, sstate::size, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, SECTOR_ROUTE);
    set(m, netmsg::id, 0u);
    if (const u32 body = get(m, netmsg::payload)) gcall<entry::sector_state_pack>(ctx, body, sec);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 record: stored under its id (updating the record held there), unless the id is 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_apply) { state_apply(ctx, ctx.a0()); }

// a0 message of kind 0x80B7, 108, 3 or 4.
GUEST_FUNCTION_ENTRY_UNKNOWN(result_message_handle) {
    const u32 m = ctx.a0();
    GuestFrame local(ctx, sstate::size);
    const u32 r = local.at(0);
    gcall<entry::sector_state_init>(ctx, r);
    set(r, sstate::id, get(m, netmsg::id));
    const u16 kind = get(m, netmsg::kind);
    const u32 body = get(m, netmsg::payload);
    switch (kind) {
    case MSG_STATE:
        if (body == 0) return;
        if (!netmsg::payload_holds(m, sstate::size)) {
            short_body_log.printf("sector state message of %u bytes ignored\n", get(m, netmsg::size));
            return;
        }
        gcall<entry::sector_state_copy>(ctx, body, r);
        break;
    case MSG_TEAM_STATE:
        // A capture post's state payload: the post's own reader fills the record, whose layout
        // is the one its map marker has.
        if (body == 0) return;
        if (!netmsg::payload_holds(m, cpost::payload::size)) {
            short_body_log.printf("team state message of %u bytes ignored\n", get(m, netmsg::size));
            return;
        }
        gcall<entry::capture_post_marker_from_state>(ctx, body, r);
        break;
    case MSG_ENABLE: set(r, sstate::enabled, u8{1}); break;
    case MSG_DISABLE: set(r, sstate::enabled, u8{0}); break;
    default: return;
    }
    gcall<entry::sector_state_apply>(ctx, r);
}

// a0 id: the record stored under it is deleted.
GUEST_FUNCTION_ENTRY_UNKNOWN(result_entry_remove) {
    const u32 id = ctx.a0();
    for (const u32 rec : live_records()) {
        if (get(rec, sstate::id) != id) continue;
        state_delete(ctx, rec);
        return;
    }
}

// Every record deleted once, then the table emptied: at world set-up and at game exit, right after
// the sector module's own reset.
GUEST_FUNCTION(flow_support_c_stop, 0x08B59F88) {
    for (const u32 rec : live_records()) state_delete(ctx, rec);
    if (get(entry::sector_state_table, idtab::buckets) != 0) id_table_clear(ctx, entry::sector_state_table);
}

// a0 record: v0 its display text, looked up by its two parameter words when both are set, else
// the default text.
GUEST_FUNCTION_ENTRY_UNKNOWN(sector_state_display_name) {
    const u32 r = ctx.a0();
    const u32 a = get(r, sstate::param_a), b = get(r, sstate::param_b);
    ctx.v0() = a != 0 && b != 0 ? gcall<entry::named_table_lookup>(ctx, a, b) : entry::sector_state_default_name.get();
}

// The file's static objects: the table with four buckets and no node routines.
GUEST_STATIC_INIT(sector_state_statics) {
    if (construct) {
        id_table_init(ctx, entry::sector_state_table, 2);
        return;
    }
    id_table_destroy(ctx, entry::sector_state_table);
}

// The session player's exit check: whether the entity it controls may let its occupant out (an
// unflagged flyer companion whose seat chain is free and whose position no zone object vetoes).
// Each change of the answer is posted to the record itself as 0x80B0.
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/session/messages/entries.h"

namespace {
constexpr u32 NO_ID = 999;
constexpr u32 TABLE_WALK_LIMIT = 1u << 22;
constexpr u16 MSG_EXIT_STATE = 0x80B0;
constexpr u32 ROUTE_SELF = 3;
constexpr Field<u32, 192> k_flags;
constexpr u32 K_BLOCKED = 1u << 0, K_FLAGGED = 1u << 7;
constexpr Field<u32, 292> k_state;
constexpr u32 K_STATE_BUSY = 1u << 3;
constexpr u32 SEAT_LIMIT = 2;
constexpr VOff BODY_POSITION = 0x14_vb;
constexpr VOff VETO = 0x98_vb;  // (position) -> non-zero to keep the occupant in

// Asks the zone objects in table order and stops at the first non-zero reply, so an empty table
// vetoes nothing.
bool vetoed(CpuContext& ctx, u32 position) {
    const u32 table = entry::zone_object_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("exit veto walk", TABLE_WALK_LIMIT);
    bool veto = false;
    // The iterator starts before the first entry, so the loop's opening step fetches it; a zero
    // node ends the walk.
    for (id_table_iter_step(it, true, Flavour::game); it.node != 0; id_table_iter_step(it, true, Flavour::game)) {
        bound.step();
        if (gcall_virtual(ctx, get(it.node, idnode::item), VETO, position) != 0) {
            veto = true;
            break;
        }
    }
    // The break above also comes through here, which keeps the walk count balanced. Deleted
    // entries are purged only when the count is back at 0: with another walk still open it drops
    // from 2 to 1 and the purge is left to that walk.
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return veto;
}

void post_state(CpuContext& ctx, u32 r) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_EXIT_STATE}, 1u, 0u, 0u);
    // With no message to fill, the change goes unannounced; the caller has already stored the new
    // answer.
    if (m == 0) return;
    set(m, netmsg::route, ROUTE_SELF);
    set(m, netmsg::id, get(r, oroot::id));
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_exit_check, 0x08A06F9C, 0x08A0702C, 0x08A07058, 0x08A0719C, 0x08A071A0, 0x08A071F0, 0x08A07210, 0x08A07218) {
    using L = session_player_exit_check_label;
    if (const L at = GUEST_LABEL(session_player_exit_check); at != L::at_08A06F9C) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    const u32 controlled = get(r, prb::controlled);
    if (get(r, splayer::has_carrier) == 0 || controlled == NO_ID) return;
    // A stored 0 for this same entity is final until the record controls another one, whereas a
    // stored 1 is tested again on each call.
    if (get(r, splayer::exit_result) == 0 && get(r, splayer::exit_tested_entity) == controlled) return;
    u8 answer = 0;
    bool eligible = false;
    // The old entity's answer is dropped without a post. Going from a 1 to a new entity that also
    // gets 1 therefore posts again, while going from 1 to a refused one posts nothing.
    if (get(r, splayer::exit_tested_entity) != controlled) set(r, splayer::exit_result, u8{0});
    const u32 k = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, controlled, 1u);
    if (k != 0 && (get(k, k_flags) & K_FLAGGED) == 0 && gcall<entry::class_flag_query>(ctx, k) == 0) {
        eligible = true;
        // An occupant count of 0 or 1 passes and 2 refuses. The zone walk comes last, only once
        // these tests have passed.
        if ((get(k, k_flags) & K_BLOCKED) == 0 && (get(k, k_state) & K_STATE_BUSY) == 0 &&
            gcall<entry::companion_ring_count_occupants>(ctx, k, SEAT_LIMIT) < SEAT_LIMIT) {
            const u32 position = gcall_virtual(ctx, object_root_of(k, Flavour::shared), BODY_POSITION);
            answer = vetoed(ctx, position) ? 0 : 1;
        }
    }
    // The answer is stored before the post, since the message is given only the record's id and a
    // handler has to read the result from the record.
    if (answer != get(r, splayer::exit_result)) {
        set(r, splayer::exit_result, answer);
        post_state(ctx, r);
    }
    // An eligible entity refused on its first test is not noted here, so a passing obstacle such
    // as the busy bit is looked at again on the next call. An ineligible one is noted and then
    // skipped by the early return.
    if (answer == 1 || !eligible) set(r, splayer::exit_tested_entity, controlled);
}

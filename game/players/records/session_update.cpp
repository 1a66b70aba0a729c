// The session player's ordering step of the spawn wait, the loss of its entity and the release
// of the links other objects keep to it (the spawn point it holds, the flyer naming it).
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/flow/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
using namespace splayer;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 FLAG_WAITING = 1u << 3, FLAG_BALANCE_CANDIDATE = 1u << 4;
constexpr u32 STATE_LOST = 4, REPORT_ACTIVE = 3, REPORT_IDLE = 4;
constexpr Field<u32, 132> point_holder;  // a spawn point's occupied word
constexpr Field<u32, 136> point_entity;
constexpr Field<u32, 692> flyer_point;   // a flyer companion's spawn point

bool ordering_on() { return entry::net_session_networked.get() != 0 && entry::session_rules_byte.get() != 0; }

void release_links(CpuContext& ctx, u32 r) {
    if (const u32 g = gcall<entry::id_table_find_g>(ctx, u32{entry::type803c_objects_by_id}, get(r, prb::second_id), SKIP_REMOVED)) {
        set(g, point_entity, NO_ID);
        set(g, point_holder, 0u);
    }
    const u32 id = get(r, prb::controlled);
    u32 k = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, id, SKIP_REMOVED);
    if (k == 0)
        if (const u32 x = id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase))
            k = gcall<entry::id_table_find_k>(ctx, u32{entry::flyer_companions_by_id}, gcall<entry::word308_get>(ctx, x), SKIP_REMOVED);
    if (k != 0) set(k, flyer_point, NO_ID);
    set(r, release_timer, entry::link_release_hold.get());
}
}  // namespace

// a0 record: the key restarts at the game time unless the record already waits; a waiting
// balance candidate is put first among its team once.
GUEST_REGION(session_player_order_update, 0x08A0195C, 0x08A0199C, 0x08A019A0) {
    using L = session_player_order_update_label;
    if (const L at = GUEST_LABEL(session_player_order_update); at != L::at_08A0195C) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    if (!ordering_on()) return;
    const u32 flags = get(r, prb::flag_bits);
    if ((flags & FLAG_WAITING) == 0) {
        gcall<entry::session_player_stamp_time>(ctx, r);
    } else if ((flags & FLAG_BALANCE_CANDIDATE) != 0) {
        gcall<entry::session_player_reorder>(ctx, r);
        set(r, prb::flag_bits, get(r, prb::flag_bits) & ~FLAG_BALANCE_CANDIDATE);
    }
}

// a0 record (virtual): its entity is gone.
GUEST_REGION(session_player_entity_lost, 0x08A02BF4, 0x08A02C28, 0x08A02C54, 0x08A02C70) {
    using L = session_player_entity_lost_label;
    if (const L at = GUEST_LABEL(session_player_entity_lost); at != L::at_08A02BF4) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    set(r, state, STATE_LOST);
    if (get(r, release_timer) > 0.0f) release_links(ctx, r);
    gcall<entry::player_record_base_link_refresh>(ctx, r, 1u);
    if (get(r, report_state) == REPORT_ACTIVE) set(r, report_state, REPORT_IDLE);
    gcall<entry::slot_report_entity_lost>(ctx, get(r, slot_ref));
    if (get(r, marked) != 0) {
        const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(r, marked_entity), SKIP_REMOVED);
        if (e != 0 && gcall<entry::id_in_high_range>(ctx, e) != 0) gcall<entry::entity_mark_count_add>(ctx, e, 0u);
        set(r, marked, u8{0});
    }
    gcall<entry::gameflow_side_slot_release>(ctx, r);
    if (ordering_on()) gcall<entry::session_player_balance_check>(ctx, r);
    set(r, has_carrier, u8{0});
}

// a0 record. Nothing says what the registers hold at the inner label.
GUEST_REGION(session_player_release_links, 0x08A07FF4, 0x08A08068) {
    using L = session_player_release_links_label;
    if (const L at = GUEST_LABEL(session_player_release_links); at != L::at_08A07FF4) label_fatal(ctx, at);
    release_links(ctx, ctx.a0());
}

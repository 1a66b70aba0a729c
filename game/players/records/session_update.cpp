// The session player's per-frame update (a state machine whose cases the image's table picks,
// then a common tail), the ordering step of the spawn wait, the loss of its entity and the
// release of the links other objects keep to it (the spawn point it holds, the flyer naming it).
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/netlib/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/flow/level/entries.h"
#include "game/session/messages/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/registry/entries.h"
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

constexpr u32 STATE_CASES = 8;
constexpr u32 STATE_IDLE = 1, STATE_SPAWNED = 3, STATE_WITHOUT_ENTITY = 7;
constexpr u32 REPORT_DUE = 1, REPORT_SENT = 2;
constexpr u32 NO_TEAM = 4;
constexpr i32 GAME_TYPE_LIST_FROZEN = 5, GAME_TYPE_TRAVELLING = 0;
constexpr u32 TEAM_TRAVELS = (1u << 1) | (1u << 3);
constexpr VOff VR_NO_TEAM = 0x88_vb;  // () the record has no team
constexpr VOff VR_SPAWN = 0xB0_vb;    // () v0 non-zero once the record has an entity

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

namespace {
// Keeps the ordering key fresh for as long as the session orders its players, then runs the
// base's per-frame tail.
void common_tail(CpuContext& ctx, u32 r) {
    if (ordering_on()) {
        const float deadline = get(r, order_deadline);
        if ((get(r, prb::flag_bits) & FLAG_BALANCE_CANDIDATE) != 0) {
            if (deadline > 0.0f && deadline < entry::game_time.get()) {
                gcall<entry::session_player_reorder>(ctx, r);
                set(r, order_deadline, entry::session_order_deadline.get());
            }
        } else if (deadline > 0.0f) {
            set(r, order_deadline, entry::session_order_deadline.get());
        }
    }
    gcall<entry::player_record_base_post_update>(ctx, r);
}

// The spawn report is sent once the entity is live, then again whenever the integer part of
// the side's value moves.
void report_spawn(CpuContext& ctx, u32 r) {
    switch (get(r, report_state)) {
    case REPORT_DUE: {
        const u32 id = get(r, prb::controlled);
        if (id == NO_ID || gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED) == 0) return;
        gcall<entry::session_player_post_804a>(ctx, r, 1u);
        set(r, reported_value, ctx.getf(0));
        set(r, report_state, REPORT_SENT);
        return;
    }
    case REPORT_SENT: {
        const float v = gcall_f<entry::side_float_get>(ctx, gcall<entry::team_to_side>(ctx, get(r, prb::team)));
        if (f32_to_i32(v) == f32_to_i32(get(r, reported_value))) return;
        gcall<entry::session_player_post_804a>(ctx, r, 1u);
        set(r, reported_value, ctx.getf(0));
        return;
    }
    default: return;
    }
}

using Label = session_player_update_label;

// The update's work from one of its cases on: `r` is the record, whatever way the case was
// reached.
void run_case(CpuContext& ctx, u32 r, Label at) {
    switch (at) {
    case Label::at_08A01A6C:  // a new record says hello
        gcall<entry::session_player_post_8044>(ctx, r);
        set(r, state, STATE_IDLE);
        break;
    case Label::at_08A01A7C:  // nothing but the tail
        break;
    case Label::at_08A01B30:  // the team report
        if (get(r, prb::team) == NO_TEAM) gcall_virtual(ctx, r, VR_NO_TEAM);
        [[fallthrough]];
    case Label::at_08A01B44:
        if (entry::session_game_type.get() != GAME_TYPE_LIST_FROZEN) gcall<entry::mode_bits_balance_all>(ctx, 1u);
        gcall<entry::session_player_post_8048>(ctx, r);
        set(r, state, get(r, prb::team) == NO_TEAM ? STATE_IDLE : STATE_WITHOUT_ENTITY);
        break;
    case Label::at_08A01B8C:  // the spawn report and the checks of every frame with an entity
        report_spawn(ctx, r);
        [[fallthrough]];
    case Label::at_08A01BA4:
        if (entry::session_game_type.get() == GAME_TYPE_TRAVELLING && (gcall<entry::object_team_get>(ctx, r, 0u) & TEAM_TRAVELS) != 0)
            gcall<entry::session_player_travel_plan>(ctx, r);
        [[fallthrough]];
    case Label::at_08A01BB4:
        gcall<entry::session_player_exit_check>(ctx, r);
        set(r, release_timer, get(r, release_timer) - entry::game_delta.get());
        if (get(r, release_timer) > 0.0f) release_links(ctx, r);
        break;
    case Label::at_08A01D14:  // waiting to spawn: only one record leaves the wait per frame
        gcall<entry::session_player_order_update>(ctx, r);
        set(r, prb::flag_bits, get(r, prb::flag_bits) | FLAG_WAITING);
        set(r, spawn_countdown, get(r, spawn_countdown) - entry::game_delta.get());
        if (get(r, spawn_countdown) > 0.0f) break;
        set(r, spawn_countdown, 0.0f);
        if (gcall<entry::type8002_class_stamp_due>(ctx) == 0) break;
        {
            const u32 slot = get(r, slot_ref);
            const u32 side = gcall<entry::team_to_side>(ctx, get(r, prb::team));
            gcall<entry::match_stats_set_side>(ctx, slot, side);
        }
        if (gcall_virtual(ctx, r, VR_SPAWN) != 0) {
            set(r, state, STATE_SPAWNED);
        } else {
            set(r, prb::controlled, NO_ID);
            set(r, state, STATE_WITHOUT_ENTITY);
        }
        [[fallthrough]];
    case Label::at_08A01DA0:
        gcall<entry::hub_special_unit_assign>(ctx, r);
        gcall<entry::session_player_post_8046>(ctx, r);
        gcall<entry::type8002_class_stamp_update>(ctx);
        break;
    case Label::at_08A01A30:  // the entry is no case
    case Label::at_08A01ACC:  // a point inside the tail: nothing says which part of it is left
    case Label::at_08A01CE0:  // inside the spawn report, with the entity already found
        label_fatal(ctx, at);
    }
    common_tail(ctx, r);
}
}  // namespace

// a0 record (virtual): one frame of its state machine. Entering at a case from outside is fatal:
// nothing says which register carries the record there.
GUEST_REGION(session_player_update, 0x08A01A30, 0x08A01A6C, 0x08A01A7C, 0x08A01ACC, 0x08A01B30, 0x08A01B44, 0x08A01B8C, 0x08A01BA4, 0x08A01BB4, 0x08A01CE0, 0x08A01D14, 0x08A01DA0) {
    if (const Label at = GUEST_LABEL(session_player_update); at != Label::at_08A01A30) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    const u32 s = get(r, state);
    if (s >= STATE_CASES) {
        common_tail(ctx, r);
        return;
    }
    run_case(ctx, r, GUEST_LABEL_AT(session_player_update, entry::session_update_cases, s));
}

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
    gcall<entry::match_stats_bump_c>(ctx, get(r, slot_ref));
    if (get(r, marked) != 0) {
        const u32 e = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(r, marked_entity), SKIP_REMOVED);
        if (e != 0 && gcall<entry::id_in_high_range>(ctx, e) != 0) gcall<entry::companion_counter_adjust>(ctx, e, 0u);
        set(r, marked, u8{0});
    }
    gcall<entry::hub_special_unit_release>(ctx, r);
    if (ordering_on()) gcall<entry::session_player_balance_check>(ctx, r);
    set(r, has_carrier, u8{0});
}

// a0 record. Nothing says what the registers hold at the inner label.
GUEST_REGION(session_player_release_links, 0x08A07FF4, 0x08A08068) {
    using L = session_player_release_links_label;
    if (const L at = GUEST_LABEL(session_player_release_links); at != L::at_08A07FF4) label_fatal(ctx, at);
    release_links(ctx, ctx.a0());
}

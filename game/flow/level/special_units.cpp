// The special unit of game type 0. Each side runs its own little cycle: a countdown to the next
// offer, an offer to one of the side's players (who has a limited time to accept), the unit's
// owner while it lives, and a spawner of the side as the owner when no player can be asked.
// Only the hosting machine steps it, once per frame after the round state machine.
#include "game/flow/level/level.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/match_events/entries.h"
#include "game/logic/rules/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"

using namespace level;

namespace {
constexpr u32 SIDES = 2;
constexpr i32 ZONE_VARIANT_TYPE = 4;  // session game type whose zones hand out classes instead
constexpr u32 PERIOD_SETTING = 540;   // minutes between offers, inside the save record
constexpr u32 SECONDS_PER_MINUTE = 60;

// Player records (class side) and spawners as this scheduler reads them.
constexpr u32 OBJ_ID = 4;
constexpr u32 OBJ_ENTITY = 60;
constexpr u32 OBJ_TEAM = 132;
constexpr u32 OBJ_FLAGS = 140;
constexpr u32 OBJ_SIDE = 148;
constexpr u32 OFFER_STATE = 272;
constexpr u32 FLAG_KEEPS_UNIT = 1u;
constexpr u32 FLAG_SKIP_BUSY = 2u;

constexpr u32 OFFER_MADE = 1;
constexpr u32 OFFER_ACCEPTED = 3;
constexpr u32 OFFER_REFUSED = 4;
constexpr u32 OFFER_LAPSED = 6;

constexpr u32 ENTITY_HEALTH = 40;  // float on the entity's virtual base (word -12)

// Per-side slots of the scheduler's arrays.
u32 period_at(u32 s) { return entry::special_unit_period + 4 * s; }
u32 enabled_at(u32 s) { return entry::special_unit_enabled + s; }
u32 offer_left_at(u32 s) { return entry::special_unit_offer_left + 4 * s; }
u32 countdown_at(u32 s) { return entry::special_unit_countdown + 4 * s; }
u32 candidate_at(u32 s) { return entry::special_unit_candidate + 4 * s; }
u32 owner_at(u32 s) { return entry::special_unit_owner + 4 * s; }

u32 player_find(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_e>(ctx, entry::player_table_e, id, 1u); }

u32 entity_find(u32 id) {
    return id == ID_NONE ? 0u : id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
}

// The player is busy (slot 38 of its record).
bool player_busy(CpuContext& ctx, u32 player) { return gcall_virtual(ctx, player, 0x98_vb) != 0; }

// A live entity that can still act: health above 0 and its usable test.
bool entity_usable(CpuContext& ctx, u32 e) {
    if (e == 0) return false;
    // The test is a negated greater-than, so a health that is not a number counts as dead too.
    // Health is read through the virtual base found with VBASE_BACK_PLAYER, while the usable query
    // goes through the one found with VBASE_BACK_ENTITY; the two are not interchangeable.
    if (!(rdf(vbase_of(e, VBASE_BACK_PLAYER) + ENTITY_HEALTH) > 0.0f)) return false;
    return gcall_virtual(ctx, vbase_of(e, VBASE_BACK_ENTITY), 0x3C_vb) != 0;
}

// The lookup goes through all objects, not the player table, because choose may have stored a
// spawner's id. The unit stays with its owner while FLAG_KEEPS_UNIT is set and either the owner is
// a busy player or its entity is usable. A vanished owner or a cleared flag loses the unit at
// once.
bool owner_holds(CpuContext& ctx, u32 owner_id) {
    const u32 o = id_table_find(entry::all_objects_table, owner_id, true, Flavour::game);
    if (o == 0) return false;
    const u32 flags = rd32(o + OBJ_FLAGS);
    if ((flags & FLAG_KEEPS_UNIT) == 0) return false;
    // Without FLAG_SKIP_BUSY a busy player keeps the unit even when its entity is dead or gone. An
    // id with no player record falls through to the entity test.
    if ((flags & FLAG_SKIP_BUSY) == 0) {
        const u32 record = player_find(ctx, owner_id);
        if (record != 0 && player_busy(ctx, record)) return true;
    }
    return entity_usable(ctx, entity_find(rd32(o + OBJ_ENTITY)));
}

// The unit is gone: the side starts over and players passed over may be asked again.
void owner_lost(CpuContext& ctx, u32 s) {
    wr32(candidate_at(s), ID_NONE);
    wr32(owner_at(s), ID_NONE);
    // The callback returns false throughout, so the walk covers the whole table. Without this
    // reset choose would go on passing over the side's lapsed players.
    id_table_walk(ctx, entry::player_table_e, false, VBASE_BACK_PLAYER, [&](u32 p) {
        if (gcall<entry::team_to_side>(ctx, rd32(p + OBJ_TEAM)) == s && rd32(p + OFFER_STATE) == OFFER_LAPSED)
            gcall<entry::special_unit_clear>(ctx, p);
        return false;
    });
    wrf(countdown_at(s), rdf(period_at(s)));
}

// Returns true when the side is done for this frame.
bool offer_step(CpuContext& ctx, u32 s) {
    const u32 candidate = rd32(candidate_at(s));
    if (candidate == ID_NONE) return false;
    const u32 p = player_find(ctx, candidate);
    if (p != 0) {
        const u32 state = rd32(p + OFFER_STATE);
        // The offer stays open while the player has not refused, is still on this side and has
        // time left. If one of the three fails, control drops to the lapse call below.
        if (state != OFFER_REFUSED && rd32(p + OBJ_SIDE) == s && rdf(offer_left_at(s)) > 0.0f) {
            // An acceptance alone does not hand out the unit: while the player's entity is not
            // usable the clock runs on and the offer can still expire.
            if (state == OFFER_ACCEPTED && entity_usable(ctx, entity_find(rd32(p + OBJ_ENTITY)))) {
                // The clock stands still while an accepting player is busy, because this returns
                // before the subtraction.
                if (player_busy(ctx, p)) return true;
                gcall<entry::special_unit_grant>(ctx, p);
                wr32(candidate_at(s), ID_NONE);
                wr32(owner_at(s), rd32(p + OBJ_ID));
                wrf(countdown_at(s), rdf(period_at(s)));
                return true;
            }
            // The value may pass below zero, and the next frame closes the offer. With 0.01 left
            // and a frame of 0.03 it becomes -0.02, so the test above fails one frame later.
            wrf(offer_left_at(s), rdf(offer_left_at(s)) - entry::game_delta.get());
            return true;
        }
        gcall<entry::special_unit_lapse>(ctx, p);
    }
    // Reached also when the candidate's record has disappeared, in which case there is nobody to
    // lapse. The side then waits for the retry pause instead of the full period.
    wrf(countdown_at(s), entry::k_offer_retry_pause.get());
    wr32(candidate_at(s), ID_NONE);
    return false;
}

// Picks the player to offer the unit to; with nobody to ask, a spawner of the side takes it.
void choose(CpuContext& ctx, u32 s) {
    const u32 players = entry::player_table_e;
    set(players, idtab::walks, get(players, idtab::walks) + 1);  // held across the spawner walk
    const u32 preferred = entry::special_unit_preferred.get();
    u32 best = 0;
    id_table_walk(ctx, players, false, VBASE_BACK_PLAYER, [&](u32 r) {
        // A player whose offer lapsed is passed over until that state is cleared, as owner_lost
        // does, so a retry goes to somebody else.
        if (rd32(r + OBJ_SIDE) != s || rd32(r + OFFER_STATE) == OFFER_LAPSED) return false;
        if (preferred != ID_NONE && rd32(r + OBJ_ID) == preferred) {
            best = r;
            return true;
        }
        // A negative result means that r ranks ahead of best. On a tie the player met first in the
        // table stays.
        if (best == 0 || (i32)gcall<entry::player_rank_compare>(ctx, r, best) < 0) best = r;
        return false;
    });
    if (best != 0) {
        wr32(candidate_at(s), rd32(best + OBJ_ID));
        wrf(offer_left_at(s), entry::special_unit_offer_time.get());
        wr32(best + OFFER_STATE, OFFER_MADE);
    } else {
        // A spawner gets no offer: the first suitable one receives the unit at once and becomes
        // the owner. If none qualifies, neither owner nor candidate is set and the countdown stays
        // at or below zero, so choose runs again next frame.
        id_table_walk(ctx, entry::spawner_table, false, VBASE_BACK_PLAYER, [&](u32 w) {
            if (rd32(w + OBJ_SIDE) != s) return false;
            const u32 e = entity_find(rd32(w + OBJ_ENTITY));
            if (!entity_usable(ctx, e)) return false;
            if (gcall_virtual(ctx, e, 0xD0_vb) == 1 || gcall_virtual(ctx, e, 0xCC_vb) == 0) return false;
            gcall<entry::companion_spawn_for_owner>(ctx, w);
            wr32(owner_at(s), rd32(w + OBJ_ID));
            wr32(candidate_at(s), ID_NONE);
            return true;
        });
    }
    const u32 walks = get(players, idtab::walks) - 1;
    set(players, idtab::walks, walks);
    // The last walk to finish does the purge. If an outer walk of the player table is still
    // running, the count is above zero and the purge is left to it.
    if (walks == 0) id_table_purge_deleted(ctx, players);
}

void side_step(CpuContext& ctx, u32 s) {
    // The order matters: owner first, open offer second, countdown third. choose is reached only
    // with no owner, no open offer and an expired countdown, so it cannot overwrite a running
    // offer.
    const u32 owner = rd32(owner_at(s));
    if (owner != ID_NONE) {
        if (owner_holds(ctx, owner)) return;
        // There is no return after this call: with the candidate cleared, offer_step answers false
        // and the refilled countdown can start ticking in the same frame.
        owner_lost(ctx, s);
    }
    if (offer_step(ctx, s)) return;
    const float c = rdf(countdown_at(s));
    if (c > 0.0f) {
        const bool networked = entry::net_session_networked.get() != 0;
        // In a networked session with an empty player table the countdown stands still; a local
        // session counts regardless. The frame that takes it to zero or below still returns, and
        // choose runs in the next one.
        if (!networked || get(entry::player_table_e, idtab::count) != 0) wrf(countdown_at(s), c - entry::game_delta.get());
        return;
    }
    choose(ctx, s);
}

void init(CpuContext& ctx) {
    if (entry::session_game_type.get() == ZONE_VARIANT_TYPE) {
        gcall<entry::side_class_lists_build>(ctx);
        return;
    }
    if (entry::hub_active.get() != 0) return;
    // The setting is in minutes and the slots hold seconds: a setting of 3 gives 180.
    const float period = u32_to_f32(SECONDS_PER_MINUTE * rd32(entry::save_record + PERIOD_SETTING));
    // Both sides get the same flag. In any game type but 0 it is 0, and special_unit_update then
    // skips both sides.
    const u8 enabled = entry::game_type.get() == 0 ? 1 : 0;
    for (u32 s = 0; s < SIDES; ++s) {
        wrf(period_at(s), period);
        wrf(countdown_at(s), period);
        wr8(enabled_at(s), enabled);
        wr32(candidate_at(s), ID_NONE);
        wr32(owner_at(s), ID_NONE);
        wrf(offer_left_at(s), entry::special_unit_offer_time.get());
    }
    entry::special_unit_preferred.set(ID_NONE);
    wr32(entry::team_special_holder, ID_NONE);
    entry::special_unit_word_c.set(ID_NONE);
}
}  // namespace

GUEST_REGION(special_unit_init, 0x089E4730, 0x089E47CC, 0x089E47D8, 0x089E4830) {
    switch (const special_unit_init_label at = GUEST_LABEL(special_unit_init)) {
    case special_unit_init_label::at_089E4730:
        break;
    case special_unit_init_label::at_089E47CC:
    case special_unit_init_label::at_089E47D8:
    case special_unit_init_label::at_089E4830:
        label_fatal(ctx, at);
    }
    init(ctx);
}

GUEST_REGION(special_unit_update, 0x089E4864, 0x089E48E4, 0x089E48EC, 0x089E48F8, 0x089E4994, 0x089E4A10, 0x089E4A90, 0x089E4AFC, 0x089E4BD8, 0x089E4C54, 0x089E4C74, 0x089E4C7C, 0x089E4C98, 0x089E4DFC, 0x089E4E40, 0x089E4F3C, 0x089E4F90, 0x089E4FB0, 0x089E4FB8) {
    switch (const special_unit_update_label at = GUEST_LABEL(special_unit_update)) {
    case special_unit_update_label::at_089E4864:
        break;
    case special_unit_update_label::at_089E48E4:
    case special_unit_update_label::at_089E48EC:
    case special_unit_update_label::at_089E48F8:
    case special_unit_update_label::at_089E4994:
    case special_unit_update_label::at_089E4A10:
    case special_unit_update_label::at_089E4A90:
    case special_unit_update_label::at_089E4AFC:
    case special_unit_update_label::at_089E4BD8:
    case special_unit_update_label::at_089E4C54:
    case special_unit_update_label::at_089E4C74:
    case special_unit_update_label::at_089E4C7C:
    case special_unit_update_label::at_089E4C98:
    case special_unit_update_label::at_089E4DFC:
    case special_unit_update_label::at_089E4E40:
    case special_unit_update_label::at_089E4F3C:
    case special_unit_update_label::at_089E4F90:
    case special_unit_update_label::at_089E4FB0:
    case special_unit_update_label::at_089E4FB8:
        label_fatal(ctx, at);
    }
    // In the first two cases init returns before it fills the slots, so stepping the sides would
    // work on leftover values.
    if (entry::session_game_type.get() == ZONE_VARIANT_TYPE || entry::hub_active.get() != 0 ||
        entry::level_variant_b.get() != 0)
        return;
    for (u32 s = 0; s < SIDES; ++s)
        if (rd8(enabled_at(s)) != 0) side_step(ctx, s);
}

GUEST_REGION(zone_variant_update_if_active, 0x089E52B0, 0x089E52CC) {
    switch (const zone_variant_update_if_active_label at = GUEST_LABEL(zone_variant_update_if_active)) {
    case zone_variant_update_if_active_label::at_089E52B0:
        break;
    case zone_variant_update_if_active_label::at_089E52CC:
        label_fatal(ctx, at);
    }
    if (entry::session_game_type.get() == ZONE_VARIANT_TYPE) gcall<entry::side_class_lists_clear>(ctx);
}

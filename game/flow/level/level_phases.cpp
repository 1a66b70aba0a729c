// The fixed steps of a level: its kind, the round's start and end, the per-frame drive of the
// round state, the round result, the event categories of the flow, a few small queries and the
// colour constants of three source files.
#include "game/events/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/entry/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/engine/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/session/entries.h"
#include "game/sound/music/entries.h"

using namespace level;

namespace {
constexpr u32 SIDES = 2;
// Kinds run from 0 to 4. This is the bound checked before either kind table is indexed, so it has
// to match the number of words in both tables.
constexpr u32 LEVEL_KINDS = 5;
constexpr u32 LEVEL_KIND_WITH_PARAM = 1;
constexpr u32 LEVEL_KIND_ENDED = 4;
constexpr i32 GAME_TYPE_CLASS_LISTS = 4;
constexpr i32 FLOW_STATE_PLAY = 3;
constexpr u32 FLOW_NODE_BYTES = 12;
constexpr u32 OBJECTIVE_TEAM = 4;
constexpr u32 SILENCE_LIMIT_MS = 5000;
constexpr i32 NET_LOCAL_PLAYERS_FEW = 2;

constexpr u32 CATEGORY_A = 0x5C13D641u;
constexpr u32 CATEGORY_B = 0xAF3F29EBu;
constexpr u32 CATEGORY_C = 0x003923ACu;
// The choice between these two hangs on bit 1 of the random step, not on its lowest bit.
constexpr u32 SOUND_PICK_ODD = 0x4A32E16Bu;
constexpr u32 SOUND_PICK_EVEN = 0x4A32E16Cu;
constexpr VOff REFRESH_SLOT = 4_vb;

namespace result {
// Byte offsets into the round result record. The scores are read as signed halfwords but take a
// full 32-bit word each here, while the last field is a single byte.
constexpr Field<u32, 8> winner;
constexpr Field<i32, 12> score_0;
constexpr Field<i32, 16> score_1;
constexpr Field<u8, 20> local_won;
}  // namespace result

// The parameter is kept for kind 1 alone. Any other kind writes 0 to the gate, so a parameter left
// by an earlier kind 1 does not outlive the change of kind.
void level_kind_store(u32 kind, u32 param) {
    entry::flow_scratch_state.set(kind);
    entry::flow_display_gate.set(kind == LEVEL_KIND_WITH_PARAM ? param : 0u);
}

bool hosting() { return entry::net_host_handler.get() != 0; }

// Copies the outcome into the result record and puts the round state back to 0. The winner and the
// local-win byte are taken as they stand at the call, so both must be up to date by then. A caller
// that wants another final state has to set it afterwards.
void round_finish(CpuContext& ctx) {
    set(entry::round_result, result::winner, entry::round_winner.get());
    for (u32 side = 0; side < SIDES; ++side) {
        i32 score = 0;
        if (entry::local_player_count.get() != 0) {
            // The cast to i16 keeps the sign: a stored halfword of 0xFFFF is the score -1 and goes
            // into the record as 0xFFFFFFFF. The other branch narrows the returned register in the
            // same way, so both sources give the same range.
            score = (i16)rd16(entry::side_scores_local + 2 * side);
        } else {
            score = (i16)gcall<entry::session_side_score>(ctx, side);
        }
        wr32(entry::round_result + (side == 0 ? result::score_0.offset : result::score_1.offset), (u32)score);
    }
    set(entry::round_result, result::local_won, entry::local_team_won.get());
    // The current and the pending state are cleared together, so no state change requested before
    // the round ended is left waiting.
    entry::session_state.set(0);
    entry::session_state_pending.set(0);
    if (hosting() && entry::session_game_type.get() == GAME_TYPE_CLASS_LISTS) gcall<entry::side_class_lists_clear>(ctx);
}

// Marks the result as stored by request, then finishes the round. The state is written last
// because round_finish sets it to 0; in the other order STATE_FINISHED would be lost.
void round_end_by_request(CpuContext& ctx) {
    entry::result_stored_by_request.set(1);
    round_finish(ctx);
    entry::session_state.set((i32)STATE_FINISHED);
}

}  // namespace

GUEST_FUNCTION(level_kind_set, 0x089E6EA4) { level_kind_store(ctx.a0(), ctx.a1()); }

// The image's table sends each kind 0..4 to one of three cases: the two labels (answer 0 and a
// non-zero answer) or the record test of the zone reading, whose answer is returned.
GUEST_REGION(level_kind_test_a, 0x089E6ECC, 0x089E6F0C, 0x089E6F10) {
    // Which of the two cases answers 0 is the table's data: entering at either from outside is fatal.
    if (const level_kind_test_a_label at = GUEST_LABEL(level_kind_test_a); at != level_kind_test_a_label::at_089E6ECC)
        label_fatal(ctx, at);
    // The kind is compared as unsigned, so a negative value stored there also counts as out of
    // range and answers 0 without touching the table.
    const u32 kind = entry::flow_scratch_state.get();
    if (kind >= LEVEL_KINDS) {
        ctx.v0() = 0;
        return;
    }
    // Each table word is a code address. Kind 2, for example, reads the word 8 bytes into the
    // table.
    const u32 target = rd32(entry::level_kind_table_a + 4 * kind);
    // This target is a separate routine and not a label of this region, so it has to be recognised
    // before the word is turned into a label below.
    if (target == entry::same_record_test.addr) {
        ctx.v0() = gcall<entry::same_record_test>(ctx);
        return;
    }
    switch (level_kind_test_a_label_of(ctx, target)) {
    case level_kind_test_a_label::at_089E6F0C:
        ctx.v0() = 0;
        break;
    case level_kind_test_a_label::at_089E6F10:
        ctx.v0() = 1;
        break;
    case level_kind_test_a_label::at_089E6ECC:
        runtime_fatal("level_kind_test_a: the kind table leads back to the entry");  // guard: link
    }
}

// Works like level_kind_test_a, with its own table and with loaded_level_test as the routine that
// a table word may name. A kind above 4 answers 0.
GUEST_REGION(level_kind_test_b, 0x089E6F30, 0x089E6F70, 0x089E6F74) {
    // Which of the two cases answers 0 is the table's data: entering at either from outside is fatal.
    if (const level_kind_test_b_label at = GUEST_LABEL(level_kind_test_b); at != level_kind_test_b_label::at_089E6F30)
        label_fatal(ctx, at);
    const u32 kind = entry::flow_scratch_state.get();
    if (kind >= LEVEL_KINDS) {
        ctx.v0() = 0;
        return;
    }
    const u32 target = rd32(entry::level_kind_table_b + 4 * kind);
    if (target == entry::loaded_level_test.addr) {
        ctx.v0() = gcall<entry::loaded_level_test>(ctx);
        return;
    }
    switch (level_kind_test_b_label_of(ctx, target)) {
    case level_kind_test_b_label::at_089E6F70:
        ctx.v0() = 0;
        break;
    case level_kind_test_b_label::at_089E6F74:
        ctx.v0() = 1;
        break;
    case level_kind_test_b_label::at_089E6F30:
        runtime_fatal("level_kind_test_b: the kind table leads back to the entry");  // guard: link
    }
}

// Maps the hash to a code: A gives 3, B gives 2, C gives 10. An unknown hash is not rejected but
// goes on to scope_select with code 0.
GUEST_FUNCTION(category_event_post, 0x089E60B8) {
    const u32 hash = ctx.a0();
    u32 code = 0;
    if (hash == CATEGORY_A) code = 3;
    if (hash == CATEGORY_B) code = 2;
    if (hash == CATEGORY_C) code = 10;
    // C is the one category that is announced; the rest, unknown hashes included, are selected.
    if (hash == CATEGORY_C) {
        gcall<entry::scope_announce>(ctx, hash, code, 1u);
    } else {
        gcall<entry::scope_select>(ctx, hash, code, 1u);
    }
}

GUEST_FUNCTION(category_links_set, 0x089E6054) {
    // Just the low byte of the argument counts, so 0x100 reads as zero and the first link is made.
    const bool without_first = (ctx.a0() & 0xFFu) != 0;
    if (!without_first) gcall<entry::category_link>(ctx, CATEGORY_B, CATEGORY_A, entry::category_name_child);
    gcall<entry::category_link>(ctx, CATEGORY_C, CATEGORY_B, entry::category_name_grandchild);
}

// Undoes category_links_set in reverse order, C before the B it was linked to. Pass the same flag
// as at linking: a non-zero flag here leaves B linked if it was linked with a zero flag.
GUEST_FUNCTION(category_links_clear, 0x089E6008) {
    const bool without_first = (ctx.a0() & 0xFFu) != 0;
    gcall<entry::category_unlink>(ctx, CATEGORY_C);
    if (!without_first) gcall<entry::category_unlink>(ctx, CATEGORY_B);
}

// Answers 0 when there is no pool, so a caller has to test the result before using the node.
GUEST_FUNCTION(flow_pool_alloc_node, 0x089E0760) {
    const u32 pool = entry::flow_pool.get();
    ctx.v0() = pool != 0 ? gcall<entry::locked_pool_alloc>(ctx, pool, FLOW_NODE_BYTES) : 0u;
}

// Only a machine that does not host the session picks the level-start sound here.
GUEST_FUNCTION(level_sound_pick, 0x089E1F84) {
    if (hosting()) return;
    // A host has already returned, so this routine draws from the main generator on a client
    // alone. A step of 6 (binary 110) has bit 1 set and picks the first sound; a step of 5 (binary
    // 101) picks the second.
    const u32 step = game_rng_step(entry::rng_main);
    gcall<entry::sound_event_play>(ctx, (step & 2u) != 0 ? SOUND_PICK_ODD : SOUND_PICK_EVEN, 1u);
}

// Resets the clocks, the winner and the state on every machine, then returns on a client. The
// handling of objectives and the special unit that follows is the host's work.
GUEST_REGION(session_round_begin, 0x089E21F4, 0x089E2290, 0x089E23B0, 0x089E2400, 0x089E2420, 0x089E2428) {
    switch (const session_round_begin_label at = GUEST_LABEL(session_round_begin)) {
    case session_round_begin_label::at_089E2290:
    case session_round_begin_label::at_089E23B0:
    case session_round_begin_label::at_089E2400:
    case session_round_begin_label::at_089E2420:
    case session_round_begin_label::at_089E2428:
        label_fatal(ctx, at);
    case session_round_begin_label::at_089E21F4: {
        const float now = entry::sync_time.get();
        // With a current time of 100, a factor of 2 and a limit of 300, the round ends at 700. The
        // host derives this time again in each frame of states 2 and 3.
        entry::round_end_time.set(now + entry::k_round_begin_factor.get() * entry::round_time_limit.get());
        entry::round_start_time.set(now);
        entry::wave_timer.set(entry::wave_timer_start.get());
        entry::round_winner.set(TEAM_NONE);
        entry::session_state.set(0);
        entry::session_state_pending.set(0);
        entry::round_elapsed.set(0.0f);
        if (!hosting()) return;
        // The loop below reads the side counts, so they are brought up to date first.
        gcall<entry::team_counts_update>(ctx);
    }
        // A side without objectives gets the first neutral one prepared for it.
        for (u32 side = 0; side < SIDES; ++side) {
            if (rd32(entry::side_counts + 4 * side) != 0) continue;
            u32 neutral = 0;
            // Switched-off objectives are not skipped, so one of them can be chosen too. The walk
            // starts from the first bucket for each side, so side 1 gets a different object only
            // if the one given to side 0 no longer reads as neutral.
            id_table_walk(ctx, entry::objective_table, false, VBASE_BACK_ENTITY, [&](u32 obj) {
                if (rd32(obj + OBJECTIVE_TEAM) != TEAM_NONE) return false;
                neutral = obj;
                return true;
            });
            // The object is prepared after the walk has released the table, not from inside the
            // callback.
            if (neutral != 0) gcall<entry::side_object_init>(ctx, neutral, side);
        }
        // Counts again, since the loop may have given a side its first objective.
        gcall<entry::team_counts_update>(ctx);
        gcall<entry::special_unit_init>(ctx);
        break;
    }
}

// Stores kind 4 with a zero gate before ending the round, and then takes the same path as
// round_end_request, leaving the state at 7.
GUEST_FUNCTION(round_end_now, 0x089E1458) {
    entry::pause_slot_level_stop.set(0);
    level_kind_store(LEVEL_KIND_ENDED, 0);
    round_end_by_request(ctx);
}

GUEST_FUNCTION(round_end_request, 0x089E2524) { round_end_by_request(ctx); }

// Writes the same result record as round_end_request, but leaves the state at 0 and does not set
// the stored-by-request mark.
GUEST_REGION(session_round_finish, 0x089E24A4, 0x089E2508) {
    switch (const session_round_finish_label at = GUEST_LABEL(session_round_finish)) {
    case session_round_finish_label::at_089E24A4:
        round_finish(ctx);
        break;
    case session_round_finish_label::at_089E2508:
        label_fatal(ctx, at);
    }
}

namespace {
void frame_host_tail(CpuContext& ctx) {
    gcall<entry::special_unit_update>(ctx);
    // round_finish copies this value into the result, so a result written earlier in the same
    // frame carries the value of a previous update.
    entry::local_team_won.set((u8)gcall<entry::local_team_won_get>(ctx));
}

void run_state_step(CpuContext& ctx, u32 state) {
    switch (state) {
    case STATE_SETUP:
        gcall<entry::session_state_begin>(ctx);
        break;
    case STATE_START_COUNTDOWN:
        gcall<entry::session_state_countdown_step>(ctx);
        break;
    case STATE_RUNNING:
        gcall<entry::session_state_running_step>(ctx);
        break;
    case STATE_FINAL_COUNTDOWN:
        gcall<entry::session_state_final_step>(ctx);
        break;
    case STATE_ROUND_OVER:
    case STATE_POST_ROUND:
        gcall<entry::session_result_step>(ctx);
        break;
    default:
        break;  // 5 and 7 have no step; above 7 the table has no row
    }
}
}  // namespace

// Which of the step table's labels runs which state's step is the table's data, and nothing says
// what the registers hold at the other labels: entering at any of them is fatal.
GUEST_REGION(session_state_frame, 0x089E255C, 0x089E2598, 0x089E25F0, 0x089E2690, 0x089E2698, 0x089E26B4, 0x089E26C4, 0x089E26D4, 0x089E26E4, 0x089E26F4, 0x089E2704) {
    using L = session_state_frame_label;
    switch (const L at = GUEST_LABEL(session_state_frame)) {
    case L::at_089E255C:
        break;
    case L::at_089E2598: case L::at_089E25F0: case L::at_089E2690: case L::at_089E2698: case L::at_089E26B4:
    case L::at_089E26C4: case L::at_089E26D4: case L::at_089E26E4: case L::at_089E26F4: case L::at_089E2704:
        label_fatal(ctx, at);
    }
    // The wave timer runs on host and client alike. It is resynchronised once it drops below zero:
    // 0.01 less a frame of 0.03 gives -0.02 and is replaced, while exactly 0 waits for the next
    // frame.
    const float wave = entry::wave_timer.get() - entry::game_delta.get();
    entry::wave_timer.set(wave);
    if (wave < 0.0f) entry::wave_timer.set(gcall_f<entry::wave_timer_resync>(ctx));

    if (hosting()) {
        const u32 state = (u32)entry::session_state.get();
        // Clearing the lowest bit folds states 2 and 3 together, so the round clock advances in
        // both and stands still in all the others.
        if ((state & ~1u) == STATE_RUNNING) {
            const float elapsed = entry::round_elapsed.get() + entry::game_delta.get();
            entry::round_elapsed.set(elapsed);
            // The end is rebuilt from the elapsed time, so a jump of the synchronised clock moves
            // the end along with it and leaves the remaining time alone. With a full length of
            // 600, 150 elapsed and a clock of 1000, the end is 1450.
            entry::round_end_time.set(entry::sync_time.get() + (entry::k_round_frame_factor.get() * entry::round_time_limit.get() - elapsed));
        }
        gcall<entry::session_state_apply>(ctx);
        // The state is read again here because session_state_apply runs just before; the copy
        // taken above for the clock may be out of date.
        run_state_step(ctx, (u32)entry::session_state.get());
        frame_host_tail(ctx);
        return;
    }
    // A client only runs the countdown down and finishes the post-round state when it reaches 0.
    const float left = entry::session_countdown.get() - entry::frame_time.get();
    // Clamping to exactly 0 is what lets the next line compare with 0.0f. Once there, the
    // countdown stays at 0 until something sets it again, so a client that enters state 6 with no
    // time left finishes in that same frame.
    entry::session_countdown.set(left > 0.0f ? left : 0.0f);
    if (entry::session_countdown.get() == 0.0f && entry::session_state.get() == (i32)STATE_POST_ROUND) {
        entry::session_state.set((i32)STATE_FINISHED);
    }
}

// Calls the refresh slot of each listed render object. It holds the table's walk counter for the
// whole loop, so nodes erased by a refresh are marked and stay in memory until the purge.
GUEST_REGION(render_objects_refresh, 0x089E1668, 0x089E1734, 0x089E1788, 0x089E17A8, 0x089E17B0, 0x089E184C) {
    using L = render_objects_refresh_label;
    switch (const L at = GUEST_LABEL(render_objects_refresh)) {
    case L::at_089E1668:
        break;
    case L::at_089E1734:
    case L::at_089E1788:
    case L::at_089E17A8:
    case L::at_089E17B0:
    case L::at_089E184C:
        label_fatal(ctx, at);
    }
    entry::render_objects_busy.set(1);
    const u32 table = entry::render_object_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    // The entities keep their id and removal bit in the virtual base named 16 bytes back.
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, Flavour::id_vbase);
    while (it.node != 0) {
        const u32 obj = get(it.node, idnode::item);
        // The iterator moves on before the virtual call, so the loop no longer depends on the
        // current node, whatever the refresh does to its object.
        id_table_iter_step(it, true, Flavour::id_vbase);
        gcall_virtual(ctx, obj, REFRESH_SLOT);
    }
    entry::render_objects_busy.set(0);
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    // A walk nested in another one leaves the counter above 0, and the purge is then left to the
    // outer walk.
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// Answers whether variant_a is set, with one exception: when variant_b is zero, a host or a
// machine whose match flag is zero gets 1 regardless.
GUEST_FUNCTION(level_variant_test, 0x089E0DF4) {
    const bool variant = entry::level_variant_a.get() != 0;
    if (entry::level_variant_b.get() != 0) {
        ctx.v0() = variant ? 1u : 0u;
    } else if (hosting() || entry::session_match_flag.get() == 0) {
        ctx.v0() = 1;
    } else {
        ctx.v0() = variant ? 1u : 0u;
    }
}

GUEST_FUNCTION(game_paused_get, 0x089E1CA4) { ctx.v0() = entry::game_paused.get(); }

GUEST_REGION(net_silence_exceeded, 0x089E1CB0, 0x089E1CCC) {
    switch (const net_silence_exceeded_label at = GUEST_LABEL(net_silence_exceeded)) {
    case net_silence_exceeded_label::at_089E1CB0:
        break;
    case net_silence_exceeded_label::at_089E1CCC:
        label_fatal(ctx, at);
    }
    if (entry::flow_state.get() != FLOW_STATE_PLAY || entry::net_session_networked.get() == 0) {
        ctx.v0() = 0;
        return;
    }
    // This count matters for a host alone; a client goes straight to the silence test.
    if (hosting() && entry::net_local_players.get() < NET_LOCAL_PLAYERS_FEW) {
        ctx.v0() = 0;
        return;
    }
    // The limit itself is still accepted: 5000 ms answers 0 and 5001 ms answers 1.
    ctx.v0() = gcall<entry::net_peer_silence_ms>(ctx) > SILENCE_LIMIT_MS ? 1u : 0u;
}

GUEST_FUNCTION(empty_routine, 0x089E1660) {}

namespace {
// Three team colours (blue, red, white) scaled by the initialiser's own factor of the image.
void colours_store(u32 first, u32 second, u32 third, u32 factor_addr) {
    static constexpr float COLOURS[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    const float factor = rdf(factor_addr);
    const u32 dest[3] = {first, second, third};
    for (u32 c = 0; c < 3; ++c)
        for (u32 k = 0; k < 4; ++k) wrf(dest[c] + 4 * k, COLOURS[c][k] * factor);
}
constexpr u32 STATICS_PRIORITY = GUEST_STATICS_PRIORITY;
// Both arguments have to match; with any other pair the colour routines below return without
// writing.
bool constructing(CpuContext& ctx) { return ctx.a0() == 1 && ctx.a1() == STATICS_PRIORITY; }
}  // namespace

GUEST_FUNCTION(colours_static_a, 0x089E077C) {
    if (constructing(ctx)) colours_store(entry::colours_a_first, entry::colours_a_second, entry::colours_a_third, entry::colours_a_factor);
}
GUEST_FUNCTION(colours_static_b, 0x089E0A5C) {
    if (constructing(ctx)) colours_store(entry::colours_b_first, entry::colours_b_second, entry::colours_b_third, entry::colours_b_factor);
}
GUEST_FUNCTION(colours_static_c, 0x089E1FF8) {
    if (constructing(ctx)) colours_store(entry::colours_c_first, entry::colours_c_second, entry::colours_c_third, entry::colours_c_factor);
}
// The three init entries pass exactly the pair that constructing() asks for, so calling one stores
// its colours.
GUEST_FUNCTION(colours_static_a_init, 0x089E083C) { gcall<entry::colours_static_a>(ctx, 1u, STATICS_PRIORITY); }
GUEST_FUNCTION(colours_static_b_init, 0x089E0B1C) { gcall<entry::colours_static_b>(ctx, 1u, STATICS_PRIORITY); }
GUEST_FUNCTION(colours_static_c_init, 0x089E20B8) { gcall<entry::colours_static_c>(ctx, 1u, STATICS_PRIORITY); }

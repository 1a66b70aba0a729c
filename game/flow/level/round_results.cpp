// What a won round leaves in the save record: the rounds-won counter, the per-map result, the
// campaign progress of game type 5 and the two holiday counters of the round's best player,
// plus the position of a level in the numbered level list.
#include <algorithm>
#include "game/flow/level/level.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"

using namespace level;

namespace {
constexpr u32 PLAYER_TEAM = 32;
constexpr u32 STAT_BLOCK = 116;  // the counters inside the save record
constexpr u32 MAP_TABLE = 188;   // the per-map entries inside the save record
constexpr u32 MAP_ENTRY_SIZE = 12;
constexpr u32 MAP_ENTRIES = 27;
constexpr u32 DIRTY = 6;
constexpr u32 CFG_KEY = 32;
constexpr u32 COUNTER_WINTER = 1, COUNTER_SUMMER = 2, COUNTER_ROUNDS_WON = 5;
constexpr u32 LAST_LEVEL = 11;
constexpr u32 LEVEL_LIST_TYPE = 0x06219B84u;
constexpr u32 LEVEL_LIST_KEY = 0xF7A90110u;
constexpr u32 LEVEL_NAME_ARGUMENT = 2;
constexpr u32 VISITOR_FOUND = 8;
constexpr u32 SCORE_A = 20, SCORE_B = 22;  // signed halfwords compared for the best player
constexpr u32 DATE_MONTH = 2, DATE_DAY = 3;  // both counted from 0
constexpr u32 PLAYER_LIST_LIMIT = 64;       // pointers the instance list has room for

u32 stat_block() { return entry::save_record + STAT_BLOCK; }
}  // namespace

GUEST_REGION(round_results_apply, 0x089E32A0, 0x089E32D0, 0x089E3344) {
    switch (const round_results_apply_label at = GUEST_LABEL(round_results_apply)) {
    case round_results_apply_label::at_089E32A0:
        break;
    case round_results_apply_label::at_089E32D0:
    case round_results_apply_label::at_089E3344:
        label_fatal(ctx, at);
    }
    const u32 table = entry::global_id_table;
    if (get(table, idtab::count) == 0) return;
    const u32 winner = entry::round_winner.get();
    id_table_walk(ctx, table, false, VBASE_BACK_PLAYER, [&](u32 player) {
        if (rd32(player + PLAYER_TEAM) != winner) return false;
        gcall<entry::holiday_best_player_record>(ctx);
        gcall<entry::map_result_record>(ctx);
        if (entry::game_type.get() != GAME_TYPE_STORY) gcall<entry::stat_counter_add>(ctx, stat_block(), COUNTER_ROUNDS_WON);
        return false;
    });
}

// Winning the level the progress points at (or the first level before any progress) moves the
// progress on by one, up to the last level; earlier levels change nothing.
GUEST_REGION(campaign_progress_advance, 0x089E35F0, 0x089E361C) {
    switch (const campaign_progress_advance_label at = GUEST_LABEL(campaign_progress_advance)) {
    case campaign_progress_advance_label::at_089E35F0:
        break;
    case campaign_progress_advance_label::at_089E361C:
        label_fatal(ctx, at);
    }
    if (entry::game_type.get() != GAME_TYPE_STORY) return;
    const u32 cfg = entry::cfg_record_current.get();
    const u32 n = gcall<entry::level_index_of_key>(ctx, rd32(cfg + CFG_KEY));
    const u32 slot = gcall<entry::session_value_select>(ctx);
    const u32 w = gcall<entry::session_value_table_word>(ctx, entry::save_record, slot);
    const u32 target = std::min(n + 1, LAST_LEVEL);
    const u32 progress = rd32(w);
    if (n != progress && !(n == 1 && progress == 0)) return;
    const u32 record = entry::save_record;
    wr8(record + DIRTY, (rd8(record + DIRTY) != 0 || progress != target) ? 1 : 0);
    wr32(w, target);
}

// Only in the session variant that keeps them: finds the best of the player instances by their
// two scores; unless two share the best place, a local best player earns the winter or summer
// holiday counter once.
GUEST_REGION(holiday_best_player_record, 0x089E33AC, 0x089E3438, 0x089E346C, 0x089E34E8) {
    switch (const holiday_best_player_record_label at = GUEST_LABEL(holiday_best_player_record)) {
    case holiday_best_player_record_label::at_089E33AC:
        break;
    case holiday_best_player_record_label::at_089E3438:
    case holiday_best_player_record_label::at_089E346C:
    case holiday_best_player_record_label::at_089E34E8:
        label_fatal(ctx, at);
    }
    if (entry::networked_variant_b.get() == 0) return;
    // The count word comes from the session's object list; it never exceeds the list's room.
    const u32 count = std::min(entry::player_instances_count.get(), PLAYER_LIST_LIMIT);
    if (count == 0) return;
    u32 best = rd32(entry::player_instances);
    bool tie = false;
    for (u32 i = 1; i < count; ++i) {
        const u32 next = rd32(entry::player_instances + 4 * i);
        const i32 r = (i32)gcall<entry::pair_compare>(ctx, (u32)(i32)(i16)rd16(best + SCORE_A), (u32)(i32)(i16)rd16(best + SCORE_B),
                                                     (u32)(i32)(i16)rd16(next + SCORE_A), (u32)(i32)(i16)rd16(next + SCORE_B));
        if (r == 0) {
            tie = true;
        } else if (r == -1) {
            best = next;
            tie = false;
        }
    }
    if (tie || best == 0) return;
    const u32 id = rd32(vbase_of(best, VBASE_BACK_PLAYER) + VBASE_ID);
    if (id != gcall<entry::net_local_id>(ctx)) return;
    const u32 date = gcall<entry::local_time_now>(ctx);
    const u32 month = rd8(date + DATE_MONTH) + 1u, day = rd8(date + DATE_DAY) + 1u;
    const u32 counters = stat_block();
    if (month == 12 && day == 25 && rd32(counters + 4 * COUNTER_WINTER) == 0)
        gcall<entry::stat_counter_add>(ctx, counters, COUNTER_WINTER);
    if (month == 7 && day == 4 && rd32(counters + 4 * COUNTER_SUMMER) == 0)
        gcall<entry::stat_counter_add>(ctx, counters, COUNTER_SUMMER);
}

GUEST_REGION(map_result_record, 0x089E3554, 0x089E35C8) {
    switch (const map_result_record_label at = GUEST_LABEL(map_result_record)) {
    case map_result_record_label::at_089E3554:
        break;
    case map_result_record_label::at_089E35C8:
        label_fatal(ctx, at);
    }
    const u32 cfg = entry::cfg_record_current.get();
    if (cfg == 0) return;
    const u32 g = gcall<entry::stat_entry_find>(ctx, stat_block(), rd32(cfg + CFG_KEY));
    if (g >= MAP_ENTRIES) return;
    const u32 e = entry::save_record + MAP_TABLE + MAP_ENTRY_SIZE * g;
    if (entry::session_game_type.get() == GAME_TYPE_STORY)
        gcall<entry::stat_entry_best_set>(ctx, e, gcall<entry::session_value_select>(ctx));
    else
        gcall<entry::stat_entry_count_add>(ctx, e);
}

// a0 key; v0 the index at which the numbered level list names it (counted from 0, as the
// walk counts), 0 when absent.
GUEST_REGION(level_index_of_key, 0x089E9E18, 0x089E9E58) {
    switch (const level_index_of_key_label at = GUEST_LABEL(level_index_of_key)) {
    case level_index_of_key_label::at_089E9E18:
        break;
    case level_index_of_key_label::at_089E9E58:
        label_fatal(ctx, at);
    }
    const u32 key = ctx.a0();
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0), v = frame.at(4);
    wr32(out, 0);
    ctx.v0() = 0;
    if (gcall<entry::registry_find>(ctx, LEVEL_LIST_TYPE, LEVEL_LIST_KEY, out) == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::seq_find_visitor_init>(ctx, v, key);
    gcall<entry::table_visit_numbered_names>(ctx, rd32(out), u32{entry::sequence_name_text}, LEVEL_NAME_ARGUMENT, v);
    const u32 found = rd32(v + VISITOR_FOUND);
    wr32(v, entry::name_visitor_base_vtable);
    ctx.v0() = found;
}

// The game end: the result from who holds the home of the team played here, a win against the
// machine counted in the save record, the suspended turn dropped, the save and the end screen.
#include "game/teams/phases/end_phases.h"
#include "game/campaign/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/teams/board/board.h"
#include "game/teams/board/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

// Settles a finished game once on entry, then waits for the player to dismiss the end screen.
// Entry works out the result and leaves it in a global word, bringing the win statistics up to
// date on the way, then marks the game finished, writes the save and opens the screen. Each update
// polls two input latches and raises the finish latch when either is set. The component holds no
// state beyond its table word: what the steps share lies in the hub, its input block, the save
// record and global words.
static_assert(hub::game_end + game_end_phase::size <= hub::components_end);

namespace {
constexpr u32 END_SCREEN = 0xe1800ae2u;
constexpr u32 LATCH_END = 0, LATCH_SKIP = 3;
constexpr u32 SOUND_ACCEPT = 1;
// The first four values are for a game against the machine, the last two for one where neither
// side is machine-played.
enum Result : u32 { LOST = 0, HELD = 1, FIRST_WIN = 2, COMPLETED = 3, LOCAL_FIRST_SIDE = 4, LOCAL_OTHER_SIDE = 5 };
constexpr i32 RECORD_SELECT_NO_RECORD = 1;
// The save record's statistics: its counters, then the 27 per-map entries. The win counter
// is the one a game end adds to; it reads 0 before the first win. The first completion counter
// turns non-zero once every visible map's entry has a win.
constexpr u32 STATS = entry::save_record + save_rec::stat_block;
// These are word indexes, not byte offsets: counter 12 lies 48 bytes into the block and counter 8
// lies 32 bytes in, both below the entries at byte 72.
constexpr u32 WIN_COUNTER = 12, COMPLETION_COUNTER = 8;
constexpr u32 ENTRY_BASE = 72, ENTRY_SIZE = 12, ENTRIES = 27;

u32 counter(u32 k) { return rd32(STATS + 4 * k); }

// Goes from side to account id to account; decide treats a 0 from here as no account.
u32 account_of_side(CpuContext& ctx, u32 h, u32 side) {
    return gcall<entry::team_account_find>(ctx, gcall<entry::team_account_id_for_side>(ctx, h, side));
}

// The win counted in the save record: v0 what the result becomes.
u32 record_win(CpuContext& ctx) {
    // Both counters must be read before anything is added, or a first win and a fresh completion
    // could not be told from later ones.
    const bool first = counter(WIN_COUNTER) == 0;
    const bool had = counter(COMPLETION_COUNTER) != 0;
    gcall<entry::stat_counter_add>(ctx, STATS, WIN_COUNTER);
    u32 result = first ? FIRST_WIN : HELD;
    if (const u32 record = entry::cfg_record_current.get()) {
        const u32 i = gcall<entry::stat_entry_find>(ctx, STATS, get(record, cfg::key));
        // Without a current record, or with an index of 27 or more, no map entry is touched, yet
        // the win counter has already gone up.
        if (i < ENTRIES) gcall<entry::stat_entry_count_add>(ctx, STATS + ENTRY_BASE + ENTRY_SIZE * i);
    }
    gcall<entry::stat_flags_update>(ctx, STATS);
    gcall<entry::unlock_check_all>(ctx, entry::save_record, 1u);
    gcall<entry::award_check_all>(ctx, entry::save_record, 1u);
    // Only a change from zero during this call gives COMPLETED, and it then replaces FIRST_WIN.
    // With the counter already non-zero, a later win stays HELD.
    if (!had && counter(COMPLETION_COUNTER) != 0) result = COMPLETED;
    return result;
}

// The result, when both accounts and the local home are there; else it stays as it was.
void decide(CpuContext& ctx, u32 h) {
    const u32 a = account_of_side(ctx, h, 0), b = account_of_side(ctx, h, 1);
    if (a == 0 || b == 0) return;
    const bool a_machine = phase_team_is_machine(ctx, a);
    // When neither side is machine-played, side 0 is taken as local, so its home is the one judged
    // below.
    const u32 local = a_machine ? b : a, other = a_machine ? a : b;
    const u32 home = gcall<entry::location_find>(ctx, get(local, account::home));
    if (home == 0) return;
    // With no machine opponent nothing is counted. If the first team code maps to side 0 and side
    // 1 holds the home, the result is LOCAL_OTHER_SIDE, 5.
    if (!phase_team_is_machine(ctx, other)) {
        const u32 first_side = gcall<entry::team_to_side>(ctx, entry::team_first_code.get());
        const u32 held_by = gcall<entry::link_node_logic_owner_side>(ctx, home);
        entry::game_end_result.set(held_by != first_side ? LOCAL_OTHER_SIDE : LOCAL_FIRST_SIDE);
        return;
    }
    // Ownership is compared by the account's object id, not by its team code.
    if (get(home, lnlogic::owner_id) != get(local, oroot::id)) {
        entry::game_end_result.set(LOST);
        return;
    }
    u32 result = HELD;
    // A selector of 1 or a set new_campaign leaves a plain HELD and the statistics unchanged.
    if (entry::hub_table_select.get() != RECORD_SELECT_NO_RECORD && get(h, hub::new_campaign) == 0) result = record_win(ctx);
    entry::game_end_result.set(result);
}

void enter(CpuContext& ctx) {
    const u32 h = entry::manager_singleton.get();
    set(u32{entry::hub_input}, hub_in::selected_location, hub::NO_ID);
    // The steps below run even when decide returns early, so the screen still opens, with the
    // earlier result word in place.
    decide(ctx, h);
    entry::save_game_finished.set(1);
    if (entry::turn_battle_in_progress.get() != 0) {
        // The selector picks the record: 0 gives queue1, anything else queue2. Its valid byte must
        // be cleared ahead of the save call below, or the save could still carry the suspended
        // turn as valid.
        const u32 snapshot =
            entry::save_record + (entry::hub_table_select.get() != 0 ? save_rec::queue2 : save_rec::queue1);
        set(snapshot, queue_rec::valid, u8{0});
        entry::turn_battle_in_progress.set(0);
    }
    // Comes after the statistics, the finished mark and the valid byte, so that a write made here
    // includes them all.
    gcall<entry::save_write_if_ready>(ctx);
    gcall<entry::ui_object_open_by_key>(ctx, END_SCREEN, 1u, 1u);
    hub_status_clear();
}

void update(CpuContext& ctx) {
    const u32 in = entry::hub_input;
    if (rd8(in + hub_in::latch(LATCH_END)) == 0 && rd8(in + hub_in::latch(LATCH_SKIP)) == 0) return;
    // No next phase is requested here; the finish latch is the only signal this update leaves in
    // the hub's input.
    wr8(in + hub_in::latch(hub_in::LATCH_FINISH), 1);
    gcall<entry::ui_entries_open_matching>(ctx);
    gcall<entry::ui_sound_play>(ctx, SOUND_ACCEPT);
}
}  // namespace

// a0 the component (inside the hub).
GUEST_FUNCTION_ENTRY_UNKNOWN(game_end_phase_ctor) { set(ctx.a0(), phase::vtable, u32{entry::game_end_phase_vtable}); }
GUEST_ENTRY_RULE(game_end_phase_dtor, table game_end_phase_image_table 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_end_phase_dtor) { phase_destroy(ctx, ctx.a0(), entry::game_end_phase_vtable); }
GUEST_ENTRY_RULE(game_end_phase_delete, table game_end_phase_image_table 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_end_phase_delete) { phase_destroy_and_free(ctx, ctx.a0(), entry::game_end_phase_vtable); }
// The component address is not passed on, because entering works only on the hub and global words.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_end_phase_enter) { enter(ctx); }
GUEST_ENTRY_RULE(game_end_phase_update, table game_end_phase_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_end_phase_update) { update(ctx); }

// Four slots are this phase's own: destroy, delete, update and enter. The rest are shared
// operations, and the one at 0x0C, where the income phase has its leave, does nothing here.
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x00, game_end_phase_dtor)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x04, game_end_phase_delete)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x08, game_end_phase_update)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x0C, phase_op_nothing)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x10, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x14, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x18, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x1C, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x20, game_end_phase_enter)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x24, phase_op_resume_enters)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x28, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x2C, phase_op_false)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x30, phase_op_code_11)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x34, phase_op_no_sub_state)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x38, phase_op_no_sub_state)
GUEST_TABLE_SLOT(game_end_phase_vtable, 0x3C, phase_op_false)

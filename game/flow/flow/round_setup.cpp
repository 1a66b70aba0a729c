// The load state of the game flow: setting up a round (the round-wide services reset, the last
// round's objects destroyed, the local players' objects and the round record created) and the
// loading sequence that the zone-loader thread works through while the state polls it.
#include "game/animation/skeletal/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/projectiles/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/online/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/mixer/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/ui/entries.h"
#include "game/session/store/entries.h"
#include "game/render/lighting/entries.h"
#include "game/ui/module/entries.h"

namespace {
// title_start clears the table in 4-byte steps, so this has to stay a multiple of 4: 80 bytes are
// 20 words.
constexpr u32 ZONE_FILE_TABLE_BYTES = 80;
// title_step takes any other value of zone_load_state to mean that the loader is done, and
// loading_finish puts it back to 0.
constexpr i32 ZONE_LOADING = 1;
constexpr u32 PLAYER_CONTROL_SIZE = 236;
// Stands in for an object id where there is none: round_reset writes it to reset_object_id, and a
// local player without a spawn slot gets it.
constexpr u32 NO_OBJECT = 999;
constexpr u32 NO_SPAWN_KIND = 4;
constexpr u32 NO_WINNER = 4;
// The same value as GAME_TYPE_STORY in overlay_screen.cpp.
constexpr i32 GAME_TYPE_NO_TIME_LIMIT = 5;
constexpr i32 GAME_TYPE_HUB = 0;
constexpr u32 TOP_MODE_HUB_VALUE = 2;
constexpr u32 MESSAGE_NO_ZONE_FILES = 100;
constexpr VOff OBJECT_DESTROY = 4_vb;
// Bound on the walk of the global id table's buckets and chains.
constexpr u32 ID_TABLE_WALK_LIMIT = 1u << 22;

// A listed object's flag halfword lies in its virtual base, found through the offset word just
// before its virtual table.
constexpr u32 VBASE_OFFSET_BACK = 16;
constexpr u32 VBASE_FLAGS = 10;
// The first word of the object is its table address, so obj must not be 0. If the word 16 bytes
// before the table holds 0x40, the flags are read at obj + 0x4A. Bit 0 set means that
// round_objects_release leaves the object alone.
bool object_kept(u32 obj) {
    const u32 base = obj + rd32(rd32(obj) - VBASE_OFFSET_BACK);
    return (rd16(base + VBASE_FLAGS) & 1u) != 0;
}

// The spawn slot a matched session hands a local player: its id word and kind word.
namespace spawnslot {
constexpr Field<u32, 0> id;
constexpr Field<u32, 12> kind;
}  // namespace spawnslot

namespace roundres {
// Offsets into round_result, which round_info_init fills anew for each round.
constexpr Field<u32, 0> record_key;
constexpr Field<i32, 4> game_type;
constexpr Field<u32, 8> winner;
constexpr Field<u32, 12> score_0;
constexpr Field<u32, 16> score_1;
constexpr Field<u8, 20> local_won;
constexpr Field<u8, 21> stored_by_request;
constexpr Field<u8, 24> extra;
}  // namespace roundres
// A byte offset into the configuration record. This is not the word at offset 0, which
// overlay_key_build uses to name the layout.
constexpr u32 CFG_RECORD_KEY = 32;

// Reads the live value, which loading_finish sets to 0 at the end of a load, so code that depends
// on the kind has to run before that.
u32 level_kind() { return entry::flow_scratch_state.get(); }
}  // namespace

// ---- State 0 -------------------------------------------------------------------------------------
// Without a current record, or when it lists no zone file for the chosen mode, the state ends at
// once with message 100 and leaves every service as it was.
GUEST_REGION(flow_load_enter, 0x089DCA40, 0x089DCA88, 0x089DCAC8, 0x089DCAF4) {
    // Only the first label, the routine's start, can be entered. label_fatal must not return: no
    // break follows it, so control would run on into the start case. The other regions here are
    // built the same way.
    switch (const flow_load_enter_label at = GUEST_LABEL(flow_load_enter)) {
    case flow_load_enter_label::at_089DCA88:
    case flow_load_enter_label::at_089DCAC8:
    case flow_load_enter_label::at_089DCAF4:
        label_fatal(ctx, at);
    case flow_load_enter_label::at_089DCA40: {
        gcall<entry::net_state_prepare>(ctx);
        const u32 record = entry::cfg_record_current.get();
        // The order matters: the record is tested for 0 before it is passed on. Both calls, with
        // last argument 0 and then 1, must give a nonzero result for the load to go ahead.
        if (record == 0 || gcall<entry::zone_load_file>(ctx, record, 0u, 0u, 0u) == 0 ||
            gcall<entry::zone_load_file>(ctx, record, 0u, 0u, 1u) == 0) {
            gcall<entry::flow_message_request>(ctx, MESSAGE_NO_ZONE_FILES);
            return;
        }
    }
        if (level_kind() == 0 || level_kind() == 3) gcall<entry::mode_text_groups_apply>(ctx);
        gcall<entry::text_group_apply>(ctx, 0u);
        gcall<entry::text_group_apply>(ctx, 1u);
        // Has to come before the new round's objects and record are made. It also clears
        // session_match_flag for level kinds 0 and 4, which local_player_objects_create reads
        // below.
        gcall<entry::round_reset>(ctx);
        entry::net_leave_flag.set(0);
        // The old objects have to go first, because local_player_objects_create makes nothing
        // while the table's count is nonzero.
        if (static_cast<i32>(get(entry::global_id_table, idtab::count)) > 0)
            gcall<entry::round_objects_release>(ctx);
        gcall<entry::local_player_objects_create>(ctx);
        gcall<entry::net_server_step>(ctx);
        gcall<entry::round_info_init>(ctx);
        gcall<entry::session_players_prepare>(ctx);
        entry::flow_state.set(0);
        // Comes last because it sets off the zone loading, and by then the round's players and
        // record have been set up.
        gcall<entry::title_start>(ctx);
        break;
    }
}

// ---- The loading sequence ---------------------------------------------------------------------------
GUEST_REGION(title_start, 0x089E69A8, 0x089E6A18, 0x089E6A24) {
    switch (const title_start_label at = GUEST_LABEL(title_start)) {
    case title_start_label::at_089E6A18:
    case title_start_label::at_089E6A24:
        label_fatal(ctx, at);
    case title_start_label::at_089E69A8:
        // Set before zone_load_all and loading_begin, so that a poll by title_step cannot take the
        // load for finished before it has begun.
        entry::zone_load_state.set(ZONE_LOADING);
        for (u32 i = 0; i < ZONE_FILE_TABLE_BYTES; i += 4) wr32(entry::zone_file_table + i, 0);
        entry::zone_mode_file_index.set(-1);
        entry::load_start_tick.set(gcall<entry::clock_counter_now>(ctx));
        // Zero means "not measured yet": title_step and loading_finish write a time only while
        // this is zero.
        entry::load_time.set(0.0f);
        gcall<entry::render_view_count_set>(ctx, 1u);
        gcall<entry::render_mode_defaults>(ctx, 0u, 0u);
        // The gate picks the display for the whole load: nonzero for the loading scene, 0 for the
        // overlay. It is read again after level_kind_param_apply, and if it is 0 by then the
        // overlay is opened after all.
        if (entry::flow_display_gate.get() != 0) {
            gcall<entry::level_kind_param_apply>(ctx);
            if (entry::flow_display_gate.get() != 0) goto load;
        }
        // Done before overlay_screen_open, which places and refreshes this same bar through
        // overlay_widgets_bind.
        gcall<entry::progress_bar_set_value>(ctx, entry::load_progress_bar, 0.0f);
        gcall<entry::overlay_screen_open>(ctx);
        // The counterpart of overlay_loading_end, which sets the flag to 1 when the overlay's part
        // of the load is over.
        entry::movie_screen_flag.set(0);
    load:
        gcall<entry::zone_load_all>(ctx);
        gcall<entry::loading_begin>(ctx);
        break;
    }
}

// v0 = 1 while loading goes on. Once the loader is done the load time is measured (once); the
// sequence ends when a session description waits or the loading screen does not hold it up.
GUEST_REGION(title_step, 0x089E6C94, 0x089E6CF4, 0x089E6D04, 0x089E6D10, 0x089E6D50) {
    switch (const title_step_label at = GUEST_LABEL(title_step)) {
    case title_step_label::at_089E6CF4:
    case title_step_label::at_089E6D04:
    case title_step_label::at_089E6D10:
    case title_step_label::at_089E6D50:
        label_fatal(ctx, at);
    case title_step_label::at_089E6C94:
        // With the loader done, no description waiting and the hold flag at 1, the sequence keeps
        // running and returns 1. It ends on the first call that finds a description stored or the
        // flag back at 0.
        if (entry::zone_load_state.get() != ZONE_LOADING &&
            (entry::session_desc_pending.get() != 0 || entry::load_hold_flag.get() == 0)) {
            gcall<entry::loading_finish>(ctx);
            ctx.v0() = 0;
            return;
        }
        // Reached with the loader done only while the hold flag keeps the screen up. Measuring
        // here, on the first such call, keeps the later waiting out of the load time, since
        // loading_finish leaves a nonzero value alone. Without a hold, loading_finish does the
        // measuring.
        if (entry::zone_load_state.get() != ZONE_LOADING && entry::load_time.get() == 0.0f) {
            const u32 now = gcall<entry::clock_counter_now>(ctx);
            // Unsigned subtraction stays right when the counter wraps once: from 0xFFFFFF00 to
            // 0x00000100 gives 0x200, or 512 ticks.
            const u32 ticks = now - entry::load_start_tick.get();
            entry::load_time.set(u32_to_f32(ticks) * entry::load_time_scale.get());
        }
        if (entry::flow_display_gate.get() != 0) gcall<entry::level_kind_param_step>(ctx);
        gcall<entry::game_flow_hook>(ctx);
        ctx.v0() = 1;
        break;
    }
}

// Draws the loading screen, then gives the processor away once so the zone loader runs.
GUEST_REGION(title_draw, 0x089E6D90, 0x089E6DAC) {
    switch (const title_draw_label at = GUEST_LABEL(title_draw)) {
    case title_draw_label::at_089E6DAC:
        label_fatal(ctx, at);
    case title_draw_label::at_089E6D90:
        // Follows the choice made in title_start; loading_finish tests the same gate to decide
        // which of the two displays to end.
        if (entry::flow_display_gate.get() != 0) {
            gcall<entry::loading_screen_draw>(ctx);
        } else {
            // Update does nothing without an overlay widget, but draw still covers the frame in
            // black unless the level kind is 2.
            gcall<entry::overlay_screen_update>(ctx);
            gcall<entry::overlay_screen_draw>(ctx);
        }
        gcall<entry::thread_yield>(ctx);
        break;
    }
}

// ---- Objects of a round ----------------------------------------------------------------------------
// Destroys every listed object that is not marked to stay. The table is held while walking, so
// destroyed objects only mark their nodes; the marked nodes go once the walk is over.
GUEST_REGION(round_objects_release, 0x089E0F3C, 0x089E1098, 0x089E10B8, 0x089E10C0) {
    const u32 table = entry::global_id_table;
    switch (const round_objects_release_label at = GUEST_LABEL(round_objects_release)) {
    case round_objects_release_label::at_089E1098:
    case round_objects_release_label::at_089E10B8:
    case round_objects_release_label::at_089E10C0:
        label_fatal(ctx, at);
    case round_objects_release_label::at_089E0F3C: {
        // Returns before the walk counter is touched, so the counter stays balanced.
        if (get(table, idtab::count) == 0) return;
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        // Buckets and nodes count against the same limit of 4194304 steps, so a chain that loops
        // back on itself cannot keep the walk going forever.
        LoopBound bound("round objects release: listed objects", ID_TABLE_WALK_LIMIT);
        const u32 buckets = get(table, idtab::buckets);
        const u32 n = get(table, idtab::size);
        for (u32 b = 0; b < n; ++b) {
            bound.step();
            for (u32 node = rd32(buckets + 4 * b); node != 0;) {
                bound.step();
                // Read before the destroy call, so the walk does not depend on what that call does
                // to the node.
                const u32 next = get(node, idnode::next);
                const u32 obj = get(node, idnode::item);
                // The deleted mark is tested first, because object_kept reads through the object
                // and a marked node's object may already be gone.
                if (get(node, idnode::deleted) == 0 && !object_kept(obj)) gcall_virtual(ctx, obj, OBJECT_DESTROY);
                node = next;
            }
        }
    }
        // Counted down rather than set to 0, because another walk may be under way further up. If
        // the counter was 1 on entry, it is 2 during this walk and 1 after it, and the purge is
        // left to the outer walk. From 0 it returns to 0 and the marked nodes are purged here.
        const u32 left = get(table, idtab::walks) - 1;
        set(table, idtab::walks, left);
        if (left == 0) gcall<entry::id_table_purge_deleted_anon2>(ctx, table);
        break;
    }
}

GUEST_FUNCTION(id_table_has_objects, 0x089E0E3C) {
    ctx.v0() = static_cast<i32>(get(entry::global_id_table, idtab::count)) > 0 ? 1u : 0u;
}

// v0 = 1 when the local players' objects were made; 0 while the table still holds objects.
GUEST_REGION(local_player_objects_create, 0x089E0E4C, 0x089E0E78, 0x089E0EE4) {
    switch (const local_player_objects_create_label at = GUEST_LABEL(local_player_objects_create)) {
    case local_player_objects_create_label::at_089E0E78:
    case local_player_objects_create_label::at_089E0EE4:
        label_fatal(ctx, at);
    case local_player_objects_create_label::at_089E0E4C:
        if (get(entry::global_id_table, idtab::count) != 0) {
            ctx.v0() = 0;
            return;
        }
        // One view for each local player. In flow_load_enter this does not last through the load,
        // as title_start sets the count to 1 afterwards.
        const i32 n = entry::local_player_count.get();
        gcall<entry::render_view_count_set>(ctx, (u32)n);
        for (i32 i = 0; i < n; ++i) {
            // Set afresh for each player, so one without a slot gets 999 and 4 even when the
            // player before had a slot.
            u32 id = NO_OBJECT, kind = NO_SPAWN_KIND;
            if (entry::session_match_flag.get() != 0) {
                const u32 slot = gcall<entry::spawn_slot_get>(ctx, (u32)i);
                if (slot != 0) {
                    id = get(slot, spawnslot::id);
                    kind = get(slot, spawnslot::kind);
                }
            }
            // operator new never returns 0: a failed allocation is fatal.
            const u32 obj = gcall<entry::cxx_operator_new>(ctx, PLAYER_CONTROL_SIZE);
            gcall<entry::player_control_ctor>(ctx, obj, (u32)i, id, kind, 1u);
        }
        ctx.v0() = 1;
        break;
    }
}

// Copies the session's settings into the round's own variables and clears the result, so the
// session's game type has to be settled before this runs.
GUEST_REGION(round_info_init, 0x089E2134, 0x089E2174) {
    switch (const round_info_init_label at = GUEST_LABEL(round_info_init)) {
    case round_info_init_label::at_089E2174:
        label_fatal(ctx, at);
    case round_info_init_label::at_089E2134: {
        const i32 type = entry::session_game_type.get();
        entry::game_type.set(type);
        // Type 5 always gets 0.0f, and type 0 only while hub_active is set. Type 0 with hub_active
        // at 0 takes the session's value like the remaining types.
        if (type == GAME_TYPE_NO_TIME_LIMIT || (type == GAME_TYPE_HUB && entry::hub_active.get() != 0))
            entry::round_time_limit.set(0.0f);
        else
            entry::round_time_limit.set(gcall_f<entry::session_float_get>(ctx));
    }
        entry::wave_period.set(entry::session_wave_period.get());
        // The key falls back to 0 without a current record. Bytes 22 and 23, between
        // stored_by_request and extra, are not written.
        const u32 r = entry::round_result;
        const u32 record = entry::cfg_record_current.get();
        set(r, roundres::record_key, record != 0 ? rd32(record + CFG_RECORD_KEY) : 0u);
        set(r, roundres::game_type, entry::game_type.get());
        set(r, roundres::winner, NO_WINNER);
        set(r, roundres::score_0, 0u);
        set(r, roundres::score_1, 0u);
        set(r, roundres::local_won, 0);
        set(r, roundres::stored_by_request, 0);
        set(r, roundres::extra, 0);
        break;
    }
}

// ---- Resetting the round-wide services ------------------------------------------------------------------
GUEST_REGION(round_reset, 0x089DFB1C, 0x089DFB90, 0x089DFC1C, 0x089DFC2C, 0x089DFCAC, 0x089DFCBC) {
    switch (const round_reset_label at = GUEST_LABEL(round_reset)) {
    case round_reset_label::at_089DFB90:
    case round_reset_label::at_089DFC1C:
    case round_reset_label::at_089DFC2C:
    case round_reset_label::at_089DFCAC:
    case round_reset_label::at_089DFCBC:
        label_fatal(ctx, at);
    case round_reset_label::at_089DFB1C: {
        // Both answers are taken once, before anything is reset, and steer the whole routine. If b
        // is nonzero, a makes no difference. If b is 0, a nonzero a gives a partial reset, and
        // only with both at 0 are the front end, the spawner and the round's UI reset too.
        const u32 a = gcall<entry::level_kind_test_a>(ctx);
        const u32 b = gcall<entry::level_kind_test_b>(ctx);
        gcall<entry::gameplay_support_block_clear>(ctx);
        gcall<entry::sim_objects_reset>(ctx);
        gcall<entry::ui_entries_open_matching>(ctx);
        if (a != 0 || b != 0) gcall<entry::late_counters_reset>(ctx);
        // Only kinds 0 and 4 drop the session's own state. Other kinds keep session_match_flag, so
        // their local players can still be given spawn slots.
        if (level_kind() == 0 || level_kind() == 4) {
            const u32 manager = entry::session_msg_manager.get();
            if (manager != 0) gcall<entry::session_msgs_reset>(ctx, manager, 1u);
            entry::reset_word_a.set(2);
            entry::reset_word_b.set(0);
            entry::reset_byte_a.set(0);
            entry::session_match_flag.set(0);
            entry::reset_byte_b.set(0);
            entry::reset_byte_c.set(0);
            wr32(entry::level_variant_a.addr, 0);  // the four bytes from the first variant byte on
            gcall<entry::spawner_service_stop>(ctx);
            // The call gives the address of the index, not the index itself; the value read there
            // is passed on to select the entry again.
            const u32 index_word = gcall<entry::mode_table_index_ptr>(ctx, entry::save_record, 0u);
            gcall<entry::mode_table_entry_select>(ctx, entry::save_record, 0u, rd32(index_word));
        }
        if (level_kind() != 1) gcall<entry::flow_support_b_stop>(ctx);
        gcall<entry::flow_support_c_stop>(ctx);
        gcall<entry::console_reset>(ctx);
        gcall<entry::frontend_session_end>(ctx);
        gcall<entry::world_services_reset>(ctx);
        gcall<entry::handle_pool_reset>(ctx);
        // Turns b around, 1 to 0 and 0 to 1, which works only while level_kind_test_b returns
        // exactly 0 or 1.
        gcall<entry::sim_world_create>(ctx, b ^ 1u);
        gcall<entry::logic_root_reset>(ctx);
        gcall<entry::sound_banks_reset>(ctx, 0u);
        gcall<entry::sound_voices_reset>(ctx);
        gcall<entry::idrec_table_resize>(ctx, 0u);
        gcall<entry::drop_shadow_reset>(ctx);
        if (b != 0) {
            gcall<entry::sound_streams_reset>(ctx, 0u);
            gcall<entry::sound_streams_stop>(ctx, 1u);
        } else {
            // Paired with category_links_set further down, which gets the same a once the resets
            // in between are done.
            gcall<entry::category_links_clear>(ctx, a);
            gcall<entry::sound_pause_reset>(ctx);
            gcall<entry::sound_channels_reset>(ctx);
            gcall<entry::net_messages_reset>(ctx);
            if (a != 0) {
                gcall<entry::fx_pool_reset_entry>(ctx);
            } else {
                gcall<entry::idmap_release_bank>(ctx, 0u);
                gcall<entry::fx_reset>(ctx);
                gcall<entry::frag_table_reset>(ctx);
                gcall<entry::clock_reset>(ctx);
                entry::reset_object_id.set(NO_OBJECT);
                for (u32 i = 0; i < 4; ++i) wr32(entry::reset_words_e + 4 * i, 0);
                gcall<entry::spawner_reset>(ctx);
            }
        }
        // Runs whatever a and b are, after the resets above and before the UI is released. That is
        // why the b == 0 work is split into two blocks.
        gcall<entry::deferred_release_tick>(ctx, 1u);
        if (b == 0) {
            gcall<entry::flow_support_reset>(ctx);
            if (a != 0) {
                gcall<entry::ui_screens_release>(ctx);
            } else {
                gcall<entry::frontend_reset>(ctx);
                gcall<entry::spawner_lists_reset>(ctx);
                // Closes the overlay and releases the round's UI bank, so it must run before
                // title_start opens the overlay for the new load.
                gcall<entry::ui_reset>(ctx);
            }
            gcall<entry::category_links_set>(ctx, a);
            const u32 hook = entry::render_scratch_acquire_word.get();
            // The word holds a routine's address and may be 0, in which case nothing is called.
            // The call is also left out when a is nonzero or the requested top mode is 2.
            if (a == 0 && hook != 0 && (u32)entry::top_mode_request.get() != TOP_MODE_HUB_VALUE) gcall_addr(ctx, hook, 0u);
        }
        gcall<entry::unlock_check_all>(ctx, entry::save_record, 0u);
        if (level_kind() != 1 && level_kind() != 2) gcall<entry::award_check_all>(ctx, entry::save_record, 0u);
        gcall<entry::register_server_commands>(ctx, 1u);
        break;
    }
    }
}

// ---- Accessors --------------------------------------------------------------------------------------------
GUEST_FUNCTION(session_desc_pending_get, 0x089E6948) { ctx.v0() = entry::session_desc_pending.get(); }

// There is no test for 0, so the caller must pass a valid record address.
GUEST_FUNCTION(record_word0_get, 0x089E8D88) { ctx.v0() = rd32(ctx.a0()); }

// Frees the copy made by session_desc_store, which comes from operator new[] and so has to go
// through the array form of delete. With it gone, title_step depends on the hold flag alone to end
// a load.
GUEST_REGION(session_desc_release, 0x089E690C, 0x089E6928) {
    switch (const session_desc_release_label at = GUEST_LABEL(session_desc_release)) {
    case session_desc_release_label::at_089E6928:
        label_fatal(ctx, at);
    case session_desc_release_label::at_089E690C:
        if (entry::session_desc_pending.get() == 0) return;
        gcall<entry::cxx_operator_delete_array>(ctx, entry::session_desc_pending.get());
        // Cleared so that a second release, or the next session_desc_store, does not free the same
        // block again.
        entry::session_desc_pending.set(0);
        break;
    }
}

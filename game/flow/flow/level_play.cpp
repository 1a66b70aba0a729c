// The play state of the game flow: entering it starts a level (the CPU clock raised unless the
// session is networked, then the per-level modules in their fixed order), every frame runs the
// level and decides when the round is over, and leaving it stops the modules and lowers the clock.
#include "game/entities/effects/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sectors/entries.h"
#include "game/sides/entries.h"
#include "game/sound/entries.h"
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/class_picker/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/projectiles/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/logic/core/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlib/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/session/store/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/service/entries.h"
#include "game/campaign/entries.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/netlayer/platform/adhoc.h"

namespace {
// CPU clock settings (PLL, CPU, bus in MHz) while a level runs and outside levels.
constexpr u32 LEVEL_PLL = 333, LEVEL_CPU = 333, LEVEL_BUS = 166;
// level_end writes these back behind the same !networked() test that guards the raise in
// level_start, so a networked session keeps its clock untouched at both ends. Change the two tests
// together.
constexpr u32 IDLE_PLL = 222, IDLE_CPU = 222, IDLE_BUS = 111;

// play_word holds this value from the end of flow_play_enter until flow_play_exit writes 0.
constexpr u32 PLAY_WORD_RUNNING = 3;
// An empty claim is 999 and not 0, so clearing the claim table takes a fill loop that writes this
// value into each word.
constexpr u32 NO_OBJECT = 999;
// 4 * 48 = 192 words of 4 bytes, so the fill in level_start covers 768 bytes, the last word at
// offset 764.
constexpr u32 SLOT_CLAIM_WORDS = 4 * 48;
// Must stay large enough for side_rec::team, which occupies bytes 164 to 167 of the 180.
constexpr u32 SIDE_RECORD_SIZE = 180;
constexpr u32 MEMBER_LIST_SIZE = 248;
constexpr u32 LEVEL_GROUP_BANK = 6;
constexpr u32 HUB_COUNT_LIMIT = 16;
// level_start skips mode_bits_build for this game type, yet level_end calls mode_bits_free for
// every type, so the free has to cope with nothing having been built.
constexpr i32 GAME_TYPE_NO_MODE_BITS = 5;

// Round states that pause the level on entry (4..7), that end it (7) and that close it (8).
constexpr i32 SESSION_PAUSING_FIRST = 4, SESSION_PAUSING_END = 8;
constexpr i32 SESSION_ROUND_OVER = 7, SESSION_CLOSED = 8;
// With this session mode a closed round requests no results state, and the flow stays in play.
constexpr i32 SESSION_MODE_STAY = 2;

// Screens that keep the flow in play after the round has closed.
constexpr u32 KEEP_SCREENS[] = {0x8E76136Bu, 0xE44FE2BAu, 0x681C035Fu};

// The limit handed to text_printf. The 256-byte buffer leaves 8 bytes for each of the 32
// characters.
constexpr u32 START_NOTICE_CHARS = 32;
constexpr u32 START_NOTICE_SERVER = 4, START_NOTICE_CLIENT = 2;
constexpr u32 START_NOTICE_BUFFER = 256;

// A byte offset for gcall_virtual, not a slot index.
constexpr VOff OBJECT_FRAME_SLOT = 20_vb;
// Bound on the per-frame walk of the global id table.
constexpr u32 ID_TABLE_WALK_LIMIT = 1u << 20;

namespace side_rec {
constexpr Field<u32, 164> team;
}  // namespace side_rec

// Both tests read their word afresh on each call, so code that pairs work at level start with work
// at level end depends on the answer staying the same in between.
bool hosting() { return entry::net_host_handler.get() != 0; }
bool networked() { return entry::net_session_networked.get() != 0; }

// The level-variant test: passes unless the second variant byte is clear while the first is set
// or a client plays a matched session.
bool level_variant_passes() {
    // A nonzero level_variant_a settles the test alone: with a = 1 and b = 1 the level passes,
    // while a = 0 and b = 1 fails.
    if (entry::level_variant_a.get() != 0) return true;
    // Reached only with level_variant_a clear. With b = 0 a hosting machine passes whatever the
    // match flag says; a machine that is not hosting passes only while that flag is 0.
    return !(entry::level_variant_b.get() != 0 || (!hosting() && entry::session_match_flag.get() != 0));
}

// The two side records and the two member lists a hosting machine starts each level with. They
// register themselves with the object manager; nothing keeps them here. operator new never
// returns 0 (a failed allocation is fatal), so both records always exist.
void create_side_objects(CpuContext& ctx) {
    // Both records are constructed before their team field is written, so the constructor cannot
    // overwrite the code stored there. The first record takes the code of side 1 and the second
    // that of side 0.
    const u32 first = gcall<entry::cxx_operator_new>(ctx, SIDE_RECORD_SIZE);
    gcall<entry::side_record_ctor>(ctx, first, NO_OBJECT);
    const u32 second = gcall<entry::cxx_operator_new>(ctx, SIDE_RECORD_SIZE);
    gcall<entry::side_record_ctor>(ctx, second, NO_OBJECT);
    set(first, side_rec::team, gcall<entry::team_code_for_side>(ctx, 1u, 2u));
    set(second, side_rec::team, gcall<entry::team_code_for_side>(ctx, 0u, 2u));
    // The lists go in the order side 0, side 1, the reverse of the records above. Each list gets
    // its side through the constructor, so no field is written afterwards.
    for (u32 side = 0; side < 2; ++side) {
        const u32 list = gcall<entry::cxx_operator_new>(ctx, MEMBER_LIST_SIZE);
        gcall<entry::member_list_ctor>(ctx, list, side, NO_OBJECT);
    }
}

// Formats into a guest stack frame that lasts until this function returns, so the text is still in
// place while session_notice_post runs.
void post_start_notice(CpuContext& ctx, u32 kind, u32 argument) {
    GuestFrame frame(ctx, START_NOTICE_BUFFER);
    const u32 buffer = frame.at(0);
    // The pointer that text_printf returns is what gets posted, not the buffer address itself.
    const u32 text = gcall<entry::text_printf>(ctx, buffer, entry::start_notice_format, START_NOTICE_CHARS, 1u, argument);
    gcall<entry::session_notice_post>(ctx, kind, text);
    // Set only once a notice has gone out. start_notice tests it on each frame, and flow_play_exit
    // clears it so that the next level can post again.
    entry::start_notice_shown.set(1);
}

// Once per level, when the network page is up: the server's address (hosting a networked game)
// or the session's name.
void start_notice(CpuContext& ctx) {
    if (entry::start_notice_shown.get() != 0 || entry::net_page_word.get() == 0) return;
    if (entry::session_server_flag.get() != 0) {
        // Leaves start_notice_shown at 0, so a server without a valid address yet tries again on
        // the next frame and posts as soon as it has one.
        if (gcall<entry::net_address_valid>(ctx) == 0) return;
        GuestFrame frame(ctx, 8);
        const u32 address = frame.at(0);
        set(address, netaddr::word0, gcall<entry::net_address_get>(ctx));
        set(address, netaddr::half4, u16{0});

        const u32 port = gcall<entry::net_port_get>(ctx);
        const u32 text = gcall<entry::net_address_format>(ctx, address, port);
        post_start_notice(ctx, START_NOTICE_SERVER, text);
    } else {
        post_start_notice(ctx, START_NOTICE_CLIENT, entry::session_text_b);
    }
}

// Runs every listed object's frame routine, with the table held against removals meanwhile.
void id_table_frame(CpuContext& ctx) {
    // The walk counter goes up before the first step and comes down after the last. An object's
    // frame routine may start another walk of this table, which is why this is a count and not a
    // flag.
    const u32 table = entry::global_id_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    {
        // The inner block gives the iterator's frame back before the counter drops and the purge
        // can run.
        GuestFrame frame(ctx, iditer::size);
        const u32 it = frame.at(0);
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
        // Counts steps, including the final one that finds no node: three listed objects take four
        // steps. The limit is 1 << 20 = 1,048,576.
        LoopBound bound("level frame: listed objects", ID_TABLE_WALK_LIMIT);
        for (;;) {
            bound.step();
            // The step answers nothing: the node it reached is in the iterator.
            gcall<entry::id_table_iter_next_d>(ctx, it, 0u);
            const u32 node = get(it, iditer::node);
            if (node == 0) break;
            gcall_virtual(ctx, get(node, idnode::item), OBJECT_FRAME_SLOT);
        }
    }
    // Read again from the table instead of restoring a value saved before the walk. With a nested
    // walk the count goes 1, 2, then back to 1 without a purge; only the outer walk brings it to 0
    // and purges, so nodes are not purged under a walk still in progress.
    const u32 left = get(table, idtab::walks) - 1;
    set(table, idtab::walks, left);
    if (left == 0) gcall<entry::id_table_purge_deleted_anon2>(ctx, table);
}
}  // namespace

// ---- Level start and end -------------------------------------------------------------------------
GUEST_REGION(level_start, 0x089E0B3C, 0x089E0B60, 0x089E0BA0, 0x089E0BBC, 0x089E0BF4, 0x089E0C44, 0x089E0C94, 0x089E0CA0, 0x089E0D74) {
    // Only the region's first address leads into the body. The other labels share one label_fatal
    // call with no break after it, so the code relies on that call not returning.
    switch (const level_start_label at = GUEST_LABEL(level_start)) {
    case level_start_label::at_089E0B60:
    case level_start_label::at_089E0BA0:
    case level_start_label::at_089E0BBC:
    case level_start_label::at_089E0BF4:
    case level_start_label::at_089E0C44:
    case level_start_label::at_089E0C94:
    case level_start_label::at_089E0CA0:
    case level_start_label::at_089E0D74:
        label_fatal(ctx, at);
    // Kept as the last case because its body declares initialised locals at switch level; C++
    // rejects a later case label that would jump past them.
    case level_start_label::at_089E0B3C:
        if (!networked()) gsyscall<sys::scePowerSetClockFrequency>(ctx, LEVEL_PLL, LEVEL_CPU, LEVEL_BUS);
        // Both words start at the level's own rate. When level_frame_update stops time it zeroes
        // time_scale alone, which leaves saved_time_scale holding that rate.
        const float scale = entry::level_time_scale.get();
        entry::time_scale.set(scale);
        entry::saved_time_scale.set(scale);
        entry::game_paused.set(0);
        entry::pause_slots.set(0);
        if (hosting()) gcall<entry::session_ids_reserve>(ctx);
        gcall<entry::online_match_reset>(ctx);
        for (u32 i = 0; i < SLOT_CLAIM_WORDS; ++i) wr32(entry::slot_claim_table + 4 * i, NO_OBJECT);
        // Turned on only after every claim word reads 999, so no claims left from an earlier level
        // are seen as live. level_end turns it off again.
        entry::slot_claims_enabled.set(1);
        // Must come before objmgr_resolve_all and the two objmgr level-start passes below, so that
        // the new records and lists are already registered when those run.
        if (hosting()) create_side_objects(ctx);
        gcall<entry::level_start_hook>(ctx);
        gcall<entry::objmgr_resolve_all>(ctx);
        gcall<entry::logic_level_start>(ctx);
        // The manager word may be 0. Authority for the game type is asked only when a manager
        // exists.
        const u32 manager = entry::session_msg_manager.get();
        if (manager != 0 && gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) != 0)
            gcall<entry::session_msgs_level_start>(ctx, manager);
        gcall<entry::objmgr_level_start_game_objects>(ctx);
        gcall<entry::objmgr_level_start_shared_objects>(ctx);
        gcall<entry::sim_pool_create>(ctx);
        gcall<entry::vehicle_level_reset>(ctx);
        gcall<entry::view_shake_clear_all>(ctx);
        gcall<entry::late_objects_level_start>(ctx);
        gcall<entry::late_counters_clear>(ctx);
        gcall<entry::fx_banks_resolve>(ctx);
        // level_end repeats this test to decide whether to destroy the lists and finish the round,
        // so the words it reads must give the same answer at both ends of the level.
        if (level_variant_passes()) {
            gcall<entry::session_round_begin>(ctx, 1u);
            gcall<entry::late_lists_create>(ctx);
        }
        gcall<entry::presence_level_start>(ctx, 0u);
        gcall<entry::vehicle_tunables_register>(ctx);
        gcall<entry::level_sound_pick>(ctx);
        gcall<entry::level_views_setup>(ctx);
        // Stores the routine's guest address as a plain word, so it can be called later through
        // that word.
        entry::fx_level_hook_word.set(guest_entry_address(entry::fx_level_hook));
        gcall<entry::net_clock_resync>(ctx);
        // Supplies a default only: a limit of 8 that is already set stays 8, and 0 becomes 16.
        if (!networked() && entry::level_count_word.get() != 0 && gcall<entry::session_count_limit_get>(ctx) == 0)
            gcall<entry::session_count_limit_set>(ctx, HUB_COUNT_LIMIT);
        // Unlike the default above, an active hub forces 16 over any earlier limit, networked or
        // not.
        if (entry::hub_active.get() != 0) gcall<entry::session_count_limit_set>(ctx, HUB_COUNT_LIMIT);
        if (hosting() && entry::session_game_type.get() != GAME_TYPE_NO_MODE_BITS) gcall<entry::mode_bits_build>(ctx);
        {
            // Registers the level's group under the hash of its name. level_end hashes level_name
            // again to remove it, so that word must still lead to the same name then.
            const u32 name = entry::level_name.get();
            const u32 key = gcall<entry::hash_path>(ctx, name);
            gcall<entry::keyed_registry_insert>(ctx, key, name, LEVEL_GROUP_BANK);
        }
        break;
    }
}

// Undoes level_start, though not in strict reverse order. It runs from flow_play_exit, after the
// HUD variables are unregistered.
GUEST_REGION(level_end, 0x089E1334, 0x089E1354, 0x089E13A4, 0x089E1400) {
    switch (const level_end_label at = GUEST_LABEL(level_end)) {
    case level_end_label::at_089E1354:
    case level_end_label::at_089E13A4:
    case level_end_label::at_089E1400:
        label_fatal(ctx, at);
    case level_end_label::at_089E1334:
        if (!networked()) gsyscall<sys::scePowerSetClockFrequency>(ctx, IDLE_PLL, IDLE_CPU, IDLE_BUS);
        gcall<entry::class_picker_level_end>(ctx);
        // The match is reported before the round is finished and before the object manager can be
        // reset.
        gcall<entry::online_match_report>(ctx);
        gcall<entry::late_objects_level_end>(ctx);
        gcall<entry::late_counters_release>(ctx);
        gcall<entry::fx_banks_release>(ctx);
        gcall<entry::vehicle_tunables_unregister>(ctx);
        gcall<entry::sim_pool_destroy>(ctx);
        gcall<entry::view_shake_clear_all>(ctx);
        // Inside this pair the order is reversed: level_start begins the round and then creates
        // the lists, so here the lists go first and the round is finished last.
        if (level_variant_passes()) {
            gcall<entry::late_lists_destroy>(ctx);
            gcall<entry::session_round_finish>(ctx);
            entry::option_switch_b.set(1);
        }
        gcall<entry::saved_objects_reset>(ctx);
        gcall<entry::round_objects_release>(ctx);
        gcall<entry::mode_bits_free>(ctx);
        gcall<entry::effects_clear_all>(ctx);
        const u32 key = gcall<entry::hash_path>(ctx, entry::level_name.get());
        gcall<entry::keyed_registry_remove>(ctx, key);
        entry::bank_registry_last_key.set(entry::level_default_group.get());
        entry::slot_claims_enabled.set(0);
        // A matched session skips the reset, so the object manager keeps what it holds when the
        // level ends.
        if (entry::session_match_flag.get() == 0) gcall<entry::objmgr_reset>(ctx);
        gcall<entry::game_pause_set>(ctx, 0u, 0xFFFFFFFFu, 0u);
        break;
    }
}

// ---- State 3 -------------------------------------------------------------------------------------------
GUEST_REGION(flow_play_enter, 0x089DCF48, 0x089DCF78, 0x089DCFA8, 0x089DCFBC, 0x089DD008) {
    switch (const flow_play_enter_label at = GUEST_LABEL(flow_play_enter)) {
    case flow_play_enter_label::at_089DCF78:
    case flow_play_enter_label::at_089DCFA8:
    case flow_play_enter_label::at_089DCFBC:
    case flow_play_enter_label::at_089DD008:
        label_fatal(ctx, at);
    case flow_play_enter_label::at_089DCF48: {
        gcall<entry::overlay_screen_close>(ctx);
        const i32 s = entry::session_state.get();
        if (s >= SESSION_PAUSING_FIRST && s < SESSION_PAUSING_END) gcall<entry::game_pause_set>(ctx, 1u, 0xFFFFFFFFu, 0u);
    }
        gcall<entry::level_start>(ctx);
        // Only a matched session runs the block up to the label. A local with an initialiser
        // declared between this goto and frontend would not compile.
        if (entry::session_match_flag.get() == 0) goto frontend;
        // A nonzero match word means resume, 0 means join. Either way the match is loaded only
        // afterwards.
        if (entry::session_match_word.get() != 0)
            gcall<entry::session_match_resume>(ctx, 1u);
        else
            gcall<entry::session_match_join>(ctx, 1u);
        gcall<entry::session_match_load>(ctx);
        gcall<entry::session_msgs_load>(ctx, entry::session_msg_manager.get());
    frontend:
        gcall<entry::frontend_level_start>(ctx);
        gcall<entry::hud_vars_register_all>(ctx);
        entry::play_word.set(PLAY_WORD_RUNNING);
        // Stamped after level_start and the front end setup, so the level's start time falls
        // behind all of that work.
        entry::level_start_time.set(entry::sync_time.get());
        // Only a client in a networked session marks its server; a host or an offline game skips
        // this.
        if (networked() && !hosting()) {
            const u32 server = gcall<entry::net_local_server_get>(ctx, 0u);
            gcall<entry::net_local_server_mark>(ctx, server);
        }
        break;
    }
}

// Takes down what flow_play_enter set up, starting with the HUD variables, while the level's
// modules still exist.
GUEST_FUNCTION(flow_play_exit, 0x089DD254) {
    gcall<entry::hud_vars_unregister_all>(ctx);
    entry::play_word.set(0);
    gcall<entry::level_end>(ctx);
    entry::start_notice_shown.set(0);
}

// Runs one frame, then looks at the session state that frame left behind. It changes no flow state
// itself; it only writes a request word for the flow to act on.
GUEST_REGION(flow_play_update, 0x089DD07C, 0x089DD0C4, 0x089DD0D4, 0x089DD0DC, 0x089DD12C, 0x089DD214) {
    switch (const flow_play_update_label at = GUEST_LABEL(flow_play_update)) {
    case flow_play_update_label::at_089DD0C4:
    case flow_play_update_label::at_089DD0D4:
    case flow_play_update_label::at_089DD0DC:
    case flow_play_update_label::at_089DD12C:
    case flow_play_update_label::at_089DD214:
        label_fatal(ctx, at);
    case flow_play_update_label::at_089DD07C:
        start_notice(ctx);
        // A result of 0 ends the update here: the level gets no frame and no request is made.
        if (gcall<entry::flow_session_check>(ctx) == 0) return;
        gcall<entry::level_frame_update>(ctx);
        // A client outside the hub does nothing in state 7. It keeps running frames until the
        // state reaches 8, where the block below has no host test.
        if (entry::session_state.get() == SESSION_ROUND_OVER) {
            if (entry::hub_active.get() != 0)
                entry::top_mode_request.set(2);
            else if (hosting())
                entry::flow_state_request.set(FLOW_RESULTS);
        }
        if (entry::session_state.get() == SESSION_CLOSED) {
            // The screen is compared only when some UI entry is in use. On a match the return
            // skips the request, so the level runs on and the test is made again next frame.
            if (gcall<entry::ui_first_used_entry>(ctx) != 0) {
                const u32 screen = gcall<entry::screen_current_word144>(ctx);
                for (const u32 keep : KEEP_SCREENS)
                    if (screen == keep) return;
            }
            if (entry::session_mode.get() != SESSION_MODE_STAY) entry::flow_state_request.set(FLOW_RESULTS);
        }
        break;
    }
}

// One frame of the running level. The second pause slot ends the round at once instead.
GUEST_REGION(level_frame_update, 0x089E112C, 0x089E1154, 0x089E118C, 0x089E1254, 0x089E1260, 0x089E12D4, 0x089E12E4) {
    switch (const level_frame_update_label at = GUEST_LABEL(level_frame_update)) {
    case level_frame_update_label::at_089E1154:
    case level_frame_update_label::at_089E118C:
    case level_frame_update_label::at_089E1254:
    case level_frame_update_label::at_089E1260:
    case level_frame_update_label::at_089E12D4:
    case level_frame_update_label::at_089E12E4:
        label_fatal(ctx, at);
    case level_frame_update_label::at_089E112C:
        // Tested before anything else, so a stopped frame neither updates nor draws the level.
        if (entry::pause_slot_level_stop.get() != 0) {
            gcall<entry::round_end_now>(ctx);
            return;
        }
        gcall<entry::session_state_frame>(ctx);
        gcall<entry::net_frame_update>(ctx);
        gcall<entry::handler_tree_walk_all>(ctx);
        // With an empty table the walk is skipped altogether, and with it the counter change and
        // the purge.
        if (get(entry::global_id_table, idtab::count) != 0) {
            gcall<entry::net_noop_a>(ctx);
            id_table_frame(ctx);
            // The empty network-layer routine that follows the walk has no known entry.
        }
        gcall<entry::sim_frame_step>(ctx);
        gcall<entry::objmgr_frame_update>(ctx);
        gcall<entry::fadecut_update>(ctx);
        gcall<entry::logic_frame_update>(ctx);
        gcall<entry::late_objects_frame>(ctx);
        gcall<entry::late_counters_frame>(ctx);
        // Called on every frame, whether or not level_start's variant test let the lists be
        // created.
        gcall<entry::late_lists_frame>(ctx);
        gcall<entry::fx_update>(ctx);
        gcall<entry::sim_objects_frame>(ctx);
        gcall<entry::vehicle_frame_update>(ctx);
        gcall<entry::replicated_frame_update>(ctx);
        gcall<entry::mode_bits_balance_all>(ctx, 0u);
        gcall<entry::console_frame_update>(ctx);
        gcall<entry::online_match_frame>(ctx);
        gcall<entry::net_session_leave>(ctx);
        gcall<entry::sound_service>(ctx);
        // Checked on each frame, so a time scale set to, say, 1.0 during a pause is pushed back to
        // 0. The updates above have already run by then; the zero holds for the steps below and
        // for the next frame.
        if (entry::game_paused.get() != 0 && entry::paused.get() == 0 && entry::time_scale.get() != 0.0f)
            entry::time_scale.set(0.0f);
        // Depends only on its own flag, so the front end still gets its frame while time_scale is
        // 0.
        if (entry::frontend_level_active.get() != 0) gcall<entry::frontend_level_frame>(ctx);
        // The view shakes step once the objects have placed the views for this frame, and turn
        // those views before the level is drawn through them.
        gcall<entry::view_shake_update_all>(ctx);
        gcall<entry::view_shake_apply_all_views>(ctx);
        gcall<entry::level_draw>(ctx);
        gcall<entry::rayquery_flow_hook>(ctx);
        break;
    }
}

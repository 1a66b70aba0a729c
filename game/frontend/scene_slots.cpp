// The animated scenes behind the front end's menus. The scenes are nodes of the current handler
// tree, found by key; the front end only starts, stops, advances and draws them, and keeps in five
// slots the key each one shows: a main chain (playing, pending, queued) that falls back to a
// default scene, an ambient scene, a scene by saved progress, a scene by stage and a timed scene.
// Also the four console commands that pick the stage scene, open the scene menu, reset the profile
// and set one of the front end's bytes.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/frontend/profile/entries.h"
#include "game/console/entries.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/ui/objects/entries.h"
#include "game/frontend/profile/entries.h"

namespace {
// What the front end uses of a scene node.
namespace scene_node {
constexpr Field<float, 68> end_time;  // 0: the node never ends
constexpr Field<u8, 76> auto_update;  // the handler walk advances it each frame
constexpr Field<u8, 156> running;
constexpr Field<float, 160> time;
constexpr VOff START = 12_vb, STOP = 16_vb, UPDATE = 32_vb, DRAW = 36_vb;
}  // namespace scene_node

constexpr u32 SCENE_DEFAULT = 0x2673DD1Bu, SCENE_AMBIENT = 0xB5E903A3u;
// Screens on which the ambient scene is left stopped.
constexpr u32 SCREEN_QUIET_A = 0x925CD929u, SCREEN_QUIET_B = 0x607C5024u;
constexpr u32 PROGRESS_EARLY = 0xC95EE5CCu, PROGRESS_MIDDLE = 0xC95EE5CDu, PROGRESS_LATE = 0xC95EE5CEu;
constexpr u32 SCENE_MENU = 0x07B1D0D0u;
constexpr u32 STAGE_LAST = 11;

u32 find(CpuContext& ctx, u32 key) { return gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), key); }
bool running(u32 node) { return get(node, scene_node::running) != 0; }
// An end time of 0 (either sign) never ends; otherwise the node ends when its clock reaches it.
bool at_end(u32 node) {
    const float end = get(node, scene_node::end_time);
    return end != 0.0f && end == get(node, scene_node::time);
}
void start(CpuContext& ctx, u32 node) {
    gcall_virtual(ctx, node, scene_node::START);
    set(node, scene_node::auto_update, u8{1});
}

// Stops the slot's node when it plays, and empties the slot.
void stop_slot(CpuContext& ctx, GuestVar<u32> slot) {
    const u32 node = find(ctx, slot.get());
    if (node != 0 && running(node)) gcall_virtual(ctx, node, scene_node::STOP);
    slot.set(0u);
}
void draw_slot(CpuContext& ctx, u32 key) {
    const u32 node = find(ctx, key);
    if (node != 0 && !at_end(node)) gcall_virtual(ctx, node, scene_node::DRAW);
}
// A new key replaces the slot's scene; the slot's scene starts unless it plays already.
void restart_slot(CpuContext& ctx, GuestVar<u32> slot, u32 key) {
    if (key != slot.get()) {
        stop_slot(ctx, slot);
        slot.set(key);
    }
    const u32 node = find(ctx, slot.get());
    if (node == 0) return slot.set(0u);
    if (!running(node)) start(ctx, node);
}
// Starts the main slot's new scene and runs it on by two steps so it shows from its first frame.
void main_begin(CpuContext& ctx, float step) {
    const u32 node = find(ctx, entry::fe_scene_main_key.get());
    if (node == 0) return entry::fe_scene_main_key.set(0u);
    gcall_virtual(ctx, node, scene_node::START);
    gcall_virtual(ctx, node, scene_node::UPDATE, step);
    gcall_virtual(ctx, node, scene_node::UPDATE, step);
    set(node, scene_node::auto_update, u8{1});
}
u32 name_key(CpuContext& ctx, u32 text) { return gcall<entry::hash_path>(ctx, text); }
// Prints a command's usage; the command answers 1.
void usage(CpuContext& ctx, u32 text) {
    gcall<entry::console_printf>(ctx, text);
    ctx.v0() = 1;
}
bool flag(u32 reg) { return (reg & 0xFFu) != 0; }
}  // namespace

// a0 key: the ambient scene replaced by that key's, started even when it plays already.
GUEST_ENTRY_RULE(fe_scene_ambient_start, call fe_scene_frame_update 5)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_ambient_start) {
    const u32 key = ctx.a0();
    stop_slot(ctx, entry::fe_scene_ambient_key);
    entry::fe_scene_ambient_key.set(key);
    if (const u32 node = find(ctx, key))
        start(ctx, node);
    else
        entry::fe_scene_ambient_key.set(0u);
}
GUEST_ENTRY_RULE(fe_scene_ambient_stop, call frontend_exit 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_ambient_stop) { stop_slot(ctx, entry::fe_scene_ambient_key); }
// a0 key. The pick by progress makes it its third call of four.
GUEST_ENTRY_RULE(fe_scene_progress_start, call fe_scene_pick_by_progress 3, call fe_scene_pick_by_progress -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_progress_start) { restart_slot(ctx, entry::fe_scene_progress_key, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_progress_stop) { stop_slot(ctx, entry::fe_scene_progress_key); }
// a0 key.
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_stage_start) { restart_slot(ctx, entry::fe_scene_stage_key, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_stage_stop) { stop_slot(ctx, entry::fe_scene_stage_key); }

// a0 key, a1 the key to follow it. While a change waits, only the waiting pair is replaced and the
// playing scene goes on.
GUEST_ENTRY_RULE(fe_scene_main_play, call fe_scene_frame_update 6, call fe_scene_frame_update -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_main_play) {
    const u32 key = ctx.a0(), follow = ctx.a1();
    if (entry::fe_scene_main_pending.get() != 0) {
        entry::fe_scene_main_pending.set(key);
        entry::fe_scene_main_queued.set(follow);
        return;
    }
    gcall<entry::fe_scene_main_stop>(ctx);
    entry::fe_scene_main_key.set(key);
    entry::fe_scene_main_queued.set(0u);
    entry::fe_scene_main_pending.set(follow);
    main_begin(ctx, entry::fe_scene_play_step.get());
}
// Stops the main scene; the waiting keys stay.
GUEST_ENTRY_RULE(fe_scene_main_stop, call frontend_exit 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_main_stop) { stop_slot(ctx, entry::fe_scene_main_key); }
// The chain moves on by one: the pending scene plays, the queued one waits.
GUEST_ENTRY_RULE(fe_scene_main_advance, call fe_scene_frame_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_main_advance) {
    gcall<entry::fe_scene_main_stop>(ctx);
    entry::fe_scene_main_key.set(entry::fe_scene_main_pending.get());
    entry::fe_scene_main_pending.set(entry::fe_scene_main_queued.get());
    entry::fe_scene_main_queued.set(0u);
    main_begin(ctx, entry::fe_scene_advance_step.get());
}

// The timed scene starts again from its clock's zero.
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_timed_start) {
    gcall<entry::fe_scene_timed_stop>(ctx);
    if (const u32 node = find(ctx, name_key(ctx, entry::fe_scene_timed_name))) {
        start(ctx, node);
        entry::fe_scene_timed_clock.set(0.0f);
    }
}
// Stops the scene the timed slot ends; no slot word changes.
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_timed_stop) {
    const u32 node = find(ctx, name_key(ctx, entry::fe_scene_timed_stop_name));
    if (node != 0 && running(node)) gcall_virtual(ctx, node, scene_node::STOP);
}

// The drawers are the front-end draw's 12th to 9th calls from its end, the timed one its 4th.
GUEST_ENTRY_RULE(fe_scene_ambient_draw, call frontend_draw -12)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_ambient_draw) {
    if (const u32 key = entry::fe_scene_ambient_key.get()) draw_slot(ctx, key);
}
GUEST_ENTRY_RULE(fe_scene_stage_draw, call frontend_draw -11)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_stage_draw) { draw_slot(ctx, entry::fe_scene_stage_key.get()); }
GUEST_ENTRY_RULE(fe_scene_progress_draw, call frontend_draw -10)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_progress_draw) { draw_slot(ctx, entry::fe_scene_progress_key.get()); }
GUEST_ENTRY_RULE(fe_scene_main_draw, call frontend_draw -9)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_main_draw) { draw_slot(ctx, entry::fe_scene_main_key.get()); }
// The clock counts every drawn frame; past its limit the timed scene is stopped (on each frame
// until it is started again) and not drawn.
GUEST_ENTRY_RULE(fe_scene_timed_draw, call frontend_draw -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_timed_draw) {
    const float clock = entry::fe_scene_timed_clock.get() + entry::game_delta.get();
    entry::fe_scene_timed_clock.set(clock);
    if (clock >= entry::fe_scene_timed_limit.get()) return void(gcall<entry::fe_scene_timed_stop>(ctx));
    draw_slot(ctx, name_key(ctx, entry::fe_scene_timed_name));
}

// Once per front-end frame: the scenes advance, the ambient scene comes back where it belongs, an
// empty main chain plays the default scene and a finished main scene hands on to the next. The
// modal loop's services step makes it its fourth call.
GUEST_ENTRY_RULE(fe_scene_frame_update, call frontend_services_update 4)
GUEST_FUNCTION_ENTRY_UNKNOWN(fe_scene_frame_update) {
    gcall<entry::handler_tree_walk_all>(ctx);
    if (const u32 ambient = find(ctx, SCENE_AMBIENT); ambient != 0 && !running(ambient)) {
        if (gcall<entry::screen_current_word144>(ctx) != SCREEN_QUIET_A && gcall<entry::screen_current_word144>(ctx) != SCREEN_QUIET_B)
            gcall<entry::fe_scene_ambient_start>(ctx, SCENE_AMBIENT);
    }
    u32 main = entry::fe_scene_main_key.get();
    if (main == 0) {
        gcall<entry::fe_scene_main_play>(ctx, SCENE_DEFAULT, 0u);
        main = entry::fe_scene_main_key.get();
    }
    if (main == entry::fe_scene_main_queued.get()) {
        entry::fe_scene_main_pending.set(0u);
        entry::fe_scene_main_queued.set(0u);
    }
    if (main == entry::fe_scene_main_pending.get()) {
        entry::fe_scene_main_pending.set(entry::fe_scene_main_queued.get());
        entry::fe_scene_main_queued.set(0u);
    }
    const u32 node = find(ctx, main);
    if (node != 0 && !running(node)) gcall<entry::fe_scene_main_advance>(ctx);
}

// After a save has been read: the progress scene and the stage scene follow the saved progress.
GUEST_FUNCTION(fe_scene_pick_by_progress, 0x08AF5AEC) {
    const u32 slot = gcall<entry::session_value_table_word>(ctx, entry::save_record, gcall<entry::session_value_select>(ctx));
    const u32 p = rd32(slot);
    gcall<entry::fe_scene_progress_start>(ctx, p < 5 ? PROGRESS_EARLY : p <= 8 ? PROGRESS_MIDDLE : PROGRESS_LATE);
    const i32 stage = (i32)(p - 1u);  // the stage before the progress, never below 0
    gcall<entry::cmd_scene_choice>(ctx, (u32)(stage > 0 ? stage : 0), 0u, 0u);
}

// a0 stage value, a1 no-argument flag, a2 help flag: v0 1. The value goes through the stage
// normaliser; a stage up to 11 runs its case of the image's table, each of which plays one scene
// in the stage slot. A case entered from its table reads no register.
GUEST_REGION(cmd_scene_choice, 0x08AFA724, 0x08AFA794, 0x08AFA7AC, 0x08AFA7B8, 0x08AFA7C4, 0x08AFA7D0, 0x08AFA7DC, 0x08AFA7E8, 0x08AFA7F4, 0x08AFA800, 0x08AFA80C, 0x08AFA818, 0x08AFA824) {
    using L = cmd_scene_choice_label;
    L at = GUEST_LABEL(cmd_scene_choice);
    if (at == L::at_08AFA724) {
        if (flag(ctx.a1()) || flag(ctx.a2())) return usage(ctx, entry::scene_choice_usage);
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), ctx.a0());
        gcall<entry::fe_stage_number_normalise>(ctx, frame.at(0));
        const u32 stage = rd32(frame.at(0));
        if (stage > STAGE_LAST) return void(ctx.v0() = 1);
        at = GUEST_LABEL_AT(cmd_scene_choice, entry::fe_stage_cases, stage);
    }
    u32 key = 0;
    switch (at) {
    case L::at_08AFA724: return label_fatal(ctx, at);  // the table names the routine's own entry
    case L::at_08AFA794: key = 0xE9872EB9u; break;
    case L::at_08AFA7AC: key = 0xBDC9CF48u; break;
    case L::at_08AFA7B8: key = 0x9A458FA1u; break;
    case L::at_08AFA7C4: key = 0xCE3D38DDu; break;
    case L::at_08AFA7D0: key = 0xBDB03EC6u; break;
    case L::at_08AFA7DC: key = 0x06D6FC13u; break;
    case L::at_08AFA7E8: key = 0x0030F5BBu; break;
    case L::at_08AFA7F4: key = 0x05C2CBFEu; break;
    case L::at_08AFA800: key = 0xAD002B05u; break;
    case L::at_08AFA80C: key = 0x0037404Du; break;
    case L::at_08AFA818: key = 0x32E6C89Fu; break;
    case L::at_08AFA824: key = 0x4089E6DDu; break;
    }
    gcall<entry::fe_scene_stage_start>(ctx, key);
    ctx.v0() = 1;
}

// a0 help flag: v0 1. Opens the scene menu and notes it.
GUEST_FUNCTION(cmd_open_scene_menu, 0x08AFA830) {
    if (flag(ctx.a0())) return usage(ctx, entry::scene_menu_usage);
    gcall<entry::ui_object_open_by_key>(ctx, SCENE_MENU, 1u, 1u);
    entry::fe_scene_menu_opened.set(1);
    ctx.v0() = 1;
}

// a0 help flag: v0 1. The profile back to its defaults: the save record, the account texts, the
// save state, the scenes that follow progress, the unlock progress, and the award records built
// again over the fresh profile.
// Past its usage line (the help arm's one call), the reset's first two calls put the record's
// defaults back and then the loadouts'.
GUEST_ENTRY_RULE(save_loadouts_default, call cmd_profile_reset 3)
GUEST_FUNCTION(cmd_profile_reset, 0x08AFA888) {
    if (flag(ctx.a0())) return usage(ctx, entry::profile_reset_usage);
    gcall<entry::save_record_reset>(ctx, entry::save_record);
    gcall<entry::save_loadouts_default>(ctx, entry::save_record);
    const u32 text = entry::fe_blank_text;
    gcall<entry::console_texts_set>(ctx, text, text, text);
    gcall<entry::save_autosave_forget>(ctx);
    gcall<entry::fe_scene_pick_by_progress>(ctx);
    entry::fe_profile_reload.set(1);
    clear_unlock_tree(ctx);
    gcall<entry::award_records_reload>(ctx);
    ctx.v0() = 1;
}

// a0 value, a1 no-argument flag, a2 help flag: v0 1. Prints nothing in any case.
GUEST_FUNCTION(cmd_frontend_flag_a_set, 0x08AFA9B8) {
    if (!flag(ctx.a1()) && !flag(ctx.a2())) entry::fe_flag_a.set((u8)ctx.a0());
    ctx.v0() = 1;
}

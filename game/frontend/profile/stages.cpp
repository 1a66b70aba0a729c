// The stage games of game type 5: start one at a stage the profile has reached, start anew,
// resume or continue a saved one, unlock every stage, answer a few questions about the profile,
// find the resume slot of the saved configuration, and move the main scene between the menus.
#include <algorithm>

#include "game/toolkit/entry_rule_form.h"
#include "game/frontend/profile/profile.h"
#include "game/frontend/profile/stages.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/frontend_state.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 STAGE_GAME = 5;
constexpr u32 STAGE_MODE = 3;
constexpr i32 LATE_STAGE_FROM = 9;
constexpr u32 STAGE_SCREEN = 0x428FCC2Cu;
constexpr i32 PROGRESS_SELECTOR = 11, SAVED_SELECTOR = 12;
constexpr u32 SLOTS = 3;
constexpr u32 MAP_TYPE = 0x06219B84u, MAP_LIST = 0x4F008C3Au;
constexpr u32 LAST_MAP_COUNTER = 26;
constexpr u32 MAP_COUNTERS = 192;  // the profile's per-map counters, 12 bytes each
constexpr u32 MAP_STATS = 116;     // the profile's statistics, whose per-map entries the key is looked up in
constexpr u32 MAP_VALUE = 32;      // a map record's key
constexpr u32 RESUME_SLOT_MARKED = 7;
// The profile's record of the resume slot.
constexpr Field<u8, 3344> slot_present;
constexpr Field<u32, 3348> slot_key;
constexpr Field<u32, 3352> slot_numbering;
constexpr Field<u8, 3364> slot_marked;
constexpr Field<u8, save_rec::buffer> resume_present;
constexpr u32 FOCUS_TEXT_BYTES = 25;
constexpr u32 FOCUS_DIRECTION = 4;
constexpr u32 SESSION_VALUE = 52;  // the profile's session value the value list shows
constexpr u32 VALUE_KEYS[3] = {0xABD00B76u, 0x62448484u, 0x1370447Au};

u32 profile() { return entry::save_record; }
void usage(CpuContext& ctx, u32 text) { gcall<entry::console_printf>(ctx, text); }
u32 progress_word_at(u32 k) { return profile() + save_rec::value_table + 4 * k; }
i32 progress(CpuContext& ctx) {
    return (i32)gcall<entry::session_value_table_get>(ctx, profile(), gcall<entry::session_value_select>(ctx));
}
i32 stages() { return (i32)entry::cfg_sequence_length.get(); }

// A stage game runs on this machine alone.
void stage_session_flags() {
    entry::session_server_flag.set(1);
    entry::networked_switch.set(0);
    entry::networked_variant_b.set(0);
}

void resume_start(CpuContext& ctx) {
    gcall<entry::session_game_type_set>(ctx, STAGE_GAME);
    stage_session_flags();
    entry::remote_start_flag.set(1);
    gcall<entry::session_mode_set>(ctx, STAGE_MODE);
    entry::frontend_leave.set(1);
}

// The resumed stage of the saved game into `value`; false without saved data.
bool resumed(CpuContext& ctx, i32& value) {
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), (u32)value);
    const bool found = gcall<entry::resume_state_read>(ctx, frame.at(0)) != 0;
    value = (i32)rd32(frame.at(0));
    return found;
}

// The key of entry `n` of the image's map list, 0 without one.
u32 map_list_key(CpuContext& ctx, u32 n, bool& listed) {
    GuestFrame frame(ctx, 16);
    const u32 table = frame.at(0), value = frame.at(4);
    wr32(table, 0);
    listed = gcall<entry::registry_find>(ctx, MAP_TYPE, MAP_LIST, table) != 0;
    if (!listed) return 0;
    wr32(value + 4, 0);
    if (gcall<entry::table_get_at>(ctx, rd32(table), n, value) == 0) return 0;
    return rd32(value + 4);
}
}  // namespace

GUEST_FUNCTION_DIRECT(fe_stage_number_normalise) {
    const u32 at = ctx.a0();
    i32 n = (i32)rd32(at);
    if (n == PROGRESS_SELECTOR) {
        n = progress(ctx) - 1;
        if (n == -1) return wr32(at, 0);
        wr32(at, (u32)n);
    }
    if (n == SAVED_SELECTOR) {
        i32 value = n;
        n = resumed(ctx, value) ? (value != 0 ? value - 1 : 0) : 0;
        wr32(at, (u32)n);
    }
}

// a0 stage, a1 no-argument flag, a2 usage flag; v0 1. A stage past the profile's progress does
// not start (the first one does on a fresh profile).
GUEST_FUNCTION(fe_stage_start, 0x08AF7E4C) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_stage_start);
        return void(ctx.v0() = 1);
    }
    const i32 n = (i32)ctx.a0();
    const i32 p = progress(ctx);
    if (n <= p || (n == 1 && p == 0)) {
        gcall<entry::ui_object_show>(ctx, STAGE_SCREEN, 1u);
        gcall<entry::session_game_type_set>(ctx, STAGE_GAME);
        gcall<entry::cfg_sequence_queue_from>(ctx, (u32)n);
        stage_session_flags();
        if (const u32 e = gcall<entry::rotation_entry_get>(ctx, 0u); e != 0) {
            gcall<entry::cfg_record_select>(ctx, rd32(e));
            gcall<entry::session_mode_set>(ctx, STAGE_MODE);
            entry::frontend_leave.set(1);
            entry::cfg_name_flag.set(n >= LATE_STAGE_FROM ? 1 : 0);
        }
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_stage_new, 0x08AF7DC8) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_stage_start);
        return void(ctx.v0() = 1);
    }
    if (progress(ctx) == 0) {
        gcall<entry::ui_object_show>(ctx, gcall<entry::screen_current_word144>(ctx), 1u);
        gcall<entry::fe_stage_start>(ctx, 0u, 0u, 0u);
    }
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_stage_resume, 0x08AF7F64) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_stage_resume);
        return void(ctx.v0() = 1);
    }
    if (get(profile(), resume_present) != 0) {
        gcall<entry::rotation_clear>(ctx);
        resume_start(ctx);
    }
    ctx.v0() = 1;
}

// Past its usage line, the continue asks for the saved resume data first.
GUEST_ENTRY_RULE(resume_state_read, call fe_stage_continue 2)
// v0 1 when a game was resumed or started.
GUEST_FUNCTION(fe_stage_continue, 0x08AF8008) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_stage_resume);
        return void(ctx.v0() = 1);
    }
    i32 r = 0;
    u32 started = 0;
    if (resumed(ctx, r)) {
        const i32 p = progress(ctx);
        if (r == p || (p == 0 && r == 1)) {
            gcall<entry::rotation_clear>(ctx);
            resume_start(ctx);
            started = 1;
        } else if (p != 0 && (u32)p < (u32)stages()) {
            gcall<entry::fe_stage_start>(ctx, (u32)p, 0u, 0u);
            started = 1;
        }
    }
    ctx.v0() = started;
}

GUEST_FUNCTION(fe_stages_unlock_all, 0x08AFAB70) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_stages_unlock_all);
        return void(ctx.v0() = 1);
    }
    const u32 last = (u32)(stages() - 1);
    for (u32 k = 0; k < SLOTS; ++k) {
        if (rd32(progress_word_at(k)) != last || get(profile(), save_rec::dirty) != 0) set(profile(), save_rec::dirty, u8{1});
        wr32(progress_word_at(k), last);
    }
    ctx.v0() = 1;
}

// a0 entry of the image's map list: prints whether that map has been played. The counter index
// is compared unsigned, so a negative one reads no counter before the table.
GUEST_FUNCTION(fe_map_played_query, 0x08AFAE28) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_map_played);
        return void(ctx.v0() = 1);
    }
    bool listed = false;
    const u32 key = map_list_key(ctx, ctx.a0(), listed);
    const u32 record = gcall<entry::cfg_record_find>(ctx, key, 1u);
    bool played = false;
    if (record != 0) {
        const u32 i = gcall<entry::stat_entry_find>(ctx, profile() + MAP_STATS, rd32(record + MAP_VALUE));
        played = i <= LAST_MAP_COUNTER && (i32)rd32(profile() + MAP_COUNTERS + 12 * i) >= 1;
    }
    gcall<entry::console_printf>(ctx, played ? u32{entry::fe_answer_yes} : u32{entry::fe_answer_no});
    ctx.v0() = 1;
}

// Prints the first answer while the front end runs its forced table, the second otherwise.
GUEST_FUNCTION(fe_frontend_active_query, 0x08AFAF24) {
    if (!fe_cmd::set(ctx.a0()))
        gcall<entry::console_printf>(ctx, entry::default_table_forced.get() != 0 ? u32{entry::fe_answer_no} : u32{entry::fe_answer_yes});
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_resume_slot_set, 0x08AFACBC) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_resume_slot_set);
    else entry::fe_resume_slot.set((i32)ctx.a0());
    ctx.v0() = 1;
}

// The resume slot of the configuration the profile saved: 7 when marked so, else the place of
// its key among the first three candidates of the image's map list (counted from 1), else 0.
GUEST_FUNCTION(fe_resume_slot_from_save, 0x08AFAD04) {
    if (fe_cmd::set(ctx.a0())) {
        usage(ctx, entry::fe_usage_resume_slot_from_save);
        return void(ctx.v0() = 1);
    }
    ctx.v0() = 1;
    entry::fe_resume_slot.set(0);
    const u32 r = profile();
    if (get(r, slot_present) == 0) return;
    if (get(r, slot_marked) != 0) return entry::fe_resume_slot.set((i32)RESUME_SLOT_MARKED);
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 c = get(r, slot_numbering) == 0 ? i : entry::fe_resume_numbering_base.get() + i;
        bool listed = false;
        const u32 key = map_list_key(ctx, c, listed);
        if (!listed) return;
        if (key != 0 && key == get(r, slot_key)) return entry::fe_resume_slot.set((i32)(c + 1));
    }
    ctx.v0() = 1;
}

// a0 direction 0..4: plays the main scene pair that leads from the current scene that way.
GUEST_FUNCTION(fe_screen_navigate, 0x08AFA3CC) {
    if (fe_cmd::usage_or_missing(ctx)) {
        usage(ctx, entry::fe_usage_screen_navigate);
        return void(ctx.v0() = 1);
    }
    struct Pair {
        u32 scene, then;
    };
    struct Row {
        u32 from[4];
        Pair to[4];  // directions 1 to 4; a zero scene plays nothing
    };
    static constexpr Row ROWS[] = {
        {{0xADF0E21Bu, 0xAB2AB5CCu, 0xE1AB6AF1u, 0},
         {{0x104F9924u, 0x2673DD1Bu}, {0, 0}, {0x103E339Fu, 0x1E12D76Du}, {0xB41A0BD7u, 0x3F8D3DA3u}}},
        {{0x3F8D3DA3u, 0x13950844u, 0, 0}, {{0xB23EAE9Cu, 0x2673DD1Bu}, {0x8E251BA7u, 0xADF0E21Bu}, {0, 0}, {0, 0}}},
        {{0x103E339Fu, 0x1E12D76Du, 0xE4A95652u, 0}, {{0xA46C4E12u, 0x2673DD1Bu}, {0xE1AB6AF1u, 0xADF0E21Bu}, {0, 0}, {0, 0}}},
        {{0xDF20C89Fu, 0xA46C4E12u, 0x2673DD1Bu, 0x104F9924u},
         {{0, 0}, {0xAB2AB5CCu, 0xADF0E21Bu}, {0xE4A95652u, 0x1E12D76Du}, {0x13950844u, 0x3F8D3DA3u}}},
    };
    // The answer is 1 whatever the scene calls leave in v0.
    const u32 g = ctx.a0();
    if (g == 0) {
        gcall<entry::fe_scene_timed_start>(ctx);
        gcall<entry::fe_scene_main_play>(ctx, 0xDF20C89Fu, 0x2673DD1Bu);
    } else if (g <= 4) {
        const u32 w = entry::fe_scene_main_pending.get() != 0 ? entry::fe_scene_main_pending.get() : entry::fe_scene_main_key.get();
        const Pair* to = nullptr;
        for (const Row& row : ROWS)
            for (const u32 from : row.from)
                if (to == nullptr && from != 0 && from == w) to = &row.to[g - 1];
        if (to != nullptr && to->scene != 0) gcall<entry::fe_scene_main_play>(ctx, to->scene, to->then);
    }
    ctx.v0() = 1;
}

// Moves the main scene on and gives the current screen's focus to the stage the profile has
// reached (its widget is named by the stage number); with two or more local players a fresh
// profile focuses the first stage.
GUEST_FUNCTION(fe_stage_focus, 0x08AFAA2C) {
    ctx.v0() = 1;
    if (fe_cmd::set(ctx.a0())) return;
    gcall<entry::fe_screen_navigate>(ctx, FOCUS_DIRECTION, 0u, 0u);
    const u32 reached = (u32)progress(ctx);
    u32 k = std::min(reached, (u32)(stages() - 1));
    if (k == 0) k = entry::local_player_count.get() >= 2 ? 1u : 0u;
    if (const u32 screen = gcall<entry::screen_current_get>(ctx); screen != 0) {
        GuestFrame frame(ctx, 32);
        const u32 text = frame.at(0);
        gcall<entry::text_printf>(ctx, text, u32{entry::fe_stage_focus_format}, FOCUS_TEXT_BYTES, 1u, k);
        const u32 w = gcall<entry::widget_find_by_key>(ctx, screen, gcall<entry::hash_path>(ctx, text));
        if (w != 0) gcall<entry::ui_object_pending_focus_set>(ctx, screen, get(w, widget::id));
    }
    gcall<entry::session_value_table_apply>(ctx);
    ctx.v0() = 1;
}

// Selects in the current screen the child that shows the profile's session value; v0 0 without
// a current screen.
GUEST_FUNCTION(fe_screen_value_text, 0x08AFA034) {
    if (fe_cmd::set(ctx.a0())) return void(ctx.v0() = 1);
    const u32 screen = gcall<entry::screen_current_get>(ctx);
    if (screen == 0) return void(ctx.v0() = 0);
    const u32 v = rd32(profile() + SESSION_VALUE);
    gcall<entry::ui_object_default_focus_set>(ctx, screen, VALUE_KEYS[v < 2 ? v : 2]);
    ctx.v0() = 1;
}

// The current screen shown anew.
GUEST_FUNCTION(fe_screen_word_apply, 0x08AFA158) {
    if (fe_cmd::set(ctx.a0())) usage(ctx, entry::fe_usage_screen_word_apply);
    else gcall<entry::ui_screen_show>(ctx, gcall<entry::screen_current_word144>(ctx));
    ctx.v0() = 1;
}

// The usage line, the stage's date text and the line that prints it: the middle one of three.
GUEST_ENTRY_RULE(stage_date_text, call fe_value_describe 2, call fe_value_describe -2)
// a0 stage number: its date text and the image's word, printed.
GUEST_FUNCTION(fe_value_describe, 0x08AFA0F4) {
    if (fe_cmd::usage_or_missing(ctx)) {
        gcall<entry::console_output>(ctx, u32{entry::fe_usage_value_describe});
        return void(ctx.v0() = 1);
    }
    const u32 text = gcall<entry::stage_date_text>(ctx, ctx.a0());
    gcall<entry::console_output>(ctx, u32{entry::fe_value_describe_format}, text, entry::fe_value_describe_word.get());
    ctx.v0() = 1;
}

// The usage line on one arm, the load on the other: the second and last call.
GUEST_ENTRY_RULE(named_resource_load, call fe_resource_load_by_name 2, call fe_resource_load_by_name -1)
// a0 name (8-bit): that resource file loaded with the profile's byte and the image's value.
GUEST_FUNCTION(fe_resource_load_by_name, 0x08AFAB1C) {
    if (fe_cmd::usage_or_missing(ctx)) usage(ctx, entry::fe_usage_resource_load);
    else gcall<entry::named_resource_load>(ctx, ctx.a0(), (u32)entry::movie_trigger_byte.get(), entry::fe_resource_load_value.get());
    ctx.v0() = 1;
}

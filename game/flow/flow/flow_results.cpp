// The results state's enter routine (what the next round will be, the results overlay and how
// long it stays up, the story path that stores progress and ends in a movie) and the shared movie
// interlude that the flow, the hub and the front end play through.
//
// Nothing says what the registers hold at the two routines' inner labels: entering there is fatal.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/flow/catalogue/entries.h"
#include "game/session/online/entries.h"

namespace {
constexpr i32 GAME_TYPE_STORY = 5;
constexpr i32 TOP_MODE_TITLE = 4;
constexpr u32 NO_VALUE = 999;
constexpr u32 NEXT_MODE_PARAM = 0xA5A617FEu;
constexpr u32 MOVIE_FILE_NAME_BYTES = 42;
constexpr u32 BLANK_FRAMES = 3;

namespace roundres {
constexpr Field<u8, 20> local_won;
constexpr Field<u8, 21> stored_by_request;
}  // namespace roundres
namespace cfgrec {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 8> params;
constexpr Field<u32, 32> key;
}  // namespace cfgrec
namespace saverec {
constexpr Field<u8, 6> dirty;
constexpr Field<u32, 3112> story_progress;
}  // namespace saverec

bool hosting() { return entry::net_host_handler.get() != 0; }

// The story path: progress goes into the save record (marked dirty when it changes), then the
// story movie plays and the game returns to the title.
void story_step(CpuContext& ctx) {
    gcall<entry::round_reset>(ctx);
    const u32 rec = entry::save_record;
    const u32 slot = gcall<entry::session_value_table_word>(ctx, rec, gcall<entry::session_value_select>(ctx));
    const u32 progress = entry::cfg_sequence_length.get();
    if (rd32(slot) != progress) set(rec, saverec::dirty, (u8)1);
    wr32(slot, progress);
    const bool dirty = get(rec, saverec::dirty) != 0 || get(rec, saverec::story_progress) != progress;
    set(rec, saverec::dirty, (u8)(dirty ? 1 : 0));
    set(rec, saverec::story_progress, progress);
    gcall<entry::movie_show>(ctx, entry::story_movie_name, 0u, 1u, entry::story_movie_param.get());
    entry::top_mode_request.set(TOP_MODE_TITLE);
}

u64 as_double(float f) { return std::bit_cast<u64>(f32_to_f64(f)); }

// One black frame over the whole screen with the shared sprite.
void blank_frame(CpuContext& ctx) {
    gcall<entry::draw2d_begin>(ctx);
    const u32 s = entry::backdrop_quad;
    const float uv = entry::movie_time_scale.get();
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, 0.0f, 0.0f, uv, uv);
    set(s, spr::first_colour, 0xFF000000u);
    set(s, spr::texture, -1);
    gcall<entry::sprite2d_set_rect>(ctx, s, 0.0f, 0.0f, i32_to_f32(entry::screen_width.get()),
                                    i32_to_f32(entry::screen_height.get()));
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
    gcall<entry::draw2d_end>(ctx);
}
}  // namespace

GUEST_REGION(flow_results_enter, 0x089DD284, 0x089DD350, 0x089DD374, 0x089DD3A8, 0x089DD3AC, 0x089DD41C) {
    using L = flow_results_enter_label;
    const u32 result = entry::round_result;
    switch (const L at = GUEST_LABEL(flow_results_enter)) {
    case L::at_089DD350:
    case L::at_089DD374:
    case L::at_089DD3A8:
    case L::at_089DD3AC:
    case L::at_089DD41C:
        label_fatal(ctx, at);
    case L::at_089DD284:
        break;
    }
        const bool overlay = get(result, roundres::stored_by_request) == 0 && entry::session_game_type.get() != GAME_TYPE_STORY;
        entry::results_overlay.set(overlay ? 1 : 0);
        entry::flow_timer.set(overlay ? entry::results_display_time.get() : 0.0f);
        entry::option_switch_b.set(1);
        gcall<entry::ui_entries_open_matching>(ctx);
        if (!hosting()) goto overlay;
        if (entry::flow_abort_flag.get() == 0) {
            const bool by_request = get(result, roundres::stored_by_request) != 0;
            const u32 record = entry::cfg_record_current.get();
            if (entry::game_type.get() == GAME_TYPE_STORY) {
                if (by_request) {
                    if (record != 0) gcall<entry::mode_flags_set>(ctx, gcall<entry::cfg_record_next_mode>(ctx, record));
                } else if (get(result, roundres::local_won) != 0) {
                    // record is the round's own record here; the guest reads it without a test.
                    if (get(record, cfgrec::key) != entry::cfg_sequence_last.get()) {
                        gcall<entry::rotation_advance>(ctx, 1u);
                    } else {
                        goto story;
                    }
                }
            } else if (!by_request) {
                gcall<entry::rotation_advance>(ctx, 1u);
            } else if (gcall<entry::has_local_authority>(ctx, (u32)entry::session_game_type.get()) != 0) {
                gcall<entry::mode_flags_set>(ctx, 0u);
            }
        }
    entry::flow_abort_flag.set(0);
    gcall<entry::match_end_notice_send>(ctx, NO_VALUE);
overlay:
    if (entry::flow_timer.get() > 0.0f) {
        gcall<entry::ui_reset>(ctx);
        gcall<entry::overlay_screen_open>(ctx);
    }
    if (entry::cfg_record_current.get() != 0) {
        gcall<entry::console_printf>(ctx, entry::results_line_record_format, get(entry::cfg_record_current.get(), cfgrec::tag),
                                     as_double(entry::flow_timer.get()));
        return;
    }
    gcall<entry::console_printf>(ctx, entry::results_line_format, as_double(entry::flow_timer.get()));
    return;
story:
    story_step(ctx);
}

// Arguments: the movie's name, whether its resource file is loaded first, and two values for the player.
// The time scale found on entry is back in place when the routine returns, whether the movie played
// or not.
GUEST_REGION(movie_show, 0x089E085C, 0x089E08B4, 0x089E0974, 0x089E0978, 0x089E0990) {
    using L = movie_show_label;
    switch (const L at = GUEST_LABEL(movie_show)) {
    case L::at_089E085C:
        break;
    case L::at_089E08B4:
    case L::at_089E0974:
    case L::at_089E0978:
    case L::at_089E0990:
        label_fatal(ctx, at);
    }
    const u32 name = ctx.a0();
    u32 load = ctx.a1() & 0xFF;
    const u32 passed = ctx.a2();
    const float f = ctx.getf(12);
    if (entry::hub_active.get() != 0 && gcall<entry::turn_mode_new_campaign_clear>(ctx) == 0) return;
    const float kept_scale = entry::paused.get() != 0 ? 0.0f : entry::time_scale.get();
    entry::time_scale.set(entry::movie_time_scale.get());
    gcall<entry::sound_pause_hold>(ctx, 1u);
    gcall<entry::sound_movie_begin>(ctx, 0u);  // a plain suspension: the music is paused, not stopped
    for (u32 i = 0; i < BLANK_FRAMES; ++i) blank_frame(ctx);
    if (load != 0) {
        gcall<entry::resource_noop>(ctx);
        GuestFrame text(ctx, MOVIE_FILE_NAME_BYTES + 2);
        gcall<entry::text_printf>(ctx, text.at(0), entry::movie_resource_format, MOVIE_FILE_NAME_BYTES, 1u, name);
        if (gcall<entry::path_build_and_test>(ctx, text.at(0)) != 0)
            gcall<entry::resource_file_load>(ctx, text.at(0), 0u);
        else
            load = 0;
    }
    gcall<entry::movie_play_by_name>(ctx, name, load, passed, f);
    if (load != 0) gcall<entry::subtitle_table_clear>(ctx);
    gcall<entry::sound_movie_end>(ctx);
    gcall<entry::sound_pause_release>(ctx);
    entry::time_scale.set(kept_scale);
}

// a0 = configuration record; v0 = the game mode its definition names for the next round (0 when none).
GUEST_FUNCTION(cfg_record_next_mode, 0x089E9014) {
    ctx.v0() = gcall<entry::param_get_word>(ctx, get(ctx.a0(), cfgrec::params), NEXT_MODE_PARAM, 0u);
}

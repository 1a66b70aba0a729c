// The services the game flow runs at its start, every frame and at its end, the render code's
// scratch block, the initial render view, playing a movie by its base name, and the empty hooks
// other subsystems call into this layer.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlib/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"

// ---- Colour constants of the small service files -----------------------------------------------
// Three colours of four floats each at `base`, scaled by the file's float in the image. The
// alpha of the third colour is left as it is (0 from the image).
void service_colours_make(u32 base, float scale) {
    const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f}, {255.0f, 255.0f, 255.0f, 0.0f}};
    for (u32 k = 0; k < 3; ++k) {
        const u32 colour = base + 16u * k;
        const u32 parts = k == 2 ? 3u : 4u;
        for (u32 i = 0; i < parts; ++i) wrf(colour + 4u * i, c[k][i] * scale);
    }
}

GUEST_STATIC_INIT(services_statics) {
    if (construct) service_colours_make(entry::colours_services, entry::colour_scale_services.get());
}

GUEST_STATIC_INIT(movie_name_statics) {
    if (construct) service_colours_make(entry::colours_movie_name, entry::colour_scale_movie_name.get());
}

// ---- Start and end ------------------------------------------------------------------------------
namespace {
constexpr u32 TITLE_GROUP_HASH = 0x8F1639D0u;
constexpr u32 TITLE_ITEM_HASH = 0xDA15B1B6u;
constexpr u32 DIALOG_RECORD_START = 0x30C30867u;
}  // namespace

GUEST_FUNCTION(app_load_base_data, 0x08B5A704) {
    gcall<entry::idmap_load>(ctx, entry::base_idmap_name_a, 1u);
    gcall<entry::idmap_load>(ctx, entry::base_idmap_name_b, 1u);
    gcall<entry::resource_file_load_default>(ctx, entry::base_resource_name);
}

GUEST_FUNCTION(app_start, 0x08B5A64C) {
    gcall<entry::netlib_worker_start>(ctx);
    // The render code reaches the scratch block only through these two words.
    entry::render_scratch_acquire_word.set(entry::scratch_buffer_acquire.addr);
    entry::render_scratch_trim_word.set(entry::scratch_buffer_trim.addr);
    gcall<entry::app_load_base_data>(ctx);
    gcall<entry::input_glyph_table_refresh>(ctx);
    const u32 title = gcall<entry::named_table_lookup>(ctx, TITLE_GROUP_HASH, TITLE_ITEM_HASH);
    gcall<entry::sysdlg_init>(ctx, title);
    entry::sysdlg_title_record.set(DIALOG_RECORD_START);

    // Seed the second generator from the real-time clock, or from the system timer when the
    // clock cannot be read. Its two words are always each other's complement.
    GuestFrame frame(ctx, 8);
    const u32 r = gsyscall<sys::sceRtcGetCurrentTick>(ctx, frame.at(0));
    const u32 t = (i32)r >= 0 ? rd32(frame.at(0)) : gsyscall<sys::sceKernelGetSystemTimeLow>(ctx);
    wr32(entry::rng_second, ~t);
    wr32(entry::rng_second + 4u, t);
}

GUEST_FUNCTION(app_end, 0x08B5A770) {
    entry::net_watchdog_run.set(0);  // stops the network library's connect watchdog
    gcall<entry::sysdlg_release_files>(ctx);
}

// ---- Scratch block of the render code -------------------------------------------------------------
namespace {
u32 scratch_needed(CpuContext& ctx, u32 asked) {
    const u32 configured = gcall<entry::cfg_record_mode_option>(ctx, entry::cfg_record_current.get());
    return asked > configured ? asked : configured;
}
}  // namespace

GUEST_FUNCTION(scratch_buffer_release, 0x08B5A4D4) {
    gcall<entry::mem_free_and_null_t1>(ctx, entry::scratch_block.addr);
    entry::scratch_block.set(0);
    entry::scratch_capacity.set(0);
}

// a0 = the size asked for; v0 = a block of at least the larger of that and the configured size.
// A block that is kept is cleared; a new one is not.
GUEST_FUNCTION(scratch_buffer_acquire, 0x08B5A508) {
    const u32 n = scratch_needed(ctx, ctx.a0());
    if (entry::scratch_block.get() != 0 && entry::scratch_capacity.get() < n) gcall<entry::scratch_buffer_release>(ctx);
    const u32 block = entry::scratch_block.get();
    if (block != 0) {
        gcall<entry::vfpu_block_fill>(ctx, block, 0u, entry::scratch_capacity.get());
        return void(ctx.v0() = block);
    }
    if (n == 0) return void(ctx.v0() = 0);
    gcall<entry::array_alloc_u8>(ctx, entry::scratch_block.addr, n);
    entry::scratch_capacity.set(n);
    ctx.v0() = entry::scratch_block.get();
}

GUEST_FUNCTION(scratch_buffer_trim, 0x08B5A5E0) {
    const u32 state = entry::flow_scratch_state.get();
    // The capacity is compared with the size that the current record asks for, read after it.
    const auto size_differs = [&] {
        const u32 capacity = entry::scratch_capacity.get();
        return capacity != gcall<entry::cfg_record_mode_option>(ctx, entry::cfg_record_current.get());
    };
    if (state == 0 || state == 3 || size_differs()) gcall<entry::scratch_buffer_release>(ctx);
}

// ---- Every frame -----------------------------------------------------------------------------------
GUEST_FUNCTION(frame_cap_update, 0x08B5A744) {
    entry::frame_rate_cap.set(entry::frame_cap_enabled.get() != 0 ? entry::frame_cap_fps.get() : 0.0f);
}

// ---- Initial render view (the engine's first start-up stage runs it) -------------------------------
GUEST_FUNCTION(view_defaults_init, 0x08B5A79C) {
    const float c = entry::view_init_corner.get();
    const float d = entry::view_init_scale.get();
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), c);
    wrf(frame.at(4), c);
    wrf(frame.at(8), 0.0f);
    wrf(frame.at(12), 0.0f);
    gcall<entry::render_ctx_set_aspect_scale>(ctx, d);
    gcall<entry::render_ctx_set_words60>(ctx, frame.at(0));
    gcall<entry::render_ctx_set_aspect_scale>(ctx, d);
    gcall<entry::render_ctx_build_view>(ctx, entry::view_init_build.get(), c);
}

// The power-resume hook: the game flow refreshes the message it shows (a lost connection's
// message replaces it); v0 is what that step leaves.
GUEST_FUNCTION(resume_hook, 0x08B5A924) { ctx.v0() = gcall<entry::flow_message_refresh>(ctx); }

// ---- Movie by base name ------------------------------------------------------------------------------
namespace {
constexpr u32 MOVIE_NAME_SIZE = 37;
}

// a0 base name, a1 overlay byte, a2 byte handed on, f12 seconds before a skip is allowed. Plays
// the language's own file when the disc has one, else the plain file with the language's
// sound and picture streams (languages 1 to 4).
GUEST_FUNCTION(movie_play_by_name, 0x08B5A940) {
    const u32 base = ctx.a0();
    const bool overlay = (ctx.a1() & 0xFFu) != 0;
    const u32 passed = ctx.a2() & 0xFFu;
    const float skip_after = ctx.getf(12);
    // operator new never returns 0 here (a failed allocation is fatal), so the game's early
    // return for that case is left out.
    const u32 name = gcall<entry::cxx_operator_new_array>(ctx, MOVIE_NAME_SIZE);
    gcall<entry::text_printf>(ctx, name, entry::movie_name_format_lang, MOVIE_NAME_SIZE, 1u,
                              gcall<entry::language_suffix_get>(ctx), base);
    u32 audio = 0, video = 0;
    if (gcall<entry::path_build_and_test>(ctx, name) == 0) {
        gcall<entry::text_printf>(ctx, name, entry::movie_name_format_plain, MOVIE_NAME_SIZE, 1u, base);
        const u32 lang = gcall<entry::language_index_get>(ctx);
        if (lang >= 1 && lang <= 4) audio = video = lang;
    }
    if (gcall<entry::path_build_and_test>(ctx, name) != 0) {
        const u32 frame_hook = overlay ? entry::movie_frame_overlay.addr : 0u;
        const float sound = entry::movie_sound_level.get() * entry::movie_sound_factor.get();
        gcall<entry::movie_play>(ctx, name, audio, video, frame_hook, passed, skip_after, sound);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, name);
}

// ---- Empty hooks --------------------------------------------------------------------------------------
// Kept for their callers (level start, engine init, text formatting, clock, input frame, suspend).
GUEST_FUNCTION(level_start_hook, 0x08B5A794) {}
GUEST_FUNCTION(platform_time_init, 0x08B5A80C) {}
GUEST_FUNCTION(platform_empty_a, 0x08B5A8F4) {}
GUEST_FUNCTION(platform_empty_b, 0x08B5A8FC) {}
GUEST_FUNCTION(platform_input_init, 0x08B5A904) {}
GUEST_FUNCTION(platform_input_shutdown, 0x08B5A90C) {}
GUEST_FUNCTION(platform_input_update, 0x08B5A914) {}
GUEST_FUNCTION(suspend_hook, 0x08B5A91C) {}

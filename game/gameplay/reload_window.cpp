// The reload window: while a level file is parsed normally, where its stretch from the "SMSG"
// chunk to the "cspn" chunk lies; when the same level is loaded again in the same game mode, the
// parse jumps to the stretch's start, shows the load's progress chunk by chunk and stops after
// "cspn".
#include "game/engine/engine.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"

namespace {
// The level configuration record's word that names the level.
constexpr Field<u32, 32> CFG_LEVEL;
constexpr VOff PROGRESS_SET = 0xC_vb;

u32 current_level() {
    const u32 cfg = entry::cfg_record_current.get();
    return cfg != 0 ? get(cfg, CFG_LEVEL) : 0u;
}

u32 stream_position(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, stream_slot::tell); }

bool window_enabled() { return entry::loaded_level_flag.get() != 0; }

// The share of the window read so far, from the progress base up, kept within [0, the bound]
// (an empty window's infinity or NaN included).
float window_progress(u32 position) {
    const u32 start = entry::reload_window_start.get();
    const float done = u32_to_f32(position - start);
    const float span = u32_to_f32(entry::reload_window_end.get() - start);
    float p = entry::reload_progress_base.get() + done / span;
    if (!(p >= 0.0f)) p = 0.0f;
    const float top = entry::reload_progress_max.get();
    if (p > top) p = top;
    return p;
}
}  // namespace

// v0 1 when the recorded window belongs to the level about to be loaded in the current mode.
GUEST_FUNCTION(loaded_level_matches, 0x089DA484) {
    bool valid = entry::loaded_level_key.get() == current_level() && entry::reload_window_start.get() != 0 &&
                 entry::reload_window_end.get() != 0;
    if (valid) {
        // The current mode, then the mode the window was recorded in.
        const u32 mode = gcall<entry::mode_flags_get>(ctx);
        valid = mode == entry::reload_window_mode.get();
    }
    ctx.v0() = valid ? 1u : 0u;
}

// v0 1 when the window was recorded for the level of the current configuration.
GUEST_FUNCTION_ENTRY_UNKNOWN(reload_level_matches) { ctx.v0() = entry::loaded_level_key.get() == current_level() ? 1u : 0u; }

// a0 flag byte: 0 stops using the window; 1 uses it when it is valid.
GUEST_FUNCTION_ENTRY_UNKNOWN(reload_window_enable) {
    const bool on = (ctx.a0() & 0xFFu) != 0 && gcall<entry::loaded_level_matches>(ctx) != 0;
    entry::loaded_level_flag.set(on ? 1 : 0);
}

// a0 loader stream, before the file's first chunk: with the window in use, moves to its start.
GUEST_FUNCTION(resource_file_begin_callback, 0x089DA26C) {
    const u32 s = ctx.a0();
    if (!window_enabled()) return;
    const u32 start = entry::reload_window_start.get();
    const u32 pos = stream_position(ctx, s);
    gcall_virtual(ctx, s, stream_slot::skip, start - pos);
}

// a0 loader stream, after each chunk: v0 0 stops the parse. Recording, "SMSG" starts a window
// (for this level and mode) and "cspn" ends it; reloading, "cspn" stops and every other chunk
// moves the progress bar.
GUEST_FUNCTION(resource_chunk_end_callback, 0x089DA2D0) {
    const u32 s = ctx.a0();
    const u32 tag = entry::current_chunk_tag.get();
    if (!window_enabled()) {
        if (tag == chunk_tag("SMSG")) {
            entry::reload_window_start.set(stream_position(ctx, s));
            entry::loaded_level_key.set(current_level());
            entry::reload_window_mode.set(gcall<entry::mode_flags_get>(ctx));
            entry::reload_window_end.set(0);
        } else if (tag == chunk_tag("cspn")) {
            entry::reload_window_end.set(stream_position(ctx, s));
        }
        return void(ctx.v0() = 1);
    }
    if (tag == chunk_tag("cspn")) return void(ctx.v0() = 0);
    gcall_virtual(ctx, entry::load_progress_bar, PROGRESS_SET, window_progress(stream_position(ctx, s)));
    ctx.v0() = 1;
}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(reload_window_statics) {
    if (construct) store_scaled_colours(entry::reload_window_colours, entry::reload_window_colour_scale);
}

// The resource-file frame: opening a file through the platform's file table, the signature
// check, the loop that hands chunk after chunk to chunk_dispatch, the three hooks other modules
// use to watch the chunks go by, the abort request, and the loading-progress display that is
// redrawn while the outermost file is read.
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<float, 4> display_value;  // of the progress display: where the bar stands now

bool stream_failed(u32 s) { return get(s, stream_base::chunk_state) == (i32)ChunkState::failed; }
}  // namespace

// a0 path, a1 flag (passed on to the file table, which does nothing with it): v0 = 1 when the
// file opened and its signature matched, whatever became of its chunks.
GUEST_FUNCTION(resource_file_load, 0x0883C114) {
    const u32 path = ctx.a0(), flag = ctx.a1() != 0 ? 1u : 0u;
    if (path == 0) return void(ctx.v0() = 0);
    const i32 depth = loader_depth() + 1;
    loader_depth_set(depth);
    const u32 display = entry::progress_display.get();
    if (depth == 0 && display != 0) entry::progress_start.set(get(display, display_value));
    const u32 handle = gcall<entry::file_open>(ctx, path, flag);
    if (handle == 0xFFFFFFFFu) {
        loader_depth_set(depth - 1);
        return void(ctx.v0() = 0);
    }
    const u32 result = gcall<entry::chunk_file_parse>(ctx, handle);
    gcall<entry::file_close>(ctx, handle, flag);
    loader_depth_set(loader_depth() - 1);
    ctx.v0() = result;
}

GUEST_FUNCTION(resource_file_load_default, 0x0883C08C) { ctx.v0() = gcall<entry::resource_file_load>(ctx, ctx.a0(), 0u); }

// a0 open handle: runs the chunk loop over it; v0 = 1 when the signature matched.
GUEST_ENTRY_RULE(chunk_file_parse, call resource_file_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(chunk_file_parse) {
    const u32 handle = ctx.a0();
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();
    if (gcall<entry::loader_stream_check_signature>(ctx, s) == 0) return void(ctx.v0() = 0);
    if (entry::chunk_loop_count.get() == 0) entry::load_abort_flag.set(0);
    entry::chunk_loop_count.set(entry::chunk_loop_count.get() + 1);
    if (const u32 hook = entry::file_begin_hook.get(); hook != 0) gcall_addr(ctx, hook, s);
    for (;;) {
        bool go_on = gcall<entry::chunk_dispatch>(ctx, s) != 0;
        // Only bit 0 of the chunk-end hook's answer counts; it also runs after the final dispatch.
        if (const u32 hook = entry::chunk_end_hook.get(); hook != 0) {
            const bool hook_on = (gcall_addr(ctx, hook, s) & 1u) != 0;
            go_on = go_on && hook_on;
        }
        if (entry::progress_display.get() != 0 && loader_depth() == 0)
            gcall<entry::progress_update_from_handle>(ctx, handle);
        if (!go_on || entry::load_abort_flag.get() != 0) break;
    }
    const i32 loops = entry::chunk_loop_count.get() - 1;
    entry::chunk_loop_count.set(loops);
    if (loops == 0) entry::load_abort_flag.set(0);
    if (entry::progress_display.get() != 0 && loader_depth() == 0)
        gcall<entry::progress_update_from_handle>(ctx, handle);
    // The caller is told the file loaded even when its stream failed part-way; say so here.
    if (stream_failed(s)) {
        char name[256] = {};
        if (const u32 at = gcall<entry::file_name>(ctx, handle); at != 0) guest_read_cstr(at, name, sizeof name);
        log_printf("resources: chunk list of '%s' ended early at byte %u", LogText(name).c_str(),
                   gcall<entry::file_position>(ctx, handle));
    }
    ctx.v0() = 1;
}

// a0 hook (0 for none): the routine that sees every chunk whose tag the table does not know.
GUEST_FUNCTION(unknown_chunk_hook_set, 0x0883C080) {
    entry::unknown_chunk_hook.set(ctx.a0());
    ctx.v0() = ctx.a0();
}

// a0 display object, a1 draw callback (0 for none), f12 the value shown at the end of the file.
GUEST_FUNCTION(progress_display_set, 0x0883C0D8) {
    const u32 display = ctx.a0();
    entry::progress_start.set(get(display, display_value));
    entry::progress_end.set(ctx.getf(12));
    entry::progress_draw_callback.set(ctx.a1());
    entry::progress_display.set(display);
}

GUEST_FUNCTION(progress_display_clear, 0x0883C100) {
    entry::progress_display.set(0);
    entry::progress_draw_callback.set(0);
}

// a0 expected byte count of the outermost file (unsigned).
GUEST_FUNCTION_DIRECT(progress_total_set) { entry::progress_total.set(u32_to_f32(ctx.a0())); }
// f12 expected byte count of the outermost file.
GUEST_FUNCTION_DIRECT(progress_total_set_f32) { entry::progress_total.set(ctx.getf(12)); }

// a0 file position: moves the display to the share of the file read so far and redraws it
// when the value it shows changed.
GUEST_FUNCTION(progress_update, 0x0883D48C) {
    const u32 position = ctx.a0();
    const u32 display = entry::progress_display.get();
    const float total = entry::progress_total.get();
    if (display == 0 || !(total > 0.0f)) return;
    const float start = entry::progress_start.get();
    float value = start + (entry::progress_end.get() - start) * (u32_to_f32(position) / total);
    const float top = entry::progress_display_max.get();
    if (value < 0.0f) value = 0.0f;
    if (value > top) value = top;
    if (gcall_virtual(ctx, display, 0xC_vb, value) == 0) return;
    gcall<entry::draw2d_begin>(ctx);
    if (const u32 draw = entry::progress_draw_callback.get(); draw != 0) gcall_addr(ctx, draw);
    gcall_virtual(ctx, display, 0x8_vb);
    gcall<entry::draw2d_end>(ctx);
}

GUEST_FUNCTION_DIRECT(progress_update_from_handle) {
    gcall<entry::progress_update>(ctx, gcall<entry::file_position>(ctx, ctx.a0()));
}

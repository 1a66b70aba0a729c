// A developer overlay of how full the session snapshot's storage is (the store's deferred
// message log and mode streams, the blob pool, the snapshot region of the save buffer), and the
// console command that says whether a snapshot is stored.
#include "game/session/admin.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/engine/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "game/text/entries.h"

namespace {
constexpr u32 FONT_HASH = 0xA8601AA4u;
constexpr u32 DRAW_OPTIONS = 0x42;
constexpr u32 COLOUR_NORMAL = 0xFFFFFF00u;
constexpr u32 COLOUR_WARNING = 0xFFFF0000u;
constexpr u32 LINE_BYTES = 256;
// The fixed capacities' thresholds: the blob pool's 8192 bytes and the snapshot region's
// 100000, at three quarters and at 95 %.
constexpr u32 BLOB_SHOWN = 6144, BLOB_WARNING = 7782;
constexpr u32 SNAPSHOT_SHOWN = 75000, SNAPSHOT_WARNING = 95000;

// When a line is drawn and when in the warning colour: above `shown` (or whatever the value) and
// above `warning` (or never). Comparisons are unsigned.
struct Limits {
    bool always;
    u32 shown;
    bool warns;
    u32 warning;
};
constexpr Limits ALWAYS_PLAIN{true, 0, false, 0};
Limits above(u32 shown, u32 warning) { return {false, shown, true, warning}; }

// The two sizes of a MemWriteStream the overlay asks for (byte offsets in its class table).
constexpr VOff STREAM_BYTES_WRITTEN = 0x1C_vb;
constexpr VOff STREAM_CONTENT_BYTES = 0x28_vb;

struct Screen {
    float width, height;
};

void line(CpuContext& ctx, const Screen& s, u32 format, float row, u32 value, const Limits& limits) {
    if (!limits.always && value <= limits.shown) return;
    GuestFrame frame(ctx, LINE_BYTES);
    gcall<entry::text_printf>(ctx, frame.at(0), format, LINE_BYTES, 1u, value);
    const u32 colour = limits.warns && value > limits.warning ? COLOUR_WARNING : COLOUR_NORMAL;
    gcall<entry::text_draw_printf>(ctx, colour, DRAW_OPTIONS, frame.at(0), s.width * entry::admin_overlay_row_mode_0.get(),
                                   s.height * row, entry::admin_overlay_text_size.get());
}

// capacity × share, to the nearest integer (half away from zero), saturating as the guest's
// conversion does.
u32 share_of(u32 capacity, float share) {
    return (u32)f32_to_i32(u32_to_f32(capacity) * share + entry::admin_overlay_round_half.get());
}

void mode_line(CpuContext& ctx, const Screen& s, u32 stream, u32 format, float row) {
    if (stream == 0) return;  // a store with fewer streams has no line for the missing ones
    const u32 value = gcall_virtual(ctx, stream, STREAM_BYTES_WRITTEN);
    const u32 content = gcall_virtual(ctx, stream, STREAM_CONTENT_BYTES);
    const u32 capacity = content + get(stream, memwriter::bytes_free);
    line(ctx, s, format, row, value,
         above(share_of(capacity, entry::admin_overlay_normal_share.get()),
               share_of(capacity, entry::admin_overlay_warning_share.get())));
}

u32 save_area() { return entry::save_record + save_rec::buffer; }
}  // namespace

// Drawn by the game flow after its effect and text passes, while one of the overlay's switches
// is set; the third switch lasts for one call.
GUEST_FUNCTION(server_info_draw, 0x08B390E0) {
    const u32 g = snapglob::at();
    const bool log_shown = get(g, snapglob::overlay_a) != 0, streams_shown = get(g, snapglob::overlay_b) != 0;
    if (!log_shown && !streams_shown && get(g, snapglob::overlay_c) == 0) return;
    const Screen s{i32_to_f32(entry::screen_width.get()), i32_to_f32(entry::screen_height.get())};
    gcall<entry::font_select>(ctx, gcall<entry::font_find_by_hash>(ctx, FONT_HASH));
    const u32 store = entry::session_msg_manager.get();
    if (log_shown) {
        const u32 log = store != 0 ? get(store, sstore::log) : 0u;
        const u32 bytes = log != 0 ? gcall_virtual(ctx, log, STREAM_CONTENT_BYTES) : 0u;
        line(ctx, s, entry::admin_overlay_log_format, entry::admin_overlay_row_log.get(), bytes, ALWAYS_PLAIN);
    }
    if (get(g, snapglob::active) == 0) return;
    if (streams_shown && store != 0) {
        mode_line(ctx, s, store_mode_stream(store, 0), entry::admin_overlay_mode_0_format, entry::admin_overlay_row_mode_0.get());
        mode_line(ctx, s, store_mode_stream(store, 1), entry::admin_overlay_mode_1_format, entry::admin_overlay_row_mode_1.get());
        mode_line(ctx, s, store_mode_stream(store, 2), entry::admin_overlay_mode_2_format, entry::admin_overlay_row_mode_2.get());
        const u32 blob_bytes = get(g, snapglob::blob_bytes);
        if (blob_bytes == 0) {
            line(ctx, s, entry::admin_overlay_blob_count_format, entry::admin_overlay_row_blobs.get(),
                 (u32)get(store + sstore::blobs, ktree::count), ALWAYS_PLAIN);
        } else {
            line(ctx, s, entry::admin_overlay_blob_bytes_format, entry::admin_overlay_row_blobs.get(), blob_bytes,
                 above(BLOB_SHOWN, BLOB_WARNING));
        }
    }
    if (log_shown || streams_shown)
        line(ctx, s, entry::admin_overlay_snapshot_format, entry::admin_overlay_row_snapshot.get(),
             get(save_area(), save_buffer::word), above(SNAPSHOT_SHOWN, SNAPSHOT_WARNING));
    if (get(g, snapglob::overlay_c) != 0) set(g, snapglob::overlay_c, u8{0});
}

// a0 help flag: says whether the save buffer holds a snapshot. v0 = 1.
GUEST_FUNCTION(snapshot_status_print, 0x08B39A1C) {
    if ((ctx.a0() & 0xFFu) == 0) {
        admin::print(ctx, get(save_area(), save_buffer::flag) != 0 ? u32{entry::admin_snapshot_present_text}
                                                                      : u32{entry::admin_snapshot_absent_text});
    }
    ctx.v0() = 1;
}

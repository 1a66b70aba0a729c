// Save operations: one save, load or delete of the player's profile at a time through the
// platform's save-data dialogs. A start opens the dialog; the per-frame driver polls it, copies
// a loaded save back into its profile, and stores how things ended in a state word for the
// callers. A quick silent save is reported only after a minimum time has passed.
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 RUNNING = 1, DONE = 2, FAILED = 3;
constexpr u32 DIALOG_OPEN = 1, DIALOG_DONE = 2, DIALOG_RETRY = 4;
constexpr u32 MIN_TICKS = 2000;
constexpr u32 RESERVED = 16;
constexpr u32 DETAIL_CHARS = 256;
constexpr u32 NAME_CHARS = 64;
constexpr u32 LIST_SAVE_SLOTS = 5;
constexpr u32 TEXT_TABLE = 0x0033155Fu;
constexpr u32 TITLE_KEY = 0x6E02C94Au;

// The profile record as the save operations see it.
namespace profile {
constexpr Field<u8, 6> changed;
constexpr u32 name = 8;  // UTF-16
constexpr Field<u32, 52> mode_index;
constexpr u32 save_buffer = 3600;  // the holder of the profile's save data
}  // namespace profile

// The state a start's or a dialog's result becomes: results 0 to 2 keep their number, 3 and 4
// trade places, and anything past 4 is a failure.
u32 status_of(u32 r) {
    switch (r) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return FAILED;
    }
}

// The save-data layer keeps the name of the save it last wrote or read; while it holds one, a
// save goes straight to that slot without the list dialog. Forgetting it empties the name.
bool autosave_known() { return rd8(entry::save_name_last) != 0; }

void memstream_open(u32 s, u32 buffer, u32 capacity) {
    memstream_make(s, buffer, capacity, false);
}

// The texts and record of a save. Returns the save buffer, or 0 when the profile has none.
struct SaveTexts {
    u32 name, detail, title;
};
u32 build_save_data(CpuContext& ctx, u32 p, const SaveTexts& t) {
    const u32 title = gcall<entry::named_table_lookup>(ctx, TEXT_TABLE, TITLE_KEY);
    wr32(t.title, title);
    gcall<entry::wstr_copy>(ctx, t.name, p + profile::name);
    // The mode index comes from a loaded save: an index past the key table reads no text.
    const u32 mode = get(p, profile::mode_index);
    const u32 key = mode < entry::save_mode_key_count.get() ? rd32(entry::save_mode_keys + 4 * mode) : 0u;
    const u32 mode_text = key != 0 ? gcall<entry::named_table_lookup>(ctx, TEXT_TABLE, key) : 0u;
    // The clock hands back its own static date-time record.
    const u32 now = gcall<entry::local_time_now>(ctx);
    const u32 hour = get(now, date_time::hour), minute = get(now, date_time::minute);
    const u32 second = get(now, date_time::second);
    gcall<entry::text_printf_alt>(ctx, t.detail, u32{entry::save_detail_format}, DETAIL_CHARS, 1u, hour, minute, second,
                                  mode_text);
    // The data block of the global profile, made on first use; the stream below writes the
    // record behind the reserved head.
    const u32 buffer = gcall<entry::save_buffer_data>(ctx, entry::save_record + profile::save_buffer);
    if (buffer == 0) return 0;
    GuestFrame st(ctx, memstream::size);
    memstream_open(st.at(0), buffer, gcall<entry::save_data_size>(ctx) + RESERVED);
    gcall<entry::memstream_reserve>(ctx, st.at(0), RESERVED);
    gcall<entry::save_write_all>(ctx, p, st.at(0));
    return buffer;
}

void finish_success_flags(CpuContext& ctx) {
    set(entry::save_record, profile::changed, 0);
    entry::save_retry_with_list.set(0);
}

void free_load_buffer(CpuContext& ctx) {
    if (const u32 b = entry::save_load_buffer.get()) gcall<entry::cxx_operator_delete_array>(ctx, b);
    entry::save_load_buffer.set(0);
    entry::save_load_owned.set(0);
    entry::save_load_target.set(0);
}

void prepare_load(CpuContext& ctx, u32 p) {
    gcall<entry::load_buffer_free>(ctx);
    entry::save_load_target.set(p);
    entry::save_load_buffer.set(gcall<entry::cxx_operator_new_array>(ctx, entry::save_size.get()));
    entry::save_load_owned.set(1);
}

void finish_load(CpuContext& ctx) {
    const u32 loaded = entry::save_load_buffer.get(), target = entry::save_load_target.get();
    GuestFrame st(ctx, 2 * memstream::size);
    memstream_open(st.at(0), loaded, entry::save_size.get());
    if (target == 0) return;
    // The record area of the target's own save data (made on first use) takes the loaded bytes.
    const u32 copy = gcall<entry::save_buffer_record_area>(ctx, target + profile::save_buffer);
    if (copy != 0) {
        const u32 n = gcall<entry::save_data_size>(ctx);
        stream_copy(ctx, copy, loaded, n);
        memstream_open(st.at(memstream::size), copy, n);
        gcall<entry::save_read_all>(ctx, target, st.at(memstream::size));
    } else {
        gcall<entry::save_read_all>(ctx, target, st.at(0));
    }
}

struct TextFrame {
    GuestFrame frame;
    SaveTexts t;
    explicit TextFrame(CpuContext& ctx)
        : frame(ctx, 2 * NAME_CHARS + 2 * DETAIL_CHARS + 8),
          t{frame.at(0), frame.at(2 * NAME_CHARS), frame.at(2 * NAME_CHARS + 2 * DETAIL_CHARS)} {}
};

u32 list_save(CpuContext& ctx, const SaveTexts& t, u32 buffer) {
    return gcall<entry::savedata_list_save_start>(ctx, LIST_SAVE_SLOTS, t.name, t.detail, rd32(t.title), buffer,
                                                  entry::save_payload_size.get(), entry::save_size.get());
}
}  // namespace

// a0 profile: save through the list dialog.
GUEST_FUNCTION_ENTRY_UNKNOWN(save_start_list) {
    TextFrame f(ctx);
    const u32 buffer = build_save_data(ctx, ctx.a0(), f.t);
    if (buffer == 0) return entry::save_op_state.set(FAILED);
    entry::save_op_state.set(status_of(list_save(ctx, f.t, buffer)));
    entry::save_deleting.set(0);
    entry::save_hold.set(0);
    entry::save_start_tick.set(0);
}

// a0 profile: a silent save to the known slot when possible, else the list dialog; a success
// sooner than the minimum time is held back.
GUEST_FUNCTION_ENTRY_UNKNOWN(save_start) {
    TextFrame f(ctx);
    const u32 buffer = build_save_data(ctx, ctx.a0(), f.t);
    if (buffer == 0) return entry::save_op_state.set(FAILED);
    u32 r;
    if (autosave_known() && entry::sysdlg_ms_changed.get() == 0) {
        r = gcall<entry::savedata_autosave_start>(ctx, f.t.name, f.t.detail, rd32(f.t.title), buffer,
                                                  entry::save_payload_size.get(), entry::save_size.get());
    } else {
        r = list_save(ctx, f.t, buffer);
    }
    entry::save_op_state.set(status_of(r));
    entry::save_deleting.set(0);
    entry::save_hold.set(0);
    if (entry::save_op_state.get() == RUNNING) entry::save_start_tick.set(entry::unit_count.get());
}

// a0 profile.
GUEST_FUNCTION_ENTRY_UNKNOWN(load_start) {
    prepare_load(ctx, ctx.a0());
    const u32 r = gcall<entry::savedata_list_load_start>(ctx, LIST_SAVE_SLOTS, entry::save_load_buffer.get(),
                                                         entry::save_payload_size.get(), entry::save_size.get(),
                                                         guest_entry_address(entry::save_load_check));
    entry::save_op_state.set(status_of(r));
    entry::save_deleting.set(0);
    entry::save_hold.set(0);
    entry::save_start_tick.set(0);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(load_prepare) { prepare_load(ctx, ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(delete_start) {
    entry::save_op_state.set(status_of(gcall<entry::savedata_delete_all_start>(ctx)));
    entry::save_deleting.set(entry::save_op_state.get() == RUNNING ? 1 : 0);
    entry::save_hold.set(0);
    entry::save_start_tick.set(0);
}

GUEST_ENTRY_RULE(save_op_update, call turn_mode_tick 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(save_op_update) {
    if (entry::save_op_state.get() != RUNNING) return;
    const u32 now = entry::unit_count.get(), started = entry::save_start_tick.get();
    if (entry::save_hold.get() != 0) {
        if (now - started < MIN_TICKS) return;
        entry::save_op_state.set(DONE);
        finish_success_flags(ctx);
        entry::save_hold.set(0);
        return;
    }
    const u32 r = gcall<entry::sysdlg_update>(ctx);
    if (r == DIALOG_OPEN) return;
    if (entry::save_deleting.get() != 0) {
        entry::save_deleting.set(0);
    } else if (r == DIALOG_DONE) {
        if (started != 0 && now - started < MIN_TICKS) {
            entry::save_hold.set(1);
            return;
        }
        if (entry::save_load_owned.get() != 0) {
            gcall<entry::load_finish>(ctx);
            gcall<entry::load_buffer_free>(ctx);
        }
        finish_success_flags(ctx);
    } else if (r == DIALOG_RETRY) {
        entry::save_retry_with_list.set(1);
    }
    entry::save_op_state.set(status_of(r));
}

GUEST_FUNCTION(save_op_is_running, 0x08B5C470) { ctx.v0() = entry::save_op_state.get() == RUNNING ? 1u : 0u; }
GUEST_ENTRY_RULE(save_medium_ready, call save_write_if_ready 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(save_medium_ready) {
    ctx.v0() = (gcall<entry::ms_inserted>(ctx) & 0xFFu) != 0 && entry::sysdlg_ms_changed.get() == 0 ? 1u : 0u;
}
GUEST_ENTRY_RULE(save_autosave_ready, call save_write_if_ready 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(save_autosave_ready) {
    ctx.v0() = autosave_known() && entry::sysdlg_ms_changed.get() == 0 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(save_autosave_forget) { wr8(entry::save_name_last, 0); }
GUEST_ENTRY_RULE(load_finish, call save_op_update 2, call save_op_update -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(load_finish) { finish_load(ctx); }
GUEST_ENTRY_RULE(load_buffer_free, call save_op_update 3, call save_op_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(load_buffer_free) { free_load_buffer(ctx); }

// The module's sizes come from the save record code at start-up: the whole block the dialogs
// move is the record data plus the reserved head in front of it (the dialog's digest), and the
// payload behind that head is exactly the record data.
GUEST_STATIC_INIT(save_operations_statics) {
    if (construct) {
        const u32 size = gcall<entry::save_data_size>(ctx) + RESERVED;
        entry::save_size.set(size);
        entry::save_payload_size.set(size - RESERVED);
    }
}

// Console output: formatted lines, the hook that the running console line installs, the ring of
// the last 64 lines that the view draws, and the console lock.
#include <cstdarg>
#include "game/toolkit/entry_rule_form.h"
#include <cstdio>
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/libc/libc_internal.h"
#include "game/platform/platform.h"
#include "runtime/shell/server_console.h"

namespace {
constexpr u32 TRIM_TRAILING = 2;
constexpr u32 LINE_SPLITS_LIMIT = 1u << 16;

bool is_space_unit(u32 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Makes room for one more line in the ring; the newest index then names its slot.
void line_advance() {
    const i32 count = entry::console_line_count.get();
    if (count <= 0) {
        entry::console_line_count.set(1);
        entry::console_line_oldest.set(0);
        entry::console_line_newest.set(0);
        return;
    }
    const auto wrap = [](i32 i) { return (i + 1) % (i32)CONSOLE_RING_LINES; };
    if (count < (i32)CONSOLE_RING_LINES) {
        entry::console_line_count.set(count + 1);
    } else {
        entry::console_line_oldest.set(wrap(entry::console_line_oldest.get() & 63));
    }
    entry::console_line_newest.set(wrap(entry::console_line_newest.get() & 63));
}

// Stores a finished text in the view (when it keeps its own) or, line by line, in the ring.
void default_writer(CpuContext& ctx, u32 text) {
    const u32 view = entry::console_view.get();
    if (view != 0 && gcall_virtual(ctx, view, cview::has_own_text) != 0) {
        gcall_virtual(ctx, view, cview::append_text, text);
        return;
    }
    u32 rest = text;
    LoopBound bound("console line split", LINE_SPLITS_LIMIT);
    for (;;) {
        bound.step();
        u32 next = view != 0 ? gcall_virtual(ctx, view, cview::find_line_break, rest) : 0;
        // A break that does not move forward would repeat this stretch for ever: end here.
        if (next <= rest) next = 0;
        u32 n = next != 0 ? (next - rest) / 2 + 1 : CONSOLE_RING_UNITS;
        if (n > CONSOLE_RING_UNITS) n = CONSOLE_RING_UNITS;
        gcall<entry::console_line_advance>(ctx);
        const u32 table = entry::console_line_table.get();
        if (table != 0) {
            const u32 slot = rd32(table + 4 * (u32)(entry::console_line_newest.get() & 63));
            u32 i = 0;
            for (; i + 1 < n; ++i) {
                const u16 c = rd16(rest + 2 * i);
                if (c == 0) break;
                wr16(slot + 2 * i, c);
            }
            wr16(slot + 2 * i, 0);
        }
        if (next == 0 || rd16(next) == 0) break;
        rest = next;
    }
}

// Hands a finished text to the installed hook (taken away while it runs, so that what the hook
// prints itself lands in the console) or to the default writer, then scrolls the view.
void deliver(CpuContext& ctx, u32 text) {
    const u32 hook = entry::console_output_hook.get();
    if (hook != 0) {
        entry::console_output_hook.set(0);
        gcall_addr(ctx, hook, text);
        entry::console_output_hook.set(hook);
    } else {
        gcall<entry::console_default_writer>(ctx, text);
    }
    if (const u32 view = entry::console_view.get()) gcall_virtual(ctx, view, cview::scroll, 1u, 1u);
}
}  // namespace

void console::lock(CpuContext& ctx) {
    const u32 m = entry::console_lock;
    if (get(m, clock_::enable) == 0) return;
    const i32 me = (i32)gcall<entry::thread_id_current>(ctx);
    if (get(m, rmutex::owner) != me) {
        gcall<entry::sema_wait_one>(ctx, rmutex::sema.at(m));
        set(m, rmutex::owner, me);
    }
    set(m, rmutex::count, get(m, rmutex::count) + 1);
    set(m, clock_::depth, (u8)(get(m, clock_::depth) + 1));
}

void console::unlock(CpuContext& ctx) {
    const u32 m = entry::console_lock;
    if (get(m, clock_::depth) == 0) return;
    set(m, clock_::depth, (u8)(get(m, clock_::depth) - 1));
    const i32 count = get(m, rmutex::count);
    if (count == 0) return;
    set(m, rmutex::count, count - 1);
    if (count == 1) {
        set(m, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
        gcall<entry::sema_signal_one>(ctx, rmutex::sema.at(m));
    }
}

void console::show(CpuContext& ctx, const std::u16string& text) {
    lock(ctx);
    std::u16string t = text.substr(0, CONSOLE_OUTPUT_UNITS - 1);
    while (!t.empty() && is_space_unit(t.back())) t.pop_back();
    GuestFrame frame(ctx, 2 * CONSOLE_OUTPUT_UNITS);
    for (u32 i = 0; i < t.size(); ++i) wr16(frame.at(2 * i), t[i]);
    wr16(frame.at(2 * (u32)t.size()), 0);
    deliver(ctx, frame.at(0));
    unlock(ctx);
}

std::string console::format(const char* format, ...) {
    char text[CONSOLE_PRINTF_BYTES];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

void console::print_line(CpuContext& ctx, const std::string& line) {
    const std::string t = line.substr(0, CONSOLE_PRINTF_BYTES - 1);
    std::u16string wide_text;
    {
        // The runtime's hook reads the line at the stack pointer.
        GuestFrame frame(ctx, CONSOLE_PRINTF_BYTES);
        guest_write_bytes(frame.at(0), t.c_str(), (u32)t.size() + 1);
        console_print_hook(ctx);
    }
    for (char c : t) wide_text.push_back((u16)(u8)c);
    show(ctx, wide_text);
}

// a0 UTF-16 format, further arguments as the format needs.
GUEST_FUNCTION(console_output, 0x088C9170) {
    const u32 format = ctx.a0();
    libc_detail::VarArgs va(ctx, R_A1);
    console::lock(ctx);
    {
        GuestFrame frame(ctx, 2 * CONSOLE_OUTPUT_UNITS);
        const u32 text = frame.at(0);
        wr16(text, 0);
        gcall<entry::text_vprintf_alt>(ctx, text, format, va.list(), CONSOLE_OUTPUT_UNITS, 1u);
        gcall<entry::wstr_trim>(ctx, text, TRIM_TRAILING);
        deliver(ctx, text);
    }
    console::unlock(ctx);
}

// a0 8-bit format, further arguments as the format needs. The runtime's hook sees the line
// first (log and server console), then the console output stores it.
GUEST_FUNCTION(console_printf, 0x088C92E8) {
    const u32 format = ctx.a0();
    libc_detail::VarArgs va(ctx, R_A1);
    GuestFrame frame(ctx, CONSOLE_PRINTF_BYTES);
    const u32 line = frame.at(0);
    wr8(line, 0);
    gcall<entry::text_vprintf>(ctx, line, format, va.list(), CONSOLE_PRINTF_BYTES, 1u);
    wr8(line + CONSOLE_PRINTF_BYTES - 1, 0);
    console_print_hook(ctx);
    std::u16string wide_text;
    for (u32 i = 0; i < CONSOLE_PRINTF_BYTES && rd8(line + i) != 0; ++i) wide_text.push_back(rd8(line + i));
    console::show(ctx, wide_text);
}

// a0 finished UTF-16 text, for the installed hook. Without a hook the text goes to the
// console's own store instead of a call of address 0.
GUEST_FUNCTION(console_write_raw, 0x088C9340) {
    const u32 text = ctx.a0();
    console::lock(ctx);
    if (const u32 hook = entry::console_output_hook.get()) {
        gcall_addr(ctx, hook, text);
    } else {
        gcall<entry::console_default_writer>(ctx, text);
    }
    console::unlock(ctx);
}

// a0 finished UTF-16 text: into the view or the ring.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_default_writer) { default_writer(ctx, ctx.a0()); }

GUEST_FUNCTION_ENTRY_UNKNOWN(console_line_advance) { line_advance(); }

// a0..a3: where to put the line-address table, the oldest index, the line count and the view's
// scroll position (each may be 0). The text view's scroll asks it for the count and calls
// nothing else.
GUEST_ENTRY_RULE(console_get_lines, call console_view_scroll 1, call console_view_scroll -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(console_get_lines) {
    const u32 lines = ctx.a0(), oldest = ctx.a1(), count = ctx.a2(), position = ctx.a3();
    if (lines != 0) wr32(lines, entry::console_line_table.get());
    if (oldest != 0) wr32(oldest, (u32)entry::console_line_oldest.get());
    if (count != 0) wr32(count, (u32)entry::console_line_count.get());
    const u32 view = entry::console_view.get();
    if (position != 0 && view != 0) wr32(position, gcall_virtual(ctx, view, cview::scroll_position));
}

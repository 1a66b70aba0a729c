// Formatted output into UTF-16 buffers (text_printf_alt and friends). Everything is measured in
// 16-bit units here; lower-case s and c print UTF-16 text and upper-case S and C 8-bit text,
// the reverse of the byte formatter. Shared body: format_engine_core.h.
#include "game/engine/entries.h"
#include "game/engine/format_engine_core.h"
#include "game/toolkit/toolkit.h"

using namespace fmt_core;

namespace {
struct Wide {
    using Unit = u16;
    using OtherUnit = u8;
    static u32 conv_table() { return entry::wfmt_conv_table; }
    static u32 flag_table() { return entry::wfmt_flag_table; }
    static bool in_table(u32 c) { return c - CONV_FIRST < CONV_COUNT; }
    static Handler handler(u32 word);
    static FlagAction flag(u32 word);
};
}  // namespace

GUEST_REGION(text_format_alt, 0x088535A4, 0x0885370C, 0x088537D0, 0x0885381C, 0x0885385C) {
    switch (GUEST_LABEL(text_format_alt)) {
    case text_format_alt_label::at_088535A4:
        ctx.v0() = format<Wide>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, ctx.t0());
        return;
    case text_format_alt_label::at_0885370C:
    case text_format_alt_label::at_088537D0:
    case text_format_alt_label::at_0885381C:
    case text_format_alt_label::at_0885385C:
        region_label_fatal(ctx, entry::text_format_alt, entry);
    }
}

GUEST_REGION(format_parse_directive_w, 0x088540B0, 0x08854124, 0x088542BC, 0x088542C8, 0x088542D4, 0x088542E0, 0x088542E8) {
    switch (GUEST_LABEL(format_parse_directive_w)) {
    case format_parse_directive_w_label::at_088540B0:
        ctx.v0() = parse_directive<Wide>(ctx, ctx.a0(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
        return;
    case format_parse_directive_w_label::at_08854124:
    case format_parse_directive_w_label::at_088542BC:
    case format_parse_directive_w_label::at_088542C8:
    case format_parse_directive_w_label::at_088542D4:
    case format_parse_directive_w_label::at_088542E0:
    case format_parse_directive_w_label::at_088542E8:
        region_label_fatal(ctx, entry::format_parse_directive_w, entry);
    }
}

Handler Wide::handler(u32 word) {
    using L = text_format_alt_label;
    const u32 a = word & GUEST_ADDR_MASK;
    if (a == (u32)L::at_0885370C || a == (u32)L::at_0885381C) return Handler::Integer;
    if (a == (u32)L::at_088537D0) return Handler::Floating;
    if (a == (u32)L::at_0885385C) return Handler::General;
    return Handler::Foreign;
}

FlagAction Wide::flag(u32 word) {
    using L = format_parse_directive_w_label;
    switch (word & GUEST_ADDR_MASK) {
    case (u32)L::at_08854124: return FlagAction::Set12;
    case (u32)L::at_088542BC: return FlagAction::Set13;
    case (u32)L::at_088542D4: return FlagAction::Set14;
    case (u32)L::at_088542C8: return FlagAction::Set15;
    case (u32)L::at_088542E8: return FlagAction::Set16;
    case (u32)L::at_088542E0: return FlagAction::End;
    default: return FlagAction::Foreign;
    }
}

// Variadic entry: registers t0 to t3 are stored right under the caller's stack arguments,
// exactly as in text_printf, and the engine walks them as one list.
GUEST_FUNCTION(text_printf_alt, 0x08851EA0) {
    GuestFrame fr(ctx, 32);
    const u32 args = fr.at(16);
    const u32 regs[4] = {ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3()};
    for (u32 i = 0; i < 4; ++i) wr32(args + 4 * i, regs[i]);
    ctx.v0() = format<Wide>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, args);
}

// Argument list in a2; capacity and flag one register later (a3, t0).
GUEST_FUNCTION(text_vprintf_alt, 0x08851E44) {
    ctx.v0() = format<Wide>(ctx, ctx.a0(), ctx.a1(), ctx.a3(), (ctx.t0() & 0xFFu) != 0, ctx.a2());
}

GUEST_FUNCTION(format_emit_number_w, 0x088542F4) {
    emit_number<Wide>(ctx, ctx.a0(), ctx.a1(), ctx.a3(), ctx.t0(), ctx.t1());
}

GUEST_FUNCTION(format_emit_wstr_w, 0x088543D0) { emit_text<u16, u16>(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }
GUEST_FUNCTION(format_emit_str_w, 0x088545A4) { emit_text<u8, u16>(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 destination, a1 source: addresses of one unit each.
GUEST_FUNCTION(format_copy_wchar, 0x08854784) { wr16(ctx.a0(), rd16(ctx.a1())); }
GUEST_FUNCTION(format_widen_char, 0x08851E0C) { wr16(ctx.a0(), rd8(ctx.a1())); }

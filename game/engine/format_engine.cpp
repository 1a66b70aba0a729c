// Formatted output into byte buffers: text_printf, text_vprintf and the steps they share. Literal text,
// strings, characters, %n and %% are handled here; integers and floats go to the C library one
// directive at a time. The handler for each conversion letter and the meaning of each flag
// character come from tables in the game image. Shared body: format_engine_core.h.
#include "game/engine/entries.h"
#include "game/engine/format_engine_core.h"
#include "game/toolkit/toolkit.h"

using namespace fmt_core;

namespace {
struct Narrow {
    using Unit = u8;
    using OtherUnit = u16;
    static u32 conv_table() { return entry::fmt_conv_table; }
    static u32 flag_table() { return entry::fmt_flag_table; }
    // The conversion character minus 'E', taken as a byte, selects a table word.
    static bool in_table(u32 c) { return (u8)(c - CONV_FIRST) < CONV_COUNT; }
    static Handler handler(u32 word);
    static FlagAction flag(u32 word);
};
}  // namespace

// The formatter; its handler labels are the words its conversion table may hold. Entering it at
// one of them from outside has no frame to work on.
GUEST_REGION(text_format, 0x08853168, 0x088532C8, 0x08853384, 0x088533D0, 0x08853410) {
    switch (GUEST_LABEL(text_format)) {
    case text_format_label::at_08853168:
        ctx.v0() = format<Narrow>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, ctx.t0());
        return;
    case text_format_label::at_088532C8:
    case text_format_label::at_08853384:
    case text_format_label::at_088533D0:
    case text_format_label::at_08853410:
        region_label_fatal(ctx, entry::text_format, entry);
    }
}

// The directive parser; its labels are the actions its flag table may name.
GUEST_REGION(format_parse_directive, 0x088539E4, 0x08853A58, 0x08853C04, 0x08853C10, 0x08853C1C, 0x08853C28, 0x08853C30) {
    switch (GUEST_LABEL(format_parse_directive)) {
    case format_parse_directive_label::at_088539E4:
        ctx.v0() = parse_directive<Narrow>(ctx, ctx.a0(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1());
        return;
    case format_parse_directive_label::at_08853A58:
    case format_parse_directive_label::at_08853C04:
    case format_parse_directive_label::at_08853C10:
    case format_parse_directive_label::at_08853C1C:
    case format_parse_directive_label::at_08853C28:
    case format_parse_directive_label::at_08853C30:
        region_label_fatal(ctx, entry::format_parse_directive, entry);
    }
}

Handler Narrow::handler(u32 word) {
    const u32 a = word & GUEST_ADDR_MASK;
    if (a == (u32)text_format_label::at_088532C8 || a == (u32)text_format_label::at_088533D0) return Handler::Integer;
    if (a == (u32)text_format_label::at_08853384) return Handler::Floating;
    if (a == (u32)text_format_label::at_08853410) return Handler::General;
    return Handler::Foreign;
}

FlagAction Narrow::flag(u32 word) {
    using L = format_parse_directive_label;
    switch (word & GUEST_ADDR_MASK) {
    case (u32)L::at_08853A58: return FlagAction::Set12;
    case (u32)L::at_08853C04: return FlagAction::Set13;
    case (u32)L::at_08853C1C: return FlagAction::Set14;
    case (u32)L::at_08853C10: return FlagAction::Set15;
    case (u32)L::at_08853C30: return FlagAction::Set16;
    case (u32)L::at_08853C28: return FlagAction::End;
    default: return FlagAction::Foreign;
    }
}

// a0 dst, a1 format, a2 capacity, a3 terminate flag, t0 onward the arguments. The four argument
// registers go just below the caller's stack arguments so that all of them form one list.
GUEST_FUNCTION(text_printf, 0x08851E70) {
    GuestFrame fr(ctx, 32);
    const u32 args = fr.at(16);
    const u32 regs[4] = {ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3()};
    for (u32 i = 0; i < 4; ++i) wr32(args + 4 * i, regs[i]);
    ctx.v0() = format<Narrow>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, args);
}

// Same as text_format, but the argument list comes in a2 and the capacity and flag move up
// one register (a3, t0).
GUEST_FUNCTION(text_vprintf, 0x08851E18) {
    ctx.v0() = format<Narrow>(ctx, ctx.a0(), ctx.a1(), ctx.a3(), (ctx.t0() & 0xFFu) != 0, ctx.a2());
}

// a0 address of the output pointer, a1 remaining, a3 argument pointer, t0 directive, t1 length.
GUEST_FUNCTION(format_emit_number, 0x08853C3C) {
    emit_number<Narrow>(ctx, ctx.a0(), ctx.a1(), ctx.a3(), ctx.t0(), ctx.t1());
}

// a0 address of the output pointer, a1 remaining, a2 FormatSpec, a3 source, t0 max units.
GUEST_FUNCTION(format_emit_str, 0x08853D08) { emit_text<u8, u8>(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }
GUEST_FUNCTION(format_emit_wstr, 0x08853EDC) { emit_text<u16, u8>(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()); }

// a0 destination, a1 source: addresses of one byte each.
GUEST_FUNCTION(format_copy_char, 0x08854778) { wr8(ctx.a0(), rd8(ctx.a1())); }

// a0 destination, a1 source: addresses of one unit each.
GUEST_FUNCTION(format_narrow_char, 0x08851DF0) { wr8(ctx.a0(), convert_unit<u16, u8>(rd16(ctx.a1()))); }

// Small services the front-end screens share.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/frontend/entries.h"

namespace {
constexpr u32 TERMINATE = 1;
}  // namespace

// a0 name format, a1 number, a2 buffer, a3 its size in units: v0 the buffer, holding the name
// the format gives with the number after it, or alone for number 0 (the first player's names
// carry no number).
GUEST_FUNCTION_ENTRY_UNKNOWN(text_format_to_buffer) {
    const u32 format = ctx.a0(), number = ctx.a1(), buffer = ctx.a2(), units = ctx.a3();
    if (number != 0) {
        gcall<entry::text_printf_alt>(ctx, buffer, u32{entry::fe_name_format_numbered}, units, TERMINATE, format, number);
    } else {
        gcall<entry::text_printf_alt>(ctx, buffer, u32{entry::fe_name_format_plain}, units, TERMINATE, format);
    }
    ctx.v0() = buffer;
}

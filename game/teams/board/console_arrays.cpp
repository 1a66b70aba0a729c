// The console set-up's integer arrays: each element of an array becomes an integer console
// variable, named by a prefix and the element's own name.
#include "game/teams/board/board.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/teams/board/entries.h"

namespace {
// UTF-16 units of a variable name, the terminator included (the buffer of a prefixed command's
// name); longer names are cut.
constexpr u32 NAME_UNITS = 128;
constexpr u32 INT_MIN_WORD = 0x80000000u, INT_MAX_WORD = 0x7FFFFFFFu;
constexpr u32 REGISTERED = 1;

void register_array(CpuContext& ctx, u32 begin, u32 end, u32 names, u32 prefix) {
    if (begin == 0 || end == 0 || names == 0 || prefix == 0) return;
    GuestFrame frame(ctx, 2 * NAME_UNITS);
    const u32 name = frame.at(0);
    u32 n = names;
    for (u32 p = begin; p < end && rd32(n) != 0; p += 4, n += 4) {
        wr16(name, 0);
        gcall<entry::text_printf_alt>(ctx, name, entry::console_array_name_format.get(), NAME_UNITS, 1u, prefix, rd32(n));
        gcall<entry::console_add_int>(ctx, name, p, INT_MIN_WORD, INT_MAX_WORD, REGISTERED, 0u);
    }
}
}  // namespace

// a0 first element, a1 end (one past the last), a2 name list (text pointers ended by 0), a3 prefix
// text: one integer variable per element while names last.
GUEST_FUNCTION_ENTRY_UNKNOWN(console_int_array_register) { register_array(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

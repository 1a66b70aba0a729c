// Three fixed word tables from the image, indexed by the engine's calendar code (they live in
// the slot-claim source file; the engine already reaches two of them by these names).
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"

namespace {
// An index past a table's end answers 0 rather than reading past the table.
u32 table_word(u32 table, u32 size, u32 index) { return index < size ? rd32(table + 4 * index) : 0u; }
}  // namespace

GUEST_FUNCTION(date_table7_a_get, 0x089DBE08) { ctx.v0() = table_word(entry::date_table7_a, 7, ctx.a0()); }
GUEST_FUNCTION(date_table12_get, 0x089DBE60) { ctx.v0() = table_word(entry::date_table12, 12, ctx.a0()); }
GUEST_FUNCTION(weekday_name, 0x089DBEB8) { ctx.v0() = table_word(entry::date_table7_b, 7, ctx.a0()); }
GUEST_FUNCTION(date_format_group, 0x089DBF10) { ctx.v0() = 1; }

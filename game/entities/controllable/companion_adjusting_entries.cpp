// The root companion's tables reach some of its methods through a secondary sub-object. Each
// such word holds a small entry that moves `this` by the offset its own table stores N bytes
// before the address point, then runs the method with every other argument as it came and
// hands back what the method returns.
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include <iterator>
#include "game/toolkit/toolkit.h"

namespace {
struct Adjusting {
    u32 back;  // N: where the offset sits before the table's address point
    u32 target;
};
// The entries follow one another, 36 bytes apart, in this order.
constexpr u32 ENTRY_SPACING = 0x24;

Adjusting adjusting_for(u32 at) {
    const Adjusting rows[] = {
        {12, entry::companion_base_dtor_complete}, {16, entry::companion_base_dtor_complete},
        {12, entry::companion_base_delete},        {16, entry::companion_base_delete},
        {60, entry::companion_base_setup},         {24, entry::companion_base_update},
        {68, entry::companion_base_update},        {20, entry::companion_base_handle_message},
        {72, entry::companion_base_handle_message}, {52, entry::companion_base_velocity_set},
        {48, entry::companion_get_velocity},       {56, entry::companion_write_b},
        {92, entry::companion_write_b},            {52, entry::companion_read_b},
        {88, entry::companion_read_b},             {120, entry::companion_base_state_send},
        {32, entry::companion_read_properties},
    };
    const u32 offset = at - entry::companion_adjusting_entry.addr;
    const u32 index = offset / ENTRY_SPACING;
    if (offset % ENTRY_SPACING != 0 || index >= std::size(rows))
        runtime_fatal("companion adjusting entry %08x: no such entry", at);  // guard: link
    return rows[index];
}
}  // namespace

GUEST_COPIES(companion_adjusting_entry, 0x08BDF624, 0x08BDF648, 0x08BDF66C, 0x08BDF690, 0x08BDF6B4, 0x08BDF6D8, 0x08BDF6FC, 0x08BDF720, 0x08BDF744, 0x08BDF768, 0x08BDF78C, 0x08BDF7B0, 0x08BDF7D4, 0x08BDF7F8, 0x08BDF81C, 0x08BDF840, 0x08BDF864) {
    const Adjusting a = adjusting_for(entry);
    const u32 self = ctx.a0();
    const i32 delta = (i32)rd32(rd32(self) - a.back);
    // Only a0 changes: the method sees the caller's other registers and stack arguments as they were.
    gcall_addr(ctx, a.target, self + (u32)delta);
}

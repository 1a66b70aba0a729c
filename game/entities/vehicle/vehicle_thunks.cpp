// The vehicle tables reach the vehicle companion's methods through secondary sub-objects. Each
// such word holds a small entry that moves `this` by the offset its own table keeps N bytes
// before the address point, then runs the method with the other arguments as they came and
// hands back what it returns. One entry passes its third argument on as its low byte.
#include <iterator>
#include "game/entities/companion/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
struct Thunk {
    u32 at;    // the entry's own address
    u32 back;  // N
    u32 target;
    bool byte_a2;
};

Thunk thunk_for(u32 at) {
    const Thunk rows[] = {
        {0x1B4, 12, entry::companion_vehicle_dtor_complete, false},
        {0x1D8, 16, entry::companion_vehicle_dtor_complete, false},
        {0x1FC, 12, entry::companion_vehicle_delete, false},
        {0x220, 16, entry::companion_vehicle_delete, false},
        {0x244, 24, entry::companion_vehicle_update, false},
        {0x268, 68, entry::companion_vehicle_update, false},
        {0x28C, 56, entry::companion_write_a, false},
        {0x2B0, 92, entry::companion_write_a, false},
        {0x2D4, 52, entry::companion_read_a, false},
        {0x2F8, 88, entry::companion_read_a, false},
        {0x31C, 60, entry::companion_vehicle_setup, false},
        {0x340, 20, entry::companion_handle_message, false},
        {0x364, 72, entry::companion_handle_message, false},
        {0x388, 120, entry::companion_vehicle_replicate_state, false},
        {0x3AC, 116, entry::companion_vehicle_send_state_to, true},
        {0x3D4, 52, entry::companion_vehicle_set_velocity, false},
        {0x3F8, 32, entry::companion_vehicle_read_properties, false},
    };
    // The rows give each entry's distance from the first one's page of the table.
    const u32 offset = at - (entry::vehicle_companion_thunk.addr - rows[0].at);
    for (const Thunk& t : rows)
        if (t.at == offset) return t;
    runtime_fatal("vehicle companion thunk %08x: no such entry", at);  // guard: link
}
}  // namespace

GUEST_COPIES(vehicle_companion_thunk, 0x08BDE1B4, 0x08BDE1D8, 0x08BDE1FC, 0x08BDE220, 0x08BDE244, 0x08BDE268, 0x08BDE28C, 0x08BDE2B0, 0x08BDE2D4, 0x08BDE2F8, 0x08BDE31C, 0x08BDE340, 0x08BDE364, 0x08BDE388, 0x08BDE3AC, 0x08BDE3D4, 0x08BDE3F8) {
    const Thunk t = thunk_for(entry);
    const u32 self = ctx.a0();
    const i32 delta = (i32)rd32(rd32(self) - t.back);
    // Only a0 (and, for the one entry, a2) changes: the method sees the caller's other registers
    // and stack arguments as they were.
    if (t.byte_a2)
        gcall_addr(ctx, t.target, self + (u32)delta, ctx.a1(), ctx.a2() & 0xFFu);
    else
        gcall_addr(ctx, t.target, self + (u32)delta);
}

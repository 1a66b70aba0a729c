// The end of a vehicle's hold: it stops, and a vehicle whose class names a halt clip starts its
// halt component, telling the other machines when this machine steers it (or, on a machine with
// a host handler, when nobody owns it here).
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/session/snapshot/entries.h"

namespace {
constexpr u32 HOLD = 0x8;            // +1168
constexpr u32 FLYER_MEMBER = 0x4;    // +1168: cleared for a vehicle the starfighter table holds
constexpr u32 HALTING = 0x8;         // +1164
constexpr u32 OWNED_HERE = 0x10;     // control flags
constexpr u16 START_KIND = 0x8050;
constexpr u32 START_SIZE = 12, HALT_COMPONENT = 0xE7A3A175u;
constexpr u32 NO_OBJECT = 999;

void release(CpuContext& ctx, u32 self) {
    vec3_put(self + vehicle::local_velocity, Vec3{0.0f, 0.0f, 0.0f});
    set(self, vehicle::flags_b, get(self, vehicle::flags_b) & ~HOLD);
    if (const u32 id = controllable::id_of(self); id != NO_OBJECT &&
        gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, id, 1u) != 0)
        set(self, vehicle::flags_b, get(self, vehicle::flags_b) & ~FLYER_MEMBER);
    if (gcall<entry::vehicle_class_int_a>(ctx, self) == 0) return;
    set(self, vehicle::flags, get(self, vehicle::flags) | HALTING);
    const u32 cf = get(self, controllable::control_flags);
    const bool tell = (cf & controllable::LOCAL_CONTROL) != 0 || ((cf & OWNED_HERE) == 0 && entry::net_host_handler.get() != 0);
    if (!tell) return;
    // With no message left the flags stand all the same.
    object_message_send(ctx, START_KIND, START_SIZE, 0u, controllable::id_base_of(self), controllable::id_of(self), [&](u32 m, u32 p) {
        wr32(p, rd32(p) & ~1u);
        wr32(p + 4, HALT_COMPONENT);
        wr32(p + 8, rd32(p + 8) & ~1u);
        set(m, netmsg::bits, get(m, netmsg::bits) | 1u);
    });
}
}  // namespace

// a0 vehicle. The later label holds the found table entry in a3 with the vehicle in a register
// nothing names.
GUEST_REGION(vehicle_release_hold, 0x08A6D970, 0x08A6DA28) {
    using L = vehicle_release_hold_label;
    switch (const L at = GUEST_LABEL(vehicle_release_hold)) {
    case L::at_08A6D970:
        release(ctx, ctx.a0());
        break;
    case L::at_08A6DA28:
        label_fatal(ctx, at);
    }
}

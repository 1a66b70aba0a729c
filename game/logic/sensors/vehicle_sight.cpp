// The sight sensor of the vehicle brains: the sight sensor with a view cone of its own and a flag
// word, configured by the owner's type (a fighter reads its range and cone from its definition,
// every other owner also scans the member table and tests the line of sight).
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/logic/pool/node_pool.h"
#include "runtime/core/float_math.h"

namespace {
namespace vsight {
constexpr Field<float, 132> view_cos;
constexpr Field<u32, 136> flags;
constexpr u32 SCAN_MEMBERS = 0x1, TEST_LINE = 0x2, GROUND_VEHICLES = 0x4;
constexpr u32 size = 140;
static_assert(view_cos.at(0) == sight_sensor::size && fields_fit(size, view_cos, flags));
}  // namespace vsight

constexpr u32 TYPE_FIGHTER = 0x8004, TYPE_GROUND_VEHICLE = 0x801E;
constexpr u32 RANGE_HASH = 0xA0582C98u, VIEW_ANGLE_HASH = 0x9F6E6C2Eu, GROUND_VEHICLES_HASH = 0x41693902u;
constexpr Field<float, 684> ground_vehicle_range;

// The owner entity: word +52 of the node that holds the sensor's set (0 when a link is missing).
u32 owner_entity(u32 s) {
    const u32 set_addr = get(s, sensor::owner);
    const u32 node = set_addr != 0 ? get(set_addr, receiver_sensor_set::receiver) : 0u;
    return node != 0 ? get(node, receiver_c::owner) : 0u;
}
}  // namespace

// a0 sensor, a1 set: the sight sensor with the vehicles' range and cone, no flags.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_sensor_ctor) {
    const u32 s = ctx.a0();
    gcall<entry::sight_sensor_ctor>(ctx, s, ctx.a1());
    set(s, vsight::flags, 0u);
    set(s, sensor::gain, entry::vehicle_sight_range.get());
    set(s, sensor::vtable, u32{entry::vehicle_sight_sensor_vtable});
    set(s, vsight::view_cos, float_cos(entry::vehicle_sight_angle.get()));
}

// a0 sensor, a1 properties: the sight sensor's configuration, then the owner type's range, cone
// and flags; the ground-vehicle flag comes from the definition every time.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_configure) {
    const u32 s = ctx.a0(), props = ctx.a1();
    gcall<entry::sight_sensor_configure>(ctx, s, props);
    const u32 owner = owner_entity(s);
    const u32 type = owner != 0 ? root_flags(owner, Flavour::id_vbase) & oroot::TYPE_MASK : 0u;
    u32 flags = get(s, vsight::flags);
    if (type == TYPE_FIGHTER) {
        set(s, sensor::gain, gcall_f<entry::param_get_float>(ctx, props, RANGE_HASH, get(s, sensor::gain)));
        float a = gcall_f<entry::param_get_float>(ctx, props, VIEW_ANGLE_HASH, entry::vehicle_sight_angle_default.get());
        a = a * entry::vehicle_sight_angle_scale_a.get() * entry::vehicle_sight_angle_scale_b.get();
        flags &= ~(vsight::SCAN_MEMBERS | vsight::TEST_LINE);
        set(s, vsight::view_cos, float_cos(a));
    } else {
        set(s, sensor::gain, type == TYPE_GROUND_VEHICLE ? get(owner, ground_vehicle_range) : entry::vehicle_sight_range_other.get());
        flags |= vsight::SCAN_MEMBERS | vsight::TEST_LINE;
    }
    flags &= ~vsight::GROUND_VEHICLES;
    if (gcall<entry::param_get_bool>(ctx, props, GROUND_VEHICLES_HASH, 0u) != 0) flags |= vsight::GROUND_VEHICLES;
    set(s, vsight::flags, flags);
}

// a0 sensor, a1 stream: a word of its own (not looked at), then the sight sensor's load.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_load) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    GuestFrame frame(ctx, 8);
    gcall<entry::stream_read_u32>(ctx, stream, frame.base());
    gcall<entry::sight_sensor_load>(ctx, s, stream);
}

// a0 sensor, a1 stream: the word 0, then the sight sensor's save.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_save) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::sight_sensor_save>(ctx, s, stream);
}

// a0 sensor; v0 = its set.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_set_get) { ctx.v0() = get(ctx.a0(), sensor::owner); }

// a0 sensor: the set's target dropped, to be chosen again after the image's delay.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_retarget) {
    if (const u32 set_addr = get(ctx.a0(), sensor::owner)) gcall<entry::tracker_clear>(ctx, set_addr, entry::vehicle_sight_retarget_delay.get());
}

// The file's colour constants.
GUEST_STATIC_INIT(vehicle_sight_colours) {
    if (!construct) return;
    logic_colours_fill(entry::vehicle_sight_colour_a, entry::vehicle_sight_colour_b, entry::vehicle_sight_colour_c,
                       entry::vehicle_sight_colour_scale.get());
}

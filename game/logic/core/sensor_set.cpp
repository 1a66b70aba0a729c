// The sensor set: three sensor slots (view, stimulus, notify) filled and emptied through the
// set's own factory and release methods, so a subclass can put sensors of its own there; every
// other operation goes to the present sensors in slot order.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"

namespace {
using namespace sensor_set;

constexpr u32 NO_VERSION = 0xFFFFFFFFu;

// The three slots in the order every forwarding method takes them.
template <typename Act>
void each_sensor(u32 set_addr, Act&& act) {
    for (const u32 off : {view.at(0), stimulus.at(0), notify.at(0)})
        if (const u32 s = rd32(set_addr + off)) act(s);
}

void set_base_table(u32 obj) { set(obj, vtable, u32{entry::sensor_set_base_vtable}); }
}  // namespace

// a0 set: three empty slots.
GUEST_FUNCTION(sensor_set_ctor, 0x08965928) {
    const u32 s = ctx.a0();
    set(s, vtable, u32{entry::sensor_set_vtable});
    set(s, view, 0u);
    set(s, stimulus, 0u);
    set(s, notify, 0u);
}

// a0 set: the interface's table back in place; v0 = the set.
GUEST_COPIES(sensor_set_base_dtor, 0x08965944, 0x08965954, 0x08BCA3FC) {
    set_base_table(ctx.a0());
    ctx.v0() = ctx.a0();
}

// a0 set: as the destructor, then freed.
GUEST_COPIES(sensor_set_base_delete, 0x08965964, 0x08BCA40C) {
    const u32 s = ctx.a0();
    set_base_table(s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 set, a1 argument for every sensor's configure method.
GUEST_FUNCTION(sensor_set_configure, 0x0896598C) {
    const u32 arg = ctx.a1();
    each_sensor(ctx.a0(), [&](u32 s) { gcall_virtual(ctx, s, sensor::CONFIGURE, arg); });
}

// a0 set, a1 stream: the version word, then each present sensor's record. Old (version 0)
// records go through the base classes' own loaders, whatever the sensors' tables hold; any
// other version stops after its word.
GUEST_FUNCTION(sensor_set_load, 0x08965A2C) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    const u32 version = stream_word(ctx, stream, NO_VERSION);
    if (version == SAVE_VERSION) {
        each_sensor(s, [&](u32 sn) { gcall_virtual(ctx, sn, sensor::LOAD, stream); });
    } else if (version == 0) {
        if (const u32 v = get(s, view)) gcall<entry::view_sensor_load>(ctx, v, stream);
        if (const u32 st = get(s, stimulus)) gcall<entry::stimulus_sensor_load>(ctx, st, stream);
        if (const u32 n = get(s, notify)) gcall<entry::notify_sensor_load>(ctx, n, stream);
    }
}

// a0 set, a1 stream: version 1, then each present sensor's record (a missing one writes none).
GUEST_FUNCTION(sensor_set_save, 0x08965B30) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, SAVE_VERSION);
    each_sensor(s, [&](u32 sn) { gcall_virtual(ctx, sn, sensor::SAVE, stream); });
}

// a0 set: the three factory methods fill the slots (earlier sensors are not released).
GUEST_FUNCTION(sensor_set_create_sensors, 0x08965BE0) {
    const u32 s = ctx.a0();
    set(s, view, gcall_virtual(ctx, s, NEW_VIEW));
    set(s, stimulus, gcall_virtual(ctx, s, NEW_STIMULUS));
    set(s, notify, gcall_virtual(ctx, s, NEW_NOTIFY));
}

// a0 set, f12 dt.
GUEST_FUNCTION(sensor_set_update, 0x08965C38) {
    const float dt = ctx.getf(12);
    each_sensor(ctx.a0(), [&](u32 s) { gcall_virtual(ctx, s, sensor::UPDATE, dt); });
}

// a0 set: the three release methods, each with its slot's address.
GUEST_FUNCTION(sensor_set_release_sensors, 0x08965CD8) {
    const u32 s = ctx.a0();
    gcall_virtual(ctx, s, RELEASE_VIEW, view.at(s));
    gcall_virtual(ctx, s, RELEASE_STIMULUS, stimulus.at(s));
    gcall_virtual(ctx, s, RELEASE_NOTIFY, notify.at(s));
}

// a0 set, a1 argument; v0 = 1 when any present sensor's query answers non-zero. Every present
// sensor is asked.
GUEST_FUNCTION(sensor_set_any, 0x08965D30) {
    const u32 arg = ctx.a1();
    u32 any = 0;
    each_sensor(ctx.a0(), [&](u32 s) { any |= gcall_virtual(ctx, s, sensor::QUERY, arg) != 0 ? 1u : 0u; });
    ctx.v0() = any;
}

// a0 set; v0 = a new view sensor owned by the set.
GUEST_FUNCTION(sensor_set_new_view_sensor, 0x08965DE8) {
    const u32 owner = ctx.a0();
    const u32 sn = gcall<entry::cxx_operator_new>(ctx, view_sensor::size);
    gcall<entry::view_sensor_ctor>(ctx, sn, owner);
    ctx.v0() = sn;
}

// a0 set; v0 = a new stimulus sensor owned by the set.
GUEST_FUNCTION(sensor_set_new_stimulus_sensor, 0x08965E74) {
    const u32 owner = ctx.a0();
    const u32 sn = gcall<entry::cxx_operator_new>(ctx, stimulus_sensor::size);
    gcall<entry::stimulus_sensor_ctor>(ctx, sn, owner);
    ctx.v0() = sn;
}

// a0 set; v0 = a new notify sensor owned by the set.
GUEST_FUNCTION(sensor_set_new_notify_sensor, 0x08965F00) {
    const u32 owner = ctx.a0();
    const u32 sn = gcall<entry::cxx_operator_new>(ctx, notify_sensor::size);
    gcall<entry::notify_sensor_ctor>(ctx, sn, owner);
    ctx.v0() = sn;
}

// a0 set, a1 address of a slot word: the sensor there is deleted and the word cleared. The
// stimulus and notify sensors' release methods are this same code.
GUEST_COPIES(sensor_set_release_view_sensor, 0x08965E2C, 0x08965EB8, 0x08965F44) {
    const u32 slot = ctx.a1();
    if (const u32 sn = rd32(slot)) gcall_virtual(ctx, sn, sensor::DELETE);
    wr32(slot, 0);
}

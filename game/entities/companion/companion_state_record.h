// The state record every companion replicates (196 bytes, message kind 108): the replicated
// object's pose part (bytes 0..95), then the companion's own part. Classes that replicate more
// append their fields after byte 196.
#pragma once
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/toolkit/toolkit.h"

namespace ctl_state {
// The replicated object's part.
constexpr u32 pose_part_size = 96;
// The companion's part.
constexpr Field<u32, 96> controller_id;   // 999: none
constexpr Field<float, 100> received_time;
constexpr u32 received_position = 104;    // vec3
constexpr u32 received_orientation = 116; // quaternion x, y, z, w
constexpr Field<float, 132> hit_points;
constexpr Field<u32, 136> word136;
constexpr Field<u32, 140> word140;
constexpr Field<u32, 144> word144;
constexpr Field<u32, 148> state_flags;
constexpr Field<float, 152> absorber_level;
constexpr Field<u32, 156> absorber_word;
constexpr Field<float, 160> taken_value;
constexpr Field<u32, 164> definition_key;
constexpr Field<u32, 168> object_id168;
constexpr u32 bounds = 172;               // 24-byte bounds record
constexpr u32 bounds_size = 24;
constexpr u32 size = 196;
constexpr u32 descriptor_count = 38;
static_assert(fields_fit(size, controller_id, received_time, hit_points, word136, word140, word144, state_flags,
                         absorber_level, absorber_word, taken_value, definition_key, object_id168));

// Bits of the state flag word.
constexpr u32 PLAYER_CONTROLLER = 1u << 0;
constexpr u32 HEALTH_CHANGED = 1u << 1;
constexpr u32 FLAG3 = 1u << 2;
constexpr u32 COUNTER_RAISED = 1u << 3;
constexpr u32 VEHICLE_SPAWNED = 1u << 4;
constexpr u32 ABSORBER_ON = 1u << 5;
constexpr u32 REMOVAL_ANSWERED = 1u << 6;
constexpr u32 NODE_KIND_5 = 1u << 7;
constexpr u32 ALWAYS = 1u << 8;
constexpr u32 FLAG7 = 1u << 9;
constexpr u32 IN_ZONE = 1u << 10;
constexpr u32 TRANSFORM_RECEIVED = 1u << 11;
}  // namespace ctl_state

// A companion's state record message `m` sent to the one machine `to`: reliable when asked, on
// the objects' route, naming the companion's id `from`.
inline void companion_record_send_to(CpuContext& ctx, u32 m, u32 from, u32 to, bool reliable) {
    if (reliable) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(m, netmsg::id, from);
    gcall<entry::netmsg_send_to>(ctx, m, to);
}

// A companion class's schema factory: a schema for the ids `a` and `b` with room for `capacity`
// descriptors over a `size`-byte record, its fields added by `Fields`, then sized. The schema is
// returned; its packed size is in its record.
template <const GuestEntry& Fields>
u32 companion_schema_build(CpuContext& ctx, u32 a, u32 b, u32 capacity, u32 size) {
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);  // never 0: a failure is fatal
    gcall<entry::netschema_create>(ctx, s, a, b, capacity, size);
    gcall<Fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
    return s;
}

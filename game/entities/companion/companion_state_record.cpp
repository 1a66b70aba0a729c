// The schema of the companion's state record: the replicated object's pose fields first, then the
// companion's own (controller, the transform last received, hit points, the state flags, the hit
// absorber's level, the bounds record).
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/companion.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/weapons/entries.h"

namespace {
// Field kinds the schema builder takes.
constexpr u32 K_U32 = 5, K_F32 = 6, K_POSITION = 11, K_RANGED = 12, K_SMALL = 13, K_QUAT = 14, K_OBJECT_ID = 17;

void add(CpuContext& ctx, u32 s, u32 kind, u32 off, u32 bits, u32 mode, float param = 0.0f) {
    gcall<entry::netschema_add>(ctx, s, 0u, kind, off, bits, 1u, mode, param);
}
// A float sent in `sent` bits over [low, high], resent when it moves by `threshold`.
void ranged(CpuContext& ctx, u32 s, u32 off, u32 sent, u32 mode, float low, float high, float threshold) {
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_RANGED, off, 32u, sent, 1u, mode, low, high, threshold);
}
}  // namespace

// a0 first schema id, a1 the class's type id: builds the schema; v0 its packed size.
GUEST_FUNCTION(controllable_state_schema_create, 0x08A90E50) {
    const u32 first = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
    const u32 s = companion_schema_build<entry::controllable_state_schema_fields>(ctx, first, type, ctl_state::descriptor_count,
                                                                                   ctl_state::size);
    ctx.v0() = get(s, netschema::encoded_size);
}

// a0 schema: appends the record's 38 fields (classes that extend the record call this first).
GUEST_FUNCTION(controllable_state_schema_fields, 0x08A90EB8) {
    const u32 s = ctx.a0();
    {
        // The builder sets up a bounds record of its own that nothing reads afterwards.
        GuestFrame frame(ctx, ctl_state::bounds_size);
        gcall<entry::agent_motion_record_init>(ctx, frame.at(0));
    }
    gcall<entry::replicated_fields_register>(ctx, s);
    const float position = gcall_f<entry::netschema_common_scale>(ctx);
    const float turn = gcall_f<entry::netschema_type_scale>(ctx, (u32)get(s, netschema::type_id));
    add(ctx, s, K_OBJECT_ID, ctl_state::controller_id.offset, 32, 1);
    add(ctx, s, K_F32, ctl_state::received_time.offset, 32, 1);
    add(ctx, s, K_POSITION, ctl_state::received_position, 96, 2, position);
    add(ctx, s, K_QUAT, ctl_state::received_orientation, 128, 2, turn);
    ranged(ctx, s, ctl_state::hit_points.offset, 8, 2, 0.0f, entry::ctl_state_health_high.get(), entry::ctl_state_health_step.get());
    add(ctx, s, K_U32, ctl_state::word136.offset, 32, 1);
    add(ctx, s, K_U32, ctl_state::word140.offset, 32, 1);
    add(ctx, s, K_U32, ctl_state::word144.offset, 32, 1);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, ctl_state::state_flags.offset, 32u, 12u, 1u, 1u);
    ranged(ctx, s, ctl_state::absorber_level.offset, 10, 2, 0.0f, entry::ctl_state_absorber_high.get(),
           entry::ctl_state_absorber_step.get());
    add(ctx, s, K_U32, ctl_state::absorber_word.offset, 32, 1);
    // The taken value's range ends where the absorber's step lies: one image float serves both.
    ranged(ctx, s, ctl_state::taken_value.offset, 6, 1, 0.0f, entry::ctl_state_absorber_step.get(), 0.0f);
    add(ctx, s, K_U32, ctl_state::definition_key.offset, 32, 1);
    add(ctx, s, K_OBJECT_ID, ctl_state::object_id168.offset, 32, 1);
    gcall<entry::netschema_set_base>(ctx, s, ctl_state::bounds);
    gcall<entry::agent_motion_record_schema>(ctx, s);
    gcall<entry::netschema_set_base>(ctx, s, 0u);
}

namespace {
constexpr VOff VT_SCALES_HEALTH = 176_vb;  // non-zero: the hit points go out scaled by +140
constexpr u32 PLAYER_ID_LOW = 1000, PLAYER_ID_SPAN = 99000;

// The companion's own words the record copies.
namespace own {
constexpr Field<float, 36> received_time;
constexpr u32 received_position = 40, received_orientation = 52;
constexpr Field<float, 96> start_health;
constexpr Field<u32, 104> word104;
constexpr Field<u32, 108> word108;
constexpr Field<float, 116> taken_value;
constexpr Field<u32, 124> word124;
constexpr Field<u8, 129> removal_answered;
constexpr Field<float, 140> health_scale;
constexpr Field<u32, 152> id152;
constexpr Field<u32, 196> absorber;
constexpr u32 bounds = 204;
constexpr Field<u32, 12> root_definition_key;  // of the game-object part
}  // namespace own

constexpr u32 F_BIT3 = 1u << 3, F_VEHICLE_SPAWNED = 1u << 5, F_BIT7 = 1u << 7, F_IN_ZONE = 1u << 8,
              F_TRANSFORM = 1u << 9;

u32 bit_if(bool on, u32 bit) { return on ? bit : 0u; }
}  // namespace

// a0 record (196 bytes at least), a1 companion: the pose part, then the companion's state. Reading
// the hit points' change mark clears it, so each change goes out once.
GUEST_FUNCTION(controllable_net_build, 0x08A90790) {
    using namespace ctl_state;
    const u32 r = ctx.a0(), c = ctx.a1();
    set(r, state_flags, ALWAYS);
    gcall<entry::object_pose_capture>(ctx, r, c);
    const u32 flags = get(c, companion::flags), controller = get(c, companion::controller_id);
    set(r, controller_id, controller);
    set(r, received_time, get(c, own::received_time));
    for (u32 i = 0; i < 3; ++i) wr32(r + ctl_state::received_position + 4 * i, rd32(c + own::received_position + 4 * i));
    for (u32 i = 0; i < 4; ++i) wr32(r + ctl_state::received_orientation + 4 * i, rd32(c + own::received_orientation + 4 * i));
    const bool scaled = gcall_virtual(ctx, c, VT_SCALES_HEALTH) != 0;
    set(r, hit_points, scaled ? get(c, own::start_health) * get(c, own::health_scale) : get(c, own::start_health));
    set(r, word136, get(c, own::word104));
    set(r, word140, get(c, own::word108));
    set(r, word144, get(c, own::word124));
    u32 bits = ALWAYS | bit_if((flags & F_TRANSFORM) != 0, TRANSFORM_RECEIVED) |
               bit_if(controller - PLAYER_ID_LOW < PLAYER_ID_SPAN, PLAYER_CONTROLLER) |
               bit_if((get(c, companion::health_changed) & 1u) != 0, HEALTH_CHANGED);
    set(c, companion::health_changed, u8{0});
    bits |= bit_if((flags & F_BIT3) != 0, FLAG3) | bit_if(get(c, companion::counter) > 0, COUNTER_RAISED);
    set(r, ctl_state::taken_value, get(c, own::taken_value));
    bits |= bit_if((get(c, own::removal_answered) & 1u) != 0, REMOVAL_ANSWERED);
    if (const u32 node = get(c, companion::logic_node); node != 0)
        bits |= bit_if(gcall<entry::node_has_kind_5>(ctx, node) != 0, NODE_KIND_5);
    bits |= bit_if((flags & F_VEHICLE_SPAWNED) != 0, VEHICLE_SPAWNED);
    for (u32 i = 0; i < bounds_size; i += 4) wr32(r + ctl_state::bounds + i, rd32(c + own::bounds + i));
    set(r, definition_key, get(companion::object_part(c), own::root_definition_key));
    set(r, state_flags, bits);
    // The absorber's level and word, and its on bit in the flag word.
    gcall<entry::absorb_meter_export>(ctx, get(c, own::absorber), r);
    set(r, object_id168, get(c, own::id152));
    set(r, state_flags, get(r, state_flags) | bit_if((flags & F_IN_ZONE) != 0, IN_ZONE) | bit_if((flags & F_BIT7) != 0, FLAG7));
}

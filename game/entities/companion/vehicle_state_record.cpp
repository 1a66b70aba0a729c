// The vehicle's replicated state: the 236-byte record (the controllable part, then forty bytes of
// vehicle words), how a vehicle entity takes it in, fully or in the light form, its field
// schema, and the three messages the vehicle companion sends: the record to its observers, the
// record to one peer, and the bare 0x806f message.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace vc = vehicle_companion;

namespace {
constexpr u32 RECORD_SIZE = 236, SCHEMA_ROOM = 48;
constexpr u32 KIND_STATE = 108, KIND_TO_ONE = 109, KIND_806F = 0x806F;
constexpr u32 SEND_ROUTE = 2;
constexpr u32 B_806F_CLEARS = (1u << 2) | (1u << 3);

// The vehicle part of the record, after the controllable part's 196 bytes.
namespace rec {
constexpr Field<u32, 196> ring_head;
constexpr Field<u32, 200> occupant;
constexpr Field<u32, 204> ring_next;
constexpr Field<u32, 208> class_answer;
constexpr Field<u32, 212> flags_c;
constexpr Field<u32, 216> flags_b;
constexpr Field<float, 220> speed;
constexpr Field<u32, 224> word320;
constexpr Field<u32, 228> word328;
constexpr Field<u32, 232> fallback_controller;
static_assert(fields_fit(RECORD_SIZE, ring_head, occupant, ring_next, class_answer, flags_c, flags_b, speed, word320, word328,
                         fallback_controller));
}  // namespace rec
constexpr u32 B_KEEP_SPEED = 1u << 3;  // of the record's flags_b: the entity keeps its own speed

constexpr VOff VT_CLASS_ANSWER = 188_vb;
constexpr VOff VT_ENTITY_ACCEPTS = 12_vb;
constexpr VOff VT_ENTITY_TAKE_ANSWER = 352_vb;
// The entity's part whose word +104 names the object holding the float the apply must keep.
constexpr u32 ENTITY_PART_BACK = 12;
constexpr Field<u32, 104> kept_owner;
constexpr Field<float, 184> kept_value;

u32 kept_holder(u32 entity) {
    const u32 part = entity + rd32(rd32(entity) - ENTITY_PART_BACK);
    return get(part, kept_owner);
}

void fill(CpuContext& ctx, u32 r, u32 c) {
    gcall<entry::controllable_net_build>(ctx, r, c);
    set(r, rec::ring_head, get(c, vc::ring_head));
    set(r, rec::occupant, get(c, vc::occupant));
    set(r, rec::ring_next, get(c, vc::ring_next));
    set(r, rec::class_answer, gcall_virtual(ctx, c, VT_CLASS_ANSWER));
    set(r, rec::flags_c, get(c, vc::flags_c));
    set(r, rec::flags_b, get(c, vc::flags_b));
    set(r, rec::speed, get(c, vc::length_word));
    set(r, rec::word320, get(c, vc::word320));
    set(r, rec::word328, get(c, vc::word328));
    set(r, rec::fallback_controller, get(c, vc::fallback_controller));
}

void apply(CpuContext& ctx, u32 r, u32 e, float f, bool light) {
    if (gcall_virtual(ctx, e, VT_ENTITY_ACCEPTS) == 0) return;
    set(e, vehicle::cone_link_id, get(r, rec::ring_head));
    gcall<entry::vehicle_entity_set_occupant>(ctx, e, get(r, rec::occupant));
    set(e, vehicle::ring_next, get(r, rec::ring_next));
    if (light) {
        set(e, vehicle::flags_c, get(r, rec::flags_c));
        set(e, vehicle::body_link_id, get(r, rec::word320));
        set(e, vehicle::group_id, get(r, rec::word328));
        gcall<entry::controllable_net_apply_local>(ctx, r, e, f);
        return;
    }
    gcall_virtual(ctx, e, VT_ENTITY_TAKE_ANSWER, get(r, rec::class_answer));
    set(e, vehicle::flags_c, get(r, rec::flags_c));
    set(e, vehicle::flags_b, get(r, rec::flags_b));
    if ((get(r, rec::flags_b) & B_KEEP_SPEED) == 0) set(e, vehicle::speed, get(r, rec::speed));
    set(e, vehicle::body_link_id, get(r, rec::word320));
    set(e, vehicle::group_id, get(r, rec::word328));
    set(e, vehicle::id1112, get(r, rec::fallback_controller));
    // The controllable part would overwrite this float; it is put back afterwards.
    const u32 before = kept_holder(e);
    const float kept = before != 0 ? get(before, kept_value) : 0.0f;
    gcall<entry::controllable_net_apply>(ctx, r, e, f);
    if (const u32 after = kept_holder(e)) set(after, kept_value, kept);
}

u32 acquire_record(CpuContext& ctx, u32 c, u32 kind) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, RECORD_SIZE, u32{get(companion::object_part(c), oroot::type_id)}, 0u);
    if (m != 0)
        if (const u32 p = get(m, netmsg::payload)) fill(ctx, p, c);
    return m;
}
}  // namespace

// a0 record, a1 vehicle companion.
GUEST_FUNCTION(companion_vehicle_state_build, 0x08A780C0) { fill(ctx, ctx.a0(), ctx.a1()); }

// a0 record, a1 vehicle entity, f12 passed to the controllable part. The label is the epilogue.
GUEST_REGION(vehicle_state_apply, 0x08A78154, 0x08A78198) {
    using L = vehicle_state_apply_label;
    if (GUEST_LABEL(vehicle_state_apply) == L::at_08A78198) return;
    apply(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), false);
}

// The light form: the links, the flag word and two ids. Same arguments; the label is the epilogue.
GUEST_REGION(vehicle_state_apply_short, 0x08A78260, 0x08A7829C) {
    using L = vehicle_state_apply_short_label;
    if (GUEST_LABEL(vehicle_state_apply_short) == L::at_08A7829C) return;
    apply(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), true);
}

// a0 kind, a1 type id: the registry handler that builds the record's schema; v0 its packed size.
GUEST_FUNCTION(vehicle_state_schema_create, 0x08A782F8) {
    const u32 kind = ctx.a0(), id = ctx.a1();
    const u32 s = companion_schema_build<entry::vehicle_state_schema_fields>(ctx, kind, id, SCHEMA_ROOM, RECORD_SIZE);
    ctx.v0() = get(s, netschema::encoded_size);
}

// a0 schema: the controllable part's fields, then the vehicle's ten.
GUEST_FUNCTION(vehicle_state_schema_fields, 0x08A78360) {
    const u32 s = ctx.a0();
    gcall<entry::controllable_state_schema_fields>(ctx, s);
    const auto word = [&](u32 off) { gcall<entry::netschema_add>(ctx, s, 0u, 17u, off, 32u, 1u, 1u, 0.0f); };
    word(rec::ring_head.offset);
    word(rec::occupant.offset);
    word(rec::ring_next.offset);
    word(rec::class_answer.offset);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, rec::flags_c.offset, 32u, 12u, 0u, 1u);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 15u, rec::flags_b.offset, 32u, 4u, 0u, 1u);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, 12u, rec::speed.offset, 32u, 9u, 1u, 2u, 0.0f,
                                                entry::vehicle_state_speed_high.get(), entry::vehicle_state_speed_threshold.get());
    word(rec::word320.offset);
    word(rec::word328.offset);
    word(rec::fallback_controller.offset);
}

// a0 vehicle companion: the record to the observers, unless the base has just sent the first
// replication. The label is the epilogue.
GUEST_REGION(companion_vehicle_replicate_state, 0x08A7A1D4, 0x08A7A200) {
    using L = companion_vehicle_replicate_state_label;
    if (GUEST_LABEL(companion_vehicle_replicate_state) == L::at_08A7A200) return;
    const u32 c = ctx.a0();
    if (gcall<entry::companion_first_replication>(ctx, c) != 0) return;
    if (const u32 m = acquire_record(ctx, c, KIND_STATE))
        gcall<entry::object_send_message>(ctx, companion::object_part(c), m, SEND_ROUTE);
}

// a0 vehicle companion, a1 receiver id, a2 reliable.
GUEST_FUNCTION(companion_vehicle_send_state_to, 0x08A7A264) {
    const u32 c = ctx.a0(), to = ctx.a1(), reliable = ctx.a2();
    const u32 m = acquire_record(ctx, c, KIND_TO_ONE);
    if (m == 0) return;
    if (reliable != 0) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    set(m, netmsg::route, SEND_ROUTE);
    set(m, netmsg::id, vc::own_id(c));
    gcall<entry::netmsg_send_to>(ctx, m, to);
}

// a0 vehicle companion. With the pool exhausted the two flag bits stay as they are.
GUEST_FUNCTION(companion_vehicle_post_806f, 0x08A7A320) {
    const u32 c = ctx.a0();
    const u32 m = object_message_take(ctx, KIND_806F, 0u, 0u, 0u);
    if (m == 0) return;
    gcall<entry::object_send_message>(ctx, companion::object_part(c), m, SEND_ROUTE);
    set(c, vc::flags_b, get(c, vc::flags_b) & ~B_806F_CLEARS);
}

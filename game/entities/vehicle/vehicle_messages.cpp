// The message handler the starfighter, the ground vehicle and the walker share: the state
// record in its two forms, the fixed aim point, the item counters and values the gameplay
// events set, the vehicle's end, and the vehicle base's own small handlers. Whatever it does not
// handle goes on to the steerable base.
//
// Payloads come from other machines: each kind reads only a payload at least as long as its
// layout, and a shorter one is dropped (answered 1, nothing done).
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_messages.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"

using namespace vehicle;

namespace {
constexpr u16 KIND_STOP_ALL = 4, KIND_806F = 0x806F, KIND_AIM_POINT = 0x8070, KIND_807A = 0x807A, KIND_807B = 0x807B;
constexpr u16 KIND_ITEM_COUNT = 0x807E, KIND_ITEM_VALUE = 0x807F, KIND_ITEM_RESET = 0x8080;
constexpr u16 KIND_IMPACT = 0x809E, KIND_END = 0x809F;
constexpr u32 AIM_POINT_BYTES = 16, ITEM_COUNT_BYTES = 2, ITEM_VALUE_BYTES = 8, ITEM_RESET_BYTES = 1, WORD_BYTES = 4;

// Bits of the vehicle's flag words.
constexpr u32 LEAVE_CONDITION = 0x200, FIXED_AIM = 0x400, ENDED = 0x80000;  // flags
constexpr u32 REPLICATED_OUT = 0x4;                                        // flags_c
constexpr u32 POSED = controllable::NET_STATE_READY, LOCAL = controllable::LOCAL_CONTROL;

inline constexpr auto fixed_aim_point = vector1004;
inline constexpr auto move_vector = local_velocity;

// The item record's counter and its two values.
constexpr Field<i32, 372> item_counter;
constexpr Field<float, 376> item_value_a;
constexpr Field<float, 380> item_value_b;

struct ItemList {
    u32 at, count;
};
ItemList items(u32 self, bool second) {
    const u32 n = second ? get(self, weapon_count_1) : get(self, weapon_count_0);
    return {second ? weapons_1 : weapons_0, n < WEAPON_SLOTS ? n : WEAPON_SLOTS};
}
template <typename F>
void each_item(u32 self, bool second, F f) {
    const ItemList l = items(self, second);
    for (u32 i = 0; i < l.count; ++i)
        if (const u32 item = rd32(self + l.at + 4 * i)) f(item);
}

u32 payload(u32 m, u32 need) { return netmsg::payload_holds(m, need) ? get(m, netmsg::payload) : 0u; }
float stamp(u32 m) { return rdf(netmsg::time.at(m)); }

void take_state(CpuContext& ctx, u32 self, u32 m) {
    const u32 p = payload(m, STATE_RECORD_BYTES);
    if (p == 0) return;
    const u32 cf = get(self, controllable::control_flags);
    if ((cf & LOCAL) != 0 && (cf & POSED) != 0 && gcall<entry::state_owner_query>(ctx, self) == 0)
        return void(gcall<entry::vehicle_state_apply_short>(ctx, p, self, stamp(m)));
    gcall<entry::vehicle_state_apply>(ctx, p, self, stamp(m));
    if ((get(self, controllable::control_flags) & POSED) == 0) {
        vehicle_pose_copy(ctx, self);
        set(self, controllable::control_flags, get(self, controllable::control_flags) | POSED);
    }
}

void aim_point(u32 self, u32 m) {
    const u32 p = payload(m, AIM_POINT_BYTES);
    if (p == 0) return;
    const u32 f = get(self, flags);
    set(self, flags, (rd8(p) & 1u) != 0 ? f | FIXED_AIM : f & ~FIXED_AIM);
    for (u32 k = 0; k < 3; ++k) wr32(self + fixed_aim_point + 4 * k, rd32(p + 4 + 4 * k));
}

// A count for the first list goes to every item once; one for the second list is handed out one
// at a time, item after item from the first, until it is used up.
void item_count(u32 self, u32 m) {
    const u32 p = payload(m, ITEM_COUNT_BYTES);
    if (p == 0) return;
    const bool second = rd8(p) != 0;
    const u32 n = rd8(p + 1);
    if (!second) return each_item(self, false, [n](u32 item) { set(item, item_counter, get(item, item_counter) + (i32)n); });
    const ItemList l = items(self, true);
    if (l.count == 0) return;
    for (u32 visit = 0; visit < n; ++visit)
        if (const u32 item = rd32(self + l.at + 4 * (visit % l.count))) set(item, item_counter, get(item, item_counter) + 1);
}

void item_value(u32 self, u32 m) {
    const u32 p = payload(m, ITEM_VALUE_BYTES);
    if (p == 0) return;
    const float x = rdf(p + 4);
    if (rd8(p) != 0) return each_item(self, true, [x](u32 item) { set(item, item_value_b, get(item, item_value_b) + x); });
    each_item(self, false, [x](u32 item) {
        set(item, item_value_a, x);
        set(item, item_value_b, get(item, item_value_b) + x);
    });
}

void item_reset(u32 self, u32 m) {
    const u32 p = payload(m, ITEM_RESET_BYTES);
    if (p == 0) return;
    each_item(self, rd8(p) != 0, [](u32 item) {
        set(item, item_counter, 0);
        set(item, item_value_b, 0.0f);
    });
}

void end(CpuContext& ctx, u32 self) {
    if ((get(self, flags) & ENDED) == 0) {
        gcall_virtual_at(ctx, self, entry::vehicle_end_of_life_slot.get());
        gcall<entry::vehicle_destroy_effect>(ctx, self);
        gcall<entry::vehicle_set_withdrawn>(ctx, self, 1u);
        gcall<entry::vehicle_effect_b>(ctx, self);
        gcall<entry::vehicle_effect_a>(ctx, self);
        gcall<entry::vehicle_effects_stop_all>(ctx, self);
        gcall<entry::object_list_remove_b>(ctx, self);
    }
    set(self, flags_c, get(self, flags_c) | REPLICATED_OUT);
    set(self, flags, get(self, flags) | ENDED);
}

u32 handle(CpuContext& ctx, u32 self, u32 m) {
    switch (const u16 kind = get(m, netmsg::kind)) {
    case KIND_807A:
        gcall<entry::vehicle_message_807a>(ctx, self, m);
        set(self, flags, get(self, flags) & ~LEAVE_CONDITION);
        return 1;
    case KIND_806F: gcall<entry::vehicle_message_806f>(ctx, self, m); return 1;
    case KIND_AIM_POINT: aim_point(self, m); return 1;
    case KIND_STATE:
    case KIND_STATE_TO_ONE: take_state(ctx, self, m); return 1;
    case KIND_807B: gcall<entry::vehicle_message_807b>(ctx, self, m); return 1;
    case KIND_ITEM_COUNT: item_count(self, m); return 1;
    case KIND_ITEM_VALUE: item_value(self, m); return 1;
    case KIND_ITEM_RESET: item_reset(self, m); return 1;
    case KIND_IMPACT:
        if (const u32 p = payload(m, WORD_BYTES)) gcall<entry::vehicle_impact_effect>(ctx, self, rd32(p));
        return 1;
    case KIND_END: end(ctx, self); return 1;
    default:
        if (kind == KIND_STOP_ALL) gcall<entry::vehicle_stop_all_fx>(ctx, self, m);
        return gcall<entry::controllable_handle_message>(ctx, self, m);
    }
}
}  // namespace

namespace vehicle {
// The world object's motion, written into the buffer it is handed.
constexpr VOff WORLD_MOTION = 368_vb;

void vehicle_pose_copy(CpuContext& ctx, u32 self) {
    gcall_virtual(ctx, self, WORLD_MOTION, self + move_vector);
    const u32 rot = gcall_virtual(ctx, self, controllable::vslot::rotation);
    for (u32 k = 0; k < 9; ++k) wr32(self + orientation + 4 * k, rd32(rot + 4 * k));
    const u32 pos = gcall_virtual(ctx, self, controllable::vslot::position);
    for (u32 k = 0; k < 3; ++k) wr32(self + position_copy + 4 * k, rd32(pos + 4 * k));
}
}  // namespace vehicle

// a0 vehicle, a1 message; v0 1 when handled here, else the steerable base's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_handle_message) { ctx.v0() = handle(ctx, ctx.a0(), ctx.a1()); }

// The vehicle companion's frame: the root companion's steps, a wrecked vehicle's body taken out of
// the simulation, the body's gravity flag kept in line with the replicated wish, the delayed
// action, the seat token passed round the ring, self-repair and continuous damage. Beside it the
// small state steps the frame and the messages use: the repair ability read from the controller,
// the vehicle forms of spawning and enabling, and the check whether the occupant may stay.
#include "game/engine/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/session/messages/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/players/ref_slot.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 SEND_ROUTE = 2;
constexpr u32 KIND_RELEASED = 0x807A, KIND_NOTICE = 0x8050, NOTICE_SIZE = 12, NOTICE_NAME = 0x409B8404u;
constexpr u32 REPAIR_ABILITY = 0xA90E4628u;
constexpr u32 SEAT_TOKEN = 1u << 5;
constexpr u32 ENTITY_OWN_BODY = 1u << 9;

constexpr Field<u32, 668> seat_word;      // of a ground-vehicle companion
constexpr Field<u32, 52> entity_flags;    // of the vehicle entity with the companion's id

constexpr VOff VT_TAKE_HIT = 8_vb;
constexpr VOff VT_ACTIVATE = 140_vb;

float frame_time() { return entry::game_delta.get(); }
u32 find_seat(u32 id) { return id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase); }

// The vehicle entity of the same id moves its own body unless its flag says otherwise.
bool entity_moves_body(u32 entity) { return entity != 0 && (get(entity, entity_flags) & ENTITY_OWN_BODY) == 0; }

void gravity_step(CpuContext& ctx, u32 c, u32 body) {
    const bool wanted = (get(c, vc::flags_b) & B_GRAVITY_WANTED) != 0;
    const bool on = gcall<entry::simbody_test_flag29>(ctx, body) != 0;
    if (wanted && !on) {
        if (entity_moves_body(id_table_find(entry::vehicle_state_table, vc::own_id(c), true, Flavour::id_vbase))) return;
        gcall<entry::simbody_set_flag29>(ctx, body, 1u);
        gcall<entry::simbody_set_float252>(ctx, body, entry::companion_gravity_scale.get());
    } else if (!wanted && on) {
        if (entity_moves_body(gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, vc::own_id(c), 1u))) return;
        gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    }
}

// The first pending action of the delay, once the timer runs out; the others wait for the next arming.
void delay_step(CpuContext& ctx, u32 c) {
    float t = get(c, vc::delay_timer);
    if (!(t > 0.0f)) return;
    t = t - frame_time();
    set(c, vc::delay_timer, t);
    if (!(t <= 0.0f)) return;  // served once it is down to 0 or below: a NaN is not
    const u32 a = get(c, vc::flags_a);
    if ((a & vc::A_DELAYED_SEAT_REQUEST) != 0) {
        gcall<entry::companion_ring_seat_occupant>(ctx, c, get(c, vc::delayed_occupant));
        set(c, vc::delayed_occupant, NONE);
        set(c, vc::flags_a, get(c, vc::flags_a) & ~vc::A_DELAYED_SEAT_REQUEST);
    } else if ((a & vc::A_DELAYED_OCCUPANT_CHECK) != 0) {
        gcall<entry::companion_state_flag8_update>(ctx, c, NONE);
        set(c, vc::flags_a, get(c, vc::flags_a) & ~vc::A_DELAYED_OCCUPANT_CHECK);
    } else if ((a & A_DELAYED_ACTIVATE) != 0) {
        if ((get(c, companion::flags) & companion::ENABLED) != 0) gcall_virtual(ctx, c, VT_ACTIVATE, 0u);
        set(c, vc::flags_a, get(c, vc::flags_a) & ~A_DELAYED_ACTIVATE);
    }
}

// Only the ring head keeps the countdown; each period the token moves one seat on, and a seat
// that is the last of the ring hands it back to the first.
void token_step(u32 c) {
    const u32 self = vc::own_id(c);
    if (get(c, companion::controller_id) == NONE || get(c, vc::ring_head) != self) return;
    const float left = get(c, vc::token_countdown) - frame_time();
    set(c, vc::token_countdown, left);
    if (left >= 0.0f) return;
    set(c, vc::token_countdown, entry::vehicle_token_period.get());
    bool pass_on = false;
    u32 id = get(c, vc::ring_next);
    for (u32 seen = 1; id != self; ++seen) {
        if (seen >= vc::RING_CAPACITY) return;  // longer than any ring: treated as broken
        const u32 m = find_seat(id);
        if (m == 0) return;
        const u32 w = get(m, seat_word);
        if (pass_on) {
            set(m, seat_word, w | SEAT_TOKEN);
            return;
        }
        if ((w & SEAT_TOKEN) != 0) {
            set(m, seat_word, w & ~SEAT_TOKEN);
            pass_on = true;
        }
        id = get(m, vc::ring_next);
    }
    const u32 first = get(c, vc::ring_next);
    if (first == NONE || first == self) return;
    if (const u32 m = find_seat(first)) set(m, seat_word, get(m, seat_word) | SEAT_TOKEN);
}

void repair_step(CpuContext& ctx, u32 c) {
    if ((get(c, vc::flags_a) & A_REPAIRS) == 0 || gcall<entry::class_flag_query>(ctx, c) != 0) return;
    const u32 sim = companion::sim_part(c);
    const float now = get(sim, hit_points), top = get(sim, max_hit_points);
    if (!(now > 0.0f) || (get(c, companion::flags) & MARK_7) != 0 || !(top > now)) return;
    const float dt = frame_time();
    const float rate = gcall_f<entry::companion_vehicle_repair_rate>(ctx, c);
    float next = now + dt * rate;
    if (top < next) next = top;
    gcall<entry::object_float40_set>(ctx, sim, next);
}

void damage_step(CpuContext& ctx, u32 c) {
    if ((get(c, vc::flags_c) & C_AREA_HITS) != 0) {
        gcall<entry::companion_area_hit_step>(ctx, c);
        return;
    }
    const float rate = get(c, vc::damage_rate);
    if (!(rate > 0.0f) || !player_id(get(c, companion::controller_id))) return;
    GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.at(0);
    gcall<entry::ref_slot_reset>(ctx, hit);
    set(hit, ref_slot::amount, frame_time() * rate);
    gcall_virtual(ctx, c, VT_TAKE_HIT, hit);
}

void update(CpuContext& ctx, u32 c) {
    gcall<entry::companion_base_update>(ctx, c);
    gcall<entry::companion_vehicle_rest_step>(ctx, c);
    if (const u32 body = companion::body_of(c); !(hp(c) > 0.0f) && body != 0 && gcall<entry::simbody_is_disabled>(ctx, body) == 0 &&
                                                 type_of(c) != SEAT_TYPE)
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    gcall<entry::companion_team_object_step>(ctx, c);
    if (const u32 body = companion::body_of(c)) gravity_step(ctx, c, body);
    delay_step(ctx, c);
    gcall<entry::companion_ring_token_step>(ctx, c);
    repair_step(ctx, c);
    damage_step(ctx, c);
}

// The 12-byte notice whose name the receivers compare. Only single bits of words 0 and 2 are
// written, so the payload is cleared first: a pooled buffer's leftovers would go out otherwise.
void post_notice(CpuContext& ctx, u32 c) {
    object_message_send(ctx, KIND_NOTICE, NOTICE_SIZE, 0u, companion::object_part(c), SEND_ROUTE, [&](u32, u32 p) {
        guest_fill(p, 0, NOTICE_SIZE);
        wr32(p, rd32(p) & ~1u);
        wr32(p + 4, NOTICE_NAME);
        wr32(p + 8, rd32(p + 8) & ~1u);
    });
}

void release(CpuContext& ctx, u32 c) { gcall<entry::resolve_id312>(ctx, c); }

void occupant_check(CpuContext& ctx, u32 c) {
    if ((get(c, vc::flags_c) & C_OCCUPANT_NOTICE) != 0) {
        if ((get(c, vc::flags_b) & B_RELEASED) != 0) {
            gcall_virtual(ctx, c, VT_ACTIVATE, 0u);
            return;
        }
        post_notice(ctx, c);
    }
    const u32 occupant = get(c, vc::occupant);
    if (occupant == NONE || gcall<entry::class_flag_query>(ctx, c) == 1) return;
    if (gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, occupant, 1u) == 0) return;
    if ((i32)entry::occupant_check_hold.get() > 0 && (get(c, vc::flags_c) & C_OUT_OF_PLAY) != 0) return;
    if ((get(c, vc::flags_b) & B_RELEASED) == 0 && gcall<entry::companion_vehicle_ref_b>(ctx, c) == 0) {
        set(c, vc::flags_b, get(c, vc::flags_b) | B_RELEASED);
        release(ctx, c);
        if (const u32 m = object_message_take(ctx, KIND_RELEASED, 0u, 0u, 0u))
            gcall<entry::object_send_message>(ctx, companion::object_part(c), m, SEND_ROUTE);
        return;
    }
    const u32 head_id = get(c, vc::ring_head);
    const u32 head = head_id == vc::own_id(c) ? c : gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, head_id, 1u);
    if (head == 0) {
        post_notice(ctx, c);
        return;
    }
    if (type_of(head) != STARFIGHTER_TYPE) {
        release(ctx, c);
        return;
    }
    if ((get(head, vc::flags_b) & B_RELEASED) != 0) release(ctx, c);
    else post_notice(ctx, c);
}
}  // namespace

// a0 vehicle companion. The exit label has nothing left to do; at the others nothing says which
// register carries the companion.
GUEST_REGION(companion_vehicle_update, 0x08A78518, 0x08A78568, 0x08A78598, 0x08A788A8, 0x08A785A8, 0x08A78604, 0x08A78608, 0x08A7860C, 0x08A78628, 0x08A7864C) {
    using L = companion_vehicle_update_label;
    switch (const L at = GUEST_LABEL(companion_vehicle_update)) {
    case L::at_08A78518:
        update(ctx, ctx.a0());
        break;
    case L::at_08A7864C:
        break;
    case L::at_08A78568:
    case L::at_08A78598:
    case L::at_08A788A8:
    case L::at_08A785A8:
    case L::at_08A78604:
    case L::at_08A78608:
    case L::at_08A7860C:
    case L::at_08A78628:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion. Inside the walk nothing says where the member and the flag are kept.
GUEST_REGION(companion_ring_token_step, 0x08A78DAC, 0x08A78DD0, 0x08A78F94, 0x08A78FB4) {
    using L = companion_ring_token_step_label;
    if (const L at = GUEST_LABEL(companion_ring_token_step); at != L::at_08A78DAC) label_fatal(ctx, at);
    token_step(ctx.a0());
}

// a0 vehicle companion: whether it repairs itself follows its controller's ability; a controller
// that cannot be found leaves the bit as it was.
GUEST_FUNCTION(companion_repair_ability_update, 0x08A78F20) {
    const u32 c = ctx.a0(), controller = get(c, companion::controller_id);
    if (controller == NONE) {
        set(c, vc::flags_a, get(c, vc::flags_a) & ~A_REPAIRS);
        return;
    }
    const u32 x = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, controller, 1u);
    if (x == 0) return;
    const bool able = gcall<entry::player_record_base_has_loadout_word>(ctx, x, REPAIR_ABILITY) != 0;
    put_bits(c, vc::flags_a, A_REPAIRS, able);
}

// a0 vehicle companion, a1 spawn descriptor.
GUEST_FUNCTION(companion_vehicle_spawn_vehicle, 0x08A78FEC) {
    const u32 c = ctx.a0(), d = ctx.a1();
    set(c, vc::flags_b, get(c, vc::flags_b) & ~B_SPAWN_BITS);
    gcall<entry::companion_spawn_vehicle>(ctx, c, d);
}

// a0 vehicle companion, a1 flag (low byte). A disabled vehicle forgets its occupant notice.
GUEST_FUNCTION(companion_vehicle_set_enabled, 0x08A78C1C) {
    const u32 c = ctx.a0();
    gcall<entry::companion_set_enabled>(ctx, c, ctx.a1() & 0xFFu);
    if ((get(c, companion::flags) & companion::ENABLED) == 0) set(c, vc::flags_c, get(c, vc::flags_c) & ~C_OCCUPANT_NOTICE);
}

// a0 vehicle companion (a1 is not read). The first label is the epilogue; at the final test only
// the tested word is described, not the companion.
GUEST_REGION(companion_state_flag8_update, 0x08A79644, 0x08A79684, 0x08A797B8) {
    using L = companion_state_flag8_update_label;
    switch (const L at = GUEST_LABEL(companion_state_flag8_update)) {
    case L::at_08A79644:
        occupant_check(ctx, ctx.a0());
        break;
    case L::at_08A79684:
        break;
    case L::at_08A797B8:
        label_fatal(ctx, at);
    }
}

// The targeted strike (it looks for a target when it starts and picks its clip from where the
// target stands), its clip choice, the relay of its messages, and the two strikes with one fixed
// clip each that derive from it.
#include "game/engine/engine.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"

namespace sa = soldier_action;
namespace ca = combat_action;

namespace {
namespace vs = controllable::vslot;
constexpr VOff BUSY = 276_vb;            // on the soldier: () -> non-zero picks the busy duration
constexpr VOff DURATION_BUSY = 120_vb;   // on the strike: () -> f0
constexpr VOff DURATION = 84_vb;         // on the strike: () -> f0
constexpr VOff TARGET_POSITION = 28_vb;  // on the target's model part: () -> three floats
constexpr u32 FIXED_A = 0x9A8BEDCFu, FIXED_B = 0x78D474E2u;
constexpr u32 RELAY_TAG_TARGET = 2;      // the clone goes to the message's named machine
constexpr u32 RELAY_RELIABLE = 1;

// Clip columns of the soldier's animation table.
enum Slot : u32 { GROUP_A = 47, GROUP_B = 51, GROUP_SIZE = 4, FIXED_SLOT_A = 55, LEFT = 56, RIGHT = 58, BEHIND = 60,
                  FIXED_SLOT_B = 75 };

bool in_group(u32 slot, u32 first) { return slot >= first && slot < first + GROUP_SIZE; }
u32 rng_bit() { return (game_rng_step(entry::rng_main) >> 1) & 1u; }

Vec3 flat_unit(float x, float z) {
    const Vec3 v{x, 0.0f, z};
    const float sq = dot3(v, v);
    return sq != 0.0f ? v * (1.0f / std::sqrt(sq)) : v;
}

// One of the group's four columns the soldier's row holds; the first is taken as present.
u32 pick_in_group(CpuContext& ctx, u32 table, u32 soldier, u32 first) {
    u32 n = GROUP_SIZE;
    for (u32 k = GROUP_SIZE - 1; k >= 1; --k)
        if (ca::anim_key(ctx, soldier, table, first + k) == soldier::ANIM_NONE) n = k;
    return first + guest_remu(game_rng_draw(entry::rng_main), n);
}

// The front group after the last strike's: A after B, B after A, either at random otherwise.
u32 pick_front(CpuContext& ctx, u32 c, u32 table, u32 soldier) {
    const u32 last = get(c, ca::slot);
    if (in_group(last, GROUP_A)) return gcall<entry::strike_pick_group_b>(ctx, c, table, soldier);
    if (in_group(last, GROUP_B)) return gcall<entry::strike_pick_group_a>(ctx, c, table, soldier);
    return gcall<entry::strike_pick_group_random>(ctx, c, table, soldier);
}

// The side column: the other of the pair after a strike to that side, else either at random.
u32 pick_side(u32 last, u32 first) {
    if (last == first) return first + 1;
    if (last == first + 1) return first;
    return first + rng_bit();
}

void set_direction(u32 c, float x, float z) {
    set(c, ca::direction_x, x);
    set(c, ca::direction_z, z);
}

void play_column(CpuContext& ctx, u32 c, u32 soldier, u32 table, u32 slot) {
    set(c, sa::anim_key, ca::anim_key(ctx, soldier, table, slot));
    set(c, sa::flags, get(c, sa::flags) & ~ca::DIRECTIONAL);
    set(c, ca::slot, slot);
}

// The soldier and its animation table when both are there.
bool soldier_and_table(CpuContext& ctx, u32 c, u32& soldier, u32& table) {
    soldier = ca::live_soldier(c);
    table = soldier != 0 ? gcall_virtual(ctx, soldier, soldier::vslot::anim_table) : 0u;
    return table != 0;
}

// The fixed strikes: id, class table, the column and the forward value.
struct Fixed {
    u32 id, vtable, slot;
    const GuestVar<float>& forward;
};
const Fixed FIXED_STRIKE_A{FIXED_A, entry::fixed_strike_a_vtable, FIXED_SLOT_A, entry::fixed_strike_a_forward};
const Fixed FIXED_STRIKE_B{FIXED_B, entry::fixed_strike_b_vtable, FIXED_SLOT_B, entry::fixed_strike_b_forward};

void fixed_init(CpuContext& ctx, const Fixed& k) {
    const u32 c = ctx.a0();
    gcall<entry::targeted_strike_init>(ctx, c, ctx.a1(), k.id);
    set(c, sa::vtable, k.vtable);
    set(c, sa::flags, get(c, sa::flags) | ca::STRIKE_FLAG);
}
// What both fixed starts do first; the end request stays.
void fixed_start_reset(u32 c, const Fixed& k) {
    set_direction(c, 0.0f, k.forward.get());
    set(c, sa::anim_key, 0u);
    set(c, ca::facing_taken, u8{0});
    set(c, ca::hit_done, u8{0});
}
}  // namespace

// a0 block (240 bytes), a1 the owning component set, a2 component id. The column word starts at
// 0, so the first front strike picks its group at random.
GUEST_COPIES(targeted_strike_init, 0x08A37B2C, 0x08A37B68) {
    const u32 c = ctx.a0();
    gcall<entry::combat_action_init>(ctx, c, ctx.a1(), ctx.a2());
    set(c, sa::vtable, u32{entry::targeted_strike_vtable});
    set(c, sa::flags, get(c, sa::flags) | ca::STRIKE_FLAG);
    set(c, ca::slot, 0u);
}

// a0 component, a1 start request or 0; v0 0 without a soldier, else the combat begin's answer.
GUEST_FUNCTION(targeted_strike_start, 0x08A37C34) {
    const u32 c = ctx.a0(), request = ctx.a1();
    set_direction(c, 0.0f, entry::strike_forward.get());
    set(c, sa::anim_key, 0u);
    set(c, ca::facing_taken, u8{0});
    set(c, ca::hit_done, u8{0});
    set(c, ca::end_request, u8{0});
    const u32 s = ca::live_soldier(c);
    if (s == 0) return void(ctx.v0() = 0);
    const u32 target = gcall<entry::soldier_select_target>(ctx, s, 0u);
    set(c, ca::target, target);
    if (target != 0)
        gcall<entry::targeted_strike_pick_directional>(ctx, c);
    else
        gcall<entry::targeted_strike_pick_untargeted>(ctx, c);
    const VOff duration = gcall_virtual(ctx, s, BUSY) != 0 ? DURATION_BUSY : DURATION;
    set(c, ca::duration, gcall_virtual_f(ctx, c, duration));
    vec3_put(c + ca::anchor, vec3_at(gcall_virtual(ctx, s, vs::position)));
    set(c, ca::facing_x, rdf(s + soldier::heading + 8));
    set(c, ca::facing_z, rdf(s + soldier::heading + 32));
    set(c, ca::facing_taken, u8{1});
    ctx.v0() = gcall<entry::combat_action_begin>(ctx, c, request);
}

// a0 component; v0 the component current after this frame. The impact seen in the last frame
// resolves the hit first.
GUEST_FUNCTION(targeted_strike_update, 0x08A37F84) {
    const u32 c = ctx.a0();
    if (get(c, ca::impact_seen) != 0) gcall<entry::combat_action_resolve_hit>(ctx, c);
    ctx.v0() = gcall<entry::combat_action_update>(ctx, c);
}

GUEST_FUNCTION(targeted_strike_is_done, 0x08A37FFC) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, ca::end_request) != 0 ? 1u : gcall<entry::component_base_is_done>(ctx, c);
}
GUEST_COPIES(targeted_strike_event_seen, 0x08A3802C, 0x08A3BD24) { ctx.v0() = get(ctx.a0(), ca::impact_seen) != 0 ? 1u : 0u; }
GUEST_FUNCTION(targeted_strike_no_event, 0x08A38038) {
    const u32 c = ctx.a0();
    ctx.v0() = get(c, ca::impact_fired) == 0 && get(c, ca::impact_seen) == 0 ? 1u : 0u;
}
GUEST_FUNCTION(targeted_strike_unresolved, 0x08A3805C) { ctx.v0() = get(ctx.a0(), ca::hit_done) == 0 ? 1u : 0u; }

// a0 message (word +0 a soldier's id): passed on to the machine it names while that soldier's
// running strike has not hit yet; dropped otherwise.
GUEST_FUNCTION(strike_message_relay, 0x08A38068) {
    const u32 m = ctx.a0();
    const u32 s = ca::find_soldier(rd32(m));
    if (s == 0) return;
    const u32 holder = get(s, controllable::components);
    const u32 current = holder != 0 ? get(holder, compholder::current) : 0u;
    if (current == 0 || get(current, sa::id) != ca::STRIKE_COMPONENT || get(current, ca::hit_done) != 0) return;
    gcall<entry::netmsg_clone_send>(ctx, m, RELAY_TAG_TARGET, rd32(m + 4), RELAY_RELIABLE);
}

// a0 component: the clip from where the target stands. In front the soldier turns to it and the
// front groups alternate; behind has one clip; each side alternates its two.
GUEST_FUNCTION(targeted_strike_pick_directional, 0x08A38310) {
    const u32 c = ctx.a0();
    u32 s = 0, table = 0;
    if (!soldier_and_table(ctx, c, s, table)) return;
    const float c1 = entry::strike_unit.get(), c2 = entry::strike_back.get();
    const Vec3 p = vec3_at(gcall_virtual(ctx, s, vs::position));
    const u32 aim = gcall_virtual(ctx, s, vs::rotation);
    const Vec3 f = flat_unit(rdf(aim + 8) * c1, rdf(aim + 32) * c1);
    Vec3 d{0.0f, 0.0f, 0.0f};
    float cos_a = c1;
    if (const u32 t = get(c, ca::target)) {
        const Vec3 tp = vec3_at(gcall_virtual(ctx, controllable::model_base_of(t), TARGET_POSITION));
        d = flat_unit(tp.x - p.x, tp.z - p.z);
        cos_a = dot3(f, d);
    }
    u32 slot;
    if (cos_a >= entry::strike_front_limit.get()) {
        GuestFrame frame(ctx, 48);
        const u32 basis = frame.at(0), dir = frame.at(36);
        vec3_put(dir, d);
        gcall<entry::basis_from_direction>(ctx, basis, dir);
        gcall<entry::soldier_set_heading_from>(ctx, s, basis);
        slot = pick_front(ctx, c, table, s);
        set_direction(c, 0.0f, c1);
    } else if (cos_a <= entry::strike_rear_limit.get()) {
        slot = BEHIND;
        set_direction(c, 0.0f, c2);
    } else {
        const u32 m2 = gcall_virtual(ctx, s, vs::look_matrix);
        const Vec3 r = flat_unit(rdf(m2) * c1, rdf(m2 + 24) * c1);
        const u32 last = get(c, ca::slot);
        if (dot3(r, d) < 0.0f) {
            slot = pick_side(last, LEFT);
            set_direction(c, c2, 0.0f);
        } else {
            slot = pick_side(last, RIGHT);
            set_direction(c, c1, 0.0f);
        }
    }
    play_column(ctx, c, s, table, slot);
}

// a0 component: a front strike of the next group, no target to face. The flags stay.
GUEST_FUNCTION(targeted_strike_pick_untargeted, 0x08A3816C) {
    const u32 c = ctx.a0();
    u32 s = 0, table = 0;
    if (!soldier_and_table(ctx, c, s, table)) return;
    const u32 slot = pick_front(ctx, c, table, s);
    set_direction(c, 0.0f, entry::strike_untargeted_forward.get());
    set(c, sa::anim_key, ca::anim_key(ctx, s, table, slot));
    set(c, ca::slot, slot);
}

// a0 component, a1 animation table, a2 soldier; v0 the column of the group drawn.
GUEST_FUNCTION(strike_pick_group_a, 0x08A38CDC) { ctx.v0() = pick_in_group(ctx, ctx.a1(), ctx.a2(), GROUP_A); }
GUEST_FUNCTION(strike_pick_group_b, 0x08A38AE8) { ctx.v0() = pick_in_group(ctx, ctx.a1(), ctx.a2(), GROUP_B); }
GUEST_FUNCTION(strike_pick_group_random, 0x08A38ED0) {
    const u32 c = ctx.a0(), table = ctx.a1(), s = ctx.a2();
    ctx.v0() = rng_bit() != 0 ? gcall<entry::strike_pick_group_a>(ctx, c, table, s) : gcall<entry::strike_pick_group_b>(ctx, c, table, s);
}

// a0 component; v0 0 after a group A strike, 1 after a group B one, a random bit otherwise.
GUEST_FUNCTION(targeted_strike_slot_group, 0x08A38F30) {
    const u32 last = get(ctx.a0(), ca::slot);
    ctx.v0() = in_group(last, GROUP_A) ? 0u : in_group(last, GROUP_B) ? 1u : rng_bit();
}

// f12 value; v0 1 when its size is within the strike limit (the limit itself included).
GUEST_FUNCTION(abs_within_strike_limit, 0x08A38AB8) {
    ctx.v0() = std::fabs(ctx.getf(12)) <= entry::strike_limit.get() ? 1u : 0u;
}

// a0 block (240 bytes), a1 the owning component set: a strike with its one fixed clip.
GUEST_FUNCTION(fixed_strike_a_init, 0x08A38F8C) { fixed_init(ctx, FIXED_STRIKE_A); }
GUEST_FUNCTION(fixed_strike_b_init, 0x08A3924C) { fixed_init(ctx, FIXED_STRIKE_B); }

// a0 component: the first fixed strike's clip, when there is a soldier with a table.
GUEST_FUNCTION(fixed_strike_a_pick, 0x08A390A8) {
    const u32 c = ctx.a0();
    u32 s = 0, table = 0;
    if (soldier_and_table(ctx, c, s, table)) play_column(ctx, c, s, table, FIXED_STRIKE_A.slot);
}

// a0 component, a1 start request or 0; v0 the combat begin's answer. The first begins even
// without a soldier (a request may then name the clip); the second needs a soldier with a table.
GUEST_FUNCTION(fixed_strike_a_start, 0x08A39030) {
    const u32 c = ctx.a0();
    fixed_start_reset(c, FIXED_STRIKE_A);
    gcall<entry::fixed_strike_a_pick>(ctx, c);
    ctx.v0() = gcall<entry::combat_action_begin>(ctx, c, ctx.a1());
}
GUEST_FUNCTION(fixed_strike_b_start, 0x08A392F0) {
    const u32 c = ctx.a0();
    fixed_start_reset(c, FIXED_STRIKE_B);
    u32 s = 0, table = 0;
    if (!soldier_and_table(ctx, c, s, table)) return void(ctx.v0() = 0);
    play_column(ctx, c, s, table, FIXED_STRIKE_B.slot);
    ctx.v0() = gcall<entry::combat_action_begin>(ctx, c, ctx.a1());
}

// a0 component; f0 the held item's strike float, the fixed strike's own default without an item.
GUEST_FUNCTION(fixed_strike_a_item_float, 0x08A391B0) {
    ctx.setf(0, ca::held_item_float(ctx, ctx.a0(), entry::fixed_strike_a_float_default.get()));
}
GUEST_FUNCTION(fixed_strike_b_item_float, 0x08A39450) {
    ctx.setf(0, ca::held_item_float(ctx, ctx.a0(), entry::fixed_strike_b_float_default.get()));
}

// The colour constants of this file.
GUEST_STATIC_INIT(colour_constants_init_c, 0x08A394EC, 0x08A395AC, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_c, entry::combat_colour_scale_c);
}

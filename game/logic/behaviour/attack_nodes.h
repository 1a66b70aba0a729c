// Record views and small helpers of the target-taking behaviour nodes: the attack pacing record,
// the target base (kinds 1002, 1007 and 1010 derive from it), the burst node of kind 1010 and the
// report node of kind 1007, and the parts of a gameplay object they reach.
#pragma once
#include "game/logic/behaviour/carried_items.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"

// ---- A gameplay object with two virtual bases ---------------------------------------------------
namespace game_obj {
constexpr u32 FIRST_BASE_BACK = 12, SECOND_BASE_BACK = 16;  // table words giving the bases' offsets
constexpr Field<float, 40> life;        // on the first base: alive while above 0
constexpr VOff POSITION = 0x14_vb;      // on the first base: address of three floats
constexpr VOff ORIENTATION = 0x18_vb;   // on the first base: address of nine floats (rows)
constexpr Field<u32, 4> id;             // on the second base
constexpr Field<u32, 12> definition;    // on the second base: key of its definition record
constexpr VOff ACTIVE = 0x3C_vb;        // on the second base: non-zero while it takes part
}  // namespace game_obj
inline u32 obj_first_base(u32 obj) { return obj + rd32(rd32(obj) - game_obj::FIRST_BASE_BACK); }
inline u32 obj_second_base(u32 obj) { return obj + rd32(rd32(obj) - game_obj::SECOND_BASE_BACK); }
inline u32 obj_id(u32 obj) { return get(obj_second_base(obj), game_obj::id); }
inline bool obj_alive(u32 obj) { return get(obj_first_base(obj), game_obj::life) > 0.0f; }
// The opposite test, where a step drops an object only at or below 0: a life that is no number
// is neither alive nor dead.
inline bool obj_dead(u32 obj) { return get(obj_first_base(obj), game_obj::life) <= 0.0f; }
inline bool obj_active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj_second_base(obj), game_obj::ACTIVE) != 0; }
inline Vec3 obj_position(CpuContext& ctx, u32 obj) { return vec3_at(gcall_virtual(ctx, obj_first_base(obj), game_obj::POSITION)); }
// The horizontal facing of an object: the third column's x and z of its orientation, y = 0.
inline Vec3 obj_facing(CpuContext& ctx, u32 obj) {
    const u32 m = gcall_virtual(ctx, obj_first_base(obj), game_obj::ORIENTATION);
    const Mat3 r = mat3_at(m);
    return Vec3{r.m[2], 0.0f, r.m[8]};

}

// ---- The entity that a target node acts for (the controller's owner) ----------------------------
namespace attacker {
constexpr Field<u32, 4> side;               // a record; members naming the same one share a side
constexpr Field<u32, 32> object_id;         // its id in table F
constexpr Field<u32, 164> announce_value;   // on a target: what 0x809D tells of it, 0 = nothing
constexpr Field<u32, 192> flags;
constexpr u32 FLAG_ENGAGED = 0x2u;          // cleared when a target node goes
constexpr Field<u32, 252> state;
constexpr u32 STATE_BURST = 0x8u;           // raised while a burst runs
constexpr Field<u32, 256> loadout;          // 0 = none
constexpr Field<u32, 448> definition;       // key of a definition record, 0 = none
constexpr Field<float, 452> burst_gauge;
constexpr Field<u8, 460> bursts_allowed;
constexpr Field<u8, 461> timed_trigger;
constexpr Field<u8, 462> item_trigger;
constexpr VOff MOTION = 0x38_vb;            // address of its motion vector
constexpr VOff AIM_POINT = 0x3C_vb;         // (out, 0, 0, t0 vector; f12..f16): the point to aim at
constexpr VOff ENGAGE_END = 0x94_vb;        // () when a target node goes
constexpr VOff ORIGIN_POINT = 0xA0_vb;      // (out, 0): where its shots start
}  // namespace attacker
inline void attacker_state_set(u32 owner, u32 bits, bool on) {
    const u32 w = get(owner, attacker::state);
    set(owner, attacker::state, on ? (w | bits) : (w & ~bits));
}

// ---- AttackControl: the attack pacing record (32 bytes) -----------------------------------------
namespace attack_control {
constexpr Field<u32, 0> announced;  // the last target announced in range, 999 = none
constexpr Field<float, 4> countdown;
constexpr Field<u8, 8> running;     // while set, the update waits
constexpr Field<float, 12> period;
constexpr Field<u32, 20> owner_member;  // the owner's object of table J, or 0
constexpr Field<u32, 24> listed;    // the target when table P holds it, else 0
constexpr Field<u32, 28> target;    // the target of table P or U, or 0
constexpr u32 size = 32;
static_assert(fields_fit(size, announced, countdown, running, period, owner_member, listed, target));
}  // namespace attack_control
// The record's start state (its first countdown is one random draw) and its countdown step;
// the target base repeats both inline.
void attack_control_start(u32 rec);
void attack_control_count(u32 rec, float dt);

// ---- KindBTargetBase (132 bytes) -----------------------------------------------------------------
namespace kind_b_target {
constexpr Field<u8, 36> aim_a;             // both written by the aiming step
constexpr Field<u8, 37> aim_b;
constexpr Field<u8, 38> order_a;           // bytes +4 and +5 of the last target order
constexpr Field<u8, 39> order_b;           // while 0, a target is searched for every frame
constexpr Field<u8, 40> has_point;         // the last order gave a position
constexpr u32 point = 44;                  // three floats
constexpr Field<u32, 56> target_id;        // 999 = none
constexpr Field<u32, 60> owner;            // the controller's owner, refreshed every frame
constexpr Field<u32, 64> carrier;          // the owner's object of the carrier table, or 0
constexpr u32 attack = 68;                 // an AttackControl
constexpr u32 selector_arg = 100;          // handed to the item choices, which do not read it
constexpr Field<float, 104> act_timer;
constexpr Field<float, 108> timer_b;
constexpr Field<float, 112> switch_cooldown;
constexpr Field<u8, 116> byte_116;
constexpr Field<u8, 117> byte_117;
constexpr Field<float, 120> running_time;
constexpr Field<u16, 124> counter;
constexpr Field<u8, 126> class4_switch;
constexpr Field<u8, 127> class3_switch;
constexpr Field<u8, 128> target_switch_a;  // any of these three allows the choice for the target
constexpr Field<u8, 129> target_switch_b;
constexpr Field<u8, 130> target_switch_c;
constexpr u32 size = 131;
static_assert(fields_fit(size, aim_a, aim_b, order_a, order_b, has_point, target_id, owner, carrier, act_timer, timer_b,
                         switch_cooldown, byte_116, byte_117, running_time, counter, class4_switch, class3_switch,
                         target_switch_a, target_switch_b, target_switch_c));
static_assert(attack + attack_control::size == selector_arg);
constexpr VOff AFTER_UPDATE = 0x34_vb;     // () at the end of every update
constexpr VOff SWITCH_TARGET = 0x38_vb;    // (address of an id word preset 999) -> an id
}  // namespace kind_b_target

// The target order (message kind 0x805A): its 20-byte body.
namespace target_order {
constexpr Field<u32, 0> target_id;  // 999: the order gives a position
constexpr Field<u8, 4> byte_a;
constexpr Field<u8, 5> byte_b;
constexpr u32 point = 8;
constexpr u32 size = 20;
static_assert(fields_fit(size, target_id, byte_a, byte_b));
constexpr u16 KIND = 0x805A;
}  // namespace target_order

// The owner of a target node's controller, or 0.
u32 target_node_owner(CpuContext& ctx, u32 node);
// The target of a node, from table P or else table U; 0 when neither holds it (or for 999).
u32 target_node_find_target(CpuContext& ctx, u32 id);
// A message body of at least `need` bytes, or 0.
u32 message_body(u32 msg, u32 need);
// The construction both constructors of the target base share; they differ only in the first
// act delay (one value for session tier 2, one for the others).
void target_node_construct(CpuContext& ctx, u32 node, u32 controller, u32 kind, float delay_tier2, float delay);

// ---- NodeKind1010 (164 bytes) and NodeKind1007 (180 bytes) ---------------------------------------
namespace kind1010 {
constexpr Field<u8, 131> ready;            // the trigger may run
constexpr Field<float, 132> since_trigger;
constexpr Field<float, 136> definition_value;
constexpr Field<float, 140> trigger_delay;
constexpr Field<u8, 144> bursting;
constexpr Field<float, 148> burst_left;
constexpr Field<float, 152> burst_chance;
constexpr Field<float, 156> burst_wait;
constexpr Field<u8, 160> marked;           // the trigger used the item's own time; kind 1007: reported
constexpr Field<u8, 161> paused;           // the update stops after its timers
constexpr u32 size = 164;
static_assert(kind_b_target::size <= 131 && fields_fit(size, ready, since_trigger, definition_value, trigger_delay, bursting,
                                                        burst_left, burst_chance, burst_wait, marked, paused));
constexpr VOff BAND_REACHED = 0x3C_vb;     // (band 0 or 1)
constexpr VOff TRIGGER = 0x40_vb;          // (flag)
constexpr VOff BURST_START = 0x44_vb;      // () -> started
constexpr VOff ITEM_TIMED = 0x48_vb;       // () -> the trigger uses the item's own time
constexpr u16 MSG_REARM = 0x8051, MSG_CLEAR = 0x8052;
}  // namespace kind1010
namespace kind1007 {
constexpr Field<float, 164> report_period;
constexpr Field<float, 168> report_countdown;
constexpr Field<float, 172> since_report;
constexpr Field<u32, 176> personal_value;  // 0 = none
constexpr u32 size = 180;
static_assert(fields_fit(size, report_period, report_countdown, since_report, personal_value) && kind1010::size <= 164);
}  // namespace kind1007

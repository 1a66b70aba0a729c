// Node kind 1000: the root of one entity's behaviour. Orders (messages 0x8053..0x805D) replace
// its children of kinds 1001..1010; every frame it keeps the entity's choice between two special
// item classes, a short history of the life it lost with a pain report, a watch for fast objects
// closing in ahead, and a regroup step that sends the entity to its group's point or beside a
// partner.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/carried_items.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/logic/core/sensors.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/resources/entries.h"
#include "game/session/messages/entries.h"
#include "game/entities/companion/entries.h"
#include "game/sides/entries.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

namespace {
namespace k0 = kind1000;
using L = kind1000_handle_msg_label;

// Kept signed and cast to u32 at each helper call below.
constexpr i32 KIND_1001 = 1001, KIND_1002 = 1002, KIND_1003 = 1003, KIND_1004 = 1004, KIND_1005 = 1005,
              KIND_1006 = 1006, KIND_1007 = 1007, KIND_1008 = 1008, KIND_1009 = 1009, KIND_1010 = 1010;
constexpr u32 STATE_REGROUP = 1u;     // owner word +192: the regroup timer may run
constexpr u32 STATE_DRIVEN = 0x80u;   // owner word +192: only items and the threat watch
constexpr Field<u32, 312> group_index;  // the owner's place in its group's lists
constexpr Field<u8, 78> point_alternate;  // the group flips it between a point and its alternatives
constexpr VOff OBJECT_KIND = 0x8C_vb;  // on a watched object: () -> its kind value
constexpr VOff MEMBER_BUSY = 0x18_vb;  // on the member: () -> non-zero while class 6 must wait
constexpr u32 ITEM_CLASS6 = 6, ITEM_CLASS7 = 7;
// Kind and event constants go in pairs: threat_warning sends the A event for a kind-A object and
// the B event for kind B, and passes over objects of other kinds.
constexpr u32 THREAT_A = 0x10ED0D4Eu, THREAT_A_EVENT = 0x91F73ACDu;
constexpr u32 THREAT_B = 0xC8D346D4u, THREAT_B_EVENT = 0x511DED75u;
constexpr u32 PAIN_A = 37, PAIN_B = 38;
constexpr float HALF_PI = 1.57079637f;
// A group point record (the second list's entries).
// The carrier as the riding test sees it: its attached part and that part's motion record.
namespace carrier_rec {
constexpr Field<u32, 64> part;
// Added to the part's address, not read as a pointer: update hands the owner's MOVE call the
// address part + 96.
constexpr u32 PART_MOTION = 96;  // offset of the motion record inside the part
}  // namespace carrier_rec

namespace group_point {

constexpr u32 main = 64;  // three floats
constexpr Field<u32, 100> flags;  // bit 0 closed, bits 1-2 the number of alternatives
}

// Takes one draw from rng_main, the generator that also picks alternative points in
// goto_group_point. Adding, dropping or reordering calls therefore changes what later draws are
// used for. The range of the result depends on the scale the caller passes.
float fraction(float scale) { return u32_to_f32(game_rng_draw(entry::rng_main)) * scale; }
Vec3 position(CpuContext& ctx, u32 obj) { return vec3_at(member_position(ctx, obj)); }
u32 find_member(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u); }

u32 find_child(CpuContext& ctx, u32 node, i32 kind, bool deep) {
    return gcall<entry::node_find_child>(ctx, node, node, (u32)kind, deep ? 1u : 0u);
}
void make_child(CpuContext& ctx, u32 node, i32 kind, u32 record) {
    gcall<entry::node_spawn_child>(ctx, node, (u32)kind, record, 1u);
}
void remove_child(CpuContext& ctx, u32 node, i32 kind, bool deep) {
    gcall<entry::node_remove_child_by_kind>(ctx, node, (u32)kind, 1u, deep ? 1u : 0u);
}
// Looks at direct children only. The old child has to go first: the removal works by kind, so with
// the new child already in place it could hit that one instead.
void replace_child(CpuContext& ctx, u32 node, i32 kind, u32 record) {
    if (find_child(ctx, node, kind, false) != 0) remove_child(ctx, node, kind, false);
    make_child(ctx, node, kind, record);
}
void stop_children(CpuContext& ctx, u32 node) { gcall<entry::kind1000_stop_children>(ctx, node); }

// The order cases of the message table.
u32 handle(CpuContext& ctx, u32 node, u32 msg) {
    // Unsigned subtraction lets the single test below reject both ends. With the first order at
    // 0x8053, kind 0x8052 gives 0xFFFFFFFF, which is far above the count, and kind 0x8055 gives
    // index 2.
    const u32 index = (u32)get(msg, netmsg::kind) - k0::MSG_FIRST;
    if (index >= k0::MSG_COUNT) return 0;
    const u32 owner = target_node_owner(ctx, node);
    switch (const L at = GUEST_LABEL_AT(kind1000_handle_msg, entry::kind1000_message_table, index)) {
    case L::at_08986448:
        set(node, k0::moved, 1u);
        replace_child(ctx, node, KIND_1001, msg);
        return 1;
    case L::at_089864A8: replace_child(ctx, node, KIND_1003, msg); return 1;
    case L::at_089864E4:
        // The orders that start with stop_children drop all present children before they build
        // their own set. The two above replace one kind and leave the other children running.
        stop_children(ctx, node);
        if (gcall<entry::companion_hash_set_match>(ctx, owner) != 0) {
            make_child(ctx, node, KIND_1007, 0u);
            make_child(ctx, node, KIND_1006, 0u);
        } else {
            make_child(ctx, node, KIND_1004, 0u);
        }
        return 1;
    case L::at_08986534:
        // The test looks for a kind-1003 node anywhere below; the removal is of kind 1005.
        if (find_child(ctx, node, KIND_1003, true) != 0) remove_child(ctx, node, KIND_1005, true);
        make_child(ctx, node, KIND_1005, msg);
        return 1;
    case L::at_08986570: stop_children(ctx, node); return 1;
    case L::at_08986580:
        stop_children(ctx, node);
        make_child(ctx, node, KIND_1002, 0u);
        return 1;
    // Returning 0 reports the order as not handled; the children stay as they are.
    case L::at_08986594: return 0;
    case L::at_0898659C:
        stop_children(ctx, node);
        make_child(ctx, node, KIND_1008, 0u);
        make_child(ctx, node, KIND_1002, 0u);
        return 1;
    case L::at_089865C0:
        stop_children(ctx, node);
        make_child(ctx, node, KIND_1010, 0u);
        make_child(ctx, node, KIND_1009, msg);
        return 1;
    case L::at_089865EC:
        // Only a direct child is dropped, and the order counts as handled even when there was
        // none.
        if (find_child(ctx, node, KIND_1001, false) != 0) remove_child(ctx, node, KIND_1001, false);
        return 1;
    case L::at_089863FC: label_fatal(ctx, at);  // the handler's own entry is no case
    }
    return 0;
}

// Counts down to the next selection of a class 6 item, or of class 7 when the loadout has no class
// 6. As long as a class 6 entry is found, the class 7 delay stands still, even while class 6 is
// only waiting. When a delay runs out, the item becomes the carrier's secondary, the loadout
// records the choice, the delay restarts and an event goes out.
void switch_items(CpuContext& ctx, u32 node, float dt) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const u32 carrier = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, member_object_id(owner), 1u);
    if (carrier == 0) return;
    const u32 member = find_member(ctx, member_object_id(carrier));
    if (member == 0 || get(member, member_obj::loadout) == 0 || get(carrier, carrier_obj::items) == 0) return;
    GuestFrame frame(ctx, 4);
    // A guest address the lookup can write the found entry's index to; the byte is read back for
    // the selection call. Clearing it first gives it a defined value.
    const u32 slot = frame.base();
    wr8(slot, 0);
    float period;
    bool class6;
    if (gcall<entry::carried_params_find_mode>(ctx, get(member, member_obj::loadout), ITEM_CLASS6, slot) != 0) {
        // Being busy freezes the countdown but does not hold back a delay that has already run
        // out. With a delay of 0.05 and dt 0.03, the first free frame leaves 0.02 and returns, the
        // second reaches -0.01 and goes on to the switch.
        if (gcall_virtual(ctx, member, MEMBER_BUSY) == 0) set(node, k0::class6_delay, get(node, k0::class6_delay) - dt);
        if (get(node, k0::class6_delay) > 0.0f) return;
        period = entry::kind1000_class6_period.get();
        class6 = true;
    } else if (gcall<entry::carried_params_find_mode>(ctx, get(member, member_obj::loadout), ITEM_CLASS7, slot) != 0) {
        if (gcall<entry::soldier_companion_any_state>(ctx, member) == 0)
            set(node, k0::class7_delay, get(node, k0::class7_delay) - dt);
        if (get(node, k0::class7_delay) > 0.0f) return;
        period = entry::kind1000_class7_period.get();
        class6 = false;
    } else {
        return;
    }
    const u32 chosen = gcall<entry::carried_items_set_secondary>(ctx, get(carrier, carrier_obj::items), carrier, (u32)rd8(slot));
    // Read and tested again because the selection call has run since the first test. What gets
    // stored is the index that call returned, not the one requested.
    const u32 record = get(member, member_obj::loadout);
    if (record == 0) return;
    set(record, loadout::chosen, (u8)chosen);
    // The same word loadout::current_primary reads: with a primary byte of 2 it is the one at
    // record + 12. If it is empty, the delay is not restarted and no event is sent, so the
    // selection is tried again next frame.
    const u32 current = rd32(record + 4 + 4 * (u32)rd8(record));
    if (current == 0) return;
    if (class6) set(node, k0::class6_delay, period);
    else set(node, k0::class7_delay, period);
    gcall<entry::net_event_send_807e>(ctx, 1u, 1u, member_object_id(owner));
}

// Turns lost life into an occasional pain message. Losses are kept as aged entries, their sum is
// scaled and compared with a threshold, and a random draw decides whether this frame reports. A
// report then starts a hold time that blocks the next one.
void damage_reaction(CpuContext& ctx, u32 node, float dt) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    // Age the history; what is too old goes, the rest keeps its order.
    const float max_age = entry::kind1000_history_age.get();
    // Clamped so that the loop cannot run past the history array whatever the stored count says.
    const u32 count = get(node, k0::history_count) < k0::HISTORY_MAX ? get(node, k0::history_count) : k0::HISTORY_MAX;
    u32 kept = 0;
    // Compacts in place: the write index never passes the read index, so no entry is overwritten
    // before it has been read. If the first of three entries is too old, the second moves to place
    // 0, the third to place 1, and kept ends at 2.
    for (u32 i = 0; i < count; ++i) {
        const u32 from = node + k0::history + k0::HISTORY_ENTRY * i;
        const float age = get(from, k0::pain_entry::age) + dt;
        if (age > max_age) continue;
        const u32 to = node + k0::history + k0::HISTORY_ENTRY * kept++;
        const float amount = get(from, k0::pain_entry::amount);
        set(to, k0::pain_entry::age, age);
        set(to, k0::pain_entry::amount, amount);
    }
    set(node, k0::history_count, kept);
    const float life = member_health(owner), last = get(node, k0::last_life);
    // With a full history neither branch runs for a loss, and last_life keeps its old value, so
    // the loss is postponed rather than forgotten. If life falls from 100 to 90 while full and is
    // 80 once there is room, one entry of 20 is added. A gain in life just raises the mark.
    if (life < last && kept < k0::HISTORY_MAX) {
        const u32 to = node + k0::history + k0::HISTORY_ENTRY * kept;
        set(to, k0::pain_entry::age, 0.0f);
        set(to, k0::pain_entry::amount, last - life);
        set(node, k0::history_count, kept + 1);
        set(node, k0::last_life, life);
    } else if (life > last) {
        set(node, k0::last_life, life);
    }
    float lost = 0.0f;
    // The count is read again from the node because the loss of this frame may have just been
    // added.
    for (u32 i = 0; i < get(node, k0::history_count); ++i) lost += get(node + k0::history + k0::HISTORY_ENTRY * i, k0::pain_entry::amount);
    const float k = lost * entry::kind1000_pain_scale.get();
    // The history above is kept up even during the hold; only the report is blocked. The frame in
    // which the hold runs out falls through and may report at once. The constructor starts with
    // the hold on, so a new node is quiet for the first hold period.
    if (get(node, k0::pain_held) != 0) {
        const float held = get(node, k0::pain_held_time) + dt;
        set(node, k0::pain_held_time, held);
        if (held > entry::kind1000_pain_hold.get()) {
            set(node, k0::pain_held, u8{0});
            set(node, k0::pain_held_time, 0.0f);
        }
        if (get(node, k0::pain_held) != 0) return;
    }
    if (!(k > entry::kind1000_pain_threshold.get())) return;
    const float scale = entry::kind1000_pain_draw_scale.get();
    // This draw decides whether to report; a second one further down chooses between PAIN_A and
    // PAIN_B.
    const float r = fraction(scale);
    // Multiplying by dt keeps the chance per second roughly the same at different frame rates. If
    // draws run from 0 to 1, a tunable of 2 at dt 0.03 lets about 6 in 100 through.
    if (!(r < gcall_f<entry::variant_tunable_a>(ctx) * dt)) return;
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, kind1001::MSG_FACING, kind1001::FACING_SIZE, 0u, 0u);
    // No hold has been set yet, so a failed acquire leaves the node free to try again next frame.
    if (msg == 0) return;
    const u32 body = get(msg, netmsg::payload);
    if (body == 0) {
        gcall<entry::netmsg_release>(ctx, msg);
        return;
    }
    set(body, facing_body::word0, get(body, facing_body::word0) & ~1u);
    set(body, facing_body::word8, get(body, facing_body::word8) & ~1u);
    set(body, facing_body::tag, kind1001::FACING_TAG);
    set(body, facing_body::event, fraction(scale) > entry::kind1000_pain_event_split.get() ? PAIN_A : PAIN_B);
    const u32 id = member_object_id(owner);
    set(msg, netmsg::id, id);
    set(msg, netmsg::route, id);
    set(msg, netmsg::bits, get(msg, netmsg::bits) | netmsg::BIT_RELIABLE);
    // Dispatch takes the message over, so there is no release after it; the release above is only
    // for a message without a payload.
    gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);
    set(node, k0::pain_held, u8{1});
}

// Sends one event when a kind-A or kind-B object in range and in front is first seen closing in.
// The standing flag then suppresses further events, including those for a second object, as long
// as some such object remains in range and in front, closing or not. A walk that finds none clears
// the flag and arms the warning again.
void threat_warning(CpuContext& ctx, u32 node) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    // This one constant is used three times: as the length of the forward vector, as the lower
    // limit of the squared distance and as the upper clamp on the cosine. Changing it moves all
    // three.
    const float near = entry::kind1000_threat_near.get();
    u8 standing = 0;
    {  // the walk ends (and may purge) before the flag is stored
        IdTableWalk walk(ctx, entry::threat_table, entry::id_table_iter_next_c61c);
        while (const u32 o = walk.next()) {
            const u32 m = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), mover::ORIENTATION);
            const Mat3 r = mat3_at(m);
            const Vec3 w = Vec3{r.m[2], r.m[5], r.m[8]} * near;
            const Vec3 p = position(ctx, owner), q = position(ctx, o);
            const Vec3 velocity = vec3_at(gcall_virtual(ctx, o, mover::VELOCITY));
            const float delta = entry::game_delta.get();
            // The object's place one frame on. It is closing if that is nearer to the owner's
            // present position; the owner's own motion is not counted. At distance 10, coming in
            // at 30 per second with a delta of 0.03, it would be at 9.1, and 82.81 is below 100.
            const Vec3 ahead = q + velocity * delta;
            const Vec3 d = q - p, e = ahead - p;
            const float d2 = dot3(d, d), e2 = dot3(e, e);
            // Both limits are compared with a squared distance: a far value of 400 would mean 20
            // units.
            const bool band = near < d2 && d2 < entry::kind1000_threat_far_sq.get();
            const bool closing = e2 < d2;
            float c = dot3(vec3_unit_or_zero(Vec3{w.x, 0.0f, w.z}, UnitScale::divide), vec3_unit_or_zero(Vec3{d.x, 0.0f, d.z}, UnitScale::divide));
            if (c < entry::kind1000_threat_cos_floor.get()) c = entry::kind1000_threat_cos_floor.get();
            if (c > near) c = near;
            // float_asin needs an argument from -1 to 1, and rounding can push the product of two
            // unit vectors slightly past either end.
            if (c < -1.0f) c = -1.0f;
            if (c > 1.0f) c = 1.0f;
            // The arc cosine written through the arc sine. A cosine of 1 gives angle 0, straight
            // ahead; 0.5 has an arc sine of 0.5236 and gives 1.0472, or 60 degrees.
            const float angle = HALF_PI * (1.0f - float_asin(c) / HALF_PI);
            const bool front = angle < entry::kind1000_threat_front_angle.get();
            const u32 kind = gcall_virtual(ctx, o, OBJECT_KIND);
            if (!band || !front || (kind != THREAT_A && kind != THREAT_B)) continue;
            if (get(node, k0::threat_standing) != 0) {
                standing = 1;
            } else if (closing) {
                gcall<entry::net_event_send_809d>(ctx, owner, kind == THREAT_A ? THREAT_A_EVENT : THREAT_B_EVENT, member_object_id(o), 1u);
                standing = 1;
                break;
            }
        }
    }
    set(node, k0::threat_standing, standing);
}

// A move order for this node itself: its handler makes the kind-1001 child.
void order_move(CpuContext& ctx, u32 node, u32 point, u8 mode) {
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, move_order::KIND, move_order::size, 0u, 0u);
    if (msg == 0) return;
    if (const u32 body = get(msg, netmsg::payload)) {
        set(body, move_order::object_id, OBJECT_ID_NONE);
        vec3_copy(body + move_order::point, point);
        set(body, move_order::hold, mode);
        set(body, move_order::fast, u8{0});
        set(body, move_order::radius, entry::kind1000_order_radius.get());
        set(body, move_order::start_delay, 0.0f);
    }
    // The handler is called directly instead of through dispatch, so the message still belongs to
    // this function and is released here. Whatever the new child needs from it must be taken
    // before this call returns. A message without a payload is handed on too.
    gcall_virtual(ctx, node, logic_node::ON_MESSAGE, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}

// Orders a walk to one of the point's alternatives or to the main point, in turn. The turn is kept
// in a byte of the group, so the members share it and one member's step decides what the next one
// gets.
void goto_group_point(CpuContext& ctx, u32 node, u32 group, u32 index) {
    const u32 rec = gcall<entry::list_id2_at>(ctx, group, index);
    if (rec == 0) return;
    if (find_member(ctx, gcall<entry::list_id_at>(ctx, group, index)) == 0) return;
    const u32 flags = get(rec, group_point::flags);
    if ((flags & 1u) != 0) return;
    // Gives 0 to 3. Flags of 6 mean an open point with three alternatives; flags of 5 have bit 0
    // set and were turned away above.
    const u32 n = (flags >> 1) & 3u;
    if (get(group, point_alternate) == 0) {
        // No order is given and the turn byte stays as it is.
        if (n == 0) return;
        const u32 k = game_rng_below(entry::rng_main, n);
        const u32 alt = gcall<entry::cone_path_node_slot>(ctx, rec, k);
        GuestFrame frame(ctx, 12);
        vec3_copy(frame.base(), alt);
        order_move(ctx, node, frame.base(), 0);
        set(group, point_alternate, u8{1});
    } else {
        order_move(ctx, node, rec + group_point::main, 0);
        set(group, point_alternate, u8{0});
    }
}

// Adds up the time the owner stands idle and, when enough has passed, moves it: to its own group
// point if it has one, otherwise beside a partner or back to the anchor. The timer does not
// advance while the owner walks or lacks the regroup state bit.
void regroup(CpuContext& ctx, u32 node, float dt) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    if ((get(owner, mover::state) & STATE_REGROUP) != 0 && get(owner, mover::walking) == 0) {
        set(node, k0::sidestepping, u8{0});
        set(node, k0::regroup_time, get(node, k0::regroup_time) + dt);
    }
    const u32 group = gcall<entry::resolve_id300>(ctx, owner);
    const u32 index = get(owner, group_index);
    const Vec3 p = position(ctx, owner);
    // The anchor follows the owner until a sidestep begins, then stays put as the place to return
    // to. Once the owner stands still with the state bit set, the flag has been cleared above and
    // the anchor moves on to its new place.
    if (get(node, k0::sidestepping) == 0) vec3_put(node + k0::anchor, p);
    const bool has_point = group != 0 && gcall<entry::list_id2_at>(ctx, group, index) != 0;
    const float t = get(node, k0::regroup_time);
    // The first interval is enough for any owner, the second only for one with a group point. Were
    // they 10 and 4, an owner at 5 would go on only if it had a point.
    if (!(t > entry::kind1000_regroup_interval.get()) && !(t > entry::kind1000_regroup_point_interval.get() && has_point))
        return;
    set(node, k0::regroup_time, 0.0f);
    if (has_point) {
        gcall<entry::kind1000_goto_group_point>(ctx, node, group, index);
        return;
    }
    // No point of its own: step out beside a partner, or back to the anchor.
    GuestFrame frame(ctx, 16);
    const u32 f0 = frame.at(0), f1 = frame.at(4), target = frame.at(8);
    wr8(f0, 0);
    wr8(f1, 0);
    const u32 r = gcall<entry::member_passes_checks>(ctx, get(get(node, kind_b::controller), logic_receiver::sensor_set), f0, f1);
    if (r == 0 || rd8(f0) != 0) {
        set(node, k0::sidestepping, u8{0});
        gcall<entry::kind1000_order_move>(ctx, node, node + k0::anchor, 0u);
        return;
    }
    // The timer is already back at 0, so each return from here on costs a full interval before the
    // next attempt.
    const u32 partner_id = get(r, percept::source_id);
    if (partner_id == OBJECT_ID_NONE) return;
    const u32 partner = find_member(ctx, partner_id);
    if (partner == 0) return;
    const Vec3 n = vec3_unit_or_zero(position(ctx, partner) - p, UnitScale::divide);
    // A quarter turn in the ground plane, at right angles to the line to the partner: n of (0, 0,
    // 1) gives (1, 0, 0). A height difference makes it shorter than one unit: (0, 0.6, 0.8) gives
    // (0.8, 0, 0).
    const Vec3 side{n.z, 0.0f, -n.x};
    const float scale = entry::kind1000_sidestep_draw_scale.get();
    const float p1 = fraction(scale), p2 = fraction(scale);
    // With draws from 0 to 1 the step is between one and two times the set distance: a distance of
    // 2 and a draw of 0.25 give 2.5. The second draw picks the side.
    float dist = entry::kind1000_sidestep_distance.get() * p1 + entry::kind1000_sidestep_distance.get();
    if (p2 > entry::kind1000_sidestep_flip.get()) dist = -dist;
    const Vec3 to = p + side * dist;
    const Vec3 gap = to - vec3_at(node + k0::anchor);
    // A step that would end too far from the anchor is dropped, not shortened.
    if (!(dot3(gap, gap) < entry::kind1000_sidestep_anchor_sq.get())) return;
    vec3_put(target, to);
    gcall<entry::kind1000_order_move>(ctx, node, target, 0u);
    set(node, k0::sidestepping, u8{1});
}

// One frame of the root node. It first clears away a finished kind-1003 child, then does nothing
// but pass on motion while the owner rides, runs a reduced set of steps for a driven owner, and
// otherwise runs all of them.
void update(CpuContext& ctx, u32 node, float dt) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const bool driven = (get(owner, mover::state) & STATE_DRIVEN) != 0;
    if (!driven) {
        const u32 c = find_child(ctx, node, KIND_1003, false);
        if (c != 0 && node_has(c, logic_node::FLAG_DONE)) {
            // A walk still under way goes together with the finished child, and the owner's
            // vehicle id is cleared with them. For a driven owner this waits until the state bit
            // is gone.
            remove_child(ctx, node, KIND_1001, false);
            remove_child(ctx, node, KIND_1003, false);
            set(owner, mover::vehicle_id, OBJECT_ID_NONE);
        }
    }
    const u32 group = gcall<entry::resolve_id300>(ctx, owner);
    const u32 id = member_object_id(owner);
    if (id == OBJECT_ID_NONE) return;
    const u32 carrier = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u);
    if (carrier == 0) return;
    // While riding, the item delays, the regroup timer and the pain history all stand still.
    if (gcall<entry::part64_active>(ctx, carrier) != 0) {
        // Riding: the owner follows the attached part's motion.
        gcall_virtual(ctx, owner, mover::MOVE, get(carrier, carrier_rec::part) + carrier_rec::PART_MOTION);
        return;
    }
    // The pain history is not kept up on this path, so last_life goes stale. Life lost meanwhile
    // appears as one fresh entry in the first full update afterwards, if the history has room.
    if (driven || gcall<entry::node_parent_has_kind_1005>(ctx, get(owner, member::receiver)) != 0) {
        gcall<entry::kind1000_switch_items>(ctx, node, dt);
        gcall<entry::kind1000_threat_warning>(ctx, node, dt);
        return;
    }
    // Without a group the regroup timer does not run at all.
    if (group != 0 && get(group, member_list::byte_75) == 0 && get(group, member_list::byte_76) == 0 &&
        get(group, member_list::tracked_kind) != kind1001::GROUP_KIND_TARGET_HOLD)
        gcall<entry::kind1000_regroup>(ctx, node, dt);
    gcall<entry::kind1000_damage_reaction>(ctx, node, dt);
    gcall<entry::kind1000_switch_items>(ctx, node, dt);
    gcall<entry::kind1000_threat_warning>(ctx, node, dt);
}
}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1000_ctor, 0x08986184) {
    const u32 node = ctx.a0(), controller = ctx.a1();
    // The base constructor runs before this kind's vtable is stored, so that this kind's table is
    // the one left in place.
    gcall<entry::kind_c_base_ctor>(ctx, node, controller, (u32)k0::KIND);
    set(node, logic_node::vtable, u32{entry::kind1000_vtable});
    set(node, k0::moved, 0u);
    set(node, k0::regroup_time, 0.0f);
    set(node, k0::sidestepping, u8{0});
    vec3_copy(node + k0::anchor, entry::vec3_zero);
    set(node, k0::history_count, 0u);
    // Starting from the owner's real health keeps the first update from seeing a loss that never
    // happened: a mark of 100 for an owner at 60 would be entered as 40 points of pain.
    const u32 owner = controller != 0 ? get(controller, logic_receiver::owner) : 0u;
    set(node, k0::last_life, owner != 0 ? member_health(owner) : entry::kind1000_life_default.get());
    const float scale = entry::kind1000_delay_draw_scale.get(), lo = entry::kind1000_delay_min.get();
    // One draw for each delay, spread between the shared minimum and that class's maximum: with 2
    // and 10, a draw of 0.25 gives 4. Nodes made in the same frame thus tend to switch items at
    // different times.
    const float p1 = fraction(scale), p2 = fraction(scale);
    set(node, k0::class6_delay, p1 * (entry::kind1000_class6_delay_max.get() - lo) + lo);
    set(node, k0::class7_delay, p2 * (entry::kind1000_class7_delay_max.get() - lo) + lo);
    set(node, k0::pain_held, u8{1});
    set(node, k0::pain_held_time, 0.0f);
    set(node, k0::threat_standing, u8{0});
}

// a0 node; v0 = 1 when a kind-1002 child was added.
GUEST_FUNCTION(kind1000_spawn_1002, 0x089862DC) {
    const u32 node = ctx.a0(), controller = get(node, kind_b::controller);
    // Nothing here looks for a kind-1002 child that is already there; kind1000_ensure_1002 does.
    const u32 child = receiver_create_node(ctx, controller, KIND_1002, 0u);
    if (child != 0) {
        gcall<entry::node_append_child>(ctx, node, child);
        ctx.v0() = 1;
        return;
    }
    receiver_release_node(ctx, controller, 0u);  // the image hands the empty answer back too
    ctx.v0() = 0;
}

GUEST_FUNCTION(kind1000_release_children, 0x08986350) { kind_b_release_children(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1000_controller_get, 0x08986680) { ctx.v0() = get(ctx.a0(), kind_b::controller); }

GUEST_FUNCTION(kind1000_ensure_1002, 0x089863A8) {
    const u32 node = ctx.a0();
    if (find_child(ctx, node, KIND_1002, false) == 0) make_child(ctx, node, KIND_1002, 0u);
}

// a0 node, a1 message; v0 = 1 when handled.
GUEST_REGION(kind1000_handle_msg, 0x089863FC, 0x08986448, 0x089864A8, 0x089864E4, 0x08986534, 0x08986570, 0x08986580, 0x08986594, 0x0898659C, 0x089865C0, 0x089865EC) {
    switch (const L at = GUEST_LABEL(kind1000_handle_msg)) {
    // handle looks up the case and carries out the whole order itself, so the other labels matter
    // only when control arrives at them directly.
    case L::at_089863FC: ctx.v0() = handle(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08986594: ctx.v0() = 0; break;  // the ignored order's exit: only the result is left
    // The other cases hold the node and the message in registers nothing describes.
    case L::at_08986448:
    case L::at_089864A8:
    case L::at_089864E4:
    case L::at_08986534:
    case L::at_08986570:
    case L::at_08986580:
    case L::at_0898659C:
    case L::at_089865C0:
    case L::at_089865EC: label_fatal(ctx, at);
    }
}

// a0 node: every child stopped with its sub-tree and handed back.
GUEST_FUNCTION(kind1000_stop_children, 0x08986620) {
    const u32 node = ctx.a0(), controller = get(node, kind_b::controller);
    LoopBound bound("behaviour root children", logic_node::WALK_LIMIT);
    // Starts again from first_child each time because the detach takes the head off the list. The
    // child is detached, then told of the state change, and released last, since it must not be
    // touched once it has been handed back.
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        gcall<entry::node_propagate_state>(ctx, c);
        receiver_release_node(ctx, controller, c);
    }
}

GUEST_FUNCTION(kind1000_update, 0x08986688) { update(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(kind1000_switch_items, 0x08987280) { switch_items(ctx, ctx.a0(), ctx.getf(12)); }
GUEST_FUNCTION(kind1000_damage_reaction, 0x08986F34) { damage_reaction(ctx, ctx.a0(), ctx.getf(12)); }
// The seconds passed by update are not read; the threat watch takes its time step from game_delta.
GUEST_FUNCTION(kind1000_threat_warning, 0x089874B0) { threat_warning(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1000_regroup, 0x089868B4) { regroup(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node, a1 position, a2 mode byte.
GUEST_FUNCTION(kind1000_order_move, 0x08987C40) { order_move(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2()); }

// a0 node, a1 group, a2 index.
GUEST_FUNCTION(kind1000_goto_group_point, 0x08986E04) { goto_group_point(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// The source file's colour constants.
GUEST_STATIC_INIT(kind1000_statics) {
    // Only construction fills the colours; the teardown pass does nothing.
    if (construct) store_scaled_colours(entry::kind1000_colours, entry::kind1000_colour_scale);
}

// The two anchor actions: the soldier goes to the anchor it has picked (its word +216) and plays
// the anchor's animation there. The reach serves anchors without a partner (states 0 and 4), the
// hold anchors with one (states 1 to 3), whose transform the soldier takes. The anchor and the
// object it names hear of the use through three messages when the action ends, or at once when
// a reachable anchor has no animation to play.
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/peripheral.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/entries.h"

namespace sa = soldier_action;
using namespace peripheral;

namespace {
constexpr u32 REACH_ID = 0x12D92DF1u, HOLD_ID = 0x687C8481u;
constexpr VOff ANCHORS_ALLOWED = 0x118_vb;  // on the soldier: () -> 0: no anchor use
constexpr VOff TAKE_TRANSFORM = 0xBC_vb;    // on the soldier: (position, nine floats)
constexpr VOff HOLD_PREPARE = 0x2C_vb;      // on the component: (scratch buffer)
constexpr Field<u32, 216> picked_anchor;    // of the soldier
constexpr Field<u32, 84> anim_flags;        // of the component
constexpr Field<float, 92> blend_time;
constexpr Field<u32, 168> anchor_in_use;
constexpr Field<u32, 172> partner;          // the hold's partner object, 0: none
constexpr Field<u8, 176> saved_state_bit;   // the hold's copy of bit 0 of the soldier's state word
constexpr Field<u32, 12> request_key;       // of a start request: the animation key
namespace anchor {
constexpr u32 position = 4;
constexpr u32 orientation = 16;
constexpr Field<u32, 52> partner_id;
constexpr Field<i32, 56> state;
constexpr Field<u32, 60> also_notify;
constexpr Field<u32, 72> anim_key;
}  // namespace anchor
namespace anchor_partner {
constexpr u32 position = 8;
constexpr u32 orientation = 20;
}  // namespace anchor_partner
constexpr u16 USE_NOTICE = 5, USE_ENDED = 0x8096;
constexpr u32 ANIM_HOLD = 0x10000;
constexpr u32 STATE_BIT_0 = 1u;

// A message without payload from the soldier to `to`.
void notify(CpuContext& ctx, u32 s, u16 kind, u32 to) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{kind}, 0u, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, to);
    set(m, netmsg::id, root_id(s, Flavour::id_vbase));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// The messages that end an anchor's use: the second object, then the anchor.
void ended(CpuContext& ctx, u32 s, u32 id, u32 a) {
    if (const u32 other = get(a, anchor::also_notify); other != ID_NONE) notify(ctx, s, USE_NOTICE, other);
    notify(ctx, s, USE_ENDED, id);
}

u32 find_anchor(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_comp>(ctx, u32{entry::hint_area_objects}, id, 1u); }

// The picked anchor of a listed soldier that may use anchors, 0 when any of it is missing.
u32 picked(CpuContext& ctx, u32 c, u32& s, u32& id) {
    s = listed_soldier(c);
    if (s == 0 || gcall_virtual(ctx, s, ANCHORS_ALLOWED) == 0) return 0;
    id = get(s, picked_anchor);
    return id != ID_NONE ? find_anchor(ctx, id) : 0u;
}

// The enters' shared part: the request's key, and the first notice to the anchor.
void announce_use(CpuContext& ctx, u32 c, u32 request) {
    const u32 s = listed_soldier(c);
    if (s == 0) return;
    if (request != 0) set(c, sa::anim_key, get(request, request_key));
    if (const u32 id = get(c, anchor_in_use); id != ID_NONE) notify(ctx, s, USE_NOTICE, id);
}

// The end handlers' shared part: the closing messages, when the anchor is still there.
u32 close_use(CpuContext& ctx, u32 c) {
    const u32 s = listed_soldier(c);
    if (s == 0) return 0;
    if (const u32 id = get(c, anchor_in_use); id != ID_NONE)
        if (const u32 a = find_anchor(ctx, id)) ended(ctx, s, id, a);
    return s;
}

void set_flags(u32 c, u32 clear, u32 bits) { set(c, sa::flags, (get(c, sa::flags) & ~clear) | bits); }
}  // namespace

// a0 172-byte block, a1 the component set.
GUEST_FUNCTION(anchor_reach_action_init, 0x08A33BD8) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), REACH_ID);
    set(c, sa::vtable, u32{entry::anchor_reach_action_vtable});
    set(c, blend_time, entry::anchor_reach_blend.get());
    set_flags(c, 0x11020Au, 0x10202u);
    set(c, anchor_in_use, ID_NONE);
}

// a0 component; v0 1 to start at an anchor in state 0 or 4 that has an animation. One without an
// animation is used up at once: its messages go out and the action does not start.
GUEST_FUNCTION(anchor_reach_can_start, 0x08A33C40) {
    const u32 c = ctx.a0();
    u32 s = 0, id = ID_NONE;
    const u32 a = picked(ctx, c, s, id);
    if (a == 0) return void(ctx.v0() = 0);
    const i32 state = get(a, anchor::state);
    if (state != 0 && state != 4) return void(ctx.v0() = 0);
    set(c, anchor_in_use, id);
    gcall<entry::component_set_reference>(ctx, c, a + anchor::position, a + anchor::orientation);
    if (const u32 key = get(a, anchor::anim_key)) {
        set(c, sa::anim_key, key);
        return void(ctx.v0() = 1);
    }
    notify(ctx, s, USE_NOTICE, id);
    ended(ctx, s, id, a);
    ctx.v0() = 0;
}

GUEST_FUNCTION(anchor_reach_update, 0x08A33ED0) { ctx.v0() = gcall<entry::component_next>(ctx, ctx.a0()); }

// a0 component, a1 request record or 0.
GUEST_FUNCTION(anchor_reach_enter, 0x08A33EEC) {
    announce_use(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, ctx.a0(), 0u);
}

GUEST_FUNCTION(anchor_reach_on_finished, 0x08A34014) {
    close_use(ctx, ctx.a0());
    gcall<entry::component_finish>(ctx, ctx.a0());
}

// a0 180-byte block, a1 the component set.
GUEST_FUNCTION(anchor_hold_action_init, 0x08A34320) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), HOLD_ID);
    set(c, sa::vtable, u32{entry::anchor_hold_action_vtable});
    set(c, anim_flags, ANIM_HOLD);
    set_flags(c, 0x110603u, 0x10403u);
    set(c, anchor_in_use, ID_NONE);
    set(c, partner, 0u);
    set(c, saved_state_bit, u8{0});
}

// a0 component; v0 1 to start at an anchor in state 1, 2 or 3 whose partner is there. In state
// 2 the soldier keeps its place shifted by the partner's offset from the anchor; in 1 and 3 it
// takes the partner's; in 3 it is also told the partner's transform.
GUEST_FUNCTION(anchor_hold_can_start, 0x08A3438C) {
    const u32 c = ctx.a0();
    u32 s = 0, id = ID_NONE;
    const u32 a = picked(ctx, c, s, id);
    if (a == 0) return void(ctx.v0() = 0);
    const i32 state = get(a, anchor::state);
    if (state < 1 || state > 3) return void(ctx.v0() = 0);
    set(c, anchor_in_use, id);
    const u32 pid = get(a, anchor::partner_id);
    if (pid == ID_NONE) return void(ctx.v0() = 0);
    const u32 p = id_table_find(entry::anchor_partner_table, pid, true, Flavour::shared);
    set(c, partner, p);
    if (p == 0) return void(ctx.v0() = 0);
    set(c, sa::anim_key, get(a, anchor::anim_key));
    const u32 pp = p + anchor_partner::position, pm = p + anchor_partner::orientation;
    if (state == 2) {
        GuestFrame frame(ctx, 12);
        const Vec3 own = vec3_at(position_of(ctx, s)), to = vec3_at(pp), from = vec3_at(a + anchor::position);
        vec3_put(frame.base(), Vec3{own.x + (to.x - from.x), own.y + (to.y - from.y), own.z + (to.z - from.z)});
        gcall<entry::component_set_reference>(ctx, c, frame.base(), pm);
    } else {
        gcall<entry::component_set_reference>(ctx, c, pp, pm);
    }
    if (state == 3) {
        GuestFrame scratch(ctx, 64);
        gcall_virtual(ctx, c, HOLD_PREPARE, scratch.base());
        gcall_virtual(ctx, s, TAKE_TRANSFORM, pp, pm);
    }
    set(c, saved_state_bit, (u8)(get(s, soldier::state_flags) & STATE_BIT_0));
    ctx.v0() = 1;
}

// a0 component, a1 request record or 0.
GUEST_FUNCTION(anchor_hold_enter, 0x08A346A0) {
    const u32 c = ctx.a0();
    set_flags(c, 0x1000u, 0u);
    set(c, anim_flags, get(c, anim_flags) | ANIM_HOLD);
    announce_use(ctx, c, ctx.a1());
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component: the closing messages, and the soldier's state bit as it was at the start.
GUEST_FUNCTION(anchor_hold_on_finished, 0x08A347E4) {
    const u32 c = ctx.a0();
    if (const u32 s = close_use(ctx, c))
        set(s, soldier::state_flags, (get(s, soldier::state_flags) & ~STATE_BIT_0) | (get(c, saved_state_bit) & STATE_BIT_0));
    set(c, anim_flags, 0u);
    gcall<entry::component_finish>(ctx, c);
}

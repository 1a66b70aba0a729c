// Node kind 1005: walks its owner round the waypoints of a path object. On each waypoint it turns
// the owner the way the waypoint faces and waits its time there, then asks the path for the next
// waypoint and orders the move to it. It never ends on its own; a message of kind 0x8057 changes
// the path it follows.
#include <cmath>
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/replicated/level/entries.h"

namespace {
namespace k = kind1005;

// The path object (table H) and its waypoints (the waypoint table).
namespace path {
[[maybe_unused]] constexpr Field<u32, 80> waypoint_count;
constexpr Field<u32, 320> order_flag;  // 1: moves along it go out with the order's second flag
}  // namespace path
namespace waypoint {
constexpr Field<u32, 4> id;
constexpr u32 position = 64;  // three floats
constexpr Field<u32, 80> orientation;  // a packed unit quaternion
constexpr Field<float, 92> wait;
constexpr VOff OCCUPY = 0x78_vb;  // (1 taken, 0 free)
}  // namespace waypoint

constexpr Field<u32, 276> owner_path_id;  // on the owner: the path it follows, 999 = none

u32 owner_of(u32 node) {
    const u32 controller = get(node, kind_b::controller);
    return controller != 0 ? get(controller, logic_receiver::owner) : 0u;
}
u32 find_path(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_h>(ctx, u32{entry::station_table}, id, 1u); }
u32 find_waypoint(CpuContext& ctx, u32 id) {
    return gcall<entry::id_table_find_d8dc>(ctx, u32{entry::path_waypoint_table}, id, 1u);
}
u8 order_flag_of(u32 p) { return get(p, path::order_flag) == 1 ? u8{1} : u8{0}; }
u32 order_move(CpuContext& ctx, u32 node, u32 point, u8 flag_b, float reach) {
    return gcall<entry::kind_b_base_send_order>(ctx, node, point, 0u, (u32)flag_b, k::NONE, 0u, 0.0f, reach);
}
}  // namespace

// The way a waypoint faces: its packed quaternion keeps three components of ten bits (the
// largest one left out and rebuilt from the unit length), and the index of the first of them.
Vec3 kind1005_facing(u32 packed) {
    const float scale = entry::kind1005_turn_scale.get(), offset = entry::kind1005_turn_offset.get();
    const float a = u32_to_f32(packed >> 22) * scale - offset;
    const float b = u32_to_f32((packed >> 12) & 0x3FFu) * scale - offset;
    const float c = u32_to_f32((packed >> 2) & 0x3FFu) * scale - offset;
    const float rest = entry::kind1005_unit.get() - a * a - b * b - c * c;
    const float d = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    float q[4];
    const u32 first = packed & 3u;
    q[first] = a;
    q[(first + 1) & 3u] = b;
    q[(first + 2) & 3u] = c;
    q[(first + 3) & 3u] = d;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The third column of the quaternion's rotation.
    return Vec3{2.0f * y * w + 2.0f * x * z, 2.0f * y * z - 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y};
}

// a0 node, a1 controller.
GUEST_FUNCTION(kind1005_ctor, 0x08991EC8) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k::KIND);
    set(node, logic_node::vtable, u32{entry::kind1005_vtable});
    set(node, k::previous_id, k::NONE);
    set(node, k::mode, k::MODE_START);
    set(node, k::wait, 0.0f);
    set(node, k::path_id, k::NONE);
    set(node, k::waypoint_id, k::NONE);
}

// a0 node; v0 = 0 without an owner, else 1. A known path starts the walk at its nearest waypoint.
GUEST_FUNCTION(kind1005_start, 0x08991F14) {
    const u32 node = ctx.a0();
    const u32 owner = owner_of(node);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 id = get(node, k::path_id);
    const u32 p = id != k::NONE ? find_path(ctx, id) : 0u;
    if (p != 0) {
        if (const u32 w = gcall<entry::route_nearest_point>(ctx, p, member_position(ctx, owner))) {
            set(node, k::waypoint_id, get(w, waypoint::id));
            order_move(ctx, node, w + waypoint::position, order_flag_of(p), entry::kind1005_first_radius.get());
        }
    }
    ctx.v0() = 1;
}

// a0 node: the children go back, the held waypoint is freed, and a controller that asks for it
// gets its owner reset and off the path.
GUEST_FUNCTION(kind1005_release, 0x08992084) {
    const u32 node = ctx.a0();
    kind_b_release_children(ctx, node);
    if (const u32 id = get(node, k::waypoint_id); id != k::NONE) {
        if (const u32 w = find_waypoint(ctx, id)) gcall_virtual(ctx, w, waypoint::OCCUPY, 0u);
    }
    const u32 controller = get(node, kind_b::controller);
    if (controller == 0) return;
    const u32 owner = gcall<entry::node_owner_get>(ctx, controller);
    if ((get(controller, msg_receiver::flags) & kind_b::CONTROLLER_RESET_OWNER) == 0 || owner == 0) return;
    gcall_virtual(ctx, owner, kind_b::OWNER_RESET, u32{entry::vec3_zero});
    set(owner, owner_path_id, k::NONE);
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1005_update, 0x089921D8) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_tick>(ctx, node, ctx.getf(12));
    if (node_has(node, kind_b::FLAG_HOLD) || get(node, kind_b::controller) == 0) return;
    const i32 mode = get(node, k::mode);
    if (mode == k::MODE_WAIT) {
        if (get(node, kind_b::elapsed) > get(node, k::wait)) gcall<entry::kind1005_set_state>(ctx, node, (u32)k::MODE_MOVE);
    } else if (mode == k::MODE_MOVE) {
        const u32 walk = gcall<entry::node_find_child>(ctx, node, node, (u32)kind1001::KIND, 0u);
        if (walk == 0 || node_has(walk, logic_node::FLAG_DONE))
            gcall<entry::kind1005_set_state>(ctx, node, (u32)k::MODE_WAIT);
    } else {
        gcall<entry::kind1005_set_state>(ctx, node, (u32)k::MODE_MOVE);
    }
}

GUEST_FUNCTION(kind1005_nop_a, 0x08992298) {}
GUEST_FUNCTION(kind1005_nop_b, 0x089922B4) {}

// a0 node, a1 new mode. Leaving the wait clears its time; entering a move orders the next
// waypoint (falling back to the retry mode when that fails); arriving turns the owner.
GUEST_FUNCTION(kind1005_set_state, 0x089922D0) {
    const u32 node = ctx.a0();
    const i32 m = (i32)ctx.a1();
    const u32 controller = get(node, kind_b::controller);
    if (controller == 0) return;
    const u32 owner = gcall<entry::node_owner_get>(ctx, controller);
    if (owner == 0) return;
    if (get(node, k::mode) == k::MODE_WAIT) set(node, k::wait, 0.0f);
    set(node, k::mode, m);
    set(node, kind_b::elapsed, 0.0f);
    if (m == k::MODE_MOVE) {
        if (const u32 p = find_path(ctx, get(node, k::path_id))) {
            const u32 current = get(node, k::waypoint_id);
            if (const u32 w = gcall<entry::route_advance>(ctx, p, current, get(node, k::previous_id))) {
                set(node, k::previous_id, current);
                set(node, k::waypoint_id, get(w, waypoint::id));
                if (order_move(ctx, node, w + waypoint::position, order_flag_of(p), entry::kind1005_unit.get()) != 0) return;
            }
        }
        gcall<entry::kind1005_set_state>(ctx, node, (u32)k::MODE_START);
    } else if (m == k::MODE_WAIT) {
        const u32 w = find_waypoint(ctx, get(node, k::waypoint_id));
        if (w == 0) return;  // no wait: the next update moves on
        set(node, k::wait, get(w, waypoint::wait));
        GuestFrame frame(ctx, 12);
        vec3_put(frame.at(0), kind1005_facing(get(w, waypoint::orientation)));
        gcall<entry::node_send_state_msg>(ctx, node, owner, frame.at(0), k::NONE, 0u, 0u);
    }
}

// a0 node, a1 message; v0 = 1 for a path change (also one without a body), else 0.
GUEST_FUNCTION(kind1005_handle_message, 0x08992640) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    const u32 owner = owner_of(node);
    if (owner == 0 || get(msg, netmsg::kind) != k::MSG_PATH) {
        ctx.v0() = 0;
        return;
    }
    // A body too short for the id is taken as no body at all.
    const u32 body = get(msg, netmsg::payload);
    if (body != 0 && get(msg, netmsg::size) >= 4) {
        const u32 id = rd32(body);
        set(node, k::path_id, id);
        set(owner, owner_path_id, id);
    }
    ctx.v0() = 1;
}

// The waypoint agent at an object: taking it over (standing at it, then the next leg or a random
// wait), and passing the work on to a child node made for that object.
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "runtime/core/log.h"

namespace {
u32 owner_id(u32 a) { return get(get(a, logic_node::receiver), msg_receiver::owner_id); }
bool has(u32 a, u32 bits) { return (get(a, wagent::flags) & bits) != 0; }

// The agent cannot go on without the object it was to take over or use.
void fail_without_object(CpuContext& ctx, u32 a, const char* what) {
    log_printf("%s: agent 0x%08x has no object; it fails", what, a);
    node_flags_set(a, logic_node::FLAG_FAILED);
    gcall<entry::agent_finish>(ctx, a);
}

// Halts the agent at `o` for a random time from the object's block, placed at the object.
void wait_at(CpuContext& ctx, u32 a, u32 o) {
    gcall<entry::agent_set_halted>(ctx, a);
    const u32 block = object_root_of(o, Flavour::shared);
    const float lo = get(block, wparams::wait_min), hi = get(block, wparams::wait_max);
    const float r = i32_to_f32((i32)game_rng_draw(entry::rng_main));
    set(a, wagent::countdown, lo + (hi - lo) * entry::take_wait_scale.get() * r);
    GuestFrame frame(ctx, 12);
    const u32 p = frame.base();
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    const u32 at = o + waypoint::position;
    set(p, vec3f::x, get(at, vec3f::x));
    if (!has(a, wagent::F_GROUND_SNAP)) set(p, vec3f::y, get(at, vec3f::y));
    set(p, vec3f::z, get(at, vec3f::z));

    gcall_virtual(ctx, a, wagent::SET_POSITION, p, (get(block, wparams::flags) & wparams::GROUNDED) == 0 ? 1u : 0u);
}

void take(CpuContext& ctx, u32 a, u32 o) {
    if (o == 0) {
        fail_without_object(ctx, a, "agent_take_object");
        return;
    }
    gcall_virtual(ctx, a, wagent::SET_WAYPOINT, o);
    if (!has(a, wagent::F_NO_OBJECT_AHEAD)) {
        gcall<entry::agent_release_reserved>(ctx, a);
        gcall<entry::agent_hold_object>(ctx, a, o);
    }
    set(a, wagent::flags, get(a, wagent::flags) & ~wagent::F_GROUND_SNAPPED);
    set(a, wagent::state, wagent::STATE_AT_OBJECT);
    gcall<entry::post_path_node_take>(ctx, o, owner_id(a));
    if (get(a, wagent::state) != wagent::STATE_AT_OBJECT) return;
    set(a, wagent::countdown, get(a, wagent::countdown) + get(a, wagent::dt));
    gcall_virtual(ctx, a, wagent::CHECK_LEG_CONDITION);
    const u32 bits = get(o, wobject::bits84);
    const bool pick = ((bits & wobject::BIT7) != 0 && (bits & wobject::BIT6) == 0) || has(a, wagent::F_BIT11);
    GuestFrame frame(ctx, 4);
    const u32 next_word = frame.base();
    wr32(next_word, 0u);
    if (pick && gcall<entry::agent_pick_next_if_due>(ctx, a, next_word) == 0) {
        wait_at(ctx, a, o);
        return;
    }
    if (gcall<entry::agent_no_link_acceptable>(ctx, a) != 0) {
        gcall<entry::agent_set_halted>(ctx, a);
        set(a, wagent::flags, get(a, wagent::flags) | wagent::F_LEG_DONE);
        return;
    }
    u32 next = rd32(next_word);
    if (next == 0) next = gcall<entry::agent_choose_next_waypoint>(ctx, a);
    if (next == 0) return;
    gcall<entry::agent_reserve_for_waypoint>(ctx, a, next);
    set(a, wagent::next_waypoint_id, get(next, wobject::id));
    gcall_virtual(ctx, a, wagent::STOP_ACTIVITY);
    if ((get(next, waypoint::flags) & waypoint::F_APPROACH) != 0) {
        const u32 at = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, get(next, waypoint::object_id), 1u);
        gcall<entry::agent_use_object>(ctx, a, at, next, entry::use_object_time.get());
        return;
    }
    gcall<entry::agent_start_leg>(ctx, a, next);
}

void fail_work(CpuContext& ctx, u32 a, u32 child) {
    gcall_virtual(ctx, a, wagent::ADOPT_CHILD, child);
    gcall<entry::agent_finish>(ctx, a);
    node_flags_set(a, logic_node::FLAG_FAILED);
    gcall_virtual(ctx, a, wagent::ON_STOP);
}

void use(CpuContext& ctx, u32 a, u32 o, u32 w, float time) {
    set(a, wagent::flags, get(a, wagent::flags) & ~(wagent::F_LEG_DONE | wagent::F_LEAVE_REQUESTED | wagent::F_TAKEN));
    gcall<entry::agent_clear_halted>(ctx, a);
    if (o == 0) {
        // A lookup that found nothing: no work to start, the failure path.
        log_printf("agent_use_object: agent 0x%08x has no object; it fails", a);
        fail_work(ctx, a, 0u);
        return;
    }
    gcall<entry::agent_hold_object>(ctx, a, o);
    if (gcall_virtual(ctx, o, wobject::IS_TYPE, wobject::OCCUPIED_TYPE) != 0) {
        const u32 rec = gcall<entry::id_table_find_y>(ctx, entry::beacon_table, get(o, wobject::id), 1u);
        if (rec != 0) set(rec, occupant::owner_id, (i32)owner_id(a));
    }
    set(a, wagent::state, wagent::STATE_MOVING);
    GuestFrame frame(ctx, work_request::size);
    const u32 req = frame.base();
    if (w != 0) {
        set(req, work_request::kind, work_request::KIND_WAYPOINT);
        set(req, work_request::value, gcall_f<entry::timed_path_base_value>(ctx, w));
    } else {
        set(req, work_request::kind, work_request::KIND_OBJECT);
        set(req, work_request::value, time);
    }
    set(req, work_request::object, o);
    set(req, work_request::waypoint, w);
    const u32 child = gcall_virtual(ctx, a, wagent::MAKE_WORK_NODE, req);
    if (child == 0) {
        fail_work(ctx, a, 0u);
        return;
    }
    if (node_has(a, logic_node::FLAG_ACTIVE) && gcall<entry::node_activate>(ctx, child) == 0) {
        gcall<entry::node_propagate_state>(ctx, child);
        fail_work(ctx, a, child);
        return;
    }
    gcall<entry::node_append_child>(ctx, a, child);
    gcall_virtual(ctx, a, wagent::ON_STOP);
}
}  // namespace

// a0 agent, a1 object (the agent fails without one).
GUEST_FUNCTION(agent_take_object, 0x0895CB98) { take(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 object (the agent fails without one), a2 waypoint or 0, f12 the time handed to the
// work when there is no waypoint.
GUEST_FUNCTION(agent_use_object, 0x0895CA00) { use(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

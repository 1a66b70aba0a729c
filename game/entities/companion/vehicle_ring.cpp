// The ring of a vehicle's companions: the head and its extra seats, joined by ids, each able to
// hold one occupant. The three queries (anyone aboard, this one aboard, how many aboard) and the
// insertion of a new member after the last one.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace vehicle_companion;

namespace {
constexpr VOff VT_ROOT_ACTIVE = 60_vb;  // the game-object part's activity test

bool occupied(u32 c) { return get(c, occupant) != NONE; }

bool holds(u32 c, u32 who) {
    if (get(c, occupant) == who) return true;
    return ring_walk(c, own_id(c), [&](u32 m) { return get(m, occupant) == who; }) == RingWalk::stopped;
}

u32 count_occupants(u32 c, u32 limit) {
    u32 n = occupied(c) ? 1 : 0;
    if (n >= limit) return n;
    const RingWalk end = ring_walk(c, own_id(c), [&](u32 m) {
        if (occupied(m)) ++n;
        return n >= limit;
    });
    return end == RingWalk::missing ? 0 : n;
}

void insert(CpuContext& ctx, u32 head, u32 fresh) {
    const u32 head_id = own_id(head);
    u32 last = head;
    // A ring that cannot be walked to its end takes no one: the new member stays alone.
    if (ring_walk(head, head_id, [&](u32 m) { last = m; return false; }) == RingWalk::missing) return;
    set(fresh, ring_head, head_id);
    set(fresh, ring_next, head_id);
    set(last, ring_next, own_id(fresh));
    const u32 n = get(head, ring_size) + 1;
    set(head, ring_size, n);
    ring_walk(head, head_id, [&](u32 m) { set(m, ring_size, n); return false; });
    const u32 active = gcall_virtual(ctx, companion::object_part(head), VT_ROOT_ACTIVE);
    gcall<entry::object_set_state_bit>(ctx, companion::object_part(fresh), active);
}
}  // namespace

// a0 companion; v0 1 when it or another member holds an occupant. The second label is the shared
// exit, which answers a1.
GUEST_REGION(companion_ring_has_occupant, 0x08A7D854, 0x08A7D87C) {
    using L = companion_ring_has_occupant_label;
    if (GUEST_LABEL(companion_ring_has_occupant) == L::at_08A7D87C) {
        ctx.v0() = ctx.a1();
        return;
    }
    const u32 c = ctx.a0();
    ctx.v0() = occupied(c) || ring_walk(c, own_id(c), [](u32 m) { return occupied(m); }) == RingWalk::stopped ? 1u : 0u;
}

// a0 companion, a1 occupant id; v0 1 when some member holds it.
GUEST_FUNCTION(companion_ring_holds_occupant, 0x08A7D6D0) { ctx.v0() = holds(ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 companion, a1 limit; v0 and v1 the members holding an occupant, counted up to the limit.
GUEST_FUNCTION(companion_ring_count_occupants, 0x08A7D784) {
    ctx.v0() = ctx.v1() = count_occupants(ctx.a0(), ctx.a1());
}

// a0 ring head, a1 a companion in no ring yet. The label resumes the walk to the last member,
// whose registers are not described.
GUEST_REGION(companion_ring_insert, 0x08A7DBE0, 0x08A7DC2C) {
    using L = companion_ring_insert_label;
    if (const L at = GUEST_LABEL(companion_ring_insert); at != L::at_08A7DBE0) label_fatal(ctx, at);
    insert(ctx, ctx.a0(), ctx.a1());
}

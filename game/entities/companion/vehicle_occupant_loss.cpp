// When something that may be seated is lost: find the seat holding it, first treat that seat's
// vehicle as lost from whatever carries it, empty the seat, then decide. A starfighter left
// empty (or a class that asks for it) suffers the hit; one that keeps other crew informs the
// player who flew it and clears the seat instead. Nesting is followed to a depth of three.
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"
#include "game/replicated/base/entries.h"
#include "game/sides/entries.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr i32 DEPTH_LIMIT = 3;
constexpr u32 KIND_CREW_LOST = 0x80BA, CREW_LOST_ROUTE = 3;

constexpr VOff VT_TAKE_HIT = 8_vb;
constexpr VOff VT_HEAD_DECIDES = 112_vb;
constexpr VOff VT_CONTROLLER_LEFT = 116_vb;
constexpr VOff VT_ACTIVATE = 140_vb;
constexpr VOff VT_SET_CONTROLLER = 180_vb;
constexpr VOff VT_SET_OCCUPANT = 240_vb;

// The shared depth: raised for the whole call, lowered on every way out.
class Depth {
public:
    Depth() : entered_((i32)entry::occupant_lost_depth.get() < DEPTH_LIMIT) {
        if (entered_) entry::occupant_lost_depth.set(entry::occupant_lost_depth.get() + 1);
    }
    ~Depth() {
        if (entered_) entry::occupant_lost_depth.set(entry::occupant_lost_depth.get() - 1);
    }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};

void crew_lost(CpuContext& ctx, u32 owner, u32 seat, bool keep) {
    if (keep) gcall<entry::replicated_sim_event_send>(ctx, owner, entry::vehicle_global_ref.get(), 0u, 0u, 0u);
    const u32 controller = get(seat, companion::controller_id);
    if (const u32 x = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, controller, 1u))
        gcall_virtual(ctx, x, VT_CONTROLLER_LEFT, 1u);
    if (gcall<entry::id_in_high_range>(ctx, seat) != 0)
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_CREW_LOST, 0u, 0u, 0u)) {
            set(m, netmsg::route, CREW_LOST_ROUTE);
            set(m, netmsg::id, controller);
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    gcall_virtual(ctx, seat, VT_SET_CONTROLLER, NONE);
    gcall_virtual(ctx, seat, VT_SET_OCCUPANT, NONE);
}

void seat_lost(CpuContext& ctx, u32 x, u32 seat, u32 hit) {
    gcall<entry::companion_occupant_lost>(ctx, seat, hit);
    u32 owner = seat;
    if (gcall_virtual(ctx, seat, VT_HEAD_DECIDES) != 0)
        if (const u32 head = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(seat, vc::ring_head), 1u)) owner = head;
    const bool crewless = type_of(owner) == STARFIGHTER_TYPE && (get(owner, vc::flags_b) & B_RELEASED) == 0;
    const bool few = gcall<entry::companion_ring_count_occupants>(ctx, seat, 2u) < 2;
    const bool keep = (get(x, companion::flags) & MARK_7) != 0;
    const bool flagged = gcall<entry::class_flag_query>(ctx, seat) != 0;
    if (flagged || !crewless) {
        gcall<entry::resolve_id312>(ctx, seat);
        if (seat != owner && gcall<entry::part200_node_has_kind_5>(ctx, owner) == 0) gcall_virtual(ctx, owner, VT_ACTIVATE, 0u);
    }
    if (flagged || (few && crewless)) {
        set(hit, ref_slot::flags, get(hit, ref_slot::flags) | ref_slot::APPLY_AT_ONCE);
        put_bits(owner, vc::flags_c, C_KEEP_OCCUPANT, keep);
        gcall_virtual(ctx, owner, VT_TAKE_HIT, hit);
    } else if (crewless) {
        crew_lost(ctx, owner, seat, keep);
    }
}

void occupant_lost(CpuContext& ctx, u32 x, u32 given) {
    GuestFrame frame(ctx, ref_slot::size);
    const u32 hit = frame.at(0);
    for (u32 i = 0; i < ref_slot::size; i += 4) wr32(hit + i, rd32(given + i));
    const Depth depth;
    if (!depth.entered()) return;
    if (get(x, companion::controller_id) != NONE && (get(x, companion::flags) & companion::VEHICLE_SPAWNED) == 0) return;
    const u32 who = vc::own_id(x);
    const HeldTable held(ctx, entry::vehicle_table);
    const u32 seat = held.first(Flavour::id_vbase, [&](u32 v) { return get(v, vc::occupant) == who; });
    if (seat != 0) seat_lost(ctx, x, seat, hit);
}

void release_held(CpuContext& ctx, u32 table) {
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}
}  // namespace

// a0 the lost object, a1 the hit that caused it. The first label lets go of the table held in s1
// and leaves (the depth drops with it); the others lie inside the steps, whose registers nothing
// describes.
GUEST_REGION(companion_occupant_lost, 0x08A7E084, 0x08A7E208, 0x08A7E258, 0x08A7E278, 0x08A7E280, 0x08A7E320, 0x08A7E33C, 0x08A7E38C, 0x08A7E3D4, 0x08A7E3F8, 0x08A7E434) {
    using L = companion_occupant_lost_label;
    switch (const L at = GUEST_LABEL(companion_occupant_lost)) {
    case L::at_08A7E084:
        occupant_lost(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A7E208:
        release_held(ctx, ctx.r[R_S1]);
        entry::occupant_lost_depth.set(entry::occupant_lost_depth.get() - 1);
        break;
    case L::at_08A7E258:
    case L::at_08A7E278:
    case L::at_08A7E280:
    case L::at_08A7E320:
    case L::at_08A7E33C:
    case L::at_08A7E38C:
    case L::at_08A7E3D4:
    case L::at_08A7E3F8:
    case L::at_08A7E434:
        label_fatal(ctx, at);
    }
}

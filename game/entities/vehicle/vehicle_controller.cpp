// A vehicle changing hands: its body picks up the state the vehicle is drawn in, it joins or
// leaves the list of occupied vehicles, its items follow it and both triggers are let go. Two
// more operations of the vehicle base live here: handing the occupancy notice along a chain of
// linked vehicles to the member someone steers, and passing a two-word event on to the occupant.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/level/entries.h"
#include "game/hud/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace vehicle;

namespace {
// The kind word a vehicle's own body handle carries; other kinds keep their state to themselves.
constexpr u32 VEHICLE_BODY_KIND = 3;
// The ground vehicle keeps its own table of occupied vehicles, so list B never holds it.
constexpr u16 GROUND_VEHICLE_TYPE = 0x801e;
constexpr u32 TRIGGERS = 0x3;         // of flags_b: the primary and secondary trigger
constexpr u32 EVENTS_REFUSED = 0x1;   // of flags: events go nowhere unless the gate byte is set
static_assert(EVENTS_REFUSED == NO_OCCUPANT_STEP);

// The fields as this file reads them: the host the vehicle sits on (its own id when none), the
// next member of its chain, the byte that lets events through, and the two values of the first
// item's current mode (the zoom the view shows).
inline constexpr auto host_id = cone_link_id;
inline constexpr auto linked_vehicle_id = ring_next;
inline constexpr auto event_gate = always_active;
inline constexpr auto first_item_param_a = zoom_chosen;
inline constexpr auto first_item_param_b = zoom_current;

inline constexpr VOff velocity_into = 368_vb;  // (three floats out): the vehicle's velocity
// Our reading of the two class-table slots this file calls beyond the common queries: the
// notice operation that the seat chain step itself overrides, and the occupant's event hook.
inline constexpr VOff notify = 100_vb;
inline constexpr VOff occupant_event = 544_vb;  // (a, b)

u32 controller_of(CpuContext& ctx, u32 v) { return gcall_virtual(ctx, v, controllable::vslot::controller_id); }

void body_takes_state(CpuContext& ctx, u32 self) {
    const u32 h = get(self, world_obj::sim_handle);
    if (h == 0 || rd32(h) != VEHICLE_BODY_KIND) return;
    GuestFrame frame(ctx, 16);
    gcall_virtual(ctx, self, velocity_into, frame.at(0));
    gcall<entry::simbody_set_velocity>(ctx, h, frame.at(0));
    gcall<entry::simbody_set_position_plain>(ctx, h, gcall_virtual(ctx, self, controllable::vslot::position));
    gcall<entry::simbody_set_rotation>(ctx, h, gcall_virtual(ctx, self, controllable::vslot::rotation));
}

// A count past the six slots of a group reads no further.
void items_follow(CpuContext& ctx, u32 self, u32 at, u32 count) {
    for (u32 i = 0; i < count && i < WEAPON_SLOTS; ++i)
        if (const u32 item = rd32(at + 4 * i)) gcall<entry::weapon_attach_carrier>(ctx, item, self);
}

void set_controller(CpuContext& ctx, u32 self, u32 id) {
    body_takes_state(ctx, self);
    const u32 old = controller_of(ctx, self);
    gcall<entry::controllable_set_controller>(ctx, self, id);
    if (get(id_base_of(self), oroot::type_id) != GROUND_VEHICLE_TYPE) {
        if (id == OBJECT_ID_NONE)
            gcall<entry::object_list_remove_b>(ctx, self);
        else if (old == OBJECT_ID_NONE)
            gcall<entry::object_list_add_b>(ctx, self);
    }
    items_follow(ctx, self, self + weapons_0, get(self, weapon_count_0));
    items_follow(ctx, self, self + weapons_1, get(self, weapon_count_1));
    if (get(self, weapon_count_0) != 0) {
        if (const u32 first = rd32(self + weapons_0)) {
            set(first, vweapon::factor_index, 0u);
            const float v = rdf(first + vweapon::factors);
            set(self, first_item_param_a, v);
            set(self, first_item_param_b, v);
        }
    }
    set(self, flags_b, get(self, flags_b) & ~TRIGGERS);
}

// A vehicle on a host, at the end of its chain, or steered itself takes the notice; otherwise
// the first member of its chain that someone steers does. A chain that comes back to the start,
// breaks off, or runs longer than the vehicle table (a loop that never returns) leaves it here.
void seat_chain_step(CpuContext& ctx, u32 self) {
    const u32 own = id_of(self);
    if (get(self, linked_vehicle_id) == own || get(self, host_id) != own || controller_of(ctx, self) != OBJECT_ID_NONE)
        return void(gcall<entry::controllable_notify>(ctx, self));
    u32 steered = 0;
    chain_walk(
        self, [&](u32 id) { return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u); },
        [&](u32 v) {
            if (controller_of(ctx, v) != OBJECT_ID_NONE) steered = v;
            return steered != 0;
        });
    if (steered != 0)
        gcall_virtual(ctx, steered, notify);
    else
        gcall<entry::controllable_notify>(ctx, self);
}

u32 event_forward(CpuContext& ctx, u32 self, u32 a, u32 b) {
    if (get(self, event_gate) == 0 && (get(self, flags) & EVENTS_REFUSED) != 0) return 0;
    if (a == 0 || b == 0) return 1;
    const u32 id = get(self, occupant_id);
    if (id == OBJECT_ID_NONE) return 1;
    if (const u32 o = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u))
        gcall_virtual(ctx, o, occupant_event, a, b);
    return 1;
}
}  // namespace

// a0 vehicle, a1 the new controller's id (999: nobody).
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_set_controller) { set_controller(ctx, ctx.a0(), ctx.a1()); }

// a0 vehicle: the occupancy notice, handed to the steered member of its chain.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_seat_chain_step) { seat_chain_step(ctx, ctx.a0()); }

// a0 vehicle, a1 and a2 the event's two words; v0 0 when the vehicle refuses events, else 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_event_forward) { ctx.v0() = event_forward(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

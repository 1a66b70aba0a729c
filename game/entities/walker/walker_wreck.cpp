// The walker's end: a variant-1 walker has its gait machine die, goes quiet and leaves the active
// objects, then lies as a wreck whose bone bodies, once the crush delay has passed, crush each
// living soldier they touch (one value message a soldier, once per wreck). Other walkers take
// the common vehicle destruction and switch their bone bodies off in every frame they lie dead.
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/animation/controllers/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/scratch.h"

using namespace walker;

namespace {
constexpr u16 KIND_VALUE = 0x8001;
constexpr u32 WRECK_VARIANT = 1;

bool variant_one(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, vslot::variant) == WRECK_VARIANT; }
float health_of(u32 obj) { return get(controllable::model_base_of(obj), mobj::level); }

void on_destroyed(CpuContext& ctx, u32 self) {
    if (!variant_one(ctx, self)) return void(gcall<entry::vehicle_destroy>(ctx, self));
    // A walker of the variants beyond the machines' range has no machine to tell.
    if (const u32 m = machine_of(self); m != 0 && get(m, gait::death_requested) == 0) gcall_virtual(ctx, m, gait::vslot::die);
    vehicle::vehicle_quiet_wreck(ctx, self);
    gcall<entry::entity_table_remove>(ctx, self);
}

// Closed intervals on every axis: boxes that only touch overlap.
struct Box {
    float x0, x1, y0, y1, z0, z1;
};
Box box_at(u32 b) { return Box{rdf(b), rdf(b + 4), rdf(b + 8), rdf(b + 12), rdf(b + 16), rdf(b + 20)}; }
bool overlap(const Box& w, const Box& s) {
    return w.x1 >= s.x0 && w.x0 <= s.x1 && w.y1 >= s.y0 && w.y0 <= s.y1 && w.z1 >= s.z0 && w.z0 <= s.z1;
}

// One value message to the soldier in the walker's name; a pool with no message left skips it.
void crush(CpuContext& ctx, u32 self, u32 soldier) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_VALUE}, ref_slot::size, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return void(gcall<entry::netmsg_release>(ctx, m));
    const u32 own = controllable::id_of(self);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, ref_slot::instigator, own);
    set(p, ref_slot::source, gcall<entry::replicated_id_query>(ctx, self));
    set(p, ref_slot::amount, entry::walker_crush_value.get());
    set(m, netmsg::route, root_id(soldier, Flavour::id_vbase));
    set(m, netmsg::id, own);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// Each bone's box record is found once (its address stays with its body); the boxes themselves
// are read at every test, in bone order.
void crush_pass(CpuContext& ctx, u32 self) {
    const u32 array = get(self, bodies), n = get(self, body_count);
    ScratchList<u32> bone_boxes;
    for (u32 i = 0; i < n; ++i)
        if (const u32 h = rd32(array + 4 * i)) bone_boxes->push_back(gcall<entry::simbody_get_sub328>(ctx, h));
    KindIdWalk walk(ctx, entry::lod_entity_table, true, LOD_ENTITY_FLAVOUR);
    while (const u32 s = walk.next()) {
        if (gcall<entry::replicated_id_query>(ctx, s) == 0 || !(health_of(s) > 0.0f)) continue;
        const u32 body = gcall<entry::world_object_body_handle>(ctx, s);
        if (body == 0) continue;
        const Box sb = box_at(gcall<entry::simbody_get_sub328>(ctx, body));
        for (const u32 w : *bone_boxes) {
            if (!overlap(box_at(w), sb)) continue;
            crush(ctx, self, s);
            break;  // one message a soldier, however many bones it touches
        }
    }
}

void wreck_update(CpuContext& ctx, u32 self) {
    if (health_of(self) > 0.0f) return;
    if (variant_one(ctx, self)) {
        if ((get(self, walker_flags) & WRECK_CRUSH_DONE) == 0) {
            set(self, wreck_timer, get(self, wreck_timer) + frame_step());
            if (get(self, bodies) != 0 && !(get(self, wreck_timer) < entry::walker_crush_delay.get())) {
                set(self, walker_flags, get(self, walker_flags) | WRECK_CRUSH_DONE);
                gcall<entry::vehicle_destroy_effect>(ctx, self);
                crush_pass(ctx, self);
            }
        }
    } else if (const u32 array = get(self, bodies)) {
        const u32 n = get(self, body_count);
        for (u32 i = 0; i < n; ++i)
            if (const u32 h = rd32(array + 4 * i)) gcall<entry::simbody_set_disabled>(ctx, h, 1u);
    }
    gcall<entry::vehicle_wreck_update>(ctx, self);
}
}  // namespace

// a0 walker: destroyed (the walker's form of the vehicle destruction).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_on_destroyed) { on_destroyed(ctx, ctx.a0()); }

// a0 walker: one frame of the wreck while the walker is dead, then the common wreck step. The
// vehicle base's frame update runs a dead vehicle's step through slot +672 of its table: the
// walker's table holds this one there, and the vehicle base's own table the common step.
GUEST_ENTRY_RULE(walker_wreck_update, table walker_primary_table 0x2A0)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_wreck_update) { wreck_update(ctx, ctx.a0()); }
GUEST_ENTRY_RULE(vehicle_wreck_update, slot vehicle_vtable_dead_step 0x0)

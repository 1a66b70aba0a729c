// Steps of the soldier's frame update: the attached effects kept in step with a mask, the
// orientation's rebuild and blend age, the edge timer, regeneration, the current items' own
// steps, and whether the current item holds the soldier's action back.
#include <algorithm>
#include <initializer_list>
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u32 EFFECT_FLAGS = 15;
constexpr u32 ITEM_HOLDS_BACK = 1u << 19;
constexpr Field<u32, 520> item_flags;
constexpr Field<u32, 0> item_kind;
constexpr VOff CURRENT_ITEM = 472_vb;

bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 state(u32 self) { return get(self, state_flags); }
float dt() { return entry::game_delta.get(); }
}  // namespace

// a0 soldier, a1 the wanted mask of the four attached effects: each that changes is spawned or
// stopped; a dead soldier's effects all go.
GUEST_REGION(soldier_set_effects, 0x08A20AF8, 0x08A20B40, 0x08A20B48, 0x08A20B84) {
    using L = soldier_set_effects_label;
    switch (const L at = GUEST_LABEL(soldier_set_effects)) {
    case L::at_08A20AF8: break;
    case L::at_08A20B40:
    case L::at_08A20B48:
    case L::at_08A20B84:  // inside the comparison and the loop: what the registers carry is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const u32 old = get(self, effects_on);
    u32 want = ctx.a1();
    if (get(self, health) <= 0.0f && old != 0) want = 0;
    if (want == old) return;
    for (u32 i = 0; i < effect_count; ++i) {
        const u32 bit = 1u << i;
        if (((old ^ want) & bit) == 0) continue;
        const u32 effect = rd32(self + effect_refs + 4 * i);
        if ((want & bit) != 0) gcall<entry::effect_spawn_on_object>(ctx, self, effect, 0u, 0u, EFFECT_FLAGS);
        else gcall<entry::effect_release_on_object>(ctx, self, effect);
    }
    set(self, effects_on, want);
}

// a0 soldier (steered here): a requested rebuild takes the orientation from the aim matrix and
// restarts its age; otherwise the age grows, held within the blend time while an item is in use.
GUEST_REGION(soldier_orientation_step, 0x08A2DC2C, 0x08A2DCB4) {
    using L = soldier_orientation_step_label;
    switch (GUEST_LABEL(soldier_orientation_step)) {
    case L::at_08A2DC2C: break;
    case L::at_08A2DCB4:  // the return
        return;
    }
    const u32 self = ctx.a0();
    if (!local(self)) return;
    if ((state(self) & REBUILD_ORIENTATION) != 0) {
        gcall<entry::quat_from_matrix>(ctx, self + orientation, self + aim_matrix);
        set(self, reset_age, 0.0f);
        set(self, state_flags, state(self) & ~REBUILD_ORIENTATION);
        return;
    }
    float age = get(self, reset_age) + dt();
    if ((state(self) & (PRIMARY_ITEM | SECONDARY_ITEM)) != 0 && rdf(self + control_tunables + 4) >= age)
        age = std::min(std::max(age, 0.0f), rdf(self + control_tunables));
    set(self, reset_age, age);
}

// a0 soldier: the edge timer runs down to 0; a new rising edge of the edge bit with the timer
// run out restarts it and runs the edge action; the bit is then remembered for the next frame.
GUEST_REGION(soldier_edge_timer_step, 0x08A2E1EC, 0x08A2E238) {
    using L = soldier_edge_timer_step_label;
    switch (const L at = GUEST_LABEL(soldier_edge_timer_step)) {
    case L::at_08A2E1EC: break;
    case L::at_08A2E238:  // the final store: the value it stores is held in a register nothing names
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    float t = get(self, edge_timer) - dt();
    if (t < 0.0f) t = 0.0f;
    set(self, edge_timer, t);
    if ((state(self) & (EDGE_NOW | EDGE_BEFORE)) == EDGE_NOW && t == 0.0f) {
        set(self, edge_timer, entry::soldier_edge_time.get());
        gcall<entry::soldier_edge_action>(ctx, self);
    }
    const u32 s = state(self);
    set(self, state_flags, (s & ~EDGE_BEFORE) | ((s & EDGE_NOW) != 0 ? EDGE_BEFORE : 0u));
}

// a0 soldier (steered here, regeneration not stopped): the value grows by its rate up to its limit.
GUEST_FUNCTION(soldier_regen_step, 0x08A2B6E8) {
    const u32 self = ctx.a0();
    if (!local(self) || (state(self) & (REGEN_STOP_A | REGEN_STOP_B)) != 0) return;
    set(self, regen_value, std::min(get(self, regen_value) + dt() * get(self, regen_rate), get(self, regen_limit)));
}

// a0 soldier: the current secondary item's step, then (steered here) its timer reloaded.
GUEST_FUNCTION(soldier_secondary_item_step, 0x08A283DC) {
    const u32 self = ctx.a0();
    const u32 s = current_items(self).secondary;
    if (s == 0) return;
    gcall<entry::weapon_update>(ctx, s);
    if (local(self)) set(self, secondary_timer, entry::soldier_secondary_reload.get());
}

// a0 soldier: the current primary and paired items' steps, none while the secondary item is of
// kind 1 or 8.
GUEST_FUNCTION(soldier_primary_items_step, 0x08A2834C) {
    const u32 self = ctx.a0();
    if (get(self, carried_items) == 0) return;
    const CurrentItems c = current_items(self);
    if (c.secondary != 0 && (get(c.secondary, item_kind) == 1 || get(c.secondary, item_kind) == 8)) return;
    for (const u32 item : {c.primary, c.paired})
        if (item != 0) gcall<entry::weapon_update>(ctx, item);
}

// a0 soldier; v0 1 unless the current item holds the soldier's action back (bit 19 of its flags).
GUEST_REGION(soldier_item_held_back, 0x08A2E18C, 0x08A2E1B4) {
    using L = soldier_item_held_back_label;
    switch (GUEST_LABEL(soldier_item_held_back)) {
    case L::at_08A2E18C: break;
    case L::at_08A2E1B4:  // the return: v0 holds the answer
        return;
    }
    const u32 item = gcall_virtual(ctx, ctx.a0(), CURRENT_ITEM);
    ctx.v0() = item == 0 || (get(item, item_flags) & ITEM_HOLDS_BACK) == 0 ? 1u : 0u;
}

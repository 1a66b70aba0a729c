// Making a starfighter when the network names one: the object itself, its creation record, its
// model and class, and the action components that take it through stops, levelling, take-off and
// landing. Also the starfighter's test of whether the player is moving either stick.
//
// The later labels of the creation resume after calls whose results the routine keeps in
// registers nothing names (the new object among them): entering there is fatal.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
constexpr VOff read_creation = 8_vb;     // (creation argument): the object reads its record
constexpr VOff has_clips = 656_vb;       // () -> non-zero: this class takes off and lands by clip
constexpr VOff after_build = 708_vb;     // () once the components are there
constexpr VOff local_start = 0_vb;       // () for a starfighter this machine steers
constexpr u32 STICK_X = 0, STICK_Y = 1;  // the mapping's channels of the two stick axes
constexpr u32 HOLD_TIMER = 328, DEAD_X = 344, DEAD_Y = 348;

u32 component(CpuContext& ctx, const GuestEntry& ctor, u32 host) {
    const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
    gcall_addr(ctx, ctor.addr, c, host);
    return c;
}

void add_components(CpuContext& ctx, u32 self, u32 host) {
    const u32 halt = component(ctx, entry::vehicle_halt_component_init, host);
    const u32 level = component(ctx, entry::vehicle_level_component_init, host);
    gcall<entry::component_register_alt>(ctx, host, halt);
    gcall<entry::component_register>(ctx, level, halt);
    if (gcall_virtual(ctx, self, has_clips) != 0) {
        component(ctx, entry::vehicle_clip_component_a_init, host);
        component(ctx, entry::vehicle_clip_component_b_init, host);
        component(ctx, entry::vehicle_clip_component_c_init, host);
    }
    const u32 notify = component(ctx, entry::vehicle_notify_component_init, host);
    gcall<entry::component_register_alt>(ctx, host, notify);
}

u32 build(CpuContext& ctx, u32 creation) {
    const u32 self = gcall<entry::cxx_operator_new>(ctx, flyer::size);
    gcall<entry::flyer_init>(ctx, self);
    gcall_virtual(ctx, self, read_creation, creation);
    const u32 model = controllable::model_base_of(self);
    gcall<entry::model_object_sync_transform>(ctx, model);
    const u32 replicated = controllable::id_base_of(self);
    // A key the creation record brought stays.
    if (get(replicated, oroot::ref_name) == 0)
        set(replicated, oroot::ref_name, gcall<entry::modelcomp_get_key>(ctx, model + mobj::model));
    gcall<entry::ref_resolve_call>(ctx, replicated);
    if (const u32 host = get(self, controllable::components)) add_components(ctx, self, host);
    gcall_virtual(ctx, self, after_build);
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) gcall_virtual(ctx, self, local_start);
    return replicated;
}

}  // namespace

// Outside the hold time any deflection counts; within it only one past the dead zone. A NaN
// reading counts as none. So does a starfighter without a mapping.
u32 flyer::stick_active(CpuContext& ctx, u32 self) {
    const u32 mapping = get(self, controllable::input_mapping);
    if (mapping == 0) return 0;
    float dead_x = 0.0f, dead_y = 0.0f;
    if (rdf(self + HOLD_TIMER) < 0.0f) {
        dead_x = rdf(self + DEAD_X);
        dead_y = rdf(self + DEAD_Y);
    }
    if (std::fabs(gcall_virtual_f(ctx, mapping, imap::channel_value, STICK_X)) > dead_x) return 1;
    return std::fabs(gcall_virtual_f(ctx, mapping, imap::channel_value, STICK_Y)) > dead_y ? 1u : 0u;
}

// a0 creation argument (the creation message); v0 the new starfighter's replicated part.
GUEST_REGION(flyer_build, 0x08A45FCC, 0x08A46034, 0x08A46050, 0x08A46070, 0x08A46108) {
    using L = flyer_build_label;
    switch (const L at = GUEST_LABEL(flyer_build)) {
    case L::at_08A45FCC:
        ctx.v0() = build(ctx, ctx.a0());
        break;
    case L::at_08A46034:
    case L::at_08A46050:
    case L::at_08A46070:
    case L::at_08A46108:
        label_fatal(ctx, at);
    }
}

// a0 starfighter; v0 1 while either stick axis is deflected, else 0.
GUEST_REGION(flyer_stick_active, 0x08A46190, 0x08A46214) {
    using L = flyer_stick_active_label;
    switch (const L at = GUEST_LABEL(flyer_stick_active)) {
    case L::at_08A46190:
        ctx.v0() = flyer::stick_active(ctx, ctx.a0());
        break;
    case L::at_08A46214:  // the return: the answer is in s1
        (void)at;
        ctx.v0() = ctx.r[R_S1];
        break;
    }
}

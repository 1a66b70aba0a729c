// Short methods of the soldier: tests of its state word and of the component it runs, two flags
// of its class definition, two constant answers, its late update, its way of signalling another
// object, an input-activity test and the view-distance check.
#include <cmath>
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/replicated/base/entries.h"

namespace {
namespace vs = controllable::vslot;
constexpr u32 REACTION_COMPONENT = 0x950A0E13u;  // the strike reaction's id
constexpr u32 STATE_REACTING = 0x10;             // state_flags: the soldier reacts without a component
constexpr u32 SIGNALS_TARGET = 0x8000;           // control_flags: signals to the target carry values
constexpr u32 CLASS_FLAG_A = 0x0C77DE66u, CLASS_FLAG_B = 0x02D240B6u;
constexpr u32 NO_MODEL_LINK = 999;
constexpr VOff COMPONENT_TEST = 72_vb;   // on the running component: (0) -> v0
constexpr VOff SIGNAL_A = 80_vb, SIGNAL_B = 136_vb, SIGNAL_C = 140_vb;  // () -> f0 each
constexpr VOff LATE_POST_SKIP = vs::post_update_bypass;  // () -> non-zero skips the post step
constexpr VOff READ_CHANNEL = 16_vb;     // on the input mapping: (channel) -> f0
constexpr u32 INPUT_SCALE = 328;         // f32: below 0, the channels have dead zones
constexpr u32 DEAD_ZONES = 344;          // four f32, channels 2 to 5
constexpr u32 FIRST_CHANNEL = 2, CHANNELS = 4;

u32 running(u32 soldier) { return get(get(soldier, controllable::components), compholder::current); }

u32 class_flag(CpuContext& ctx, u32 soldier, u32 key) {
    const u32 def = gcall<entry::ref_resolve>(ctx, controllable::id_base_of(soldier));
    return gcall<entry::param_get_bool>(ctx, def, key, 0u);
}
}  // namespace

// a0 soldier; v0 its +88 word while the current item test answers 1 (no item, or one without
// bit 19) and the word is set, else +92.
GUEST_FUNCTION(soldier_variant_word, 0x08A2E14C) {
    const u32 s = ctx.a0();
    const bool item_free = gcall<entry::soldier_item_held_back>(ctx, s) != 0;
    const u32 w88 = get(s, controllable::word88);
    ctx.v0() = item_free && w88 != 0 ? w88 : get(s, controllable::word92);
}

// a0 soldier; v0 the running component's own test (its slot +72 with 0), 0 when none runs.
GUEST_FUNCTION(soldier_active_component_test, 0x08A2E280) {
    const u32 c = running(ctx.a0());
    ctx.v0() = c != 0 ? gcall_virtual(ctx, c, COMPONENT_TEST, 0u) : 0u;
}

// a0 soldier; v0 1 while it reacts to a strike: its running component is the reaction, or,
// with none running, its state word says so. A soldier without a component holder: 0.
GUEST_FUNCTION(soldier_component_kind_test, 0x08A2E2C0) {
    const u32 s = ctx.a0(), holder = get(s, controllable::components);
    if (holder == 0) return void(ctx.v0() = 0);
    if (const u32 c = get(holder, compholder::current))
        return void(ctx.v0() = get(c, action_comp::id) == REACTION_COMPONENT ? 1u : 0u);
    ctx.v0() = (get(s, soldier::state_flags) & STATE_REACTING) != 0 ? 1u : 0u;
}

GUEST_FUNCTION(soldier_const_float_b, 0x08A2E44C) { ctx.setf(0, entry::soldier_const_b.get()); }
GUEST_FUNCTION(soldier_const_float_a, 0x08A2E458) { ctx.setf(0, entry::soldier_const_a.get()); }

// a0 soldier; v0 1 unless either regeneration stop bit is set.
GUEST_FUNCTION(soldier_state_clear_test, 0x08A2E464) {
    ctx.v0() = (get(ctx.a0(), soldier::state_flags) & (soldier::REGEN_STOP_A | soldier::REGEN_STOP_B)) == 0 ? 1u : 0u;
}

GUEST_FUNCTION(soldier_class_flag_a, 0x08A2F72C) { ctx.v0() = class_flag(ctx, ctx.a0(), CLASS_FLAG_A); }
GUEST_FUNCTION(soldier_class_flag_b, 0x08A2F764) { ctx.v0() = class_flag(ctx, ctx.a0(), CLASS_FLAG_B); }

// a0 soldier: the model follows the soldier, then the common post step unless the soldier
// itself skips it.
GUEST_FUNCTION(soldier_late_update, 0x08A2F9E4) {
    const u32 s = ctx.a0();
    gcall<entry::controllable_model_pose>(ctx, s);
    if (gcall_virtual(ctx, s, LATE_POST_SKIP) == 0) gcall<entry::controllable_post_update>(ctx, s);
}

// a0 soldier; v0 the view-distance countdown for a soldier whose model hangs on nothing, else 0.
GUEST_FUNCTION(soldier_view_distance_query, 0x08A2FECC) {
    const u32 s = ctx.a0();
    const u32 model = controllable::model_base_of(s);
    ctx.v0() = get(model, mobj::attach_id) == NO_MODEL_LINK ? gcall<entry::view_lod_countdown>(ctx, s) : 0u;
}

// a0 soldier, a1 object or 0, a2 source. Signalling its current target while the soldier's flag
// asks for it hands the object three values of the soldier; anything else is the plain signal.
GUEST_FUNCTION(soldier_signal_object, 0x08A2EAC4) {
    const u32 s = ctx.a0(), o = ctx.a1(), src = ctx.a2();
    if (o == 0) return;
    const auto aims_at_o = [&] {
        const u32 target = gcall_virtual(ctx, s, vs::target_id);
        return target == get(controllable::id_base_of(o), oroot::id);
    };
    if ((get(s, controllable::control_flags) & SIGNALS_TARGET) != 0 && aims_at_o()) {
        const float a = gcall_virtual_f(ctx, s, SIGNAL_A);
        const float b = gcall_virtual_f(ctx, s, SIGNAL_B);
        const float c = gcall_virtual_f(ctx, s, SIGNAL_C);
        gcall_virtual(ctx, o, vs::aim_point, src, 1u, 0u, u32{entry::vec3_zero}, a, b, c, 0.0f, 0.0f);
        return;
    }
    gcall<entry::object_call_slot120>(ctx, s, o, src);
}

// a0 soldier; v0 1 when one of input channels 2 to 5 is deflected past its dead zone (the dead
// zones apply only while the soldier's input scale is negative; otherwise any deflection counts).
GUEST_FUNCTION(soldier_input_active, 0x08A2EBD0) {
    const u32 s = ctx.a0();
    float zone[CHANNELS] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (rdf(s + INPUT_SCALE) < 0.0f)
        for (u32 k = 0; k < CHANNELS; ++k) zone[k] = rdf(s + DEAD_ZONES + 4 * k);
    const u32 mapping = get(s, controllable::input_mapping);
    for (u32 k = 0; k < CHANNELS; ++k) {
        const float v = gcall_virtual_f(ctx, mapping, READ_CHANNEL, FIRST_CHANNEL + k);
        if (std::fabs(v) > zone[k]) return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}

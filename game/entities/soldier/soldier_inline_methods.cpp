// The one-line methods the class tables of the soldier, its actions and its companion hold (each
// reached only through the image's tables, so each keeps its own entry), two slightly larger
// ones (the reach test on the current target and the animation object factory), and the
// adjustors that carry a starfighter sub-object's calls to the starfighter's own methods.
#include <iterator>
#include "game/animation/skeletal/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/starfighter/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/libcxx/cxx_new.h"

namespace {
constexpr u32 NO_TARGET = 999;
constexpr u32 ANIM_OBJECT_SIZE = 344;
constexpr VOff ACTION_RUNNING = 52_vb;  // on an action: what it currently runs, 0: nothing
constexpr Field<float, 160> speed160;
constexpr Field<u32, 264> target_kept;
constexpr Field<float, 752> reach_used;
constexpr Field<float, 756> float756;
constexpr Field<float, 760> float760;
constexpr u8 ACTION_BLOCKED = 0x20;     // soldier_action::flags byte: may not start now
u32 bit(u32 word, u32 b) { return (word >> b) & 1u; }
}  // namespace

// ---- Constants ---------------------------------------------------------------------------------
// a0 object (unused): the fixed answers of the soldier's and its actions' classes.
GUEST_COPIES(soldier_method_one, 0x08BDA18C, 0x08BDA1A0, 0x08BDA1A8, 0x08BDA298, 0x08BDA6DC, 0x08BDA710) { ctx.v0() = 1; }
GUEST_COPIES(soldier_method_zero, 0x08BDA678, 0x08BDA6E4, 0x08BDA6EC, 0x08BDA6F4, 0x08BDA708, 0x08BDA718, 0x08BDA848, 0x08BDA9D0, 0x08BDAA38, 0x08BDB2BC) { ctx.v0() = 0; }
GUEST_FUNCTION(soldier_method_nop, 0x08BDA670) {}
GUEST_FUNCTION(soldier_action_layer_get, 0x08BDA194) { ctx.v0() = soldier_action::ACTION_LAYER; }
GUEST_FUNCTION(soldier_method_six, 0x08BDA258) { ctx.v0() = 6; }
GUEST_FUNCTION(soldier_method_sixty_four, 0x08BDA260) { ctx.v0() = 64; }
GUEST_FUNCTION(soldier_session_tunable_get, 0x08BDA28C) { ctx.setf(0, entry::session_tunable_f1.get()); }
GUEST_FUNCTION(soldier_action_tunable_get, 0x08BDA6FC) { ctx.setf(0, entry::soldier_action_float_constant.get()); }

// ---- The soldier's fields ----------------------------------------------------------------------
// a0 soldier.
GUEST_FUNCTION(soldier_flag8_get, 0x08BDA180) { ctx.v0() = bit(get(ctx.a0(), soldier::state_flags), 8); }
GUEST_FUNCTION(soldier_flag4_get, 0x08BDA1B0) { ctx.v0() = bit(get(ctx.a0(), soldier::state_flags), 4); }
GUEST_FUNCTION(soldier_float760_get, 0x08BDA240) { ctx.setf(0, get(ctx.a0(), float760)); }
GUEST_FUNCTION(soldier_float756_get, 0x08BDA248) { ctx.setf(0, get(ctx.a0(), float756)); }
GUEST_FUNCTION(soldier_state_number_get, 0x08BDA250) { ctx.v0() = get(ctx.a0(), soldier::state_number); }
GUEST_FUNCTION(soldier_reset_age_get, 0x08BDA284) { ctx.setf(0, get(ctx.a0(), soldier::reset_age)); }
// v0 the drain bit; while it is set the value reads 0, else f0 the soldier's +160.
GUEST_FUNCTION(soldier_drain_value_get, 0x08BDA268) {
    const u32 s = ctx.a0();
    const u32 on = bit(get(s, soldier::state_flags), 7);
    ctx.v0() = on;
    ctx.setf(0, on != 0 ? 0.0f : get(s, speed160));
}

// v0 1 when the soldier still aims at the target it kept (+264) and that target is within the
// reach it used (equal counts). A soldier with no target answers 0. The target slot is asked a
// second time for the comparison.
GUEST_FUNCTION(soldier_target_in_reach, 0x08BDA1BC) {
    const u32 s = ctx.a0();
    if (gcall_virtual(ctx, s, controllable::vslot::target_id) == NO_TARGET) {
        ctx.v0() = 0;
        return;
    }
    const u32 kept = get(s, target_kept);
    const u32 now = gcall_virtual(ctx, s, controllable::vslot::target_id);
    ctx.v0() = now == kept && get(s, reach_used) <= get(s, soldier::reset_age) ? 1u : 0u;
}

// a1 passed on to the model instance: v0 a new animation object of the soldier's probe class.
GUEST_FUNCTION(soldier_anim_object_create, 0x08BDA2A0) {
    const u32 arg = ctx.a1();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, ANIM_OBJECT_SIZE);
    gcall<entry::hooked_model_instance_construct>(ctx, o, arg);
    set(o, Field<u32, 0>{}, u32{entry::soldier_probe_vtable});
    ctx.v0() = o;
}

// ---- The actions' fields -----------------------------------------------------------------------
// a0 soldier action.
GUEST_FUNCTION(soldier_action_has_anim, 0x08BDA680) { ctx.v0() = get(ctx.a0(), soldier_action::anim_key) != 0 ? 1u : 0u; }
GUEST_FUNCTION(soldier_action_byte164_get, 0x08BDA780) { ctx.v0() = get(ctx.a0(), soldier_action::keep_tracks); }
// v0 1 when the action has something to run and is not held back.
GUEST_FUNCTION(action_is_startable, 0x08BDA68C) {
    const u32 a = ctx.a0();
    if (gcall_virtual(ctx, a, ACTION_RUNNING) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = (rd8(a + soldier_action::flags.offset) & ACTION_BLOCKED) == 0 ? 1u : 0u;
}

// ---- The companion's -------------------------------------------------------------------------
// a0 companion: v0 whether one timed effect runs, v1 the whole mask. The four copies lie 20
// bytes apart, for the effects 0 to 3 in that order.
GUEST_COPIES(companion_effect_active, 0x08BDB26C, 0x08BDB280, 0x08BDB294, 0x08BDB2A8) {
    const u32 which = (entry - entry::companion_effect_active.addr) / 20u;
    const u32 mask = get(ctx.a0(), soldier_companion::effects_on);
    ctx.v0() = bit(mask, which & 3u);
    ctx.r[R_V1] = mask;
}

// ---- Starfighter adjustors ---------------------------------------------------------------------
// a0 a sub-object of a starfighter: moved by the word k bytes before its class table, then the
// starfighter's method runs on the other arguments as they came. The nine copies lie 36 bytes
// apart; each has its own k and method.
namespace {
struct Adjustor {
    u32 k;
    const GuestEntry* method;
};
const Adjustor FLYER_ADJUSTORS[] = {
    {12, &entry::flyer_dtor},           {16, &entry::flyer_dtor},          {12, &entry::flyer_delete},
    {16, &entry::flyer_delete},         {24, &entry::flyer_update_dispatch}, {20, &entry::flyer_handle_message},
    {84, &entry::flyer_handle_message}, {72, &entry::flyer_post_update},   {32, &entry::flyer_class_refresh},
};
}  // namespace
GUEST_COPIES(flyer_vbase_thunk, 0x08BDB408, 0x08BDB42C, 0x08BDB450, 0x08BDB474, 0x08BDB498, 0x08BDB4BC, 0x08BDB4E0, 0x08BDB504, 0x08BDB528) {
    const Adjustor& a = FLYER_ADJUSTORS[((entry - entry::flyer_vbase_thunk.addr) / 36u) % std::size(FLYER_ADJUSTORS)];
    ctx.v0() = gcall_addr(ctx, a.method->addr, vbase_adjust(ctx.a0(), a.k), ctx.a1(), ctx.a2(), ctx.a3());
}

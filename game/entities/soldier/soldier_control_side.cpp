// Small soldier methods beside the player control: the pair of attached effects switched on and
// off together, the action bits cleared (and the soldier held still while the developer console
// is open), the control-state record filled for the network, the re-entry that wakes the body,
// the stance bit with its timers, and the test for the driving component.
#include <utility>
#include "game/replicated/base/entries.h"
#include "game/console/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/rotation.h"
#include "game/simulation/entries.h"

using namespace soldier;

namespace {
constexpr u32 EFFECTS_ON = 0x1000000u;
constexpr u32 EFFECT_POINT_A = 0x00019A99u, EFFECT_POINT_B = 0x06055E5Au, EFFECT_FLAGS = 143;
constexpr u32 ACTION_BITS_KEPT = 0xFFBFFE63u;
constexpr u32 KEEP_BODY_STATE = 0x200;  // the world-object flag word: the body stays as it is
constexpr u32 STANCE_BIT = 0x2, STANCE_RESET_CLEAR = 0x4002, STANCE_RESET_SET = 0x4000;
constexpr u32 FLIGHT_COMPONENT = 0x9A450832u;
constexpr u32 ITEM_BLOCKS_STANCE = 0x80000;
constexpr Field<u32, 0> item_kind;
constexpr Field<u8, 345> item_code;
constexpr Field<u32, 520> item_flags;
constexpr Field<float, 172> component_value;
// Slots of the soldier's table.
constexpr VOff DRIVES_MOTION = 80_vb;  // on the active component: () -> 0 while it drives
constexpr VOff STANCE_REFUSED = 260_vb, VELOCITY = 368_vb, OTHER_ITEM = 468_vb, CURRENT_ITEM = 472_vb;
constexpr VOff ON_GROUND = 644_vb, REQUEST_A = 672_vb, REQUEST_B = 676_vb;

// The control-state record a caller hands over.
namespace cstate {
constexpr u32 angles = 0, velocity = 12, position = 24;
constexpr Field<u32, 52> flags;
constexpr Field<u8, 56> item_code;
constexpr Field<u8, 57> other_item_code;
constexpr Field<float, 60> flight_value;
constexpr u32 ITEM_KIND_2 = 0x100, ON_GROUND = 0x200;
}  // namespace cstate
// Which bit of the state word each of the record's low flag bits copies.
constexpr std::pair<u32, u32> COPIED_BITS[] = {{0x1, 0x1},     {0x2, 0x4},     {0x4, 0x8},     {0x8, 0x10},
                                               {0x10, 0x200},  {0x20, 0x400},  {0x40, 0x1000}, {0x80, 0x2}};

u32 state(u32 self) { return get(self, state_flags); }
void put_state(u32 self, u32 v) { set(self, state_flags, v); }
u32 active(u32 self) { return soldier::control::active_component(self); }
u32 item_code_of(u32 item) { return item != 0 ? get(item, item_code) : 0u; }
}  // namespace

// a0 soldier, a1 effect, a2 on (low byte). Switching on spawns the effect at two points of the
// model; any other call while they are on stops both.
GUEST_REGION(soldier_toggle_attached_effects, 0x08A218A8, 0x08A218EC, 0x08A21900) {
    using L = soldier_toggle_attached_effects_label;
    switch (const L at = GUEST_LABEL(soldier_toggle_attached_effects)) {
    case L::at_08A218A8: break;
    case L::at_08A218EC:
    case L::at_08A21900:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), effect = ctx.a1();
    const bool on = (ctx.a2() & 0xFFu) != 0;
    if (on && (state(self) & EFFECTS_ON) == 0) {
        const u32 a = gcall<entry::effect_spawn_on_object>(ctx, self, effect, EFFECT_POINT_A, 1u, EFFECT_FLAGS);
        const u32 b = gcall<entry::effect_spawn_on_object>(ctx, self, effect, EFFECT_POINT_B, 1u, EFFECT_FLAGS);
        put_state(self, a + b != 0 ? state(self) | EFFECTS_ON : state(self) & ~EFFECTS_ON);
        return;
    }
    if ((state(self) & EFFECTS_ON) == 0) return;
    gcall<entry::effect_release_on_object>(ctx, self, effect);
    gcall<entry::effect_release_on_object>(ctx, self, effect);
    put_state(self, state(self) & ~EFFECTS_ON);
}

// a0 soldier: the fire, item, sprint and related action bits go; while the console is open the
// soldier is also asked to stand still, unless a component is moving it.
GUEST_REGION(soldier_clear_action_flags, 0x08A24838, 0x08A2486C) {
    using L = soldier_clear_action_flags_label;
    switch (const L at = GUEST_LABEL(soldier_clear_action_flags)) {
    case L::at_08A24838: break;
    case L::at_08A2486C:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    put_state(self, state(self) & ACTION_BITS_KEPT);
    if ((gcall<entry::console_is_open>(ctx) & 0xFFu) == 0) return;
    if (gcall<entry::part64_active>(ctx, self) != 0) {
        const u32 c = active(self);
        if (c != 0 && gcall_virtual(ctx, c, DRIVES_MOTION) == 0) return;
    }
    GuestFrame frame(ctx, 16);
    const u32 v = frame.at(0);
    vec3_put(v, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, self, REQUEST_A, v);
    gcall_virtual(ctx, self, REQUEST_B, v);
    if (const u32 body = get(self, world_obj::sim_handle)) gcall<entry::simbody_set_velocity>(ctx, body, v);
}

// a0 soldier, a1 an object whose word +24 is the control-state record (0: none); v0 1.
// clang-format off
GUEST_REGION(soldier_write_control_state, 0x08A24918, 0x08A24D18, 0x08A24DD8, 0x08A24E04, 0x08A24E1C) {
    // clang-format on
    using L = soldier_write_control_state_label;
    switch (const L at = GUEST_LABEL(soldier_write_control_state)) {
    case L::at_08A24918: break;
    case L::at_08A24D18:
    case L::at_08A24DD8:
    case L::at_08A24E04:
    case L::at_08A24E1C:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), holder = ctx.a1();
    const u32 rec = holder != 0 ? rd32(holder + 24) : 0u;
    if (rec == 0) return void(ctx.v0() = 1);
    vec3_put(rec + cstate::angles, euler_from_matrix(mat3_at(gcall_virtual(ctx, self, controllable::vslot::look_matrix))));
    vec3_put(rec + cstate::position, vec3_at(gcall_virtual(ctx, self, controllable::vslot::position)));

    u32 flags = get(rec, cstate::flags);
    for (const auto& [bit, from] : COPIED_BITS) flags = (state(self) & from) != 0 ? flags | bit : flags & ~bit;
    const bool ground = (gcall_virtual(ctx, self, ON_GROUND) & 1u) != 0;
    flags = ground ? flags | cstate::ON_GROUND : flags & ~cstate::ON_GROUND;
    set(rec, cstate::flags, flags);
    gcall_virtual(ctx, self, VELOCITY, rec + cstate::velocity);
    const u32 c = active(self);
    set(rec, cstate::flight_value, c != 0 && get(c, action_comp::id) == FLIGHT_COMPONENT ? get(c, component_value) : 0.0f);

    const u32 item = gcall_virtual(ctx, self, CURRENT_ITEM);
    set(rec, cstate::item_code, static_cast<u8>(item_code_of(item)));
    set(rec, cstate::other_item_code, static_cast<u8>(item_code_of(gcall_virtual(ctx, self, OTHER_ITEM))));
    const bool kind2 = item != 0 && get(item, item_kind) == 2;
    set(rec, cstate::flags, kind2 ? get(rec, cstate::flags) | cstate::ITEM_KIND_2 : get(rec, cstate::flags) & ~cstate::ITEM_KIND_2);
    ctx.v0() = 1;
}

// a0 soldier, a1 and a2 the re-entry's arguments: the active component stops, a disabled body
// wakes (unless the soldier keeps its body state), then the controllable base's re-entry runs;
// v0 is what it leaves.
GUEST_REGION(soldier_body_activate, 0x08A24ED0, 0x08A24F04, 0x08A24F10) {
    using L = soldier_body_activate_label;
    switch (const L at = GUEST_LABEL(soldier_body_activate)) {
    case L::at_08A24ED0: break;
    case L::at_08A24F04:
    case L::at_08A24F10:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), a = ctx.a1(), b = ctx.a2();
    if (const u32 host = get(self, controllable::components)) gcall<entry::holder_stop_current>(ctx, host, 1u);
    const u32 body = get(self, world_obj::sim_handle);
    if (body != 0 && gcall<entry::simbody_is_disabled>(ctx, body) != 0 && (get(self, world_obj::flags) & KEEP_BODY_STATE) == 0)
        gcall<entry::simbody_set_disabled>(ctx, body, 0u);
    set(self, body_test_age, 0.0f);
    gcall<entry::controllable_reenter>(ctx, self, a, b);
}

// a0 soldier, a1 on (low byte); v0 1 when the stance bit was written, 0 when refused. A current
// item whose flag word has bit 0x80000 holds the stance as it is; a soldier steered here takes
// the stance only with a clear aim.
// clang-format off
GUEST_REGION(soldier_set_stance_flag, 0x08A24F78, 0x08A24FC0, 0x08A24FF8, 0x08A25004) {
    // clang-format on
    using L = soldier_set_stance_flag_label;
    switch (const L at = GUEST_LABEL(soldier_set_stance_flag)) {
    case L::at_08A24F78: break;
    case L::at_08A24FC0:
    case L::at_08A24FF8:
    case L::at_08A25004:  // nothing says what the registers hold here
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const bool on = (ctx.a1() & 0xFFu) != 0;
    const u32 item = gcall_virtual(ctx, self, CURRENT_ITEM);
    const bool blocks = item != 0 && (get(item, item_flags) & ITEM_BLOCKS_STANCE) != 0;
    if ((on && (item == 0 || blocks)) || (!on && blocks)) return void(ctx.v0() = 0);
    if (gcall_virtual(ctx, self, STANCE_REFUSED) != 0) return void(ctx.v0() = 0);
    if (!on) {
        set(self, stance_timer, 0.0f);
        put_state(self, state(self) & ~STANCE_BIT);
        return void(ctx.v0() = 1);
    }
    const bool was = (state(self) & STANCE_BIT) != 0;
    const bool local = (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0;
    if (!was && local && gcall<entry::soldier_aim_clear_test>(ctx, self) == 0) return void(ctx.v0() = 0);
    set(self, stance_timer, entry::soldier_stance_time.get());
    if (!was) set(self, primary_delay, entry::soldier_stance_change_time.get());
    put_state(self, state(self) | STANCE_BIT);
    ctx.v0() = 1;
}

// a0 soldier: out of the stance, with the change timer restarted.
GUEST_FUNCTION(soldier_reset_stance, 0x08A25080) {
    const u32 self = ctx.a0();
    put_state(self, (state(self) & ~STANCE_RESET_CLEAR) | STANCE_RESET_SET);
    set(self, primary_delay, entry::soldier_stance_reset_time.get());
    set(self, stance_timer, 0.0f);
}

// a0 soldier; v0 1 while the driving component is the active one.
GUEST_FUNCTION(soldier_active_component_check, 0x08A2DBF0) {
    const u32 c = active(ctx.a0());
    ctx.v0() = c != 0 && get(c, action_comp::id) == soldier::control::DRIVING_COMPONENT ? 1u : 0u;
}

// Small answers and steps on a soldier's state that its action components, the weapon code and
// its own routines call: two flag tests in which the running action may speak for the soldier,
// the carried items' third index byte, the slots of the items last put away, the draining of the
// reserve, the weapon request and the release test.
#include "game/entities/controllable/action_component.h"
#include "game/entities/soldier/entries.h"
#include "game/weapons/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"

using namespace soldier;

namespace {
constexpr u32 ACTION_FLAG_A = 1u << 21, ACTION_FLAG_B = 1u << 22;
constexpr Field<u8, 122> items_index_c;  // of the carried items
constexpr VOff CURRENT_WEAPON = 472_vb;  // () -> the held item, 0: none
constexpr u32 WEAPON_REQUEST_USE = 1;

// The running action's flag word, 0 when no action runs.
u32 action_flags(u32 self) {
    const u32 set_ = get(self, controllable::components);
    const u32 c = set_ != 0 ? get(set_, compholder::current) : 0u;
    return c != 0 ? get(c, action_comp::flags) : 0u;
}

// The action's bit answers 1; without it the soldier's own state bit decides.
u32 flag_answer(u32 self, u32 action_bit, u32 own_bit) {
    if ((action_flags(self) & action_bit) != 0) return 1;
    return (get(self, state_flags) & own_bit) != 0 ? 1u : 0u;
}
}  // namespace

GUEST_FUNCTION(soldier_action_flag_a, 0x08A28CC8) { ctx.v0() = flag_answer(ctx.a0(), ACTION_FLAG_A, DEAD); }
GUEST_FUNCTION(soldier_action_flag_b, 0x08A28D00) { ctx.v0() = flag_answer(ctx.a0(), ACTION_FLAG_B, ITEM_HELD_BACK); }

GUEST_FUNCTION(soldier_holder_index_c, 0x08A28020) { ctx.v0() = get(get(ctx.a0(), carried_items), items_index_c); }

// a1 slot: the weapon code reports the slot of the item it just put away.
GUEST_FUNCTION(soldier_set_last_primary_slot, 0x08A2B69C) { set(ctx.a0(), wanted_primary, (u8)ctx.a1()); }
GUEST_FUNCTION(soldier_set_last_secondary_slot, 0x08A2B6A4) { set(ctx.a0(), wanted_secondary, (u8)ctx.a1()); }

// f12 amount; v0 1 while the reserve lasts. Exactly nothing left still lasts; a reserve driven
// below nothing stays at 0 and answers 0. While the console's hold is on nothing is taken.
GUEST_FUNCTION(soldier_countdown_step, 0x08A2B6AC) {
    const u32 self = ctx.a0();
    if (entry::soldier_reserve_hold.get() != 0) return void(ctx.v0() = 1);
    const float left = get(self, regen_value) - ctx.getf(12);
    if (left < 0.0f) {
        set(self, regen_value, 0.0f);
        return void(ctx.v0() = 0);
    }
    set(self, regen_value, left);
    ctx.v0() = 1;
}

// a1 flag: when set and the soldier holds a weapon, the weapon is asked to act.
GUEST_FUNCTION(soldier_weapon_request, 0x08A2C71C) {
    const u32 self = ctx.a0();
    if (ctx.a1() == 0 || gcall_virtual(ctx, self, CURRENT_WEAPON) == 0) return;
    gcall<entry::weapon_reload>(ctx, gcall_virtual(ctx, self, CURRENT_WEAPON), WEAPON_REQUEST_USE);
}

// f12 value; v0 1 while the model's threshold is above it. Otherwise a pending unhide request
// clears the hide bit of the soldier's model part first (the word +80 of that part carries it; the
// soldier's own +80 is a pointer), and the world object's own test answers.
GUEST_FUNCTION(soldier_release_test, 0x08A2C95C) {
    const u32 self = ctx.a0();
    const float value = ctx.getf(12);
    if (get(controllable::model_base_of(self), mobj::attach_time) > value) return void(ctx.v0() = 1);
    if (get(self, unhide_request) != 0) {
        gcall<entry::object_flag8_set>(ctx, controllable::model_base_of(self), 0u);
        set(self, unhide_request, u8{0});
    }
    ctx.v0() = gcall<entry::world_object_release_pose>(ctx, self, value);
}

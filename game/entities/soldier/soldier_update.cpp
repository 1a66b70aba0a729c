// The soldier's frame update: whether the current item may be raised, the base entity's step, the
// items' use flags and steps, the reserve drain, the wanted item slots, a dead body put to rest,
// the countdowns, regeneration, the carried velocity and the model's unhide request. Also the
// step that follows the model's owned object and seats the soldier in the vehicle it rides.
#include <algorithm>
#include <initializer_list>
#include "game/animation/skeletal/entries.h"
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr VOff CURRENT_ITEM = 472_vb, RAISE = 660_vb, LOWER = 656_vb, ITEM_USE = 500_vb, AIM_STEP = 568_vb;
constexpr VOff BUSY_A = 264_vb, BUSY_B = 260_vb, RESERVE_LEFT = 432_vb, BODY_RESTS = 644_vb, CARRY = 672_vb;
constexpr u32 RAISE_BLOCKED_STATE = 18;
constexpr u32 PROFILE_TYPE = 0xDE3546B6u, DRAIN_RATE = 0xE783DE13u, STORED_CHOICE = 0xFFFFFFFFu;
constexpr u32 NO_MODEL = 999;
constexpr u32 CARRY_VELOCITY = 0x800;  // of the control flags
// An item's fields the update reads.
constexpr Field<u32, 520> item_flags;
constexpr u32 ITEM_HOLDS_BACK = 1u << 19;
constexpr Field<u32, 524> item_use_flags;
constexpr u32 ITEM_NO_USE_FLAG = 1u << 8;
constexpr Field<u32, 312> zoom_count;
constexpr u32 zoom_factors = 316;  // four floats
constexpr u32 zoom_slots = 4;
constexpr Field<u32, 332> zoom_level;
constexpr Field<u32, 372> use_pending;
constexpr Field<float, 376> use_time_b;
constexpr Field<float, 380> use_time_a;
// The view record's mode and zoom.
constexpr Field<u32, 8> view_mode;
constexpr Field<float, 108> view_zoom;
constexpr Field<u8, 121> current_secondary;
constexpr u32 BODY_MANAGED_ELSEWHERE = 0x200;

bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }
u32 state(u32 self) { return get(self, state_flags); }
void set_bits(u32 self, u32 bits, bool on) { set(self, state_flags, on ? state(self) | bits : state(self) & ~bits); }
float dt() { return entry::game_delta.get(); }

// 2: a local soldier raises its current item unless the state forbids it or the aim is blocked.
void raise_decision(CpuContext& ctx, u32 self) {
    const u32 item = gcall_virtual(ctx, self, CURRENT_ITEM);
    const bool x = item != 0 && (get(item, item_flags) & ITEM_HOLDS_BACK) != 0;
    bool allow = (state(self) & FLAG_13) == 0 && get(self, state_number) != RAISE_BLOCKED_STATE ? true : x;
    if ((state(self) & STANCE) != 0) {
        set(self, aim_retest, get(self, aim_retest) - dt());
        if (gcall<entry::soldier_aim_clear_test>(ctx, self) == 0) allow = false;
    } else {
        set(self, aim_retest, 0.0f);
    }
    if (allow) {
        gcall_virtual(ctx, self, RAISE);
        set_bits(self, ITEM_HELD_BACK, false);
    } else {
        gcall_virtual(ctx, self, LOWER);
        gcall_virtual(ctx, self, ITEM_USE, 0u);
        set_bits(self, ITEM_HELD_BACK, true);
    }
}

// 5 and 6: the items' use flags, and the view's zoom from the primary item's current level.
void item_flags_step(CpuContext& ctx, u32 self) {
    const u32 record = get(self, carried_items);
    if (record == 0) return;
    gcall<entry::carried_items_release_use>(ctx, record);
    const CurrentItems c = current_items(self);
    if (const u32 p = c.primary) {
        const bool busy = get(p, use_pending) != 0 || get(p, use_time_a) > 0.0f || get(p, use_time_b) > 0.0f;
        if ((get(p, item_use_flags) & ITEM_NO_USE_FLAG) == 0 && busy) {
            if (gcall_virtual(ctx, self, ITEM_USE, 1u) != 0 || gcall<entry::soldier_item_held_back>(ctx, self) == 0)
                set_bits(self, PRIMARY_ITEM, true);
        }
        const u32 view = get(self, controllable::view_object);
        // The level comes with the item's replicated state: past its factors the zoom stays.
        const u32 level = get(p, zoom_level);
        if (view != 0 && get(view, view_mode) == 1 && level < std::min(get(p, zoom_count), zoom_slots))
            set(view, view_zoom, rdf(p + zoom_factors + 4 * level));
    }
    if (const u32 s = c.secondary) {
        if (get(s, use_pending) != 0 || get(s, use_time_a) > 0.0f) set_bits(self, SECONDARY_ITEM, true);
        else if ((get(self, controllable::control_flags) & 0x30u) == 0) set_bits(self, SECONDARY_ITEM, false);
    }
}

// 7: a living soldier that is not busy runs its items' steps.
void item_steps(CpuContext& ctx, u32 self) {
    if (get(self, health) <= 0.0f) set(self, state_flags, (state(self) & ~(PRIMARY_ITEM | SECONDARY_ITEM)) | DEAD);
    if (gcall_virtual(ctx, self, BUSY_A) != 0 || gcall_virtual(ctx, self, BUSY_B) != 0) return;
    if ((state(self) & PRIMARY_ITEM) != 0) {
        set(self, primary_delay, get(self, primary_delay) - dt());
        if ((state(self) & STANCE) == 0 && gcall<entry::soldier_item_held_back>(ctx, self) == 1) {
            gcall_virtual(ctx, self, ITEM_USE, 1u);
        } else if (get(self, primary_delay) <= 0.0f) {
            gcall<entry::soldier_primary_items_step>(ctx, self);
            set(self, primary_delay, 0.0f);
        }
    }
    if ((state(self) & SECONDARY_ITEM) != 0) gcall<entry::soldier_secondary_item_step>(ctx, self);
}

// 9: while draining, the reserve pays for the frame at the control profile's rate.
void reserve_drain(CpuContext& ctx, u32 self) {
    if ((state(self) & (FLAG_13 | RESERVE_DRAIN)) != (FLAG_13 | RESERVE_DRAIN)) return;
    GuestFrame frame(ctx, 8);
    const u32 entry_word = frame.at(0);
    wr32(entry_word, 0);
    if (const u32 mapping = get(self, controllable::input_mapping))
        gcall<entry::registry_find>(ctx, PROFILE_TYPE, gcall<entry::input_mapping_layout_name>(ctx, mapping, STORED_CHOICE), entry_word);
    const float rate = gcall_f<entry::param_get_float>(ctx, rd32(entry_word), DRAIN_RATE, entry::soldier_drain_rate.get());
    if (gcall<entry::try_consume_reserve>(ctx, self, dt() * rate) == 0)
        set(self, controllable::reserve, std::min(gcall_virtual_f(ctx, self, RESERVE_LEFT), 0.0f));
}

// 10: the slots the soldier wants become the record's current ones.
void slot_switch(CpuContext& ctx, u32 self) {
    const u32 record = get(self, carried_items);
    if (record == 0) return;
    if (get(self, wanted_primary) != get(record, items::current_primary))
        gcall<entry::carried_items_select_primary>(ctx, record, self, u32{get(self, wanted_primary)});
    if (get(self, wanted_secondary) != get(record, current_secondary))
        gcall<entry::carried_items_select_secondary>(ctx, record, self, u32{get(self, wanted_secondary)});
    gcall<entry::carried_items_update>(ctx, record);
}

// 11: a dead soldier's body falls under gravity, then rests once the class says so.
void dead_body(CpuContext& ctx, u32 self) {
    const u32 body = get(self, world_obj::sim_handle);
    if (!(get(self, health) <= 0.0f) || body == 0) return;  // NaN health is not dead
    if (gcall<entry::simbody_is_disabled>(ctx, body) != 0 || (get(self, world_obj::flags) & BODY_MANAGED_ELSEWHERE) != 0)
        return;
    if (gcall<entry::simbody_test_flag29>(ctx, body) == 0) gcall<entry::simbody_set_flag29>(ctx, body, 1u);
    if (gcall_virtual(ctx, self, BODY_RESTS) != 0) gcall<entry::simbody_set_disabled>(ctx, body, 1u);
}

void late_steps(CpuContext& ctx, u32 self) {
    gcall<entry::world_object_body_test>(ctx, self) != 0 ? set(self, body_test_age, 0.0f)
                                                         : set(self, body_test_age, get(self, body_test_age) + dt());
    reserve_drain(ctx, self);
    slot_switch(ctx, self);
    dead_body(ctx, self);
    // 12: the countdowns may end a little below 0.
    for (const u32 at : {look_hold.offset, target_cooldown.offset, secondary_timer.offset, countdown560.offset})
        if (rdf(self + at) > 0.0f) wrf(self + at, rdf(self + at) - dt());
    gcall<entry::soldier_regen_step>(ctx, self);
    gcall<entry::soldier_loop_sound_step>(ctx, self);
    // 14: a carried soldier with no active component hands its body's velocity on.
    if ((get(self, controllable::control_flags) & CARRY_VELOCITY) == 0) {
        set_bits(self, FLAG_17, false);
    } else if (gcall<entry::word432_set>(ctx, self) == 0) {
        const u32 body = gcall<entry::world_object_body_handle>(ctx, self);
        const u32 host = get(self, controllable::components);
        if (body != 0 && host != 0 && get(host, compholder::current) == 0)
            gcall_virtual(ctx, self, CARRY, gcall<entry::simbody_get_velocity>(ctx, body));
    }
    // 15: the unhide request is served once the model part has a model.
    if (get(self, unhide_request) != 0 && get(self, model_id) != NO_MODEL) {
        set(self, unhide_request, u8{0});
        gcall<entry::object_flag8_set>(ctx, self + MODEL_AT, 0u);
    }
}
}  // namespace

// a0 soldier: one frame of the soldier, local or remote.
// clang-format off
GUEST_REGION(soldier_update, 0x08A20414, 0x08A20A18, 0x08A20A60, 0x08A20440, 0x08A20938, 0x08A20964, 0x08A209AC, 0x08A20480, 0x08A20850, 0x08A204C8, 0x08A204DC, 0x08A20508, 0x08A2053C, 0x08A2075C, 0x08A205C0, 0x08A2067C) {
    // clang-format on
    using L = soldier_update_label;
    if (const L at = GUEST_LABEL(soldier_update); at != L::at_08A20414)
        label_fatal(ctx, at);  // inside the body: the registers' meaning there is not known
    const u32 self = ctx.a0();
    gcall<entry::control_view_select>(ctx, self);
    if (local(self)) raise_decision(ctx, self);
    gcall_virtual(ctx, self, AIM_STEP, 0u);
    gcall<entry::soldier_orientation_step>(ctx, self);
    gcall<entry::controllable_update>(ctx, self);
    gcall<entry::soldier_edge_timer_step>(ctx, self);
    gcall<entry::soldier_aboard_step>(ctx, self);
    item_flags_step(ctx, self);
    item_steps(ctx, self);
    late_steps(ctx, self);
}

// a0 soldier: the model part's owned object is taken over or let go as it changes; while it stays
// and the soldier has a seat, the soldier is put into the vehicle it rides.
GUEST_REGION(soldier_aboard_step, 0x08A2E950, 0x08A2E994, 0x08A2E998) {
    using L = soldier_aboard_step_label;
    switch (GUEST_LABEL(soldier_aboard_step)) {
    case L::at_08A2E950: break;
    case L::at_08A2E994:
    case L::at_08A2E998:  // the returns
        return;
    }
    const u32 self = ctx.a0();
    const u32 o = get(self, model_owned);
    if (o != get(self, owned_mirror)) {
        if (o != 0) {
            if (gcall<entry::soldier_owned_object_attach>(ctx, self, get(self, owned_mirror)) != 0) set(self, owned_mirror, o);
        } else {
            gcall<entry::soldier_owned_object_detach>(ctx, self);
            set(self, owned_mirror, 0u);
        }
    }
    if (o != get(self, owned_mirror) || o == 0 || get(self, seat) == 0) return;
    if (const u32 v = gcall<entry::soldier_find_vehicle>(ctx, self))
        gcall<entry::entity_anim_start_once>(ctx, v, self, get(self, seat));
}

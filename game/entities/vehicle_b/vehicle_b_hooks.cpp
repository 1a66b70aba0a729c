// The 0x801d vehicle's hooks the shared code calls: activation and deactivation (running sound,
// effects and standing clip, once per change), the set-up at spawn, its body's settings and the
// post-update marked as running.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/objects/objects.h"
#include "game/simulation/entries.h"

using namespace vehicle;

namespace {
constexpr u32 ACTIVE = 0x10000;    // +1164 bit 16
constexpr u32 ANIMATED = 0x20000;  // +1164 bit 17
constexpr u32 WHEEL_MODEL = 0x72AB24ACu;
constexpr u32 OWN_MASK_BIT = 0x2000;
constexpr u32 DRIVE_MODE = 3;

bool active(u32 self) { return (get(self, flags) & ACTIVE) != 0; }
void set_active(u32 self, bool on) { set(self, flags, on ? get(self, flags) | ACTIVE : get(self, flags) & ~ACTIVE); }

void activate(CpuContext& ctx, u32 self) {
    if (active(self)) return;
    gcall<entry::vehicle_loop_sound_a>(ctx, self);
    gcall<entry::vehicle_engine_effects_refresh>(ctx, self);
    gcall<entry::vehicle_anim_select_play>(ctx, self);
    set_active(self, true);
}

void deactivate(CpuContext& ctx, u32 self) {
    if (!active(self)) return;
    gcall<entry::vehicle_loop_sound_b>(ctx, self);
    gcall<entry::vehicle_effects_stop_all>(ctx, self);
    gcall<entry::vehicle_primary_anim_play>(ctx, self);
    set_active(self, false);
}

void body_setup(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_body_sync>(ctx, self);
    const u32 body = get(self, world_obj::sim_handle);
    gcall<entry::simbody_set_flag29>(ctx, body, 0u);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, entry::vehicle_b_body_value.get());
    gcall<entry::simbody_set_flag14>(ctx, body, 1u);
    gcall<entry::simbody_set_flag15>(ctx, body, 1u);
    gcall<entry::simbody_set_word364>(ctx, body, id_of(self));
    if (get(id_base_of(self), oroot::ref_name) == WHEEL_MODEL || (get(self, flags) & ANIMATED) != 0) {
        gcall<entry::simbody_set_flag7>(ctx, body, 0u);
    } else {
        gcall<entry::simbody_set_flag7>(ctx, body, 1u);
        gcall<entry::simbody_set_drive_mode>(ctx, body, DRIVE_MODE);
    }
    if ((gcall<entry::class_flag_query_ref>(ctx, self) & 0xFFu) == 0) {
        const u32 mask = gcall<entry::simbody_get_u16_324>(ctx, body);
        gcall<entry::simbody_set_id16>(ctx, body, (mask | OWN_MASK_BIT) & 0xFFFFu);
    }
}
}  // namespace

// a0 vehicle: its running sound, effects and standing clip start unless they run already. The
// label is the trailing empty call alone.
GUEST_REGION(vehicle_b_activate, 0x08A52DBC, 0x08A52DE0) {
    using L = vehicle_b_activate_label;
    switch (const L at = GUEST_LABEL(vehicle_b_activate)) {
    case L::at_08A52DBC:
        activate(ctx, ctx.a0());
        break;
    case L::at_08A52DE0:
        (void)at;
        break;
    }
    gcall<entry::vehicle_noop>(ctx);
}

// a0 vehicle: the same undone, with the class clip in place of the standing one. The label is
// the trailing empty call alone.
GUEST_REGION(vehicle_b_deactivate, 0x08A52E24, 0x08A52E44) {
    using L = vehicle_b_deactivate_label;
    switch (const L at = GUEST_LABEL(vehicle_b_deactivate)) {
    case L::at_08A52E24:
        deactivate(ctx, ctx.a0());
        break;
    case L::at_08A52E44:
        (void)at;
        break;
    }
    gcall<entry::vehicle_noop>(ctx);
}

// a0 vehicle: at spawn, its sound state, class clip, part models and weapons.
GUEST_FUNCTION(vehicle_b_spawn_setup, 0x08A52E84) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_sound_state>(ctx, self);
    gcall<entry::vehicle_primary_anim_play>(ctx, self);
    gcall<entry::vehicle_b_model_setup>(ctx, self);
    gcall<entry::vehicle_weapons_deactivate>(ctx, self);
}

// a0 vehicle: its simulation body's settings. The first label resumes at the model test with the
// body and vehicle in registers nothing names (fatal); the second is the return.
GUEST_REGION(vehicle_b_body_setup, 0x08A52C1C, 0x08A52CB4, 0x08A52CC8) {
    using L = vehicle_b_body_setup_label;
    switch (const L at = GUEST_LABEL(vehicle_b_body_setup)) {
    case L::at_08A52C1C:
        body_setup(ctx, ctx.a0());
        break;
    case L::at_08A52CB4:
        label_fatal(ctx, at);
    case L::at_08A52CC8:
        break;
    }
}

// a0 vehicle: the steerable entity's post-update, marked as running while it runs.
GUEST_FUNCTION(vehicle_b_post_update, 0x08A52BEC) {
    const u32 self = ctx.a0();
    set(self, bank_roll_on, u8{1});
    gcall<entry::controllable_post_update>(ctx, self);
    set(self, bank_roll_on, u8{0});
}

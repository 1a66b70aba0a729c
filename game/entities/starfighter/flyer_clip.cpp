// The starfighter's take-off and landing requests (one of its three clips, paid from the reserve
// and started by a message to itself), the reset of its controls, and the answer it gives when
// asked for its defaults.
//
// Labels inside the request's payload writes have no known register for the payload: fatal.
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"

namespace {
constexpr VOff has_clips = 656_vb;      // () -> non-zero: this class takes off and lands by clip
constexpr VOff default_word = 124_vb;   // (scratch buffer) -> its default word, 0 for none
constexpr u32 FALLBACK_WORD = 99216;
constexpr u32 CLIPS_ALLOWED = 0x2;      // region flags (+1248) bit 1
constexpr u32 HELD = 0x8;               // +1168 bit 3
constexpr u32 DRIVEN = vehicle::DRIFT_COPY;  // +1164 bit 3
constexpr u32 TOGGLE_CHECK = 0x2000;    // +1164 bit 13: the two state clips must be at rest
constexpr u32 TOGGLE_READY = 0x2;       // +1176 bit 1
constexpr u32 AIM_MODE = 0x20;          // +1176 bit 5
constexpr u32 START_MESSAGE = 0x8050, START_SIZE = 12;
constexpr u32 CLIP_IDS[3] = {0xCAD6D076u, 0xCAD6D077u, 0xCAD6D078u};

u32 clip_allowed(CpuContext& ctx, u32 self) {
    if (gcall_virtual(ctx, self, has_clips) == 0) return 0;
    if ((get(self, flyer::region_flags) & CLIPS_ALLOWED) == 0) return 0;
    if ((get(self, vehicle::flags_b) & HELD) != 0 || (get(self, vehicle::flags) & DRIVEN) != 0) return 0;
    if (get(self, vehicle::word992) != 0 || get(self, vehicle::view_captured) != 0) return 0;
    if ((get(self, vehicle::flags) & TOGGLE_CHECK) != 0) {
        if ((get(self, flyer::flags) & TOGGLE_READY) == 0) return 0;
        if (gcall<entry::vehicle_anim_playing>(ctx, self, gcall<entry::vehicle_property_ref_get_42C3BE87>(ctx, self)) != 0)
            return 0;
        if (gcall<entry::vehicle_anim_playing>(ctx, self, gcall<entry::vehicle_property_ref_get_D0A077DB>(ctx, self)) != 0)
            return 0;
    }
    return gcall<entry::vehicle_reserve_covers_cost>(ctx, self);
}

void clip_request(CpuContext& ctx, u32 self, u32 index) {
    if (clip_allowed(ctx, self) == 0) return;
    gcall<entry::vehicle_reserve_pay_cost>(ctx, self);
    object_message_send(ctx, START_MESSAGE, START_SIZE, 0u, controllable::id_base_of(self), controllable::id_of(self), [&](u32, u32 p) {
        gcall<entry::vehicle_voice_play_896>(ctx, self);
        if (index < 3) wr32(p + 4, CLIP_IDS[index]);
        wr32(p, rd32(p) & ~1u);
        wr32(p + 8, rd32(p + 8) & ~1u);
    });
}
}  // namespace

// a0 starfighter.
GUEST_FUNCTION(flyer_controls_reset, 0x08A46CF0) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_clear_inputs>(ctx, self);
    set(self, flyer::flags, get(self, flyer::flags) & ~AIM_MODE);
}

// a0 starfighter, a1 request index (not read); v0 1 when a clip may start now.
GUEST_REGION(flyer_clip_allowed, 0x08A4A9C4, 0x08A4AA4C) {
    using L = flyer_clip_allowed_label;
    switch (const L at = GUEST_LABEL(flyer_clip_allowed)) {
    case L::at_08A4A9C4:
        ctx.v0() = clip_allowed(ctx, ctx.a0());
        break;
    case L::at_08A4AA4C:  // the return: the answer is in a0
        (void)at;
        ctx.v0() = ctx.a0();
        break;
    }
}

// a0 starfighter, a1 which clip (0, 1 or 2).
GUEST_REGION(flyer_clip_request, 0x08A4AAA8, 0x08A4AAD4, 0x08A4AB40, 0x08A4AB7C) {
    using L = flyer_clip_request_label;
    switch (const L at = GUEST_LABEL(flyer_clip_request)) {
    case L::at_08A4AAA8:
        clip_request(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A4AAD4:  // the return
        break;
    case L::at_08A4AB40:
    case L::at_08A4AB7C:
        label_fatal(ctx, at);
    }
}

// a0 starfighter, a1 byte to set, a2 word to fill; v0 1.
GUEST_FUNCTION(flyer_default_query, 0x08A4ACBC) {
    const u32 self = ctx.a0(), flag = ctx.a1(), word = ctx.a2();
    GuestFrame frame(ctx, 16);
    const u32 v = gcall_virtual(ctx, self, default_word, frame.at(0));
    wr32(word, v != 0 ? v : FALLBACK_WORD);
    wr8(flag, 1);
    ctx.v0() = 1;
}

// ---- Activation and the set-up at spawn ---------------------------------------------------------
namespace {
constexpr u32 ACTIVE = 0x10000;  // +1164 bit 16: sounds and effects are running

void set_active(u32 self, bool on) {
    set(self, vehicle::flags, on ? get(self, vehicle::flags) | ACTIVE : get(self, vehicle::flags) & ~ACTIVE);
}
bool active(u32 self) { return (get(self, vehicle::flags) & ACTIVE) != 0; }
}  // namespace

// a0 starfighter. The final label is the trailing empty call alone.
GUEST_REGION(flyer_activate, 0x08A4AB8C, 0x08A4ABB0) {
    using L = flyer_activate_label;
    switch (const L at = GUEST_LABEL(flyer_activate)) {
    case L::at_08A4AB8C: {
        const u32 self = ctx.a0();
        if (!active(self)) {
            gcall<entry::vehicle_loop_sound_a>(ctx, self);
            gcall<entry::vehicle_sound_state>(ctx, self);
            gcall<entry::vehicle_engine_effects_refresh>(ctx, self);
            set_active(self, true);
        }
        break;
    }
    case L::at_08A4ABB0:
        (void)at;
        break;
    }
    gcall<entry::vehicle_noop>(ctx);
}

// a0 starfighter. The final label is the trailing empty call alone.
GUEST_REGION(flyer_deactivate, 0x08A4ABF4, 0x08A4AC14) {
    using L = flyer_deactivate_label;
    switch (const L at = GUEST_LABEL(flyer_deactivate)) {
    case L::at_08A4ABF4: {
        const u32 self = ctx.a0();
        if (active(self)) {
            gcall<entry::vehicle_stop_turret_sound>(ctx, self);
            gcall<entry::vehicle_loop_sound_b>(ctx, self);
            gcall<entry::vehicle_effects_stop_all>(ctx, self);
            set_active(self, false);
        }
        break;
    }
    case L::at_08A4AC14:
        (void)at;
        break;
    }
    gcall<entry::vehicle_noop>(ctx);
}

// a0 starfighter: a held craft plays its class clip; a free one stands, with its sounds on. The
// label before the last two calls has no known register for the craft: fatal.
GUEST_REGION(flyer_spawn_setup, 0x08A4AC54, 0x08A4AC78) {
    using L = flyer_spawn_setup_label;
    switch (const L at = GUEST_LABEL(flyer_spawn_setup)) {
    case L::at_08A4AC54: {
        const u32 self = ctx.a0();
        if ((get(self, vehicle::flags_b) & HELD) != 0) {
            gcall<entry::vehicle_primary_anim_play>(ctx, self);
        } else {
            gcall<entry::vehicle_anim_select_play>(ctx, self);
            gcall<entry::vehicle_sound_state>(ctx, self);
            set_active(self, true);
        }
        gcall<entry::vehicle_engine_effects_start>(ctx, self);
        gcall<entry::vehicle_weapons_deactivate>(ctx, self);
        break;
    }
    case L::at_08A4AC78:
        label_fatal(ctx, at);
    }
}

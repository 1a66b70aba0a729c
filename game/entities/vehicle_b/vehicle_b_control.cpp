// The 0x801d vehicle's player control: the mapping made once its player is known and the control
// profile kept in step with the player's layout; then, each frame, the mapping's channels turned
// into the throttle, steering, strafe and aim axes, the boost paid from the reserve, the speed
// hold released, the press latches, the target lock, and the vehicle's three control messages.
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/text/entries.h"

namespace {
using controllable::control_flags;
using controllable::input_mapping;

constexpr VOff target_id = 348_vb;      // () -> object id, 999 none
constexpr VOff select_target = 352_vb;  // (object id)
constexpr VOff unmapped_step = 624_vb;

constexpr u32 MAPPING_SIZE = 112;
constexpr u32 PLAYER_SLOT = 92;     // word of the player object
constexpr u32 MAPPING_BINDING = 8;  // word of the mapping: 0 while unbound

enum Channel : u32 {
    STEER = 0, AIM_PITCH = 1, THROTTLE = 2, STRAFE = 3, BOOST = 4, LOCK = 6, CALL = 7, SIGNAL = 8,
    CYCLE = 9, UNUSED = 10, HOLD_B0 = 11, LATCH = 12
};

// Bits of the control flags (+384) and of flag words A (+1164) and B (+1168).
constexpr u32 LOCK_HELD = 0x4000, TRACKING = 0x8000, LOCK_WAS_HELD = 0x10000;
constexpr u32 BOOSTING = 0x4, HALTED = 0x8, BOOST_HELD = 0x100, RELEASE_PENDING = 0x200, LATCH_READY = 0x1000;
constexpr u32 CHANNEL_11 = 0x1, LATCH_PRESSED = 0x2, HELD = 0x8;
constexpr u16 CALL_KIND = 0x8065, RELEASE_KIND = 0x8066, SIGNAL_KIND = 0x806C;
constexpr u32 CALL_SIZE = 8;

u32 flag(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }
void put_bits(u32 addr, u32 bit, bool on) { wr32(addr, flag(rd32(addr), bit, on)); }

// The mapping comes once the controlling player is in the global table; until then each frame
// tries again.
void make_mapping(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    if (player == 0) return;
    const u32 m = gcall<entry::cxx_operator_new>(ctx, MAPPING_SIZE);
    gcall<entry::input_mapping_construct>(ctx, m, rd32(player + PLAYER_SLOT));
    set(m, imap::vtable, u32{entry::input_mapping_vtable_b});
    set(self, input_mapping, m);
}

void settings(CpuContext& ctx, u32 self) {
    if (get(self, input_mapping) == 0) make_mapping(ctx, self);
    const u32 mapping = get(self, input_mapping);
    if (mapping == 0) return;
    vctl::profile_reload(ctx, self, entry::vehicle_b_profile_a_default, entry::vehicle_b_profile_b_default);
}

using Input = vctl::Channels;
float axis(const Input& in, u32 c) { return gcall_f<entry::stick_scale_clamp>(in.ctx, in.value(c)); }

// Sends one of the vehicle's messages to itself; an empty pool sends nothing.
void send(CpuContext& ctx, u32 self, u16 kind, u32 size) {
    object_message_send(ctx, kind, size, 0u, controllable::id_base_of(self), controllable::id_of(self), [&](u32, u32 p) {
        if (size != 0) wr32(p + 4, get(self, vehicle::occupant_id));
    });
}

bool held(u32 self) { return (get(self, vehicle::flags_b) & HELD) != 0; }

void boost(CpuContext& ctx, u32 self, const Input& in) {
    const u32 fa = self + vehicle::flags.offset;
    const bool before = (rd32(fa) & BOOSTING) != 0;
    if (!in.pressed(BOOST)) {
        put_bits(fa, BOOSTING | BOOST_HELD, false);
    } else {
        put_bits(fa, BOOST_HELD, true);
        if (held(self)) gcall<entry::vehicle_release_hold>(ctx, self);
        if (gcall<entry::vehicle_drain_affordable>(ctx, self) != 0) {
            gcall<entry::vehicle_drain_consume>(ctx, self);
            put_bits(fa, BOOSTING, true);
            set(self, vehicle::axis_blend, entry::vehicle_b_boost_throttle.get());
            set(self, vehicle::byte724, u8{0});
        } else {
            put_bits(fa, BOOSTING, false);
        }
    }
    if ((rd32(fa) & BOOSTING) != 0 && !before) gcall<entry::vehicle_crossfade_sound_start>(ctx, self);
}

void target_lock(CpuContext& ctx, u32 self, const Input& in) {
    if (in.pressed(CYCLE)) gcall<entry::target_select>(ctx, self, 1u);
    const u32 cf = get(self, control_flags);
    const bool just_pressed = (cf & LOCK_HELD) != 0 && (cf & LOCK_WAS_HELD) == 0;
    bool skip = false;
    if (just_pressed && gcall_virtual(ctx, self, target_id) == OBJECT_ID_NONE) {
        gcall<entry::target_select>(ctx, self, 1u);
        skip = true;
    }
    if (!skip && just_pressed && (cf & TRACKING) == 0) {
        const u32 kept = gcall_virtual(ctx, self, target_id);
        if (kept != OBJECT_ID_NONE) {
            gcall<entry::target_select>(ctx, self, 0u);
            bool seen = false;
            if (gcall_virtual(ctx, self, target_id) != OBJECT_ID_NONE) {
                seen = (gcall<entry::target_in_view_window>(ctx, self) & 1u) != 0;
                set(self, control_flags, flag(get(self, control_flags), TRACKING, seen));
            }
            if (!seen) gcall_virtual(ctx, self, select_target, kept);
        }
    }
    if (gcall<entry::input_mapping_flag>(ctx, self) == 0) gcall_virtual(ctx, self, unmapped_step);
}

void control(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::vehicle_b_control_settings>(ctx, self);
    gcall<entry::control_input_poll>(ctx, self);
    const u32 mapping = get(self, input_mapping);
    if (mapping == 0 || rd32(mapping + MAPPING_BINDING) == 0) return;
    if ((get(self, vehicle::flags) & HALTED) != 0) return;
    const Input in{ctx, mapping};

    u32 cf = get(self, control_flags);
    cf = flag(cf, LOCK_WAS_HELD, (cf & LOCK_HELD) != 0);
    set(self, control_flags, flag(cf, LOCK_HELD, in.pressed(LOCK)));

    set(self, vehicle::axis_blend, axis(in, THROTTLE));
    set(self, vehicle::steer_yaw, axis(in, STEER));
    set(self, vehicle::axis752, axis(in, STRAFE));
    set(self, vehicle::steer_pitch, axis(in, AIM_PITCH));
    if (held(self) && get(self, vehicle::axis_blend) != 0.0f) gcall<entry::vehicle_release_hold>(ctx, self);
    if (held(self)) {
        set(self, vehicle::axis744, 0.0f);
        set(self, vehicle::steer_pitch, 0.0f);
        set(self, vehicle::steer_yaw, 0.0f);
    }
    boost(ctx, self, in);

    const u32 fa = self + vehicle::flags.offset, fb = self + vehicle::flags_b.offset;
    put_bits(fb, CHANNEL_11, in.pressed(HOLD_B0));
    put_bits(fb, LATCH_PRESSED, false);
    if (!in.pressed(LATCH))
        put_bits(fa, LATCH_READY, true);
    else
        put_bits(fb, LATCH_PRESSED, (rd32(fa) & LATCH_READY) != 0);

    if (get(self, vehicle::weapon_count_0) != 0) target_lock(ctx, self, in);
    (void)in.value(UNUSED);  // read like every other channel, but nothing uses it

    if (in.pressed(CALL)) {
        send(ctx, self, CALL_KIND, CALL_SIZE);
    } else if (held(self) && (rd32(fa) & RELEASE_PENDING) != 0) {
        put_bits(fa, RELEASE_PENDING, false);
        send(ctx, self, RELEASE_KIND, CALL_SIZE);
    } else if (in.pressed(SIGNAL)) {
        send(ctx, self, SIGNAL_KIND, 0);
    }
}
}  // namespace

// a0 vehicle. Both later labels resume with the vehicle in a register nothing names.
GUEST_REGION(vehicle_b_control_settings, 0x08A50774, 0x08A50818, 0x08A50850) {
    using L = vehicle_b_control_settings_label;
    switch (const L at = GUEST_LABEL(vehicle_b_control_settings)) {
    case L::at_08A50774:
        settings(ctx, ctx.a0());
        break;
    case L::at_08A50818:
    case L::at_08A50850:
        label_fatal(ctx, at);
    }
}

// a0 vehicle. The return returns; every other resumption point needs the vehicle in a register
// nothing names.
GUEST_REGION(vehicle_b_control, 0x08A50934, 0x08A50990, 0x08A50A9C, 0x08A50AF8, 0x08A50B10, 0x08A50B14, 0x08A50B30, 0x08A50BB0, 0x08A50BBC, 0x08A50C5C, 0x08A50CCC, 0x08A50CE4, 0x08A50CFC) {
    using L = vehicle_b_control_label;
    switch (const L at = GUEST_LABEL(vehicle_b_control)) {
    case L::at_08A50934:
        control(ctx, ctx.a0());
        break;
    case L::at_08A50990:
        break;
    case L::at_08A50A9C:
    case L::at_08A50AF8:
    case L::at_08A50B10:
    case L::at_08A50B14:
    case L::at_08A50B30:
    case L::at_08A50BB0:
    case L::at_08A50BBC:
    case L::at_08A50C5C:
    case L::at_08A50CCC:
    case L::at_08A50CE4:
    case L::at_08A50CFC:
        label_fatal(ctx, at);
    }
}

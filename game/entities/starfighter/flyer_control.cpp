// The starfighter's player control: the mapping made on first use and the control profile kept
// in step with the player's layout; then, each frame, the mapping's channels turned into the
// stick axes (shaped, with the mouse steering added), the throttle, boost, speed hold, the fire
// and clip requests, the target choice and the craft's two control messages.
#include <cmath>
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_player_control.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/console/input/entries.h"
#include "runtime/shell/aim_hooks.h"

namespace {
using controllable::control_flags;
using controllable::input_mapping;

constexpr VOff controller_id = 56_vb;   // () -> the controlling player's object id
constexpr VOff fire_b_held = 256_vb;    // () -> non-zero: the second trigger repeats
constexpr VOff target_id = 348_vb;      // () -> object id, 999 none
constexpr VOff select_target = 352_vb;  // (object id)
constexpr VOff unmapped_step = 624_vb;
constexpr VOff hands_off = 660_vb;      // () -> non-zero: the control must not act

// Bytes asked of the allocator in settings() before the mapping's constructor runs.
constexpr u32 MAPPING_SIZE = 112;
constexpr u32 PLAYER_SLOT = 92;          // word of the player object
constexpr u32 MAPPING_BINDING = 8;       // word of the mapping: 0 while unbound
constexpr u32 NO_OBJECT = 999;

// The values index the mapping's channels, read through Input as a value or as a pressed state.
// Numbers 12 and 13 are not used here.
enum Channel : u32 {
    YAW = 0, PITCH = 1, ROLL = 2, BOOST = 3, FASTER = 4, SLOWER = 5, CALL = 6, MATCH_SPEED = 7, SIGNAL = 8,
    AIM = 9, FIRE_A = 10, FIRE_B = 11, CLIP_0 = 14, CLIP_1 = 15, CLIP_2 = 16, LEVEL = 17, REQUEST = 18, CYCLE = 19
};

// Bits of the control flags (+384), flag words A (+1164), B (+1168), C (+1172), the own flags
// (+1176) and the region permissions (+1248).
constexpr u32 AIM_HELD = 0x4000, TRACKING = 0x8000, AIM_WAS_HELD = 0x10000;
// BOOSTING and LEVEL_ASKED are shared with the flight step, which tests the same bits of this word
// as its boost gain switch and its levelling request.
constexpr u32 BOOSTING = 0x4, DRIVEN = 0x8, FIRE_B_LATCH = 0x40, LEVEL_ASKED = 0x80, BOOST_HELD = 0x100;
constexpr u32 FASTER_HELD = 1u << 24, SLOWER_HELD = 1u << 25;
constexpr u32 FIRE_A_ASKED = 0x1, FIRE_B_ASKED = 0x2, HELD = 0x8;
constexpr u32 CALL_BLOCKED = 0x1, CALL_ALWAYS = 0x20;
constexpr u32 LOCKED = 0x4, AIM_MODE = 0x10, REQUESTING = 0x20;
constexpr u32 MAY_FIRE = 0x1, MAY_BOOST = 0x2, MAY_ROLL = 0x4;
constexpr u16 CALL_KIND = 0x8065, SIGNAL_KIND = 0x806C;
constexpr u32 CALL_SIZE = 8;
// This byte and the float after it are the flight step's hold switch and target speed, at the same
// offsets there. Control sets them in speed_hold(); faster, slower or a granted boost clears the
// byte only.
constexpr Field<u8, 724> hold_speed_on;
constexpr Field<float, 728> hold_speed;

u32 flag(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }
// Reads, changes and writes back the whole word, so neighbouring bits survive. The bit argument
// may be a mask of several bits.
void put_bits(u32 addr, u32 bit, bool on) { wr32(addr, flag(rd32(addr), bit, on)); }

// Tries the controller id first. If that id is 999 or finds no object, the id stored in the craft
// is tried, and if that fails too the slot is 0.
u32 player_slot(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controller_id);
    u32 p = id != NO_OBJECT ? gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u) : 0u;
    if (p == 0) p = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, get(self, vehicle::id1112), 1u);
    return p != 0 ? rd32(p + PLAYER_SLOT) : 0u;
}

void settings(CpuContext& ctx, u32 self) {
    if (get(self, input_mapping) == 0) {
        const u32 slot = player_slot(ctx, self);
        const u32 m = gcall<entry::cxx_operator_new>(ctx, MAPPING_SIZE);
        // The field stays 0 on failure, so the next call tries again; control() sees the 0 and
        // gives up the frame.
        if (m == 0) return;
        gcall<entry::input_mapping_flyer_ctor>(ctx, m, slot);
        set(self, input_mapping, m);
    }
    // Runs on each call, not just when the mapping is made, which keeps the profile in step with a
    // layout changed later.
    vctl::profile_reload(ctx, self, entry::flyer_profile_a_default, entry::flyer_profile_b_default);
}

using Input = vctl::Channels;

// Sends one of the craft's messages to itself; an empty pool sends nothing.
void send(CpuContext& ctx, u32 self, u16 kind, u32 size, bool with_link) {
    object_message_send(ctx, kind, size, 0u, controllable::id_base_of(self), controllable::id_of(self), [&](u32, u32 p) {
        // The link is the word at +4, which needs the 8-byte payload. The signal has size 0, so
        // its caller must pass false.
        if (with_link && p != 0) wr32(p + 4, get(self, vehicle::occupant_id));
    });
}

// Roll is shaped on its own, while pitch and yaw are treated as one stick position. Only the
// non-aiming branch of control() comes here, so AIM_MODE is cleared on the way.
void flight_axes(CpuContext& ctx, u32 self, const Input& in) {
    const u32 mapping = in.mapping;
    set(self, vehicle::axis744, gcall_f<entry::stick_response_if>(ctx, mapping, in.value(ROLL)));
    set(self, vehicle::steer_pitch, in.value(PITCH));
    set(self, vehicle::steer_yaw, in.value(YAW));
    // The stick helpers take guest addresses, so the raw pitch and yaw have to be stored in the
    // craft before these calls.
    const u32 p = self + vehicle::steer_pitch.offset, y = self + vehicle::steer_yaw.offset;
    gcall<entry::stick_limit_length>(ctx, p, y);
    const float s = gcall_f<entry::stick_disc_to_square>(ctx, p, y, p, y);
    set(self, vehicle::steer_pitch, gcall_f<entry::look_curve_apply>(ctx, self, get(self, vehicle::steer_pitch)));
    const float curved_yaw = gcall_f<entry::look_curve_apply>(ctx, self, get(self, vehicle::steer_yaw));
    set(self, flyer::flags, get(self, flyer::flags) & ~AIM_MODE);
    // Both axes get the same factor, so their ratio is kept. With a throttle constant of 1 and s
    // of 0.5, k is 2 and a curved yaw of 0.3 becomes 0.6.
    const float k = entry::flyer_boost_throttle.get() / s;
    // The runtime's mouse steering adds itself to the two axes between their computation and
    // their store.
    ctx.r[R_S2] = self;
    // The hook works on registers: the craft in s2, yaw in f0, pitch in f2. The results are read
    // back from the same two, so nothing may overwrite them in between.
    ctx.setf(0, curved_yaw * k);
    ctx.setf(2, get(self, vehicle::steer_pitch) * k);
    steer_hook_flyer(ctx);
    set(self, vehicle::steer_yaw, ctx.getf(0));
    set(self, vehicle::steer_pitch, ctx.getf(2));
}

// Copies the target's current speed as the speed to hold; a local velocity of (3, 0, 4) gives 5.
// Without a target, or with one that is not in the starfighter table, an earlier hold stays as it
// was.
void speed_hold(CpuContext& ctx, u32 self) {
    if (gcall_virtual(ctx, self, target_id) == NO_OBJECT) return;
    const u32 id = gcall_virtual(ctx, self, target_id);
    const u32 o = gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, id, 1u);
    if (o == 0) return;
    const Vec3 v = vec3_at(o + vehicle::local_velocity);
    set(self, hold_speed, std::sqrt(std::fabs(v.x * v.x + v.y * v.y + v.z * v.z)));
    set(self, hold_speed_on, u8{1});
}

void boost(CpuContext& ctx, u32 self, const Input& in) {
    const u32 fa = self + vehicle::flags.offset;
    // Kept so that the sounds change only when the boost starts or stops, not on each frame it
    // lasts.
    const bool before = (rd32(fa) & BOOSTING) != 0;
    if (!in.pressed(BOOST)) {
        put_bits(fa, BOOSTING | BOOST_HELD, false);
    } else {
        put_bits(fa, BOOST_HELD, true);
        // The hold is released before the cost is checked, so pressing boost lets go even when the
        // boost itself is then refused.
        if ((get(self, vehicle::flags_b) & HELD) != 0) gcall<entry::vehicle_release_hold>(ctx, self);
        if (gcall<entry::vehicle_drain_affordable>(ctx, self) != 0 && (get(self, flyer::region_flags) & MAY_BOOST) != 0) {
            // Charged only once both the cost and the region's permission have been checked, and
            // again on each boosted frame.
            gcall<entry::vehicle_drain_consume>(ctx, self);
            put_bits(fa, BOOSTING, true);
            set(self, vehicle::axis_blend, entry::flyer_boost_throttle.get());
            set(self, hold_speed_on, u8{0});
        } else {
            // BOOST_HELD stays set here, so a button held without effect can be told from a
            // released one.
            put_bits(fa, BOOSTING, false);
        }
    }
    const bool now = (rd32(fa) & BOOSTING) != 0;
    if (now && !before) gcall<entry::vehicle_crossfade_sound_start>(ctx, self);
    if (!now && before) gcall<entry::vehicle_stop_sounds>(ctx, self, 1u);
}

// The fire requests; false when the held craft skips the target choice (it goes to the end).
bool fire(CpuContext& ctx, u32 self, const Input& in) {
    const u32 fb = self + vehicle::flags_b.offset;
    const bool may_fire = (get(self, flyer::region_flags) & MAY_FIRE) != 0;
    if (in.pressed(FIRE_A)) {
        put_bits(fb, FIRE_A_ASKED, true);
        // Clearing after setting also removes a request left from an earlier frame. Without a
        // press the bit is left untouched.
        if (!may_fire || (rd32(fb) & HELD) != 0) put_bits(fb, FIRE_A_ASKED, false);
    }
    if (in.pressed(FIRE_B)) {
        // A zero answer asks again on each frame the trigger is down. A non-zero answer asks only
        // while the latch is clear, and releasing the trigger clears the latch.
        if (gcall_virtual(ctx, self, fire_b_held) == 0 || (get(self, vehicle::flags) & FIRE_B_LATCH) == 0)
            put_bits(fb, FIRE_B_ASKED, true);
        if (!may_fire) put_bits(fb, FIRE_B_ASKED, false);
        if ((rd32(fb) & HELD) != 0) {
            put_bits(fb, FIRE_B_ASKED, false);
            return false;
        }
    } else {
        put_bits(self + vehicle::flags.offset, FIRE_B_LATCH, false);
        if ((rd32(fb) & HELD) != 0) return false;
    }
    return true;
}

void target_choice(CpuContext& ctx, u32 self, const Input& in) {
    if (in.pressed(CYCLE)) gcall<entry::target_select>(ctx, self, 1u);
    const u32 cf = get(self, control_flags);
    // Passes only on the frame aim goes down: AIM_HELD is set and AIM_WAS_HELD still clear. One
    // frame later both are set and it returns.
    if ((cf & AIM_HELD) == 0 || (cf & AIM_WAS_HELD) != 0) return;
    const u32 kept = gcall_virtual(ctx, self, target_id);
    if (kept == NO_OBJECT) {
        gcall<entry::target_select>(ctx, self, 1u);
        return;
    }
    if ((cf & TRACKING) != 0) return;
    // A trial choice: the new target stays only if it is in the view window. Otherwise, or if none
    // is found, the kept id is selected again below.
    gcall<entry::target_select>(ctx, self, 0u);
    if (gcall_virtual(ctx, self, target_id) != NO_OBJECT) {
        const bool seen = (gcall<entry::target_in_view_window>(ctx, self) & 1u) != 0;
        set(self, control_flags, flag(get(self, control_flags), TRACKING, seen));
        if (seen) return;
    }
    gcall_virtual(ctx, self, select_target, kept);
}

void control(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    // Must precede the read of the mapping, which this call may have just created.
    gcall<entry::flyer_control_settings>(ctx, self);
    gcall<entry::control_input_poll>(ctx, self);
    const u32 mapping = get(self, input_mapping);
    // The early returns from here on leave the axes and requests at their last values.
    if (mapping == 0 || rd32(mapping + MAPPING_BINDING) == 0) return;
    if ((get(self, vehicle::flags) & DRIVEN) != 0) return;
    const Input in{ctx, mapping};
    // The call needs CALL_BLOCKED clear, and then either CALL_ALWAYS or a held craft. It is tested
    // before hands_off, so it can still be sent when the rest of the control may not act.
    if (in.pressed(CALL) && (get(self, vehicle::flags_c) & CALL_BLOCKED) == 0 &&
        ((get(self, vehicle::flags_c) & CALL_ALWAYS) != 0 || (get(self, vehicle::flags_b) & HELD) != 0)) {
        send(ctx, self, CALL_KIND, CALL_SIZE, true);
        return;
    }
    if (gcall_virtual(ctx, self, hands_off) != 0) return;

    u32 cf = get(self, control_flags);
    // Last frame's aim state has to move to AIM_WAS_HELD before AIM_HELD is overwritten, or
    // target_choice() could not see the press.
    cf = flag(cf, AIM_WAS_HELD, (cf & AIM_HELD) != 0);
    const bool aiming = in.pressed(AIM);
    set(self, control_flags, flag(cf, AIM_HELD, aiming));
    // While aiming, the stick feeds the aim inputs and the steering axes are not recomputed.
    if (aiming) {
        set(self, flyer::flags, get(self, flyer::flags) | AIM_MODE);
        set(self, flyer::aim_input_x, -in.value(PITCH));
        set(self, flyer::aim_input_y, in.value(YAW));
    } else {
        flight_axes(ctx, self, in);
    }
    // The three limits below come after the axes are computed, since flight_axes() would overwrite
    // the zeros. A locked craft loses pitch and roll but keeps yaw; a held one loses all three.
    if ((get(self, flyer::region_flags) & MAY_ROLL) == 0) set(self, vehicle::axis744, 0.0f);
    if ((get(self, flyer::flags) & LOCKED) != 0) {
        set(self, vehicle::steer_pitch, 0.0f);
        set(self, vehicle::axis744, 0.0f);
    }
    // Only ever set here; the roll step clears it once the craft is level.
    if (in.pressed(LEVEL)) set(self, vehicle::flags, get(self, vehicle::flags) | LEVEL_ASKED);
    if ((get(self, vehicle::flags_b) & HELD) != 0) {
        set(self, vehicle::axis744, 0.0f);
        set(self, vehicle::steer_pitch, 0.0f);
        set(self, vehicle::steer_yaw, 0.0f);
    }
    // Placed before the throttle and boost, so that any of them used in the same frame cancels the
    // hold.
    if (in.pressed(MATCH_SPEED)) speed_hold(ctx, self);

    const u32 fa = self + vehicle::flags.offset;
    if (const float v = in.value(FASTER); v != 0.0f) {
        put_bits(fa, FASTER_HELD, true);
        set(self, vehicle::axis_blend, v);
        set(self, hold_speed_on, u8{0});
        if ((get(self, vehicle::flags_b) & HELD) != 0) gcall<entry::vehicle_release_hold>(ctx, self);
    } else {
        put_bits(fa, FASTER_HELD, false);
    }
    // Slower is handled second and wins: faster at 0.8 with slower at 0.3 leaves -0.3. With
    // neither, the throttle keeps its last value.
    if (const float v = in.value(SLOWER); v != 0.0f) {
        put_bits(fa, SLOWER_HELD, true);
        set(self, hold_speed_on, u8{0});
        set(self, vehicle::axis_blend, -v);
    } else {
        put_bits(fa, SLOWER_HELD, false);
    }
    // After both throttle channels, because a granted boost replaces the throttle they set.
    boost(ctx, self, in);
    // A held craft skips the target choice, and an aim press made then is not acted on later while
    // the button stays down.
    if (fire(ctx, self, in)) target_choice(ctx, self, in);

    if (gcall<entry::input_mapping_flag>(ctx, self) == 0) gcall_virtual(ctx, self, unmapped_step);
    if (in.pressed(CLIP_0)) gcall<entry::flyer_clip_request>(ctx, self, 0u);
    if (in.pressed(CLIP_1)) gcall<entry::flyer_clip_request>(ctx, self, 1u);
    if (in.pressed(CLIP_2)) gcall<entry::flyer_clip_request>(ctx, self, 2u);
    // Read after the clip requests, so any change they make to this word is kept.
    const u32 flags = get(self, flyer::flags);
    // Recomputed each time, so the bit drops when the button is released or the id becomes 999.
    const bool requesting = in.pressed(REQUEST) && get(self, controllable::id216) != NO_OBJECT;
    set(self, flyer::flags, flag(flags, REQUESTING, requesting));
    if (in.pressed(SIGNAL)) send(ctx, self, SIGNAL_KIND, 0, false);
}
}  // namespace

// a0 starfighter. Both later labels hold their values with the craft in a register nothing names.
GUEST_REGION(flyer_control_settings, 0x08A4626C, 0x08A46310, 0x08A4631C) {
    using L = flyer_control_settings_label;
    switch (const L at = GUEST_LABEL(flyer_control_settings)) {
    case L::at_08A4626C:
        settings(ctx, ctx.a0());
        break;
    case L::at_08A46310:
    case L::at_08A4631C:
        label_fatal(ctx, at);
    }
}

// a0 starfighter. The common return returns; every other resumption point needs the craft in a
// register nothing names.
GUEST_REGION(flyer_control, 0x08A46434, 0x08A46488, 0x08A46514, 0x08A46658, 0x08A466F4, 0x08A46740, 0x08A46744, 0x08A46784, 0x08A467C8, 0x08A467F0, 0x08A467F4, 0x08A46820, 0x08A468B4, 0x08A468C0, 0x08A468E8, 0x08A4690C, 0x08A46930, 0x08A46A0C, 0x08A46A24, 0x08A46A3C) {
    using L = flyer_control_label;
    switch (const L at = GUEST_LABEL(flyer_control)) {
    case L::at_08A46434:
        control(ctx, ctx.a0());
        break;
    case L::at_08A46488:
        break;
    default:
        label_fatal(ctx, at);
    }
}

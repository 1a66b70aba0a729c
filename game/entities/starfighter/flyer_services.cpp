// The starfighter's small per-frame steps and virtual methods: the scaled aim offsets, the
// two-state animation toggle, the height factor, the voices' sound factor, the body's mode
// switch, the mode request, the delay before the bank is levelled and the request scale.
#include "game/console/input/control_options.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"

using namespace flyer;

namespace {
constexpr Field<i32, 16> body_mode;
constexpr Field<u32, 40> sim_handle;
constexpr Field<u32, 64> part;
constexpr Field<u32, 80> part_active;  // on the part
constexpr Field<u8, 732> rearm_level;
constexpr u32 axes = 736;  // three floats
constexpr Field<float, 792> height;
constexpr u32 voices = 884, voice_count = 8;
constexpr Field<u32, 992> component_mode;
constexpr Field<float, 996> height_factor;
constexpr Field<u32, 1164> vflags;
constexpr Field<u32, 1168> hold_flags;
constexpr Field<u32, 1172> requests;
constexpr Field<float, 1212> level_delay;  // float1212

constexpr u32 TRACKING = 1u << 15;
constexpr u32 LEVEL_BANK = 1u << 7, TOGGLE_PRESENT = 1u << 13, PHYSICS_SWITCH = 1u << 26, MODE_SWITCH = 1u << 27,
              MODE_3 = 1u << 28, MODE_4 = 1u << 29;
constexpr u32 HOLD = 1u << 3;
constexpr u32 WATCHED_ASKS = 1u << 13;  // on the watched craft's control flags
constexpr u32 REQ_A = 1u << 0, REQ_OFF = 1u << 1;
constexpr u32 TOGGLE_ON = 1u << 1, MODE_BLOCKED = 1u << 6;
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr VOff VT_OCCUPANT_ID = 56_vb, VT_MODE_CHANGED = 172_vb, VT_BUSY = 660_vb, VT_MODE_REQUEST = 684_vb;
constexpr Field<u32, 92> local_slot;    // on the occupant
constexpr Field<u32, 28> watched_id;    // on the slot-0 controller

bool has(u32 self, Field<u32, 1164> f, u32 bit) { return (get(self, f) & bit) != 0; }

void toggle_on(CpuContext& ctx, u32 self) {
    set(self, flags, get(self, flags) | TOGGLE_ON);
    const u32 anim = gcall<entry::vehicle_property_ref_get_D0A077DB>(ctx, self);
    gcall<entry::vehicle_anim_play>(ctx, self, anim, 0u);
}

// While a component runs the toggle stays on; the request is seen again next frame.
void toggle_off(CpuContext& ctx, u32 self) {
    if (get(self, component_mode) != 0) return;
    set(self, flags, get(self, flags) & ~TOGGLE_ON);
    const u32 anim = gcall<entry::vehicle_property_ref_get_42C3BE87>(ctx, self);
    gcall<entry::vehicle_anim_play>(ctx, self, anim, 0u);
}

// The levelling option of local player k, off for a slot outside the local players.
bool levelling_option(u32 k) {
    const i32 players = entry::local_player_count.get();
    if (players <= 0 || k >= (u32)players) return false;
    return get(control_opts::of_player(entry::save_record, k), control_opts::flyer_levelling) != 0;
}

float magnitude(float v) { return v < 0.0f ? -v : v; }

void level_delay_step(CpuContext& ctx, u32 self) {
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) return;
    const u32 occupant_id = gcall_virtual(ctx, self, VT_OCCUPANT_ID);
    const u32 occupant = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, occupant_id, 1u);
    if (!levelling_option(occupant != 0 ? get(occupant, local_slot) : 0u)) return;
    const float t = entry::flyer_idle_axis.get();
    bool busy = false;
    for (const u32 i : {1u, 0u, 2u}) busy = busy || magnitude(rdf(self + axes + 4 * i)) > t;
    busy = busy || gcall_virtual(ctx, self, VT_BUSY) != 0;
    busy = busy || gcall<entry::part64_active>(ctx, self) != 0;
    busy = busy || get(self, rearm_level) != 0;
    if (busy) {
        set(self, level_delay, t);
        return;
    }
    const float was = get(self, level_delay);
    float now = was - entry::game_delta.get();
    if (now < 0.0f) now = 0.0f;
    set(self, level_delay, now);
    if (was > 0.0f && now == 0.0f) set(self, vflags, get(self, vflags) | LEVEL_BANK);
}
}  // namespace

// a0 starfighter: the aim offsets follow their inputs while a target is tracked, else 0.
GUEST_FUNCTION(flyer_scale_pair_update, 0x08A4C45C) {
    const u32 self = ctx.a0();
    const u32 cf = get(self, controllable::control_flags);
    if ((cf & controllable::LOCAL_CONTROL) == 0) return;
    const bool tracking = (cf & TRACKING) != 0;
    set(self, aim_offset_x, tracking ? get(self, aim_input_x) * get(self, aim_scale_x) : 0.0f);
    set(self, aim_offset_y, tracking ? get(self, aim_input_y) * get(self, aim_scale_y) : 0.0f);
}

// a0 starfighter. The label is the epilogue.
GUEST_REGION(flyer_toggle_update, 0x08A4B4C8, 0x08A4B51C) {
    using L = flyer_toggle_update_label;
    switch (GUEST_LABEL(flyer_toggle_update)) {
    case L::at_08A4B4C8:
        break;
    case L::at_08A4B51C:
        return;
    }
    const u32 self = ctx.a0();
    if (!has(self, vflags, TOGGLE_PRESENT)) return;
    const bool on = (get(self, flags) & TOGGLE_ON) != 0, off_asked = (get(self, requests) & REQ_OFF) != 0;
    if (on && off_asked) toggle_off(ctx, self);
    else if (!on && !off_asked) toggle_on(ctx, self);
}

GUEST_FUNCTION(flyer_toggle_on, 0x08A4B438) { toggle_on(ctx, ctx.a0()); }

// a0 starfighter. The label is the epilogue.
GUEST_REGION(flyer_toggle_off, 0x08A4B478, 0x08A4B494) {
    using L = flyer_toggle_off_label;
    switch (GUEST_LABEL(flyer_toggle_off)) {
    case L::at_08A4B478:
        toggle_off(ctx, ctx.a0());
        break;
    case L::at_08A4B494:
        return;
    }
}

// a0 starfighter; f0 (also stored) Q less the height's share of the band between A·B and A.
GUEST_FUNCTION(flyer_height_factor, 0x08A4A368) {
    const u32 self = ctx.a0();
    const float a = entry::flyer_height_a.get(), q = entry::flyer_height_c.get();
    const float h0 = a * entry::flyer_height_b.get(), y = get(self, height);
    float r = (y * y - h0 * h0) / (a * a - h0 * h0);
    if (r > q) r = q;
    if (r < 0.0f) r = 0.0f;
    set(self, height_factor, q - r);
    ctx.setf(0, q - r);
}

// a0 starfighter: the voices take the factor that the first local player's watched craft asks
// for. The two inner labels are fatal: nothing says which registers hold the craft there.
GUEST_REGION(flyer_voice_factor_update, 0x08A4DCF4, 0x08A4DD90, 0x08A4DDB4) {
    using L = flyer_voice_factor_update_label;
    switch (const L at = GUEST_LABEL(flyer_voice_factor_update)) {
    case L::at_08A4DCF4:
        break;
    case L::at_08A4DD90:
    case L::at_08A4DDB4:
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    bool flag = false;
    if (const u32 o = gcall<entry::registry_walk_find>(ctx, 0u); o != 0 && get(o, watched_id) != NO_ID) {
        const u32 f = id_table_find(entry::render_object_table, get(o, watched_id), true, Flavour::id_vbase);
        flag = f != 0 && (get(f, controllable::control_flags) & WATCHED_ASKS) != 0;
    }
    const float factor = flag ? entry::flyer_voice_factor_a.get() : entry::flyer_voice_factor_b.get();
    entry::voice_scale_starfighter.set(factor);
    for (u32 i = 0; i < voice_count; ++i) {
        const u32 h = rd32(self + voices + 4 * i);
        if (h != 0xFFFFFFFFu) gcall<entry::sound_voice_set_distance_scale>(ctx, h, factor);
    }
}

// a0 starfighter, a1 byte: the body's physics word and the mode word +16 for off (0) or on. The
// later labels are fatal: nothing says which registers hold the craft there.
GUEST_REGION(flyer_body_mode_set, 0x08A4DE90, 0x08A4DECC, 0x08A4DEF8) {
    using L = flyer_body_mode_set_label;
    switch (const L at = GUEST_LABEL(flyer_body_mode_set)) {
    case L::at_08A4DE90:
        break;
    case L::at_08A4DECC:
    case L::at_08A4DEF8:
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const bool on = (ctx.a1() & 0xFFu) != 0;
    if (!has(self, vflags, MODE_SWITCH)) return;
    const bool physics = has(self, vflags, PHYSICS_SWITCH);
    if (!on) {
        if (physics) gcall<entry::simbody_set_word272>(ctx, get(self, sim_handle), 3u);
        set(self, body_mode, -1);
    } else {
        if (physics) gcall<entry::simbody_set_word272>(ctx, get(self, sim_handle), 0u);
        if (has(self, vflags, MODE_3)) set(self, body_mode, 3);
        if (has(self, vflags, MODE_4)) set(self, body_mode, 4);
    }
    gcall_virtual(ctx, self, VT_MODE_CHANGED);
}

// a0 starfighter. The label is the epilogue.
GUEST_REGION(flyer_mode_request, 0x08A4DF50, 0x08A4DFA0) {
    using L = flyer_mode_request_label;
    switch (GUEST_LABEL(flyer_mode_request)) {
    case L::at_08A4DF50:
        break;
    case L::at_08A4DFA0:
        return;
    }
    const u32 self = ctx.a0();
    if (!has(self, vflags, MODE_SWITCH) || (get(self, hold_flags) & HOLD) != 0) return;
    if (const u32 p = get(self, part); p != 0 && get(p, part_active) != 0) return;
    if ((get(self, flags) & MODE_BLOCKED) != 0) return;
    gcall_virtual(ctx, self, VT_MODE_REQUEST, 1u);  // the craft in a0, "on" in a1
}

// a0 starfighter. The two later labels are the epilogue's steps.
GUEST_REGION(flyer_level_delay_update, 0x08A4BCAC, 0x08A4BCCC, 0x08A4BCD4) {
    using L = flyer_level_delay_update_label;
    switch (GUEST_LABEL(flyer_level_delay_update)) {
    case L::at_08A4BCAC:
        level_delay_step(ctx, ctx.a0());
        break;
    case L::at_08A4BCCC:
    case L::at_08A4BCD4:
        return;
    }
}

// a0 starfighter; f0 the scale, times the factor unless request bit 0 is set and bit 1 clear.
GUEST_FUNCTION(flyer_request_scale_get, 0x08A4BE34) {
    const float s = entry::flyer_request_scale.get();
    ctx.setf(0, (get(ctx.a0(), requests) & (REQ_A | REQ_OFF)) == REQ_A ? s : s * entry::flyer_request_scale_factor.get());
}

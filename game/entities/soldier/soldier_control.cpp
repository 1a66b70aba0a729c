// The per-frame control of a soldier steered on this machine: the input mapping made on the
// first frame, the control tunables re-read when the player's control profile changes, the move
// request built from the movement axes and the use button; then the look, the action inputs and
// the movement application of soldier_look.cpp, soldier_actions_input.cpp and
// soldier_movement.cpp. Entered at one of its labels, the frame goes on from the step the label
// names, with the soldier in s2 and the frame open at sp.
#include <cmath>
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/geometry.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
using namespace soldier::control;
constexpr u32 MAPPING_SIZE = 116;
constexpr u32 STORED_CHOICE = 0xFFFFFFFFu;  // the layout index that means the slot's own choice
constexpr u32 BOOL_TUNABLE = 0xB665CF39u;
constexpr u32 BOOL_TUNABLE_BIT = 0x8000000u;
constexpr u32 AIM_MOVE_X = 31, FREE_MOVE_X = 5, AIM_MOVE_Z = 30, FREE_MOVE_Z = 4, USE_CHANNEL = 15;
constexpr u32 USE_HELD = 0x4000, USE_HELD_BEFORE = 0x10000;
constexpr VOff READ_CHANNEL = 16_vb;   // on the mapping: (channel) -> f0
constexpr VOff HOLD_TIME = 20_vb;      // on the mapping: () -> f0
constexpr VOff USE_PRESSED = 500_vb;   // (1)
constexpr Field<u32, 8> mapping_binding;  // 0: the input is not bound this frame
constexpr Field<u32, 56> speed_limit;     // u8 +0 on, f32 +44 the factor
constexpr Field<u8, 0> limit_on;
constexpr Field<float, 44> limit_factor;
constexpr Field<u32, 360> profile_key;
constexpr Field<u32, 36> component_id;
constexpr Field<u32, 92> player_slot_index;  // of the player slot object
constexpr Field<u32, 128> player_slot_flags;
constexpr u32 SLOT_FLAG = 0x8;

// The float tunables: where each goes, its name, its default and a scale (0 = none).
struct Tunable {
    u32 at, name;
    const GuestVar<float>* fallback;
    const GuestVar<float>* scale;
};
const Tunable TUNABLES[] = {
    {752, 0x6E6B3925u, &entry::soldier_control_default_a, nullptr},
    {756, 0x2AF20554u, &entry::soldier_control_default_b, nullptr},
    {760, 0xB15CB9C9u, &entry::soldier_control_default_c, nullptr},
    {764, 0x64862A67u, &entry::soldier_control_default_d, nullptr},
    {168, 0x96E2A18Cu, &entry::soldier_control_default_d, nullptr},
    {172, 0x3635E5EBu, &entry::soldier_control_default_e, nullptr},
    {176, 0x6EC4D342u, nullptr, nullptr},
    {188, 0x1B666E3Cu, &entry::soldier_control_default_f, &entry::soldier_control_scale_f},
};

}  // namespace

// A soldier without a mapping has no input.
float soldier::control::channel(CpuContext& ctx, u32 mapping, u32 c) {
    return mapping != 0 ? gcall_virtual_f(ctx, mapping, READ_CHANNEL, c) : 0.0f;
}
bool soldier::control::aim_view(CpuContext& ctx, u32 self) { return gcall<entry::entity_part72_ready>(ctx, self) != 0; }
float soldier::control::hold_time(CpuContext& ctx, u32 mapping) {
    return mapping != 0 ? gcall_virtual_f(ctx, mapping, HOLD_TIME) : entry::soldier_look_hold_default.get();
}
u32 soldier::control::active_component(u32 self) {
    const u32 host = get(self, controllable::components);
    return host != 0 ? get(host, compholder::current) : 0u;
}
float soldier::control::wrap_angle(CpuContext& ctx, float a, float lo, float hi) {
    const float range = hi - lo;
    const float w = gcall_f<entry::libc_fmodf>(ctx, a, range);
    if (w < lo) return w + range;
    if (w >= hi) return w - range;
    return w;
}

Slot soldier::control::slot_from_object(u32 player) {
    if (player == 0) return Slot{};
    return Slot{get(player, player_slot_index), (get(player, player_slot_flags) & SLOT_FLAG) != 0};
}
Slot soldier::control::slot_of(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    return slot_from_object(gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u));
}

Frame soldier::control::frame_of(CpuContext& ctx, u32 self, u32 sp) {
    Frame f;
    f.self = self;
    f.sp = sp;
    f.mapping = get(self, controllable::input_mapping);
    f.table = rd32(sp + TABLE);
    const Slot slot = slot_of(ctx, self);
    f.slot = slot.index;
    f.slot_flag = slot.flag;
    const u32 active = active_component(self);
    f.driving = active != 0 && get(active, component_id) == DRIVING_COMPONENT;
    return f;
}

// a0 soldier: its mapping on first use, then the tunables of its player's control profile.
GUEST_FUNCTION(soldier_refresh_control_tunables, 0x08A2ED3C) {
    const u32 self = ctx.a0();
    if (get(self, controllable::input_mapping) == 0) {
        const u32 slot = player_slot(ctx, self);
        // operator new does not come back without memory, so the mapping is always made here.
        const u32 m = gcall<entry::cxx_operator_new>(ctx, MAPPING_SIZE);
        gcall<entry::input_mapping_soldier_init>(ctx, m, slot);
        set(self, controllable::input_mapping, m);
    }
    const u32 key = gcall<entry::input_mapping_layout_name>(ctx, get(self, controllable::input_mapping), STORED_CHOICE);
    if (key == get(self, profile_key)) return;
    GuestFrame frame(ctx, 4);
    gcall<entry::registry_find_typed>(ctx, PROFILE_TYPE, key, frame.at(0));
    const u32 table = rd32(frame.at(0));
    for (const Tunable& t : TUNABLES) {
        float v = gcall_f<entry::param_get_float>(ctx, table, t.name, t.fallback != nullptr ? t.fallback->get() : 0.0f);
        if (t.scale != nullptr) v *= t.scale->get();
        wrf(self + t.at, v);
    }
    const bool on = gcall<entry::param_get_bool>(ctx, table, BOOL_TUNABLE, 0u) != 0;
    set(self, state_flags, on ? get(self, state_flags) | BOOL_TUNABLE_BIT : get(self, state_flags) & ~BOOL_TUNABLE_BIT);
    set(self, profile_key, key);
    gcall<entry::control_tunables_load>(ctx, self, table);
}

namespace {
// Leaves the frame as the entry opened it: the caller's s2 and s5 back from the frame's words, sp
// above the frame. Every exit of the control runs it, also one begun at a label.
class FrameExit {
public:
    FrameExit(CpuContext& ctx, u32 sp) : ctx_(ctx), sp_(sp) {}
    ~FrameExit() {
        ctx_.r[R_S2] = rd32(sp_ + SAVED_S2);
        ctx_.r[R_S5] = rd32(sp_ + SAVED_S5);
        ctx_.r[R_SP] = sp_ + FRAME_SIZE;
    }
    FrameExit(const FrameExit&) = delete;
    FrameExit& operator=(const FrameExit&) = delete;

private:
    CpuContext& ctx_;
    u32 sp_;
};

// Health at or below 0 stops the input (NaN health does not).
bool alive(u32 self) { return !(get(controllable::model_base_of(self), mobj::level) <= 0.0f); }

// 12-14: the look and the action inputs while the soldier lives, then the movement.
void after_use(CpuContext& ctx, const Frame& f) {
    if (alive(f.self)) {
        look_step(ctx, f, LookAt::start);
        if (!action_step(ctx, f, ActAt::start)) return;
    }
    movement_step(ctx, f, MoveAt::start);
}

// 9-11, with the move vector in the frame's first words.
void from_magnitude(CpuContext& ctx, const Frame& f) {
    const u32 self = f.self, mapping = f.mapping;
    Vec3 move = vec3_at(f.at(MOVE));
    const float len2 = dot3(move, move);
    if (len2 > entry::soldier_move_deadband.get()) {
        const float len = std::sqrt(len2);
        move = Vec3{move.x / len, move.y / len, move.z / len};  // divided, not scaled by a reciprocal
        vec3_put(f.at(WORK), move);
    }
    if (gcall<entry::soldier_target_ahead>(ctx, self) != 0) move.z = std::min(move.z, 0.0f);
    vec3_put(f.at(MOVE), move);

    // 11: the use button, with last frame's state kept beside it.
    u32 flags = get(self, controllable::control_flags);
    flags = (flags & ~USE_HELD_BEFORE) | ((flags & USE_HELD) != 0 ? USE_HELD_BEFORE : 0u);
    set(self, controllable::control_flags, flags);
    if (aim_view(ctx, self)) {
        set(self, controllable::control_flags, get(self, controllable::control_flags) & ~USE_HELD);
    } else if (channel(ctx, mapping, USE_CHANNEL) != 0.0f) {
        set(self, controllable::control_flags, get(self, controllable::control_flags) | USE_HELD);
        gcall<entry::input_mapping_reset_channel>(ctx, mapping, 0u);
        gcall_virtual(ctx, self, USE_PRESSED, 1u);
    } else {
        set(self, controllable::control_flags, get(self, controllable::control_flags) & ~USE_HELD);
    }
    after_use(ctx, f);
}

// 4-8, once the player slot is known.
void from_table(CpuContext& ctx, u32 self, u32 sp) {
    const u32 mapping = get(self, controllable::input_mapping);
    wr32(sp + TABLE, 0);
    gcall<entry::registry_find>(ctx, PROFILE_TYPE, gcall<entry::input_mapping_layout_name>(ctx, mapping, STORED_CHOICE), sp + TABLE);
    gcall<entry::soldier_random_tick>(ctx, self);
    gcall<entry::soldier_check_interaction_target>(ctx, self);
    const Frame f = frame_of(ctx, self, sp);

    // 7: the movement axes; none while the soldier has no health left.
    Vec3 move{0.0f, 0.0f, 0.0f};
    vec3_put(f.at(MOVE), move);
    if (!alive(self)) return movement_step(ctx, f, MoveAt::start);
    move.x = channel(ctx, mapping, aim_view(ctx, self) ? AIM_MOVE_X : FREE_MOVE_X);
    move.z = channel(ctx, mapping, aim_view(ctx, self) ? AIM_MOVE_Z : FREE_MOVE_Z);

    // 8: the carried items' speed, within the limit record's factor when it is on.
    const u32 limit = get(self, speed_limit);
    const bool limited = limit != 0 && get(limit, limit_on) != 0;
    for (float* c : {&move.x, &move.z}) {
        const float f8 = gcall_f<entry::carried_items_speed_factor>(ctx, get(self, carried_items));
        *c *= limited ? std::min(f8, get(limit, limit_factor)) : f8;
    }
    vec3_put(f.at(MOVE), move);
    from_magnitude(ctx, f);
}
// A step begun at a label runs the rest of the frame after it.
void look_then_rest(CpuContext& ctx, const Frame& f, LookAt from) {
    look_step(ctx, f, from);
    if (action_step(ctx, f, ActAt::start)) movement_step(ctx, f, MoveAt::start);
}
void act_then_rest(CpuContext& ctx, const Frame& f, ActAt from) {
    if (action_step(ctx, f, from)) movement_step(ctx, f, MoveAt::start);
}
}  // namespace

// clang-format off
GUEST_REGION(soldier_control, 0x08A21984, 0x08A21A70, 0x08A21A7C, 0x08A21AF8, 0x08A21B38, 0x08A21BA4, 0x08A21DF8, 0x08A21E08, 0x08A21E24, 0x08A21E80, 0x08A22794, 0x08A2288C, 0x08A2295C, 0x08A22980, 0x08A229C4, 0x08A229F0, 0x08A22A24, 0x08A22A30, 0x08A22A80, 0x08A22A84, 0x08A22B88, 0x08A22BA4, 0x08A22C7C, 0x08A22CD0, 0x08A22CF0, 0x08A22D10, 0x08A22D38, 0x08A22D50, 0x08A22D68, 0x08A22E10, 0x08A22E38, 0x08A22EC8, 0x08A22F18, 0x08A22F1C, 0x08A22F30, 0x08A235A8, 0x08A237FC, 0x08A23D0C, 0x08A23EBC, 0x08A23EF8, 0x08A23F40) {
    // clang-format on
    using L = soldier_control_label;
    const L at = GUEST_LABEL(soldier_control);
    if (at == L::at_08A21984) {
        const u32 self = ctx.a0();
        const u32 sp = ctx.r[R_SP] - FRAME_SIZE;
        ctx.r[R_SP] = sp;
        wr32(sp + SAVED_S2, ctx.r[R_S2]);
        wr32(sp + SAVED_S5, ctx.r[R_S5]);
        FrameExit exit(ctx, sp);
        ctx.r[R_S2] = self;

        // 1-2: the view, the tunables and the input; nothing more while the input is not bound.
        gcall<entry::control_view_select>(ctx, self);
        gcall<entry::soldier_refresh_control_tunables>(ctx, self);
        gcall<entry::control_input_poll>(ctx, self);
        if (get(get(self, controllable::input_mapping), mapping_binding) == 0) return;
        // 3: the player slot is looked up again wherever a step needs it (frame_of).
        from_table(ctx, self, sp);
        return;
    }

    // A label: the soldier in s2, the frame open at sp.
    const u32 self = ctx.r[R_S2], sp = ctx.r[R_SP];
    const u32 v0 = ctx.v0();
    const float f0 = ctx.getf(0);
    FrameExit exit(ctx, sp);
    auto frame = [&] {
        Frame f = frame_of(ctx, self, sp);
        f.v0 = v0;
        f.f0 = f0;
        return f;
    };
    switch (at) {
    case L::at_08A21984: break;
    case L::at_08A21A70:  // the player slot object in a3
    case L::at_08A21A7C:
        from_table(ctx, self, sp);
        break;
    case L::at_08A22794: from_magnitude(ctx, frame()); break;
    // The look step.
    case L::at_08A2288C: look_then_rest(ctx, frame(), LookAt::start); break;
    case L::at_08A2295C: look_then_rest(ctx, frame(), LookAt::ease); break;
    case L::at_08A22980: look_then_rest(ctx, frame(), LookAt::ease); break;
    case L::at_08A229C4: look_then_rest(ctx, frame(), LookAt::scale); break;
    case L::at_08A229F0: look_then_rest(ctx, frame(), LookAt::lock); break;
    case L::at_08A22A24: look_then_rest(ctx, frame(), LookAt::cone_lock); break;  // the timer's answer: from +328
    case L::at_08A22A30: look_then_rest(ctx, frame(), LookAt::lock_release); break;
    case L::at_08A23F40: look_then_rest(ctx, frame(), LookAt::lock_store); break;  // v0: the lock bit
    case L::at_08A22A80: look_then_rest(ctx, frame(), LookAt::hold_store); break;  // f0: the hold time
    case L::at_08A23EBC: look_then_rest(ctx, frame(), LookAt::free_yaw); break;
    case L::at_08A23EF8: look_then_rest(ctx, frame(), LookAt::free_hold); break;
    case L::at_08A23D0C: look_then_rest(ctx, frame(), LookAt::clamp); break;
    // The action inputs.
    case L::at_08A22A84: act_then_rest(ctx, frame(), ActAt::start); break;
    case L::at_08A22B88: act_then_rest(ctx, frame(), ActAt::fire_ready); break;
    case L::at_08A22BA4: act_then_rest(ctx, frame(), ActAt::fire_release); break;
    case L::at_08A22C7C: act_then_rest(ctx, frame(), ActAt::reload); break;
    case L::at_08A22CD0: act_then_rest(ctx, frame(), ActAt::select); break;
    case L::at_08A22CF0: act_then_rest(ctx, frame(), ActAt::select_secondary); break;
    case L::at_08A22D10: act_then_rest(ctx, frame(), ActAt::cycle); break;
    case L::at_08A22D38: act_then_rest(ctx, frame(), ActAt::use_free); break;
    case L::at_08A22D50: act_then_rest(ctx, frame(), ActAt::use_target); break;
    case L::at_08A22D68: act_then_rest(ctx, frame(), ActAt::hook); break;
    case L::at_08A22E10: act_then_rest(ctx, frame(), ActAt::zoom_block); break;
    case L::at_08A22E38: act_then_rest(ctx, frame(), ActAt::zoom); break;
    case L::at_08A22F18:  // the toggle is due: the zoom levels asked for it
    case L::at_08A22F1C:
        act_then_rest(ctx, frame(), ActAt::toggle);
        break;
    case L::at_08A22F30: act_then_rest(ctx, frame(), ActAt::request); break;
    case L::at_08A237FC: act_then_rest(ctx, frame(), ActAt::item_bit); break;
    case L::at_08A22EC8:  // the first zoom channel's toggle lives in a register nothing names
    case L::at_08A235A8:  // the zoom factor to store and that toggle: likewise
        label_fatal(ctx, at);
    // The movement application.
    case L::at_08A21AF8: movement_step(ctx, frame(), MoveAt::start); break;
    case L::at_08A21B38: movement_step(ctx, frame(), MoveAt::body); break;  // v0: the body, the soldier's +40
    case L::at_08A21BA4: movement_step(ctx, frame(), MoveAt::body_world); break;
    case L::at_08A21DF8: {
        // s1 is taken as the label found it, before the frame is gathered.
        const u32 vector = ctx.r[R_S1];
        movement_step(ctx, frame(), MoveAt::body_velocity, vector);
        break;
    }
    case L::at_08A21E08: movement_step(ctx, frame(), MoveAt::body_rotation); break;
    case L::at_08A21E24: movement_step(ctx, frame(), MoveAt::transform); break;
    case L::at_08A21E80:  // the return
        break;
    }
}

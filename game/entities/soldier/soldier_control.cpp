// The per-frame control of a soldier steered on this machine: the input mapping made on the
// first frame, the control tunables re-read when the player's control profile changes, and the
// move request built from the movement axes. The look, the action inputs and the movement
// application follow in later steps of the same frame.
#include <cmath>
#include "game/console/input/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/math/geometry.h"

using namespace soldier;

namespace {
constexpr u32 MAPPING_SIZE = 116;
constexpr u32 PROFILE_TYPE = 0xDE3546B6u;
constexpr u32 STORED_CHOICE = 0xFFFFFFFFu;  // the layout index that means the slot's own choice
constexpr u32 BOOL_TUNABLE = 0xB665CF39u;
constexpr u32 BOOL_TUNABLE_BIT = 0x8000000u;
constexpr u32 AIM_MOVE_X = 31, FREE_MOVE_X = 5, AIM_MOVE_Z = 30, FREE_MOVE_Z = 4, USE_CHANNEL = 15;
constexpr u32 USE_HELD = 0x4000, USE_HELD_BEFORE = 0x10000;
constexpr u32 DRIVING_COMPONENT = 0xE5E03916u;
constexpr VOff READ_CHANNEL = 16_vb;   // on the mapping: (channel) -> f0
constexpr VOff USE_PRESSED = 500_vb;   // (1)
constexpr Field<u32, 8> mapping_binding;  // 0: the input is not bound this frame
constexpr Field<u32, 56> speed_limit;     // u8 +0 on, f32 +44 the factor
constexpr Field<u8, 0> limit_on;
constexpr Field<float, 44> limit_factor;
constexpr Field<u32, 360> profile_key;
constexpr Field<u32, 80> active_component;  // of the component host
constexpr Field<u32, 36> component_id;
// The frame's words the runtime hooks know: the property table at +192.
constexpr u32 FRAME_SIZE = 1008, FRAME_TABLE = 192, FRAME_MOVE = 0, FRAME_MOVE_UNIT = 16;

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

float channel(CpuContext& ctx, u32 mapping, u32 c) { return gcall_virtual_f(ctx, mapping, READ_CHANNEL, c); }
bool aim_view(CpuContext& ctx, u32 self) { return gcall<entry::entity_part72_ready>(ctx, self) != 0; }
}  // namespace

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

// clang-format off
GUEST_REGION(soldier_control, 0x08A21984, 0x08A21A70, 0x08A21A7C, 0x08A21AF8, 0x08A21B38, 0x08A21BA4, 0x08A21DF8, 0x08A21E08, 0x08A21E24, 0x08A21E80, 0x08A22794, 0x08A2288C, 0x08A2295C, 0x08A22980, 0x08A229C4, 0x08A229F0, 0x08A22A24, 0x08A22A30, 0x08A22A80, 0x08A22A84, 0x08A22B88, 0x08A22BA4, 0x08A22C7C, 0x08A22CD0, 0x08A22CF0, 0x08A22D10, 0x08A22D38, 0x08A22D50, 0x08A22D68, 0x08A22E10, 0x08A22E38, 0x08A22EC8, 0x08A22F18, 0x08A22F1C, 0x08A22F30, 0x08A235A8, 0x08A237FC, 0x08A23D0C, 0x08A23EBC, 0x08A23EF8, 0x08A23F40) {
    // clang-format on
    using L = soldier_control_label;
    const L at = GUEST_LABEL(soldier_control);
    if (at != L::at_08A21984) {
        // Inside the frame: the frame's saved registers and scratch words are the image's own,
        // which this body does not reproduce.
        label_fatal(ctx, at);
        return;
    }
    const u32 self = ctx.a0();
    SavedRegs<R_S2, R_S5> keep(ctx);
    GuestFrame frame(ctx, FRAME_SIZE);
    ctx.r[R_S2] = self;

    // 1-2: the view, the tunables and the input; nothing more while the input is not bound.
    gcall<entry::control_view_select>(ctx, self);
    gcall<entry::soldier_refresh_control_tunables>(ctx, self);
    gcall<entry::control_input_poll>(ctx, self);
    const u32 mapping = get(self, controllable::input_mapping);
    if (get(mapping, mapping_binding) == 0) return;

    // 3-4: the player slot, and the property table of the slot's profile.
    [[maybe_unused]] const u32 slot = player_slot(ctx, self);
    const u32 table_word = frame.at(FRAME_TABLE);
    wr32(table_word, 0);
    gcall<entry::registry_find>(ctx, PROFILE_TYPE, gcall<entry::input_mapping_layout_name>(ctx, mapping, STORED_CHOICE), table_word);

    // 5-6.
    gcall<entry::soldier_random_tick>(ctx, self);
    gcall<entry::soldier_check_interaction_target>(ctx, self);
    const u32 active = get(get(self, controllable::components), active_component);
    [[maybe_unused]] const bool driving = active != 0 && get(active, component_id) == DRIVING_COMPONENT;

    // 7: the movement axes; none while the soldier has no health left.
    Vec3 move{0.0f, 0.0f, 0.0f};
    vec3_put(frame.at(FRAME_MOVE), move);
    if (get(controllable::model_base_of(self), mobj::level) <= 0.0f) return;  // the movement step is not built yet
    move.x = channel(ctx, mapping, aim_view(ctx, self) ? AIM_MOVE_X : FREE_MOVE_X);
    move.z = channel(ctx, mapping, aim_view(ctx, self) ? AIM_MOVE_Z : FREE_MOVE_Z);

    // 8: the carried items' speed, within the limit record's factor when it is on.
    const u32 limit = get(self, speed_limit);
    const bool limited = limit != 0 && get(limit, limit_on) != 0;
    for (float* c : {&move.x, &move.z}) {
        const float f = gcall_f<entry::carried_items_speed_factor>(ctx, get(self, carried_items));
        *c *= limited ? std::min(f, get(limit, limit_factor)) : f;
    }

    // 9-10: a full deflection is cut to unit length; no walking into the target ahead.
    const float len2 = dot3(move, move);
    if (len2 > entry::soldier_move_deadband.get()) {
        move = move * (1.0f / std::sqrt(len2));
        vec3_put(frame.at(FRAME_MOVE_UNIT), move);
    }
    if (gcall<entry::soldier_target_ahead>(ctx, self) != 0) move.z = std::min(move.z, 0.0f);
    vec3_put(frame.at(FRAME_MOVE), move);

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
    // The look, the action inputs and the movement application are not built yet: the frame
    // ends here.
}

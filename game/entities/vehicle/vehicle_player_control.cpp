// The pieces the ground vehicle's and the walker's player controls share.
#include "game/entities/vehicle/vehicle_player_control.h"
#include <cmath>
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"

namespace {
using controllable::control_flags;

constexpr VOff target_id = controllable::vslot::target_id;
constexpr VOff select_target = controllable::vslot::set_target;
constexpr VOff mapping_off_step = 624_vb;   // run while the mapping's flag is clear
constexpr Field<u32, 8> binding;            // of the mapping
constexpr Field<u32, 92> controller_slot;   // of the controlling player's object
constexpr u32 OWNER_CHOICE = 0xFFFFFFFFu;
constexpr u32 PROFILE_A = 0x96E2A18Cu, PROFILE_B = 0x3635E5EBu, PROFILE_C = 0x6EC4D342u;
// Room for two words; send_request puts the occupant's id in the second, at offset 4.
constexpr u32 LEAVE_PAYLOAD = 8;

// Returns the changed word and stores nothing, so the caller must write it back: flag(5, 4, false)
// gives 1.
u32 flag(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

// Slot 0 is the answer both when nobody controls the vehicle and when the controller's id is not
// in the table.
u32 player_slot(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    if (id == vctl::NO_OBJECT) return 0;
    const u32 p = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u);
    return p != 0 ? get(p, controller_slot) : 0u;
}

u32 layout_record(CpuContext& ctx, u32 mapping) {
    return gcall<entry::input_mapping_layout_name>(ctx, mapping, OWNER_CHOICE);
}
}  // namespace

float vctl::Channels::value(u32 channel) const { return gcall_virtual_f(ctx, mapping, imap::channel_value, channel); }

u32 vctl::mapping_binding(u32 mapping) { return get(mapping, binding); }

// The thresholds stay 0 unless the sign field is negative, and then any deflection counts. The
// comparison is strict and on the magnitude: with a threshold of 0.2, -0.25 is active and 0.2 is
// not.
bool vctl::sticks_active(CpuContext& ctx, u32 self) {
    const u32 mapping = get(self, controllable::input_mapping);
    if (mapping == 0) return false;
    float t0 = 0.0f, t1 = 0.0f;
    if (get(self, stick_threshold_sign) < 0.0f) {
        t0 = get(self, stick_threshold_0);
        t1 = get(self, stick_threshold_1);
    }
    const Channels in{ctx, mapping};
    return std::fabs(in.value(0)) > t0 || std::fabs(in.value(1)) > t1;
}

// Needs a mapping already in place, which control_setup sees to. The values are read again only
// when the layout record differs from the one remembered, so a call with an unchanged layout ends
// early.
void vctl::profile_reload(CpuContext& ctx, u32 self, const GuestVar<float>& default_a, const GuestVar<float>& default_b) {
    const u32 mapping = get(self, controllable::input_mapping);
    const u32 record = layout_record(ctx, mapping);
    if (static_cast<i32>(record) == get(self, profile_record)) return;
    u32 entry_found = 0;
    {
        GuestFrame frame(ctx, 4);
        // Cleared first, so a lookup that writes nothing leaves entry_found at 0.
        wr32(frame.at(0), 0u);
        gcall<entry::registry_find_typed>(ctx, LAYOUT_TYPE_HASH, record, frame.at(0));
        entry_found = rd32(frame.at(0));
    }
    set(self, profile_a, gcall_f<entry::param_get_float>(ctx, entry_found, PROFILE_A, default_a.get()));
    set(self, profile_b, gcall_f<entry::param_get_float>(ctx, entry_found, PROFILE_B, default_b.get()));
    set(self, profile_c, gcall_f<entry::param_get_float>(ctx, entry_found, PROFILE_C, 0.0f));
    set(self, profile_record, static_cast<i32>(record));
    // Runs after the new record is remembered, and also when the lookup left 0.
    gcall<entry::control_tunables_load>(ctx, self, entry_found);
}

void vctl::control_setup(CpuContext& ctx, u32 self, const GuestEntry& ctor, const GuestVar<float>& default_a,
                         const GuestVar<float>& default_b) {
    if (get(self, controllable::input_mapping) == 0) {
        // The slot is looked up only when the mapping is created; a later change of controller
        // does not rebuild an existing one.
        const u32 slot = player_slot(ctx, self);
        const u32 m = gcall<entry::cxx_operator_new>(ctx, imap::size);
        gcall_addr(ctx, guest_entry_address(ctor), m, slot);
        set(self, controllable::input_mapping, m);
    }
    profile_reload(ctx, self, default_a, default_b);
}

// Call once per frame, before target_actions. Held states of no, yes, yes give the pairs (held,
// was held) 0/0, 1/0, 1/1, so only the second frame counts as a new press; an extra call would
// lose it.
void vctl::target_button(u32 self, bool held) {
    u32 cf = get(self, control_flags);
    // The old held bit must move over before the new state replaces it.
    cf = flag(cf, TARGET_WAS_HELD, (cf & TARGET_HELD) != 0);
    set(self, control_flags, flag(cf, TARGET_HELD, held));
}

void vctl::target_actions(CpuContext& ctx, u32 self, const Channels& in, u32 hold_channel) {
    if (in.pressed(hold_channel)) gcall<entry::target_select>(ctx, self, 1u);
    // Read after the selection above, which may have changed the flags.
    const u32 cf = get(self, control_flags);
    const bool first_frame = (cf & TARGET_HELD) != 0 && (cf & TARGET_WAS_HELD) == 0;
    if (first_frame) {
        if (gcall_virtual(ctx, self, target_id) == NO_OBJECT) {
            gcall<entry::target_select>(ctx, self, 1u);
        } else if ((cf & TARGET_SEEN) == 0) {
            // Remembered because the selection may leave no target or one outside the view; either
            // way this one is put back. With TARGET_SEEN already set, a new press leaves the
            // current target alone.
            const u32 kept = gcall_virtual(ctx, self, target_id);
            gcall<entry::target_select>(ctx, self, 0u);
            if (gcall_virtual(ctx, self, target_id) == NO_OBJECT) {
                gcall_virtual(ctx, self, select_target, kept);
            } else {
                // Only the lowest bit of the answer counts.
                const bool seen = (gcall<entry::target_in_view_window>(ctx, self) & 1u) != 0;
                set(self, control_flags, flag(get(self, control_flags), TARGET_SEEN, seen));
                if (!seen) gcall_virtual(ctx, self, select_target, kept);
            }
        }
    }
    if (gcall<entry::input_mapping_flag>(ctx, self) == 0) gcall_virtual(ctx, self, mapping_off_step);
}

void vctl::send_request(CpuContext& ctx, u32 self, u16 kind) {
    const bool leave = kind == LEAVE_KIND;
    object_message_send(ctx, kind, leave ? LEAVE_PAYLOAD : 0u, 0u, controllable::id_base_of(self), controllable::id_of(self), [&](u32, u32 p) {
        // Other kinds are sent with an empty payload, so there is no room to write.
        if (leave) wr32(p + 4, get(self, vehicle::occupant_id));
    });
}

// The target button's bits in control_flags stay, so a button held throughout does not look newly
// pressed afterwards. The mapping and the loaded profile stay too.
void vctl::clear_inputs(u32 self) {
    set(self, view_axis_x, 0.0f);
    set(self, view_axis_y, 0.0f);
    set(self, aux_axis, 0.0f);
    set(self, move_axis, 0.0f);
    set(self, extra_axis, 0.0f);
    set(self, vehicle::flags, get(self, vehicle::flags) & ~CLEARED_FLAG);
    set(self, vehicle::flags_b, get(self, vehicle::flags_b) & ~(PRIMARY | SECONDARY));
}

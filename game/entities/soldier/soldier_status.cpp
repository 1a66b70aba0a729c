// Two status methods of the soldier: taking a new controller (the model fades in, the carried
// items learn their carrier, the item-use bits are dropped and the played-by-a-person bit is
// kept once set), and switching the aim view on or off in its view record.
#include "game/animation/skeletal/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u32 PERSON_CONTROLLED = 1u << 15;
constexpr u32 CONTROLLED_BITS = 0x30;  // of the control flags
constexpr VOff SWITCH_VIEW_TARGET = 352_vb, RENDER_SLOT = 480_vb;
constexpr Field<float, 104> view_near_zoom;
constexpr Field<float, 108> view_zoom;
constexpr Field<u32, 92> player_view_state;
constexpr u32 NO_OBJECT = 999;
}  // namespace

// a0 soldier, a1 controller object id; v0 whether a person has steered the soldier.
GUEST_REGION(soldier_set_controller, 0x08A251A8, 0x08A25214) {
    using L = soldier_set_controller_label;
    switch (const L at = GUEST_LABEL(soldier_set_controller)) {
    case L::at_08A251A8: break;
    case L::at_08A25214:  // with the flags read: the register that holds them is not named
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), controller = ctx.a1();
    if (const u32 instance = mobj::instance_of(self + MODEL_AT)) {
        const float shown = entry::soldier_controller_fade.get();
        set(self, controllable::fade, shown);
        gcall<entry::model_instance_set_f152>(ctx, instance, 1u, shown);
    }
    gcall<entry::controllable_set_controller>(ctx, self, controller);
    if (const u32 record = get(self, carried_items)) gcall<entry::carried_items_set_carrier>(ctx, record, self);
    const u32 s = get(self, state_flags);
    const bool person = (get(self, controllable::control_flags) & CONTROLLED_BITS) != 0 || (s & PERSON_CONTROLLED) != 0;
    set(self, state_flags, (s & ~(PRIMARY_ITEM | SECONDARY_ITEM | PERSON_CONTROLLED)) | (person ? PERSON_CONTROLLED : 0u));
    set(self, primary_delay, 0.0f);
    ctx.v0() = person ? 1u : 0u;
}

// a0 soldier, a1 on (low byte): a change of the aim view drops the view's target; the view record
// takes the state, and turned off its two zooms go back to the default; a soldier steered here
// tells its player's render slot.
GUEST_REGION(soldier_set_aim_record_state, 0x08A250B4, 0x08A2510C, 0x08A25120) {
    using L = soldier_set_aim_record_state_label;
    switch (const L at = GUEST_LABEL(soldier_set_aim_record_state)) {
    case L::at_08A250B4: break;
    case L::at_08A25120:  // the return
        return;
    case L::at_08A2510C:  // the record's part: what its registers hold is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const u32 byte = ctx.a1() & 0xFFu;
    const bool on = byte != 0;
    // The byte as given is compared with the view's state.
    if (byte != gcall<entry::entity_part72_ready>(ctx, self)) gcall_virtual(ctx, self, SWITCH_VIEW_TARGET, NO_OBJECT);
    if (const u32 view = get(self, controllable::view_object)) {
        gcall<entry::camera_set_mode>(ctx, view, on ? 1u : 0u);
        if (!on) {
            const float zoom = entry::soldier_aim_off_zoom.get();
            set(view, view_zoom, zoom);
            set(view, view_near_zoom, zoom);
        }
    }
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) == 0) return;
    const u32 id = gcall_virtual(ctx, self, controllable::vslot::controller_id);
    if (const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u)) {
        const u32 slot = gcall_virtual(ctx, self, RENDER_SLOT);
        gcall<entry::render_slot_state_set>(ctx, slot, get(player, player_view_state));
    }
}

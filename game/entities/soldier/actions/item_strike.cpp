// The strike every soldier owns: offered while its selected item allows it, it always plays the
// plain strike clip without looking for a target and is otherwise the targeted strike. The
// strikes' query of the held item's float is here too.
#include "game/engine/engine.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/logic/pool/node_pool.h"

namespace sa = soldier_action;
namespace ca = combat_action;

namespace {
constexpr u32 COMPONENT_ID = 0xF56887F6u;
constexpr u32 PLAIN_STRIKE = 46;
[[maybe_unused]] constexpr VOff HELD_ITEM = 472_vb;
constexpr VOff STRIKE_BLOCKED = 644_vb;  // on the soldier: () -> non-zero refuses the strike
constexpr VOff ANNOUNCE = 28_vb;         // on the component: () tells the others it started
constexpr u32 STATE_ARMED = 0x4;         // state_flags: the soldier may strike
constexpr u32 ITEM_STRIKES = 1u << 19;   // the selected item's flags +520
constexpr Field<u32, 520> item_flags;
constexpr Field<u32, 388> item_strike_record;  // its word +4 must be set

bool can_start(CpuContext& ctx, u32 c) {
    const u32 s = ca::live_soldier(c);
    if (s == 0 || gcall_virtual(ctx, s, STRIKE_BLOCKED) != 0 || gcall<entry::entity_usable_check>(ctx, s) == 0) return false;
    if ((get(s, soldier::state_flags) & STATE_ARMED) == 0) return false;
    // The current item's test answers 0 only for an item that carries the strike bit; any other
    // answer (no item, or the bit clear) refuses.
    if (gcall<entry::soldier_item_held_back>(ctx, s) != 0) return false;
    const u32 holder = get(s, soldier::carried_items);
    if (holder == 0) return false;
    const u32 item = rd32(holder + soldier::items::primary + 4 * get(holder, soldier::items::current_primary));
    if (item == 0 || (get(item, item_flags) & ITEM_STRIKES) == 0) return false;
    const u32 p = get(item, item_strike_record);
    return p != 0 && rd32(p + 4) != 0;
}
}  // namespace

// a0 block (240 bytes), a1 the owning component set.
GUEST_FUNCTION(item_strike_init, 0x08A37628) {
    const u32 c = ctx.a0();
    gcall<entry::targeted_strike_init>(ctx, c, ctx.a1(), COMPONENT_ID);
    set(c, sa::vtable, u32{entry::item_strike_vtable});
    set(c, sa::flags, get(c, sa::flags) | ca::STRIKE_FLAG);
}

// a0 component; v0 1 when the soldier may strike with the item it has selected.
GUEST_FUNCTION(item_strike_can_start, 0x08A376CC) { ctx.v0() = can_start(ctx, ctx.a0()) ? 1u : 0u; }

// a0 component, a1 start request or 0; v0 1 once it has begun, 0 otherwise. A soldier steered
// here announces the start.
GUEST_FUNCTION(item_strike_start, 0x08A377B8) {
    const u32 c = ctx.a0(), request = ctx.a1();
    set(c, ca::direction_x, 0.0f);
    set(c, ca::direction_z, entry::item_strike_forward.get());
    set(c, sa::anim_key, 0u);
    set(c, ca::facing_taken, u8{0});
    set(c, ca::hit_done, u8{0});
    const u32 s = ca::live_soldier(c);
    const u32 table = s != 0 ? gcall_virtual(ctx, s, soldier::vslot::anim_table) : 0u;
    if (table == 0) return void(ctx.v0() = 0);
    set(c, sa::anim_key, ca::anim_key(ctx, s, table, PLAIN_STRIKE));
    set(c, sa::flags, get(c, sa::flags) & ~ca::DIRECTIONAL);
    set(c, ca::slot, PLAIN_STRIKE);
    if (gcall<entry::combat_action_begin>(ctx, c, request) == 0) return void(ctx.v0() = 0);
    const u32 now = ca::live_soldier(c);
    if (now != 0 && (get(now, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) gcall_virtual(ctx, c, ANNOUNCE);
    ctx.v0() = 1;
}

// f12 value; v0 1 inside the item strike's closed range, 0 below or above it.
GUEST_FUNCTION(item_strike_value_in_range, 0x08A37978) {
    const float v = ctx.getf(12);
    ctx.v0() = entry::item_strike_low.get() > v || v > entry::item_strike_high.get() ? 0u : 1u;
}

// a0 component; f0 the held item's strike float, the strike's own default without an item.
GUEST_FUNCTION(item_strike_item_float, 0x08A379B0) {
    ctx.setf(0, ca::held_item_float(ctx, ctx.a0(), entry::item_strike_float_default.get()));
}

// The colour constants of this file.
GUEST_STATIC_INIT(colour_constants_init_b, 0x08A37A4C, 0x08A37B0C, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_b, entry::combat_colour_scale_b);
}

// Received soldier state records applied to the soldier they describe: everything to a soldier
// another machine steers, only the tunables, the prop, the effects and the targets to one this
// machine steers, and the equipment part of the long record.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"

using namespace soldier;

namespace {

constexpr VOff TAKES_STATE = 12_vb;        // () -> 0: the record is ignored
constexpr VOff FORCE_ITEM = 500_vb;        // (1)
constexpr VOff SET_EFFECTS = 684_vb;       // (mask)
constexpr u32 FLIGHT_ID = 0x9A450832u;
constexpr Field<float, 172> flight_level_of;  // in the flight action
constexpr Field<u32, 4> request_id;           // in a start request
constexpr u32 REQUEST_SIZE = 48;
constexpr u32 HIT_REACTION_BASE = 23;
constexpr u32 NO_ID = 999, TARGET_GROUND = 20;
constexpr Field<u32, 580> tunable_580;
constexpr Field<u32, 584> tunable_584;
constexpr Field<u32, 588> tunable_588;
constexpr Field<u32, 592> tunable_592;
constexpr Field<u32, 636> selection_word;

bool bit(u32 word, u32 n) { return ((word >> n) & 1u) != 0; }
u32 with_bit(u32 word, u32 n, bool on) { return on ? word | (1u << n) : word & ~(1u << n); }

// The tunables, the prop and the effect mask: what every soldier takes from a record.
void apply_shared(CpuContext& ctx, u32 r, u32 s) {
    set(s, tunable_584, rd32(soldier_state::value_a.at(r)));
    set(s, tunable_588, rd32(soldier_state::value_b.at(r)));
    set(s, tunable_580, rd32(soldier_state::value_c.at(r)));
    set(s, tunable_592, rd32(soldier_state::value_d.at(r)));
    if ((get(r, soldier_state::base_word) & soldier_state::KEEP_PROP) == 0)
        gcall<entry::soldier_set_prop_model>(ctx, s, get(r, soldier_state::prop));
    gcall_virtual(ctx, s, SET_EFFECTS, get(r, soldier_state::effect_mask));
}

void apply_flight(CpuContext& ctx, u32 r, u32 s) {
    const u32 holder = get(s, controllable::components);
    if (holder == 0) return;
    if (const u32 c = get(holder, compholder::current)) {
        if (get(c, action_comp::id) == FLIGHT_ID) set(c, flight_level_of, get(r, soldier_state::flight_level));
        return;
    }
    if (!bit(get(r, soldier_state::flags), 5)) return;
    GuestFrame frame(ctx, REQUEST_SIZE);
    guest_fill(frame.base(), 0, REQUEST_SIZE);
    set(frame.base(), request_id, FLIGHT_ID);
    gcall<entry::component_holder_switch_to_id>(ctx, holder, FLIGHT_ID, frame.base());
}

void apply_remote(CpuContext& ctx, u32 r, u32 s, float time) {
    if (gcall_virtual(ctx, s, TAKES_STATE) == 0) return;
    gcall<entry::controllable_net_apply>(ctx, r, s, time);
    const u32 b = get(r, soldier_state::flags);
    u32 st = get(s, state_flags);
    st = with_bit(with_bit(with_bit(st, 10, bit(b, 5)), 9, bit(b, 4)), 12, bit(b, 6));
    set(s, state_flags, st);
    if (const u32 hit = get(r, soldier_state::hit_reaction)) gcall<entry::soldier_play_oneshot>(ctx, s, hit + HIT_REACTION_BASE);
    apply_flight(ctx, r, s);
    gcall<entry::soldier_weapon_request>(ctx, s, bit(b, 8) ? 1u : 0u);
    st = get(s, state_flags);
    st = with_bit(with_bit(with_bit(with_bit(st, 0, bit(b, 0)), 2, bit(b, 1)), 3, bit(b, 2)), 4, bit(b, 3));
    set(s, state_flags, st);
    apply_shared(ctx, r, s);
    gcall<entry::soldier_set_last_primary_slot>(ctx, s, u32{get(r, soldier_state::first_choice)});
    gcall<entry::soldier_set_last_secondary_slot>(ctx, s, u32{get(r, soldier_state::second_choice)});
    set(s, state_flags, with_bit(get(s, state_flags), 25, bit(b, 9)));
    if (bit(b, 7)) gcall_virtual(ctx, s, FORCE_ITEM, 1u);
    gcall<entry::soldier_weapon_request>(ctx, s, bit(b, 8) ? 1u : 0u);
}

void apply_local(CpuContext& ctx, u32 r, u32 s, float time) {
    if (gcall_virtual(ctx, s, TAKES_STATE) == 0) return;
    gcall<entry::controllable_net_apply_local>(ctx, r, s, time);
    apply_shared(ctx, r, s);
    set(s, selection_word, get(r, soldier_state::selection));
    set(s, id640, NO_ID);
    set(s, id644, NO_ID);
    const u32 t = get(r, soldier_state::target);
    if (t == NO_ID) return;
    if (t == TARGET_GROUND) return set(s, id644, TARGET_GROUND);
    const u32 b = get(r, soldier_state::flags);
    if (id_table_find(entry::objective_view_table, t, true, Flavour::id_vbase) != 0 && !bit(b, 5) && !bit(b, 4))
        return set(s, id644, t);
    if (id_table_find(entry::vehicle_state_table, t, false, Flavour::id_vbase) != 0) set(s, id640, t);
}
}  // namespace

// a0 record, a1 soldier steered elsewhere, f12 the time the controllable part takes.
GUEST_FUNCTION(soldier_state_apply_remote, 0x08A45228) { apply_remote(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 record, a1 soldier steered here, f12 as above.
GUEST_FUNCTION(soldier_state_apply_local, 0x08A45458) { apply_local(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 long record, a1 soldier: its equipment and the extra flag.
GUEST_FUNCTION(soldier_state_apply_full, 0x08A459A0) {
    const u32 r = ctx.a0(), s = ctx.a1();
    gcall<entry::soldier_apply_equipment>(ctx, s, r + soldier_state::equipment);
    set(s, unhide_request, static_cast<u8>(get(r, soldier_state::linked) & 1u));
}

// The one-line methods that the starfighter's class and its companion's class keep in their
// declarations and reach only through their class tables: fixed answers, fixed float values,
// the first weapon of either group, single flag bits and the crewed test. Where the class
// table holds them, and so at which addresses, is not known yet.
//
// Two of the fixed float values are the class-table methods `flyer_const_a` and `flyer_const_b`
// (the HUD notice's file); the methods below give the other eleven.
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/entities/vehicle/vehicle_base.h"

namespace {
constexpr u32 FLAG_BIT0 = 1u << 0, FLAG_BIT5 = 1u << 5;
constexpr u32 REPLICATED_BIT8 = 1u << 8;
constexpr u32 COMPANION_BIT20 = 1u << 20;
constexpr u32 NOBODY = 999;

u32 bit(u32 word, u32 mask) { return (word & mask) != 0 ? 1u : 0u; }
}  // namespace

// ---- Fixed answers (a0 the object) --------------------------------------------------------------
// Five methods of the two classes answer true, three false, four do nothing; one gives back the
// word it is handed (a1).
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_method_true) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_method_false) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_method_nothing) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_method_same) { ctx.v0() = ctx.a1(); }

// ---- Fixed float values (f0), each its own image constant ---------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_c) { ctx.setf(0, entry::flyer_const_c_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_d) { ctx.setf(0, entry::flyer_const_d_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_e) { ctx.setf(0, entry::flyer_const_e_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_f) { ctx.setf(0, entry::flyer_const_f_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_g) { ctx.setf(0, entry::flyer_const_g_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_h) { ctx.setf(0, entry::flyer_const_h_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_i) { ctx.setf(0, entry::flyer_const_i_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_j) { ctx.setf(0, entry::flyer_const_j_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_k) { ctx.setf(0, entry::flyer_const_k_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_l) { ctx.setf(0, entry::flyer_const_l_value.get()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_const_m) { ctx.setf(0, entry::flyer_const_m_value.get()); }

// ---- The starfighter's words (a0 the starfighter) -----------------------------------------------
// v0 the first slot of the first weapon group (three methods share this body) or of the second.
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_first_weapon_0) { ctx.v0() = rd32(ctx.a0() + vehicle::weapons_0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_first_weapon_1) { ctx.v0() = rd32(ctx.a0() + vehicle::weapons_1); }
// v0 one bit of the starfighter's own flag word, or of the vehicle's network-copied word.
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_flag_bit0) { ctx.v0() = bit(get(ctx.a0(), flyer::flags), FLAG_BIT0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_flag_bit5) { ctx.v0() = bit(get(ctx.a0(), flyer::flags), FLAG_BIT5); }
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_replicated_bit10) {
    ctx.v0() = bit(get(ctx.a0(), vehicle::flags_c), flyer::VEHICLE_C_BIT10);
}
// v0 1 while somebody is aboard, or while the network-copied word's bit 8 is set.
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_crewed) {
    const u32 self = ctx.a0();
    ctx.v0() = get(self, vehicle::occupant_id) != NOBODY || (get(self, vehicle::flags_c) & REPLICATED_BIT8) != 0 ? 1u : 0u;
}

// ---- The companion's word (a0 the companion) ----------------------------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(flyer_companion_kind_bit20) {
    ctx.v0() = bit(get(ctx.a0(), flyer_companion::spawn_flags), COMPANION_BIT20);
}

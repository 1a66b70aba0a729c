// The soldier's stance answers: the stance index that picks a row of its animation table (from
// the current item on the default table, else from the class and the crouch and edge bits),
// whether a stance lets idle fidgets play, and whether the soldier stands on the ground, with a
// grace time after its body last touched.
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/objects/entries.h"
#include "game/toolkit/case_table.h"

using namespace soldier;

namespace {
constexpr VOff CURRENT_ITEM = 472_vb;
constexpr Field<u32, 92> default_anims;  // the default animation table
constexpr Field<u32, 520> item_flags;
constexpr u32 IDLE_STANCES = 11;
constexpr u32 REMOTE_GROUNDED = 1u << 25;
constexpr u32 CLASS_A = 0xC51C7177u, CLASS_B = 0xEC9419D1u;

u32 item_bits(CpuContext& ctx, u32 self) {
    const u32 item = gcall_virtual(ctx, self, CURRENT_ITEM);
    return item != 0 ? get(item, item_flags) : 0u;
}

u32 stance_index(CpuContext& ctx, u32 self) {
    const u32 f = get(self, state_flags);
    const u32 b0 = f & 1u, b4 = (f >> 4) & 1u;
    const u32 s = (f & (STANCE | 0x4000u)) == STANCE ? 1u : 0u;  // in the stance, not being reset
    const u32 table = gcall_virtual(ctx, self, vslot::anim_table);
    if (table == get(self, default_anims)) {
        // Each test asks for the current item again.
        if ((item_bits(ctx, self) & ((1u << 20) | (1u << 23))) != 0) return b4;
        if ((item_bits(ctx, self) & ((1u << 21) | (1u << 24))) != 0) return b4 != 0 ? 3u : 2u;
        if ((item_bits(ctx, self) & (1u << 22)) != 0) return b4 != 0 ? 5u : 4u;
        return b4;
    }
    const u32 cls = get(self, controllable::word200);
    const u32 base = cls == CLASS_A ? 0u : cls == CLASS_B ? 8u : 4u;
    return base + 2 * b0 + s;
}
}  // namespace

// a0 soldier; v0 the stance index, 0 to 11.
GUEST_REGION(soldier_stance_index, 0x08A25A8C, 0x08A25AF4, 0x08A25AF8, 0x08A25BF4) {
    using L = soldier_stance_index_label;
    switch (const L at = GUEST_LABEL(soldier_stance_index)) {
    case L::at_08A25A8C: break;
    case L::at_08A25AF8:  // the return: v0 holds the index
        return;
    case L::at_08A25AF4:
    case L::at_08A25BF4:  // the two choices: which register holds the flag word there is not known
        label_fatal(ctx, at);
    }
    ctx.v0() = stance_index(ctx, ctx.a0());
}

// a0 soldier, a1 stance index; v0 1 when idle fidgets may play in it. The image's table names,
// for each of the eleven stances, the code that answers; it is reached with the registers as
// they are.
GUEST_REGION(stance_allows_idle, 0x08A25C48, 0x08A25C6C) {
    using L = stance_allows_idle_label;
    switch (GUEST_LABEL(stance_allows_idle)) {
    case L::at_08A25C48: break;
    case L::at_08A25C6C:  // the answer "yes" that the table names
        return void(ctx.v0() = 1);
    }
    const u32 i = ctx.a1();
    if (i >= IDLE_STANCES) return void(ctx.v0() = 0);
    gcall_case(ctx, entry::stance_idle_answers, i, "stance_allows_idle", ctx.a0(), i);
}

// a0 soldier; v0 1 while it stands on the ground or touched it within the grace time. A remote
// soldier tests its body only while some view is near it (or its flag says it is grounded).
GUEST_REGION(soldier_on_ground, 0x08A2617C, 0x08A261B0, 0x08A261C4) {
    using L = soldier_on_ground_label;
    switch (const L at = GUEST_LABEL(soldier_on_ground)) {
    case L::at_08A2617C: break;
    case L::at_08A261B0:
    case L::at_08A261C4:  // inside the test: what the registers carry there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    const bool local = (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0;
    const float grace = local ? entry::soldier_ground_grace_local.get() : entry::soldier_ground_grace_remote.get();
    bool g = (get(self, state_flags) & REMOTE_GROUNDED) != 0;
    if (local) {
        g = gcall<entry::world_object_body_test>(ctx, self) != 0;
    } else if (!g) {
        const u32 p = gcall_virtual(ctx, self, controllable::vslot::position);
        if (gcall<entry::view_point_within_range>(ctx, p, 1u, entry::soldier_ground_view_range.get()) != 0)
            g = gcall<entry::world_object_body_test>(ctx, self) != 0;
    }
    ctx.v0() = g || get(self, body_test_age) < grace ? 1u : 0u;
}

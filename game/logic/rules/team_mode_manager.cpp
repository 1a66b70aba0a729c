// The team-mode manager (game types 1 to 3): built and torn down in place inside the rules node.
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/rules/rules_node.h"

namespace {
using namespace team_mode;
constexpr u32 NO_ID = 999;

void reset_ids(u32 m) {
    for (u32 i = 0; i < IDS; ++i) wr32(m + other_holdable.offset + 4 * i, NO_ID);
}
void reset_vectors(u32 m) {
    for (u32 i = 0; i < POSITIONS; ++i) vec3_copy(m + other_holdable_pos + 12 * i, entry::vec3_zero);
}
void teardown(CpuContext& ctx, u32 m) {
    set(m, manager::vtable, u32{entry::team_mode_manager_vtable});
    gcall<entry::manager_dtor_a>(ctx, m);
}
}  // namespace

// a0 manager.
GUEST_FUNCTION_DIRECT(team_mode_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::team_mode_manager_vtable});
    reset_vectors(m);
    reset_ids(m);
    set(m, other_held_by_us, u8{0});
    set(m, own_held_by_us, u8{0});
    set(m, holders_changed, u8{0});
    set(m, replan_timer, 0.0f);
}

// a0 manager: its own table, then the base's; the deleting form frees the storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_manager_delete) {
    teardown(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// The game type 4 manager: it keeps its side's member count and offers the free members a place
// every frame while the mode flags ask for it, and runs a repeating timer once its side has a
// group and an opponent. Every instance sits on the file's instance list.
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/managers/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/rules/entries.h"
#include "game/logic/rules/game_type_managers.h"
#include "game/engine/entries.h"
#include "game/math/dlist.h"

namespace {
constexpr u32 MODE_SERVED = 2;   // the team bit it serves, and the mode flag of its steps
constexpr u32 CAPACITY_MAX = 16;
constexpr Field<float, 220> timer;
constexpr Field<u32, 224> capacity;
constexpr Field<u32, 228> array;  // guest array, 0 = none
constexpr u32 SIZE = 232;
static_assert(fields_fit(SIZE, timer, capacity, array) && manager::size == 220);

bool mode_served(CpuContext& ctx) { return (gcall<entry::mode_flags_get>(ctx) & MODE_SERVED) != 0; }
void teardown(CpuContext& ctx, u32 m) {
    set(m, manager::vtable, u32{entry::game_type4_manager_vtable});
    if (const u32 a = get(m, array)) gcall<entry::cxx_operator_delete_array>(ctx, a);
    game_type_manager_teardown(ctx, m, entry::game_type4_manager_vtable, entry::game_type4_instances);
}
}  // namespace

// a0 manager (in place inside the rules node).
GUEST_FUNCTION_DIRECT(game_type4_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::game_type4_manager_vtable});
    set(m, timer, 0.0f);
    const u32 limit = gcall<entry::session_count_limit_get>(ctx);
    set(m, capacity, limit <= CAPACITY_MAX ? limit : CAPACITY_MAX);
    set(m, array, 0u);
    gcall<entry::dlist_insert>(ctx, u32{entry::game_type4_instances}, m, 1u);
}

// a0 manager: off the instance list, its own table, then the base's; the deleting form frees the
// storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type4_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type4_manager_delete) {
    teardown(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// a0 manager, a1 owner (the LogicRoot): without an owner it stays inactive.
GUEST_FUNCTION_DIRECT(game_type4_manager_start) { game_type_manager_start(ctx, ctx.a0(), ctx.a1(), MODE_SERVED); }

// a0 manager: the side's members counted and, with a Controller, the free ones offered a place.
GUEST_FUNCTION_DIRECT(game_type4_manager_count_step) {
    const u32 m = ctx.a0();
    if (!mode_served(ctx)) return;
    gcall<entry::manager_count_available>(ctx, m);
    if (get(m, manager::commander) != 0) gcall<entry::manager_offer_idle>(ctx, m);
}

// a0 manager; v0 = 1 when the timer reached its period (and starts over), else 0 and it stays.
GUEST_FUNCTION_DIRECT(game_type4_timer_elapsed) {
    const u32 m = ctx.a0();
    if (get(m, timer) >= entry::game_type4_period.get()) {
        set(m, timer, 0.0f);
        ctx.v0() = 1;
    } else {
        ctx.v0() = 0;
    }
}

// a0 manager; v0 = 1 when the timer wrapped in this call. It runs on while the side has no group
// or no opponent is known, and may wrap only once both exist.
GUEST_FUNCTION_DIRECT(game_type4_manager_timer_step) {
    const u32 m = ctx.a0();
    const auto wrapped = [&]() {
        if (!mode_served(ctx)) return 0u;
        set(m, timer, get(m, timer) + entry::game_delta.get());
        const u32 c = get(m, manager::commander);
        if (c == 0 || get(c, team_commander::squad_count) == 0 || get(m, manager::opponent) == 0) return 0u;
        return gcall<entry::game_type4_timer_elapsed>(ctx, m);
    };
    ctx.v0() = wrapped();
}

// The instance list starts empty; at the end the nodes still on it are freed.
GUEST_STATIC_INIT(game_type4_statics) {
    const u32 list = entry::game_type4_instances;
    if (construct) dlist_init(list, 0, 0);
    else dlist_free_all(ctx, list);
}

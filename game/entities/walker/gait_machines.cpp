// The walker's gait machines: the base record and its queries, and the five classes that differ
// in the states they enter (with the clip each state plays), the state that follows each one
// when its clip ends, and how walk, stand and turn requests map onto the next state. A request
// only leaves a pending state; the walker's step takes it at rest at once and otherwise when the
// current clip has finished.
#include <initializer_list>
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/libcxx/cxx_new.h"

using namespace walker::gait;

namespace {
constexpr i8 REFUSED = -1;

// One class's states: how many numbers it knows, the clip of each state it enters (REFUSED for
// the others) and each state's successor once its clip ends.
struct GaitClass {
    u32 count;
    i8 clip[10];
    i8 after[10];
    bool death_on_final;   // entering state 7 marks the death (class 1)
};
constexpr GaitClass CLASS_1{8, {0, 3, 1, 4, 5, 6, 7, 2}, {0, 5, 2, 0, 0, 6, 5, 7}, true};
constexpr GaitClass CLASS_2{10, {0, 3, REFUSED, 4, REFUSED, 1, 1, 2, 5, 6}, {0, 5, 0, 0, 0, 6, 5, 7, 0, 0}, false};
constexpr GaitClass CLASS_3{10, {0, 3, 1, 4, 5, 6, 7, 2, 8, 9}, {0, 5, 2, 0, 0, 6, 5, 7, 0, 0}, false};
constexpr GaitClass CLASS_5{10, {0, REFUSED, REFUSED, REFUSED, REFUSED, 1, 1, 2, 5, 6}, {0, 0, 0, 0, 0, 6, 5, 7, 0, 0}, false};
// Class 4 behaves as class 2 throughout.

i32 state_of(u32 m) { return get(m, state); }
void request(u32 m, i32 s) { set(m, pending_state, s); }
bool in(i32 s, std::initializer_list<i32> set_of) {
    for (const i32 v : set_of)
        if (s == v) return true;
    return false;
}
bool flag_arg(u32 a) { return (a & 0xFFu) != 0; }

u32 enter(u32 m, i32 s, const GaitClass& k) {
    if (s == state_of(m)) return 1;
    if (s < 0 || static_cast<u32>(s) >= k.count || k.clip[s] == REFUSED) return 0;
    set(m, state, s);
    set(m, anim_index, static_cast<i32>(k.clip[s]));
    set(m, idle_anim, u8{s == REST ? u8{1} : u8{0}});
    if (k.death_on_final && s == FINAL) set(m, death_requested, u8{1});
    return 1;
}

i32 next(CpuContext& ctx, u32 m, bool finished, const GaitClass& k) {
    if (k.death_on_final && finished && get(m, death_requested) != 0) set(m, death_requested, u8{0});
    const i32 s = state_of(m);
    if (gcall_virtual(ctx, m, vslot::can_interrupt) == 0 && !finished) return s;
    if (const i32 p = get(m, pending_state); p != NONE) {
        request(m, NONE);
        return p;
    }
    if (s < 0 || static_cast<u32>(s) >= k.count) return REST;
    if (k.death_on_final && s == REST && get(m, death_requested) != 0) return FINAL;
    return k.after[s];
}

void init(CpuContext& ctx, u32 m, u32 owner_walker, u32 table) {
    gcall<entry::gait_machine_init>(ctx, m, owner_walker);
    set(m, vtable, table);
}

void destroy(CpuContext& ctx, u32 m, u32 table) {
    set(m, vtable, table);
    gcall<entry::fsm_base_dtor>(ctx, m);
}
void destroy_and_free(CpuContext& ctx, u32 m, const GuestEntry& dtor) {
    gcall_addr(ctx, guest_entry_address(dtor), m);
    gcall<entry::cxx_operator_delete>(ctx, m);
}
}  // namespace

// ---- The base -------------------------------------------------------------------------------------
// a0 machine, a1 owning walker: no state, nothing pending, clip 0, every flag clear.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_init) {
    const u32 m = ctx.a0();
    set(m, owner, ctx.a1());
    set(m, state, NONE);
    set(m, pending_state, NONE);
    set(m, anim_index, 0);
    set(m, idle_anim, u8{0});
    set(m, death_requested, u8{0});
    set(m, backward, u8{0});
    set(m, running, u8{0});
    set(m, aux_flag, u8{0});
}
// a0 machine. The base part owns nothing.
GUEST_FUNCTION_DIRECT(fsm_base_dtor) {}

// a0 machine; v0 the answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_state_not7) { ctx.v0() = state_of(ctx.a0()) != FINAL ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_state_is0) { ctx.v0() = state_of(ctx.a0()) == REST ? 1u : 0u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_state_active) {
    const i32 s = state_of(ctx.a0());
    ctx.v0() = s != REST && s != FINAL ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_aux_flag_get) { ctx.v0() = get(ctx.a0(), aux_flag); }
// a0 machine, a1 low byte the flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_aux_flag_set) { set(ctx.a0(), aux_flag, static_cast<u8>(ctx.a1())); }

// a0 machine: never busy.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_is_busy) { ctx.v0() = 0; }
// a0 machine: a request the class ignores, and the step out of a state, which does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_ignore) {}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_leave_state) {}

// a0 machine: first the class's stand request, then the death overrides it.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_die) {
    const u32 m = ctx.a0();
    gcall_virtual(ctx, m, vslot::stand);
    request(m, FINAL);
    set(m, death_requested, u8{1});
}

// a0 machine, a1 low byte clip finished; v0 1 when the state changed (also when the new state
// was refused: the walker then replays what it had).
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_step) {
    const u32 m = ctx.a0();
    const i32 s = static_cast<i32>(gcall_virtual(ctx, m, vslot::next_state, ctx.a1() & 0xFFu));
    if (s == state_of(m)) {
        ctx.v0() = 0;
        return;
    }
    gcall_virtual(ctx, m, vslot::leave_state);
    gcall_virtual(ctx, m, vslot::enter_state, static_cast<u32>(s));
    ctx.v0() = 1;
}

// The turn requests of classes 2 to 5: from rest or the other turn.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_turn_negative) {
    const u32 m = ctx.a0();
    if (in(state_of(m), {0, 9})) request(m, 8);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine_turn_positive) {
    const u32 m = ctx.a0();
    if (in(state_of(m), {0, 8})) request(m, 9);
}

// ---- Walk and stand (a0 machine; walk a1 low byte: backward) ----------------------------------------
// Classes 1 and 3: a backward walk only drops the backward flag.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_walk) {
    const u32 m = ctx.a0();
    if (flag_arg(ctx.a1())) {
        set(m, backward, u8{0});
        return;
    }
    if (in(state_of(m), {0, 3, 4})) request(m, 1);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_stand) {
    const u32 m = ctx.a0();
    if (gcall_virtual(ctx, m, vslot::is_busy) != 0) return;
    const i32 s = state_of(m);
    if (s == 5) request(m, 4);
    else if (in(s, {1, 6})) request(m, 3);
}
// Classes 2 and 4: a backward walk starts straight in the walk pair.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_walk) {
    const u32 m = ctx.a0();
    const bool back = flag_arg(ctx.a1());
    set(m, backward, u8{back ? u8{1} : u8{0}});
    if (in(state_of(m), {0, 3})) request(m, back ? 5 : 1);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_stand) {
    const u32 m = ctx.a0();
    if (in(state_of(m), {1, 5, 6})) request(m, 3);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_stand) {
    const u32 m = ctx.a0();
    const i32 s = state_of(m);
    if (s == 5) request(m, 4);
    else if (in(s, {1, 6})) request(m, 3);
}
// Class 5 walks in the pair alone and stops straight to rest.
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_walk) {
    const u32 m = ctx.a0();
    if (state_of(m) == REST) request(m, 5);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_stand) {
    const u32 m = ctx.a0();
    if (in(state_of(m), {5, 6})) request(m, REST);
}

// ---- Entering and choosing states (a0 machine; a1 the state, or the low byte clip finished) --------
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_enter_state) { ctx.v0() = enter(ctx.a0(), static_cast<i32>(ctx.a1()), CLASS_1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_enter_state) { ctx.v0() = enter(ctx.a0(), static_cast<i32>(ctx.a1()), CLASS_2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_enter_state) { ctx.v0() = enter(ctx.a0(), static_cast<i32>(ctx.a1()), CLASS_3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_enter_state) { ctx.v0() = enter(ctx.a0(), static_cast<i32>(ctx.a1()), CLASS_5); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_next_state) {
    ctx.v0() = static_cast<u32>(next(ctx, ctx.a0(), flag_arg(ctx.a1()), CLASS_1));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_next_state) {
    ctx.v0() = static_cast<u32>(next(ctx, ctx.a0(), flag_arg(ctx.a1()), CLASS_2));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_next_state) {
    ctx.v0() = static_cast<u32>(next(ctx, ctx.a0(), flag_arg(ctx.a1()), CLASS_3));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_next_state) {
    ctx.v0() = static_cast<u32>(next(ctx, ctx.a0(), flag_arg(ctx.a1()), CLASS_5));
}

// ---- Construction and destruction (a0 machine; the constructors' a1 the owning walker) --------------
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_init) { init(ctx, ctx.a0(), ctx.a1(), entry::gait_machine1_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_init) { init(ctx, ctx.a0(), ctx.a1(), entry::gait_machine2_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_init) { init(ctx, ctx.a0(), ctx.a1(), entry::gait_machine3_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine4_init) { init(ctx, ctx.a0(), ctx.a1(), entry::gait_machine4_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_init) { init(ctx, ctx.a0(), ctx.a1(), entry::gait_machine5_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_dtor) { destroy(ctx, ctx.a0(), entry::gait_machine1_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_dtor) { destroy(ctx, ctx.a0(), entry::gait_machine2_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_dtor) { destroy(ctx, ctx.a0(), entry::gait_machine3_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine4_dtor) { destroy(ctx, ctx.a0(), entry::gait_machine4_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_dtor) { destroy(ctx, ctx.a0(), entry::gait_machine5_vtable); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine1_delete) { destroy_and_free(ctx, ctx.a0(), entry::gait_machine1_dtor); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine2_delete) { destroy_and_free(ctx, ctx.a0(), entry::gait_machine2_dtor); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine3_delete) { destroy_and_free(ctx, ctx.a0(), entry::gait_machine3_dtor); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine4_delete) { destroy_and_free(ctx, ctx.a0(), entry::gait_machine4_dtor); }
GUEST_FUNCTION_ENTRY_UNKNOWN(gait_machine5_delete) { destroy_and_free(ctx, ctx.a0(), entry::gait_machine5_dtor); }

// ---- The five classes' tables: destructors, the four requests, the busy test, one slot nothing
// calls, the death, then entering, stepping, the turn test, leaving, choosing and the
// interruption test. The two tests are the base's state queries. ----
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x00, gait_machine1_dtor)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x04, gait_machine1_delete)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x08, gait_machine1_walk)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x0C, gait_machine1_stand)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x10, gait_machine_ignore)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x14, gait_machine_ignore)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x18, gait_machine_is_busy)
GUEST_TABLE_SLOT_UNKNOWN(gait_machine1_vtable, 0x1C)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x20, gait_machine_die)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x24, gait_machine1_enter_state)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x28, gait_machine_step)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x2C, gait_machine_state_not7)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x30, gait_machine_leave_state)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x34, gait_machine1_next_state)
GUEST_TABLE_SLOT(gait_machine1_vtable, 0x38, gait_machine_state_is0)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x00, gait_machine2_dtor)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x04, gait_machine2_delete)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x08, gait_machine2_walk)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x0C, gait_machine2_stand)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x10, gait_machine_turn_negative)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x14, gait_machine_turn_positive)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x18, gait_machine_is_busy)
GUEST_TABLE_SLOT_UNKNOWN(gait_machine2_vtable, 0x1C)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x20, gait_machine_die)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x24, gait_machine2_enter_state)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x28, gait_machine_step)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x2C, gait_machine_state_not7)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x30, gait_machine_leave_state)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x34, gait_machine2_next_state)
GUEST_TABLE_SLOT(gait_machine2_vtable, 0x38, gait_machine_state_is0)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x00, gait_machine3_dtor)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x04, gait_machine3_delete)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x08, gait_machine1_walk)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x0C, gait_machine3_stand)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x10, gait_machine_turn_negative)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x14, gait_machine_turn_positive)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x18, gait_machine_is_busy)
GUEST_TABLE_SLOT_UNKNOWN(gait_machine3_vtable, 0x1C)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x20, gait_machine_die)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x24, gait_machine3_enter_state)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x28, gait_machine_step)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x2C, gait_machine_state_not7)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x30, gait_machine_leave_state)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x34, gait_machine3_next_state)
GUEST_TABLE_SLOT(gait_machine3_vtable, 0x38, gait_machine_state_is0)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x00, gait_machine4_dtor)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x04, gait_machine4_delete)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x08, gait_machine2_walk)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x0C, gait_machine2_stand)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x10, gait_machine_turn_negative)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x14, gait_machine_turn_positive)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x18, gait_machine_is_busy)
GUEST_TABLE_SLOT_UNKNOWN(gait_machine4_vtable, 0x1C)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x20, gait_machine_die)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x24, gait_machine2_enter_state)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x28, gait_machine_step)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x2C, gait_machine_state_not7)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x30, gait_machine_leave_state)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x34, gait_machine2_next_state)
GUEST_TABLE_SLOT(gait_machine4_vtable, 0x38, gait_machine_state_is0)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x00, gait_machine5_dtor)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x04, gait_machine5_delete)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x08, gait_machine5_walk)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x0C, gait_machine5_stand)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x10, gait_machine_turn_negative)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x14, gait_machine_turn_positive)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x18, gait_machine_is_busy)
GUEST_TABLE_SLOT_UNKNOWN(gait_machine5_vtable, 0x1C)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x20, gait_machine_die)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x24, gait_machine5_enter_state)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x28, gait_machine_step)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x2C, gait_machine_state_not7)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x30, gait_machine_leave_state)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x34, gait_machine5_next_state)
GUEST_TABLE_SLOT(gait_machine5_vtable, 0x38, gait_machine_state_is0)

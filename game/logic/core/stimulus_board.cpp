// The stimulus board: posting, ageing, clearing, and the life cycle of its two element pools.
// The board's list operations are the shared DList bodies (game/math/dlist.cpp).
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/stimulus_board.h"
#include "game/math/fixed_pool.h"
#include "game/math/geometry.h"

namespace {
using namespace stimulus_board;

u32 list_of(u32 board) { return board + stimuli; }

u32 new_pool(CpuContext& ctx, u32 element_size) {
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, fpool::size);
    set(pool, fpool::first_chunk, 0u);
    set(pool, fpool::per_chunk, entry::stimulus_pool_chunk.get());
    set(pool, fpool::elem_size, element_size);
    return pool;
}

// Frees a pool record with every chunk it still holds; the board word then reads 0.
template <typename F>
void drop_pool(CpuContext& ctx, u32 board, F word) {
    if (const u32 pool = get(board, word)) {
        fixed_pool_free_chunks(ctx, pool);
        gcall<entry::cxx_operator_delete>(ctx, pool);
    }
    set(board, word, 0u);
}

void destroy(CpuContext& ctx, u32 board) {
    set(board, vtable, u32{entry::stimulus_board_vtable});
    gcall<entry::dlist_clear>(ctx, list_of(board));
}
}  // namespace

// a0 module (not used): v0 = a new board with no pools and an empty list.
GUEST_FUNCTION(stimulus_board_new, 0x08965780) {
    const u32 board = gcall<entry::cxx_operator_new>(ctx, size);
    gcall<entry::stimulus_board_ctor>(ctx, board);
    ctx.v0() = board;
}

// a0 board: built in place, without pools.
GUEST_FUNCTION(stimulus_board_ctor, 0x08964FAC) {
    const u32 board = ctx.a0();
    set(board, vtable, u32{entry::stimulus_board_vtable});
    for (u32 off = 4; off < size; off += 4) wr32(board + off, 0);
}

// a0 board: both pools made (earlier pool words are not looked at).
GUEST_FUNCTION(stimulus_board_init, 0x08964FDC) {
    const u32 board = ctx.a0();
    set(board, stimulus_pool, new_pool(ctx, stimulus::size));
    set(board, small_pool, new_pool(ctx, SMALL_ELEMENT));
}

// a0 board: every stimulus loses the frame time; one whose time fell below zero goes.
GUEST_FUNCTION(stimulus_board_update, 0x08965048) {
    const u32 board = ctx.a0(), list = list_of(board);
    const float dt = entry::game_delta.get();
    LoopBound bound("stimulus board", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0;) {
        bound.step();
        const u32 s = get(n, dlist_node::value);
        const float left = get(s, stimulus::time_left) - dt;
        set(s, stimulus::time_left, left);
        const u32 next = get(n, dlist_node::next);
        if (left < 0.0f) {
            gcall<entry::dlist_unlink>(ctx, list, n);
            gcall<entry::pool_free>(ctx, get(board, stimulus_pool), s);
        }
        n = next;
    }
}

// a0 board: the list emptied and both pools destroyed (the stimuli go with their pool).
GUEST_FUNCTION(stimulus_board_shutdown, 0x08965164) {
    const u32 board = ctx.a0();
    gcall<entry::dlist_clear>(ctx, list_of(board));
    drop_pool(ctx, board, small_pool);
    drop_pool(ctx, board, stimulus_pool);
}

void dlist_give_back_all(CpuContext& ctx, u32 list, u32 pool, const char* what) {
    LoopBound bound(what, DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0;) {
        bound.step();
        const u32 value = get(n, dlist_node::value);
        const u32 next = get(n, dlist_node::next);
        gcall<entry::dlist_unlink>(ctx, list, n);
        if (pool != 0) gcall<entry::pool_free>(ctx, pool, value);  // no pool (after shutdown): dropped
        n = next;
    }
}

// a0 board: every stimulus taken off and given back to the pool.
GUEST_FUNCTION(stimulus_board_clear, 0x08965278) {
    const u32 board = ctx.a0();
    dlist_give_back_all(ctx, list_of(board), get(board, stimulus_pool), "stimulus board");
}

// a0 board, a1 source id, a2 kind, a3 position (3 floats), t0 tag a, t1 tag b, f12 strength.
// A board without its pool (not yet started, or shut down) takes nothing; so does an empty pool.
GUEST_FUNCTION(stimulus_board_post, 0x089652FC) {
    const u32 board = ctx.a0(), source = ctx.a1(), kind = ctx.a2(), pos = ctx.a3(), tag_a = ctx.t0(), tag_b = ctx.t1();
    const float strength = ctx.getf(12);
    const u32 pool = get(board, stimulus_pool);
    if (pool == 0) return;
    const u32 s = gcall<entry::pool_alloc>(ctx, pool);
    if (s == 0) return;
    set(s, stimulus::source_id, source);
    set(s, stimulus::kind, kind);
    const Vec3 at = vec3_at(pos);
    set(s, stimulus::x, at.x);
    set(s, stimulus::y, at.y);
    set(s, stimulus::z, at.z);

    set(s, stimulus::strength, strength);
    set(s, stimulus::tag_a, tag_a);
    set(s, stimulus::time_left, entry::stimulus_lifetime.get());
    set(s, stimulus::tag_b, tag_b);
    dlist_push_front(ctx, list_of(board), s, DListHookArg::size);  // this copy hands the node's size
}

// a0 board: slot +0, the list's nodes freed (the pools are the owner's to shut down first).
GUEST_FUNCTION(stimulus_board_dtor, 0x08BCA228) { destroy(ctx, ctx.a0()); }

// a0 board: destroyed and freed.
GUEST_FUNCTION(stimulus_board_delete, 0x08BCA250) {
    const u32 board = ctx.a0();
    destroy(ctx, board);
    gcall<entry::cxx_operator_delete>(ctx, board);
}

// a0 object: the abstract base's table back in place; v0 = the object.
GUEST_FUNCTION(stimulus_board_base_dtor, 0x08BCA3A0) {
    set(ctx.a0(), vtable, u32{entry::stimulus_board_base_vtable});
    ctx.v0() = ctx.a0();
}

// a0 object: as the destructor, then freed.
GUEST_FUNCTION(stimulus_board_base_delete, 0x08BCA3B0) {
    const u32 obj = ctx.a0();
    set(obj, vtable, u32{entry::stimulus_board_base_vtable});
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

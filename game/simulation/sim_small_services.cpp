// Small services of the simulation: the console command that wakes every moving body, the
// surface flags of the item a body-mesh iterator stands on, and the triangles of a box given by
// its eight corners (the last two are reached through class tables of the game).
#include "game/console/entries.h"
#include "game/simulation/sim_mover.h"

namespace {
constexpr u32 LIST_LIMIT = 1u << 20;
// Box triangle source: corner c is a 16-byte vector at +16 + 16·c.
constexpr u32 CORNERS = 16;
// Two triangles per face, each corner triple in the order it is handed out.
constexpr u8 BOX_TRIANGLES[12][3] = {{0, 5, 1}, {0, 4, 5}, {3, 2, 6}, {3, 6, 7}, {3, 4, 0}, {3, 7, 4},
                                     {2, 1, 5}, {2, 5, 6}, {3, 1, 2}, {3, 0, 1}, {7, 6, 5}, {7, 5, 4}};

// Copies triangle k (below 12) of the box to `out`, each corner whole, through a scratch block
// on the guest stack as the game does.
void put_box_triangle(CpuContext& ctx, u32 box, u32 k, u32 out) {
    GuestFrame f(ctx, 48);
    const u32 scratch = f.base();
    for (u32 v = 0; v < 3; ++v)
        for (u32 w = 0; w < 16; w += 4) wr32(scratch + 16 * v + w, rd32(box + CORNERS + 16 * BOX_TRIANGLES[k][v] + w));
    for (u32 w = 0; w < 48; w += 4) wr32(out + w, rd32(scratch + w));
}
}  // namespace

// a0 flag byte from the console. With the flag the command only prints its two lines; without,
// every moving body that is not static is woken (asleep bit and sleep timer cleared). v0 = 1.
GUEST_FUNCTION(sim_console_wake_all, 0x088E6C48) {
    using namespace simbody;
    if ((ctx.a0() & 0xFFu) != 0) {
        gcall<entry::console_output>(ctx, u32{entry::sim_wake_command_name});
        gcall<entry::console_output>(ctx, u32{entry::sim_wake_command_help});
        ctx.v0() = 1;
        return;
    }
    LoopBound bound("sim moving bodies", LIST_LIMIT);
    for (u32 b = entry::sim_moving_bodies.get(); b != 0; b = get(b, list_next)) {
        bound.step();
        if (has(b, STATIC)) continue;
        set(b, flags, get(b, flags) & ~bit(ASLEEP));
        set(b, sleep_timer, 0.0f);
    }
    ctx.v0() = 1;
}

// a0 mesh iterator; v0 = the 16-bit surface flags of its current item, 0 once it is past the
// last item (both triangles of a quad answer the same).
GUEST_FUNCTION(sim_mesh_iter_flags, 0x088EBF70) {
    const u32 it = ctx.a0();
    const u32 mesh = get(it, meshiter::mesh), index = get(it, meshiter::index);
    ctx.v0() = index < get(mesh, meshrec::triangle_count)
                   ? gcall<entry::collision_mesh_surface_flags>(ctx, mesh, index) & 0xFFFFu
                   : 0u;
}

// a0 box triangle source, a1 triangle index, a2 48-byte output. v0 = 1 with triangle k written,
// 0 (nothing written) for an index outside 0 … 11. The routine's jump table lands on one label
// per triangle and one for every other index; box and output stay in a0 and a2 there.
GUEST_REGION(sim_box_triangle, 0x088EBFF0, 0x088EC0A0, 0x088EC14C, 0x088EC1F8, 0x088EC2A4, 0x088EC350, 0x088EC3FC, 0x088EC4A8, 0x088EC554, 0x088EC600, 0x088EC6AC, 0x088EC758, 0x088EC804) {
    using L = sim_box_triangle_label;
    const u32 box = ctx.a0(), out = ctx.a2();
    u32 k = 12;
    switch (GUEST_LABEL(sim_box_triangle)) {
    case L::at_088EBFF0: k = ctx.a1() < 12 ? ctx.a1() : 12; break;  // the entry (and triangle 0's case): a1 the index
    case L::at_088EC0A0: k = 1; break;
    case L::at_088EC14C: k = 2; break;
    case L::at_088EC1F8: k = 3; break;
    case L::at_088EC2A4: k = 4; break;
    case L::at_088EC350: k = 5; break;
    case L::at_088EC3FC: k = 6; break;
    case L::at_088EC4A8: k = 7; break;
    case L::at_088EC554: k = 8; break;
    case L::at_088EC600: k = 9; break;
    case L::at_088EC6AC: k = 10; break;
    case L::at_088EC758: k = 11; break;
    case L::at_088EC804: break;  // any other index: nothing to write
    }
    ctx.v0() = 0;
    if (k >= 12) return;
    put_box_triangle(ctx, box, k, out);
    ctx.v0() = 1;
}

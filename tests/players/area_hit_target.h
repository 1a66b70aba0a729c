// A hittable object in the table area hits walk, laid out as the walk reads it: a table word whose
// two offsets lead to the main base (id, type, the "hittable now" slot) and the secondary base
// (flags, weight, shape record, the position slot), and a take-hit slot that calls `on_hit`.
// The table itself comes from the replicated base file's own statics.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"

namespace area_hit_target {
constexpr u32 MAIN = 0x40, SECONDARY = 0x80, SECONDARY_OWN = 0xC0, POS = 0x200, BOX = 0x240, SHAPE = 0x280;
constexpr u32 VT = 0x400, MAIN_VT = 0x500, SEC_VT = 0x600, FN = 0x800;
constexpr u32 SPAN = 0x1000;

// Builds the object at `at` (SPAN bytes) with id `id`, type `type` and position (x, y, z), and
// files it in the walked table. `reg(address, fn)` is the fixture's register_double: the slots'
// doubles stand at code addresses inside the block.
template <typename Reg>
u32 place(CpuContext& ctx, Reg&& reg, u32 at, u32 id, u16 type, float x, float y, float z, GuestFn on_hit) {
    wr32(at, at + VT);
    wr32(at + VT - 16, MAIN);
    wr32(at + VT - 12, SECONDARY);
    wr32(at + MAIN, at + MAIN_VT);
    set(at + MAIN, oroot::id, id);
    set(at + MAIN, oroot::flags, u32{type});
    wr32(at + SECONDARY, at + SEC_VT);
    wr32(at + SEC_VT - 12, SECONDARY_OWN - SECONDARY);
    wr32(at + SECONDARY + 68, 1);
    wrf(at + SECONDARY + 40, 1.0f);
    wrf(at + POS, x);
    wrf(at + POS + 4, y);
    wrf(at + POS + 8, z);
    reg(at + FN, on_hit);
    wr32(at + VT + 8, at + FN);
    reg(at + FN + 4, [](CpuContext& c, u32) { c.v0() = 1; });
    wr32(at + MAIN_VT + 60, at + FN + 4);
    reg(at + FN + 8, [](CpuContext& c, u32) { c.v0() = c.a0() - SECONDARY + POS; });
    wr32(at + SEC_VT + 20, at + FN + 8);
    id_table_push(ctx, entry::replicated_objects_by_id, at, id);
    return at;
}

// A box (x0, x1, y0, y1, z0, z1) around the object's position.
inline void give_box(u32 at, std::initializer_list<float> six) {
    wr32(at + SECONDARY + 4, at + SHAPE);
    wr32(at + SHAPE + 16, at + BOX - 4);
    u32 p = at + BOX;
    for (float v : six) wrf(p, v), p += 4;
}
}  // namespace area_hit_target

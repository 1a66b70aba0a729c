// Test support for the GE front end: display lists written into guest memory word by word,
// run through sceGeListEnQueue, and the queued raster jobs read back.
#pragma once
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/ge.h"
#include "runtime/graphics/ge_internal.h"
#include "tests/support/guest_fixture.h"

constexpr u32 LIST_ADDR = 0x08A00000u;
constexpr u32 VERT_ADDR = 0x08B00000u;
constexpr u32 INDEX_ADDR = 0x08B80000u;

inline u32 cmd(u32 op, u32 arg = 0) { return op << 24 | (arg & 0xFFFFFF); }
// A float argument: the upper 24 bits of the IEEE single (use values exact in 16 mantissa bits).
inline u32 fl(float f) { return f2u(f) >> 8; }
inline u32 fcmd(u32 op, float f) { return cmd(op, fl(f)); }

// Vertex type bits.
constexpr u32 VT_TC8 = 1, VT_TC16 = 2, VT_TCF = 3;
constexpr u32 VT_C565 = 4 << 2, VT_C5551 = 5 << 2, VT_C4444 = 6 << 2, VT_C8888 = 7 << 2;
constexpr u32 VT_N8 = 1 << 5, VT_N16 = 2 << 5, VT_NF = 3 << 5;
constexpr u32 VT_P8 = 1 << 7, VT_P16 = 2 << 7, VT_PF = 3 << 7;
constexpr u32 VT_W8 = 1 << 9, VT_W16 = 2 << 9, VT_WF = 3 << 9;
constexpr u32 VT_I8 = 1 << 11, VT_I16 = 2 << 11, VT_I32 = 3 << 11;
constexpr u32 VT_THROUGH = 1u << 23;
inline u32 vt_weights(u32 n) { return (n - 1) << 14; }
inline u32 vt_morphs(u32 n) { return (n - 1) << 18; }

// Primitive kinds of the drawing command.
constexpr u32 PRIM_POINTS = 0, PRIM_LINES = 1, PRIM_LINE_STRIP = 2, PRIM_TRIANGLES = 3, PRIM_STRIP = 4,
              PRIM_FAN = 5, PRIM_RECTS = 6, PRIM_NONE = 7;
inline u32 draw(u32 kind, u32 count) { return cmd(0x04, kind << 16 | count); }

class GeFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        ge_reset();
    }

    std::vector<u32> list;  // words of the list being built
    void add(u32 w) { list.push_back(w); }
    void add(std::initializer_list<u32> ws) { list.insert(list.end(), ws); }

    // Writes the list at `at` (with an end command appended unless `end` is false) and
    // enqueues it. Returns v0. The queued jobs stay unflushed.
    u32 run(u32 at = LIST_ADDR, u32 callback = 0, bool end = true) {
        if (end) add(cmd(0x0C));
        place(at);
        return enqueue(at, 0, callback);
    }
    void place(u32 at) {
        for (std::size_t i = 0; i < list.size(); ++i) wr32(at + 4 * static_cast<u32>(i), list[i]);
        list.clear();
    }
    u32 enqueue(u32 at, u32 stall, u32 callback = 0) {
        ctx.r[R_A0] = at;
        ctx.r[R_A1] = stall;
        ctx.r[R_A2] = callback;
        ctx.r[R_A3] = 0;
        sceGeListEnQueue(ctx);
        return ctx.v0();
    }

    // Identity world, view and projection, viewport scale 1 and centre 0, no screen offset.
    void identity_transform() {
        add(cmd(0x3A, 0));
        for (int i = 0; i < 12; ++i) add(fcmd(0x3B, i % 4 == 0 && i < 12 ? 1.0f : 0.0f));
        add(cmd(0x3C, 0));
        for (int i = 0; i < 12; ++i) add(fcmd(0x3D, i % 4 == 0 ? 1.0f : 0.0f));
        add(cmd(0x3E, 0));
        for (int i = 0; i < 16; ++i) add(fcmd(0x3F, i % 5 == 0 ? 1.0f : 0.0f));
        add({fcmd(0x42, 1.0f), fcmd(0x43, 1.0f), fcmd(0x44, 1.0f), fcmd(0x45, 0.0f), fcmd(0x46, 0.0f),
             fcmd(0x47, 0.0f), cmd(0x4C, 0), cmd(0x4D, 0)});
    }
    // As identity_transform, but clip w = z (so a vertex's depth picks its w).
    void w_from_z_transform() {
        identity_transform();
        add(cmd(0x3E, 11));
        add({fcmd(0x3F, 1.0f), fcmd(0x3F, 0.0f), fcmd(0x3F, 0.0f), fcmd(0x3F, 0.0f), fcmd(0x3F, 0.0f)});
    }
    // Sets the vertex address and type.
    void vertices(u32 vtype, u32 addr = VERT_ADDR) {
        add({cmd(0x10, (addr >> 8) & 0x0F0000), cmd(0x01, addr & 0xFFFFFF), cmd(0x12, vtype)});
    }
    void indices(u32 addr = INDEX_ADDR) { add({cmd(0x10, (addr >> 8) & 0x0F0000), cmd(0x02, addr & 0xFFFFFF)}); }

    // Float-position vertices (x, y, z) without other components.
    void put_positions(std::initializer_list<std::array<float, 3>> ps, u32 addr = VERT_ADDR) {
        u32 a = addr;
        for (const auto& p : ps) {
            for (float f : p) {
                wrf(a, f);
                a += 4;
            }
        }
    }

    u32 job_count() const { return ge_tables().job_count; }
    const RasterJob& job(u32 i) const { return ge_tables().jobs[i]; }
};

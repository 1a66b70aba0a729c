// One frame of the world mesh set: 4096 cells in a 64 x 64 grid with one record of two 16-vertex
// strips each, seen from the middle of the grid, so that the cells along the view's edges are cut
// strip by strip. Every module the frame reaches runs as in a real frame: the view set-up, the
// cells' light query (the level has no lights), the material's id record, the texture bind (the
// material has none), the mode setters and the game heap the id records live on. Reports the
// display-list bytes of the frame beside its CPU time.
//   ondrel_bench --benchmark_filter=WorldDraw
#include <benchmark/benchmark.h>
#include <algorithm>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/world_draw.h"
#include "game/render/entries.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/dispatch.h"
#include "tests/render/mode_case_tables.h"

namespace {
constexpr u32 GRID = 64, CELLS = GRID * GRID, PER_STRIP = 16, PER_RECORD = 2 * PER_STRIP, STRIDE = 20;
constexpr float SPACING = 10.0f;
constexpr u32 SET = 0x09000000u, VIEW = 0x09000400u, LIST = 0x09010000u;
constexpr u32 RECS = 0x09100000u, STARTS = RECS + CELLS * mrec::size, BOXES = STARTS + 8 * CELLS;
constexpr u32 ZONES = 0x09200000u, GEOM = ZONES + 40 * CELLS, VIS = GEOM + 32 * CELLS;
constexpr u32 CULL = 0x09300000u, CULL_M = CULL + 4 * CELLS, SLOTS = CULL_M + 4 * CELLS;
constexpr u32 VERTS = 0x09400000u, HEAP = 0x09800000u;

void ok(CpuContext& ctx) { ctx.v0() = 0; }

void box_at(u32 at, const float b[6]) {
    for (u32 i = 0; i < 6; ++i) wrf(at + 4 * i, b[i]);
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_kernel_stubs(
        {{"sceGeListEnQueue", ok}, {"sceGeListUpdateStallAddr", ok}, {"sceKernelDcacheInvalidateRange", ok}});
    bench::use_real_heap(HEAP);
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    render_test::mode_case_tables_put();
    // The material of every record: an id record without textures (word k: pass k's texture).
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 material = gcall<entry::idrec_alloc>(ctx);
    const u32 material_record = entry::idrec_records.get() + 36 * (material - 1000);
    wr32(material_record, 0xFFFFFFFFu), wr32(material_record + 4, 0xFFFFFFFFu);
    for (u32 s = 0; s < ge_state::COUNT; ++s) {
        wr32(entry::gelib_enable_words + 4 * s, 0x22000001u);
        wr32(entry::gelib_disable_words + 4 * s, 0x22000000u);
    }
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    // The image's case table of the strip clipper.
    using L = strip_clip_plane_label;
    u32 at = entry::strip_clip_cases;
    for (L l : {L::at_08949E00, L::at_08949E98, L::at_08949F24, L::at_08949F90, L::at_0894A0FC, L::at_0894A18C,
                L::at_0894A1DC})
        wr32(at, static_cast<u32>(l)), at += 4;

    // The camera in the middle of the grid, looking along +z with half-angles of 0.5 radians.
    entry::view_current.set(VIEW);
    entry::view_count.set(1);
    entry::view_select_bit.set(1);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) wrf(VIEW + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
    wrf(VIEW, GRID * SPACING / 2), wrf(VIEW + 4, 0.5f), wrf(VIEW + 8, GRID * SPACING / 2);
    wrf(VIEW + 236, 0.5f), wrf(VIEW + 252, 0.5f);
    set(VIEW, rctx::draw_world, (u8)1);
    // The view's depth range and the projection's image constants, for the view set-up.
    set(VIEW, rctx::near, 1.0f);
    set(VIEW, rctx::far, 1000.0f);
    entry::projection_aspect.set(1.0f);
    entry::projection_k.set(1.0f);
    entry::planes_angle_factor.set(0.5f);
    for (const auto& k : {entry::planes_atan_scale, entry::planes_atan_h, entry::planes_atan_v, entry::planes_widen,
                          entry::clip_one, entry::world_limit})
        k.set(1.0f);

    set(entry::zone_set, zset::zones, ZONES);
    set(entry::zone_set, zset::count, (i32)CELLS);
    set(entry::zone_set, zset::visible, VIS);
    set(SET, mset::pass0_count, CELLS);
    set(SET, mset::cell_count, CELLS);
    set(SET, mset::records, RECS);
    set(SET, mset::vertices, VERTS);
    set(SET, mset::pass0_stride, (u16)STRIDE);
    set(SET, mset::cell_lights, SLOTS);
    set(SET, mset::cull_words, CULL);
    set(SET, mset::cull_words_mirrored, CULL_M);
    for (u32 i = 0; i < CELLS; ++i) {
        const float x0 = SPACING * (float)(i % GRID), z0 = SPACING * (float)(i / GRID);
        const float cell[6] = {0, SPACING, 0, 1, 0, SPACING};
        wr32(ZONES + 40 * i, GEOM + 32 * i);
        box_at(GEOM + 32 * i + 4, cell);
        wrf(ZONES + 40 * i + 28, x0), wrf(ZONES + 40 * i + 36, z0);
        wr8(VIS + i, 1);
        const u32 rec = RECS + mrec::size * i;
        set(rec, mrec::vertex_count, (u16)PER_RECORD);
        set(rec, mrec::vertex_type, (u16)414);
        set(rec, mrec::first_vertex, (i32)(PER_RECORD * i));
        set(rec, mrec::material, material);
        set(rec, mrec::cell, i);
        set(rec, mrec::strip_count, 2u);
        set(rec, mrec::strip_starts, STARTS + 8 * i);
        set(rec, mrec::strip_boxes, BOXES + 48 * i);
        wr32(STARTS + 8 * i, 0), wr32(STARTS + 8 * i + 4, PER_STRIP);
        const float whole[6] = {x0, x0 + SPACING, 0, 1, z0, z0 + SPACING};
        box_at(rec + mrec::BOX, whole);
        for (u32 k = 0; k < 2; ++k) {
            const float zs = z0 + SPACING * 0.5f * (float)k;
            const float strip[6] = {x0, x0 + SPACING, 0, 1, zs, zs + SPACING * 0.5f};
            box_at(BOXES + 48 * i + 24 * k, strip);
            for (u32 j = 0; j < PER_STRIP; ++j) {
                const u32 v = VERTS + STRIDE * (PER_RECORD * i + PER_STRIP * k + j);
                wr32(v, 0), wr32(v + 4, 0xFF808080u);
                wrf(v + 8, x0 + SPACING * (float)(j / 2) / 7.0f);
                wrf(v + 12, (float)(j & 1));
                wrf(v + 16, zs + SPACING * 0.5f * (float)(j & 1));
            }
        }
    }
    return true;
}

void BM_WorldDrawFrame(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    u32 bytes = 0;
    for (auto _ : st) {
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BUFFER_BYTES);
        entry::clip_strip_count.set(0);
        gcall<entry::mesh_set_draw>(ctx, SET);
        bytes = entry::gelib_list_ptr.get() - LIST;
        bench::consume(bytes);
    }
    if (bytes > LIST_BUFFER_BYTES) st.SkipWithError("the frame's list is larger than its buffer");
    st.counters["list_bytes"] = bytes;
    st.counters["clipped_vertices"] = entry::clip_strip_count.get();
    st.counters["cells_clipped"] = get(SET, mset::cells_clipped) / (double)std::max<int64_t>(1, st.iterations());
    bench::install_game_table({});
    dispatch_route_built_calls(false);
}
BENCHMARK(BM_WorldDrawFrame);
}  // namespace

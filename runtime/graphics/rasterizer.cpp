// Software rasteriser: triangles and rectangles drawn row by row into guest VRAM, and the
// flush that shares a flush's rows out over the flushing thread and up to seven workers (as
// many as it has bands of four rows for), plus the hand-off to whichever renderer is active.
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/pixel_pipeline.h"

namespace {

constexpr u32 MAX_WORKERS = 7;
constexpr float COORD_LIMIT = 4096.0f;

inline float clamp_coord(float c) { return std::clamp(c, -COORD_LIMIT, COORD_LIMIT); }

// Floor and ceiling of a double known to lie well inside the i64 range.
inline i64 floor_i64(double d) {
    const i64 i = (i64)d;
    return i - ((double)i > d ? 1 : 0);
}
inline i64 ceil_i64(double d) {
    const i64 i = (i64)d;
    return i + ((double)i < d ? 1 : 0);
}

// The rows [y0, y1) and columns [x0, x1) a job may touch after the scissor.
struct Box {
    int x0, x1, y0, y1;
};
inline Box scissor_box(const GeDrawState& st, int x0, int x1, int y0, int y1) {
    return {std::max(x0, (int)(st.scissor_x1 & 0x3FF)), std::min(x1, (int)(st.scissor_x2 & 0x3FF) + 1),
            std::max(y0, (int)(st.scissor_y1 & 0x3FF)), std::min(y1, (int)(st.scissor_y2 & 0x3FF) + 1)};
}

// The rows one call draws: those in [top, bottom) whose band of four rows, (y >> 2) mod
// threads, is `index`.
struct Rows {
    int top, bottom;
    u32 index, threads;
};
constexpr int ALL_ROWS_TOP = INT_MIN / 2, ALL_ROWS_BOTTOM = INT_MAX / 2;

// First row at or after y that belongs to the band thread.
inline int next_band_row(int y, u32 index, u32 threads) {
    if (threads == 1) return y;
    while ((((u32)y >> 2) % threads) != index) y = ((y >> 2) + 1) << 2;
    return y;
}
inline void clip_rows(Box& box, const Rows& rows) {
    box.y0 = std::max(box.y0, rows.top);
    box.y1 = std::min(box.y1, rows.bottom);
}

// A small primitive takes a line or two of each row of the buffers, and its rows lie a whole
// stride apart, where no hardware prefetcher looks; lines last written on another processor
// then come one after another. Asked for together up front (the ends of each row of the box,
// in colour and, when it is tested, depth), their fetches overlap.
template <bool Depth>
inline void prefetch_rows(const pixel::Setup& ps, const Box& box, const Rows& rows) {
    if (rows.threads != 1 || box.y1 - box.y0 > 16 || (u32)(box.x1 - box.x0) * ps.bpp > 128) return;
    for (int y = box.y0; y < box.y1; ++y) {
        __builtin_prefetch(gptr(pixel::colour_address(ps, (u32)box.x0, (u32)y)), 1);
        __builtin_prefetch(gptr(pixel::colour_address(ps, (u32)box.x1 - 1, (u32)y)), 1);
        if constexpr (Depth) {
            __builtin_prefetch(gptr(pixel::depth_address(ps, (u32)box.x0, (u32)y)), 1);
            __builtin_prefetch(gptr(pixel::depth_address(ps, (u32)box.x1 - 1, (u32)y)), 1);
        }
    }
}

// ---- rectangles -----------------------------------------------------------------------------
// Columns trunc(x_min) .. trunc(x_max) - 1 and rows likewise (half-open), flat colour and depth
// of the second corner, texture coordinates linear in x and y.

// The pixels a rectangle covers inside the scissor; false when there are none.
inline bool rect_box(const RasterJob& job, Box& box) {
    const XformVertex& a = job.v[0];
    const XformVertex& b = job.v[1];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
        return false;
    const float x0 = clamp_coord(std::min(a.x, b.x)), x1 = clamp_coord(std::max(a.x, b.x));
    const float y0 = clamp_coord(std::min(a.y, b.y)), y1 = clamp_coord(std::max(a.y, b.y));
    box = scissor_box(*job.state, (int)x0, (int)x1, (int)y0, (int)y1);
    return box.x0 < box.x1 && box.y0 < box.y1;
}

template <u32 F>
void draw_rect(const RasterJob& job, const Rows& rows) {
    const GeDrawState& st = *job.state;
    const XformVertex& a = job.v[0];
    const XformVertex& b = job.v[1];
    Box box;
    if (!rect_box(job, box)) return;
    clip_rows(box, rows);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    const bool a_right = a.x > b.x, a_bottom = a.y > b.y;
    const float x_max = clamp_coord(a_right ? a.x : b.x), x_min = clamp_coord(a_right ? b.x : a.x);
    const float y_max = clamp_coord(a_bottom ? a.y : b.y), y_min = clamp_coord(a_bottom ? b.y : a.y);
    const float ua = a.u / a.w_inv, va = a.v / a.w_inv, ub = b.u / b.w_inv, vb = b.v / b.w_inv;
    const float u_max = a_right ? ua : ub, u_min = a_right ? ub : ua;
    const float v_max = a_bottom ? va : vb, v_min = a_bottom ? vb : va;
    const float dudx = x_max > x_min ? (u_max - u_min) / (x_max - x_min) : 0.0f;
    const float dvdy = y_max > y_min ? (v_max - v_min) / (y_max - y_min) : 0.0f;
    const u32 r = channel_round(b.r), g = channel_round(b.g), bl = channel_round(b.b), al = channel_round(b.a);
    const bool white = (r & g & bl & al) == 255;
    const pixel::Setup ps = pixel::make_setup(st);
    prefetch_rows<(F & pixel::F_DEPTH) != 0>(ps, box, rows);
    auto rows_of = [&]<bool P>() {
        for (int y = next_band_row(box.y0, rows.index, rows.threads); y < box.y1;) {
            const float v = v_min + ((float)y + 0.5f - y_min) * dvdy;
            // v is the same along the row, and so is the texel row of the direct samplers.
            const u32 texel_row = (F & pixel::F_TEX) && ps.tex_kind ? pixel::texel_row(ps, v) : 0;
            u32 caddr = pixel::colour_address(ps, (u32)box.x0, (u32)y), daddr = pixel::depth_address(ps, (u32)box.x0, (u32)y);
            for (int x = box.x0; x < box.x1; ++x, caddr += ps.bpp, daddr += 2) {
                const float u = u_min + ((float)x + 0.5f - x_min) * dudx;
                auto fetch = [&] { return ps.tex_kind ? pixel::texel_in_row(ps, texel_row, u) : tex_sample(st, u, v); };
                pixel::shade_with<F, P>(ps, caddr, daddr, b.z, r, g, bl, al, white, fetch, b.fog);
            }
            ++y;
            if ((y & 3) == 0) y = next_band_row(y, rows.index, rows.threads);
        }
    };
    // Rows on the common path (pixel::plain) leave out the pipeline's choices that it settles.
    if constexpr ((F & (pixel::F_CLEAR | pixel::F_FAST)) == 0) {
        if (pixel::plain(ps, F)) return rows_of.template operator()<true>();
    }
    rows_of.template operator()<false>();
}

// ---- triangles ------------------------------------------------------------------------------
// Vertex positions are snapped to a grid of 1/16 pixel and coverage is decided with exact
// integer edge functions at pixel centres. A centre exactly on an edge belongs to the triangle
// only when that edge is a top or a left edge, so two triangles that share an edge cover each
// pixel along it exactly once, whatever their winding.

constexpr i64 SUB = 16;                   // grid steps per pixel
constexpr double SNAP_LIMIT = 4194304.0;  // |coordinate| in pixels; keeps every product below 2^60

inline i64 snap(float c) { return floor_i64(std::clamp((double)c, -SNAP_LIMIT, SNAP_LIMIT) * (double)SUB + 0.5); }

// One edge as a function of the pixel: value(x, y) = at0 + x * col + y * row, positive inside.
// A pixel is covered when the value is at least `min` (0 on a top or left edge, else 1).
struct EdgeFn {
    i64 at0, col, row, min;
    double inv_col;  // 1 / col, 0 when col is 0
    i64 y_lo, y_hi;  // the edge's extent in y on the grid
};

// Narrows the columns [lo, hi] of a row to those the edge covers; `c` is the edge's value at
// column 0 of that row. False when no column is left.
[[gnu::always_inline]] inline bool narrow(const EdgeFn& e, i64 c, int& lo, int& hi) {
    if (e.col == 0) return c >= e.min;
    // Column where the value reaches `min`, close enough to be corrected by one exact step.
    const double q = (double)(e.min - c) * e.inv_col;
    if (e.col > 0) {
        if (q > (double)hi + 0.5) return false;
        if (q > (double)lo - 0.5) {
            i64 x = ceil_i64(q);
            if (c + e.col * x < e.min) ++x;
            else if (c + e.col * (x - 1) >= e.min) --x;
            if (x > lo) lo = (int)x;
        }
    } else {
        if (q < (double)lo - 0.5) return false;
        if (q < (double)hi + 0.5) {
            i64 x = floor_i64(q);
            if (c + e.col * x < e.min) --x;
            else if (c + e.col * (x + 1) >= e.min) ++x;
            if (x < hi) hi = (int)x;
        }
    }
    return lo <= hi;
}

// An attribute as a plane over the pixel grid: value = at0 + x * dx + y * dy (pixel units).
struct Plane {
    double at0 = 0, dx = 0, dy = 0;
    float at(double x, double y) const { return (float)(at0 + x * dx + y * dy); }
};

// A triangle's vertices on the grid, false when one is not finite.
inline bool snap_vertices(const RasterJob& job, i64 X[3], i64 Y[3]) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(job.v[i].x) || !std::isfinite(job.v[i].y)) return false;
        X[i] = snap(job.v[i].x);
        Y[i] = snap(job.v[i].y);
    }
    return true;
}

// Columns and rows whose centres (16 p + 8 on the grid) lie inside the extent from
// (min_x, min_y) to (max_x, max_y) on the grid.
inline Box grid_box(const GeDrawState& st, i64 min_x, i64 max_x, i64 min_y, i64 max_y) {
    return scissor_box(st, (int)((min_x - 8 + SUB - 1) >> 4), (int)((max_x - 8) >> 4) + 1,
                       (int)((min_y - 8 + SUB - 1) >> 4), (int)((max_y - 8) >> 4) + 1);
}

// The same for the snapped vertices' extent.
inline Box snapped_box(const GeDrawState& st, const i64 X[3], const i64 Y[3]) {
    return grid_box(st, std::min({X[0], X[1], X[2]}), std::max({X[0], X[1], X[2]}), std::min({Y[0], Y[1], Y[2]}),
                    std::max({Y[0], Y[1], Y[2]}));
}

// The box inside the scissor that holds every pixel a triangle covers; false when empty.
// Snapping never reverses the order of two coordinates, so the snapped extent is the extent
// of the vertices snapped at its ends alone: four snaps instead of six, the same box that
// draw_triangle finds.
inline bool triangle_box(const RasterJob& job, Box& box) {
    const XformVertex* v = job.v;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return false;
    box = grid_box(*job.state, snap(std::min({v[0].x, v[1].x, v[2].x})), snap(std::max({v[0].x, v[1].x, v[2].x})),
                   snap(std::min({v[0].y, v[1].y, v[2].y})), snap(std::max({v[0].y, v[1].y, v[2].y})));
    return box.x0 < box.x1 && box.y0 < box.y1;
}

// Colour channels stepped across a span in 32.32 fixed point. Each holds its value plus one
// half, so that the integer part is the value rounded to the nearest integer (halves up), as
// channel_round gives it. NaN counts as 0 and magnitudes are capped far beyond 0-255.
inline i64 to_fixed(double d) {
    if (!(d == d)) return 0;
    return (i64)(std::clamp(d, -1048576.0, 1048576.0) * 4294967296.0);
}
struct FixedColour {
    i64 at[4], step[4];
    // Inside a triangle whose vertex colours all lie in 0-255 every value does too, so the
    // integer parts need no clamping.
    bool in_range;
    static u32 clamped(i64 at) {
        const i64 c = at >> 32;
        return c < 0 ? 0u : (c > 255 ? 255u : (u32)c);
    }
    void get(u32& r, u32& g, u32& b, u32& a) const {
        if (in_range) {
            r = (u32)(at[0] >> 32), g = (u32)(at[1] >> 32), b = (u32)(at[2] >> 32), a = (u32)(at[3] >> 32);
        } else {
            r = clamped(at[0]), g = clamped(at[1]), b = clamped(at[2]), a = clamped(at[3]);
        }
    }
};

template <u32 F>
void draw_triangle(const RasterJob& job, const Rows& rows) {
    const GeDrawState& st = *job.state;
    const XformVertex* vx = job.v;
    i64 X[3], Y[3];
    if (!snap_vertices(job, X, Y)) return;
    const i64 area2 = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area2 == 0) return;
    Box box = snapped_box(st, X, Y);
    clip_rows(box, rows);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    const int first_row = next_band_row(box.y0, rows.index, rows.threads);
    if (first_row >= box.y1) return;

    // Edge i runs between the two vertices other than i, directed so that vertex i is inside.
    EdgeFn edge[3];
    for (int i = 0; i < 3; ++i) {
        int a = (i + 1) % 3, b = (i + 2) % 3;
        if (area2 < 0) std::swap(a, b);
        const i64 dx = X[b] - X[a], dy = Y[b] - Y[a];
        EdgeFn& e = edge[i];
        e.at0 = dx * (8 - Y[a]) - dy * (8 - X[a]);
        e.col = -SUB * dy;
        e.row = SUB * dx;
        // Inside lies to the right of a left edge (dy < 0) and below a top edge (dy 0, dx > 0).
        e.min = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1;
        e.inv_col = dy ? 1.0 / (double)e.col : 0.0;
        e.y_lo = std::min(Y[a], Y[b]);
        e.y_hi = std::max(Y[a], Y[b]);
    }

    // Attribute planes through the snapped vertices.
    const double px0 = (double)X[0] / SUB, py0 = (double)Y[0] / SUB;
    const double e1x = (double)(X[1] - X[0]) / SUB, e1y = (double)(Y[1] - Y[0]) / SUB;
    const double e2x = (double)(X[2] - X[0]) / SUB, e2y = (double)(Y[2] - Y[0]) / SUB;
    const double inv_area = (double)(SUB * SUB) / (double)area2;
    auto plane = [&](float f0, float f1, float f2) {
        const double d1 = (double)f1 - (double)f0, d2 = (double)f2 - (double)f0;
        Plane p;
        p.dx = (d1 * e2y - d2 * e1y) * inv_area;
        p.dy = (d2 * e1x - d1 * e2x) * inv_area;
        p.at0 = (double)f0 - p.dx * px0 - p.dy * py0;
        return p;
    };
    const Plane pz = plane(vx[0].z, vx[1].z, vx[2].z);
    Plane pw, pu, pv, pr, pg, pb, pa, pf;
    // Texture coordinates divided by w per pixel; with every w 1 (through mode) the division
    // changes nothing and is left out.
    const bool perspective = (F & pixel::F_TEX) && !(vx[0].w_inv == 1.0f && vx[1].w_inv == 1.0f && vx[2].w_inv == 1.0f);
    if constexpr ((F & pixel::F_TEX) != 0) {
        if (perspective) pw = plane(vx[0].w_inv, vx[1].w_inv, vx[2].w_inv);
        pu = plane(vx[0].u, vx[1].u, vx[2].u);
        pv = plane(vx[0].v, vx[1].v, vx[2].v);
    }
    // Clear mode and flat shading draw the colour of `flat` everywhere.
    const bool gouraud = st.shade_gouraud && !(F & pixel::F_CLEAR);
    u32 r = channel_round(job.flat.r), g = channel_round(job.flat.g), b = channel_round(job.flat.b),
        a = channel_round(job.flat.a);
    const bool white = !gouraud && (r & g & b & a) == 255;
    FixedColour colour{};
    if (gouraud) {
        pr = plane(vx[0].r, vx[1].r, vx[2].r);
        pg = plane(vx[0].g, vx[1].g, vx[2].g);
        pb = plane(vx[0].b, vx[1].b, vx[2].b);
        pa = plane(vx[0].a, vx[1].a, vx[2].a);
        colour.step[0] = to_fixed(pr.dx), colour.step[1] = to_fixed(pg.dx);
        colour.step[2] = to_fixed(pb.dx), colour.step[3] = to_fixed(pa.dx);
        colour.in_range = true;
        for (int i = 0; i < 3; ++i)
            for (float c : {vx[i].r, vx[i].g, vx[i].b, vx[i].a})
                if (!(c >= 0.0f && c <= 255.0f)) colour.in_range = false;
    }
    const bool fog = st.fog && !(F & pixel::F_CLEAR);
    if (fog) pf = plane(vx[0].fog, vx[1].fog, vx[2].fog);
    // Per-column steps in single precision.
    const float dz = (float)pz.dx, dw = (float)pw.dx, du = (float)pu.dx, dv = (float)pv.dx, df = (float)pf.dx;
    const pixel::Setup ps = pixel::make_setup(st);
    // Spans on the common path (pixel::plain) leave out the pipeline's choices that it
    // settles; the plain blended Gouraud fill (fades, overlays, full-screen layers) has a span
    // loop of its own.
    constexpr bool CAN_PLAIN = (F & (pixel::F_CLEAR | pixel::F_FAST)) == 0;
    const bool plain = CAN_PLAIN && pixel::plain(ps, F);
    const bool plain_blend = F == 0 && plain && gouraud && colour.in_range;
    if constexpr ((F & pixel::F_CLEAR) == 0) prefetch_rows<(F & pixel::F_DEPTH) != 0>(ps, box, rows);

    // A row that passes outside an edge's extent in y is bounded by the other two edges alone
    // (the span between them lies inside that edge), so the edge is not evaluated there.
    auto bounds = [&](const EdgeFn& e, int y, int& lo, int& hi) {
        const i64 yc = SUB * y + 8;
        return yc < e.y_lo || yc > e.y_hi || narrow(e, e.at0 + e.row * y, lo, hi);
    };
    for (int y = first_row; y < box.y1;) {
        int lo = box.x0, hi = box.x1 - 1;
        if (bounds(edge[0], y, lo, hi) && bounds(edge[1], y, lo, hi) && bounds(edge[2], y, lo, hi)) {
            // Attributes at the first centre of the span, then stepped across it.
            const double xc = lo + 0.5, yc = y + 0.5;
            float z = pz.at(xc, yc), w = 1.0f, u = 0.0f, v = 0.0f, f = 1.0f;
            if constexpr ((F & pixel::F_TEX) != 0) {
                if (perspective) w = pw.at(xc, yc);
                u = pu.at(xc, yc), v = pv.at(xc, yc);
            }
            if (gouraud) {
                colour.at[0] = to_fixed(pr.at0 + xc * pr.dx + yc * pr.dy + 0.5);
                colour.at[1] = to_fixed(pg.at0 + xc * pg.dx + yc * pg.dy + 0.5);
                colour.at[2] = to_fixed(pb.at0 + xc * pb.dx + yc * pb.dy + 0.5);
                colour.at[3] = to_fixed(pa.at0 + xc * pa.dx + yc * pa.dy + 0.5);
            }
            if (fog) f = pf.at(xc, yc);
            u32 caddr = pixel::colour_address(ps, (u32)lo, (u32)y), daddr = pixel::depth_address(ps, (u32)lo, (u32)y);
            if constexpr (F == 0) {
                if (plain_blend) {
                    for (int x = lo; x <= hi; ++x, caddr += 4) {
                        const u32 cr = (u32)(colour.at[0] >> 32), cg = (u32)(colour.at[1] >> 32);
                        const u32 cb = (u32)(colour.at[2] >> 32), ca = (u32)(colour.at[3] >> 32);
                        for (int i = 0; i < 4; ++i) colour.at[i] += colour.step[i];
                        const u32 D = rd32(caddr);
                        wr32(caddr, pixel::blend_transparency(cr | cg << 8 | cb << 16, ca, D) | (D & 0xFF000000u));
                    }
                    goto row_done;
                }
            }
            auto span = [&]<bool P>() {
                for (int x = lo; x <= hi; ++x, caddr += ps.bpp, daddr += 2) {
                    float tu = 0.0f, tv = 0.0f;
                    if constexpr ((F & pixel::F_TEX) != 0) {
                        if (perspective) {
                            tu = u / w, tv = v / w;
                            w += dw;
                        } else {
                            tu = u, tv = v;
                        }
                        u += du, v += dv;
                    }
                    if (gouraud) {
                        colour.get(r, g, b, a);
                        for (int i = 0; i < 4; ++i) colour.at[i] += colour.step[i];
                    }
                    pixel::shade_with<F, P>(ps, caddr, daddr, z, r, g, b, a, white, [&] { return pixel::sample(ps, tu, tv); }, f);
                    z += dz;
                    if (fog) f += df;
                }
            };
            if constexpr (CAN_PLAIN) {
                if (plain) span.template operator()<true>();
                else span.template operator()<false>();
            } else {
                span.template operator()<false>();
            }
        }
    row_done: __attribute__((unused));  // reached only from the plain blend loop of the F == 0 form
        ++y;
        if ((y & 3) == 0) y = next_band_row(y, rows.index, rows.threads);
    }
}

using JobFn = void (*)(const RasterJob&, const Rows&);
template <u32... F>
std::pair<const JobFn*, const JobFn*> job_tables(std::integer_sequence<u32, F...>) {
    static constexpr JobFn tri[] = {&draw_triangle<F>...};
    static constexpr JobFn rect[] = {&draw_rect<F>...};
    return {tri, rect};
}

inline void draw_job(const RasterJob& job, const Rows& rows) {
    static const auto tables = job_tables(std::make_integer_sequence<u32, pixel::F_COUNT>{});
    const u32 f = pixel::flags_of(*job.state);
    (job.kind == RASTER_JOB_RECT ? tables.second : tables.first)[f](job, rows);
}

// ---- flush planning ---------------------------------------------------------------------------

// Rows [top, bottom) of a job's box, or top >= bottom when it draws nothing.
struct JobRows {
    i16 top, bottom;
};
// Scratch of the flush: one entry per job (only the flushing thread writes it, while no
// worker reads it).
JobRows g_job_rows[GE_MAX_JOBS];

// A flush takes one thread for each this many pixels in its jobs' bounding boxes: below that,
// waking a worker costs about as much as it saves.
constexpr u64 PIXELS_PER_THREAD = 8192;

// A flush drawn by several threads first sorts its jobs into bins of eight rows: each bin
// lists, in queue order, the jobs whose rows reach it, so a thread drawing some rows walks
// only the jobs that touch them. Rows lie in 0..1023 (the scissor's reach), so there are at
// most 128 bins, and a job stands in each bin it reaches.
constexpr int BIN_SHIFT = 3;
constexpr u32 MAX_BINS = 1024u >> BIN_SHIFT;
static_assert(GE_MAX_JOBS <= 65536, "job numbers are kept in 16 bits");
// Bins [first, first + n) of the flush hold g_bin_jobs[g_bin_start[first] ..
// g_bin_start[first + n]); written by the flushing thread before it publishes the flush, read
// by every thread of it until its last row is drawn.
u32 g_bin_start[MAX_BINS + 1];
u16 g_bin_jobs[GE_MAX_JOBS * MAX_BINS];
// Counted by plan_flush as it finds the boxes, for bin_jobs: per bin (from bin 0), the jobs whose
// rows begin in it and the jobs whose rows end in the bin before it.
u32 g_bin_begins[MAX_BINS + 1], g_bin_ends[MAX_BINS + 1];

struct FlushPlan {
    u32 threads;
    int top, bottom;  // rows the jobs reach
};

// Decides the thread count for count <= GE_MAX_JOBS jobs and, when more than one thread is
// available, fills g_job_rows.
FlushPlan plan_flush(const RasterJob* jobs, u32 count, u32 available) {
    FlushPlan plan{1, 1 << 30, -1};
    if (available <= 1) return plan;  // the rows are only needed to share them out
    std::fill(g_bin_begins, g_bin_begins + MAX_BINS + 1, 0u);
    std::fill(g_bin_ends, g_bin_ends + MAX_BINS + 1, 0u);
    u64 pixels = 0;
    for (u32 i = 0; i < count; ++i) {
        const RasterJob& job = jobs[i];
        g_job_rows[i] = {0, 0};
        if (!job.state) continue;
        Box box;
        if (!(job.kind == RASTER_JOB_RECT ? rect_box(job, box) : triangle_box(job, box))) continue;
        g_job_rows[i] = {(i16)box.y0, (i16)box.y1};
        ++g_bin_begins[(u32)box.y0 >> BIN_SHIFT];
        ++g_bin_ends[((u32)(box.y1 - 1) >> BIN_SHIFT) + 1];
        plan.top = std::min(plan.top, box.y0);
        plan.bottom = std::max(plan.bottom, box.y1);
        pixels += (u64)(box.x1 - box.x0) * (u64)(box.y1 - box.y0);
    }
    if (plan.bottom <= plan.top || pixels < 2 * PIXELS_PER_THREAD) return plan;
    // One thread per band of four rows at most, so that every thread has rows to draw.
    const u32 bands = (u32)((plan.bottom - 1) >> 2) - (u32)(plan.top >> 2) + 1;
    plan.threads = (u32)std::min<u64>({available, bands, pixels / PIXELS_PER_THREAD});
    // Rows may only be drawn side by side when no two threads can touch the same bytes.
    if (plan.threads > 1 && !raster_bands_independent(jobs, count)) plan.threads = 1;
    return plan;
}

// Sorts the jobs that draw anything into the bins from `first_bin` on (`bins` of them, which
// cover every row the jobs reach), keeping queue order within each bin; plan_flush counted them.
void bin_jobs(u32 count, u32 first_bin, u32 bins) {
    u32 cursor[MAX_BINS];
    // No job begins before first_bin, so the jobs reaching a bin are those begun by then less
    // those ended.
    u32 reaching = 0;
    g_bin_start[0] = 0;
    for (u32 b = 0; b < bins; ++b) {
        reaching += g_bin_begins[first_bin + b] - g_bin_ends[first_bin + b];
        g_bin_start[b + 1] = g_bin_start[b] + reaching;
        cursor[b] = g_bin_start[b];
    }
    for (u32 i = 0; i < count; ++i) {
        const JobRows jr = g_job_rows[i];
        if (jr.top >= jr.bottom) continue;
        const u32 last = ((u32)(jr.bottom - 1) >> BIN_SHIFT) - first_bin;
        for (u32 b = ((u32)jr.top >> BIN_SHIFT) - first_bin; b <= last; ++b) g_bin_jobs[cursor[b]++] = (u16)i;
    }
}

// ---- worker threads ---------------------------------------------------------------------------
// The threads of a flush claim runs of bins ("chunks") from the first bin its jobs reach and
// draw every job's part in them, until no bins are left; a thread that starts late or runs
// slowly simply draws fewer chunks. A claim takes a share of the bins still unclaimed, up to
// MAX_CHUNK_BINS: larger chunks first (a job is set up once per chunk it reaches), single bins
// towards the end (no thread is left with a long tail). A chunk is drawn by one thread with
// its jobs in queue order (the bins' lists merged), so the picture does not depend on who drew
// what.
//
// A flush hands each worker it needs a ticket (the flush number) and wakes it. A worker woken
// before the flush's plan is made watches for the plan for a bounded time, then sleeps until
// it is made; the flushing thread, its own chunks drawn, watches in the same way for the last
// chunks that others draw. A worker with nothing to draw sleeps on its semaphore at once, so
// between flushes no thread uses the processor. A waker clears the sleeper's flag by exchange
// and posts only when it found the flag set, so no post is ever left over.

constexpr u32 MAX_CHUNK_BINS = 8;

struct alignas(64) Worker {
    HostSem* sem = nullptr;
    std::atomic<u32> ticket{0};    // number of the last flush this worker is asked to draw
    std::atomic<u32> sleeping{0};  // 1 while the worker waits, or is about to, on its semaphore
};
Worker g_workers[MAX_WORKERS];
u32 g_worker_count = 0;
std::atomic<u32> g_thread_limit{0};

// The flush being drawn: written before the flush publishes its claim word, and stable until
// every bin is drawn. A thread reads them only once it holds a claim (the flush cannot end
// before it reports its bins).
const RasterJob* g_jobs = nullptr;
u32 g_first_bin = 0;
u32 g_flush_number = 0;
// What a claim needs, in one word, so that a thread decides on one flush's figures and takes
// its bins only while that same flush is being drawn: the flush number (bits 32..63), the share
// a claim divides the unclaimed bins by (bits 24..31), the flush's bin count from g_first_bin on
// (bits 16..23) and the first unclaimed bin (bits 0..15). Bins are at most MAX_BINS, so taking
// bins only ever adds to the low field.
alignas(64) std::atomic<u64> g_claim{0};
static_assert(MAX_BINS < 256 && MAX_WORKERS + 1 < 256, "bin counts and shares fit their fields");
inline u64 claim_word(u32 number, u32 share, u32 bins) { return (u64)number << 32 | share << 24 | bins << 16; }
alignas(64) std::atomic<u32> g_bins_done{0};
std::atomic<u32> g_flusher_sleeping{0};
// Number of the last flush whose plan is made (whether or not it is shared out); a worker woken
// for a flush draws once this reaches its ticket.
std::atomic<u32> g_planned{0};
// Flushes of at least this many jobs wake their workers before planning.
constexpr u32 EARLY_WAKE_JOBS = 256;
// A flush that wakes its workers early posts only the first one; that worker posts the others
// while the flush is planned (each post costs the poster several microseconds). The flush
// number (bits 32..63) and the count of workers woken (bits 0..31).
std::atomic<u64> g_relay{0};
HostSem* g_flusher_sem = nullptr;

// Returns once ready() holds, sleeping on `sem` with `sleeping` set while it does not.
template <class Ready>
void sleep_until(Ready ready, std::atomic<u32>& sleeping, HostSem* sem) {
    while (!ready()) {
        sleeping.store(1);
        if (!ready()) host_sem_wait(sem);
        else if (sleeping.exchange(0) == 0) host_sem_wait(sem);  // a waker took the flag: take its post
    }
}

inline void wake(std::atomic<u32>& sleeping, HostSem* sem) {
    if (sleeping.exchange(0)) host_sem_post(sem);
}

// How long a thread watches for something that is due within the flush (the plan a worker was
// woken for, the last bins others are drawing) before it sleeps. Being woken from a sleep costs
// tens of microseconds, often more than the wait itself, and on a virtual machine's idle
// processor far more; the watch stays well below a frame's budget, and nothing between
// flushes ever watches.
constexpr u64 PLAN_WATCH_US = 150, END_WATCH_US = 100;
// The processor the flushing thread was on when its flush began (-1: not known).
std::atomic<int> g_flusher_cpu{-1};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// True once ready() holds, false when `limit_us` passes first. With ForPlan the watcher is
// a worker waiting for the plan: a woken worker often lands on the processor of the thread that
// woke it, and while it shares the flushing thread's processor it offers it up, since the plan
// cannot be made while it watches there. Elsewhere it never does: on a busy machine another
// program could take the processor for a whole time slice.
template <bool ForPlan, class Ready>
bool watch_until(Ready ready, u64 limit_us) {
    const u64 deadline = host_clock_us() + limit_us;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) return true;
            cpu_pause();
        }
        if (host_clock_us() >= deadline) return ready();
        if constexpr (ForPlan) {
            const int cpu = g_flusher_cpu.load(std::memory_order_relaxed);
            if (cpu >= 0 && host_current_cpu() == cpu) host_sleep_us(0);  // yields
        }
    }
}

// Per thread of a flush (0 the flushing thread, then the workers), one bit per job: the jobs
// of the chunk it is drawing. All clear between chunks.
alignas(64) u64 g_chunk_marks[MAX_WORKERS + 1][GE_MAX_JOBS / 64];

// Draws bins [first, first + n) (n <= MAX_CHUNK_BINS, counted from g_first_bin): every job
// that reaches them once, in queue order, over all of their rows. `marks` is the drawing
// thread's row of g_chunk_marks.
void draw_bins(const RasterJob* jobs, u32 first, u32 n, u64* marks) {
    const int top = (int)((g_first_bin + first) << BIN_SHIFT);
    const Rows rows{top, top + (int)(n << BIN_SHIFT), 0, 1};
    if (n == 1) {
        for (u32 k = g_bin_start[first]; k < g_bin_start[first + 1]; ++k) draw_job(jobs[g_bin_jobs[k]], rows);
        return;
    }
    // The bins' lists together: every job they hold is marked, then the marks are walked
    // upwards (and cleared), which gives each job once and in queue order. A list is in queue
    // order, so its ends hold its lowest and highest job.
    u32 lo = UINT32_MAX, hi = 0;
    for (u32 b = 0; b < n; ++b) {
        const u32 start = g_bin_start[first + b], end = g_bin_start[first + b + 1];
        if (start == end) continue;
        lo = std::min<u32>(lo, g_bin_jobs[start]);
        hi = std::max<u32>(hi, g_bin_jobs[end - 1]);
        for (u32 k = start; k < end; ++k) {
            const u32 i = g_bin_jobs[k];
            marks[i >> 6] |= 1ull << (i & 63);
        }
    }
    if (lo > hi) return;
    for (u32 w = lo >> 6; w <= hi >> 6; ++w) {
        u64 m = marks[w];
        marks[w] = 0;
        while (m) {
            const u32 i = w * 64 + (u32)std::countr_zero(m);
            m &= m - 1;
            draw_job(jobs[i], rows);
        }
    }
}

// Claims and draws chunks of flush `number` until no bin is left (or that flush is over). The
// bin count and share come from the claim word itself: a count read apart from it could be the
// next flush's, published before that flush's claim word, and would let a thread take a bin past
// the end of a finished flush and report it into the next one's count.
void draw_chunks(u32 number, u64* marks) {
    u64 claim = g_claim.load();
    for (;;) {
        const u32 first = (u32)claim & 0xFFFF, bins = (u32)(claim >> 16) & 0xFF, share = (u32)(claim >> 24) & 0xFF;
        if ((u32)(claim >> 32) != number || first >= bins) return;
        const u32 size = std::min({bins - first, MAX_CHUNK_BINS, std::max(1u, (bins - first) / share)});
        if (!g_claim.compare_exchange_weak(claim, claim + size)) continue;
        // The bins are ours, so the flush cannot end before we report them drawn.
        draw_bins(g_jobs, first, size, marks);
        if (g_bins_done.fetch_add(size) + size == bins) wake(g_flusher_sleeping, g_flusher_sem);
        claim = g_claim.load();
    }
}

void raster_worker(u32 worker) {
    Worker& me = g_workers[worker];
    u32 seen = 0;
    for (;;) {
        sleep_until([&] { return me.ticket.load() != seen; }, me.sleeping, me.sem);
        seen = me.ticket.load();
        if (worker == 0) {
            const u64 relay = g_relay.load();
            if ((u32)(relay >> 32) == seen)
                for (u32 i = 1; i < (u32)relay; ++i) wake(g_workers[i].sleeping, g_workers[i].sem);
        }
        // Woken before its flush is planned: watch for the plan, then sleep until it is made.
        const auto planned = [&] { return (i32)(g_planned.load() - seen) >= 0; };
        if (!watch_until<true>(planned, PLAN_WATCH_US)) sleep_until(planned, me.sleeping, me.sem);
        draw_chunks(seen, g_chunk_marks[worker + 1]);
    }
}

void worker_entry(void* arg) { raster_worker((u32)(std::uintptr_t)arg); }

// Draws up to GE_MAX_JOBS jobs with as many threads as they are worth. A flush of many jobs
// is most likely shared out, so its workers are woken before it is planned: a wake-up takes
// long enough here that they mostly come to a finished plan, and their wake-up no longer
// waits for the planning.
void draw_flush(const RasterJob* jobs, u32 count, u32 available) {
    const u32 number = ++g_flush_number;
    u32 woken = 0;
    g_flusher_cpu.store(host_current_cpu(), std::memory_order_relaxed);
    if (count >= EARLY_WAKE_JOBS && available > 1) {
        // The relay word first: the first worker, once it sees its ticket, finds it.
        g_relay.store((u64)number << 32 | (available - 1));
        for (; woken + 1 < available; ++woken) g_workers[woken].ticket.store(number);
        wake(g_workers[0].sleeping, g_workers[0].sem);
    }
    const FlushPlan plan = plan_flush(jobs, count, available);
    if (plan.threads <= 1) {
        // Workers woken for nothing find no bins of this flush and sleep again.
        g_planned.store(number);
        for (u32 i = 0; i < woken; ++i) wake(g_workers[i].sleeping, g_workers[i].sem);
        raster_band_threads(jobs, count, 0, 1);
        return;
    }
    const u32 first_bin = (u32)plan.top >> BIN_SHIFT;
    const u32 bins = ((u32)(plan.bottom - 1) >> BIN_SHIFT) - first_bin + 1;
    bin_jobs(count, first_bin, bins);
    g_jobs = jobs;
    g_first_bin = first_bin;
    g_bins_done.store(0);
    g_claim.store(claim_word(number, plan.threads, bins));
    g_planned.store(number);
    for (u32 i = 0; i < std::max(woken, plan.threads - 1); ++i) {
        if (i >= woken) g_workers[i].ticket.store(number);
        wake(g_workers[i].sleeping, g_workers[i].sem);
    }
    draw_chunks(number, g_chunk_marks[0]);
    const auto all_drawn = [bins] { return g_bins_done.load() == bins; };
    if (!watch_until<false>(all_drawn, END_WATCH_US)) sleep_until(all_drawn, g_flusher_sleeping, g_flusher_sem);
}

// One buffer area the bands write or read: rows of `row_bytes` every `pitch` bytes.
struct Area {
    u64 base, pitch, row_bytes, rows;
    bool read_only;  // a texture: only read
    u64 end() const { return base + (rows - 1) * pitch + row_bytes; }
    bool operator==(const Area&) const = default;
    bool operator<(const Area& o) const {
        if (base != o.base) return base < o.base;
        if (read_only != o.read_only) return !read_only;
        if (pitch != o.pitch) return pitch < o.pitch;
        if (row_bytes != o.row_bytes) return row_bytes < o.row_bytes;
        return rows < o.rows;
    }
};
constexpr u32 MAX_AREAS = 3 * GE_MAX_STATES;
// Scratch of the check below (only the flushing thread runs it).
Area g_areas[MAX_AREAS];

}  // namespace

void raster_band_threads(const RasterJob* jobs, u32 count, u32 index, u32 threads) {
    const Rows rows{ALL_ROWS_TOP, ALL_ROWS_BOTTOM, index, threads ? threads : 1};
    for (u32 i = 0; i < count; ++i)
        if (jobs[i].state) draw_job(jobs[i], rows);
}

bool raster_bands_independent(const RasterJob* jobs, u32 count) {
    u32 n = 0;
    // Consecutive states mostly share their buffers: each role skips a repeat of its last area.
    Area last[3] = {};
    bool have[3] = {false, false, false};
    auto add = [&](int role, const Area& a) {
        if (have[role] && last[role] == a) return true;
        have[role] = true;
        last[role] = a;
        if (a.row_bytes > a.pitch && a.rows > 1) return false;  // rows run into each other
        if (n == MAX_AREAS) return false;
        g_areas[n++] = a;
        return true;
    };
    const GeDrawState* prev = nullptr;
    for (u32 i = 0; i < count; ++i) {
        const GeDrawState* st = jobs[i].state;
        if (!st || st == prev) continue;
        prev = st;
        const u64 cols = (st->scissor_x2 & 0x3FF) + 1, rows = (st->scissor_y2 & 0x3FF) + 1;
        const u64 bpp = (st->fb_format & 3) == 3 ? 4 : 2;
        if (!add(0, {st->fb_address & GUEST_ADDR_MASK, st->fb_stride * bpp, cols * bpp, rows, false})) return false;
        const bool uses_depth = (st->clear_mode & 1) ? (st->clear_flags & 4) != 0 : st->depth_test != 0;
        if (uses_depth &&
            !add(1, {st->depth_address & GUEST_ADDR_MASK, (u64)st->depth_stride * 2, cols * 2, rows, false}))
            return false;
        if (st->texture && !(st->clear_mode & 1)) {
            // A texture that a later job of the same flush draws over would be read by one
            // thread while another writes it. Its extent here errs on the large side.
            const u64 pitch = std::max({(u64)st->tex_row_bytes, (u64)st->tex_row_blocks * 16, (u64)st->tex_buf_width * 4});
            const u64 size = (((u64)st->tex_height + 7) & ~7ull) * pitch;
            if (!add(2, {st->tex_address & GUEST_ADDR_MASK, size, size, 1, true})) return false;
        }
    }
    // In address order, every area must start at or after the end of each earlier one, except
    // that textures may overlap each other and written buffers with the same base and row
    // pitch (row y is row y in both) are taken together.
    std::sort(g_areas, g_areas + n);
    u64 end_any = 0, end_written = 0;
    for (u32 i = 0; i < n; ++i) {
        Area a = g_areas[i];
        if (!a.read_only)
            while (i + 1 < n && !g_areas[i + 1].read_only && g_areas[i + 1].base == a.base &&
                   g_areas[i + 1].pitch == a.pitch) {
                ++i;
                a.row_bytes = std::max(a.row_bytes, g_areas[i].row_bytes);
                a.rows = std::max(a.rows, g_areas[i].rows);
                if (a.row_bytes > a.pitch && a.rows > 1) return false;
            }
        if (a.base < (a.read_only ? end_written : end_any)) return false;
        end_any = std::max(end_any, a.end());
        if (!a.read_only) end_written = std::max(end_written, a.end());
    }
    return true;
}

u32 raster_flush_threads(const RasterJob* jobs, u32 count, u32 available) {
    if (!jobs || count == 0) return 1;
    return plan_flush(jobs, std::min(count, GE_MAX_JOBS), available).threads;
}

u32 raster_thread_count() {
    const u32 all = g_worker_count + 1;
    const u32 limit = g_thread_limit.load();
    return limit && limit < all ? limit : all;
}

void raster_set_thread_limit(u32 threads) { g_thread_limit.store(threads); }

void raster_start_workers(u32 count) {
    if (g_worker_count) return;  // started once per process
    count = std::min(count, MAX_WORKERS);
    if (count && !g_flusher_sem) g_flusher_sem = host_sem_create();
    if (!g_flusher_sem) return;
    for (u32 i = 0; i < count; ++i) {
        g_workers[i].sem = host_sem_create();
        if (!g_workers[i].sem || !host_thread_start(worker_entry, (void*)(std::uintptr_t)i)) break;
        g_worker_count = i + 1;
    }
}

void raster_draw_jobs(const RasterJob* jobs, u32 count) {
    if (!jobs) return;
    const u32 available = raster_thread_count();
    // A longer array than the GE queues is drawn as consecutive flushes, which keeps its order.
    for (u32 i = 0; i < count; i += GE_MAX_JOBS) draw_flush(jobs + i, std::min(count - i, GE_MAX_JOBS), available);
}

void ge_draw_jobs(const RasterJob* jobs, u32 count) {
    if (!jobs || count == 0) return;
    if (gpu_renderer_active()) {
        // The software frame dump shows the same frame as the GPU: draw it here as well.
        if (vblank_dump_pending()) raster_band_threads(jobs, count, 0, 1);
        gpu_submit_jobs(jobs, count);
        return;
    }
    raster_draw_jobs(jobs, count);
}

// Software rasteriser: triangles and rectangles cut into bands of four rows shared out over
// the flushing thread and up to seven workers, and the flush hand-off to whichever renderer
// is active.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>
#include "runtime/core/host.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/pixel_pipeline.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr u32 MAX_WORKERS = 7;
constexpr u32 FLUSH_SPINS_BEFORE_YIELD = 100000;
constexpr u32 WORKER_SPINS_BEFORE_SLEEP = 400000;
constexpr float COORD_LIMIT = 4096.0f;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

inline float clamp_coord(float c) { return std::clamp(c, -COORD_LIMIT, COORD_LIMIT); }

// The rows [y0, y1) and columns [x0, x1) a job may touch after the scissor.
struct Box {
    int x0, x1, y0, y1;
};
inline Box scissor_box(const GeDrawState& st, int x0, int x1, int y0, int y1) {
    return {std::max(x0, (int)(st.scissor_x1 & 0x3FF)), std::min(x1, (int)(st.scissor_x2 & 0x3FF) + 1),
            std::max(y0, (int)(st.scissor_y1 & 0x3FF)), std::min(y1, (int)(st.scissor_y2 & 0x3FF) + 1)};
}

// First row at or after y that belongs to the band thread.
inline int next_band_row(int y, u32 index, u32 threads) {
    while ((((u32)y >> 2) % threads) != index) y = ((y >> 2) + 1) << 2;
    return y;
}

template <u32 F>
void draw_rect(const RasterJob& job, u32 index, u32 threads) {
    const GeDrawState& st = *job.state;
    const XformVertex& a = job.v[0];
    const XformVertex& b = job.v[1];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
        return;
    const float ua = a.u / a.w_inv, va = a.v / a.w_inv, ub = b.u / b.w_inv, vb = b.v / b.w_inv;
    const bool a_right = a.x > b.x, a_bottom = a.y > b.y;
    const float x_max = clamp_coord(a_right ? a.x : b.x), x_min = clamp_coord(a_right ? b.x : a.x);
    const float y_max = clamp_coord(a_bottom ? a.y : b.y), y_min = clamp_coord(a_bottom ? b.y : a.y);
    const float u_max = a_right ? ua : ub, u_min = a_right ? ub : ua;
    const float v_max = a_bottom ? va : vb, v_min = a_bottom ? vb : va;
    const float dudx = x_max > x_min ? (u_max - u_min) / (x_max - x_min) : 0.0f;
    const float dvdy = y_max > y_min ? (v_max - v_min) / (y_max - y_min) : 0.0f;
    const Box box = scissor_box(st, (int)x_min, (int)x_max, (int)y_min, (int)y_max);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    const u32 r = channel_u8(b.r), g = channel_u8(b.g), bl = channel_u8(b.b), al = channel_u8(b.a);
    for (int y = next_band_row(box.y0, index, threads); y < box.y1;) {
        const float v = v_min + ((float)y + 0.5f - y_min) * dvdy;
        for (int x = box.x0; x < box.x1; ++x) {
            const float u = u_min + ((float)x + 0.5f - x_min) * dudx;
            pixel::shade<F>(st, (u32)x, (u32)y, b.z, r, g, bl, al, u, v, b.fog);
        }
        ++y;
        if ((y & 3) == 0) y = next_band_row(y, index, threads);
    }
}

// Attributes interpolated across a triangle, in the order they are stepped.
enum { A_Z, A_W, A_U, A_V, A_R, A_G, A_B, A_A, A_FOG, A_L0, A_L1, A_L2, A_N };

template <u32 F>
void draw_triangle(const RasterJob& job, u32 index, u32 threads) {
    const GeDrawState& st = *job.state;
    const XformVertex* vx = job.v;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(vx[i].x) || !std::isfinite(vx[i].y)) return;
    const float cross = (vx[1].x - vx[0].x) * (vx[2].y - vx[0].y) - (vx[1].y - vx[0].y) * (vx[2].x - vx[0].x);
    if (cross == 0.0f || cross != cross) return;

    const float min_x = clamp_coord(std::min({vx[0].x, vx[1].x, vx[2].x}));
    const float max_x = clamp_coord(std::max({vx[0].x, vx[1].x, vx[2].x}));
    const float min_y = clamp_coord(std::min({vx[0].y, vx[1].y, vx[2].y}));
    const float max_y = clamp_coord(std::max({vx[0].y, vx[1].y, vx[2].y}));
    const Box box = scissor_box(st, (int)std::floor(min_x), (int)std::floor(max_x) + 1,
                                (int)std::floor(min_y), (int)std::floor(max_y) + 1);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    const int first_row = next_band_row(box.y0, index, threads);
    if (first_row >= box.y1) return;

    const double x0 = vx[0].x, y0 = vx[0].y, x1 = vx[1].x, y1 = vx[1].y, x2 = vx[2].x, y2 = vx[2].y;
    const double area = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (area == 0.0 || !std::isfinite(area)) return;
    // Edge functions: lambda_i is 1 at vertex i and 0 on the opposite edge.
    const double px[3] = {x0, x1, x2}, py[3] = {y0, y1, y2};
    double ea[3], eb[3], ec[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        ea[i] = (py[j] - py[k]) / area;
        eb[i] = (px[k] - px[j]) / area;
        ec[i] = (px[j] * py[k] - px[k] * py[j]) / area;
    }

    const bool flat = !st.shade_gouraud || (F & pixel::F_CLEAR);
    double val[3][A_N];
    for (int i = 0; i < 3; ++i) {
        const XformVertex& c = flat ? job.flat : vx[i];
        const double vals[A_N] = {vx[i].z, vx[i].w_inv, vx[i].u, vx[i].v, c.r, c.g, c.b, c.a,
                                  vx[i].fog, i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
        for (int n = 0; n < A_N; ++n) val[i][n] = vals[n];
    }
    double pa[A_N], pb[A_N], pc[A_N];
    float step[A_N], at[A_N] = {};
    // Only the attributes this job reads are evaluated at each row start; the others stay 0.
    int active[A_N], n_active = 0;
    for (int n = 0; n < A_N; ++n) {
        const bool used = n == A_Z || n >= A_L0 || (n >= A_R && n <= A_A) ||
                          ((F & pixel::F_TEX) && (n == A_W || n == A_U || n == A_V)) || (n == A_FOG && st.fog);
        pa[n] = ea[0] * val[0][n] + ea[1] * val[1][n] + ea[2] * val[2][n];
        pb[n] = eb[0] * val[0][n] + eb[1] * val[1][n] + eb[2] * val[2][n];
        pc[n] = ec[0] * val[0][n] + ec[1] * val[1][n] + ec[2] * val[2][n];
        step[n] = used ? (float)pa[n] : 0.0f;
        if (used) active[n_active++] = n;
    }

    for (int y = first_row; y < box.y1;) {
        const double yc = y + 0.5;
        double left_x = box.x0, right_x = box.x1 - 1;
        bool skip = false;
        for (int i = 0; i < 3; ++i) {
            const double rest = eb[i] * yc + ec[i];
            if (ea[i] > 0) left_x = std::max(left_x, -0.5 - rest / ea[i]);
            else if (ea[i] < 0) right_x = std::min(right_x, -0.5 - rest / ea[i]);
            else if (rest < 0) skip = true;
        }
        // Both bounds are already inside the box, so the conversions below are in range.
        const double first_d = std::max(std::ceil(left_x), (double)box.x0);
        const double last_d = std::min(std::floor(right_x), (double)(box.x1 - 1));
        if (!skip && first_d <= last_d) {
            const int first = (int)first_d, last = (int)last_d;
            const double xc = first + 0.5;
            for (int k = 0; k < n_active; ++k) {
                const int n = active[k];
                at[n] = (float)(pa[n] * xc + pb[n] * yc + pc[n]);
            }
            for (int x = first; x <= last; ++x) {
                if (at[A_L0] >= -0.0001f && at[A_L1] >= -0.0001f && at[A_L2] >= -0.0001f) {
                    float u = 0.0f, v = 0.0f;
                    if constexpr ((F & pixel::F_TEX) != 0) {
                        u = at[A_U] / at[A_W];
                        v = at[A_V] / at[A_W];
                    }
                    pixel::shade<F>(st, (u32)x, (u32)y, at[A_Z], channel_u8(at[A_R]), channel_u8(at[A_G]),
                                    channel_u8(at[A_B]), channel_u8(at[A_A]), u, v, at[A_FOG]);
                }
                for (int n = 0; n < A_N; ++n) at[n] += step[n];
            }
        }
        ++y;
        if ((y & 3) == 0) y = next_band_row(y, index, threads);
    }
}

using JobFn = void (*)(const RasterJob&, u32, u32);
template <u32... F>
std::pair<const JobFn*, const JobFn*> job_tables(std::integer_sequence<u32, F...>) {
    static constexpr JobFn tri[] = {&draw_triangle<F>...};
    static constexpr JobFn rect[] = {&draw_rect<F>...};
    return {tri, rect};
}

// ---- band threads ---------------------------------------------------------------------------

struct Worker {
    HostSem* sem = nullptr;
    std::atomic<u32> sleeping{0};
};
Worker g_workers[MAX_WORKERS];
u32 g_worker_count = 0;
std::atomic<u32> g_thread_limit{0};
std::atomic<u32> g_generation{0};
std::atomic<u32> g_done{0};
// The flush being drawn, published to the workers by the generation increment.
const RasterJob* g_jobs = nullptr;
u32 g_job_count = 0;
std::atomic<u32> g_active_threads{1};

void raster_worker(u32 worker) {
    Worker& me = g_workers[worker];
    u32 seen = 0;
    for (;;) {
        u32 spins = 0;
        while (g_generation.load() == seen) {
            cpu_pause();
            if (++spins >= WORKER_SPINS_BEFORE_SLEEP) {
                me.sleeping.exchange(1);
                if (g_generation.load() == seen) host_sem_wait(me.sem);
                me.sleeping.exchange(0);
                spins = 0;
            }
        }
        seen = g_generation.load();
        const u32 threads = g_active_threads.load();
        if (worker + 1 < threads) {
            raster_band_threads(g_jobs, g_job_count, worker + 1, threads);
            g_done.fetch_add(1);
        }
    }
}

void worker_entry(void* arg) { raster_worker((u32)(std::uintptr_t)arg); }

// One buffer area the bands write or read: rows of `row_bytes` every `pitch` bytes.
struct Area {
    u64 base, pitch, row_bytes, rows;
    bool read_only;  // a texture: only read
    u64 end() const { return base + (rows - 1) * pitch + row_bytes; }
};

}  // namespace

void raster_band_threads(const RasterJob* jobs, u32 count, u32 index, u32 threads) {
    if (threads == 0) threads = 1;
    static const auto tables = job_tables(std::make_integer_sequence<u32, pixel::F_COUNT>{});
    for (u32 i = 0; i < count; ++i) {
        const RasterJob& job = jobs[i];
        if (!job.state) continue;
        const u32 f = pixel::flags_of(*job.state);
        (job.kind == RASTER_JOB_RECT ? tables.second : tables.first)[f](job, index, threads);
    }
}

void raster_band(const RasterJob* jobs, u32 count, u32 index) {
    raster_band_threads(jobs, count, index, raster_thread_count());
}

bool raster_bands_independent(const RasterJob* jobs, u32 count) {
    std::vector<Area> areas;
    const GeDrawState* last = nullptr;
    auto add = [&](const Area& a) {
        for (const Area& b : areas)
            if (b.base == a.base && b.pitch == a.pitch && b.row_bytes == a.row_bytes && b.rows == a.rows &&
                b.read_only == a.read_only)
                return;
        areas.push_back(a);
    };
    for (u32 i = 0; i < count; ++i) {
        const GeDrawState* st = jobs[i].state;
        if (!st || st == last) continue;
        last = st;
        const u64 cols = (st->scissor_x2 & 0x3FF) + 1, rows = (st->scissor_y2 & 0x3FF) + 1;
        const u64 bpp = (st->fb_format & 3) == 3 ? 4 : 2;
        add({st->fb_address & GUEST_ADDR_MASK, st->fb_stride * bpp, cols * bpp, rows, false});
        const bool uses_depth = (st->clear_mode & 1) ? (st->clear_flags & 4) != 0 : st->depth_test != 0;
        if (uses_depth) add({st->depth_address & GUEST_ADDR_MASK, (u64)st->depth_stride * 2, cols * 2, rows, false});
        if (st->texture && !(st->clear_mode & 1)) {
            // A texture that a later job of the same flush draws over would be read by one
            // band while another band writes it. Its extent here errs on the large side.
            const u64 pitch = std::max({(u64)st->tex_row_bytes, (u64)st->tex_row_blocks * 16, (u64)st->tex_buf_width * 4});
            const u64 size = (((u64)st->tex_height + 7) & ~7ull) * pitch;
            add({st->tex_address & GUEST_ADDR_MASK, size, size, 1, true});
        }
    }
    for (size_t i = 0; i < areas.size(); ++i) {
        const Area& a = areas[i];
        if (a.row_bytes > a.pitch && a.rows > 1) return false;
        for (size_t j = i + 1; j < areas.size(); ++j) {
            const Area& b = areas[j];
            if (a.read_only && b.read_only) continue;
            if (a.base == b.base && a.pitch == b.pitch && !a.read_only && !b.read_only) continue;
            if (a.base < b.end() && b.base < a.end()) return false;
        }
    }
    return true;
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
    for (u32 i = 0; i < count; ++i) {
        g_workers[i].sem = host_sem_create();
        if (!g_workers[i].sem || !host_thread_start(worker_entry, (void*)(std::uintptr_t)i)) break;
        g_worker_count = i + 1;
    }
}

void ge_draw_jobs(const RasterJob* jobs, u32 count) {
    if (!jobs || count == 0) return;
    if (gpu_renderer_active()) {
        // The software frame dump shows the same frame as the GPU: draw it here as well.
        if (vblank_dump_pending()) raster_band_threads(jobs, count, 0, 1);
        gpu_submit_jobs(jobs, count);
        return;
    }
    u32 threads = raster_thread_count();
    // Bands may only run side by side when no two threads can touch the same bytes.
    if (threads > 1 && !raster_bands_independent(jobs, count)) threads = 1;
    if (threads == 1) {
        raster_band_threads(jobs, count, 0, 1);
        return;
    }
    g_jobs = jobs;
    g_job_count = count;
    g_active_threads.store(threads);
    g_done.store(0);
    g_generation.fetch_add(1);
    for (u32 i = 0; i + 1 < threads && i < MAX_WORKERS; ++i)
        if (g_workers[i].sleeping.load()) host_sem_post(g_workers[i].sem);
    raster_band_threads(jobs, count, 0, threads);
    u32 spins = 0;
    while (g_done.load() < threads - 1) {
        cpu_pause();
        if (++spins >= FLUSH_SPINS_BEFORE_YIELD) {
            host_sleep_us(0);
            spins = 0;
        }
    }
}

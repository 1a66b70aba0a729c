// The GE module: its start-up, the fourteen sceGe system functions, the list and callback
// slots, the per-flush job and snapshot tables, the flush itself and the statistics the vblank
// tick reads. Lists run at once on the calling guest thread (ge_interp.cpp).
#include <algorithm>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge.h"
#include "runtime/graphics/ge_internal.h"

namespace {
GeCore g_core;
GeList g_lists[GE_LIST_COUNT];
GeCallbackSlot g_callbacks[GE_CALLBACK_COUNT];
// Occupancy is kept apart from the records: unsetting a callback clears just this flag, and the
// old record stays until the slot is given out again.
u32 g_callback_used[GE_CALLBACK_COUNT];
GeStats g_stats;
GeTables g_tables;

// Runs a list and adds the time it took to the GE time.
void run_timed(CpuContext& ctx, u32 index) {
    // A flush triggered while the list runs counts here and in flush_time_us too, so the two
    // totals overlap and must not be added.
    const u64 t0 = host_clock_us();
    ge_run_list(ctx, index);
    g_stats.ge_time_us += host_clock_us() - t0;
}

// 16-bit PSP colours widened to 0xAABBGGRR.
u32 widen5(u32 x) { return (x << 3) | (x >> 2); }
u32 widen6(u32 x) { return (x << 2) | (x >> 4); }
}  // namespace

// Red comes from the lowest bits. Widening repeats the top bits: a 5-bit 16 becomes 128 | 4 = 132,
// and 31 becomes 255. Format 0 has no alpha bits and comes out opaque.
u32 ge_color16(u32 c, u32 format) {
    switch (format) {
        case 0:
            return widen5(c & 31) | widen6((c >> 5) & 63) << 8 | widen5((c >> 11) & 31) << 16 | 0xFF000000u;
        case 1:
            return widen5(c & 31) | widen5((c >> 5) & 31) << 8 | widen5((c >> 10) & 31) << 16 |
                   ((c & 0x8000u) ? 0xFF000000u : 0u);
        default:
            return (c & 15) * 0x11u | ((c >> 4) & 15) * 0x11u << 8 | ((c >> 8) & 15) * 0x11u << 16 |
                   ((c >> 12) & 15) * 0x11u << 24;
    }
}

GeCore& ge_core() { return g_core; }
// An index past the end wraps onto an existing slot instead of failing, so check the range of a
// guest's id before using it here.
GeList& ge_list(u32 index) { return g_lists[index % GE_LIST_COUNT]; }
GeCallbackSlot& ge_callback(u32 index) { return g_callbacks[index % GE_CALLBACK_COUNT]; }
bool ge_callback_in_use(u32 index) { return index < GE_CALLBACK_COUNT && g_callback_used[index] != 0; }
GeStats& ge_stats() { return g_stats; }
GeTables& ge_tables() { return g_tables; }

// Both ge_register and ge_reset come through here; the jobs pointer marks the work as done, so the
// second call keeps the existing tables.
void ge_tables_init() {
    if (g_tables.jobs) return;
    g_tables.jobs = static_cast<RasterJob*>(host_alloc(sizeof(RasterJob) * GE_MAX_JOBS));
    g_tables.pool = static_cast<GeDrawState*>(host_alloc(sizeof(GeDrawState) * GE_MAX_STATES));
    if (!g_tables.jobs || !g_tables.pool) runtime_fatal("ge: cannot reserve the job tables");
}

// The job and snapshot tables keep their memory and stale contents, since entries are reached
// through the counts. Clearing last matters: otherwise the next snapshot could match an entry that
// no longer counts. Zeroing g_core also drops clut_valid, so the palette is decoded afresh.
void ge_reset() {
    ge_tables_init();
    std::memset(&g_core, 0, sizeof g_core);
    std::memset(g_lists, 0, sizeof g_lists);
    std::memset(g_callbacks, 0, sizeof g_callbacks);
    std::memset(g_callback_used, 0, sizeof g_callback_used);
    std::memset(&g_stats, 0, sizeof g_stats);
    g_tables.job_count = 0;
    g_tables.pool_count = 0;
    g_tables.last = nullptr;
    g_tables.range_count = 0;
    g_tables.last_flush_jobs = 0;
    std::memset(&g_tables.staging, 0, sizeof g_tables.staging);
}

// ---- Snapshots --------------------------------------------------------------------------------
void ge_build_staging() {
    // Decodes the registers into the one staging state, which ge_track_targets and
    // ge_append_snapshot then read, so it has to run before them. Fields that are skipped, such as
    // the texture ones with texturing off, keep their earlier values.
    const u32* r = g_core.regs;
    GeDrawState& s = g_tables.staging;
    // The mask leaves a 16-byte aligned offset below 2 MB, so the address stays within that span
    // from FRAMEBUFFER_START.
    s.fb_address = FRAMEBUFFER_START | (r[0x9C] & 0x1FFFF0u);
    s.depth_address = FRAMEBUFFER_START | (r[0x9E] & 0x1FFFF0u);
    s.fb_stride = r[0x9D] & 0x7FCu;
    s.depth_stride = r[0x9F] & 0x7FCu;
    s.fb_format = r[0xD2] & 3;
    s.scissor_x1 = r[0xD4] & 0x3FF;
    s.scissor_y1 = (r[0xD4] >> 10) & 0x3FF;
    // The right edge is held inside the row, or drawing would run into the next one: with a stride
    // of 256, a register value of 479 becomes 255.
    u32 x2 = std::min<u32>(r[0xD5] & 0x3FF, 511);
    if (x2 > s.fb_stride - 1u) x2 = s.fb_stride - 1u;  // unsigned: a stride of 0 changes nothing
    s.scissor_x2 = x2;
    s.scissor_y2 = std::min<u32>((r[0xD5] >> 10) & 0x3FF, 511);
    s.clear_mode = r[0xD3] & 1;
    s.clear_flags = (r[0xD3] >> 8) & 7;
    s.depth_test = r[0x23] & 1;
    s.depth_func = r[0xDE] & 7;
    // The register bit is inverted: 1 there turns depth writes off.
    s.depth_write = ~r[0xE7] & 1;
    s.alpha_test = r[0x22] & 1;
    s.alpha_func = r[0xDB] & 7;
    s.alpha_ref = (r[0xDB] >> 8) & 0xFF;
    s.alpha_mask = (r[0xDB] >> 16) & 0xFF;
    s.blend = r[0x21] & 1;
    s.blend_src = r[0xDF] & 0xF;
    s.blend_dst = (r[0xDF] >> 4) & 0xF;
    s.blend_op = (r[0xDF] >> 8) & 7;
    s.blend_fix_a = r[0xE0] & 0xFFFFFF;
    s.blend_fix_b = r[0xE1] & 0xFFFFFF;
    s.texture = r[0x1E] & 1;
    s.tex_func = r[0xC9] & 7;
    s.tex_rgba = (r[0xC9] >> 8) & 1;
    s.tex_double = (r[0xC9] >> 16) & 1;
    s.tex_env_color = r[0xCA] & 0xFFFFFF;
    s.rgb_write_mask = r[0xE8] & 0xFFFFFF;
    s.alpha_write_mask = r[0xE9] & 0xFF;
    s.fog_color = r[0xCF] & 0xFFFFFF;
    s.fog = r[0x1F] & 1;
    s.shade_gouraud = r[0x50] & 1;
    s.min_z = r[0xD6] & 0xFFFF;
    s.max_z = r[0xD7] & 0xFFFF;
    s.tex_mag_linear = (r[0xC6] >> 8) & 1;
    if (s.texture) {
        // Log2 of the bits per texel for each format: 2 is 4 bits, 3 is 8, 4 is 16 and 5 is 32.
        static const u8 kShift[16] = {4, 4, 4, 5, 2, 3, 4, 5, 2, 3, 3, 3, 3, 3, 3, 3};
        // The top four address bits come from bits 16 to 19 of the register that also holds the
        // buffer width.
        s.tex_address = (r[0xA0] & 0xFFFFF0u) | ((r[0xA8] << 8) & 0x0F000000u);
        s.tex_width = 1u << (r[0xB8] & 0xF);
        s.tex_height = 1u << ((r[0xB8] >> 8) & 0xF);
        s.tex_buf_width = r[0xA8] & 0x7FF;
        if (s.tex_buf_width == 0) s.tex_buf_width = 1;
        s.tex_format = r[0xC3] & 0xF;
        s.tex_swizzle = r[0xC2] & 1;
        s.tex_clamp_u = r[0xC7] & 1;
        s.tex_clamp_v = (r[0xC7] >> 8) & 1;
        s.tex_bpp_shift = kShift[s.tex_format];
        // Worked in bits because a texel can be half a byte. Width 512 at shift 2 gives 2048 bits:
        // 256 bytes, or 16 blocks of 16 bytes. A row under 128 bits still counts as one block.
        const u32 row_bits = s.tex_buf_width << s.tex_bpp_shift;
        s.tex_row_bytes = row_bits >> 3;
        s.tex_row_blocks = row_bits < 128 ? 1 : row_bits >> 7;
        // Both sizes are powers of two, so size - 1 is a bit mask: 256 gives 255.
        s.tex_width_mask = s.tex_width - 1;
        s.tex_height_mask = s.tex_height - 1;
        if (s.tex_format >= 4 && s.tex_format <= 7) {
            s.clut_format = r[0xC5] & 3;
            s.clut_shift = (r[0xC5] >> 2) & 0x1F;
            s.clut_mask = (r[0xC5] >> 8) & 0xFF;
            // Five bits from bit 16 up, already multiplied by 16: a field of 3 gives an offset of
            // 48.
            s.clut_offset = (r[0xC5] >> 12) & 0x1F0;
            // The decoded palette stays in staging between calls and is redone on a format change
            // or when clut_valid is false. Code that changes clut_raw must therefore clear
            // clut_valid, or the old colours remain.
            if (!g_core.clut_valid || g_core.clut_format_done != s.clut_format) {
                if (s.clut_format == 3) {
                    std::memcpy(s.clut, g_core.clut_raw, 256 * 4);
                } else {
                    // The same 1024 raw bytes hold 512 entries of 16 bits, low byte first, against
                    // 256 entries of 32 bits.
                    for (u32 i = 0; i < 512; ++i) {
                        const u32 c = g_core.clut_raw[2 * i] | u32(g_core.clut_raw[2 * i + 1]) << 8;
                        s.clut[i] = ge_color16(c, s.clut_format);
                    }
                }
                g_core.clut_valid = true;
                g_core.clut_format_done = s.clut_format;
            }
        }
    }
    // Set when a colour can go unmodified into a 32-bit target; a single set bit in either write
    // mask rules it out. Depth and alpha tests are not considered here.
    s.fast_write = (!s.blend && !s.clear_mode && !s.rgb_write_mask && !s.fog && !s.alpha_write_mask &&
                    s.fb_format == 3) ? 1 : 0;
    s.z_range_test = ((r[0x1C] & 1) == 0 && (r[0x12] & 0x800000u) == 0) ? 1 : 0;
}

// Reuses the latest snapshot if staging is byte for byte the same, so a run of draws with one
// state takes one pool slot. Just the latest is compared, not the whole pool. The pointer holds
// until the next flush, which lets the slots be overwritten.
const GeDrawState* ge_append_snapshot() {
    GeTables& t = g_tables;
    if (t.last && std::memcmp(t.last, &t.staging, sizeof(GeDrawState)) == 0) return t.last;
    // Queued jobs point into the pool, so they are drawn before slot 0 is used again.
    if (t.pool_count >= GE_MAX_STATES) ge_flush_for(FLUSH_STATE_POOL_FULL);
    GeDrawState* slot = &t.pool[t.pool_count++];
    std::memcpy(slot, &t.staging, sizeof(GeDrawState));
    t.last = slot;
    return slot;
}

// Call ge_append_snapshot first, as the job takes its state from t.last. Nothing but state is set
// here; the other fields may hold an earlier job's values and are for the caller to fill.
RasterJob& ge_next_job() {
    GeTables& t = g_tables;
    if (t.job_count >= GE_MAX_JOBS) {
        // The jobs still to come belong to the same drawing command: keep its snapshot.
        static GeDrawState carry;
        // The flush sets t.last to null, so the state is saved before it and put back as the
        // pool's first entry. Without this the new job would have no state. A pool_count of 1
        // keeps the next snapshot from overwriting it.
        std::memcpy(&carry, t.last ? t.last : &t.staging, sizeof carry);
        ge_flush_for(FLUSH_JOBS_FULL);
        std::memcpy(&t.pool[0], &carry, sizeof carry);
        t.pool_count = 1;
        t.last = &t.pool[0];
    }
    RasterJob& out = t.jobs[t.job_count++];
    out.state = t.last;
    return out;
}

// ---- Texture and target bookkeeping -------------------------------------------------------------
void ge_track_targets() {
    // Run this before ge_append_snapshot for the same draw: a flush in here empties the pool and
    // would discard a snapshot just taken.
    GeTables& t = g_tables;
    const GeDrawState& s = t.staging;
    // A texture inside the frame buffer area may be the output of jobs still queued; those must be
    // drawn before it is sampled.
    if (s.texture && (s.tex_address & 0x0F000000u) == FRAMEBUFFER_START && t.range_count > 0) {
        const u32 start = s.tex_address & GUEST_ADDR_MASK;
        // Size in bits, then bytes: 256 rows of 512 texels at shift 2 are 524288 bits, or 65536
        // bytes.
        const u32 end = start + (((s.tex_height * s.tex_buf_width) << s.tex_bpp_shift) >> 3);
        for (u32 i = 0; i < t.range_count; ++i) {
            // The ends are exclusive, so a texture starting exactly where a target stops does not
            // cause a flush.
            if (start < t.ranges[i].end && end > t.ranges[i].start) {
                ge_flush_for(FLUSH_TEXTURE_OVERLAP);
                break;
            }
        }
    }
    const u32 start = s.fb_address & GUEST_ADDR_MASK;
    // Covers the rows down to the scissor's bottom: y2 = 271, stride 512 and format 3 give 272 *
    // 512 * 4 = 557056 bytes.
    const u32 end = start + ((s.scissor_y2 + 1) * s.fb_stride) * (s.fb_format == 3 ? 4u : 2u);
    for (u32 i = 0; i < t.range_count; ++i) {
        if (t.ranges[i].start == start) {
            // A known target only ever grows, because earlier queued jobs may reach further down
            // than this draw.
            t.ranges[i].end = std::max(t.ranges[i].end, end);
            return;
        }
    }
    // The flush sets range_count to 0, so the target below becomes the first entry.
    if (t.range_count >= GE_MAX_RANGES) ge_flush_for(FLUSH_TOO_MANY_TARGETS);
    t.ranges[t.range_count++] = {start, end};
}

// ---- Flush ------------------------------------------------------------------------------------
void ge_flush() {
    // Draws the queued jobs in one call, then empties the job, snapshot and range tables together,
    // since jobs refer to snapshots and ranges describe queued output. With no jobs queued, the
    // tables are still emptied but neither the flush count nor last_flush_jobs changes.
    GeTables& t = g_tables;
    if (t.job_count > 0) {
        const u64 t0 = host_clock_us();
        g_stats.flushes += 1;
        ge_draw_jobs(t.jobs, t.job_count);
        g_stats.flush_time_us += host_clock_us() - t0;
        t.last_flush_jobs = t.job_count;
    }
    t.job_count = 0;
    t.pool_count = 0;
    t.last = nullptr;
    t.range_count = 0;
}

// The cause is counted even if no job is waiting, so the causes can add up to more than the
// flushes.
void ge_flush_for(GeFlushCause cause) {
    g_stats.causes[cause] += 1;
    ge_flush();
}

void ge_frame_flush() { ge_flush_for(FLUSH_FRAME_END); }

// Hands out the counts since the previous call and restarts them; a second reader would see just
// what is left. The other ge_take functions work the same way.
void ge_take_stats(int* prims, int* flushes) {
    *prims = static_cast<int>(g_stats.primitives);
    *flushes = static_cast<int>(g_stats.flushes);
    g_stats.primitives = 0;
    g_stats.flushes = 0;
}

u32 ge_take_flush_cause(int cause) {
    // Causes are numbered from 1; other numbers return 0 and clear nothing.
    if (cause < 1 || cause > static_cast<int>(GE_FLUSH_CAUSES)) return 0;
    const u32 n = g_stats.causes[cause];
    g_stats.causes[cause] = 0;
    return n;
}

u64 ge_take_time_us() {
    const u64 v = g_stats.ge_time_us;
    g_stats.ge_time_us = 0;
    return v;
}

u64 ge_take_flush_time_us() {
    const u64 v = g_stats.flush_time_us;
    g_stats.flush_time_us = 0;
    return v;
}

// ---- System functions ---------------------------------------------------------------------------
void sceGeEdramGetAddr(CpuContext& ctx) { ctx.v0() = GE_EDRAM_ADDR; }
void sceGeEdramGetSize(CpuContext& ctx) { ctx.v0() = GE_EDRAM_SIZE; }

// The list runs inside this call, and the slot number is returned as its id. A slot can be taken
// if it was never active or its list has finished; with none left the guest gets 0xFFFFFFFF and
// nothing runs.
void sceGeListEnQueue(CpuContext& ctx) {
    u32 slot = GE_LIST_COUNT;
    for (u32 i = 0; i < GE_LIST_COUNT; ++i) {
        if (!g_lists[i].active || g_lists[i].finished) {
            slot = i;
            break;
        }
    }
    if (slot == GE_LIST_COUNT) {
        ctx.v0() = 0xFFFFFFFFu;
        return;
    }
    GeList& l = g_lists[slot];
    // Wipes the finished flag and other remains of the slot's previous list before the new one
    // starts.
    std::memset(&l, 0, sizeof l);
    l.active = 1;
    l.pc = ctx.r[R_A0] & GUEST_ADDR_MASK;
    l.stall = ctx.r[R_A1] & GUEST_ADDR_MASK;
    l.callback_id = ctx.r[R_A2];
    run_timed(ctx, slot);
    // Set after the run, so nothing the list does to the registers can replace the id.
    ctx.v0() = slot;
}

// Lists run at once, so there is no waiting queue to go ahead of.
void sceGeListEnQueueHead(CpuContext& ctx) { sceGeListEnQueue(ctx); }

void sceGeListUpdateStallAddr(CpuContext& ctx) {
    const u32 id = ctx.r[R_A0];
    if (id >= GE_LIST_COUNT || !g_lists[id].active) {
        ctx.v0() = GE_ERR_BAD_LIST;
        return;
    }
    // The new stall address must be stored before the run, which uses the slot as it stands; pc is
    // not changed here.
    g_lists[id].stall = ctx.r[R_A1] & GUEST_ADDR_MASK;
    run_timed(ctx, id);
    ctx.v0() = 0;
}

// The list's commands were run when it was queued or its stall address moved, so all that remains
// is to draw the waiting jobs. The arguments are ignored.
void sceGeListSync(CpuContext& ctx) {
    ge_flush_for(FLUSH_LIST_SYNC);
    ctx.v0() = 0;
}

void sceGeDrawSync(CpuContext& ctx) {
    ge_flush_for(FLUSH_DRAW_SYNC);
    ctx.v0() = 0;
}

void sceGeSetCallback(CpuContext& ctx) {
    for (u32 i = 0; i < GE_CALLBACK_COUNT; ++i) {
        if (g_callback_used[i]) continue;
        const u32 rec = ctx.r[R_A0];
        g_callback_used[i] = 1;
        // The four words are copied now, so later changes to the guest's record have no effect on
        // the slot.
        g_callbacks[i] = {rd32(rec), rd32(rec + 4), rd32(rec + 8), rd32(rec + 12)};
        ctx.v0() = i;
        return;
    }
    ctx.v0() = GE_ERR_NO_CALLBACK_SLOT;
}

void sceGeUnsetCallback(CpuContext& ctx) {
    const u32 id = ctx.r[R_A0];
    // An id out of range is ignored, and the guest still gets 0.
    if (id < GE_CALLBACK_COUNT) g_callback_used[id] = 0;
    ctx.v0() = 0;
}

// The mask keeps a guest-supplied command number within 0 to 255.
void sceGeGetCmd(CpuContext& ctx) { ctx.v0() = g_core.regs[ctx.r[R_A0] & 0xFF]; }
void sceGeSaveContext(CpuContext& ctx) { ctx.v0() = 0; }
void sceGeRestoreContext(CpuContext& ctx) { ctx.v0() = 0; }
void sceGeContinue(CpuContext& ctx) { ctx.v0() = 0; }
void sceGeEdramSetAddrTranslation(CpuContext& ctx) { ctx.v0() = 0x400; }

// One processor is left for the calling thread, which the log line in ge_register counts as well:
// 4 processors give 3 workers, 8 or more give 7, and a single one gives none.
u32 ge_worker_count(bool gpu, int processors) {
    if (gpu || processors < 2) return 0;
    return static_cast<u32>(std::min(processors - 1, 7));
}

void ge_register() {
    // Asked first, because the answer decides both the worker count and whether raster workers are
    // started.
    const bool gpu = gpu_init() != 0;
    if (gpu) log_printf("ge: using the GPU renderer");
    ge_tables_init();
    const u32 workers = ge_worker_count(gpu, host_cpu_count());
    if (!gpu) raster_start_workers(workers);
    log_printf("ge: software rasteriser using %d threads", static_cast<int>(workers + 1));
    // The first argument is the NID by which PSP programs import a function, so each number has to
    // stay with its own handler.
    hle_register(0xE47E40E4u, "sceGeEdramGetAddr", sceGeEdramGetAddr);
    hle_register(0x1F6752ADu, "sceGeEdramGetSize", sceGeEdramGetSize);
    hle_register(0xAB49E76Au, "sceGeListEnQueue", sceGeListEnQueue);
    hle_register(0x1C0D95A6u, "sceGeListEnQueueHead", sceGeListEnQueueHead);
    hle_register(0xE0D68148u, "sceGeListUpdateStallAddr", sceGeListUpdateStallAddr);
    hle_register(0x03444EB4u, "sceGeListSync", sceGeListSync);
    hle_register(0xB287BD61u, "sceGeDrawSync", sceGeDrawSync);
    hle_register(0xA4FC06A4u, "sceGeSetCallback", sceGeSetCallback);
    hle_register(0x05DB22CEu, "sceGeUnsetCallback", sceGeUnsetCallback);
    hle_register(0xDC93CFEFu, "sceGeGetCmd", sceGeGetCmd);
    hle_register(0x438A385Au, "sceGeSaveContext", sceGeSaveContext);
    hle_register(0x0BF608FBu, "sceGeRestoreContext", sceGeRestoreContext);
    hle_register(0x4C06E472u, "sceGeContinue", sceGeContinue);
    hle_register(0xB77905EAu, "sceGeEdramSetAddrTranslation", sceGeEdramSetAddrTranslation);
}

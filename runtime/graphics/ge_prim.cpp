// Primitive assembly: clip codes and projection of the cached vertices, and the raster jobs of
// each primitive kind (triangles with trivial rejection, near clipping and culling; rectangles;
// points and lines as runs of one-pixel rectangles).
#include <algorithm>
#include "runtime/core/float_math.h"
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/ge_internal.h"

namespace {
// The clip codes and the clipping share this limit, so a triangle vertex without CLIP_NEAR can be
// divided by w without nearing zero.
constexpr float NEAR_W = 0.001f;
constexpr u32 MAX_LINE_STEPS = 1024;

struct Culling {
    bool on;
    bool cull_positive;
    double product;  // viewport x scale times y scale
};

// Determinant of the rows (x, y, q). Swapping two rows flips its sign, which is how it tells the
// winding order.
double det3(double xa, double ya, double qa, double xb, double yb, double qb, double xc, double yc, double qc) {
    return xa * (yb * qc - qb * yc) - ya * (xb * qc - qb * xc) + qa * (xb * yc - yb * xc);
}

// True when the signed area says the triangle faces away.
bool culled(const Culling& c, double d) { return c.cull_positive ? d > 0.0 : d < 0.0; }

// Walks the vertex as eleven consecutive floats, so the loop count must follow any change to
// XformVertex. A t of 0 gives p.
XformVertex lerp(const XformVertex& p, const XformVertex& q, float t) {
    const float* a = &p.x;
    const float* b = &q.x;
    XformVertex out;
    float* o = &out.x;
    for (int i = 0; i < 11; ++i) o[i] = a[i] + t * (b[i] - a[i]);
    return out;
}

void push_triangle(const XformVertex& a, const XformVertex& b, const XformVertex& c, const XformVertex& flat) {
    // ge_next_job has set the state already and may flush the queue first, so the arguments must
    // not point into the job array; callers pass cache entries or locals.
    RasterJob& job = ge_next_job();
    job.kind = RASTER_JOB_TRIANGLE;
    job.v[0] = a;
    job.v[1] = b;
    job.v[2] = c;
    job.flat = flat;
}

// Rectangles keep v[2] and flat unread; they are copies of the second corner.
void push_rect(const XformVertex& a, const XformVertex& b) {
    RasterJob& job = ge_next_job();
    job.kind = RASTER_JOB_RECT;
    job.v[0] = a;
    job.v[1] = b;
    job.v[2] = b;
    job.flat = b;
}

// Clips a triangle that reaches behind the near limit against w = 0.001 and emits a fan.
void clip_triangle(const XformVertex& a, const XformVertex& b, const XformVertex& c, const Culling& cull,
                   const GeViewport& vp) {
    const XformVertex* in[3] = {&a, &b, &c};
    // Each flag survives only while all three vertices lie beyond the same side of the 4w guard
    // band. A triangle that merely straddles a side is kept.
    bool all[4] = {true, true, true, true};
    for (const XformVertex* v : in) {
        const float w4 = 4.0f * v->w_inv;
        all[0] = all[0] && v->x > w4;
        all[1] = all[1] && v->x < -w4;
        all[2] = all[2] && v->y > w4;
        all[3] = all[3] && v->y < -w4;
    }
    if (all[0] || all[1] || all[2] || all[3]) return;
    if (cull.on) {
        // Clip-space x, y and w give the facing without dividing by a w that may be zero or
        // negative. Points (0,0), (1,0), (0,1) with w 1 have determinant 1; viewport scales 240
        // and -136 turn it negative because one axis is mirrored. A zero result is not culled in
        // either direction.
        const double d = cull.product * det3(a.x, a.y, a.w_inv, b.x, b.y, b.w_inv, c.x, c.y, c.w_inv);
        if (culled(cull, d)) return;
    }
    // Cutting a triangle with one plane leaves at most four corners.
    XformVertex out[4];
    u32 count = 0;
    for (int e = 0; e < 3; ++e) {
        const XformVertex& p = *in[e];
        const XformVertex& q = *in[(e + 1) % 3];
        const float dp = p.w_inv - NEAR_W, dq = q.w_inv - NEAR_W;
        const bool pin = dp >= 0.0f, qin = dq >= 0.0f;
        // Each edge emits its start if inside, then its crossing. For w values 1, 1, -1 this gives
        // a, b and two crossings, hence two triangles; on the edge from b to c, t is 0.999 / 2 =
        // 0.4995, where w is 0.001.
        if (pin && count < 4) out[count++] = p;
        if (pin != qin && count < 4) out[count++] = lerp(p, q, dp / (dp - dq));
    }
    if (count < 3) return;
    XformVertex proj[4];
    for (u32 i = 0; i < count; ++i) proj[i] = ge_project(out[i], vp);
    // Flat shading keeps the colour of the original third vertex even if it was clipped away.
    // ge_project copies the colour unchanged; the position may be meaningless, as c can lie behind
    // the limit.
    const XformVertex flat = ge_project(c, vp);
    for (u32 k = 1; k + 1 < count; ++k) push_triangle(proj[0], proj[k], proj[k + 1], flat);
}

void emit_triangle(u32 a, u32 b, u32 c, bool through, const Culling& cull, const GeViewport& vp) {
    const XformVertex* proj = ge_proj_cache();
    // Through-mode triangles skip rejection, clipping and culling.
    if (through) {
        push_triangle(proj[a], proj[b], proj[c], proj[c]);
        return;
    }
    const u8* codes = ge_clip_codes();
    // A bit left by the AND means that all three are outside the same side: codes 1, 1 and 5
    // reject, while 1, 2 and 4 do not.
    if (codes[a] & codes[b] & codes[c] & 0x0F) return;
    // Must come before any use of proj: ge_process_vertex does not write the projected slot of a
    // vertex with CLIP_NEAR, so it may hold an earlier command's vertex.
    if ((codes[a] | codes[b] | codes[c]) & CLIP_NEAR) {
        const XformVertex* clip = ge_clip_cache();
        clip_triangle(clip[a], clip[b], clip[c], cull, vp);
        return;
    }
    if (cull.on) {
        const XformVertex &pa = proj[a], &pb = proj[b], &pc = proj[c];
        const double d = cull.product * det3(pa.x, pa.y, pa.w_inv, pb.x, pb.y, pb.w_inv, pc.x, pc.y, pc.w_inv);
        if (culled(cull, d)) return;
    }
    push_triangle(proj[a], proj[b], proj[c], proj[c]);
}

// The vertex of slot s projected for a point, line or rectangle, or false when it is skipped
// (clip-space w not above 0 outside through mode).
bool projected_for_sprite(u32 s, bool through, const GeViewport& vp, XformVertex* out) {
    const XformVertex& c = ge_clip_cache()[s];
    if (through) {
        *out = ge_proj_cache()[s];
        return true;
    }
    // Projected afresh from the clip cache, because a w between 0 and 0.001 is accepted here
    // although its projected slot was not written.
    if (c.w_inv <= 0.0f) return false;
    *out = ge_project(c, vp);
    return true;
}

void emit_line(const XformVertex& p, const XformVertex& q) {
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    const float adx = float_abs(dx), ady = float_abs(dy);
    if (!(adx >= 0.0f) || !(ady >= 0.0f)) return;  // a NaN on either axis: no length
    const float m = std::max(adx, ady);
    // The step count is capped first, so the conversion below never leaves int range.
    const u32 steps = m >= static_cast<float>(MAX_LINE_STEPS) ? MAX_LINE_STEPS : static_cast<u32>(m) + 1;
    // One rectangle per step along the longer axis; t stays below 1, and a line of zero length
    // still gives one rectangle.
    for (u32 j = 0; j < steps; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(steps);
        XformVertex a;
        a.x = float_floor(p.x + t * dx);
        a.y = float_floor(p.y + t * dy);
        a.z = p.z + t * dz;
        a.w_inv = 1.0f;
        a.u = 0.0f;
        a.v = 0.0f;
        // The second end point colours and fogs the whole line; only the position is interpolated.
        a.r = q.r;
        a.g = q.g;
        a.b = q.b;
        a.a = q.a;
        a.fog = q.fog;
        XformVertex b = a;
        b.x = a.x + 1.0f;
        b.y = a.y + 1.0f;
        push_rect(a, b);
    }
}
}  // namespace

u8 ge_clip_code(const XformVertex& c) {
    const float w = c.w_inv, w4 = 4.0f * w;
    u8 code = 0;
    if (c.x > w4) code |= 1;
    if (c.x < -w4) code |= 2;
    if (c.y > w4) code |= 4;
    if (c.y < -w4) code |= 8;
    // The negated test also gives a NaN w the near code, which a plain less-than would miss.
    if (!(w - NEAR_W >= 0.0f)) code |= CLIP_NEAR;
    return code;
}

// Takes clip w in w_inv and returns its reciprocal there, so a vertex must not be projected twice.
// With cx 2048, sx 240, offx 1808, x 0.5 and w 2, the screen x is 2048 + 60 - 1808 = 300.
XformVertex ge_project(const XformVertex& c, const GeViewport& vp) {
    const float q = 1.0f / c.w_inv;
    XformVertex p = c;
    p.x = vp.cx + vp.sx * c.x * q - vp.offx;
    p.y = vp.cy + vp.sy * c.y * q - vp.offy;
    p.z = vp.cz + vp.sz * c.z * q;
    p.w_inv = q;
    p.u = c.u * q;
    p.v = c.v * q;
    return p;
}

void ge_assemble(u32 kind, const u16* slots, u32 n, bool through) {
    const GeViewport vp = ge_viewport();
    Culling cull{false, true, 1.0};
    if (kind >= 3) {
        const u32* r = ge_core().regs;
        cull.on = r[0x1D] & 1;
        // Culling applies to the triangle kinds. A clear bit 0 in register 0x9B removes positive
        // areas, a set bit negative ones.
        cull.cull_positive = (r[0x9B] & 1) == 0;
        cull.product = static_cast<double>(vp.sx) * static_cast<double>(vp.sy);
    }
    switch (kind) {
        case 0:  // points
            for (u32 i = 0; i < n; ++i) {
                XformVertex a;
                if (!projected_for_sprite(slots[i], through, vp, &a)) continue;
                // Undoes the multiplication by w_inv to get whole texels, so that w_inv can then
                // be fixed at 1.
                a.u = float_floor(a.u / a.w_inv);
                a.v = float_floor(a.v / a.w_inv);
                a.w_inv = 1.0f;
                a.x = float_floor(a.x);
                a.y = float_floor(a.y);
                XformVertex b = a;
                b.x = a.x + 1.0f;
                b.y = a.y + 1.0f;
                push_rect(a, b);
            }
            break;
        case 1:
        case 2: {  // lines and line strips
            const u32 step = kind == 1 ? 2 : 1;
            // Written as i + 1 < n because n - 1 would wrap around for n = 0. A leftover single
            // vertex draws nothing.
            for (u32 i = 0; i + 1 < n; i += step) {
                XformVertex p, q;
                if (!projected_for_sprite(slots[i], through, vp, &p)) continue;
                if (!projected_for_sprite(slots[i + 1], through, vp, &q)) continue;
                emit_line(p, q);
            }
            break;
        }
        case 3:
            for (u32 i = 0; i + 2 < n; i += 3) emit_triangle(slots[i], slots[i + 1], slots[i + 2], through, cull, vp);
            break;
        case 4:
            for (u32 i = 0; i + 2 < n; ++i) {
                // Every second triangle swaps its first two corners to keep one winding: 0, 1, 2
                // is followed by 2, 1, 3. The newest vertex stays last, where the flat colour is
                // taken from.
                if (i % 2 == 0) emit_triangle(slots[i], slots[i + 1], slots[i + 2], through, cull, vp);
                else emit_triangle(slots[i + 1], slots[i], slots[i + 2], through, cull, vp);
            }
            break;
        case 5:
            for (u32 i = 1; i + 1 < n; ++i) emit_triangle(slots[0], slots[i], slots[i + 1], through, cull, vp);
            break;
        case 6:
            for (u32 i = 0; i + 1 < n; i += 2) {
                XformVertex a, b;
                if (!projected_for_sprite(slots[i], through, vp, &a)) continue;
                if (!projected_for_sprite(slots[i + 1], through, vp, &b)) continue;
                push_rect(a, b);
            }
            break;
        default: break;  // kind 7 draws nothing
    }
}

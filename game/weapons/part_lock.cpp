// The part lock: which side of each edge of a walker's four-part outline a point lies on, the
// corner-to-corner walk those sides ask for with its lap count, the outline drawn as beam
// segments, and the file's statics.
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/walker/entries.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/part_lock.h"

namespace {
using namespace plock;

u32 corner_part(u32 k) { return rd32(entry::part_lock_corner_parts + 4 * (k & 3u)); }

u32 walker_of(u32 lock) {
    const u32 id = get(lock, walker_id);
    if (id == OBJECT_ID_NONE) return 0;
    return id_table_find(entry::walker_table, id, true, controllable::ID_BASE);
}

// The four corners' points. A part without a body leaves its point where the frame started (the
// origin), so no stale stack words are read.
struct Corners {
    Vec3 at[CORNERS];
};
Corners corners_of(CpuContext& ctx, u32 walker) {
    Corners c{};
    GuestFrame out(ctx, 12);
    for (u32 k = 0; k < CORNERS; ++k) {
        vec3_put(out.base(), Vec3{0, 0, 0});
        gcall<entry::walker_body_position>(ctx, walker, corner_part(k), out.base());
        c.at[k] = vec3_at(out.base());
    }
    return c;
}

bool side(u32 lock, u32 edge) { return rd8(lock + sides + (edge & 3u)) != 0; }

void advance(u32 lock) {
    const u32 c = (get(lock, current) + (u32)get(lock, step)) & 3u;
    set(lock, current, c);
    if (c == get(lock, start)) set(lock, laps, get(lock, laps) + 1);
}

// The side flags of the point against the four edges; false (and the lock dropped) without a
// walker, and false when the point is outside every edge.
bool test(CpuContext& ctx, u32 lock, u32 point) {
    const u32 w = walker_of(lock);
    if (w == 0) {
        set(lock, active, u8{0});
        return false;
    }
    const Corners c = corners_of(ctx, w);
    const Vec3 p = vec3_at(point);
    u32 outside = 0;
    for (u32 b = 0; b < CORNERS; ++b) {
        const Vec3 p1 = c.at[(b - 1) & 3u], p2 = c.at[b];
        const float ex = p2.x - p1.x, ez = p2.z - p1.z;
        const float dx = p.x - p2.x, dz = p.z - p2.z;
        const float s = ex * dz - ez * dx;
        const bool out = s > 0.0f;
        wr8(lock + sides + b, out ? 1u : 0u);
        outside += out ? 1u : 0u;
    }
    return outside != CORNERS;
}

void update(CpuContext& ctx, u32 lock, u32 point) {
    if (!test(ctx, lock, point)) {
        set(lock, active, u8{0});
        return;
    }
    const u32 c = get(lock, current);
    const bool here = side(lock, c), next = side(lock, c + 1), prev = side(lock, c - 1), opposite = side(lock, c + 2);
    switch (get(lock, step)) {
    case 0:
        if (!here) return;
        if (!prev) {
            set(lock, step, -1);
            advance(lock);
        } else if (next) {
            set(lock, step, 1);
            advance(lock);
        }
        return;
    case 1:
        if (here && next) advance(lock);
        else if (!here && next) set(lock, active, u8{0});
        return;
    case -1:
        if (!here) return;
        if (!prev) advance(lock);
        else if (!opposite) set(lock, active, u8{0});
        return;
    default: return;
    }
}

void add_segment(CpuContext& ctx, u32 from, u32 to) {
    const u32 e = gcall<entry::fxreg_add_segment>(ctx, from, to, u32{entry::part_lock_segment_def});
    if (e == 0) return;
    set(e, fxent::flags, get(e, fxent::flags) | fxent::HELD);
    set(e, fxent::draw_mode, 1u);
    set(e, fxent::life, 0.0f);
}

void draw(CpuContext& ctx, u32 lock) {
    const u32 w = gcall<entry::id_table_find_walker>(ctx, u32{entry::walker_table}, get(lock, walker_id), 1u);
    if (w == 0) {
        set(lock, active, u8{0});
        return;
    }
    const Corners c = corners_of(ctx, w);
    GuestFrame pts(ctx, 24);
    const auto segment = [&](u32 a, u32 b) {
        vec3_put(pts.base(), c.at[a & 3u]);
        vec3_put(pts.base() + 12, c.at[b & 3u]);
        add_segment(ctx, pts.base(), pts.base() + 12);
    };
    for (i32 lap = 0; lap < (i32)get(lock, laps); ++lap)
        for (u32 k = 0; k < CORNERS; ++k) segment(k, k + 1);
    const u32 cur = get(lock, current), st = (u32)get(lock, step);
    if (cur == get(lock, start)) return;
    // The lap in progress, from the start corner on. A lock that has not moved yet (step 0)
    // would never reach the current corner: no more than one lap's steps are drawn.
    u32 k = get(lock, start);
    for (u32 n = 0; n < CORNERS; ++n) {
        segment(k, k + st);
        k = (k + st) & 3u;
        if (k == cur) break;
    }
}
}  // namespace

// a0 lock, a1 walker id, a2 part number: a fresh lock at the corner of that part.
GUEST_FUNCTION(part_lock_init, 0x08ADA3B0) {
    const u32 lock = ctx.a0(), part = ctx.a2();
    set(lock, active, u8{1});
    set(lock, laps, 0u);
    set(lock, step, 0);
    set(lock, start, 0u);
    set(lock, current, 0u);
    set(lock, walker_id, ctx.a1());
    for (u32 k = 0; k < CORNERS; ++k)
        if (corner_part(k) == part) {
            set(lock, current, k);
            set(lock, start, k);
        }
    if (entry::part_lock_bank_index.get() == -1)
        entry::part_lock_bank_index.set((i32)gcall<entry::bank_find_index>(ctx, entry::part_lock_bank_key.get()));
}

GUEST_FUNCTION(part_lock_noop, 0x08ADA444) {}
// a0 lock: one corner on in its direction.
GUEST_FUNCTION(part_lock_advance, 0x08ADA44C) { advance(ctx.a0()); }
// a0 lock, a1 point; v0 1 unless the walker is gone or the point lies outside every edge.
GUEST_FUNCTION(part_lock_test, 0x08ADA484) { ctx.v0() = test(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
// a0 lock, a1 point.
GUEST_FUNCTION(part_lock_update, 0x08ADA72C) { update(ctx, ctx.a0(), ctx.a1()); }
// a0 lock: the full laps and the lap in progress as outline segments.
GUEST_FUNCTION(part_lock_draw, 0x08ADA854) { draw(ctx, ctx.a0()); }
// a0 lock (not read), a1 start point, a2 end point.
GUEST_FUNCTION(part_lock_add_segment, 0x08ADA9C8) { add_segment(ctx, ctx.a1(), ctx.a2()); }

// The file's colours and the key of the outline's bank name; nothing to undo at exit.
GUEST_STATIC_INIT(partlock_file_statics_init, 0x08ADAA10, 0x08ADAAF8, -) {
    if (!construct) return;
    store_scaled_colours(entry::part_lock_colours, entry::part_lock_colour_scale);
    entry::part_lock_bank_key.set(gcall<entry::hash_path>(ctx, u32{entry::part_lock_bank_name}));
}

// Shared parts of the display's marker sources (game/hud/heading.cpp, point_sources.cpp,
// marker_sources.cpp, side_marker_collector.cpp): the angle between two vectors, the projection
// of a world point that keeps points behind the camera, and where a unit's marker sits.
#pragma once
#include <exception>
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The angle between a and b in radians; 0 when either is the zero vector.
float vec3_angle(Vec3 a, Vec3 b);
// Replaces the world point at `p` by its screen x, y and depth on the current view. A point at or
// behind the camera plane is mirrored through that plane first and its depth negated, so the
// depth tells in front (> 0) from behind.
void marker_project(CpuContext& ctx, u32 p);
// The point at `out` where `unit`'s marker sits, `toward` the address of the direction the box
// snap uses.
void marker_anchor(CpuContext& ctx, u32 out, u32 unit, u32 toward);
// Minus the second axis of the current view: the direction the unit sources hand the anchor.
Vec3 marker_view_down();
// Writes a projected point (x, y, depth at `point`) at `at`, moved across the screen by dx, dy.
void marker_point_put(u32 at, u32 point, float dx, float dy);

// A walk over the live objects of an id table as the marker sources make it: the table's walk
// depth stays raised while it lives (removals meanwhile only mark, the outermost walk purges),
// nodes that hold no object are passed over, and a walk that visits more nodes than the table
// holds (a chain that loops back) stops the game.
class MarkerWalk {
public:
    MarkerWalk(CpuContext& ctx, u32 table, Flavour f) : ctx_(ctx), it_{table, 0, 0}, f_(f) {
        set(table, idtab::walks, get(table, idtab::walks) + 1);
    }
    ~MarkerWalk() {
        const u32 walks = get(it_.table, idtab::walks) - 1;
        set(it_.table, idtab::walks, walks);
        // After a fatal stop (the host unwinds) the run is over: nothing is purged then.
        if (walks == 0 && std::uncaught_exceptions() == 0) id_table_purge_deleted(ctx_, it_.table);
    }
    MarkerWalk(const MarkerWalk&) = delete;
    MarkerWalk& operator=(const MarkerWalk&) = delete;
    // The next object, 0 at the end.
    u32 next() {
        for (;;) {
            id_table_iter_step(it_, true, f_);
            if (it_.node == 0) return 0;
            // guard: loop
            if (++visited_ > get(it_.table, idtab::count)) runtime_fatal("display object walk: guest data loop did not end");
            if (const u32 obj = get(it_.node, idnode::item)) return obj;
        }
    }

private:
    CpuContext& ctx_;
    IdIter it_;
    Flavour f_;
    u32 visited_ = 0;
};

// A path that has no points of its own to move along: it reports where a game object stands
// and, when asked to, how that object is turned. The loading scene of the game flow hangs one
// under a node so that the node's users track the object.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/players/entries.h"

namespace {
namespace follow {
constexpr Field<u32, 64> target;      // the object followed
constexpr Field<u8, 68> use_turning;  // 1: the object's own turning, 0: the fixed one
constexpr u32 size = 72;
static_assert(fields_fit(size, target, use_turning));
}  // namespace follow

// Where the followed object keeps its place and its 3x3 turning.
constexpr u32 TARGET_POSITION = 56, TARGET_TURNING = 68;
constexpr u32 POSITION_WORDS = 3, TURNING_WORDS = 9;

void copy_words(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}
}  // namespace

// a0 path, a1 object to follow, a2 low byte: whether to report its turning too.
GUEST_FUNCTION(follow_object_ctor, 0x089F4534) {
    const u32 p = ctx.a0(), target = ctx.a1();
    const u8 turning = (u8)(ctx.a2() & 0xFFu);
    gcall<entry::spline_path_ctor>(ctx, p);
    wr32(p, entry::flow_service_d_vtable);
    set(p, follow::target, target);
    set(p, follow::use_turning, turning);
    // One resting point at the origin; the position the path reports never comes from it.
    gcall<entry::spline_path_set_points>(ctx, p, 1u, entry::vec3_zero);
}

// a0 path, a1 three floats to fill, or 0 for none.
GUEST_FUNCTION(follow_path_position, 0x089F4598) {
    const u32 p = ctx.a0(), out = ctx.a1();
    if (out == 0) return;
    copy_words(out, get(p, follow::target) + TARGET_POSITION, POSITION_WORDS);
}

// a0 path, a1 nine floats to fill, or 0 for none.
GUEST_FUNCTION(follow_path_orientation, 0x089F45C8) {
    const u32 p = ctx.a0(), out = ctx.a1();
    if (out == 0) return;
    const u32 from = get(p, follow::use_turning) != 0 ? get(p, follow::target) + TARGET_TURNING : entry::mat3_identity;
    copy_words(out, from, TURNING_WORDS);
}

// f0 = 0.
GUEST_FUNCTION(follow_path_zero, 0x089F4634) { ctx.setf(0, 0.0f); }

GUEST_STATIC_INIT(follow_path_file_statics, 0x089F52A0, 0x089F5360, -) {
    if (construct) store_scaled_colours(entry::follow_path_colours, entry::follow_path_colour_scale);
}

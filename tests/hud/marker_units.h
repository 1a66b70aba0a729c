// Test units for the display's marker sources and the view they are seen from: a unit of a test
// class with its id base and second base in place (shown, healthy, naming no one), and the first
// view record at the origin looking along +z with a sphere test that sees what lies in front.
#pragma once
#include <bit>
#include "game/hud/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "tests/support/image_table.h"

namespace marker_units {
constexpr u32 ROOT_AT = 0x200, SECOND_AT = 0x280;

// The unit at u (span bytes), of class table vt; its id base of table rvt and second base of svt.
inline void unit_put(u32 u, u32 span, u32 vt, u32 rvt, u32 svt, u32 id) {
    guest_fill(u, 0, span);
    wr32(u, vt);
    wr32(u + ROOT_AT, rvt);
    set(u + ROOT_AT, oroot::id, id);
    wr32(u + SECOND_AT, svt);
    wrf(u + SECOND_AT + 84, 1.0f);
    wr32(u + SECOND_AT + 256, OBJECT_ID_NONE);
    wr32(u + 384, 0x10);
}

// The class table's words before its address point that name the two bases.
inline void class_put(u32 vt) {
    wr32(vt - ID_VBASE_BACK, ROOT_AT);
    wr32(vt - SHARED_ROOT_VBASE_BACK, SECOND_AT);
}

inline void view_put() {
    const u32 v = render_ctx_record(0);
    entry::view_current.set(v);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) wrf(v + rctx::rot(r, c), r == c ? 1.0f : 0.0f);
    for (const u32 off : {rctx::sec_h.offset, rctx::sec_v.offset, rctx::tan_h.offset, rctx::inv_aspect.offset, rctx::cot_h.offset, rctx::aspect.offset})
        wrf(v + off, 1.0f);
    image_table_put(entry::unit_visible_radius.addr, {std::bit_cast<u32>(1.0f)});
    image_table_put(entry::collector_radius.addr, {std::bit_cast<u32>(1.0f)});
}
}  // namespace marker_units

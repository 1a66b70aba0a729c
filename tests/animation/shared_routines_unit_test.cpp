// The routines the skeletal classes share: the small methods their class tables name, the
// rotation-to-quaternion conversion, the box union, the slot update, the clip record's constructor
// and release, the grid release, the pool lookup and the file's colour constants.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/effects/render/fx_pool.h"
#include "tests/platform/services_fixture.h"
#include <cmath>

namespace shared_routines_test {
constexpr u32 S = 0x09100000u;

class SharedRoutinesTest : public ServicesFixture {
protected:
    u32 block() { return gcall<entry::mem_alloc>(ctx, 8u); }
};

// The one-word methods the item and node tables share, on one zeroed record.
TEST_F(SharedRoutinesTest, SmallTableMethods) {
    const u32 o = S, child = S + 0x100, src = S + 0x200;
    for (u32 off = 0; off < 0x120; off += 4) wr32(o + off, 0), wr32(child + off, 0);
    for (u32 i = 0; i < 4; ++i) wr32(src + 4 * i, 0x11u * (i + 1));
    set(o, aitem::flags, 0x80002u);
    gcall<entry::anim_flag_set>(ctx, o);
    EXPECT_EQ(get(o, aitem::flags), 0x80003u);
    EXPECT_NE(gcall<entry::anim_flag19>(ctx, o), 0u);
    gcall<entry::anim_flag_clear>(ctx, o);
    EXPECT_EQ(get(o, aitem::flags), 0x80002u);
    set(o, aitem::flags, 0x40000u);
    EXPECT_EQ(gcall<entry::anim_flag19>(ctx, o), 0u);
    // The active-child query: no child, a child with byte +32 clear, then set.
    EXPECT_EQ(gcall<entry::anim_has_active_child>(ctx, o), 0u);
    wr32(o + 40, child);
    EXPECT_EQ(gcall<entry::anim_has_active_child>(ctx, o), 0u);
    wr8(child + 32, 3);
    EXPECT_EQ(gcall<entry::anim_has_active_child>(ctx, o), 1u);
    for (const i32 state : {0, 1, 2, 3}) {
        set(o, atrack::state, state);
        EXPECT_EQ(gcall<entry::anim_state_is_2>(ctx, o), state == 2 ? 1u : 0u) << state;
    }
    set(o, atrack::duration_copy, 2.5f);
    EXPECT_EQ(gcall_f<entry::anim_get_f92>(ctx, o), 2.5f);
    gcall<entry::anim_set_f12>(ctx, o, 0.25f);
    EXPECT_EQ(get(o, alink::weight), 0.25f);
    set(o, afade::scale, 3.0f);
    gcall<entry::anim_scale_f12>(ctx, o, 0.5f);
    EXPECT_EQ(get(o, alink::weight), 1.5f);
    EXPECT_EQ(gcall<entry::anim_true>(ctx, o), 1u);
    ctx.v0() = 9;
    EXPECT_EQ(gcall<entry::anim_false>(ctx, o), 0u);
    // Words and vectors of a node: +68, +100, three words at +72 and four at +84.
    wr32(o + 68, 68u), wr32(o + 100, 100u);
    EXPECT_EQ(gcall<entry::anim_get_word68>(ctx, o), 68u);
    EXPECT_EQ(gcall<entry::anim_get_word100>(ctx, o), 100u);
    EXPECT_EQ(gcall<entry::anim_addr72>(ctx, o), o + 72);
    EXPECT_EQ(gcall<entry::anim_addr84>(ctx, o), o + 84);
    gcall<entry::anim_set_vec72>(ctx, o, src);
    gcall<entry::anim_set_quat84>(ctx, o, src);
    EXPECT_EQ(rd32(o + 80), 0x33u);
    EXPECT_EQ(rd32(o + 84), 0x11u);
    EXPECT_EQ(rd32(o + 96), 0x44u);
    EXPECT_EQ(rd32(o + 100), 100u) << "the quaternion stops at +96";
    gcall<entry::anim_noop>(ctx, o);
    EXPECT_EQ(rd32(o + 68), 68u);
}

// Each axis grows on its own; a box inside leaves the other unchanged and equal bounds stay.
TEST_F(SharedRoutinesTest, BoxUnion) {
    struct Case { const char* name; float box[6], other[6], want[6]; };
    const Case cases[] = {
        {"inside", {-1, 1, -2, 2, -3, 3}, {0, 0.5f, -1, 1, -2, 2}, {-1, 1, -2, 2, -3, 3}},
        {"outside", {0, 1, 0, 1, 0, 1}, {-1, 2, 0.5f, 3, -4, 0.5f}, {-1, 2, 0, 3, -4, 1}},
        {"equal", {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}},
    };
    const u32 box = S, other = S + 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 i = 0; i < 6; ++i) wrf(box + 4 * i, c.box[i]), wrf(other + 4 * i, c.other[i]);
        gcall<entry::aabb_add_box>(ctx, box, other);
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(box + 4 * i), c.want[i]) << i;
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(other + 4 * i), c.other[i]) << i;
    }
}

// The constants 1 and 1/2 of the image. The identity takes the first branch; a half turn about x
// (trace -1) takes the second with x first; the matrix of a unit quaternion gives it back up to
// sign, whichever diagonal element is largest.
TEST_F(SharedRoutinesTest, QuaternionOfRotation) {
    entry::quat_unit.set(1.0f);
    entry::quat_half.set(0.5f);
    const u32 out = S, m = S + 0x20;
    struct Case { const char* name; Mat3 m; Quat want; };
    const Case fixed[] = {
        {"identity", {{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0, 1}},
        {"half turn about x", {{1, 0, 0, 0, -1, 0, 0, 0, -1}}, {1, 0, 0, 0}},
    };
    for (const Case& c : fixed) {
        SCOPED_TRACE(c.name);
        mat3_put(m, c.m);
        gcall<entry::quat_from_matrix>(ctx, out, m);
        const Quat q = quat_at(out);
        EXPECT_EQ(q.x, c.want.x);
        EXPECT_EQ(q.y, c.want.y);
        EXPECT_EQ(q.z, c.want.z);
        EXPECT_EQ(q.w, c.want.w);
    }
    // Unit quaternions with w, x, y or z the largest part, and w negative.
    const Quat units[] = {{0.1f, 0.2f, 0.3f, 0.927362f}, {0.9f, 0.3f, -0.2f, 0.244949f}, {0.2f, -0.95f, 0.1f, 0.2f},
                          {-0.3f, 0.1f, 0.9f, -0.3f}, {0.5f, 0.5f, 0.5f, -0.5f}};
    for (const Quat& u : units) {
        const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z + u.w * u.w);
        const Quat q{u.x / len, u.y / len, u.z / len, u.w / len};
        mat3_put(m, mat3_of_quat(q));
        gcall<entry::quat_from_matrix>(ctx, out, m);
        const Quat r = quat_at(out);
        const float sign = r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * r.x, q.x, 1e-5f) << q.w;
        EXPECT_NEAR(sign * r.y, q.y, 1e-5f) << q.w;
        EXPECT_NEAR(sign * r.z, q.z, 1e-5f) << q.w;
        EXPECT_NEAR(sign * r.w, q.w, 1e-5f) << q.w;
    }
}

// The requested slot reaches the root layer only when the layer's first flag bit is set; an
// instance without a definition, or with equal words, keeps everything.
namespace {
std::vector<std::string> g_layer_calls;
constexpr u32 LAYER_SLOT_FN = test_entry(90);
}  // namespace
TEST_F(SharedRoutinesTest, SlotUpdate) {
    const u32 inst = S, layer = S + 0x200, table = S + 0x300, def = S + 0x400;
    entry::slot_apply_blend.set(0.25f);
    wr32(table + 0x18, LAYER_SLOT_FN);
    register_double(LAYER_SLOT_FN, [](CpuContext& c, u32) {
        g_layer_calls.push_back(services_test::hex(c.a0()) + " " + services_test::hex(c.a1()) + " " + services_test::hex(c.a2()) + " " + std::to_string(c.getf(12)));
    });
    struct Case { const char* name; u32 def; i32 request, applied; u32 layer_flags; i32 applied_after; bool called; };
    const Case cases[] = {
        {"no definition", 0, 3, 1, 1, 1, false},
        {"equal words", def, 2, 2, 1, 2, false},
        {"layer flag clear", def, 3, 1, 2, 3, false},
        {"layer flag set", def, 3, 1, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_layer_calls.clear();
        set(inst, minst::def, c.def), set(inst, minst::root_layer, layer);
        set(inst, minst::pose_request, c.request), set(inst, minst::pose_applied, c.applied);
        set(layer, aitem::vtable, table), set(layer, aitem::flags, c.layer_flags);
        gcall<entry::slot_apply_value>(ctx, inst);
        EXPECT_EQ(get(inst, minst::pose_applied), c.applied_after);
        EXPECT_EQ(get(inst, minst::pose_request), c.request);
        const std::vector<std::string> want =
            c.called ? std::vector<std::string>{services_test::hex(layer) + " " + services_test::hex(def) + " 0 " + std::to_string(0.25f)}
                     : std::vector<std::string>{};
        EXPECT_EQ(g_layer_calls, want);
    }
}

// Every owned buffer goes back once, under a balanced context id; each word is cleared (+100's
// too, so a second release frees nothing twice), and the words the release does not own stay.
TEST_F(SharedRoutinesTest, ClipRecordRelease) {
    const u32 rec = S;
    for (u32 off = 0; off < 112; off += 4) wr32(rec + off, 0x5Au);
    wr32(rec + 36, 0);  // no 16-byte record array
    const u32 owned[] = {40, 52, 60, 68, 76, 88, 92, 96, 100};
    for (const u32 off : owned) wr32(rec + off, block());
    const i32 depth = entry::context_id_count.get();
    gcall<entry::entry112_release>(ctx, rec);
    EXPECT_EQ(live_blocks(), 0u);
    EXPECT_TRUE(heap_fast_lists_distinct()) << "no buffer given back twice";
    EXPECT_EQ(entry::context_id_count.get(), depth);
    for (const u32 off : owned) EXPECT_EQ(rd32(rec + off), 0u) << off;
    for (const u32 off : {12u, 16u, 44u, 48u, 56u, 64u, 80u, 84u, 104u, 108u}) EXPECT_EQ(rd32(rec + off), 0x5Au) << off;
    const std::vector<u8> heap = heap_state_bytes();
    gcall<entry::entry112_release>(ctx, rec);
    EXPECT_EQ(heap_state_bytes(), heap) << "the second release gives nothing back";
}

// A grid's buffers, rows, per-row entries and per-row array all go back once. No rows: nothing
// happens. A row count beyond the twelve row words stops at twelve, so the per-row array word
// after them is never taken for a row.
TEST_F(SharedRoutinesTest, GridRelease) {
    const u32 rec = S;
    struct Case { const char* name; u32 rows; };
    for (const Case c : {Case{"none", 0}, Case{"two", 2}, Case{"twelve", 12}, Case{"thirteen", 13}}) {
        SCOPED_TRACE(c.name);
        for (u32 off = 0; off < 68; off += 4) wr32(rec + off, 0);
        const u32 filled = c.rows < 12 ? c.rows : 12;
        for (u32 i = 0; i < filled; i += 2) {  // every other row has buffers
            const u32 row = gcall<entry::mem_alloc>(ctx, 12u);
            for (u32 k = 0; k < 3; ++k) wr32(row + 4 * k, k == 1 ? 0u : block());
            wr32(rec + 4 + 4 * i, row);
        }
        if (c.rows != 0) {
            const u32 per_row = gcall<entry::mem_alloc>(ctx, 4 * c.rows);
            for (u32 i = 0; i < c.rows; ++i) wr32(per_row + 4 * i, i % 3 == 0 ? block() : 0u);
            wr32(rec + 52, per_row);
        }
        wr32(rec + 56, c.rows), wr32(rec + 60, 3);
        const i32 depth = entry::context_id_count.get();
        gcall<entry::grid_release>(ctx, rec);
        EXPECT_EQ(entry::context_id_count.get(), depth);
        // Blocks still live: only the per-row entry of row 12 when there are thirteen rows.
        EXPECT_EQ(live_blocks(), c.rows == 13 ? 1u : 0u);
        EXPECT_TRUE(heap_fast_lists_distinct()) << "no block freed twice";
        for (u32 off = 4; off <= 52; off += 4) EXPECT_EQ(rd32(rec + off), 0u) << off;
    }
}

// The clip record starts empty with word +16 at 1; its first three words belong to the registry.
TEST_F(SharedRoutinesTest, ClipRecordStartsEmpty) {
    const u32 rec = S;
    for (u32 off = 0; off < 120; off += 4) wr32(rec + off, 0xA5A5A5A5u);
    EXPECT_EQ(gcall<entry::entry112_init>(ctx, rec), 1u);
    for (u32 off = 0; off < 12; off += 4) EXPECT_EQ(rd32(rec + off), 0xA5A5A5A5u) << off;
    // Words +32 and +72 hold flag bytes: only bytes +32 to +34 and +72 are the record's.
    for (u32 off = 12; off < 112; off += 4) {
        const u32 mask = off == 32 ? 0x00FFFFFFu : off == 72 ? 0xFFu : 0xFFFFFFFFu;
        EXPECT_EQ(rd32(rec + off) & mask, off == 16 ? 1u : 0u) << off;
    }
    EXPECT_EQ(rd8(rec + 35), 0xA5u);
    EXPECT_EQ(rd32(rec + 112), 0xA5A5A5A5u) << "the next node word stays";
}

// Two chunks (ids 16..31, then 0..15), each with a few ids in use: -1, ids outside every chunk
// and ids not in use give 0 and keep the cache; a found record is cached, and the cached id
// answers from the cache alone.
TEST_F(SharedRoutinesTest, PoolLookup) {
    const u32 pool = S, hi = S + 0x20, lo = S + 0x40, hi_stack = S + 0x60, lo_stack = S + 0x80;
    const u32 hi_used = S + 0xA0, lo_used = S + 0xC0, hi_recs = S + 0x1000, lo_recs = S + 0x2000;
    set(pool, fxpool::head, hi);
    set(pool, fxpool::range_size, 16);
    set(pool, fxpool::cached_record, 0u);
    set(pool, fxpool::cached_handle, -1);
    const auto chunk = [](u32 c, u32 recs, u32 stack, i32 base, u32 next, u32 used, std::initializer_list<u32> ids) {
        set(c, fxrange::records, recs), set(c, fxrange::stack, stack), set(c, fxrange::base, base), set(c, fxrange::next, next);
        set(stack, istack::array, used), set(stack, istack::capacity, 16), set(stack, istack::used, (i32)ids.size());
        u32 i = 0;
        for (const u32 id : ids) wr32(used + 4 * i++, id);
        wr32(used + 4 * i, 9);  // past the ids in use: not counted
    };
    chunk(hi, hi_recs, hi_stack, 16, lo, hi_used, {3, 0});
    chunk(lo, lo_recs, lo_stack, 0, 0, lo_used, {5});
    struct Case { u32 id; u32 want; i32 cached_after; };
    const Case cases[] = {
        {0xFFFFFFFFu, 0, -1}, {9, 0, -1}, {25, 0, -1}, {32, 0, -1}, {100, 0, -1},
        {19, hi_recs + 3 * sprec::size, 19}, {5, lo_recs + 5 * sprec::size, 5}, {16, hi_recs, 16},
        {4, 0, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gcall<entry::idpool_find64>(ctx, pool, c.id), c.want) << c.id;
        EXPECT_EQ(get(pool, fxpool::cached_handle), c.cached_after) << c.id;
    }
    set(pool, fxpool::cached_record, 0x1234u);
    EXPECT_EQ(gcall<entry::idpool_find64>(ctx, pool, 16u), 0x1234u) << "the cached id is not searched";
}

// Only the constructing pair fills the colours, scaled by the image's factor.
TEST_F(SharedRoutinesTest, FileColours) {
    entry::skel_colour_scale.set(0.5f);
    for (u32 i = 0; i < 12; ++i) wrf(entry::skel_colour_blue + 4 * i, -1.0f);
    call(skel_file_static_init, entry::skel_file_static_init, {0u, 0xFFFFu});
    call(skel_file_static_init, entry::skel_file_static_init, {1u, 0xFFFEu});
    EXPECT_EQ(rdf(entry::skel_colour_blue), -1.0f);
    call(skel_file_global_ctor, entry::skel_file_global_ctor, {});
    const float want[12] = {40, 54, 89.5f, 127.5f, 89.5f, 23.5f, 23.5f, 127.5f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rdf(entry::skel_colour_blue + 4 * i), want[i]) << i;
}

}  // namespace shared_routines_test

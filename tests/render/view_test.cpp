// The per-view camera records, their orientation, view-volume planes and projection terms, and
// the GE set-up of a view with its fog.
#include <cmath>
#include <string>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "tests/engine/format_tables.h"
#include "tests/render/render_fixture.h"
#include "tests/support/console_ring.h"

namespace render_view_test {
namespace {

using namespace render_test;

namespace {
constexpr float PI = 3.14159265f;
// The functions under test take guest addresses, so arguments are laid out at SCRATCH and handed
// over by address, while display-list words go to LIST. The two lie 0x100000 bytes apart, so a
// list may not grow past that without running into the arguments.
constexpr u32 LIST = 0x09000000u;
constexpr u32 SCRATCH = 0x09100000u;

struct V3 {
    float x, y, z;
};
// The record keeps its rotation by row and column. A column, read down the three rows, is one view
// axis as a world vector; the plane tests use 0, 1 and 2 as the axes the normals derive from.
V3 column(u32 r, u32 c) { return {rdf(r + rctx::rot(0, c)), rdf(r + rctx::rot(1, c)), rdf(r + rctx::rot(2, c))}; }
// Normal k of the five view-volume planes, with k from 0 to 4: back, left, right, bottom, top.
V3 plane(u32 r, u32 k) { return {rdf(r + rctx::normal(k, 0)), rdf(r + rctx::normal(k, 1)), rdf(r + rctx::normal(k, 2))}; }
// Compares component by component, so a failure names the axis that is off. A tolerance of 0 asks
// for equal values, though +0 and -0 still match.
void expect_near(V3 got, V3 want, float tol, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}
}  // namespace

// Starts each test with one view, record 0 current and the dirty flag clear, so a flag found set
// afterwards comes from the call under test. The helpers act on whichever record is current, not
// on one passed in.
class ViewTest : public RenderFixture {
protected:
    // Initialised while the fixture is constructed, before SetUp runs, so SetUp can already store
    // it as the current view.
    u32 rec0 = render_ctx_record(0);

    void SetUp() override {
        RenderFixture::SetUp();
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(rec0);
        entry::view_dirty.set(0);
        // The select bit is 1 shifted by the view index, so it has to be 1 while the index is 0.
        entry::view_select_bit.set(1);
        // Unit constants, so the terms are plain trigonometry.
        for (auto v : {entry::view_unit_h, entry::view_unit_v, entry::view_angle_scale_h, entry::view_angle_scale_v})
            v.set(1.0f);
        entry::aspect_rect_denominator.set(1.0f);
        // Kept different from 1 so that tan_h_scaled can be told apart from tan_h in the
        // projection test.
        entry::render_tan_scale.set(3.0f);
        // The image's default view distances.
        put_float(entry::default_view_far.addr, 500.0f);
        // The near and far defaults differ, so a constructor that swapped the two would be caught.
        put_float(entry::default_view_near.addr, 2.0f);
    }

    // Takes pitch, yaw and roll in radians and overwrites the first 12 bytes of SCRATCH. Data that
    // must outlive the call has to lie further on, as the matrix copy at SCRATCH + 64 does. The
    // call also rebuilds the rotation, the planes and their distances from the record's present
    // half angles and position.
    void set_euler(float a, float b, float c) {
        wrf(SCRATCH, a);
        wrf(SCRATCH + 4, b);
        wrf(SCRATCH + 8, c);
        gcall<entry::render_ctx_set_euler>(ctx, SCRATCH);
    }
    // Passes width, height and a zero origin as four floats. The tests then call
    // render_ctx_build_view, because the aspect ratio takes up the new shape only there.
    void set_rect(float w, float h) {
        put_float(SCRATCH, w);
        put_float(SCRATCH + 4, h);
        put_float(SCRATCH + 8, 0.0f);
        put_float(SCRATCH + 12, 0.0f);
        gcall<entry::render_ctx_set_words60>(ctx, SCRATCH);
    }
};

TEST_F(ViewTest, StaticInitConstructsFourRecordsAndDestructionStoresTheTable) {
    put_float(entry::view_rect_default.addr, 0.8125f);
    // With every byte at 0xAB, a field that holds its default afterwards must have been written by
    // the constructor, and an untouched word still reads 0xABABABAB.
    for (u32 i = 0; i < 4; ++i) guest_fill(render_ctx_record(i), 0xAB, rctx::size);
    call(render_ctx_static_init_ctor, entry::render_ctx_static_init_ctor);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const u32 r = render_ctx_record(i);
        EXPECT_EQ(get(r, rctx::near), 2.0f);  // the default ranges
        for (u32 row = 0; row < 3; ++row)
            for (u32 col = 0; col < 3; ++col) EXPECT_EQ(rdf(r + rctx::rot(row, col)), row == col ? 1.0f : 0.0f);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(rdf(r + 4 * k), 0.0f);
            EXPECT_EQ(rdf(r + rctx::EULER + 4 * k), 0.0f);
        }
        EXPECT_EQ(get(r, rctx::rect_w), 0.8125f);
        EXPECT_EQ(get(r, rctx::rect_h), 0.8125f);
        EXPECT_EQ(get(r, rctx::rect_x), 0.0f);
        EXPECT_EQ(get(r, rctx::rect_y), 0.0f);
        EXPECT_EQ(get(r, rctx::view_tag), 0xFF);
        EXPECT_EQ(get(r, rctx::draw_world), 1);
        EXPECT_EQ(get(r, rctx::viewer_id), 0u);
        EXPECT_EQ(get(r, rctx::frustum_table), entry::view_frustum_vtable);
        EXPECT_EQ(get(r, rctx::far), 500.0f);
        EXPECT_EQ(rd32(r + 228), 0xABABABABu);  // projection terms are left alone
        set(r, rctx::frustum_table, 0u);
    }
    // The loop above zeroed each table pointer, so finding the table's address again shows that
    // the destruction pass stored it.
    call(render_ctx_static_init_dtor, entry::render_ctx_static_init_dtor);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(get(render_ctx_record(i), rctx::frustum_table), entry::view_frustum_vtable);
    // Any other phase or priority does nothing.
    for (u32 i = 0; i < 4; ++i) guest_fill(render_ctx_record(i), 0xAB, rctx::size);
    call(render_ctx_static_init, entry::render_ctx_static_init, {1, 0xFFFE});
    // The far distance would read 500 had the constructor run; the fill pattern shows that it did
    // not.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(render_ctx_record(i) + rctx::far.offset), 0xABABABABu) << i;
}

TEST_F(ViewTest, ViewCountIsKeptToTheFourRecordsAndSelectionRefusesOthers) {
    struct Case {
        u32 count_asked, count_kept;
    };
    // The limit is an unsigned comparison: 0xFFFFFFFF becomes 4, whereas a signed one would take
    // it for -1 and not cut it down to 4.
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{4, 4}, Case{5, 4}, Case{0xFFFFFFFFu, 4}}) {
        call(render_view_count_set, entry::render_view_count_set, {c.count_asked});
        EXPECT_EQ(entry::view_count.get(), c.count_kept) << c.count_asked;
    }
    // Even with a larger count written straight into the word, index 4 has no record.
    entry::view_count.set(9);
    // Selection checks the index against the number of records as well as the count word. With the
    // count at 9 only the first check can refuse index 4.
    EXPECT_FALSE(render_view_select(4));
    EXPECT_FALSE(render_view_select(0));  // already current: nothing changes
    EXPECT_EQ(entry::view_dirty.get(), 0);
    EXPECT_EQ(entry::view_select_bit.get(), 1);
    // A real change returns true, moves the index and the record pointer together, sets the dirty
    // flag and makes the select bit 1 << 3 = 8.
    EXPECT_TRUE(render_view_select(3));
    EXPECT_EQ(entry::view_select_bit.get(), 8);
    EXPECT_EQ(entry::view_dirty.get(), 1);
    EXPECT_EQ(entry::view_index.get(), 3u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(3));
    // With two views, index 2 is the first one refused. The refusal leaves view 3 current even
    // though that now lies beyond the count too.
    entry::view_count.set(2);
    EXPECT_FALSE(render_view_select(2));
    EXPECT_EQ(entry::view_index.get(), 3u);
}

TEST_F(ViewTest, SettersChangeTheCurrentRecord) {
    // Zero normals make every plane distance a sum of zero products. The negative y in the
    // position gives one product of -0, which the sum must not let through as the result.
    for (u32 k = 0; k < 5; ++k)
        for (u32 i = 0; i < 3; ++i) wrf(rec0 + rctx::normal(k, i), 0.0f);
    put_float(SCRATCH, 3.0f);
    put_float(SCRATCH + 4, -4.0f);
    put_float(SCRATCH + 8, 5.0f);
    gcall<entry::render_ctx_set_position>(ctx, SCRATCH);
    EXPECT_EQ(entry::view_dirty.get(), 1);
    EXPECT_EQ(get(rec0, rctx::pos_y), -4.0f);
    // The bits are compared because a float comparison treats -0 and +0 as equal.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(f2u(rdf(rec0 + rctx::dist(k))), 0u) << k;  // +0, never -0
    wrf(rec0 + rctx::normal(2, 0), 1.0f);
    wrf(rec0 + rctx::normal(2, 1), 2.0f);
    wrf(rec0 + rctx::normal(2, 2), 0.5f);
    // Clearing the flag separates the two calls: render_ctx_set_position marks the view dirty,
    // while render_ctx_position_update only refreshes the distances of the record it is given.
    entry::view_dirty.set(0);
    gcall<entry::render_ctx_position_update>(ctx, rec0, SCRATCH);
    // The distance is the dot product of normal and position: 3 * 1 + (-4) * 2 + 5 * 0.5 = -2.5.
    EXPECT_EQ(rdf(rec0 + rctx::dist(2)), 3.0f - 8.0f + 2.5f);
    EXPECT_EQ(entry::view_dirty.get(), 0);

    gcall<entry::render_ctx_set_far>(ctx, 750.0f);
    gcall<entry::render_ctx_set_near>(ctx, 0.25f);
    EXPECT_EQ(get(rec0, rctx::far), 750.0f);
    EXPECT_EQ(get(rec0, rctx::near), 0.25f);
    // The view tag is one byte, so 0x1234 is stored as 0x34.
    gcall<entry::render_ctx_set_view_tag>(ctx, 0x1234u);
    gcall<entry::render_ctx_set_viewer_id>(ctx, 77u);
    EXPECT_EQ(get(rec0, rctx::view_tag), 0x34);
    EXPECT_EQ(get(rec0, rctx::viewer_id), 77u);

    // The flag means equal to the stored unit, not equal to 1.0, so a unit of 1.25 makes 1.25 set
    // it.
    put_float(entry::aspect_scale_unit.addr, 1.25f);
    gcall<entry::render_ctx_set_aspect_scale>(ctx, 1.25f);
    EXPECT_EQ(entry::render_aspect_is_unit.get(), 1);
    EXPECT_EQ(entry::aspect_rect_denominator.get(), 1.25f);
    // NaN compares unequal to everything, so the flag must drop to 0.
    gcall<entry::render_ctx_set_aspect_scale>(ctx, std::nanf(""));
    EXPECT_EQ(entry::render_aspect_is_unit.get(), 0);
}

TEST_F(ViewTest, SceneHooksAndGate) {
    // The engine's hooks run the scene module's: init makes the vertex pool on the game heap,
    // shutdown gives it back, release clears the scene's counts.
    use_real_heap();
    const std::vector<u32> blocks_before = heap_live_blocks();
    // Cleared first, so a non-zero pointer afterwards can only come from the init hook.
    entry::scene_vertex_pool.set(0);
    gcall<entry::render_engine_init>(ctx);
    EXPECT_NE(entry::scene_vertex_pool.get(), 0u);
    EXPECT_EQ(heap_live_blocks().size(), blocks_before.size() + 1);
    gcall<entry::render_engine_shutdown>(ctx);
    EXPECT_EQ(entry::scene_vertex_pool.get(), 0u);
    // Comparing the whole block list, not just its length, shows that the block given back is the
    // one init took.
    EXPECT_EQ(heap_live_blocks(), blocks_before);
    entry::scene_node_count.set(3);
    gcall<entry::render_engine_release>(ctx);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_EQ(gcall<entry::render_engine_hook_true>(ctx), 1u);

    struct Case {
        u8 enabled;
        float gate;
        bool drawn;
    };
    // Drawing needs both the enable byte and a gate strictly above zero. Zero, negative and NaN
    // gates refuse; the NaN case would break if the test were turned round into "skip when gate <=
    // 0".
    for (const Case& c : {Case{1, 0.5f, true}, Case{0, 0.5f, false}, Case{1, 0.0f, false}, Case{1, -1.0f, false},
                          Case{1, std::nanf(""), false}}) {
        // A scene drawn (with no nodes) starts its vertex pool again.
        entry::scene_vertex_used.set(12);
        entry::scene_draw_enabled.set(c.enabled);
        entry::scene_draw_gate.set(c.gate);
        gcall<entry::render_scene_draw>(ctx);
        // The 12 is a marker: a scene that draws puts it back to 0, and a refused one leaves it as
        // it was.
        EXPECT_EQ(entry::scene_vertex_used.get(), c.drawn ? 0u : 12u) << c.gate;
    }
}

TEST_F(ViewTest, ConsoleGateCommand) {
    put_float(entry::scene_gate_max.addr, 2.0f);
    // The real console prints into its ring of lines through the UTF-16 formatter (its tables as
    // the image holds them). The help lines and formats stand in for the image's texts.
    format_tables::put_wide();
    // The gate's lines print a double: the stand-in table sends f to the formatter's float case.
    image_table_put(entry::wfmt_conv_table + 4 * ('f' - format_tables::CONV_FIRST), {(u32)text_format_alt_label::at_088537D0});
    // The ring starts with a table of line pointers, and the text begins 0x100 bytes in. That
    // leaves room for 64 four-byte pointers, so CONSOLE_RING_LINES must not exceed 64 here.
    constexpr u32 RING = 0x09600000u;
    for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
    entry::console_line_table.set(RING);
    // Widens each char to one 16-bit unit and, by running one step past the end, adds the closing
    // zero. It suits plain ASCII text only, since a char is cast and not decoded.
    const auto wide = [](u32 at, const std::string& text) {
        for (u32 k = 0; k <= text.size(); ++k) wr16(at + 2 * k, k < text.size() ? (u16)text[k] : 0);
    };
    wide(entry::scene_gate_help_1, "help one");
    wide(entry::scene_gate_help_2, "help two");
    wide(entry::scene_gate_query_format, "gate %f");
    wide(entry::scene_gate_reject_format, "refused %f");
    wide(entry::scene_gate_set_format, "set %f");
    // Empties the ring, so that the first case sees only its own lines.
    console_ring_take();
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        u32 query, help;
        float value;
        u32 result;
        float gate_after;
        Lines lines;
    };
    // A query wins over the value: 5.0 is above the limit of 2.0, yet both query cases return 1
    // and leave the gate alone. Setting returns 1 or 0 for taken or refused. The limit itself is
    // allowed, and a value that is taken prints the new gate after the "set" line.
    const Case cases[] = {
        {"help", 1, 1, 5.0f, 1, 1.0f, {"help one", "help two"}},
        {"query", 1, 0, 5.0f, 1, 1.0f, {"gate 1.000000"}},
        {"negative", 0, 0, -0.5f, 0, 1.0f, {"refused -0.500000"}},
        {"above the limit", 0, 0, 2.5f, 0, 1.0f, {"refused 2.500000"}},
        {"at the limit", 0, 0, 2.0f, 1, 2.0f, {"set 2.000000", "gate 2.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case moves the gate, so each one starts again from 1.0.
        entry::scene_draw_gate.set(1.0f);
        ctx.a2() = 0;
        ctx.a3() = 0;
        // The float argument goes in register f12 by the MIPS calling convention, apart from the
        // integer arguments that call() passes.
        ctx.setf(12, c.value);
        EXPECT_EQ(call(render_console_scene_gate, entry::render_console_scene_gate, {c.query, c.help}), c.result);
        EXPECT_EQ(entry::scene_draw_gate.get(), c.gate_after);
        EXPECT_EQ(console_ring_take(), c.lines);
    }
}

TEST_F(ViewTest, Qatan2Table) {
    struct Case {
        float y, x, want;
    };
    // For (1, -1) the result is -5π/4, where the standard atan2 gives 3π/4; the two are one full
    // turn apart and name the same direction. Callers must not assume a range of -π to π. The
    // origin gives 0.
    for (const Case& c : {Case{0, -1, PI}, Case{0, 0, 0}, Case{1, 0, PI / 2}, Case{-1, 0, -PI / 2}, Case{0, 1, 0},
                          Case{1, -1, -5 * PI / 4}, Case{-1, -1, 5 * PI / 4}, Case{1, 1, PI / 4},
                          Case{2, 1, std::atan2(2.0f, 1.0f)}, Case{-1, 3, std::atan2(-1.0f, 3.0f)}}) {
        EXPECT_NEAR(qatan2(c.y, c.x), c.want, 2e-6f) << c.y << ", " << c.x;
    }
}

TEST_F(ViewTest, EulerAnglesAndRotationRoundTrip) {
    set_euler(0, 0, 0);
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) EXPECT_EQ(rdf(rec0 + rctx::rot(row, col)), row == col ? 1.0f : 0.0f);
    // The record's own rotation is passed as the source here, so the call has to cope with reading
    // from the record it is changing.
    gcall<entry::render_ctx_set_view_params>(ctx, rec0 + rctx::ROTATION);
    EXPECT_EQ(get(rec0, rctx::pitch), 0.0f);
    EXPECT_EQ(get(rec0, rctx::yaw), 0.0f);
    EXPECT_EQ(get(rec0, rctx::roll), 0.0f);

    struct Angles {
        float a, b, c;
    };
    // Every angle lies between -π/2 and π/2, where one matrix leads back to one set of angles;
    // outside that range equal rotations could return as different numbers.
    for (const Angles& e : {Angles{0.3f, -1.2f, 0.7f}, Angles{-1.4f, 1.5f, -1.5f}, Angles{1.0f, 0.1f, 0.0f}}) {
        SCOPED_TRACE(e.a);
        set_euler(e.a, e.b, e.c);
        // Copied out beyond the words set_euler uses, so the angles are recovered from a matrix
        // outside the record.
        for (u32 i = 0; i < 9; ++i) put_float(SCRATCH + 64 + 4 * i, rdf(rec0 + rctx::ROTATION + 4 * i));
        entry::view_dirty.set(0);
        gcall<entry::render_ctx_set_view_params>(ctx, SCRATCH + 64);
        EXPECT_EQ(entry::view_dirty.get(), 1);
        EXPECT_NEAR(get(rec0, rctx::pitch), e.a, 2e-5f);
        EXPECT_NEAR(get(rec0, rctx::yaw), e.b, 2e-5f);
        EXPECT_NEAR(get(rec0, rctx::roll), e.c, 2e-5f);
    }

    // Looking straight up or down: m12 of exactly -1 or +1.
    struct Pole {
        float m12, pitch;
    };
    for (const Pole& p : {Pole{-1.0f, PI / 2}, Pole{1.0f, -PI / 2}}) {
        // Row by row, so m[5] is m12. This is no true rotation: the numbers make the two roll
        // formulas disagree, giving 0 from (m01, m21) = (0, 0.5) and about 0.927 from (m20, m00) =
        // (0.8, 0.6). Picking the wrong pair therefore shows.
        const float m[9] = {0.6f, 0.0f, 0.0f, 0.0f, 0.0f, p.m12, 0.8f, 0.5f, 0.0f};
        for (u32 i = 0; i < 9; ++i) put_float(SCRATCH + 4 * i, m[i]);
        gcall<entry::render_ctx_set_view_params>(ctx, SCRATCH);
        EXPECT_EQ(get(rec0, rctx::pitch), p.pitch);
        // At a pole, yaw and roll turn about the same line and cannot be told apart, so yaw is
        // fixed at 0 and roll carries the whole turn.
        EXPECT_EQ(get(rec0, rctx::yaw), 0.0f);
        // Roll from (m01, m21) looking up, from (m20, m00) looking down.
        EXPECT_FLOAT_EQ(get(rec0, rctx::roll), p.m12 < 0 ? qatan2(0.0f, 0.5f) : qatan2(0.8f, 0.6f));
    }
}

TEST_F(ViewTest, PlanesFollowTheAxesAndHalfAngles) {
    set(rec0, rctx::half_angle_h, 0.0f);
    set(rec0, rctx::half_angle_v, 0.0f);
    set(rec0, rctx::pos_x, 1.0f);
    set(rec0, rctx::pos_y, 2.0f);
    set(rec0, rctx::pos_z, 3.0f);
    // The half angles and position were written straight into the record, which rebuilds nothing.
    // They must be in place before this call, since it computes the planes from them.
    set_euler(0.4f, -0.9f, 0.2f);
    const V3 r = column(rec0, 0), u = column(rec0, 1), f = column(rec0, 2);
    const auto neg = [](V3 v) { return V3{-v.x, -v.y, -v.z}; };
    // The back plane is the negated third axis with no trigonometry involved, so it must match
    // exactly; the side planes are allowed rounding.
    expect_near(plane(rec0, 0), neg(f), 0, "back plane");
    expect_near(plane(rec0, 1), neg(r), 1e-6f, "left");
    expect_near(plane(rec0, 2), r, 1e-6f, "right");
    expect_near(plane(rec0, 3), u, 1e-6f, "bottom");
    expect_near(plane(rec0, 4), neg(u), 1e-6f, "top");
    for (u32 k = 0; k < 5; ++k) {
        const V3 n = plane(rec0, k);
        // Each distance is the normal's dot product with the position (1, 2, 3).
        EXPECT_FLOAT_EQ(rdf(rec0 + rctx::dist(k)), 1.0f * n.x + 2.0f * n.y + 3.0f * n.z);
        EXPECT_EQ(rdf(rec0 + rctx::abs_normal(k, 0)), std::fabs(n.x));
        EXPECT_EQ(rdf(rec0 + rctx::abs_normal(k, 2)), std::fabs(n.z));
    }

    const float a = 0.6f, b = 0.35f;
    set(rec0, rctx::half_angle_h, a);
    set(rec0, rctx::half_angle_v, b);
    // With no rotation the axes are the unit vectors, so the normals show the half angles alone.
    // Each side normal leans towards -z by its angle: for a = 0.6 the left one is about (-0.825,
    // 0, -0.565), at right angles to the edge ray (-sin a, 0, cos a).
    set_euler(0, 0, 0);
    expect_near(plane(rec0, 1), {-std::cos(a), 0, -std::sin(a)}, 1e-6f, "left, turned");
    expect_near(plane(rec0, 2), {std::cos(a), 0, -std::sin(a)}, 1e-6f, "right, turned");
    expect_near(plane(rec0, 3), {0, std::cos(b), -std::sin(b)}, 1e-6f, "bottom, turned");
    expect_near(plane(rec0, 4), {0, -std::cos(b), -std::sin(b)}, 1e-6f, "top, turned");
}

TEST_F(ViewTest, ProjectionTerms) {
    set_euler(0, 0, 0);
    set_rect(1.0f, 1.0f);
    const float r = 1.5f;
    gcall<entry::render_ctx_build_view>(ctx, 0.7f, r);
    const float th = get(rec0, rctx::half_angle_h), tan_h = get(rec0, rctx::tan_h);
    EXPECT_EQ(th, 0.7f);
    EXPECT_NEAR(tan_h, std::tan(0.7f), 1e-6f);
    // The vertical tangent is the horizontal one divided by the aspect: tan 0.7 is about 0.842,
    // and 0.842 / 1.5 is about 0.561.
    EXPECT_NEAR(get(rec0, rctx::tan_v), tan_h / r, 1e-6f);
    EXPECT_EQ(get(rec0, rctx::aspect), r);
    EXPECT_NEAR(get(rec0, rctx::inv_aspect), 1 / r, 1e-7f);
    EXPECT_NEAR(get(rec0, rctx::sec_h), 1 / std::cos(0.7f), 1e-6f);
    EXPECT_NEAR(get(rec0, rctx::cot_h), 1 / tan_h, 1e-6f);
    EXPECT_NEAR(get(rec0, rctx::tan_h_scaled), 3.0f * tan_h, 1e-5f);
    EXPECT_NEAR(plane(rec0, 1).x, -std::cos(0.7f), 1e-6f);  // the planes were rebuilt

    // The vertical builder is the inverse path: fed the vertical half angle just computed, about
    // 0.512, it must arrive back at the horizontal 0.7.
    gcall<entry::render_ctx_build_view_v>(ctx, get(rec0, rctx::half_angle_v), r);
    EXPECT_NEAR(get(rec0, rctx::half_angle_h), th, 1e-6f);

    // A view half as tall doubles the aspect ratio.
    set_rect(1.0f, 0.5f);
    gcall<entry::render_ctx_build_view>(ctx, 0.7f, r);
    // The width to height ratio of the rectangle multiplies the ratio passed in: 1.5 * 1.0 / 0.5 =
    // 3.
    EXPECT_EQ(get(rec0, rctx::aspect), 2 * r);

    // A zero angle leaves infinite cotangents in place.
    gcall<entry::render_ctx_build_view>(ctx, 0.0f, r);
    EXPECT_TRUE(std::isinf(get(rec0, rctx::cot_h)));
    // The vertical tangent is the horizontal zero divided by the aspect, so it is zero as well and
    // its reciprocal is infinite too.
    EXPECT_TRUE(std::isinf(get(rec0, rctx::cot_v)));
}

TEST_F(ViewTest, ResetGivesTheStartUpView) {
    put_float(entry::view_default_size.addr, 1.0f);
    put_float(entry::view_default_angle.addr, 0.5f);
    set(rec0, rctx::view_tag, 3);
    set(rec0, rctx::viewer_id, 9u);
    set(rec0, rctx::rect_x, 0.5f);
    // The tag, viewer and origin were given other values first, so the checks below see the reset
    // write them and not leftovers.
    gcall<entry::render_ctx_reset_default>(ctx);
    EXPECT_EQ(get(rec0, rctx::rect_w), 1.0f);
    EXPECT_EQ(get(rec0, rctx::rect_x), 0.0f);
    // The default angle is taken as the vertical half angle.
    EXPECT_EQ(get(rec0, rctx::half_angle_v), 0.5f);
    EXPECT_EQ(get(rec0, rctx::aspect), 1.0f);
    EXPECT_EQ(get(rec0, rctx::view_tag), 0xFF);
    EXPECT_EQ(get(rec0, rctx::viewer_id), 0u);
    EXPECT_EQ(entry::view_dirty.get(), 1);
}

TEST_F(ViewTest, FogColourClampsAndFogNeedsADensity) {
    const u32 f = entry::fog_settings;
    set(f, fog::red, 2.0f);
    set(f, fog::green, -1.0f);
    set(f, fog::blue, 0.5f);
    set(f, fog::dist_a, 10.0f);
    set(f, fog::dist_b, 30.0f);
    entry::view_index.set(1);
    struct Case {
        u8 on;
        float density;
        bool fog;
    };
    for (const Case& c : {Case{0, 2.0f, false}, Case{1, 0.0f, false}, Case{1, -1.0f, false}, Case{1, 2.0f, true}}) {
        SCOPED_TRACE(c.density);
        set(f, fog::on, c.on);
        // Densities are kept per view; view 1 is current, so its entry is the one that counts.
        wrf(f + fog::density_of(1), c.density);
        open_list(LIST);
        gcall<entry::gfx_setup_fog>(ctx);
        std::vector<GeWord> want;
        // The colour is packed with red in the low byte: red 2.0 clamps to 1 and gives 0xFF, green
        // -1.0 clamps to 0, and blue 0.5 gives 0x80, hence 0x8000FF.
        if (c.fog) want = {gwf(0xCD, 20.0f), gwf(0xCE, 1.0f / 20.0f), gw(0xCF, 0x8000FF)};
        // The set-up ends by switching fog off whether or not it wrote the parameters;
        // gfx_fog_enable turns it on separately.
        want.push_back(ge_decode(disable_word(ge_state::FOG)));
        EXPECT_EQ(written(LIST), want);
        open_list(LIST);
        gcall<entry::gfx_fog_enable>(ctx);
        gcall<entry::gfx_fog_disable>(ctx);
        std::vector<GeWord> toggles;
        if (c.fog) toggles.push_back(ge_decode(enable_word(ge_state::FOG)));
        // The two toggles use different conditions. Enabling needs the switch and a positive
        // density, disabling only the switch, so a density of 0 with fog on writes a lone disable
        // word.
        if (c.on) toggles.push_back(ge_decode(disable_word(ge_state::FOG)));
        EXPECT_EQ(written(LIST), toggles);
    }
}

TEST_F(ViewTest, ViewCommandsKeepTheLow16Bits) {
    put_float(entry::view_scale_w.addr, 480.0f);
    put_float(entry::view_scale_h.addr, 272.0f);
    put_float(entry::view_rect_x_term.addr, 0.5f);
    put_float(entry::view_offset_x.addr, 2048.0f);
    put_float(entry::view_offset_y.addr, 2048.0f);
    set(rec0, rctx::rect_w, 0.5f);
    set(rec0, rctx::rect_h, 200.0f);    // 54400
    set(rec0, rctx::rect_x, -0.25f);    // -120
    set(rec0, rctx::rect_y, 1000.0f);   // 272000
    open_list(LIST);
    // The matrix stacks and the projection constants below have to be ready before gfx_apply_view
    // runs.
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    for (const auto& [v, x] : std::initializer_list<std::pair<GuestVar<float>, float>>{
             {entry::shift_scale_x, 1.0f}, {entry::shift_scale_y, 1.0f}, {entry::screen_shift_x, 0.0f},
             {entry::screen_shift_y, 0.0f}, {entry::projection_aspect, 1.0f}, {entry::projection_z10, -1.0f},
             {entry::projection_z14, -2.0f}, {entry::projection_k, 1.0f}})
        v.set(x);
    set(rec0, rctx::near, 1.0f);
    set(rec0, rctx::far, 100.0f);
    gcall<entry::gfx_apply_view>(ctx);
    // The scissor words (the GE keeps ten bits of each corner; the far corner is exclusive),
    // the viewport's half sizes and centre, and the screen offset in sixteenths.
    const u32 sx = 0xFF88, sy = 272000 & 0xFFFF, sw = 240, sh = 54400;
    const std::vector<GeWord> w = written(LIST);
    ASSERT_GE(w.size(), 8u);
    // Traced: x is -120, or 0xFF88, and its low ten bits are 904; y is 272000, kept as 9856, and
    // its low ten bits are 640. The height 54400 is read as unsigned, since its half is 27200; as
    // a signed 16-bit number it would be -11136.
    EXPECT_EQ(std::vector<GeWord>(w.begin(), w.begin() + 8),
              (std::vector<GeWord>{gw(0xD4, (sy & 0x3FF) << 10 | (sx & 0x3FF)),
                                   gw(0xD5, ((sh - 1) & 0x3FF) << 10 | ((sw - 1) & 0x3FF)), gwf(0x42, 120.0f),
                                   gwf(0x43, -27200.0f), gwf(0x45, 2048.0f), gwf(0x46, 2048.0f),
                                   // 2048 - 480 (-0.25 + 0.25 - 0.5) = 2288; 2048 - 272 (1000 + 100 - 0.5) = -297016.
                                   gw(0x4C, 2288u << 4), gw(0x4D, ((u32)-297016 & 0xFFFF) << 4)}));
}

TEST_F(ViewTest, ProjectionStoresDepthCoefficients) {
    const std::initializer_list<std::pair<GuestVar<float>, float>> constants = {
        {entry::shift_scale_x, 1.0f},   {entry::shift_scale_y, 1.0f},     {entry::screen_shift_x, 0.0f},
        {entry::screen_shift_y, 0.0f},  {entry::projection_aspect, 1.0f}, {entry::projection_z10, -1.0f},
        {entry::projection_z14, -2.0f}, {entry::projection_k, 1.0f},      {entry::depth_d1, 1.0f},
        {entry::depth_d2, 0.5f},        {entry::depth_d3, 65535.0f}};
    for (const auto& [v, x] : constants) v.set(x);
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    set(rec0, rctx::near, 1.0f);
    set(rec0, rctx::far, 101.0f);
    open_list(LIST);
    gcall<entry::gfx_set_projection>(ctx, 1.0f, 1.0f);  // near 2
    // With near 2 and far 101 this is (far + near) / (far - near).
    EXPECT_FLOAT_EQ(entry::depth_coeff_a.get(), 103.0f / 99.0f);
    // The second coefficient is far * near * projection_z14 / (far - near), about -4.08.
    EXPECT_FLOAT_EQ(entry::depth_coeff_b.get(), 101.0f * 2.0f * -2.0f / 99.0f);
    EXPECT_FALSE(written(LIST).empty());  // the projection matrix went out

    // The zero is a cut-off, not the formula's result: at distance 1 the formula would give a
    // value far below zero.
    EXPECT_EQ(gcall_f<entry::gfx_depth_of_distance>(ctx, 1.0f), 0.0f);  // exactly at near
    const float d = 50.0f;
    // Written with the same grouping as the expected calculation, because the comparison is exact
    // and another order could round differently. For distance 50 it comes to about 64185.
    const float want = 65535.0f * (0.5f * (1.0f + (entry::depth_coeff_a.get() + entry::depth_coeff_b.get() / d)));
    EXPECT_EQ(gcall_f<entry::gfx_depth_of_distance>(ctx, d), want);
}

}  // namespace
}  // namespace render_view_test

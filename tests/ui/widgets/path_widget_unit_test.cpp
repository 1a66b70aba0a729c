// The path widget on the real heap and curve code: where a parameter of its polyline or node chain
// lies on the screen (with the degenerate ranges, the clamp and the scaling to the screen
// rectangle), the nearest parameter to a screen point, its record of both versions, its deep copy,
// the position setter, and the update and draw it hands to its children.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/ui/widgets/path_widget.h"
#include "tests/support/image_table.h"
#include "tests/ui/widgets/widget_records_fixture.h"

namespace ui_path_widget_unit_test {
namespace {
using namespace widget_records_test;

// The image's tables in a test area: the Widget, ContentWidget and PathWidget tables, and the
// table of a child class that is not built here.
constexpr u32 WIDGET_TABLE = 0x09310000u, CONTENT_TABLE = 0x09310200u, PATH_TABLE = 0x09310400u, CHILD_TABLE = 0x09310600u;
// Where the test's image keeps the operations whose places are constants of the image.
constexpr u32 SET_RECT_SLOT = 0x2C, SET_NAME_SLOT = 0x58, ADD_CHILD_SLOT = 0x5C, EXTRA_GET_SLOT = 0x84, EXTRA_SET_SLOT = 0x88;
// The base's bounds setter and draw mode getter and setter, and a child class's draw and update:
// not built, so the test's image holds addresses of its own for
// them.
constexpr u32 SET_BOUNDS = 0x08900B00u, CHILD_DRAW = 0x08900C00u, CHILD_UPDATE = 0x08900D00u,
              EXTRA_GET = 0x08900E10u, EXTRA_SET = 0x08900E20u;
// PMAX differs from the 1.0 stored for the path widget's other parameter constants, so the load
// test can tell which constant ends up as a loaded curve's t1. STEP is the spacing of the samples
// in the nearest-parameter search, which is why the expected sampled answers are multiples of
// 0.01.
constexpr float PMAX = 4.0f, STEP = 0.01f, FAR = 1.0e30f;

// Log shared by the doubles below. They are lambdas that capture nothing, so they can't reach the
// fixture object and write here instead. SetUp empties it, because a global would otherwise carry
// entries from one test into the next.
std::vector<std::string> g_calls;
// The image tables are written as 32-bit words, so a float constant has to go in as its raw bit
// pattern rather than as a converted integer.
u32 bits(float f) { return f2u(f); }

// A point on the host side. In guest memory the same point is two consecutive floats, x at +0 and
// y at +4, which is the layout the helpers below write and read.
struct P {
    float x, y;
};

// Builds just enough of the image for real path widget code to run: method tables, slot offsets
// and constants, with doubles for the methods that are not built. The helpers then make widgets,
// curves and child widgets directly in guest memory, and the tests call the real entries on them
// and read the results back from there.
class PathWidgetTest : public WidgetRecordsFixture {
protected:
    // The base fixture goes first, since everything after it writes to guest memory. The method
    // tables are filled before the cells that point at them are set, and the doubles are
    // registered last, at the addresses already placed in the tables.
    void SetUp() override {
        WidgetRecordsFixture::SetUp();
        // All four tables get the same shared methods, so a call through a slot finds its target
        // whichever of these tables the object holds at that moment, be it a base's, the path
        // widget's or the child's.
        for (const u32 t : {WIDGET_TABLE, CONTENT_TABLE, PATH_TABLE, CHILD_TABLE}) {
            image_table_put(t + 0x24, {guest_entry_address(entry::widget_bounds_ptr)});
            image_table_put(t + 0x30, {SET_BOUNDS});
            // One call fills two neighbouring words: the name setter lands at 0x58 and the child
            // adder at 0x5C, which is ADD_CHILD_SLOT. The pairs at 0x78 and at EXTRA_GET_SLOT work
            // the same way, so the order inside the braces matters.
            image_table_put(t + SET_NAME_SLOT, {guest_entry_address(entry::widget_name_set), guest_entry_address(entry::widget_child_add)});
            image_table_put(t + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
            image_table_put(t + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
            image_table_put(t + EXTRA_GET_SLOT, {EXTRA_GET, EXTRA_SET});
        }
        // Draw sits at +0x08 and update at +0x10, the same offsets as in the path widget's own
        // table below. When a path widget passes a draw or an update on to a child, the call
        // therefore arrives at the doubles that log it.
        image_table_put(CHILD_TABLE + 0x08, {CHILD_DRAW});
        image_table_put(CHILD_TABLE + 0x10, {CHILD_UPDATE});
        image_table_put(PATH_TABLE, {guest_entry_address(entry::path_widget_destroy), guest_entry_address(entry::path_widget_destroy_and_free),
                                     guest_entry_address(entry::path_widget_draw)});
        image_table_put(PATH_TABLE + 0x10, {guest_entry_address(entry::path_widget_update)});
        entry::widget_vtable.set(WIDGET_TABLE);
        entry::content_widget_vtable.set(CONTENT_TABLE);
        // The built code reads its slot offsets from these cells, so they must hold the same
        // constants that placed the methods in the tables above. A mismatch would send a virtual
        // call to an empty or a wrong word.
        entry::widget_set_name_slot.set(SET_NAME_SLOT);
        entry::widget_add_child_slot.set(ADD_CHILD_SLOT);
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_SET_SLOT);
        entry::widget_colour_unit.set(1.0f / 255.0f);
        // These cells are written by address, one word each. The table's address goes in as it is,
        // the floats as bit patterns.
        image_table_put(entry::path_widget_vtable.addr, {PATH_TABLE});
        image_table_put(entry::path_widget_one.addr, {bits(1.0f)});
        image_table_put(entry::path_widget_param_end.addr, {bits(1.0f)});
        image_table_put(entry::path_widget_param_step.addr, {bits(STEP)});
        image_table_put(entry::path_widget_far.addr, {bits(FAR)});
        g_calls.clear();
        // Reads the four floats behind the second argument and logs them cut to whole numbers, so
        // bounds used with this check should be whole. It stores nothing in the widget, whose
        // bounds stay as the test wrote them.
        register_double(SET_BOUNDS, [](CpuContext& c, u32) {
            std::string s = "set_bounds";
            for (u32 i = 0; i < 4; ++i) s += " " + std::to_string((int)rdf(c.a1() + 4 * i));
            g_calls.push_back(s);
        });
        // The draw mode pair keeps its value in the widget's own mode field, so a mode set through
        // one slot can be read back through the other.
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        register_double(CHILD_DRAW, [](CpuContext& c, u32) { g_calls.push_back("draw " + std::to_string(c.a0()) + " " + std::to_string(c.a1())); });
        // The time step is a float argument and is read from float register 12, not from an
        // integer register. std::to_string prints it with six decimals, hence the "0.250000"
        // expected in the update test.
        register_double(CHILD_UPDATE, [](CpuContext& c, u32) {
            g_calls.push_back("update " + std::to_string(c.a0()) + " " + std::to_string(c.getf(12)));
        });
    }

    // A path widget whose layout and screen rectangles are both `r` unless given apart.
    u32 path_widget(std::vector<float> rect = {0, 0, 100, 100}, std::vector<float> bounds = {}) {
        // The widget is initialised first and its rectangles are then written straight into the
        // record as left, top, right, bottom. No setter runs for this, so the call log is still
        // empty when a test starts. The path is left as the initialiser sets it; tests that need
        // one store it afterwards.
        const u32 w = heap(path_widget::size);
        gcall<entry::path_widget_init>(ctx, w);
        if (bounds.empty()) bounds = rect;
        for (u32 i = 0; i < 4; ++i) wrf(w + widget::rect + 4 * i, rect[i]), wrf(w + widget::bounds + 4 * i, bounds[i]);
        return w;
    }
    // A polyline over [t0, t1].
    u32 polyline(const std::vector<P>& pts, float t0 = 0.0f, float t1 = 1.0f) {
        // The points go into an array from the guest's own array new, eight bytes a point, and the
        // curve keeps its address and the count. Storing the curve in a widget hands both over:
        // destroying or reloading the widget disposes of them, so one curve should not be given to
        // two widgets.
        const u32 c = heap(vec2_curve::size);
        const u32 v = gcall<entry::cxx_operator_new_array>(ctx, 8 * (u32)pts.size());
        for (u32 i = 0; i < pts.size(); ++i) wrf(v + 8 * i, pts[i].x), wrf(v + 8 * i + 4, pts[i].y);
        set(c, vec2_curve::values, v);
        set(c, vec2_curve::count, (u32)pts.size());
        set(c, vec2_curve::t0, t0);
        set(c, vec2_curve::t1, t1);
        return c;
    }
    // A node chain of (t, x, y) nodes with the clamp settings.
    u32 chain(const std::vector<std::vector<float>>& nodes, u32 clamp = 0, float lower = 0, float upper = 0) {
        // A chain is a curve record pointing at a list record, which holds the clamp settings and
        // the first node. No point table is written, so evaluation has to go through the nodes.
        const u32 c = heap(vec2_curve::size), list = heap(vec2_keys::size);
        set(c, vec2_curve::keys, list);
        set(list, vec2_keys::clamp, clamp);
        set(list, vec2_keys::lower, lower);
        set(list, vec2_keys::upper, upper);
        // Zero stands for "no node": the first node gets it as its prev link, and below it tells
        // the first node, which goes into the list record, from the later ones, which are hooked
        // onto their predecessor. Nodes must be given in rising t, since nothing here sorts them.
        u32 prev = 0;
        for (const auto& k : nodes) {
            const u32 n = heap(vec2_key::size);
            set(n, vec2_key::t, k[0]);
            set(n, vec2_key::x, k[1]);
            set(n, vec2_key::y, k[2]);
            set(n, vec2_key::prev, prev);
            if (prev != 0) set(prev, vec2_key::next, n);
            else set(list, vec2_keys::first, n);
            prev = n;
        }
        return c;
    }
    // The point comes back through memory: the caller passes the address for the result as the
    // first argument, and the entry has to return that same address. Each use of the helper checks
    // this as well.
    P point_at(u32 w, float t) {
        const u32 out = heap(8);
        EXPECT_EQ(gcall<entry::path_widget_point_at>(ctx, out, w, t), out);
        return {rdf(out), rdf(out + 4)};
    }
    // The point is given in screen units, that is after the scaling from layout to screen
    // rectangle, while the answer is a parameter of the path.
    float nearest(u32 w, float x, float y) {
        const u32 p = heap(8);
        wrf(p, x), wrf(p + 4, y);
        return gcall_f<entry::path_widget_nearest_param>(ctx, w, p);
    }
    // Flattens the point table to x, y, x, y and so on, so two points give four floats and can be
    // compared with a plain list.
    std::vector<float> points_of(u32 path) {
        std::vector<float> out;
        for (u32 i = 0; i < 2 * get(path, vec2_curve::count); ++i) out.push_back(rdf(get(path, vec2_curve::values) + 4 * i));
        return out;
    }
    // The base initialiser runs before the table is replaced. With the child table in place, draw
    // and update reach the logging doubles, while the shared slots still lead to the built
    // methods, so the widget can also serve as a parent.
    u32 child() {
        const u32 c = heap(widget::size);
        gcall<entry::widget_base_init>(ctx, c);
        set(c, widget::vtable, CHILD_TABLE);
        return c;
    }
    // A content record of the newest base version, then `path` and no children.
    Bytes record(const Bytes& path) {
        // The fields must follow the exact order in which the loader reads them, because nothing
        // in the stream marks where a field begins. One word too many or too few would shift the
        // path and everything after it.
        Bytes b;
        b.word(20).text("track").f32(1).f32(1).f32(1).f32(1);
        for (const float r : {0.0f, 100.0f, 0.0f, 100.0f}) b.f32(r);
        b.word(7).word(0).word(0).word(1);                // id, flags, no points, mode
        b.word(0).word(0).word(0).word(0).word(0).word(0).word(0);  // the words of versions 3, 4 and 10
        b.v.push_back(0);                                 // no triggers
        b.v.push_back(0);                                 // no actions
        b.word(1).word(9);
        // Each text takes four bytes: one letter, its terminating zero and two bytes of padding. A
        // longer letter sequence would need its padding worked out again.
        for (const char c : {'a', 'b', 'c'}) b.raw({(u8)c, 0, 0, 0});  // three texts, each padded from its start
        b.word(0).word(0).word(0).word(0).word(0xFF).word(0);
        b.word(4);                                        // the content part keeps the base rectangle
        // The closing zero is the count of children, which is read after the path. It lets the
        // load test notice a path reader that stops too early or too late.
        return b.append(path).word(0);
    }
};

// Five points split the range 0 to 1 into four parts of 0.25. At 0.6 the position is 0.6 / 0.25 =
// 2.4, so the point lies 0.4 of the way from (20, 10) to (30, 30), which is (24, 18). Outside the
// range the answer is held at the end points, not extended.
TEST_F(PathWidgetTest, APolylineSpreadsItsPointsOverItsRange) {
    const std::vector<P> five = {{0, 0}, {10, 0}, {20, 10}, {30, 30}, {40, 40}};
    struct Case {
        const char* what;
        float t0, t1, t;
        P at;
    };
    // With t0 equal to t1 there is no width to divide by. The parameter is then just compared with
    // the range: at or above it gives the last point, below it the first.
    const Case cases[] = {
        {"the middle point", 0, 1, 0.5f, {20, 10}},
        {"between two points", 0, 1, 0.6f, {24, 18}},
        {"before the range: the first point", 0, 1, -1.0f, {0, 0}},
        {"past the range: the last point", 0, 1, 2.0f, {40, 40}},
        {"an empty range, at its parameter: the last point", 1, 1, 1.0f, {40, 40}},
        {"an empty range, above it", 1, 1, 3.0f, {40, 40}},
        {"an empty range, below it: the first point", 1, 1, 0.5f, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rectangles default to the same 100 by 100, so the scale is 1 and the results are
        // the curve's own coordinates.
        const u32 w = path_widget();
        set(w, path_widget::path, polyline(five, c.t0, c.t1));
        const P p = point_at(w, c.t);
        EXPECT_NEAR(p.x, c.at.x, 1e-4f);
        EXPECT_NEAR(p.y, c.at.y, 1e-4f);
    }
}

TEST_F(PathWidgetTest, NodeChainsAreStraightAtTheEndsAndCatmullRomInside) {
    // The inner segment runs from (10, 0) to (14, 10) with neighbours (0, 0) and (30, 10).
    // Halfway, x is 10 + 14/4 - 24/8 + 18/16 = 11.625 and y is 10/4 + 30/8 - 20/16 = 5. The first
    // and last segments lack a neighbour on one side and are straight.
    const std::vector<std::vector<float>> four = {{0, 0, 0}, {1, 10, 0}, {2, 14, 10}, {3, 30, 10}};
    struct Case {
        const char* what;
        std::vector<std::vector<float>> nodes;
        u32 clamp;
        float t;
        P at;
    };
    // The inner values are those of the uniform Catmull-Rom formula worked out by hand (in
    // Python): s + (e - p)u/2 + (2p - 5s + 4e - q)u^2/2 + (3s - 3e + q - p)u^3/2.
    const Case cases[] = {
        {"two nodes: a straight segment", {{0, 0, 0}, {2, 10, 20}}, 0, 0.5f, {2.5f, 5}},
        {"before the first node: along the first segment", {{0, 0, 0}, {2, 10, 20}}, 0, -2.0f, {-10, -20}},
        {"one node: that node", {{0, 3, 4}}, 0, 9.0f, {3, 4}},
        {"two nodes at one parameter, at it: the later", {{1, 0, 0}, {1, 10, 20}}, 0, 1.0f, {10, 20}},
        {"two nodes at one parameter, below it: the earlier", {{1, 0, 0}, {1, 10, 20}}, 0, 0.0f, {0, 0}},
        {"four nodes, first segment straight", four, 0, 0.5f, {5, 0}},
        {"four nodes, last segment straight", four, 0, 2.5f, {22, 10}},
        {"four nodes, the inner segment at a quarter", four, 0, 1.25f, {11.140625f, 2.03125f}},
        {"four nodes, the inner segment halfway", four, 0, 1.5f, {11.625f, 5}},
        {"four nodes, the inner segment at three quarters", four, 0, 1.75f, {12.296875f, 7.96875f}},
        {"the lower clamp raises both coordinates", four, 1, 1.25f, {11.140625f, 3}},
        {"the upper clamp lowers both coordinates", four, 2, 1.75f, {12, 7.96875f}},
        {"an end segment is never clamped", four, 3, 2.5f, {22, 10}},
    };
    // Every chain carries the limits 3 and 12, and the clamp bits decide which of them count: bit
    // 1 the lower, bit 2 the upper. At 1.25 the lower limit lifts y from 2.03125 to 3, and at 1.75
    // the upper one cuts x from 12.296875 to 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 w = path_widget();
        set(w, path_widget::path, chain(c.nodes, c.clamp, 3.0f, 12.0f));
        const P p = point_at(w, c.t);
        EXPECT_NEAR(p.x, c.at.x, 1e-4f);
        EXPECT_NEAR(p.y, c.at.y, 1e-4f);
    }
}

// Each axis is multiplied by screen size over layout size. For a 100 by 100 layout and the screen
// rectangle 50, 50, 250, 100 the factors are 2 and 0.5, so (20, 10) becomes (40, 5). The screen
// rectangle's corner is not added: the result is an offset, not a screen position.
TEST_F(PathWidgetTest, PointsAreScaledFromTheLayoutToTheScreenRectangle) {
    struct Case {
        const char* what;
        std::vector<float> rect, bounds;
        bool has_path;
        P at;
    };
    const Case cases[] = {
        {"the same rectangles leave the point", {0, 0, 100, 100}, {0, 0, 100, 100}, true, {20, 10}},
        {"twice as wide and half as high", {0, 0, 100, 100}, {50, 50, 250, 100}, true, {40, 5}},
        {"a mirrored layout rectangle scales by its size", {100, 100, 0, 0}, {0, 0, 200, 200}, true, {40, 20}},
        {"a layout rectangle of no width: the origin", {0, 0, 0, 100}, {0, 0, 200, 200}, true, {0, 0}},
        {"a layout rectangle of no height: the origin", {0, 0, 100, 0}, {0, 0, 200, 200}, true, {0, 0}},
        {"an empty screen rectangle: unscaled", {0, 0, 100, 100}, {5, 5, 5, 5}, true, {20, 10}},
        {"no path: the origin", {0, 0, 100, 100}, {0, 0, 200, 200}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 w = path_widget(c.rect, c.bounds);
        // Three points put the middle one, (20, 10), at parameter 0.5, so the unscaled answer is
        // the same in each case that has a path.
        if (c.has_path) set(w, path_widget::path, polyline({{0, 0}, {20, 10}, {40, 40}}));
        const P p = point_at(w, 0.5f);
        EXPECT_FLOAT_EQ(p.x, c.at.x);
        EXPECT_FLOAT_EQ(p.y, c.at.y);
    }
}

// A two-point path is solved by projection, held to 0 and 1; longer tables and node chains are
// searched by sampling. Distances are taken on the scaled path: with a doubled screen rectangle
// (0, 0) to (100, 0) spans 200 units, so a point at x 50 projects to 50 / 200 = 0.25.
TEST_F(PathWidgetTest, TheNearestParameterOfAStraightOrASampledPath) {
    struct Case {
        const char* what;
        std::vector<P> points;  // empty: a node chain
        std::vector<float> bounds;
        P at;
        float t;
    };
    // Scaled by two, the three-point path turns at (200, 0) and ends at (200, 200). The target
    // (200, 100) is halfway along the second part, hence 0.75.
    const std::vector<float> twice = {0, 0, 200, 200};
    const Case cases[] = {
        {"a straight path, past its end", {{0, 0}, {100, 0}}, twice, {300, 0}, 1.0f},
        {"a straight path, before its start", {{0, 0}, {100, 0}}, twice, {-40, 10}, 0.0f},
        {"a straight path, projected on it", {{0, 0}, {100, 0}}, twice, {50, 80}, 0.25f},
        {"a straight path of one point", {{30, 30}}, twice, {50, 80}, 0.0f},
        {"three points: the nearest sample", {{0, 0}, {100, 0}, {100, 100}}, twice, {200, 100}, 0.75f},
        {"a node chain: the nearest sample", {}, twice, {40, 0}, 0.2f},
        {"a screen rectangle of no width", {{0, 0}, {100, 0}}, {0, 0, 0, 200}, {300, 0}, 0.0f},
        {"a turned-over screen rectangle", {{0, 0}, {100, 0}}, {200, 200, 0, 0}, {300, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 w = path_widget({0, 0, 100, 100}, c.bounds);
        set(w, path_widget::path, c.points.empty() ? chain({{0, 0, 0}, {1, 100, 0}}) : polyline(c.points));
        // The tolerance is a thousandth of the sample step, so an answer one sample off fails,
        // while small rounding errors in the parameter pass.
        EXPECT_NEAR(nearest(w, c.at.x, c.at.y), c.t, 1e-5f);
    }
    EXPECT_EQ(nearest(path_widget(), 10, 10), 0.0f) << "no path";
    // Samples all farther than the far distance leave the first answer, 0.
    image_table_put(entry::path_widget_far.addr, {bits(1.0f)});
    // Three points make the search take samples instead of projecting. Each sample is at least 500
    // units away on both axes, beyond the far distance of 1 just set, so none replaces the
    // starting answer.
    const u32 w = path_widget();
    set(w, path_widget::path, polyline({{500, 500}, {600, 500}, {700, 500}}));
    EXPECT_EQ(nearest(w, 0, 0), 0.0f);
}

// In these records the count of points stands right before the points. The second case has four
// more words between the first word and that count, and the reader must step over them to find the
// single point (7, 8).
TEST_F(PathWidgetTest, RecordsOfBothVersionsAndPathsWithoutPoints) {
    struct Case {
        const char* what;
        u32 version;
        Bytes path;
        std::vector<float> points;  // empty: no path
    };
    const Case cases[] = {
        {"version 1: a table of three points", 1, Bytes().word(0).word(3).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6), {1, 2, 3, 4, 5, 6}},
        {"version 1: old keys passed over", 1, Bytes().word(10000).word(1).word(0).word(0).word(0).word(1).f32(7).f32(8), {7, 8}},
        {"version 1: no points is no path", 1, Bytes().word(0).word(0), {}},
    };
    // Has to be set before the loads, which give the table's range its end from this cell.
    image_table_put(entry::path_widget_param_max.addr, {bits(PMAX)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The parent needs a working child-adding slot, because the load attaches the widget to
        // it; the check on the parent's first child below depends on that.
        const u32 parent = child(), w = path_widget();
        set(w, path_widget::path, polyline({{9, 9}}));  // an old path, replaced
        const Bytes in = record(c.path);
        gcall<entry::path_widget_load>(ctx, w, stream_of(in), parent, c.version);
        EXPECT_EQ(position(STREAM), (u32)in.v.size()) << "the children's count is read after the path";
        EXPECT_EQ(get(w, widget::id), 7u);
        EXPECT_EQ(gcall<entry::widget_child_at>(ctx, parent, 0u), w);
        const u32 path = get(w, path_widget::path);
        // The widget had a path before the load, so a zero here shows that an empty record removes
        // the old path instead of leaving it.
        if (c.points.empty()) {
            EXPECT_EQ(path, 0u);
            continue;
        }
        ASSERT_NE(path, 0u);
        EXPECT_EQ(points_of(path), c.points);
        EXPECT_EQ(get(path, vec2_curve::keys), 0u);
        EXPECT_EQ(get(path, vec2_curve::t0), 0.0f);
        EXPECT_EQ(get(path, vec2_curve::t1), PMAX);
    }
    // A count of points past the end of the record reads none of them: no path.
    const u32 w = path_widget();
    // The count is 0x20000000, and at eight bytes a point that is 0x100000000, which becomes 0 in
    // 32 bits. A size check on the 32-bit product would let it through, so the count itself has to
    // be held against what is left of the record.
    gcall<entry::path_widget_load>(ctx, w, stream_of(record(Bytes().word(0).word(0x20000000u))), child(), 1u);
    EXPECT_EQ(get(w, path_widget::path), 0u);
}

// A version-0 record holds its path in the older form, which only the image's own reader of it
// takes: the load stops naming that reader before it reads a byte of the path, and leaves no path
// read in the current form behind.
TEST_F(PathWidgetTest, AVersionZeroRecordsPathStopsNamingTheOlderReader) {
    image_table_put(entry::path_widget_param_max.addr, {bits(PMAX)});
    const u32 parent = child(), w = path_widget();
    const Bytes in = record(Bytes().word(0).word(2).f32(1).f32(2).f32(3).f32(4));
    // The load does not return normally here, so it runs inside a helper that catches the fatal
    // stop and hands back its message.
    const std::string fatal = fatal_message_of([&] { gcall<entry::path_widget_load>(ctx, w, stream_of(in), parent, 0u); });
    // Finding the text at position 0 makes this a prefix check: the message must begin with these
    // words but may go on after them.
    EXPECT_EQ(fatal.rfind("ui path widget: a version-0 layout record holds its path in the older form, which only the image's own "
                          "reader of that form (path_read_v0) takes",
                          0),
              0u)
        << fatal;
    EXPECT_EQ(get(w, path_widget::path), 0u);
}

TEST_F(PathWidgetTest, ACopyOwnsItsPathAndKeepsThePosition) {
    const u32 src = path_widget(), copy = path_widget();
    set(src, path_widget::path, chain({{0, 0, 0}, {1, 10, 0}, {2, 14, 10}, {3, 30, 10}}, 7, 3.0f, 12.0f));
    // Lends its point array to the source, whose curve then has both a table and nodes. Two curve
    // records now hold the same array address, so just one of them, the source's, may be
    // destroyed.
    const u32 table = polyline({{1, 2}, {3, 4}}, 0.5f, 2.0f);
    set(get(src, path_widget::path), vec2_curve::values, get(table, vec2_curve::values));
    set(get(src, path_widget::path), vec2_curve::count, 2u);
    set(get(src, path_widget::path), vec2_curve::t0, 0.5f);
    set(get(src, path_widget::path), vec2_curve::t1, 2.0f);
    set(src, path_widget::position, 1.25f);
    set(copy, path_widget::path, polyline({{9, 9}}));
    // The destination is the first argument. The copy already has a path of its own, which the
    // call must replace.
    gcall<entry::path_widget_copy_from>(ctx, copy, src);
    const u32 from = get(src, path_widget::path), to = get(copy, path_widget::path);
    ASSERT_NE(to, 0u);
    EXPECT_NE(to, from);
    EXPECT_NE(get(to, vec2_curve::values), get(from, vec2_curve::values));
    EXPECT_EQ(points_of(to), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(get(to, vec2_curve::t0), 0.5f);
    EXPECT_EQ(get(to, vec2_curve::t1), 2.0f);
    const u32 list = get(to, vec2_curve::keys);
    ASSERT_NE(list, 0u);
    // The source's clamp word is 7, and 7 & 3 = 3, so the third bit is dropped on the way.
    EXPECT_EQ(get(list, vec2_keys::clamp), 3u) << "only the two clamp bits";
    EXPECT_EQ(get(list, vec2_keys::lower), 3.0f);
    EXPECT_EQ(get(list, vec2_keys::upper), 12.0f);
    EXPECT_EQ(get(copy, path_widget::position), 1.25f);
    // The source destroyed: the copy still evaluates on nodes of its own, in order.
    gcall<entry::path_widget_destroy>(ctx, src);
    EXPECT_EQ(get(src, path_widget::path), 0u);
    // The curve has a table too, yet the expected point is the chain's: x 12.296875 cut to the
    // upper limit 12, y 7.96875. Nodes thus take precedence over the table, and the copied clamp
    // settings are in force.
    const P p = point_at(copy, 1.75f);
    EXPECT_NEAR(p.x, 12.0f, 1e-4f);
    EXPECT_NEAR(p.y, 7.96875f, 1e-4f);
    // Starts at the second node and notes the parameter of each node's predecessor. Nodes at 0, 1,
    // 2 and 3 therefore give 0, 1, 2, which checks forward and backward links together.
    std::vector<float> back;
    for (u32 k = get(get(list, vec2_keys::first), vec2_key::next); k != 0; k = get(k, vec2_key::next))
        back.push_back(get(get(k, vec2_key::prev), vec2_key::t));
    EXPECT_EQ(back, (std::vector<float>{0, 1, 2})) << "each node links back to the one before";
    // A source without a path leaves the copy without one.
    gcall<entry::path_widget_copy_from>(ctx, copy, path_widget());
    EXPECT_EQ(get(copy, path_widget::path), 0u);
}

// Setting the position stores it and passes the widget's current bounds to the bounds setter
// again. The offset is the path's point at that position: (50, 25) times the factor 200 / 100
// gives (100, 50), without the corner (10, 20).
TEST_F(PathWidgetTest, ThePositionSetsTheBoundsAgainAndGivesTheOffset) {
    const u32 w = path_widget({0, 0, 100, 100}, {10, 20, 210, 220});
    set(w, path_widget::path, polyline({{0, 0}, {50, 25}, {100, 100}}));
    gcall<entry::path_widget_set_position>(ctx, w, 0.5f);
    EXPECT_EQ(get(w, path_widget::position), 0.5f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"set_bounds 10 20 210 220"}));
    const u32 out = heap(8);
    EXPECT_EQ(gcall<entry::path_widget_offset_get>(ctx, out, w), out);
    EXPECT_FLOAT_EQ(rdf(out), 100.0f);
    EXPECT_FLOAT_EQ(rdf(out + 4), 50.0f);
}

// The widget itself carries both hidden flags and the second child one of them, yet all four calls
// are expected, the children in the order they were added.
TEST_F(PathWidgetTest, UpdateAndDrawGoToEveryChildInOrder) {
    const u32 w = path_widget(), a = child(), b = child();
    gcall<entry::widget_child_add>(ctx, w, a);
    gcall<entry::widget_child_add>(ctx, w, b);
    set(w, widget::flags, get(w, widget::flags) | widget::WF_HIDDEN_BY_CONDITION | widget::WF_HIDDEN);
    set(b, widget::flags, get(b, widget::flags) | widget::WF_HIDDEN);
    gcall<entry::path_widget_update>(ctx, w, 0.25f);
    gcall<entry::path_widget_draw>(ctx, w, 6u);
    // The doubles log guest addresses as decimal numbers, so the expected strings are built the
    // same way.
    const std::string sa = std::to_string(a), sb = std::to_string(b);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update " + sa + " 0.250000", "update " + sb + " 0.250000", "draw " + sa + " 6",
                                                 "draw " + sb + " 6"}))
        << "neither the widget's own visibility nor a child's hidden flag is looked at";
}
}  // namespace
}  // namespace ui_path_widget_unit_test

// The id trees on the real game heap (lookups with and without the parent tree, removal for both
// parities of the node count against a model of the removal, the post-order walks), and the 2D
// curves: key evaluation against reference values of the spline, the table form, and the loading
// of a table record in each of its formats, with damaged records refused.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/ui/widgets/vec2_curve.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/engine/stream_fixture.h"
#include "tests/math/geometry_fixture.h"
#include "tests/support/guest_fixture.h"

namespace ui_widgets_id_tree_curve_unit_test {
namespace {
constexpr u32 VISIT = 0x08900E00u;  // the function a visit is given, watched
constexpr u32 STREAM = 0x09301000u, IN = 0x09302000u;
std::vector<std::string> g_visits;

class IdTreeCurveTest : public GeometryFixture {
protected:
    void SetUp() override {
        GeometryFixture::SetUp();
        stream_test::install_stream_tables();
        g_visits.clear();
        register_double(VISIT, [](CpuContext& c, u32) {
            g_visits.push_back(std::to_string(c.a0()) + "=" + std::to_string(rd32(c.a1())));
        });
    }
    u32 alloc(u32 bytes) {
        const u32 p = gcall<entry::cxx_operator_new>(ctx, bytes);
        guest_fill(p, 0, bytes);
        return p;
    }
    // A tree of one-word nodes filled in the given order, each key's word ten times the key.
    u32 tree_of(const std::vector<u32>& keys, u32 parent = 0) {
        const u32 t = alloc(ktree::size);
        set(t, ktree::parent, parent);
        for (u32 k : keys) wr32(tree_add(ctx, t, k, 16, LINKS_V4) + 4, 10 * k);
        return t;
    }
    static void pre_order(u32 n, std::vector<u32>& out) {
        if (n == 0) return;
        out.push_back(rd32(n));
        pre_order(rd32(n + LINKS_V4), out);
        pre_order(rd32(n + LINKS_V4 + 4), out);
    }
    std::vector<u32> shape(u32 t) {
        std::vector<u32> out;
        pre_order(get(t, ktree::root), out);
        return out;
    }
    // A stream over the words (floats go in as their bits).
    u32 stream_of(const std::vector<u32>& words) {
        for (u32 i = 0; i < words.size(); ++i) wr32(IN + 4 * i, words[i]);
        stream_test::make_memstream(STREAM, IN, 4u * (u32)words.size(), true);
        return STREAM;
    }
    std::pair<float, float> eval(u32 c, float t, bool table = false) {
        const u32 out = alloc(8);
        if (table)
            EXPECT_EQ(gcall<entry::vec2_table_sample>(ctx, out, c, t), out);
        else
            EXPECT_EQ(gcall<entry::vec2_curve_eval>(ctx, out, c, t), out);
        return {rdf(out), rdf(out + 4)};
    }
    // A curve whose key list holds (t, x, y) in order.
    u32 keyed_curve(const std::vector<std::array<float, 3>>& keys, u32 clamp = 0, float lower = 0, float upper = 0) {
        const u32 c = alloc(vec2_curve::size), list = alloc(vec2_keys::size);
        set(c, vec2_curve::keys, list);
        set(list, vec2_keys::clamp, clamp);
        set(list, vec2_keys::lower, lower);
        set(list, vec2_keys::upper, upper);
        u32 prev = 0;
        for (const auto& k : keys) {
            const u32 n = alloc(vec2_key::size);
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
};

TEST_F(IdTreeCurveTest, LookupsFallBackToTheParentTreeOnlyWhenAsked) {
    const u32 parent = tree_of({5, 9}), t = tree_of({7, 3}, parent);
    const auto word = [&](u32 key, u32 fall_back) {
        const u32 at = gcall<entry::id_tree_find>(ctx, t, key, fall_back);
        return at == 0 ? 0u : rd32(at);
    };
    EXPECT_EQ(word(3, 0), 30u);
    EXPECT_EQ(word(9, 0), 0u);
    EXPECT_EQ(word(9, 0x100), 0u);  // only the low byte of the switch counts
    EXPECT_EQ(word(9, 1), 90u);
    EXPECT_EQ(word(4, 1), 0u);
}

TEST_F(IdTreeCurveTest, RemovalMatchesTheModelForBothParities) {
    // Expected shapes (pre-order) from a model of the removal. Where the erased key had both
    // links, an odd tree size promotes its smaller side and files the larger beneath; an even
    // size does it the other way round.
    const struct {
        std::vector<u32> keys;
        u32 erase;
        std::vector<u32> after;
    } cases[] = {
        {{50, 30, 70, 20, 40, 60, 80}, 50, {30, 20, 40, 70, 60, 80}},
        {{50, 30, 70, 20, 40, 60}, 50, {70, 60, 30, 20, 40}},
        {{50, 30, 70, 20, 40, 60, 80, 35}, 30, {50, 40, 35, 20, 70, 60, 80}},
        {{50, 30, 70, 20, 40, 60, 80, 35, 45}, 30, {50, 20, 40, 35, 45, 70, 60, 80}},
        {{50, 30, 70}, 70, {50, 30}},
        {{50, 30, 70}, 99, {50, 30, 70}},
    };
    for (const auto& c : cases) {
        const u32 t = tree_of(c.keys);
        const u32 n = gcall<entry::id_tree_erase>(ctx, t, c.erase);
        EXPECT_EQ(shape(t), c.after) << c.erase << " of " << c.keys.size();
        if (c.after.size() == c.keys.size()) {
            EXPECT_EQ(n, 0u);
            continue;
        }
        ASSERT_NE(n, 0u);
        EXPECT_EQ(rd32(n), c.erase);
        EXPECT_EQ(rd32(n + LINKS_V4) | rd32(n + LINKS_V4 + 4), 0u);
        EXPECT_EQ(get(t, ktree::count), (i32)c.after.size());
    }
}

TEST_F(IdTreeCurveTest, VisitsAndDestructionGoChildrenFirst) {
    const u32 t = tree_of({50, 30, 70, 20});
    gcall<entry::id_tree_visit>(ctx, t, get(t, ktree::root), VISIT);
    EXPECT_EQ(g_visits, (std::vector<std::string>{"20=200", "30=300", "70=700", "50=500"}));
    const size_t before = heap_live_blocks().size();
    gcall<entry::id_tree_destroy>(ctx, t, get(t, ktree::root));
    EXPECT_EQ(heap_live_blocks().size(), before - 4);
}

TEST_F(IdTreeCurveTest, KeysBlendLinearlyAtTheEndsAndAlongTheSplineInside) {
    // Reference values of the Catmull-Rom blend through the neighbouring keys, computed apart.
    const std::vector<std::array<float, 3>> five = {{0, 0, 0}, {1, 1, 2}, {2, 4, 1}, {3, 2, 5}, {4, 6, 0}};
    const struct {
        const char* what;
        u32 clamp;
        float t, x, y;
    } cases[] = {
        {"before the first key: the first segment extended", 0, -0.5f, -0.5f, -1.0f},
        {"first segment: linear", 0, 0.5f, 0.5f, 1.0f},
        {"on a key", 0, 1.0f, 1.0f, 2.0f},
        {"inner segment", 0, 1.5f, 2.6875f, 1.375f},
        {"inner segment", 0, 2.25f, 3.7109375f, 1.859375f},
        {"last segment: linear", 0, 3.5f, 4.0f, 2.5f},
        {"past the last key", 0, 5.0f, 6.0f, 0.0f},
        {"inner, both bounds", 3, 1.5f, 2.6875f, 2.0f},
        {"inner, both bounds", 3, 2.25f, 3.0f, 2.0f},
        {"inner, both bounds", 3, 2.5f, 2.9375f, 3.0f},
        {"inner, lower bound only", 1, 2.25f, 3.7109375f, 2.0f},
        {"inner, upper bound only", 2, 2.5f, 2.9375f, 3.0f},
        {"end segments are never bounded", 3, 0.5f, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        const auto v = eval(keyed_curve(five, c.clamp, 2.0f, 3.0f), c.t);
        EXPECT_NEAR(v.first, c.x, 1e-5f) << c.what << " at " << c.t;
        EXPECT_NEAR(v.second, c.y, 1e-5f) << c.what << " at " << c.t;
    }
    EXPECT_EQ(eval(keyed_curve({{1, 3, 4}, {3, 5, 8}}, 3, 4.5f, 4.6f), 2.0f), (std::pair<float, float>{4.0f, 6.0f}));
    for (const float t : {-10.0f, 1.0f, 10.0f})
        EXPECT_EQ(eval(keyed_curve({{1, 3, 4}}), t), (std::pair<float, float>{3.0f, 4.0f})) << t;
}

TEST_F(IdTreeCurveTest, TheTableIsSampledBetweenItsParametersAndHeldBeyondThem) {
    const u32 c = alloc(vec2_curve::size);
    gcall<entry::vec2_curve_load>(ctx, c, stream_of({0, 3, f2u(0), f2u(0), f2u(10), f2u(20), f2u(30), f2u(40)}));
    set(c, vec2_curve::t0, 1.0f);
    set(c, vec2_curve::t1, 3.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float t, x, y;
    } cases[] = {{1.0f, 0, 0}, {3.0f, 30, 40}, {0.0f, 0, 0}, {2.5f, 20, 30}, {9.0f, 30, 40}, {nan, 30, 40}};
    for (const auto& s : cases) {
        EXPECT_EQ(eval(c, s.t, true), (std::pair<float, float>{s.x, s.y})) << s.t;
        EXPECT_EQ(eval(c, s.t), (std::pair<float, float>{s.x, s.y})) << s.t;  // no keys: the table
    }
    // An empty table has no samples to read: it gives the origin.
    gcall<entry::vec2_curve_load>(ctx, c, stream_of({0, 0}));
    EXPECT_EQ(get(c, vec2_curve::values), 0u);
    EXPECT_EQ(eval(c, 2.0f, true), (std::pair<float, float>{0.0f, 0.0f}));
}

TEST_F(IdTreeCurveTest, TableRecordsOfEachFormatAndDamagedOnesRefused) {
    const u32 J = 0xEEEEEEEEu;  // words of old keys, passed over
    const struct {
        const char* what;
        std::vector<u32> words;
        bool read;
    } cases[] = {
        {"headerless with three old keys", {3, J, J, J, J, J, J, J, J, J, 1, f2u(7), f2u(8)}, true},
        {"first format", {10000, 1, J, J, J, 1, f2u(7), f2u(8)}, true},
        {"second format carries one key more", {10001, 1, J, J, J, J, J, J, 1, f2u(7), f2u(8)}, true},
        {"later formats: one word ignored", {10002, J, 1, f2u(7), f2u(8)}, true},
        {"a count past the end", {10002, J, 2, f2u(7), f2u(8)}, false},
        {"a key count whose size wraps", {10000, 0x15555556u, 1, f2u(7), f2u(8)}, false},
        {"cut before the count", {10000, 0}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 curve = keyed_curve({{0, 1, 1}, {1, 2, 2}});
        set(curve, vec2_curve::t0, 5.0f);
        set(curve, vec2_curve::t1, 6.0f);
        const size_t before = heap_live_blocks().size();
        gcall<entry::vec2_curve_load>(ctx, curve, stream_of(c.words));
        if (!c.read) {
            EXPECT_NE(get(curve, vec2_curve::keys), 0u);
            EXPECT_EQ(get(curve, vec2_curve::values), 0u);
            EXPECT_EQ(heap_live_blocks().size(), before);
            continue;
        }
        // The keys (list and two nodes) went, one sample array came; the range stayed.
        EXPECT_EQ(get(curve, vec2_curve::keys), 0u);
        EXPECT_EQ(heap_live_blocks().size(), before - 3 + 1);
        EXPECT_EQ(get(curve, vec2_curve::count), 1u);
        EXPECT_EQ(eval(curve, 0.0f), (std::pair<float, float>{7.0f, 8.0f}));
        EXPECT_EQ(get(curve, vec2_curve::t0), 5.0f);
        EXPECT_EQ(get(curve, vec2_curve::t1), 6.0f);
        EXPECT_EQ(get(STREAM, memstream::position), 4u * (u32)c.words.size());
        gcall<entry::vec2_curve_clear>(ctx, curve);
        EXPECT_EQ(get(curve, vec2_curve::values), 0u);
    }
}

TEST_F(IdTreeCurveTest, FreeingKeysAfterANodeKeepsTheNode) {
    const u32 c = keyed_curve({{0, 1, 1}, {1, 2, 2}, {2, 3, 3}});
    const u32 first = get(get(c, vec2_curve::keys), vec2_keys::first);
    const size_t before = heap_live_blocks().size();
    gcall<entry::vec2_keys_free>(ctx, first);
    EXPECT_EQ(heap_live_blocks().size(), before - 2);
    EXPECT_EQ(get(first, vec2_key::next), 0u);
    EXPECT_EQ(eval(c, 5.0f), (std::pair<float, float>{1.0f, 1.0f}));
    gcall<entry::vec2_curve_clear>(ctx, c);
    EXPECT_EQ(get(c, vec2_curve::keys), 0u);
}
}  // namespace
}  // namespace ui_widgets_id_tree_curve_unit_test

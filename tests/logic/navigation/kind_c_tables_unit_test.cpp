// The kind-C classes' shared members: finds of both layouts (id 999, the skip flag), the walk to
// the table's end, the key-segment lookup at its bounds and for short lists, and the plain base
// and simple destructor pair.
#include "tests/support/guest_fixture.h"
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/entries.h"
#include "game/objects/objects.h"

namespace logic_navigation_kind_c_tables_unit_test {
namespace {
constexpr u32 TABLE = 0x09A00000u;
constexpr u32 OBJ = 0x09A01000u;   // objects 0x100 apart
constexpr u32 VT = 0x09A02000u;    // their table: the id-carrying base 0x40 in, named 16 bytes back
constexpr u32 ITER = 0x09A03000u;
constexpr u32 KEYS = 0x09A04000u;
constexpr u32 LIST = 0x09A04100u;
constexpr u32 OUT = 0x09A04200u;
constexpr u32 NODE = 0x09A05000u;
constexpr u32 AGENT = 0x09A05100u;

class KindCTables : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        put_word(VT - 16, 0x40u);
    }
    // Object k with `id`: direct layout at its start, and the same id in its base at +0x40.
    u32 object(u32 k, u32 id, bool removing, bool vbase) {
        const u32 o = OBJ + 0x100 * k;
        put_word(o, VT);
        for (const u32 root : {o, o + 0x40}) {
            put_word(root + 4, id);
            put_word(root + 8, removing ? 0x10000u : 0u);
        }
        id_table_push(ctx, TABLE, o, id);
        return o;
    }
};

TEST_F(KindCTables, FindsOfBothLayouts) {
    for (const bool vbase : {false, true}) {
        SCOPED_TRACE(vbase);
        id_table_init(ctx, TABLE, 2);
        // Two objects with one id in one bucket: the later one is being removed and heads it.
        const u32 live = object(0, 21, false, vbase), gone = object(1, 21, true, vbase);
        object(2, 999, false, vbase);
        auto find = [&](u32 id, u32 skip) {
            return vbase ? gcall<entry::id_table_find_m>(ctx, TABLE, id, skip) : gcall<entry::id_table_find_g>(ctx, TABLE, id, skip);
        };
        EXPECT_EQ(find(21, 0), gone);
        EXPECT_EQ(find(21, 1), live);
        EXPECT_EQ(find(999, 0), 0u);
        EXPECT_EQ(find(22, 0), 0u);
        id_table_destroy(ctx, TABLE);
    }
    // The other virtual-base instances agree.
    id_table_init(ctx, TABLE, 2);
    const u32 o = object(0, 5, false, true);
    EXPECT_EQ(gcall<entry::id_table_find_k>(ctx, TABLE, 5u, 1u), o);
    EXPECT_EQ(gcall<entry::id_table_find_kc_anon3>(ctx, TABLE, 5u, 1u), o);
    EXPECT_EQ(gcall<entry::id_table_find_kc_anon4>(ctx, TABLE, 5u, 1u), o);
}

TEST_F(KindCTables, WalksEndAtTheTableSize) {
    id_table_init(ctx, TABLE, 3);
    put_words(ITER, {TABLE, 0u, 0u});
    gcall<entry::id_table_iter_next_anon1>(ctx, ITER, 1u);
    EXPECT_EQ(rd32(ITER + 8), 0u);
    EXPECT_EQ(rd32(ITER + 4), 8u);
    const u32 a = object(0, 1, false, false), b = object(1, 2, true, false);
    for (const u32 skip : {0u, 1u}) {
        put_words(ITER, {TABLE, 0u, 0u});
        std::vector<u32> seen;
        for (u32 i = 0; i < 4; ++i) {
            gcall<entry::id_table_iter_next_kc_anon7>(ctx, ITER, skip);
            if (rd32(ITER + 8) == 0) break;
            seen.push_back(rd32(rd32(ITER + 8)) == a ? 1u : rd32(rd32(ITER + 8)) == b ? 2u : 0u);
        }
        const std::vector<u32> want = skip ? std::vector<u32>{1u} : std::vector<u32>{1u, 2u};
        EXPECT_EQ(seen, want);
    }
}

TEST_F(KindCTables, KeySegmentLookup) {
    const struct {
        std::vector<float> keys;
        float t;
        float value;
        u32 segment;
        float fraction;
    } cases[] = {
        {{0, 1, 3, 6, 7, 8}, -2.0f, 0.0f, 0, 0.0f},   // below 0
        {{0, 1, 3, 6, 7, 8}, 2.0f, 2.0f, 1, 0.5f},
        {{0, 1, 3, 6, 7, 8}, 9.0f, 6.0f, 2, 1.0f},    // above k[n - 3]
        {{0, 1, 3, 6, 7, 8}, 0.0f, 0.0f, 0, 0.0f},
        {{2, 4}, 3.0f, 3.0f, 0, 0.5f},                 // two keys: segment 0, no upper bound
        {{2, 4}, 1.0f, 1.0f, 0, 0.0f},
        {{5}, 3.0f, 3.0f, 0, 0.0f},                    // one key: index 0, fraction 0
    };
    for (const auto& c : cases) {
        u32 i = 0;
        for (const float k : c.keys) wrf(KEYS + 4 * i++, k);
        put_word(LIST + 4, (u32)c.keys.size());
        put_word(LIST + 16, KEYS);
        put_word(OUT, 0xDEADu);
        EXPECT_EQ(gcall_f<entry::key_segment_find>(ctx, LIST, OUT + 4, OUT, c.t), c.value) << c.t;
        EXPECT_EQ(rd32(OUT), c.segment) << c.t;
        EXPECT_FLOAT_EQ(rdf(OUT + 4), c.fraction) << c.t;
    }
}

TEST_F(KindCTables, PlainBaseAndSimpleDestructors) {
    gcall<entry::kind_c_plain_base_ctor>(ctx, NODE, AGENT, 1162u);
    EXPECT_EQ(get(NODE, logic_node::kind), 1162);
    EXPECT_EQ(get(NODE, logic_node::receiver), AGENT);
    EXPECT_EQ(get(NODE, logic_node::vtable), entry::kind_c_plain_base_vtable);
    gcall<entry::kind_c_plain_base_dtor>(ctx, NODE);
    EXPECT_EQ(get(NODE, logic_node::vtable), entry::node_base_vtable);
    const size_t live = heap_live_blocks().size();
    const u32 heap_node = gcall<entry::cxx_operator_new>(ctx, 64u);
    put_word(heap_node, 0x1234u);
    gcall<entry::kind_c_simple_delete>(ctx, heap_node);
    EXPECT_EQ(heap_live_blocks().size(), live);
}
}  // namespace
}  // namespace logic_navigation_kind_c_tables_unit_test

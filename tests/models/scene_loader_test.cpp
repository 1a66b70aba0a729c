// The scene kind over an in-memory file: objects, nodes, instances and the per-mesh display lists
// it builds; hostile counts and commands refused; and a full release giving back every block.
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "tests/platform/memory_file.h"
#include "tests/support/guest_fixture.h"

namespace models_scene_loader_test {
namespace {

namespace {
constexpr u32 HEADER = 0x09000000u;
constexpr u32 RET = 0x0B000000u;

struct Data {
    std::vector<u8> b;
    Data& w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Data& f(float v) {
        u32 x;
        std::memcpy(&x, &v, 4);
        return w(x);
    }
    Data& h(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    Data& fill(u32 n, u8 v = 0) {
        b.insert(b.end(), n, v);
        return *this;
    }
    // Mesh record body: material, index count, triangles, vertex count, vertices, indices.
    Data& mesh(u32 tris, u32 vertices, std::vector<u16> idx) {
        w(3).w((u32)idx.size()).w(tris).w(vertices).fill(32 * vertices, 0x11);
        for (u16 i : idx) h(i);
        return *this;
    }
    // One instance: commands (first word given, RET after), three rows, scale, position, word.
    Data& instance(u32 first_cmd, float x, u32 word = 9) {
        w(first_cmd).w(RET).fill(48).fill(48).f(2.0f).f(x).f(0.0f).f(0.0f).w(word);
        return *this;
    }
};

// A scene with one simple model, one LOD model of two groups (a mesh and a sprite set) and two
// nodes, one on each model.
Data good_scene() {
    Data d;
    d.w(1).w(1).w(2);
    d.w(0).w(0).mesh(2, 4, {0, 1, 2, 3}).f(0.5f).f(3.0f);               // simple model 0
    d.w(77).w(2);                                                            // LOD model 1, two groups
    d.w(0).w(1).mesh(1, 3, {0, 1, 2}).f(1.0f).f(4.0f).f(0).f(1).f(50).f(60).w(0);
    d.w(3).w(1).w(5).w(2).fill(112, 0x22).f(0).f(6.0f).f(60).f(70).f(90).f(100).w(0);
    d.w(0).f(-1).f(1).f(-2).f(2).f(-3).f(3).w(1).instance(0x12000000u, 5.0f);
    d.w(1).f(-1).f(1).f(-2).f(2).f(-3).f(3).w(2).instance(0x12000000u, 6.0f).instance(0x12000000u, 7.0f);
    return d;
}
}  // namespace

class SceneLoaderTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The level's texture word table: file-local index i names texture id 1000 + i.
        gcall<entry::idrec_table_create>(ctx);
        gcall<entry::idrec_table_resize>(ctx, 4u);
        for (u32 i = 0; i < 4; ++i) ASSERT_EQ(gcall<entry::idrec_alloc_for_index>(ctx, i), 1000 + i);
        // The kind data is served as a file the game's own file layer opens, reads and skips.
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        put_vtable(entry::scene_object_vtable, {entry::scene_object_dtor.addr});
        put_vtable(entry::scene_node_vtable, {entry::scene_node_destruct.addr});
        entry::scene_objects.set(0);
        entry::scene_nodes.set(0);
    }
    // Loads `data` as the kind data and checks the file ends exactly at its end.
    void load(const Data& data) {
        const u32 file = memory_file::open(ctx, "LEVEL.RSC", data.b);
        ASSERT_NE(file, 0xFFFFFFFFu);
        put_words(HEADER, {0x46435352u, 28 + (u32)data.b.size(), 1, 0, 0, 7, (u32)data.b.size()});
        gcall<entry::scene_load>(ctx, HEADER, file);
        EXPECT_EQ(gcall<entry::file_position>(ctx, file), data.b.size()) << "file out of step";
        EXPECT_EQ(entry::context_id_count.get(), 0) << "context ids unbalanced";
        memory_file::close(ctx, file);
    }
    static u32 object(u32 i) { return entry::scene_objects.get() + sobj::size * i; }
    static u32 node(u32 i) { return entry::scene_nodes.get() + snode::size * i; }
    static u32 instance(u32 n, u32 i) { return get(node(n), snode::instances) + sinst::size * i; }
    static u32 part_record(u32 obj, u32 group, u32 part) {
        const u32 g = get(object(obj), sobj::groups) + sgroup::size * group;
        return get(get(g, sgroup::parts) + spart::size * part, spart::record);
    }
    static std::vector<u32> list_words(u32 rec) {
        std::vector<u32> w;
        for (u32 k = 0; k < pmesh::LIST_WORDS; ++k) w.push_back(rd32(rec + pmesh::LIST + 4 * k));
        return w;
    }
};

TEST_F(SceneLoaderTest, LoadsObjectsNodesInstancesAndDisplayLists) {
    load(good_scene());
    EXPECT_EQ(entry::scene_object_count.get(), 2u);
    EXPECT_EQ(entry::scene_node_count.get(), 2u);
    // The simple model: one group and one mesh part filled, but group and part counts stay 0.
    EXPECT_EQ(get(object(0), sobj::index), sobj::NO_INDEX);
    EXPECT_EQ(get(object(0), sobj::group_count), 0u);
    const u32 g0 = get(object(0), sobj::groups);
    EXPECT_EQ(get(g0, sgroup::offset_y), 0.5f);
    EXPECT_EQ(get(g0, sgroup::radius), 3.0f);
    const u32 mesh = part_record(0, 0, 0);
    EXPECT_EQ(get(mesh, pmesh::material), 1003u);
    const u32 v = get(mesh, pmesh::vertices), i = get(mesh, pmesh::indices);
    EXPECT_EQ(list_words(mesh), (std::vector<u32>{0x120011E3u, 0x10000000u | ((v >> 8) & 0xFF0000u), 0x01000000u | (v & 0xFFFFFFu),
                                                  0x10000000u | ((i >> 8) & 0xFF0000u), 0x02000000u | (i & 0xFFFFFFu),
                                                  0x04040004u, RET}));
    // The LOD model: its index, file word, two groups with their windows and kinds.
    EXPECT_EQ(get(object(1), sobj::index), 1);
    EXPECT_EQ(get(object(1), sobj::file_word), 77u);
    EXPECT_EQ(get(object(1), sobj::group_count), 2u);
    const u32 g1 = get(object(1), sobj::groups) + sgroup::size;
    EXPECT_EQ(get(g1, sgroup::part_count), 1u);
    EXPECT_EQ(get(g1, sgroup::radius), 6.0f);
    const u32 sprite_part = get(g1, sgroup::parts);
    EXPECT_EQ(get(sprite_part, spart::kind), spart::SPRITES);
    EXPECT_EQ(get(sprite_part, spart::far1), 100.0f);
    EXPECT_EQ(get(part_record(1, 1, 0), psprites::count), 2);
    // Nodes: the box as the file gives it (the radius is 0), instances with their flags.
    EXPECT_EQ(rdf(node(1) + snode::BOX + 20), 3.0f);
    EXPECT_EQ(get(node(0), snode::model), object(0));
    EXPECT_EQ(get(node(1), snode::instance_count), 2u);
    EXPECT_EQ(get(instance(0, 0), sinst::simple), 1u);
    EXPECT_EQ(get(instance(1, 1), sinst::simple), 0u);
    EXPECT_EQ(get(instance(1, 1), sinst::x), 7.0f);
    EXPECT_EQ(get(instance(1, 1), sinst::scale), 2.0f);
    EXPECT_EQ(get(instance(1, 1), sinst::file_word), 9u);
    // The light cache keeps its static part only.
    const u32 cache = get(instance(1, 1), sinst::cache);
    EXPECT_EQ(get(cache, scache::flags) & (scache::STORE_STATIC | scache::STORE_DYNAMIC), scache::STORE_STATIC);
    EXPECT_NE(get(cache, scache::static_part), 0u);
    EXPECT_EQ(get(cache, scache::dynamic_part), 0u);
}

TEST_F(SceneLoaderTest, ReleaseGivesBackEveryBlock) {
    const std::vector<u32> blocks = heap_live_blocks();
    load(good_scene());
    EXPECT_GT(heap_live_blocks().size(), blocks.size());
    gcall<entry::scene_release>(ctx);
    EXPECT_EQ(heap_live_blocks(), blocks);
    EXPECT_EQ(entry::scene_objects.get(), 0u);
    EXPECT_EQ(entry::scene_nodes.get(), 0u);
    EXPECT_EQ(entry::scene_object_count.get(), 0u);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
}

TEST_F(SceneLoaderTest, EmptyIndexArrayAndCutPrimitiveCount) {
    struct Case {
        u32 tris;
        std::vector<u16> idx;
        u32 iaddr, prim;
        bool drawn;
    };
    const Case cases[] = {
        {0, {}, 0x02000000u, 0x04040002u, false},         // no index array: address 0, never drawn
        {0xFFFF, {0, 1}, 0, 0x04040001u, false},           // the count is cut to 16 bits
        {1, {0, 1, 2}, 0, 0x04040003u, true},
        {1, {0, 1, 3}, 0, 0x04040003u, false},             // an index past the vertices
        {2, {0, 1, 2}, 0, 0x04040004u, false},             // more strip than indices
    };
    for (const Case& c : cases) {
        Data d;
        d.w(1).w(0).w(0).w(0).w(0).mesh(c.tris, 3, c.idx).f(0).f(1);
        load(d);
        const std::vector<u32> w = list_words(part_record(0, 0, 0));
        if (c.idx.empty()) {
            EXPECT_EQ(w[3], 0x10000000u);
            EXPECT_EQ(w[4], c.iaddr);
        }
        EXPECT_EQ(w[5], c.prim) << c.tris;
        EXPECT_EQ(w[0] == RET, !c.drawn) << c.tris;
    }
}

TEST_F(SceneLoaderTest, InstanceCommandsMustEndWithACleanReturn) {
    struct Case {
        u32 first;
        bool kept;
    };
    // A harmless command, then jumps, calls, ends, signals, finishes, offset and origin.
    const Case cases[] = {{0x12000000u, true}, {0x08000000u, false}, {0x0A000000u, false}, {0x0C000000u, false},
                          {0x0E000000u, false}, {0x0F000000u, false}, {0x13000000u, false}, {0x14000000u, false}};
    for (const Case& c : cases) {
        Data d;
        d.w(0).w(1).w(1).w(0).w(0).w(0).f(0).f(0).f(0).f(0).f(0).f(0).w(1).instance(c.first, 1.0f);
        load(d);
        EXPECT_EQ(rd32(instance(0, 0)), c.kept ? c.first : RET) << std::hex << c.first;
    }
    // Fourteen words with no return at all.
    Data d;
    d.w(0).w(1).w(1).w(0).w(0).w(0).f(0).f(0).f(0).f(0).f(0).f(0).w(1).fill(56, 0).fill(48).f(1).f(0).f(0).f(0).w(0);
    load(d);
    EXPECT_EQ(rd32(instance(0, 0)), RET);
}

TEST_F(SceneLoaderTest, HostileScenesAreRefusedAtTheEndOfTheKindData) {
    struct Case {
        const char* what;
        Data data;
    };
    const Case cases[] = {
        {"model counts", Data{}.w(0x10000000).w(0).w(0)},
        {"node count", Data{}.w(0).w(0).w(0xFFFFFFFF)},
        {"vertex count", Data{}.w(1).w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0x08000000).fill(40)},
        {"group count", Data{}.w(0).w(1).w(0).w(0).w(0x40000000)},
        {"part count", Data{}.w(0).w(1).w(0).w(0).w(1).w(0).w(0x01000000).fill(64)},
        {"part kind", Data{}.w(0).w(1).w(0).w(0).w(1).w(4).w(1).fill(64)},
        {"sprite count", Data{}.w(0).w(1).w(0).w(0).w(1).w(3).w(1).w(0).w(0x00FFFFFF).fill(64)},
        {"quad count", Data{}.w(0).w(1).w(0).w(0).w(1).w(2).w(1).w(0).w(0x00FFFFFF).w(4).fill(64)},
        {"instance count", Data{}.w(0).w(0).w(1).w(0).fill(24).w(0x00FFFFFF).fill(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.data);
    }
}

TEST_F(SceneLoaderTest, GroupCutShortDrawsNoParts) {
    // Two mesh parts; the second claims more vertices than the chunk holds.
    Data d;
    d.w(0).w(1).w(0).w(0).w(1).w(0).w(2).mesh(1, 3, {0, 1, 2}).w(3).w(0).w(1).w(0x00100000).fill(80);
    load(d);
    const u32 g = get(object(0), sobj::groups);
    EXPECT_EQ(get(g, sgroup::part_count), 0u);
    EXPECT_EQ(rd32(part_record(0, 0, 1) + pmesh::LIST), RET);
}

TEST_F(SceneLoaderTest, NodeOnAnUnknownModelIsLeftEmpty) {
    Data d;
    d.w(0).w(0).w(2);
    d.w(5).f(0).f(0).f(0).f(0).f(0).f(0).w(1).instance(0x12000000u, 1.0f);
    d.w(0).f(0).f(0).f(0).f(0).f(0).f(0).w(0);
    load(d);
    EXPECT_EQ(get(node(0), snode::model_index), 5);
    EXPECT_EQ(get(node(0), snode::model), 0u);
    EXPECT_EQ(get(node(0), snode::instance_count), 0u);
    EXPECT_EQ(get(node(1), snode::model_index), 0);
}

TEST_F(SceneLoaderTest, QuadSetsNeedFourCornersPerQuad) {
    for (u32 corners : {8u, 7u}) {
        Data d;
        d.w(0).w(1).w(0).w(0).w(1).w(2).w(1).w(0).w(2).w(corners).fill(16 * corners).fill(24).fill(24);
        d.f(0).f(1).f(0).f(1).f(2).f(3).w(0);
        load(d);
        EXPECT_EQ(get(part_record(0, 0, 0), pquads::count), corners >= 8 ? 2u : 0u);
    }
}

TEST_F(SceneLoaderTest, NoNodesMeansNothingToDraw) {
    Data d;
    d.w(0).w(0).w(0);
    load(d);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_EQ(entry::scene_nodes.get(), 0u);
}

}  // namespace
}  // namespace models_scene_loader_test

// The "RSCF" model chunk kinds over an in-memory file: what each kind fills, what it skips, and
// that hostile counts and ranges are refused with the file left at the end of the kind data.
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_set.h"
#include "game/render/mesh_tables.h"
#include "game/sound/device/entries.h"
#include "game/sound/device/device.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/containers/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/models/model_kinds.h"
#include "tests/platform/memory_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace models_model_chunk_loaders_test {
namespace {

namespace {
constexpr u32 HEADER = 0x09000000u, NAMEBUF = 0x09000100u, TABLES = 0x09000800u;

struct Data {
    std::vector<u8> b;
    Data& w(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
        return *this;
    }
    Data& h(u16 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
        return *this;
    }
    Data& str(const std::string& s) {
        for (char c : s) b.push_back((u8)c);
        do b.push_back(0);
        while (b.size() % 4 != 0);
        return *this;
    }
    Data& fill(u32 n, u8 v = 0) {
        b.insert(b.end(), n, v);
        return *this;
    }
};
}  // namespace

// The handlers by their labels: a chunk reaches one through the kind the test's table gives it.
using Handler = model_resource_load_label;
constexpr Handler MESH_SET = Handler::at_08933964, SKINNED = Handler::at_0893397C, COMPONENT = Handler::at_0893398C,
                  BANK = Handler::at_0893399C, SKIPPED = Handler::at_089339AC, RIGID = Handler::at_089339C4,
                  STREAM = Handler::at_089339D4, SCENE = Handler::at_089339E4;

class ModelChunkTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The kind data is served as a file the game's own file layer opens, reads and skips.
        memory_file::install(ctx, [&](u32 at, GuestFn fn) { register_double(at, fn); });
        // The level bank flushes the data cache after its read.
        const char* const cache[] = {"sceKernelDcacheWritebackInvalidateAll"};
        install_more_stubs("UtilsForUser", cache);
        hle_register_name("sceKernelDcacheWritebackInvalidateAll", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        // The level's texture word table: file-local index i names texture id 1000 + i.
        gcall<entry::idrec_table_create>(ctx);
        gcall<entry::idrec_table_resize>(ctx, 8u);
        for (u32 i = 0; i < 8; ++i) ASSERT_EQ(gcall<entry::idrec_alloc_for_index>(ctx, i), 1000 + i);
        // Each family registers its meshes in an empty current table of its own.
        for (u32 f = 0; f < 3; ++f) guest_fill(TABLES + 0x40 * f, 0, 0x40);
        entry::skinned_mesh_table.set(TABLES);
        entry::rigid_mesh_table.set(TABLES + 0x40);
        entry::component_mesh_table.set(TABLES + 0x80);
        put_string(entry::snd_name_format, "%s");
        format_tables::put();
        // The sound manager's start-up and one context's key registry, the current one, as the
        // level's scope opens it: the bank kinds register their sections there.
        gcall<entry::sound_manager_statics>(ctx, 1u, 0xFFFFu);
        const u32 reg = gcall<entry::sound_registry_tree_insert>(ctx, entry::sound_registry_by_context, 1u);
        ASSERT_NE(reg, 0u);
        entry::sound_current_registry.set(reg);
        // The kind table, in an order of the test's own (tests/models/model_kinds.h).
        model_kinds::put();
    }
    // Runs a kind on `data` (the kind data only; `after` follows it in the file, for what the
    // kind hands on to read) and checks the file ends exactly at the end of both. Unless `keep`,
    // the three current mesh tables start empty again.
    u32 run(Handler handler, const Data& data, i32 version = 1, u32 flags = 0, bool keep = false, const Data& after = Data{}) {
        return run_kind(model_kinds::of(handler), data, version, flags, keep, after);
    }
    u32 run_kind(u32 kind, const Data& data, i32 version = 1, u32 flags = 0, bool keep = false, const Data& after = Data{}) {
        if (!keep)
            for (u32 f = 0; f < 3; ++f) guest_fill(TABLES + 0x40 * f, 0, 0x40);
        std::vector<u8> bytes = data.b;
        bytes.insert(bytes.end(), after.b.begin(), after.b.end());
        const u32 h = memory_file::open(ctx, "MODEL.RSC", bytes);
        EXPECT_NE(h, 0xFFFFFFFFu);
        put_words(HEADER, {0x46435352u, 28 + (u32)data.b.size(), (u32)version, flags, 0, kind, (u32)data.b.size()});
        const u32 r = gcall<entry::model_resource_load>(ctx, HEADER, h, 0u);
        EXPECT_EQ(gcall<entry::file_position>(ctx, h), bytes.size()) << "file out of step";
        EXPECT_EQ(entry::context_id_count.get(), 0) << "context ids unbalanced";
        memory_file::close(ctx, h);
        return r;
    }
    u32 mesh(Handler kind, u32 key);
    u32 name_key(const std::string& name);
};

// The record a family's table holds for `key`, 0 when there is none.
u32 ModelChunkTest::mesh(Handler kind, u32 key) {
    if (kind == SKINNED) return gcall<entry::keyed_tree_find_v20_mesh>(ctx, TABLES, key, 1u);
    if (kind == RIGID) return gcall<entry::keyed_tree_find_v28>(ctx, TABLES + 0x40, key, 1u);
    return gcall<entry::keyed_tree_find_v32_b>(ctx, TABLES + 0x80, key, 1u);
}
u32 ModelChunkTest::name_key(const std::string& name) {
    put_string(NAMEBUF + 0x200, name);
    return gcall<entry::hash_path>(ctx, NAMEBUF + 0x200);
}

namespace {
// The streamed sections the sample table holds, in table order: "offset length" and the name
// buffer each one plays from.
struct Section {
    u32 offset;
    i32 length;
    u32 name;
    bool operator==(const Section&) const = default;
};
std::vector<Section> streamed_sections() {
    std::vector<Section> out;
    for (u32 id = 0; id < snd::SAMPLES; ++id)
        if (snd::sample_kind(id) == snd::KIND_STREAMED)
            out.push_back({get(snd::sample_at(id), snd::sample::size_owned), get(snd::sample_at(id), snd::sample::length),
                           get(snd::sample_at(id), snd::sample::data)});
    return out;
}
}  // namespace

TEST_F(ModelChunkTest, KindsReachTheirHandlersAndUnknownKindsSkip) {
    // An empty world mesh set or scene leaves no cells and no nodes behind.
    set(entry::world_mesh_set, mset::cell_count, 5u);
    entry::scene_node_count.set(5);
    EXPECT_EQ(run(MESH_SET, Data{}), 1u);
    EXPECT_EQ(get(entry::world_mesh_set, mset::cell_count), 0u);
    EXPECT_EQ(entry::scene_node_count.get(), 5u);
    EXPECT_EQ(run(SCENE, Data{}), 1u);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_EQ(run(SKIPPED, Data{}.fill(12)), 1u);
    EXPECT_EQ(run_kind(8, Data{}.fill(20)), 1u);
    EXPECT_EQ(run_kind(0xFFFFFFFFu, Data{}.fill(4)), 1u);

    // Entered at a handler's own label (a0 header, a1 file handle), that handler runs, whatever
    // kind the header names.
    set(entry::world_mesh_set, mset::cell_count, 5u);
    entry::scene_node_count.set(5);
    put_words(HEADER, {0x46435352u, 28u, 1u, 0u, 0u, model_kinds::of(MESH_SET), 0u});
    const u32 empty = memory_file::open(ctx, "EMPTY.RSC", {});
    EXPECT_EQ(call_at((u32)model_resource_load_label::at_089339E4, {HEADER, empty}), 1u);
    memory_file::close(ctx, empty);
    EXPECT_EQ(entry::scene_node_count.get(), 0u);
    EXPECT_EQ(get(entry::world_mesh_set, mset::cell_count), 5u);
}

TEST_F(ModelChunkTest, SkinnedMeshFillsItsRecordOrSkipsWhenRefused) {
    // Two vertices, one batch: material index 3, strip 2 from vertex 0, palette 1 2 3 31.
    // The mesh is kept under its name's hash.
    const Data d = Data{}.str("body").w(2).w(1).w(3).w(2).w(0).w(0x1F030201).fill(40, 0x5A);
    const u32 key = name_key("body");
    run(SKINNED, d, 2, 2);
    const u32 m = mesh(SKINNED, key);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, skmesh::batch_count), 1u);
    EXPECT_EQ(get(m, skmesh::stride), 20u);
    EXPECT_EQ(get(m, skmesh::coloured), 1u);
    const u32 b = get(m, skmesh::batches);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(get(b, skbatch::material), 1003u);
    EXPECT_EQ(rd8(get(m, skmesh::vertices) + 39), 0x5Au);
    // The same name again: the table refuses it, the data is skipped (the data size less the
    // name's 8 bytes) and the first record stays as it was.
    const u32 vertices = get(m, skmesh::vertices);
    run(SKINNED, d, 1, 2, true);
    EXPECT_EQ(mesh(SKINNED, key), m);
    EXPECT_EQ(get(m, skmesh::batches), b);
    EXPECT_EQ(get(m, skmesh::vertices), vertices);
    EXPECT_EQ(get(m, skmesh::coloured), 1u);
    run(SKINNED, d, 1, 2);
    EXPECT_EQ(get(mesh(SKINNED, key), skmesh::coloured), 0u) << "version 1 is never coloured";
}

TEST_F(ModelChunkTest, SkinnedMeshWithHostileContentIsEmptied) {
    struct Case { const char* what; Data d; };
    const Case cases[] = {
        {"counts past the chunk", Data{}.str("a").w(0x10000000).w(0x10000000).fill(32)},
        {"wrapped product", Data{}.str("a").w(0xCCCCCCCDu).w(1).fill(16)},
        {"strip past the vertices", Data{}.str("a").w(2).w(1).w(0).w(2).w(1).w(0).fill(40)},
        {"palette bone 32", Data{}.str("a").w(2).w(1).w(0).w(2).w(0).w(0x20).fill(40)},
    };
    const u32 key = name_key("a");
    for (const Case& c : cases) {
        const std::vector<u32> blocks = heap_live_blocks();
        run(SKINNED, c.d, 2, 0);
        const u32 m = mesh(SKINNED, key);
        ASSERT_NE(m, 0u) << c.what;
        EXPECT_EQ(get(m, skmesh::batch_count), 0u) << c.what;
        EXPECT_EQ(get(m, skmesh::batches), 0u) << c.what;
        EXPECT_EQ(get(m, skmesh::vertices), 0u) << c.what;
        EXPECT_EQ(heap_live_blocks().size(), blocks.size() + 1) << c.what << ": only the table node stays";
    }
}

TEST_F(ModelChunkTest, RigidStrideFollowsVersionAndFlags) {
    struct Case { i32 version; u32 flags; u32 stride; u8 coloured; u16 scale; };
    const Case cases[] = {{1, 1, 24, 1, 0}, {0, 1, 32, 0, 0}, {2, 3, 16, 1, 2}, {3, 0x50001, 16, 1, 5}, {3, 0, 32, 0, 0}};
    for (const Case& c : cases) {
        // key, one batch, three vertices, three indices: batch material 4, one triangle from index 0.
        Data d = Data{}.w(9).w(1).w(3).w(3).w(4).w(1).w(0).w(0);
        d.fill(3 * c.stride, 0x11).h(0).h(1).h(2);
        run(RIGID, d, c.version, c.flags);
        const u32 m = mesh(RIGID, 9);
        ASSERT_NE(m, 0u);
        EXPECT_EQ(get(m, rgmesh::coloured), c.coloured) << c.version << " " << c.flags;
        EXPECT_EQ(get(m, rgmesh::position_scale), c.scale) << c.version << " " << c.flags;
        EXPECT_EQ(get(m, rgmesh::vertex_count), 3u);
        EXPECT_EQ(rd16(get(m, rgmesh::indices) + 4), 2u) << "indices read after stride x 3 bytes";
        EXPECT_EQ(get(get(m, rgmesh::batches), rgbatch::material), 1004u);
    }
}

TEST_F(ModelChunkTest, RigidRefusalsKeepTheFileInStep) {
    struct Case { const char* what; Data d; };
    const auto data = [](u32 first_vertex, u32 first_index, u16 index) {
        return Data{}.w(9).w(1).w(3).w(3).w(0).w(1).w(first_vertex).w(first_index).fill(96).h(0).h(1).h(index);
    };
    const Case cases[] = {
        {"counts past the chunk", Data{}.w(9).w(0x10000000).w(1).w(1).fill(16)},
        {"wrapped product", Data{}.w(9).w(0).w(0x08000000).w(0).fill(8)},
        {"triangles past the indices", data(0, 1, 2)},
        {"index past the vertices", data(0, 0, 3)},
        {"index past the vertices after the first vertex", data(1, 0, 2)},
    };
    for (const Case& c : cases) {
        run(RIGID, c.d, 0, 0);
        const u32 m = mesh(RIGID, 9);
        ASSERT_NE(m, 0u) << c.what;
        EXPECT_EQ(get(m, rgmesh::batches), 0u) << c.what;
        EXPECT_EQ(get(m, rgmesh::batch_count), 0u) << c.what;
    }
    // A key the table already holds is refused: batches, vertices and indices are skipped and
    // the held record is untouched.
    run(RIGID, data(0, 0, 2), 0, 0);
    const u32 m = mesh(RIGID, 9);
    ASSERT_NE(m, 0u);
    const u32 batches = get(m, rgmesh::batches);
    ASSERT_NE(batches, 0u);
    run(RIGID, data(0, 0, 1), 0, 0, true);
    EXPECT_EQ(mesh(RIGID, 9), m);
    EXPECT_EQ(get(m, rgmesh::batches), batches);
    EXPECT_EQ(rd16(get(m, rgmesh::indices) + 4), 2u);
}

// A batch of no triangles (a bone without geometry) is never drawn, so its first index and
// vertex are not held to the arrays: a model with such a batch beside a good one keeps both.
TEST_F(ModelChunkTest, RigidBatchWithoutTrianglesIsNotHeldToTheBounds) {
    // key, two batches, three vertices, three indices; batch 1: one triangle from index 0;
    // batch 2: no triangles, its first vertex and index far past the arrays.
    const Data d = Data{}.w(9).w(2).w(3).w(3).w(4).w(1).w(0).w(0).w(5).w(0).w(70).w(900).fill(96).h(0).h(1).h(2);
    run(RIGID, d, 0, 0);
    const u32 m = mesh(RIGID, 9);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, rgmesh::batch_count), 2u);
    EXPECT_EQ(get(m, rgmesh::vertex_count), 3u);
    const u32 batches = get(m, rgmesh::batches);
    ASSERT_NE(batches, 0u);
    EXPECT_EQ(get(batches + rgbatch::size, rgbatch::material), 1005u);
    EXPECT_EQ(get(batches + rgbatch::size, rgbatch::first_index), 900u);
}

TEST_F(ModelChunkTest, ComponentMeshReadsTrailingWordsEvenWhenEmpty) {
    run(COMPONENT, Data{}.w(5).w(1).w(0).w(0).w(6).w(0xAA).w(0xBB), 1, 0);
    u32 m = mesh(COMPONENT, 5);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(m, cpmesh::material), 1006u);
    EXPECT_EQ(get(m, cpmesh::vertices), 0u);
    EXPECT_EQ(get(m, cpmesh::indices), 0u);
    EXPECT_EQ(rd32(m + 24), 0xAAu);
    EXPECT_EQ(rd32(m + 28), 0xBBu);
    const Data good = Data{}.w(5).w(1).w(3).w(3).w(6).fill(96).h(0).h(1).h(2).w(1).w(2);
    struct Case {
        const char* what;
        Data d;
        bool kept;  // vertices and indices stay
    };
    const Case cases[] = {
        {"one triangle", good, true},
        {"index 3 of three vertices", Data{}.w(5).w(1).w(3).w(3).w(6).fill(96).h(0).h(1).h(3).w(1).w(2), false},
        {"two triangles need four indices", Data{}.w(5).w(2).w(3).w(3).w(6).fill(96).h(0).h(1).h(2).w(1).w(2), false},
        {"wrapped vertex bytes", Data{}.w(5).w(1).w(0x08000000).w(0).w(6).w(1).w(2), false},
    };
    for (const Case& c : cases) {
        run(COMPONENT, c.d, 1, 0);
        m = mesh(COMPONENT, 5);
        ASSERT_NE(m, 0u) << c.what;
        EXPECT_EQ(get(m, cpmesh::vertices) != 0, c.kept) << c.what;
        EXPECT_EQ(get(m, cpmesh::indices) != 0, c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(get(m, cpmesh::index_count), 3u);
        }
    }
    // The key again, into the same table: refused, its data skipped, the record left alone.
    const u32 vertices = get(m, cpmesh::vertices);
    run(COMPONENT, Data{}.w(5).w(1).w(0).w(0).w(7).w(0xAA).w(0xBB), 1, 0, true);
    EXPECT_EQ(mesh(COMPONENT, 5), m);
    EXPECT_EQ(get(m, cpmesh::vertices), vertices);
    EXPECT_EQ(get(m, cpmesh::material), 1006u);
}

TEST_F(ModelChunkTest, SoundKindsHandTheirRecordsOver) {
    // Each bank names the open file as the current stream file, in the first free name buffer,
    // and registers each record as a streamed section of it under the record's key.
    const u32 first = entry::snd_stream_name_buffers, second = first + snd::NAME_BUFFER_BYTES;
    guest_fill(entry::snd_stream_name_buffers, 0, 2 * snd::NAME_BUFFER_BYTES);
    EXPECT_EQ(run(BANK, Data{}.w(0).w(2).w(10).w(11).w(12).w(20).w(21).w(22), 1, 0), 0u);
    EXPECT_EQ(streamed_sections(), (std::vector<Section>{{11, 12, first}, {21, 22, first}}));
    EXPECT_EQ(gcall<entry::sound_key_is_registered>(ctx, 10u), 1u);
    EXPECT_EQ(gcall<entry::sound_key_is_registered>(ctx, 20u), 1u);
    EXPECT_EQ(entry::snd_stream_name_current.get(), first);
    EXPECT_EQ(get_string(first), "MODEL.RSC");
    // With flag 1 the record's first word is the section's name: the registry makes a key for it.
    EXPECT_EQ(gcall<entry::sound_registry_lookup>(ctx, 10u), 0u);
    run(BANK, Data{}.w(0).w(1).w(10).w(11).w(12), 1, 1);
    EXPECT_EQ(streamed_sections(), (std::vector<Section>{{11, 12, first}, {21, 22, first}, {11, 12, second}}));
    const u32 made = gcall<entry::sound_registry_lookup>(ctx, 10u);
    EXPECT_NE(made, 0u);
    EXPECT_NE(made, 10u);
    EXPECT_EQ(gcall<entry::sound_key_is_registered>(ctx, made), 1u);
    EXPECT_EQ(entry::snd_stream_name_current.get(), second);
    EXPECT_EQ(get_string(second), "MODEL.RSC");
    // With both buffers taken a further bank would leave no current name: these leave it as it is.
    const std::vector<Section> before = streamed_sections();
    run(BANK, Data{}.w(0).w(0), 1, 0);
    run(BANK, Data{}.w(0).w(0xFFFFFFFFu), 1, 0);
    run(BANK, Data{}.w(0).w(0x20000000).w(1).w(2).w(3), 1, 0);
    EXPECT_EQ(streamed_sections(), before) << "nothing registered for 0, negative or oversized counts";
    EXPECT_EQ(gcall<entry::sound_key_is_registered>(ctx, 1u), 0u);
    EXPECT_EQ(entry::snd_stream_name_current.get(), second);

    // The stream kind hands the file on with its data size and record count: the level bank
    // reads that many data bytes and records after the kind data (its first load, as the image
    // holds it). The record: key 30, rate 11025, 3 bytes.
    entry::snd_bank_first_load.set(1);
    const Data bank = Data{}.w(0x00332211u).w(30).w(11025).w(3);
    EXPECT_EQ(run(STREAM, Data{}.w(0).w(4).w(1), 1, 0, false, bank), 1u);
    const u32 block = entry::snd_bank_block.get();
    ASSERT_NE(block, 0u);
    EXPECT_EQ(rd32(block), 0x00332211u);
    EXPECT_EQ(gcall<entry::sound_key_is_registered>(ctx, 30u), 1u);
    std::vector<u32> resident;
    for (u32 id = 0; id < snd::SAMPLES; ++id)
        if (snd::sample_kind(id) == snd::KIND_RESIDENT) resident.push_back(id);
    ASSERT_EQ(resident.size(), 1u);
    EXPECT_EQ(get(snd::sample_at(resident[0]), snd::sample::data), block);
    EXPECT_EQ(get(snd::sample_at(resident[0]), snd::sample::size_owned), 3u << 1);
    // Another mode hands nothing on: nothing after the kind word is read.
    EXPECT_EQ(run(STREAM, Data{}.w(1)), 0u);
}

}  // namespace
}  // namespace models_model_chunk_loaders_test

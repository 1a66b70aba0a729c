// The model shape lookup: the hook first (a record, or 0 to go on), the model-definition tree
// (root and parent), the model resource of a simulation object (a removed one skipped), the
// default box; the file's statics building and dropping the box, and the next file's id table.
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/engine.h"
#include "game/engine/keyed_tree.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "tests/gameobjects/model/default_shape.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_model_shape_lookup_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
constexpr u32 DEFS = S, ROOT = S + 0x40, LEFT = S + 0x80, PARENT = S + 0xC0, PARENT_NODE = S + 0x100;
constexpr u32 REGISTRY = S + 0x200, RES_NODE = S + 0x300, RESOURCE = S + 0x340;
constexpr u32 SIM = S + 0x400, SIM_TABLE = S + 0x480, SIM_BASE = S + 0x500;
constexpr u32 HOOK = S + 0x800;  // a hook of the test
constexpr u32 SHAPE_A = 0x0A000010u, SHAPE_B = 0x0A000020u, SHAPE_OVERRIDE = 0x0A000030u, SHAPE_RES = 0x0A000040u;
constexpr u32 SHAPE_HOOK = 0x0A000050u, SHAPE_PARENT = 0x0A000060u;

std::vector<std::string> g_seen;
u32 g_hook_answer = 0;

class ShapeLookupTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_seen.clear();
        g_hook_answer = 0;
        // The model-definition tree: root key 50 (shape chosen by bit 0), its left child key 20
        // (an override word), and a parent tree of one node, key 70, searched by the keyed-tree
        // service.
        entry::model_component_scope_entry.set(DEFS);
        put_words(DEFS, {ROOT, 0, 0, 0, 0, 0, PARENT});
        node(ROOT, 50, 1, SHAPE_A, 0, SHAPE_B, LEFT, 0);
        node(LEFT, 20, 0, SHAPE_A, SHAPE_OVERRIDE, SHAPE_B, 0, 0);
        guest_fill(PARENT, 0, ktree::size);
        set(PARENT, ktree::root, PARENT_NODE);
        set(PARENT, ktree::count, 1);
        node(PARENT_NODE, 70, 0, SHAPE_PARENT, 0, 0, 0, 0);
        // The model resources: key 0x900 holds RESOURCE, whose shape word is SHAPE_RES.
        entry::current_model_registry.set(REGISTRY);
        put_word(REGISTRY + mreg::defs, RES_NODE);
        put_words(RES_NODE, {0x900, RESOURCE, 0, 0});
        put_word(RESOURCE + 124, SHAPE_RES);
        // A simulation object with id 4321 and model key 0x900 in table B (its object base 12
        // bytes back from its table's address point).
        id_table_init(ctx, entry::object_list, 2);
        put_word(SIM_TABLE - 12, SIM_BASE - SIM);
        put_word(SIM, SIM_TABLE);
        put_word(SIM + 16, 0x900);
        put_word(SIM_BASE + 4, 4321);
        id_table_push(ctx, entry::object_list, SIM, 4321);
        register_double(HOOK, [](CpuContext& c, u32) {
            g_seen.push_back("hook " + std::to_string(c.a0()) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
            c.v0() = g_hook_answer;
        });
    }
    void node(u32 n, u32 key, u32 flags, u32 a, u32 over, u32 b, u32 left, u32 right) {
        put_words(n, {key, 0, flags, 0, 0, a, over, b, 0, left, right});
    }
    u32 lookup(u32 key, u32 id) { return gcall<entry::lookup_hook_map_default>(ctx, 7u, key, id); }
};

TEST_F(ShapeLookupTest, RegistriesBodyAndDefaultBoxInTurn) {
    struct Case {
        const char* what;
        u32 key, id, shape;
    };
    const Case cases[] = {
        {"root key, bit 0 set: the second shape", 50, 999, SHAPE_B},
        {"left key: the override word", 20, 999, SHAPE_OVERRIDE},
        {"a key of the parent tree", 70, 999, SHAPE_PARENT},
        {"an unknown key: the object's model resource", 33, 4321, SHAPE_RES},
        {"key 0: the object's model resource", 0, 4321, SHAPE_RES},
        {"unknown key, no such object: the default box", 33, 4322, entry::default_shape_box},
        {"unknown key and id 999: the default box", 33, 999, entry::default_shape_box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lookup(c.key, c.id), c.shape);
    }
    put_word(ROOT + 8, 0);  // bit 0 clear: the first shape
    EXPECT_EQ(lookup(50, 999), SHAPE_A);
    // No parent tree: an unknown key has no definition.
    put_word(DEFS + 24, 0);
    EXPECT_EQ(gcall<entry::model_def_shape_find>(ctx, 70u), 0u);
    EXPECT_EQ(gcall<entry::sim_object_model_shape>(ctx, 4321u), SHAPE_RES);
    // An object being removed does not match its id.
    set(SIM_BASE, oroot::flags, oroot::REMOVING);
    EXPECT_EQ(gcall<entry::sim_object_model_shape>(ctx, 4321u), 0u);
    EXPECT_EQ(lookup(33, 4321), entry::default_shape_box);
}

TEST_F(ShapeLookupTest, TheHookAnswersFirstOrLetsTheRegistriesRun) {
    gcall<entry::replicated_hook_set>(ctx, HOOK);
    EXPECT_EQ(entry::shape_lookup_hook.get(), HOOK);
    g_hook_answer = SHAPE_HOOK;
    EXPECT_EQ(lookup(50, 4321), SHAPE_HOOK);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"hook 7 50 4321"}));
    g_hook_answer = 0;
    EXPECT_EQ(lookup(50, 4321), SHAPE_B);
    EXPECT_EQ(lookup(33, 999), entry::default_shape_box);
}

TEST_F(ShapeLookupTest, StaticsBuildTheDefaultBoxAndTheNextFilesTable) {
    default_shape::constants_put(1.0f / 255.0f);
    gcall<entry::shape_lookup_static_init_ctor>(ctx);
    const u32 box = entry::default_shape_box;
    EXPECT_EQ(get(box, bbox::vtable), entry::bounds_box_vtable);
    const float want[6] = {-0.5f, 0.5f, 0.0f, 0.25f, -0.5f, 0.5f};  // the flat y pair is widened
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(rdf(box + bbox::pairs + 4 * i), want[i]) << i;
    EXPECT_EQ(get(box, bbox::shape_id), bbox::NO_SHAPE_ID);
    EXPECT_FLOAT_EQ(rdf(entry::shape_lookup_colours), 80.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdf(entry::shape_lookup_colours + 44), 1.0f);
    gcall<entry::shape_lookup_static_init_dtor>(ctx);
    EXPECT_EQ(get(box, bbox::vtable), entry::shape_base_vtable);

    const auto before = heap_live_blocks();
    gcall<entry::shape_lookup_next_file_init_ctor>(ctx);
    const u32 t = entry::shape_lookup_next_table;
    EXPECT_EQ(get(t, idtab::size), 4u);
    EXPECT_NE(get(t, idtab::buckets), 0u);
    EXPECT_EQ(rdf(entry::shape_lookup_next_colours + 4), 108.0f);
    id_table_push(ctx, t, SIM, 4321);
    gcall<entry::shape_lookup_next_file_init_dtor>(ctx);
    EXPECT_EQ(get(t, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "the nodes and the bucket array are given back";
}
}  // namespace
}  // namespace gameobjects_model_shape_lookup_unit_test

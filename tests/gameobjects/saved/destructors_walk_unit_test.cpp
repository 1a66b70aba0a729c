// The destructor entries of every shape (the tables they put back, the bases' destructors they
// end in, the id tables they leave and the storage they give back) and the game-object copy of
// the keyed-tree node walk with its ray-test callback.
#include <cmath>
#include <utility>
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "tests/gameobjects/saved/saved_fixture.h"

namespace gameobjects_saved_destructors_walk_unit_test {
namespace {
using namespace saved_test;

class ObjectDestructorEntriesTest : public SavedFixture {
protected:
    bool game_object_listed(u32 id) { return id_table_find(entry::game_objects_by_id, id, false, Flavour::game) != 0; }
};

TEST_F(ObjectDestructorEntriesTest, EmptyBaseFormPutsTheBaseTableBackAndDeletes) {
    put_word(OBJ, 0x12345678u);
    gcall<entry::shape_class_dtor>(ctx, OBJ);
    EXPECT_EQ(rd32(OBJ), entry::shape_base_vtable);
    const auto before = heap_live_blocks();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, 16u);
    gcall<entry::shape_class_delete>(ctx, obj);
    EXPECT_EQ(heap_live_blocks(), before);
    gcall<entry::shape_class_delete>(ctx, 0u);  // nothing to give back
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(ObjectDestructorEntriesTest, GameObjectFormsEndInTheObjectModel) {
    // Form 2 (a plain game object), form 4 (over the path node) and form 5 (over the saved
    // object): each leaves its id tables and gives the storage back.
    // The first two are deleted through their class's own table, as the level's unload does.
    struct Case {
        const char* what;
        u32 size;
        void (*make)(CpuContext&, u32);
        const GuestEntry& destroy;
        u32 table;   // the class's own id table, or 0
        u32 vtable;  // the class's own table (its destructor pair at +0/+4), or 0: called directly
        const GuestEntry* complete;
    };
    const Case cases[] = {
        {"form 2", 0x40, [](CpuContext& c, u32 o) { gcall<entry::object_base_ctor>(c, o, 150000u); }, entry::class_25498_delete, 0,
         entry::value_signal_vtable, &entry::class_25498_dtor},
        {"form 4", pnode::size, [](CpuContext& c, u32 o) { gcall<entry::path_node_ctor>(c, o, 150000u); }, entry::class_26660_delete,
         entry::waypoint_object_table, entry::oriented_path_node_vtable, &entry::class_26660_dtor},
        {"form 5", saved_slots::size, [](CpuContext& c, u32 o) { gcall<entry::saved_slots_ctor>(c, o, 150000u); },
         entry::saved_slots_dtor_delete, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto before = heap_live_blocks();
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, c.size);
        guest_fill(obj, 0, c.size);
        c.make(ctx, obj);
        ASSERT_TRUE(game_object_listed(150000)) << c.what;
        if (c.table != 0) { EXPECT_NE(id_table_find(c.table, 150000, false, Flavour::game), 0u) << c.what; }
        if (c.vtable != 0) {
            image_table_put(c.vtable, {guest_entry_address(*c.complete), guest_entry_address(c.destroy)});
            wr32(obj, c.vtable);  // the class's constructor leaves its own table there
            gcall_virtual(ctx, obj, 0x04_vb);
        } else {
            gcall_addr(ctx, guest_entry_address(c.destroy), obj);
        }
        EXPECT_FALSE(game_object_listed(150000)) << c.what;
        if (c.table != 0) { EXPECT_EQ(id_table_find(c.table, 150000, false, Flavour::game), 0u) << c.what; }
        EXPECT_EQ(heap_live_blocks(), before) << c.what;
    }
}

TEST_F(ObjectDestructorEntriesTest, EveryClassTableHoldsItsDestructorPair) {
    // The image's words at +0/+4 of each class's own table: each runs the class's destructor of
    // that kind at the image's own address (not only at the address our build reserves for it).
    struct Pair {
        const char* what;
        u32 vtable;
        const GuestEntry &complete, &deleting;
    };
    const Pair pairs[] = {
        {"value signal", entry::value_signal_vtable, entry::class_25498_dtor, entry::class_25498_delete},
        {"oriented path node", entry::oriented_path_node_vtable, entry::class_26660_dtor, entry::class_26660_delete},
        {"0x25DC4", entry::class_25dc4_vtable, entry::class_25dc4_dtor, entry::class_25dc4_delete},
        {"0x28238", entry::class_28238_vtable, entry::class_28238_dtor, entry::class_28238_delete},
        {"0x286F0", entry::class_286f0_vtable, entry::class_286f0_dtor, entry::class_286f0_delete},
        {"rotating object", entry::rotating_object_vtable, entry::rotating_object_dtor, entry::rotating_object_delete},
    };
    for (const Pair& p : pairs) {
        image_table_put(p.vtable, {guest_entry_address(p.complete), guest_entry_address(p.deleting)});
        for (const auto& [off, fn] : {std::pair{0u, p.complete.fn}, std::pair{4u, p.deleting.fn}}) {
            const u32 word = rd32(p.vtable + off);
            EXPECT_FALSE(word >= RESERVED_CODE_START && word < RESERVED_CODE_END) << p.what << " +" << off << ": no image address bound";
            EXPECT_EQ(dispatch_lookup(word), fn) << p.what << " +" << off;
        }
    }
}

TEST_F(ObjectDestructorEntriesTest, VirtualBaseFormPutsTheBaseTablesBackBeforeTheRootGoes) {
    // A complete switchable object: its 8 bytes and its virtual base at +8. The image's words:
    // where the virtual base lies, and the sub-VTT the destructor hands its base.
    put_word(entry::switchable_object_vtable - 12, switchable::size);
    put_words(entry::switchable_object_vtt + 4, {TVT, TVB});
    put_word(TVT - 12, switchable::size);
    for (u32 i = 0; i < 8; ++i) put_word(VTT + 4 * i, i == 3 ? TVB : TVT);
    guest_fill(OBJ, 0, 0x40);
    gcall<entry::object_root_ctor>(ctx, OBJ + switchable::size);
    set(OBJ + switchable::size, oroot::id, 150000u);
    gcall<entry::switchable_object_ctor>(ctx, OBJ, VTT, 150000u);
    ASSERT_NE(id_table_find(entry::shared_objects_by_id, 150000, false, Flavour::shared), 0u);
    gcall<entry::switchable_object_dtor_complete>(ctx, OBJ);
    EXPECT_EQ(rd32(OBJ), TVT);  // the base's table, from the sub-VTT
    EXPECT_EQ(rd32(OBJ + switchable::size), entry::object_root_vtable);
    EXPECT_EQ(rd32(OBJ + switchable::size + 20), entry::replicated_sub_base_vtable);
    EXPECT_EQ(id_table_find(entry::shared_objects_by_id, 150000, false, Flavour::shared), 0u);
}

TEST_F(ObjectDestructorEntriesTest, SimulationPartAndGameObjectBaseGoBeforeTheStorage) {
    // The class 0x2A7E8: a simulation object part at +36 whose virtual base is the game object
    // at +116, which the whole object ends with.
    constexpr u32 PART = 36, ROOT = 116, SIZE = ROOT + gobj::size;
    entry::sim_object_colour_scale.set(1.0f);      // the image's constant
    entry::sim_timer_length_default.set(1.0f);     // the image's constant
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    put_word(TVT - 12, ROOT - PART);
    put_words(S + 0x1E00, {TVT, TVB});  // the part's construction table (of the test's class)
    put_words(entry::rotating_object_sim_sub_vtt, {TVT, TVB});  // the image's sub-VTT words
    // The game object part's table: its destructor pair at +0/+4, and the word 12 bytes before it
    // leading from that part back to the whole object.
    image_table_put(entry::rotating_object_object_vtable,
                    {guest_entry_address(entry::rotating_object_dtor_vb), guest_entry_address(entry::rotating_object_delete_vb)});
    put_word(entry::rotating_object_object_vtable - 12, static_cast<u32>(-static_cast<i32>(ROOT)));
    // Deleted directly, and through the game object part's table as the object model does.
    for (const bool through_base : {false, true}) {
        const auto before = heap_live_blocks();
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
        guest_fill(obj, 0, SIZE);
        gcall<entry::object_base_ctor>(ctx, obj + ROOT, 150000u);
        gcall<entry::sim_object_ctor>(ctx, obj + PART, S + 0x1E00, 0u);
        ASSERT_NE(id_table_find(entry::object_list, 150000, false, Flavour::shared), 0u);
        ASSERT_TRUE(game_object_listed(150000));
        if (through_base) {
            wr32(obj + ROOT, entry::rotating_object_object_vtable);  // as the class's constructor leaves it
            gcall_virtual(ctx, obj + ROOT, 0x04_vb);
        } else {
            gcall<entry::rotating_object_delete>(ctx, obj);
        }
        EXPECT_EQ(id_table_find(entry::object_list, 150000, false, Flavour::shared), 0u) << through_base;
        EXPECT_FALSE(game_object_listed(150000)) << through_base;
        EXPECT_EQ(heap_live_blocks(), before) << through_base;
    }
    gcall<entry::sim_object_file_statics_dtor>(ctx);
}

class ObjectTreeWalkTest : public SavedFixture {
protected:
    static constexpr u32 NODES = 0x09700000u;
    static inline std::vector<u32> visited;
    static inline u32 stop_at = 0, answer = 1;
    static constexpr u32 CALLBACK = FN + 0x700;
    void SetUp() override {
        SavedFixture::SetUp();
        visited.clear();
        stop_at = 0;
        answer = 1;
        register_double(CALLBACK, [](CpuContext& c, u32) {
            visited.push_back(c.a0());
            EXPECT_EQ(c.a1(), NODES + 16 * (c.a0() - 1) + 4);  // the value's address
            EXPECT_EQ(c.a2(), 0x5EEDu);
            c.v0() = c.a0() == stop_at ? 0u : answer;
        });
    }
    // Node k (key k) at NODES + 16 (k - 1), children by key (0 for none).
    void node(u32 key, u32 first, u32 second) {
        put_words(NODES + 16 * (key - 1), {key, 0, first != 0 ? NODES + 16 * (first - 1) : 0u, second != 0 ? NODES + 16 * (second - 1) : 0u});
    }
    u32 walk(u32 top) { return gcall<entry::object_tree_walk_nodes>(ctx, 0xDEADu, NODES + 16 * (top - 1), CALLBACK, 0x5EEDu); }
};

TEST_F(ObjectTreeWalkTest, PostOrderStopsAtTheFirstZero) {
    //        1
    //      2   3
    //     4 5   6
    node(1, 2, 3);
    node(2, 4, 5);
    node(3, 0, 6);
    node(4, 0, 0);
    node(5, 0, 0);
    node(6, 0, 0);
    struct Case {
        u32 top, stop, answer, result;
        std::vector<u32> order;
    };
    const Case cases[] = {
        {4, 0, 7, 7, {4}},                    // a single node: its own answer
        {1, 0, 5, 5, {4, 5, 2, 6, 3, 1}},     // the top node's answer, not 1
        {1, 4, 1, 0, {4}},                    // a zero under the first child ends everything
        {1, 6, 1, 0, {4, 5, 2, 6}},           // a zero in the second subtree: its top is not visited
        {1, 1, 1, 0, {4, 5, 2, 6, 3, 1}},
    };
    for (const Case& c : cases) {
        visited.clear();
        stop_at = c.stop;
        answer = c.answer;
        EXPECT_EQ(walk(c.top), c.result) << c.top << " " << c.stop;
        EXPECT_EQ(visited, c.order) << c.top << " " << c.stop;
    }
}

TEST_F(ObjectTreeWalkTest, ADeepChainFinishes) {
    constexpr u32 DEPTH = 10000;
    for (u32 k = 1; k <= DEPTH; ++k) node(k, k < DEPTH ? k + 1 : 0u, 0u);
    EXPECT_EQ(walk(1), 1u);
    ASSERT_EQ(visited.size(), DEPTH);
    EXPECT_EQ(visited.front(), DEPTH);
    EXPECT_EQ(visited.back(), 1u);
}

TEST_F(ObjectTreeWalkTest, RayCallbackHandsEveryArgumentToTheRayTest) {
    const std::pair<const GuestVar<float>*, float> consts[] = {
        {&entry::ray_box_mid, 0.5f}, {&entry::ray_margin, 0.0f}, {&entry::box_candidate_start, -1.0f},
        {&entry::box_dir_low, 0.0f}, {&entry::box_numerator, 1.0f}, {&entry::box_dir_high, 0.0f},
        {&entry::bounds_box_widen, 0.125f}, {&entry::bounds_box_mid, 0.5f},
    };
    for (const auto& [var, v] : consts) var->set(v);  // the image's constants
    const u32 box = S + 0x5000, tr = S + 0x5100, rot = S + 0x5140, q = S + 0x5200, result = S + 0x5300;
    gcall<entry::bounds_box_ctor_floats>(ctx, box, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    vec3_put(tr, Vec3{0, 0, 0});
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (u32 k = 0; k < 9; ++k) put_float(rot + 4 * k, m[k]);
    for (const float dir : {1.0f, -1.0f}) {
        guest_fill(q, 0, query::size);
        vec3_put(q + query::origin, Vec3{-5, 0, 0});
        vec3_put(q + query::direction, Vec3{dir, 0, 0});
        guest_fill(result, 0, qresult::size);
        set(result, qresult::distance, 100.0f);
        const u32 hit = gcall<entry::keyed_tree_ray_callback>(ctx, box, tr, rot, q, result);
        EXPECT_EQ(hit, dir > 0 ? 1u : 0u);
        EXPECT_EQ(get(result, qresult::distance), dir > 0 ? 4.0f : 100.0f);
    }
}

}  // namespace
}  // namespace gameobjects_saved_destructors_walk_unit_test

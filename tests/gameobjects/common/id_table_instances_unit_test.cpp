// The per-class id table copies of the game object families: every member table's own copies
// under the flavour its elements read the id with, the table's edge cases run against a direct,
// a word-12 and a word-16/20/24 instance, and the node allocation routine that gives nothing.
#include <vector>

#include "game/gameobjects/common/entries.h"
#include "game/logic/waypoint/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_common_id_table_instances_unit_test {
namespace {

constexpr u32 TABLE = 0x09A20000u;
constexpr u32 ITER = TABLE + 0x40;
constexpr u32 HOOKS = TABLE + 0x100;   // the node routines a table's owner may install (test doubles)
constexpr u32 VT = TABLE + 0x800;     // the class table of every test element
constexpr u32 OBJS = TABLE + 0x1000;  // elements, 0x100 apart
// Where each flavour finds the identity part: the element itself, or the base that the class
// table's word 12, 16, 20 or 24 bytes back names. Every position holds its own id, so a copy
// that reads the wrong word sees a decoy.
struct Place {
    Flavour f;
    u32 back, root;
};
constexpr Place PLACES[] = {{Flavour::game, 0, 0},
                            {Flavour::shared, 12, 0x20},
                            {Flavour::id_vbase, 16, 0x40},
                            {Flavour::vbase20, 20, 0x60},
                            {Flavour::vbase24, 24, 0x80}};
constexpr u32 DECOY = 0x5000;

using InitFn = void (*)(CpuContext&, u32, u32);
using FindFn = u32 (*)(CpuContext&, u32, u32, u32);
using ObjFn = u32 (*)(CpuContext&, u32, u32);
using IterFn = void (*)(CpuContext&, u32, u32);
#define INIT(n) [](CpuContext& c, u32 t, u32 e) { gcall<entry::n>(c, t, e); }
#define FIND(n) [](CpuContext& c, u32 t, u32 id, u32 s) { return gcall<entry::n>(c, t, id, s); }
#define INSERT(n) [](CpuContext& c, u32 t, u32 o) { return gcall<entry::n>(c, t, o); }
#define REMOVE(n) [](CpuContext& c, u32 t, u32 o) { return gcall<entry::n>(c, t, o); }
#define ITERATE(n) [](CpuContext& c, u32 it, u32 s) { gcall<entry::n>(c, it, s); }

// One member table: its flavour and its element class's own copies (null where the class has
// none here: other code uses the shared operation with the same flavour).
struct Member {
    const char* name;
    Flavour f;
    InitFn init;
    FindFn find;
    ObjFn insert;
    ObjFn remove;
    IterFn iter;
};
// clang-format off
const Member MEMBERS[] = {
    {"type22_objects_by_id", Flavour::game, INIT(type22_objects_by_id_init), FIND(type22_objects_by_id_find), INSERT(type22_objects_by_id_insert), REMOVE(type22_objects_by_id_remove), nullptr},
    {"orphan_id_table", Flavour::game, INIT(orphan_id_table_init), nullptr, nullptr, nullptr, nullptr},
    {"cone_path_node_table", Flavour::game, INIT(cone_path_node_table_init), nullptr, nullptr, REMOVE(cone_path_node_table_remove), nullptr},
    {"beacon_table", Flavour::shared, INIT(beacon_table_init), FIND(id_table_find_y), INSERT(beacon_table_insert), REMOVE(beacon_table_remove), nullptr},
    {"object_table_a", Flavour::game, INIT(object_table_a_init), FIND(id_table_find_a), INSERT(object_table_a_insert), REMOVE(object_table_a_remove), nullptr},
    {"switch_node_table", Flavour::game, INIT(switch_node_table_init), FIND(switch_node_table_find), INSERT(switch_node_table_insert), REMOVE(switch_node_table_remove), nullptr},
    {"waypoint_table", Flavour::game, INIT(waypoint_table_init), FIND(id_table_find_t), INSERT(waypoint_table_insert), REMOVE(waypoint_table_remove), nullptr},
    {"curve_path_table", Flavour::game, INIT(curve_path_table_init), FIND(curve_path_table_find), INSERT(curve_path_table_insert), REMOVE(curve_path_table_remove), nullptr},
    {"waypoint_object_table", Flavour::game, INIT(waypoint_object_table_init), FIND(id_table_find_r), INSERT(waypoint_object_table_insert), REMOVE(waypoint_object_table_remove), nullptr},
    {"effect_emitter_table", Flavour::shared, INIT(effect_emitter_table_init), nullptr, INSERT(effect_emitter_table_insert), REMOVE(effect_emitter_table_remove), ITERATE(effect_emitter_table_iter_next)},
    {"placed_emitter_table", Flavour::game, INIT(placed_emitter_table_init), FIND(placed_emitter_table_find), INSERT(placed_emitter_table_insert), REMOVE(placed_emitter_table_remove), nullptr},
    {"dynamic_light_replica_table", Flavour::id_vbase, INIT(dynamic_light_replica_table_init), nullptr, INSERT(dynamic_light_replica_table_insert), REMOVE(dynamic_light_replica_table_remove), nullptr},
    {"light_replica_table", Flavour::id_vbase, INIT(light_replica_table_init), nullptr, nullptr, REMOVE(light_replica_table_remove), nullptr},
    {"class_27b60_table", Flavour::id_vbase, INIT(class_27b60_table_init), FIND(class_27b60_table_find), INSERT(class_27b60_table_insert), REMOVE(class_27b60_table_remove), nullptr},
    {"fx_model_objects", Flavour::shared, INIT(fx_model_objects_init), FIND(model_object_find), nullptr, REMOVE(fx_model_objects_remove), nullptr},
    {"shape_lookup_next_table", Flavour::id_vbase, INIT(shape_lookup_next_table_init), nullptr, nullptr, nullptr, ITERATE(shape_lookup_next_table_iter_next)},
    {"class_292e0_table", Flavour::vbase24, INIT(class_292e0_table_init), nullptr, nullptr, REMOVE(class_292e0_table_remove), nullptr},
    {"light_body_table", Flavour::vbase20, INIT(light_body_table_init), nullptr, nullptr, REMOVE(light_body_table_remove), nullptr},
    {"schema_type19_next_table", Flavour::game, INIT(schema_type19_next_table_init), nullptr, nullptr, nullptr, nullptr},
    {"object_list", Flavour::shared, INIT(id_table_init_b), FIND(id_table_find_b), nullptr, REMOVE(id_table_remove_b), nullptr},
    {"motion_holder_table", Flavour::id_vbase, INIT(motion_holder_table_init), nullptr, nullptr, REMOVE(motion_holder_table_remove), nullptr},
    {"active_set_client", Flavour::shared, INIT(active_set_client_init), FIND(active_set_client_find), INSERT(active_set_client_insert), REMOVE(active_set_client_remove), nullptr},
    {"spare_id_table", Flavour::game, INIT(spare_id_table_init), nullptr, nullptr, nullptr, nullptr},
    {"active_set_host", Flavour::game, INIT(active_set_host_init), FIND(active_set_host_find), INSERT(active_set_host_insert), REMOVE(active_set_host_remove), nullptr},
    {"fx_pose_objects", Flavour::game, INIT(fx_pose_objects_init), FIND(fx_pose_objects_find), INSERT(fx_pose_objects_insert), REMOVE(fx_pose_objects_remove), nullptr},
    {"box_zone_table", Flavour::shared, INIT(box_zone_table_init), FIND(box_zone_table_find), nullptr, REMOVE(box_zone_table_remove), nullptr},
    {"debug_marker_table", Flavour::shared, INIT(debug_marker_table_init), FIND(debug_marker_table_find), INSERT(debug_marker_table_insert), REMOVE(debug_marker_table_remove), nullptr},
    {"sound_emitter_switch_table", Flavour::shared, INIT(sound_emitter_switch_table_init), nullptr, INSERT(sound_emitter_switch_table_insert), REMOVE(sound_emitter_switch_table_remove), nullptr},
    {"saved_xform_table", Flavour::game, INIT(saved_xform_table_init), FIND(saved_xform_table_find), INSERT(saved_xform_table_insert), REMOVE(saved_xform_table_remove), nullptr},
    {"region_box_table", Flavour::game, INIT(region_box_table_init), nullptr, nullptr, REMOVE(region_box_table_remove), nullptr},
    {"game_objects_by_id", Flavour::game, nullptr, FIND(id_table_find_c), nullptr, nullptr, nullptr},
};
// clang-format on

// The instances the edge cases run against: one per flavour, the copies of the classes that have
// the most of their own.
const Member* instance(const char* name) {
    for (const Member& m : MEMBERS)
        if (std::string(m.name) == name) return &m;
    return nullptr;
}

class IdTableCopiesTest : public GuestFixture {
public:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (const Place& p : PLACES)
            if (p.back != 0) put_word(VT - p.back, p.root);
    }
    // Element `i` with `id` where flavour `f` reads it (decoys everywhere else), not in a table.
    u32 element(u32 i, u32 id, Flavour f, bool removing = false) {
        const u32 o = OBJS + 0x100 * i;
        for (u32 w = 0; w < 0x100; w += 4) put_word(o + w, 0);
        for (const Place& p : PLACES) {
            if (p.f == Flavour::game) continue;
            set(o + p.root, oroot::id, DECOY + id);
        }
        put_word(o, VT);
        put_word(o + 4, DECOY + id);  // what the direct flavour reads on a virtual-base element
        const u32 root = object_root_of(o, f);
        set(root, oroot::id, id);
        set(root, oroot::flags, removing ? oroot::REMOVING : 0u);
        return o;
    }
    void set_removing(u32 o, Flavour f, bool on) { set(object_root_of(o, f), oroot::flags, on ? oroot::REMOVING : 0u); }

    // The member's copies, or the shared operation with its flavour where it has none.
    void init(const Member& m, u32 e) {
        if (m.init) m.init(ctx, TABLE, e);
        else id_table_init(ctx, TABLE, e);
    }
    u32 find(const Member& m, u32 id, u32 skip) { return m.find ? m.find(ctx, TABLE, id, skip) : id_table_find(TABLE, id, (skip & 0xFF) != 0, m.f); }
    void insert(const Member& m, u32 o) {
        if (m.insert) m.insert(ctx, TABLE, o);
        else id_table_insert(ctx, TABLE, o, m.f);
    }
    u32 remove(const Member& m, u32 o) { return m.remove ? m.remove(ctx, TABLE, o) : (id_table_remove(ctx, TABLE, o, m.f) ? 1u : 0u); }
    void advance(const Member& m, u32 it, u32 skip) {
        if (m.iter) m.iter(ctx, it, skip);
        else id_table_iter_advance(it, (skip & 0xFF) != 0, m.f);
    }
    // A walk by the callers' protocol; `body` sees each object and may change the table.
    // Nested walks keep their iterators apart, as their callers' frames do.
    template <typename Body>
    std::vector<u32> walk(const Member& m, u32 skip, Body&& body) {
        std::vector<u32> seen;
        const u32 depth = get(TABLE, idtab::walks);
        const u32 it = ITER + iditer::size * depth;
        set(TABLE, idtab::walks, depth + 1);
        put_words(it, {TABLE, 0, 0});
        for (advance(m, it, skip); get(it, iditer::node) != 0; advance(m, it, skip)) {
            const u32 o = get(get(it, iditer::node), idnode::item);
            seen.push_back(o);
            body(o);
        }
        const u32 walks = get(TABLE, idtab::walks) - 1;
        set(TABLE, idtab::walks, walks);
        if (walks == 0) id_table_purge_deleted(ctx, TABLE);
        return seen;
    }
    std::vector<u32> walk(const Member& m, u32 skip) {
        return walk(m, skip, [](u32) {});
    }
    u32 count() { return get(TABLE, idtab::count); }
};

// Every member table's own copies build, fill, find, walk and empty it under its flavour.
TEST_F(IdTableCopiesTest, EveryMemberTableWorksUnderItsFlavour) {
    for (const Member& m : MEMBERS) {
        SCOPED_TRACE(m.name);
        put_words(TABLE, {0xAAAA0000u, 7, 7, 7, HOOKS, HOOKS});  // leftovers init must overwrite
        init(m, 2);
        EXPECT_EQ(get(TABLE, idtab::size), 4u);
        for (const u32 w : {get(TABLE, idtab::walks), count(), get(TABLE, idtab::allocate), get(TABLE, idtab::release)}) EXPECT_EQ(w, 0u);
        const u32 a = element(0, 5, m.f), b = element(1, 9, m.f);
        insert(m, a);
        insert(m, b);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(find(m, 5, 1), a);
        EXPECT_EQ(find(m, 9, 1), b);
        EXPECT_EQ(find(m, DECOY + 5, 0), 0u);
        EXPECT_EQ(walk(m, 1), (std::vector<u32>{b, a}));  // bucket 1 holds 9 before 5
        EXPECT_EQ(remove(m, a), 1u);
        EXPECT_EQ(remove(m, a), 0u);
        EXPECT_EQ(remove(m, 0), 0u);
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(find(m, 5, 0), 0u);
        id_table_destroy(ctx, TABLE);
    }
}

// The edge cases of the table, each run against one instance per flavour.
struct Edge {
    const char* what;
    void (*run)(IdTableCopiesTest&, const Member&);
};

TEST_F(IdTableCopiesTest, EdgeCasesOfEveryFlavour) {
    static const Edge EDGES[] = {
        {"a second object with the same id is not inserted",
         [](IdTableCopiesTest& t, const Member& m) {
             const u32 a = t.element(0, 7, m.f), b = t.element(1, 7, m.f);
             t.insert(m, a);
             t.insert(m, b);
             t.insert(m, a);
             EXPECT_EQ(t.count(), 1u);
             EXPECT_EQ(t.find(m, 7, 1), a);
             EXPECT_EQ(t.remove(m, b), 0u);
         }},
        {"objects still at id 999 are all inserted, walked and never found",
         [](IdTableCopiesTest& t, const Member& m) {
             const u32 a = t.element(0, OBJECT_ID_NONE, m.f), b = t.element(1, OBJECT_ID_NONE, m.f);
             t.insert(m, a);
             t.insert(m, b);
             EXPECT_EQ(t.count(), 2u);
             EXPECT_EQ(t.find(m, OBJECT_ID_NONE, 0), 0u);
             EXPECT_EQ(t.walk(m, 1), (std::vector<u32>{b, a}));
             EXPECT_EQ(t.remove(m, a), 1u);
             EXPECT_EQ(t.remove(m, b), 1u);
             EXPECT_EQ(t.count(), 0u);
         }},
        {"a removal inside a walk marks; the walk's end purges",
         [](IdTableCopiesTest& t, const Member& m) {
             const u32 a = t.element(0, 1, m.f), b = t.element(1, 5, m.f), c = t.element(2, 2, m.f);
             for (const u32 o : {a, b, c}) t.insert(m, o);
             // Bucket 1 holds 5, 1; bucket 2 holds 2. Removing 1 (twice) and 2 while at 5.
             const std::vector<u32> seen = t.walk(m, 1, [&](u32 o) {
                 if (o != b) return;
                 EXPECT_EQ(t.remove(m, a), 1u);
                 EXPECT_EQ(t.remove(m, a), 1u);
                 EXPECT_EQ(t.remove(m, c), 1u);
                 EXPECT_EQ(t.find(m, 1, 0), 0u);
                 EXPECT_EQ(t.count(), 3u);
                 // A nested walk sees neither and does not purge.
                 EXPECT_EQ(t.walk(m, 0), (std::vector<u32>{b}));
                 EXPECT_EQ(t.count(), 3u);
             });
             EXPECT_EQ(seen, (std::vector<u32>{b}));
             EXPECT_EQ(t.count(), 1u);
             EXPECT_EQ(get(TABLE, idtab::walks), 0u);
         }},
        {"an object inserted again after its removal in a walk keeps only the new node",
         [](IdTableCopiesTest& t, const Member& m) {
             const u32 a = t.element(0, 6, m.f), late = t.element(1, 3, m.f), early = t.element(2, 4, m.f);
             t.insert(m, a);
             const std::vector<u32> seen = t.walk(m, 1, [&](u32 o) {
                 if (o != a) return;
                 EXPECT_EQ(t.remove(m, a), 1u);
                 t.insert(m, a);        // a new node at the head of bucket 2, before the walk's node
                 t.insert(m, late);     // bucket 3: still ahead of the walk
                 t.insert(m, early);    // bucket 0: passed already
                 EXPECT_EQ(t.find(m, 6, 1), a);
                 EXPECT_EQ(t.count(), 4u);
             });
             EXPECT_EQ(seen, (std::vector<u32>{a, late}));
             EXPECT_EQ(t.count(), 3u);
             EXPECT_EQ(t.find(m, 6, 1), a);
             EXPECT_EQ(t.walk(m, 1), (std::vector<u32>{early, a, late}));
         }},
        {"the skip flag passes over an object being removed; such an object is never inserted",
         [](IdTableCopiesTest& t, const Member& m) {
             const u32 a = t.element(0, 8, m.f), leaving = t.element(1, 12, m.f, true);
             t.insert(m, a);
             t.insert(m, leaving);
             EXPECT_EQ(t.count(), 1u);
             t.set_removing(a, m.f, true);
             EXPECT_EQ(t.find(m, 8, 1), 0u);
             EXPECT_EQ(t.find(m, 8, 0x100), a);  // only the flag's low byte counts
             EXPECT_EQ(t.find(m, 8, 0), a);
             EXPECT_EQ(t.walk(m, 1), (std::vector<u32>{}));
             EXPECT_EQ(t.walk(m, 0), (std::vector<u32>{a}));
         }},
    };
    for (const char* name : {"active_set_host", "active_set_client", "class_27b60_table", "light_body_table", "class_292e0_table"}) {
        const Member& m = *instance(name);
        for (const Edge& e : EDGES) {
            SCOPED_TRACE(std::string(name) + ": " + e.what);
            init(m, 2);
            e.run(*this, m);
            id_table_destroy(ctx, TABLE);
        }
    }
}

std::vector<u32> g_released;
std::vector<u32> g_allocations;

// Destroy: a table never built is left alone; a filled one gives every node back through the
// release routine and its bucket array to the heap.
TEST_F(IdTableCopiesTest, DestroyOfAnUnbuiltEmptyAndFilledTable) {
    put_words(TABLE, {0, 0, 0, 0, 0, 0});
    const std::vector<u32> before = heap_live_blocks();
    id_table_destroy(ctx, TABLE);
    EXPECT_EQ(heap_live_blocks(), before);
    EXPECT_EQ(count(), 0u);

    const Member& m = *instance("active_set_host");
    init(m, 2);
    id_table_destroy(ctx, TABLE);  // empty: only the bucket array goes
    EXPECT_EQ(heap_live_blocks(), before);

    init(m, 2);
    register_double(HOOKS, [](CpuContext& c, u32) { g_released.push_back(c.a0()); });
    set(TABLE, idtab::release, HOOKS);
    g_released.clear();
    insert(m, element(0, 1, m.f));
    insert(m, element(1, 5, m.f));
    insert(m, element(2, 2, m.f));
    id_table_destroy(ctx, TABLE);
    EXPECT_EQ(g_released.size(), 3u);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(get(TABLE, idtab::release), HOOKS);  // the hooks stay as they were
}

// A table whose owner's node routine gives nothing stays as it was (one log line), instead of
// storing the node's words at address 0.
TEST_F(IdTableCopiesTest, NodeRoutineGivingNoNodeLeavesTheTableUnchanged) {
    const Member& m = *instance("debug_marker_table");
    init(m, 2);
    register_double(HOOKS, [](CpuContext& c, u32) {
        g_allocations.push_back(c.a0());
        c.v0() = 0;
    });
    set(TABLE, idtab::allocate, HOOKS);
    g_allocations.clear();
    log_capture_start();
    insert(m, element(0, 5, m.f));
    EXPECT_EQ(g_allocations, (std::vector<u32>{idnode::size}));
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4), 0u);
    EXPECT_TRUE(log_contains("gave no node"));
    EXPECT_EQ(find(m, 5, 0), 0u);
    set(TABLE, idtab::allocate, 0u);
    id_table_destroy(ctx, TABLE);
}

}  // namespace
}  // namespace gameobjects_common_id_table_instances_unit_test

// The model-holding object base: construction and destruction in their table-of-tables form
// (filing by the virtual base's id, the complete and deleting destructors), the level record,
// the file's statics, and attaching, detaching and hiding with message time stamps.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/animation/skeletal/bone_attach_node.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_model_object_unit_test {
namespace {
using namespace model_object_test;

// The test class: its ModelObject part at +0 and the virtual base right behind it, as in a
// complete model object; a second class holds the part at +12, as the light copies do.
constexpr u32 S = 0x09300000u;
// The table starts 0x10 into the block because vtt_put also writes the word 12 bytes before it,
// here at S + 4.
constexpr u32 PVT = S + 0x10, RVT = S + 0x200, VTT = S + 0x300;
// The second class needs a primary table of its own: the word before it holds its own virtual-base
// offset, mobj::size + 8 against mobj::size for CLASS. The virtual base's table has no such word
// written, so both classes share RVT.
constexpr u32 PVT2 = S + 0x110, VTT2 = S + 0x340;
constexpr VttClass CLASS{PVT, RVT, VTT, 0, mobj::size, mobj::size + 36};
// The 8 spare bytes between the part and the virtual base make this offset differ from CLASS's, so
// code that took the base to sit right behind the part would be caught.
constexpr VttClass CLASS_AT_12{PVT2, RVT, VTT2, 12, 12 + mobj::size + 8, 12 + mobj::size + 8 + 36};
constexpr u32 FN = S + 0x400;         // the test classes' methods
constexpr u32 SET_TRANSFORM = FN;
constexpr u32 CHILD_VT = S + 0x500;   // a node class of the test that records its hidden pushes
constexpr u32 CHILD_SET_STATE = FN + 0x10;
constexpr u32 CURSOR = S + 0x600, BUFFER = S + 0x610, VEC = S + 0x700;
constexpr u32 TYPE_ID = 0x8031u;
constexpr u32 POINT_KEY = 0xBEEF;

// The doubles capture nothing, so what they record lives at namespace scope. SetUp empties both
// lists, otherwise one test's calls would count in the next.
std::vector<std::string> g_seen;
std::vector<u32> g_child_flags;

// Records the position and one off-diagonal element of the matrix, cut to whole numbers so that
// tests can compare text. That element tells a rotation from its transpose: the quaternion (0.5,
// 0.5, 0.5, 0.5) gives 2(xz + wy) = 1 there, the transpose 2(xz - wy) = 0.
void set_transform(CpuContext& c, u32) {
    const u32 p = c.a1(), m = c.a2();
    g_seen.push_back("transform " + std::to_string((int)rdf(p)) + " " + std::to_string((int)rdf(p + 4)) + " " +
                     std::to_string((int)rdf(p + 8)) + " m2=" + std::to_string((int)rdf(m + 8)));
}

class ModelObjectTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_seen.clear();
        g_child_flags.clear();
        // Both classes' tables must be in memory before the first make(), whose constructor call
        // is handed the table of tables and reaches the virtual base through the offset word.
        for (const VttClass& c : {CLASS, CLASS_AT_12}) {
            vtt_put(c);
            put_word(c.primary + mobj::vslot::set_transform.bytes, SET_TRANSFORM);
        }
        register_double(SET_TRANSFORM, set_transform);
        // CLASS is laid out like the complete object, so with these tables the image's complete
        // and deleting destructors can run on an object that make() built.
        complete_tables_put(PVT, RVT);
        put_word(entry::model_object_vtable + mobj::vslot::set_transform.bytes, SET_TRANSFORM);
        put_word(CHILD_VT + anode::vslot::set_state.bytes, CHILD_SET_STATE);
        register_double(CHILD_SET_STATE, [](CpuContext& c, u32) { g_child_flags.push_back(c.a1()); });
    }

    static u32 table() { return entry::fx_model_objects; }
    static u32 count() { return get(table(), idtab::count); }
    // Holds for CLASS alone. In CLASS_AT_12 the base lies 8 bytes further on, which is why that
    // test asks object_root_of instead.
    static u32 vbase(u32 obj) { return obj + mobj::size; }

    // This overload hides the fixture's make, so the base version has to be named with its class,
    // here and wherever CLASS_AT_12 is built.
    u32 make(u32 id, bool removing = false) { return ModelObjectFixture::make(CLASS, id, TYPE_ID, removing); }
    // Runs the base-part destructor with the class's table of tables, then frees the block. The
    // allocation begins part_at bytes before the part, so for CLASS_AT_12 it is o - 12 that goes
    // back to the heap.
    void destroy(u32 o, const VttClass& c = CLASS) {
        gcall<entry::model_object_dtor>(ctx, o, c.vtt);
        gcall<entry::cxx_operator_delete>(ctx, o - c.part_at);
    }
    // The result is 1 both for an attachment made and for a request dropped as older than the
    // stamp, and 0 for a refusal. A 1 alone therefore does not prove an attachment, and the tests
    // also read attach_id and attach_node.
    u32 attach(u32 o, u32 target_id, u32 key, u32 flag, float t) {
        return gcall<entry::model_object_attach>(ctx, o, target_id, key, flag, t);
    }
    // The result is 1 when the pose was taken over or the request was too old, and 0 when there
    // was no pose to take. A 0 can still have removed a node and moved the stamp.
    u32 detach(u32 o, float t) { return gcall<entry::model_object_detach>(ctx, o, 0u, t); }
    static bool listed(u32 inst, u32 node) {
        for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next))
            if (n == node) return true;
        return false;
    }
};

TEST_F(ModelObjectTest, ConstructionFilesEachIdOnceAndDestructionTakesItOut) {
    // Without this warm-up those chunks would appear as leftovers in the heap comparison that ends
    // the test.
    destroy(make(40));  // the object model's pools take their first chunks
    gcall<entry::sky_env_static_init_ctor>(ctx);  // the sky file's start-up: its object set
    // Taken after the one-time allocations above and before the first object under test, so the
    // closing comparison sees just what the objects took.
    const auto before = heap_live_blocks();
    const u32 a = make(41);
    EXPECT_EQ(get(a, mobj::vtable), PVT);
    EXPECT_EQ(get(vbase(a), oroot::vtable), RVT);
    EXPECT_EQ(get(a, mobj::attach_id), OBJECT_ID_NONE);
    // The four words are joined by OR, so a single comparison with 0 shows that all of them are
    // clear.
    EXPECT_EQ(get(a, mobj::attach_node) | get(a, mobj::placed) | get(a, mobj::fx_listed) | get(a, mobj::suspended), 0u);
    EXPECT_EQ(get(a, mobj::level), 0.0f);
    EXPECT_EQ(get(a + mobj::model, mcomp::vtable), entry::modelcomp_vtable);
    EXPECT_NE(keyed_lists_find(ctx, entry::indexed_objects, 41, false, Flavour::shared), 0u) << "in the active set";

    struct Case {
        const char* what;
        u32 id;
        bool removing, filed;  // filed: the object gets a node of its own
    };
    const Case cases[] = {{"an id already filed", 41, false, false}, {"being removed", 42, true, false}, {"a fresh id", 43, false, true}};
    for (const Case& c : cases) {
        const u32 n = count();
        const u32 o = make(c.id, c.removing);
        // A second object with id 41 must not displace the first, so the lookup still gives a. An
        // object being removed is not filed at all, so id 42 finds nothing.
        const u32 want = c.filed ? o : c.id == 41 ? a : 0u;
        EXPECT_EQ(id_table_find(table(), c.id, false, Flavour::shared), want) << c.what;
        EXPECT_EQ(count(), n + (c.filed ? 1u : 0u)) << c.what;
        destroy(o);
        // The unfiled objects are the telling cases: destroying the second 41 by id alone would
        // take out a's node and lower the count.
        EXPECT_EQ(count(), n) << c.what << ": the destruction removes only its own node";
        EXPECT_EQ(id_table_find(table(), 41, false, Flavour::shared), a) << c.what;
    }
    // A class holding the part further in reaches the same kind of virtual base through its
    // own table; in the tinted-draw set, its destruction takes it out of there too.
    const u32 p = ModelObjectFixture::make(CLASS_AT_12, 44, TYPE_ID);
    // With the part at 12 and the base at 12 + mobj::size + 8, the root is expected at p +
    // mobj::size + 8.
    EXPECT_EQ(object_root_of(p, Flavour::shared), p - 12 + CLASS_AT_12.vbase_at);
    EXPECT_EQ(id_table_find(table(), 44, false, Flavour::shared), p);
    // Set membership and the object's fx_listed flag are two separate records of the same state,
    // so the test puts both by hand before the destruction.
    gcall<entry::sky_object_add>(ctx, p);
    set(p, mobj::fx_listed, 1);
    destroy(p, CLASS_AT_12);
    EXPECT_EQ(get(entry::sky_object_set, idtab::count), 0u);
    destroy(a);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(keyed_lists_find(ctx, entry::indexed_objects, 41, false, Flavour::shared), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "nothing the objects took is left";
}

// A nonzero walk count stands for a walk in progress. Unlinking a node then could break the
// walker's chain, so the destructor marks it and leaves the unlinking to a later purge.
TEST_F(ModelObjectTest, RemovalWhileTheTableIsWalkedOnlyMarksTheNode) {
    const u32 o = make(7);
    set(table(), idtab::walks, 1u);
    destroy(o);
    // The bucket index is the id's low five bits: 7 & 31 = 7, so the chain's head is the word 28
    // bytes into the bucket array.
    const u32 node = rd32(get(table(), idtab::buckets) + 4 * (7 & 31));
    ASSERT_NE(node, 0u);
    EXPECT_EQ(get(node, idnode::deleted), 1);
    // A marked node still counts until the purge, which runs here after the walk count is back at
    // 0.
    EXPECT_EQ(count(), 1u);
    set(table(), idtab::walks, 0u);
    id_table_purge_deleted(ctx, table());
    EXPECT_EQ(count(), 0u);
}

TEST_F(ModelObjectTest, CompleteAndDeletingDestructorsTakeDownTheVirtualBase) {
    destroy(make(40));
    const auto before = heap_live_blocks();
    const u32 o = make(9);
    // This form destroys the virtual base as well but keeps the memory, so the table words can
    // still be read below and the block has to be freed by hand.
    gcall<entry::model_object_dtor_complete>(ctx, o);
    // PVT is expected because complete_tables_put stored it in the image's table of tables during
    // SetUp.
    EXPECT_EQ(get(o, mobj::vtable), PVT) << "the placed-object part's table from the image's table of tables";
    EXPECT_EQ(get(vbase(o), oroot::vtable), entry::object_root_vtable);
    EXPECT_EQ(get(vbase(o), SHARED_ROOT_SUB_VTABLE), entry::replicated_sub_base_vtable);
    EXPECT_EQ(count(), 0u);
    gcall<entry::cxx_operator_delete>(ctx, o);

    const u32 d = make(10);
    // The deleting form frees the block itself, so no operator delete may follow.
    gcall<entry::model_object_dtor_deleting>(ctx, d);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(heap_live_blocks(), before) << "the object's memory went back";
}

// Version 17 is the one that is read, and 16 and 18 bracket it. Another version moves the cursor
// past the version word alone, 4 bytes, while a record that is read takes 84.
TEST_F(ModelObjectTest, RecordVersionsAndTheModelKeyChoice) {
    struct Case {
        u32 version, resource;
        u32 cursor_step;
        bool reads;
    };
    const Case cases[] = {{16, 0, 4, false}, {18, 0x77, 4, false}, {17, 0, 84, true}, {17, 0x77, 84, true}};
    for (const Case& c : cases) {
        const u32 o = make(30);
        const u32 inst = give_model(o);
        set(o, mobj::level, -3.0f);
        guest_fill(BUFFER, 0, 96);
        wr32(BUFFER, c.version);
        // Position, identity quaternion and level, in the order of the record. The level 0.75
        // differs from the -3 set beforehand, so a skipped record shows as an unchanged level.
        const float pos[] = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.75f};
        for (u32 i = 0; i < 8; ++i) wrf(BUFFER + 4 + 4 * i, pos[i]);
        // Counted from behind the version word, the key is at 36 and the resource word at 40. The
        // eight floats end at 32, and the word between stays zero.
        wr32(BUFFER + 4 + 36, 0x1234);  // model key
        wr32(BUFFER + 4 + 40, c.resource);
        wr32(CURSOR, BUFFER);
        gcall<entry::model_object_read_record>(ctx, o, CURSOR);
        const std::string what = "version " + std::to_string(c.version) + " resource " + std::to_string(c.resource);
        EXPECT_EQ(rd32(CURSOR), BUFFER + c.cursor_step) << what;
        EXPECT_EQ(get(o, mobj::level), c.reads ? 0.75f : -3.0f) << what;
        const u32 comp = o + mobj::model;
        // The key is bound only if the record is read and its resource word is 0. With 0x77 there
        // the key stays 0 and the instance is kept.
        const bool binds_key = c.reads && c.resource == 0;
        EXPECT_EQ(get(comp, mcomp::key), binds_key ? 0x1234u : 0u) << what;
        // Binding a key drops the instance; otherwise the instance carries the object's id.
        EXPECT_EQ(get(comp, mcomp::instance), binds_key ? 0u : inst) << what;
        // give_model zeroes the instance, so the 30 must come from this call. It is expected for
        // versions 16 and 18 too, whose records are not read.
        if (!binds_key) { EXPECT_EQ(get(inst, minst::owner_id), 30) << what; }
        const u32 node = get(o, placed::node);
        if (c.reads) { EXPECT_EQ(rdf(tnode::sample(node, 0) + tsample::position + 8), 3.0f) << what; }
        destroy(o);
    }
}

TEST_F(ModelObjectTest, StaticsFillTheColoursAndTearDownTheTable) {
    // The fixture sets this scale to 0.5, so 40 stands for an unscaled 80, and the 127.5 below for
    // 255. The other colour table uses the scale 2, where 358 stands for 179.
    EXPECT_EQ(rdf(entry::model_object_colours), 40.0f);
    EXPECT_EQ(rdf(entry::model_object_colours + 4 * 11), 127.5f);
    gcall<entry::model_object_file_c_init_ctor>(ctx);
    EXPECT_EQ(rdf(entry::model_object_file_c_colours + 4 * 4), 358.0f);
    make(1);
    // 33 & 31 = 1, so the teardown has to follow a chain of two nodes in one bucket and not just
    // free the bucket heads.
    make(33);  // same bucket as 1
    const auto with_table = heap_live_blocks();
    gcall<entry::model_object_static_init_dtor>(ctx);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(heap_live_blocks().size(), with_table.size() - 3) << "two nodes and the bucket array";
}

TEST_F(ModelObjectTest, AttachmentRequestsInTimeOrder) {
    const u32 t = make(10), t2 = make(11), a = make(20);
    const u32 t_inst = give_model(t), a_inst = give_model(a);
    give_model(t2);
    give_point(t_inst, POINT_KEY);

    set(a, mobj::attach_time, 5.0f);
    EXPECT_EQ(attach(a, 10, POINT_KEY, 7, 4.0f), 1u) << "older than the last change: reported done";
    EXPECT_EQ(get(a, mobj::attach_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(a, mobj::attach_node), 0u);

    // Time 5.5 is later than the stamp 5, so these requests pass the time check and fail on their
    // target.
    for (const u32 id : {77u, 11u}) {  // absent; present but its model has no such point
        const auto before = heap_live_blocks();
        EXPECT_EQ(attach(a, id, POINT_KEY, 7, 5.5f), 0u) << id;
        EXPECT_EQ(get(a, mobj::attach_node), 0u) << id;
        EXPECT_EQ(get(a, mobj::attach_time), 5.0f) << id << ": the stamp stays";
        EXPECT_EQ(heap_live_blocks(), before) << id << ": a refused node is deleted";
    }
    set(vbase(t), oroot::flags, get(vbase(t), oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(attach(a, 10, POINT_KEY, 7, 6.0f), 0u) << "a target being removed";
    set(vbase(t), oroot::flags, get(vbase(t), oroot::flags) & ~oroot::REMOVING);

    // The same request at the same time 6 now succeeds, because the refusal above left the stamp
    // at 5 and the target is no longer being removed.
    EXPECT_EQ(attach(a, 10, POINT_KEY, 7, 6.0f), 1u);
    const u32 node = get(a, mobj::attach_node);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(get(a, mobj::attach_id), 10u);
    EXPECT_EQ(get(a, mobj::attach_time), 6.0f);
    EXPECT_EQ(get(a, mobj::attach_flag), 7);
    EXPECT_EQ(get(node, model_anode::held), a_inst);
    EXPECT_TRUE(listed(t_inst, node));

    // Time 7 is newer than the stamp, so the refusal comes from the attachment that already
    // exists, not from the time order.
    EXPECT_EQ(attach(a, 11, POINT_KEY, 3, 7.0f), 0u) << "a second attach";
    EXPECT_EQ(get(a, mobj::attach_id), 10u);
    EXPECT_EQ(get(a, mobj::attach_node), node);

    // Every group drops what is older than its stamp, detach included.
    EXPECT_EQ(gcall<entry::model_object_attach_offset>(ctx, a, 11u, VEC, VEC, 0u, 1.0f), 1u);
    EXPECT_EQ(gcall<entry::model_object_attach_node>(ctx, a, 11u, POINT_KEY, 0u, VEC, 1.0f), 1u);
    EXPECT_EQ(detach(a, 1.0f), 1u);
    EXPECT_EQ(get(a, mobj::attach_id), 10u);

    // Detach takes over the pose the model has: position and the rotation of its quaternion.
    const float q[] = {4.0f, 5.0f, 6.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (u32 i = 0; i < 3; ++i) wrf(a_inst + minst::position + 4 * i, q[i]);
    // The quaternion follows the three position floats in q, so its components start at q[3].
    for (u32 i = 0; i < 4; ++i) wrf(a_inst + minst::rotation + 4 * i, q[3 + i]);
    const auto before = heap_live_blocks();
    EXPECT_EQ(detach(a, 8.0f), 1u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "transform 4 5 6 m2=1");
    // The pose goes to two places: to the object through its set_transform slot, and into the
    // model component's own position.
    EXPECT_EQ(rdf(a + mobj::model + mcomp::position), 4.0f);
    EXPECT_FALSE(listed(t_inst, node));
    EXPECT_EQ(get(a, mobj::attach_node), 0u);
    EXPECT_EQ(get(a, mobj::attach_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(a, mobj::attach_flag), 0);
    EXPECT_EQ(get(a, mobj::attach_time), 8.0f);
    EXPECT_EQ(heap_live_blocks().size(), before.size() - 1) << "the node went";
    for (u32 o : {a, t, t2}) destroy(o);
}

TEST_F(ModelObjectTest, DetachFromAGoneTargetOrWithALeftoverNode) {
    const u32 t = make(10), a = make(20);
    give_point(give_model(t), POINT_KEY);
    give_model(a);
    ASSERT_EQ(attach(a, 10, POINT_KEY, 1, 1.0f), 1u);
    // The target goes first, so id 10 no longer resolves while the object still holds its node and
    // the id.
    destroy(t);
    const auto before = heap_live_blocks();
    EXPECT_EQ(detach(a, 2.0f), 0u) << "nothing to take the pose from";
    EXPECT_TRUE(g_seen.empty()) << "the object keeps its transform";
    EXPECT_EQ(get(a, mobj::attach_id), OBJECT_ID_NONE);
    EXPECT_EQ(heap_live_blocks().size(), before.size() - 1) << "the node still went";

    // Not attached, but a node is left: it goes, and the stamp moves on.
    const u32 leftover = gcall<entry::cxx_operator_new>(ctx, model_anode::size);
    gcall<entry::animnode_construct_a>(ctx, leftover, 0u, 0u);
    set(a, mobj::attach_node, leftover);
    EXPECT_EQ(detach(a, 3.0f), 0u);
    EXPECT_EQ(get(a, mobj::attach_node), 0u);
    EXPECT_EQ(get(a, mobj::attach_time), 3.0f);
    // Against `before`, the first detach took one block away, the leftover added one and this
    // detach removed it, which again leaves one less.
    EXPECT_EQ(heap_live_blocks().size(), before.size() - 1) << "the leftover went too";
    destroy(a);
}

TEST_F(ModelObjectTest, DestructionDetachesFromALiveTargetAndReleasesTheNode) {
    const u32 t = make(10), t2 = make(11), a = make(20), b = make(21), c = make(22);
    const u32 t_inst = give_model(t);
    give_point(t_inst, POINT_KEY);
    give_point(give_model(t2), POINT_KEY);
    give_model(a);
    give_model(b);
    give_model(c);
    ASSERT_EQ(attach(a, 10, POINT_KEY, 1, 1.0f), 1u);
    ASSERT_EQ(attach(c, 10, POINT_KEY, 1, 1.0f), 1u);
    ASSERT_EQ(attach(b, 11, POINT_KEY, 1, 1.0f), 1u);
    // The destructor detaches at the fixture's DETACH_TIME of 1.0e9, far later than the stamp 1,
    // so the request is not dropped as too old and the pose is taken over.
    destroy(a);
    EXPECT_EQ(g_seen.size(), 1u) << "the pose was taken over";
    EXPECT_EQ(get(t_inst, minst::nodes), get(c, mobj::attach_node)) << "only c still hangs from the target";
    // A target that no longer resolves: the detach is skipped, the node is still deleted.
    destroy(t2);
    const auto before = heap_live_blocks();
    // The destructor is called without destroy() so that the heap can be compared while the
    // object's own block is still allocated. The drop then comes from what the destructor freed.
    gcall<entry::model_object_dtor>(ctx, b, VTT);
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_LT(heap_live_blocks().size(), before.size());
    gcall<entry::cxx_operator_delete>(ctx, b);
    destroy(c);
    destroy(t);
}

TEST_F(ModelObjectTest, OffsetAndParameterNodeVariants) {
    const u32 t = make(10), a = make(20), b = make(21);
    const u32 t_inst = give_model(t);
    give_point(t_inst, POINT_KEY);
    const u32 a_inst = give_model(a);
    give_model(b);
    // The own model hangs from a bone of the target at the given position and rotation. The
    // target's definition has no bones yet: refused, and nothing changes.
    put_words(VEC, {0x3F800000u, 0x40000000u, 0x40400000u});  // position 1, 2, 3
    put_words(VEC + 12, {0u, 0u, 0u, 0x3F800000u});           // the identity quaternion
    EXPECT_EQ(gcall<entry::model_object_attach_offset>(ctx, a, 10u, VEC, VEC + 12, 0u, 2.0f), 0u);
    EXPECT_EQ(get(a, mobj::attach_id), OBJECT_ID_NONE);
    EXPECT_EQ(get(t_inst, minst::nodes), 0u);
    // One bone at the origin in a valid model-space pose: the model hangs from it.
    const u32 def = get(t_inst, minst::def);
    set(def, mdef::bone_count, 1);
    const u32 layer = gcall<entry::cxx_operator_new>(ctx, alayer::size);
    guest_fill(layer, 0, alayer::size);
    const u32 records = gcall<entry::cxx_operator_new>(ctx, 28u);
    put_words(records, {0u, 0u, 0u, 0u, 0u, 0u, 0x3F800000u});
    set(layer, alayer::pose, records);
    set(layer, alayer::pose_word, alayer::POSE_VALID | alayer::POSE_WORLD | 1u);
    set(t_inst, minst::root_layer, layer);
    // give_model leaves the rotation all zero, which is no rotation. The identity is needed before
    // a bone-relative offset can be worked out.
    put_words(t_inst + minst::rotation, {0u, 0u, 0u, 0x3F800000u});
    set(a, mobj::attach_flag, 9);
    // Time 2 is used again and accepted, since the refused request did not move the stamp.
    EXPECT_EQ(gcall<entry::model_object_attach_offset>(ctx, a, 10u, VEC, VEC + 12, 0u, 2.0f), 1u);
    EXPECT_EQ(get(a, mobj::attach_id), 10u);
    EXPECT_EQ(get(a, mobj::attach_time), 2.0f);
    EXPECT_EQ(get(a, mobj::attach_node), 0u) << "the node is the target's, not the object's";
    EXPECT_EQ(get(a, mobj::attach_flag), 9) << "left alone";
    const u32 hung = get(t_inst, minst::nodes);
    ASSERT_NE(hung, 0u);
    EXPECT_EQ(get(hung, bone_model_anode::held), a_inst);
    EXPECT_EQ(get(a_inst, minst::parent), t_inst);
    EXPECT_EQ(get(hung, bone_anode::bone), 0);
    // With the bone at the origin and no rotation anywhere, the offset from the bone equals the
    // position passed in, so x is 1 and z is 3.
    EXPECT_EQ(rdf(hung + bone_anode::offset), 1.0f);
    EXPECT_EQ(rdf(hung + bone_anode::offset + 8), 3.0f);
    EXPECT_EQ(rdf(hung + bone_anode::rotation + 12), 1.0f);
    set(t_inst, minst::root_layer, 0u);  // the bare pose record is no layer the teardown can delete
    // Freed by hand only after root_layer was cleared, so the instance is not left pointing at
    // released memory.
    gcall<entry::cxx_operator_delete>(ctx, layer);
    gcall<entry::cxx_operator_delete>(ctx, records);

    // VEC + 24 is also the last word of the quaternion at VEC + 12, so this write has to stay
    // below the offset attachment that reads it.
    put_words(VEC + 24, {0x3F800000u, 0x40000000u, 0x40400000u});
    set(b, mobj::attach_flag, 4);
    EXPECT_EQ(gcall<entry::model_object_attach_node>(ctx, b, 10u, POINT_KEY, 0x00050003u, VEC + 24, 3.0f), 1u);
    const u32 node = get(b, mobj::attach_node);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(get(node, anode::vtable), entry::aligned_model_node_vtable);
    // The halfword is the low half of the word passed in, 3 out of 0x00050003. The float at 92 is
    // the third component of the vector.
    EXPECT_EQ(rd16(node + 80), 3u);
    EXPECT_EQ(rdf(node + 92), 3.0f);
    EXPECT_TRUE(listed(t_inst, node));
    EXPECT_EQ(get(b, mobj::attach_flag), 4) << "left alone";
    EXPECT_EQ(get(b, mobj::attach_time), 3.0f);
    set(a, mobj::attach_id, OBJECT_ID_NONE);  // the offset attachment's node belongs to the double
    for (u32 o : {a, b, t}) destroy(o);
}

TEST_F(ModelObjectTest, HidingReachesTheOwnNodeAndEveryAttachedChild) {
    const u32 t = make(10), a = make(20);
    give_point(give_model(t), POINT_KEY);
    const u32 a_inst = give_model(a);
    const u32 child = S + 0x800;
    // The zero fill also clears the next link, so the walk over the instance's nodes ends at this
    // child.
    guest_fill(child, 0, anode::size);
    set(child, anode::vtable, CHILD_VT);
    set(a_inst, minst::nodes, child);
    set(a, mobj::flags, get(a, mobj::flags) | (1u << 9));  // hidden before the attach
    ASSERT_EQ(attach(a, 10, POINT_KEY, 1, 1.0f), 1u);
    const u32 node = get(a, mobj::attach_node);
    EXPECT_NE(get(node, anode::place_set) & ATTACH_NODE_HIDDEN, 0u) << "the attach copies the hidden state";
    set(a, mobj::flags, get(a, mobj::flags) & ~(1u << 9));
    gcall<entry::model_object_on_hidden_changed>(ctx, a);
    EXPECT_EQ(get(node, anode::place_set) & ATTACH_NODE_HIDDEN, 0u);
    set(a, mobj::flags, get(a, mobj::flags) | (1u << 10));
    gcall<entry::model_object_on_hidden_changed>(ctx, a);
    EXPECT_NE(get(node, anode::place_set) & ATTACH_NODE_HIDDEN, 0u);
    // One push for each of the two handler calls, 0 after bit 9 was cleared and 1 for bit 10
    // alone. The attach copied the hidden state to the own node without a push to the child.
    EXPECT_EQ(g_child_flags, (std::vector<u32>{0u, 1u}));
    set(a_inst, minst::nodes, 0u);
    for (u32 o : {a, t}) destroy(o);
}

// A hide reason set on the object reaches the class's own hidden-state handler through the
// placed base's visibility update: the table slot the base calls is the one the class fills.
TEST_F(ModelObjectTest, AHideBitReachesTheClassHandlerThroughThePlacedBase) {
    const u32 a = make(20);
    const u32 a_inst = give_model(a);
    // SetUp leaves this slot unfilled for the test classes, so the handler has to be put there
    // before the hide bit changes.
    put_word(CLASS.primary + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
    const u32 child = S + 0x800;
    guest_fill(child, 0, anode::size);
    set(child, anode::vtable, CHILD_VT);
    set(a_inst, minst::nodes, child);
    // Setting and then clearing the reason are two changes of the hidden state, so the child
    // records 1 and then 0.
    gcall<entry::placed_object_set_hide10>(ctx, a, 1u);
    gcall<entry::placed_object_set_hide10>(ctx, a, 0u);
    EXPECT_EQ(g_child_flags, (std::vector<u32>{1u, 0u}));
    set(a_inst, minst::nodes, 0u);
    destroy(a);
}

TEST_F(ModelObjectTest, InnerLabelsAreFatalAndTheEpilogueReturns) {
    std::string message;
    // If nothing is thrown the message stays empty and the comparison below fails, so no separate
    // check for the exception is needed.
    try {
        call_at((u32)model_object_ctor_label::at_08878AA8, {0u, 0u});
    } catch (const FatalError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "region 088789AC entered at unknown label 08878AA8");
    // The 5 is a marker: finding it unchanged after the call shows that entering at the epilogue
    // returned without writing a result.
    ctx.v0() = 5;
    call_at((u32)model_object_attach_offset_label::at_0887A428, {0u});
    EXPECT_EQ(ctx.v0(), 5u);
}

}  // namespace
}  // namespace gameobjects_model_model_object_unit_test

// Scene records: part kinds and their release, and the model files' statics and small routines.
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"

namespace models_scene_records_test {
namespace {

namespace {
// Fixed guest addresses that the tests write to directly. They are never allocated, so they do not
// show up in the heap snapshots.
constexpr u32 PART = 0x09000000u, WORD = 0x09000100u, OBJ = 0x09000200u;
}  // namespace

class SceneRecordTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Needed because the tests below judge a release by comparing the heap's live blocks, or
        // its raw state, before and after.
        use_real_heap();
    }
};

TEST_F(SceneRecordTest, PartKindsAndRelease) {
    struct Case {
        i32 kind;
        bool record;
    };
    // Kinds 0 to 3 each get a record of their own; 4 and -1 lie just outside that range and must
    // get none.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{-1, false}}) {
        const std::vector<u32> blocks = heap_live_blocks();
        // The clear comes before the marker is stored, so 0x1234 is what model_part_init finds in
        // the record field.
        gcall<entry::scene_part_clear>(ctx, PART);
        set(PART, spart::record, 0x1234u);  // what an unknown kind must leave alone
        gcall<entry::model_part_init>(ctx, PART, (u32)c.kind);
        EXPECT_EQ(get(PART, spart::kind), c.kind);
        const u32 rec = get(PART, spart::record);
        EXPECT_EQ(rec != 0x1234u, c.record) << c.kind;
        if (c.kind == spart::QUADS) {
            // Taken once the record exists but before its corner array does, so a match after the
            // release shows that the array was freed and the record was kept.
            const std::vector<u32> with_record = heap_live_blocks();
            set(rec, pquads::corners, gcall<entry::cxx_operator_new_array>(ctx, 128u));
            set(rec, pquads::count, 2u);
            gcall<entry::part_quads_release>(ctx, rec);
            EXPECT_EQ(heap_live_blocks(), with_record) << "the corner array went back";
            EXPECT_EQ(get(rec, pquads::corners), 0u);
            const std::vector<u8> released = heap_state_bytes();
            gcall<entry::part_quads_release>(ctx, rec);
            EXPECT_EQ(heap_state_bytes(), released) << "a second release frees nothing again";
            EXPECT_EQ(get(rec, pquads::count), 0u);
        }
        // For quads the corner array is already gone, so only the record is left to free. For an
        // unknown kind the marker 0x1234 must survive, which shows the release did not take it for
        // a record of its own.
        gcall<entry::scene_part_release>(ctx, PART);
        EXPECT_EQ(get(PART, spart::record), c.record ? 0u : 0x1234u) << c.kind;
        EXPECT_EQ(heap_live_blocks(), blocks) << c.kind << ": the record went back with the part";
        EXPECT_EQ(entry::context_id_count.get(), 0);
    }
}

// The count says five parts but the array pointer is null, so the release has to go by the pointer
// and still reset the count.
TEST_F(SceneRecordTest, GroupWithoutPartsOnlyClears) {
    const u32 g = 0x09000300u;
    set(g, sgroup::part_count, 5u);
    set(g, sgroup::parts, 0u);
    gcall<entry::mem_free>(ctx, gcall<entry::mem_alloc>(ctx, 16u));  // the heap made and settled
    const std::vector<u8> before = heap_state_bytes();
    gcall<entry::scene_group_release>(ctx, g);
    EXPECT_EQ(get(g, sgroup::part_count), 0u);
    EXPECT_EQ(heap_state_bytes(), before) << "nothing freed";
}

TEST_F(SceneRecordTest, ModelFileStatics) {
    gcall<entry::model_module_statics_ctor>(ctx);
    // The slot holds the layer's address and the layer's first word is its vtable; destruction
    // puts the base vtable back in that word.
    EXPECT_EQ(rd32(entry::scope_layer_slots), entry::models_scope_layer);
    EXPECT_EQ(rd32(entry::models_scope_layer), entry::models_scope_layer_vtable);
    gcall<entry::model_module_statics_dtor>(ctx);
    EXPECT_EQ(rd32(entry::models_scope_layer), entry::scope_layer_base_vtable);

    // Set before the statics run, since the expected colours hold for this scale: 54, 89.5 and
    // 127.5 are half of 108, 179 and 255.
    put_float(entry::model_colour_scale.addr, 0.5f);
    // Checked first, while the colour table is still unwritten and a stray write would show.
    gcall<entry::model_file_colour_init>(ctx, 0u, 0xFFFFu);  // the wrong phase writes nothing
    EXPECT_EQ(rdf(entry::model_colours), 0.0f);
    gcall<entry::model_file_statics>(ctx);
    EXPECT_EQ(rdf(entry::model_colours + 4), 54.0f);
    EXPECT_EQ(rdf(entry::model_colours + 16), 89.5f);
    EXPECT_EQ(rdf(entry::model_colours + 44), 127.5f);

    gcall<entry::scene_statics_ctor>(ctx);
    EXPECT_EQ(rd32(entry::scene_static_object), entry::scene_static_vtable);
    gcall<entry::scene_statics_dtor>(ctx);
    EXPECT_EQ(rd32(entry::scene_static_object), entry::small_interface_vtable);
}

TEST_F(SceneRecordTest, SmallRoutines) {
    for (bool filled : {false, true}) {
        const std::vector<u32> blocks = heap_live_blocks();
        // The routine takes the address of the word holding the pointer, not the pointer, so it
        // can zero it. A null pointer gives the same result, 1, and frees nothing.
        put_word(WORD, filled ? gcall<entry::cxx_operator_new_array>(ctx, 32u) : 0u);
        EXPECT_EQ(gcall<entry::array_delete_and_clear_m>(ctx, WORD), 1u);
        EXPECT_EQ(rd32(WORD), 0u);
        EXPECT_EQ(heap_live_blocks(), blocks) << filled;
    }
    // A container without channels: its base part has nothing to close, and the object itself
    // goes back to the heap.
    const std::vector<u32> blocks = heap_live_blocks();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, nettransport::record_size);
    ASSERT_NE(obj, 0u);
    // Zeroed because a block from operator new may hold old bytes, which could read as open
    // channels.
    guest_fill(obj, 0, nettransport::record_size);
    gcall<entry::container_object_delete>(ctx, obj);
    EXPECT_EQ(heap_live_blocks(), blocks);

    // Two different values, so a swap of far and near would fail the checks.
    put_float(entry::default_view_far.addr, 900.0f);
    put_float(entry::default_view_near.addr, 0.25f);
    gcall<entry::render_ctx_set_default_ranges>(ctx, OBJ);
    EXPECT_EQ(get(OBJ, rctx::far), 900.0f);
    EXPECT_EQ(get(OBJ, rctx::near), 0.25f);
}

}  // namespace
}  // namespace models_scene_records_test

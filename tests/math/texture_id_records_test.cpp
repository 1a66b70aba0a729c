// Texture id records: ids 1000..1599 from an index pool, tagged with the id map's bank, freed
// per bank, and the file-local word table.
#include "tests/animation/texanim_builder.h"
#include "tests/engine/engine_fixture.h"

namespace math_texture_id_records_test {

namespace {
// Takes the id records through guest calls: ids are allocated, looked up, freed and handed out
// again. Each record is tagged with the value idmap_current_bank holds when it is allocated, so
// the tests set the bank first and can later clear one bank alone. The second test also covers the
// word table, which maps a small index to an id, and the link from a record to a texture
// animation.
class TextureIdTest : public EngineFixture {};

TEST_F(TextureIdTest, AllocLookupFreeAndReuse) {
    run([&](CpuContext& ctx) {
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(3);
        for (u32 i = 0; i < 600; ++i) ASSERT_EQ(gcall<entry::idrec_alloc>(ctx), 1000 + i);
        EXPECT_EQ(gcall<entry::idrec_alloc>(ctx), 0xFFFFFFFFu) << "the 601st";
        const u32 r = gcall<entry::idrec_lookup>(ctx, 1005u);
        // Ids count from 1000 and records are 36 bytes long, so id 1005 is index 5, 180 bytes into
        // the table.
        EXPECT_EQ(r, entry::idrec_records.get() + 5 * 36);
        EXPECT_EQ(rd32(r), 0xFFFFFFFFu);
        EXPECT_EQ(rd32(r + 24), 0u);
        gcall<entry::idrec_free>(ctx, 1005u);
        gcall<entry::idrec_free>(ctx, 999u);   // outside the ids: ignored
        gcall<entry::idrec_free>(ctx, 1600u);
        struct Case { u32 id, want; };
        for (const Case c : {Case{1005, 0}, Case{0xFFFFFFFF, 0}, Case{999, 0}, Case{1600, 0}})
            EXPECT_EQ(gcall<entry::idrec_lookup>(ctx, c.id), c.want) << c.id;
        EXPECT_EQ(gcall<entry::idrec_get_word>(ctx, 1005u, 0u), 0xFFFFFFFFu);
        wr32(gcall<entry::idrec_lookup>(ctx, 1006u) + 8, 1234);
        EXPECT_EQ(gcall<entry::idrec_get_word>(ctx, 1006u, 2u), 1234u);
        // All 600 ids were taken, so index 5 is the only free one and the next id has to be 1005.
        EXPECT_EQ(gcall<entry::idrec_alloc>(ctx), 1005u) << "the given-back index";
        gcall<entry::idrec_table_free>(ctx);
        EXPECT_EQ(entry::idrec_records.get() | entry::idrec_pool.get() | entry::idrec_presence.get(), 0u);
    });
}

TEST_F(TextureIdTest, ScopeClearFreesOneBankAndTheWordTableIsBounded) {
    run([&](CpuContext& ctx) {
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(4);
        const u32 a = gcall<entry::idrec_alloc>(ctx);
        entry::idmap_current_bank.set(5);
        const u32 b = gcall<entry::idrec_alloc>(ctx);
        gcall<entry::idrec_scope_clear>(ctx, 0u);
        EXPECT_NE(gcall<entry::idrec_lookup>(ctx, a), 0u);
        gcall<entry::idrec_scope_clear>(ctx, 4u);
        EXPECT_EQ(gcall<entry::idrec_lookup>(ctx, a), 0u);
        EXPECT_NE(gcall<entry::idrec_lookup>(ctx, b), 0u);

        // At four bytes a word this count comes to 2^32 bytes, which wraps to 0 in a u32; the
        // resize has to end with no table.
        gcall<entry::idrec_table_resize>(ctx, 0x40000000u);  // a corrupt count from a file
        EXPECT_EQ(entry::idrec_word_table.get(), 0u);
        gcall<entry::idrec_table_resize>(ctx, 2u);
        const u32 id = gcall<entry::idrec_alloc_for_index>(ctx, 1u);
        gcall<entry::idrec_alloc_for_index>(ctx, 2u);  // past the table: not stored
        EXPECT_EQ(gcall<entry::idrec_word_at>(ctx, 1u), id);
        // As a signed number 0xFFFFFFFF is -1, which a check against the upper bound alone would
        // let through; 2 is the first index past the table.
        for (u32 i : {0xFFFFFFFFu, 2u}) EXPECT_EQ(gcall<entry::idrec_word_at>(ctx, i), 0xFFFFFFFFu) << i;

        // The record's texture animation, asked at its own play state, gives its offsets.
        const u32 room = gcall<entry::cxx_operator_new_array>(ctx, 64u), out = room + 32;
        EXPECT_EQ(gcall<entry::idrec_anim_query>(ctx, b, 0u, out), 0u) << "no item";
        const u32 scope = texanim_builder::scope(ctx, 0x77);
        texanim_builder::add(ctx, scope, room, "ripple", {{1.0f, texanim_builder::WRAP, {{0.25f, 0.5f, 0.0f}}}});
        // The last word of the 36-byte record, at offset 32, holds the path hash by which the
        // query finds the animation.
        wr32(gcall<entry::idrec_lookup>(ctx, b) + 32, gcall<entry::hash_path>(ctx, room));
        entry::anim_scope_entry.set(scope);
        EXPECT_EQ(gcall<entry::idrec_anim_query>(ctx, b, 0u, out), 1u);
        EXPECT_EQ(rdf(out), 0.25f);
        EXPECT_EQ(rdf(out + 4), 0.5f);
    });
}
}  // namespace

}  // namespace math_texture_id_records_test

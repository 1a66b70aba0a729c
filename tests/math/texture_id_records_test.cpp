// Texture id records: ids 1000..1599 from an index pool, tagged with the id map's bank, freed
// per bank, and the file-local word table.
#include "tests/engine/engine_fixture.h"

namespace math_texture_id_records_test {

namespace {
class TextureIdTest : public EngineFixture {};

void query(CpuContext& ctx, u32) {
    calls().push_back(engine_test::fmt("query %X %u", ctx.a1(), ctx.a2() * 100 + ctx.a3()));
    ctx.v0() = 0x1FF;
}

TEST_F(TextureIdTest, AllocLookupFreeAndReuse) {
    run([&](CpuContext& ctx) {
        gcall<entry::idrec_table_create>(ctx);
        entry::idmap_current_bank.set(3);
        for (u32 i = 0; i < 600; ++i) ASSERT_EQ(gcall<entry::idrec_alloc>(ctx), 1000 + i);
        EXPECT_EQ(gcall<entry::idrec_alloc>(ctx), 0xFFFFFFFFu) << "the 601st";
        const u32 r = gcall<entry::idrec_lookup>(ctx, 1005u);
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
        EXPECT_EQ(gcall<entry::idrec_alloc>(ctx), 1005u) << "the given-back index";
        gcall<entry::idrec_table_free>(ctx);
        EXPECT_EQ(entry::idrec_records.get() | entry::idrec_pool.get() | entry::idrec_presence.get(), 0u);
    });
}

TEST_F(TextureIdTest, ScopeClearFreesOneBankAndTheWordTableIsBounded) {
    register_double(entry::anim_item_query.addr, query);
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

        gcall<entry::idrec_table_resize>(ctx, 0x40000000u);  // a corrupt count from a file
        EXPECT_EQ(entry::idrec_word_table.get(), 0u);
        gcall<entry::idrec_table_resize>(ctx, 2u);
        const u32 id = gcall<entry::idrec_alloc_for_index>(ctx, 1u);
        gcall<entry::idrec_alloc_for_index>(ctx, 2u);  // past the table: not stored
        EXPECT_EQ(gcall<entry::idrec_word_at>(ctx, 1u), id);
        for (u32 i : {0xFFFFFFFFu, 2u}) EXPECT_EQ(gcall<entry::idrec_word_at>(ctx, i), 0xFFFFFFFFu) << i;

        EXPECT_EQ(gcall<entry::idrec_anim_query>(ctx, b, 1u, 2u), 0u) << "no item";
        wr32(gcall<entry::idrec_lookup>(ctx, b) + 32, 0xABCu);
        entry::anim_scope_entry.set(0x5000u);
        EXPECT_EQ(gcall<entry::idrec_anim_query>(ctx, b, 1u, 2u), 0xFFu);
        EXPECT_EQ(calls(), std::vector<std::string>{"query ABC 102"});
    });
}
}  // namespace

}  // namespace math_texture_id_records_test

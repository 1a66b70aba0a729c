// Banks: registration into the lowest free entry, lookups by key, unloading by bank with the
// id-map slot released only by the last entry that uses it.
#include "tests/engine/engine_fixture.h"

namespace engine_banks_test {

namespace {
class BanksTest : public EngineFixture {};

constexpr u32 DESC_SIZE = 56;
// Guest address of one scratch descriptor, allocated by start() and refilled by each reg() call.
// Entries therefore have to be copies: "hud" must survive the registrations after it.
u32 g_desc = 0;

// Clears all 56 bytes first so that nothing of the previous call remains, then sets the name at
// +0, the id-map slot at +12 and the key at +40. A null name is stored as address 0.
i32 reg(CpuContext& ctx, u32 key, i32 slot, const char* name = nullptr) {
    for (u32 off = 0; off < DESC_SIZE; off += 4) wr32(g_desc + off, 0);
    wr32(g_desc + 0, name ? guest_text(ctx, name) : 0u);
    wr32(g_desc + 12, (u32)slot);
    wrf(g_desc + 16, 1.0f);
    wrf(g_desc + 24, 5.0f);
    wr32(g_desc + 40, key);
    return (i32)gcall<entry::bank_register>(ctx, g_desc);
}
// The id map comes up before the banks, since entries are stamped with its current bank and
// unloading releases its slots.
void start(CpuContext& ctx) {
    gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_init>(ctx);
    gcall_fn(ctx, banks_statics, 0, 1u, 0xFFFFu);
    gcall<entry::banks_init>(ctx);
    g_desc = gcall<entry::cxx_operator_new>(ctx, DESC_SIZE);
}
u32 entry_at(u32 i) { return entry::banks_array.get() + i * DESC_SIZE; }

TEST_F(BanksTest, RegisterFindAndReuseTheLowestFreeEntry) {
    run([&](CpuContext& ctx) {
        start(ctx);
        EXPECT_EQ(rd32(entry::banks_array.get() - 4), 256u) << "the array's count word";
        EXPECT_EQ(reg(ctx, 0xA, 0, "hud"), 0);
        EXPECT_EQ(reg(ctx, 0xB, 1), 1);
        EXPECT_EQ(reg(ctx, 0xA, 9, "other"), 0) << "an active key keeps its first entry";
        EXPECT_EQ(get_string(rd32(entry_at(0))), "hud");
        EXPECT_EQ(rd32(entry_at(0) + 12), 0u);
        EXPECT_EQ(reg(ctx, 0, 2), 2);
        EXPECT_EQ(reg(ctx, 0, 2), 3) << "key 0 always makes a new entry";
        // Entries 2 and 3 both have key 0, yet a search for 0 finds neither: it means "no key".
        EXPECT_EQ(gcall<entry::bank_find_index>(ctx, 0u), 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::bank_find_index>(ctx, 0xBu), 1u);
        EXPECT_EQ(gcall<entry::bank_find>(ctx, 0xBu), entry_at(1));
        EXPECT_EQ(gcall<entry::bank_find>(ctx, 0xCu), 0u);
        EXPECT_EQ(rd32(entry_at(1) + 48), 3u) << "stamped with the current bank";

        gcall<entry::bank_unload>(ctx, 0u);
        EXPECT_EQ(rd32(entry_at(0)), 0u) << "name copy freed";
        // Entry 0 is the lowest free one, so it is reused. The high-water mark stays at 4, and the
        // active count goes from 3 back to 4.
        EXPECT_EQ(reg(ctx, 0xD, 5), 0);
        EXPECT_EQ(entry::banks_high_water.get(), 4);
        EXPECT_EQ(entry::banks_active.get(), 4);
        // Fills entries 4 to 255 with the keys 0x104 to 0x1FF. They must be distinct, as a key
        // already active would return its old index.
        for (i32 i = 4; i < 256; ++i) ASSERT_EQ(reg(ctx, 0x100u + (u32)i, 7), i);
        EXPECT_EQ(reg(ctx, 0x999, 7), -1) << "full";
    });
}

TEST_F(BanksTest, UnloadByBankReleasesASharedSlotWithItsLastEntry) {
    run([&](CpuContext& ctx) {
        start(ctx);
        // The slot is acquired under bank 3, but the entries using it are stamped 4 and 5.
        // Unloading bank 3 must therefore touch no entry: it goes by the entry's stamp.
        const i32 slot = (i32)gcall<entry::idmap_acquire_by_name>(ctx, guest_text(ctx, "atlas.tga"), 3u, 0u);
        entry::idmap_current_bank.set(4);
        reg(ctx, 0xA, slot);
        entry::idmap_current_bank.set(5);
        reg(ctx, 0xB, slot);
        reg(ctx, 0xC, 77);
        const Texture tex = texture_in(ctx, (u32)slot);
        const Texture other = texture_in(ctx, 77u);
        gcall<entry::bank_unload_level>(ctx, 3u);
        EXPECT_EQ(entry::banks_active.get(), 3) << "no entry of bank 3";
        gcall<entry::bank_unload_level>(ctx, 4u);
        EXPECT_EQ(gcall<entry::bank_find_index>(ctx, 0xAu), 0xFFFFFFFFu);
        EXPECT_EQ(gcall<entry::bank_slot_in_use>(ctx, (u32)slot), 1u);
        EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, (u32)slot), tex.record) << "the slot is still used by the bank 5 entry";
        gcall<entry::banks_shutdown>(ctx);
        EXPECT_EQ(entry::banks_active.get(), 0);
        EXPECT_TRUE(texture_released((u32)slot, tex));
        EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, 77u), other.record) << "slot 77 is no slot of the name map: only slot 0 was released";
        EXPECT_EQ(gcall<entry::bank_slot_in_use>(ctx, (u32)slot), 0u);
        // With 0 as the first argument the statics tear down instead, and the array pointer is
        // cleared.
        gcall_fn(ctx, banks_statics, 0, 0u, 0xFFFFu);
        EXPECT_EQ(entry::banks_array.get(), 0u);
    });
}
}  // namespace

}  // namespace engine_banks_test

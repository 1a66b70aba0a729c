// The banked id map: names to slots per bank with fallback to banks 2 and 1, releases (by slot,
// by bank, during a walk), the 500-slot limit and the per-file local table.
#include "tests/engine/engine_fixture.h"

namespace engine_banked_id_map_test {

namespace {
class IdMapTest : public EngineFixture {};

// Every test calls this before anything else. The statics run with the pair 1 and 0xFFFF before
// idmap_init, and the map then starts out in bank 3, which later lookups rely on when they set no
// bank themselves.
void start(CpuContext& ctx) {
    gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_init>(ctx);
}
// The slot comes back signed, so a refusal (0xFFFFFFFF) reads as -1. `missing` is the guest
// address of a flag byte; 0 passes none.
i32 acquire(CpuContext& ctx, const char* name, u32 bank, u32 missing = 0) {
    return (i32)gcall<entry::idmap_acquire_by_name>(ctx, guest_text(ctx, name), bank, missing);
}
// A lookup takes only the hash of the path stem and no bank: the search starts from
// idmap_current_bank, so a test sets that first. The extension is not part of the stem, which is
// why "three" finds "three.tga".
i32 lookup(CpuContext& ctx, const char* name) {
    return (i32)gcall<entry::idmap_lookup_banked>(ctx, gcall<entry::hash_path_stem>(ctx, guest_text(ctx, name)));
}
u32 owner_at(u32 slot) { return entry::idmap_owner_bank + 4 * slot; }

TEST_F(IdMapTest, NamesShareASlotPerStemAndBankAndLookupsFallBackToBanksTwoAndOne) {
    run([&](CpuContext& ctx) {
        start(ctx);
        EXPECT_EQ(entry::idmap_current_bank.get(), 3);
        EXPECT_EQ(acquire(ctx, "tex/rock.tga", 3), 0);
        EXPECT_EQ(acquire(ctx, "TEX/ROCK.png", 3), 0) << "same stem, same bank";
        EXPECT_EQ(acquire(ctx, "tex/rock.tga", 4), 1) << "another bank, another slot";
        EXPECT_EQ(entry::idmap_current_bank.get(), 3) << "the current bank comes back";
        EXPECT_EQ(acquire(ctx, "", 3), -1);
        EXPECT_EQ(acquire(ctx, "two.tga", 2), 2);
        EXPECT_EQ(acquire(ctx, "one.tga", 1), 3);
        EXPECT_EQ(acquire(ctx, "three.tga", 3), 4);
        struct Case { i32 bank; const char* name; i32 want; };
        // "two" lives in bank 2 and "one" in bank 1. From bank 5 both are reached through the
        // fallback, while "three" in bank 3 is not. The fallback only goes down: from bank 1 "two"
        // is missed, and bank 0 reaches bank 1 but not bank 2.
        const Case cases[] = {{5, "two", 2},   {5, "one", 3},     {5, "three", -1}, {3, "three", 4},
                              {2, "three", -1}, {2, "one", 3},    {0, "one", 3},    {0, "two", -1},
                              {1, "two", -1},   {1, "one", 3},    {3, "tex/rock", 0}};
        for (const Case& c : cases) {
            // Set directly, because idmap_select_bank would also flush; here only the starting
            // bank of the lookup is to change.
            entry::idmap_current_bank.set(c.bank);
            EXPECT_EQ(lookup(ctx, c.name), c.want) << "bank " << c.bank << " " << c.name;
        }
        EXPECT_EQ(gcall<entry::idmap_lookup_banked>(ctx, 0u), 0xFFFFFFFFu);
        const u32 record = gcall<entry::idmap_name_by_slot>(ctx, 4u);
        ASSERT_NE(record, 0u);
        EXPECT_EQ(get_string(rd32(record)), "three.tga");
        // The second word is the length of the full name, extension included: "three.tga" has 9
        // characters.
        EXPECT_EQ(rd32(record + 4), 9u);
        EXPECT_EQ(gcall<entry::idmap_name_by_slot>(ctx, 77u), 0u);
    });
}

TEST_F(IdMapTest, FiveHundredSlotsThenMinusOneWithTheMissingFlagSet) {
    run([&](CpuContext& ctx) {
        start(ctx);
        // Slots are handed out in rising order from 0, so name i must land in slot i; ASSERT stops
        // at the first that does not.
        for (int i = 0; i < 500; ++i) ASSERT_EQ(acquire(ctx, ("n" + std::to_string(i)).c_str(), 3), i);
        // The flag byte starts as 'x', neither 0 nor 1, so both results below must really have
        // been written.
        const u32 flag = guest_text(ctx, "x");
        EXPECT_EQ(acquire(ctx, "one more", 3, flag), -1);
        EXPECT_EQ(rd8(flag), 1u);
        // A name already in the map needs no new slot, so it is still found when all 500 are
        // taken, and the flag is cleared.
        EXPECT_EQ(acquire(ctx, "n7", 3, flag), 7);
        EXPECT_EQ(rd8(flag), 0u);
        gcall<entry::idmap_release>(ctx, 123u);
        EXPECT_EQ(acquire(ctx, "one more", 3), 123) << "a released slot is handed out again";
    });
}

TEST_F(IdMapTest, ReleasesBySlotAndByBank) {
    run([&](CpuContext& ctx) {
        start(ctx);
        for (const char* n : {"a", "b", "c", "d"}) acquire(ctx, n, 3);
        Texture tex[4];
        for (u32 h = 0; h < 4; ++h) tex[h] = texture_in(ctx, h);
        // The owner words are overwritten by hand: slots 0 and 2 now belong to bank 6 and slot 3
        // to bank 5, while slot 1 stays with bank 3. All four names were acquired under bank 3, so
        // a release by bank must go by the owner word and not by the bank of the name.
        wr32(owner_at(0), 6);
        wr32(owner_at(2), 6);
        wr32(owner_at(3), 5);
        gcall<entry::idmap_local_table_alloc>(ctx, 4u);
        EXPECT_EQ(gcall<entry::idmap_last_acquired>(ctx), 3u);
        gcall<entry::idmap_release>(ctx, 3u);
        // Slot 3 was the last one acquired, so its release also resets that record to -1.
        EXPECT_EQ(gcall<entry::idmap_last_acquired>(ctx), 0xFFFFFFFFu);
        EXPECT_EQ(rd32(owner_at(3)), 0xFFFFFFFFu);
        EXPECT_TRUE(texture_released(3, tex[3])) << "the slot's texture goes with it";
        gcall<entry::idmap_release>(ctx, 3u);  // already free: nothing
        // Four names less one release leaves 3; a second release that counted again would give 2.
        EXPECT_EQ(entry::idmap_entry_count.get(), 3);

        gcall<entry::idmap_release_bank>(ctx, 6u);
        EXPECT_TRUE(texture_released(0, tex[0]));
        EXPECT_TRUE(texture_released(2, tex[2]));
        EXPECT_EQ(gcall<entry::gfx_texture_get>(ctx, 1u), tex[1].record) << "bank 3's texture stays";
        EXPECT_EQ(lookup(ctx, "b"), 1);
        EXPECT_EQ(lookup(ctx, "a"), -1);
        EXPECT_EQ(entry::idmap_local_table.get(), 0u);
        EXPECT_EQ(entry::idmap_local_count.get(), 0);
        EXPECT_EQ(get(entry::idmap_mutex, rmutex::count), 0) << "every lock was given back";

        gcall<entry::idmap_shutdown>(ctx);
        EXPECT_EQ(entry::idmap_tree.get(), 0u);
        EXPECT_EQ(entry::idmap_pool.get(), 0u);
    });
}

// A release asked for by the render backend while the flush walks the tree waits for the walk's
// end, and its slot can be taken again at once.
TEST_F(IdMapTest, ReleaseDuringTheFlushWalkIsCarriedOutAtItsEnd) {
    // The hook is called with slots while the flush walks the tree, and acts on slot 1 alone.
    // Removing the node right there would change the tree under the walk, so the count must still
    // be 3 when the release returns.
    flush_hook_runs([](CpuContext& ctx, u32 slot) {
        if (slot == 1) {
            gcall<entry::idmap_release>(ctx, 1u);
            EXPECT_EQ(get(entry::idmap_tree.get(), ktree::count), 3) << "still in the tree during the walk";
        }
    });
    run([&](CpuContext& ctx) {
        start(ctx);
        for (const char* n : {"a", "b", "c"}) acquire(ctx, n, 3);
        gcall<entry::idmap_select_bank>(ctx, 4u);  // a bank change flushes
        EXPECT_EQ(entry::idmap_current_bank.get(), 4);
        EXPECT_EQ(entry::idmap_dirty.get(), 0);
        const u32 t = entry::idmap_tree.get();
        // Three names less the one released in the hook. The deferred list is empty and the busy
        // flag is down, so the walk has left nothing pending.
        EXPECT_EQ(get(t, ktree::count), 2);
        EXPECT_EQ(get(t, ktree::deferred), 0u);
        EXPECT_EQ(get(t, ktree::busy_flag), 0);
        // "b" was acquired under bank 3. From bank 4 the lookup would fall back to banks 2 and 1
        // and miss it even if the release had never been carried out.
        entry::idmap_current_bank.set(3);
        EXPECT_EQ(lookup(ctx, "b"), -1);
    });
}

TEST_F(IdMapTest, LocalTableIsBoundedAndLoadRunsUnderTheGivenBank) {
    run([&](CpuContext& ctx) {
        start(ctx);
        gcall<entry::idmap_local_table_alloc>(ctx, 0x7FFFFFFFu);  // a corrupt count from a file
        EXPECT_EQ(entry::idmap_local_table.get(), 0u);
        EXPECT_EQ(entry::idmap_local_count.get(), 0);
        gcall<entry::idmap_local_table_alloc>(ctx, 2u);
        // Both names have the stem "a" and so share map slot 0, stored at local indices 1 and 0.
        // Index 5 lies outside the table of 2 and is refused with -1.
        EXPECT_EQ(gcall<entry::idmap_local_set_by_name>(ctx, guest_text(ctx, "a.tga"), 1u, 0u), 0u);
        EXPECT_EQ(gcall<entry::idmap_local_set_by_name>(ctx, guest_text(ctx, "a.png"), 0u, 1u), 0u);
        EXPECT_EQ(gcall<entry::idmap_local_set_by_name>(ctx, guest_text(ctx, "z"), 5u, 1u), 0xFFFFFFFFu);
        struct Case { u32 index, want; };
        // Indices 0 and 1 hold slot 0, but 2 and 0xFFFFFFFF, which are out of range, answer 0 as
        // well: a caller cannot tell a bad index from slot 0 by the result.
        for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{0xFFFFFFFF, 0}})
            EXPECT_EQ(gcall<entry::idmap_local_get>(ctx, c.index), c.want) << c.index;

        serve_resource_file(ctx, "level.bin");
        // Empties the call log so that it holds just what idmap_load does.
        calls().clear();
        EXPECT_EQ(gcall<entry::idmap_load>(ctx, guest_text(ctx, "level.bin"), 6u), 1u) << "the loader's answer";
        EXPECT_EQ(calls(), (std::vector<std::string>{std::string("open ") + memory_file::PREFIX + "LEVEL.BIN bank 6"}))
            << "the file is read under the given bank";
        // Bank 6 applied to the load alone; the previous bank is current again.
        EXPECT_EQ(entry::idmap_current_bank.get(), 3);
    });
}
}  // namespace

}  // namespace engine_banked_id_map_test

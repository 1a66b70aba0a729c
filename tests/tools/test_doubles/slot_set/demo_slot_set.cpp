// Stores into the image table that the start-up binds to demo_query, through its variable: each
// is found, whatever the word (lines 5, 6, 7).
constexpr u32 MINE = 0x08800400u;
TEST_F(Demo, SlotSet) {
    entry::demo_image_table.set(MINE);
    entry::demo_image_table.set(0x08A00008u);
    entry::demo_image_table . set(entry::demo_query);
    // None: a read of it, a store into a word that is no such table, the image-put helper.
    const u32 w = entry::demo_image_table.get();
    entry::demo_limit.set(w);
    image_table_put(entry::demo_image_table + 8, {0x08A00008u});
}

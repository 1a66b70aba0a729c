// A test that writes what the start-up owns, and writes that are its own.
TEST_F(Demo, StartUpWords) {
    put_word(entry::demo_vtable + 4, FN_TEST);
    const u32 VT = entry::demo_vtable;
    wr32(VT, 0u);
    put_words(entry::demo_image_table, {0, 0, guest_entry_address(entry::demo_query)});
    entry::demo_limit.set(9);
    entry::demo_count.set(7);
    entry::demo_unknown.set(0.5f);
    set(entry::demo_list, dlist::first, NODE);
    set(entry::demo_list, dlist::last, NODE);
    gcall<entry::demo_pool_construct>(ctx, entry::demo_pool);
    set(entry::demo_pool, dpool::count, 2u);
    EXPECT_EQ(rd32(entry::demo_vtable), guest_entry_address(entry::demo_built));
    set(entry::demo_list, dlist::count, 3u);
    image_table_put(entry::demo_vtable, {FN_TEST});
}

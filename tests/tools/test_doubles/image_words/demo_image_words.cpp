// Image words that hide a double: the test's own routine in the slot the start-up binds to
// demo_query (lines 6, 7, 8), the case table written by hand (lines 9, 10, 11).
constexpr u32 MINE = 0x08800400u;
TEST_F(Demo, ImageWords) {
    register_double(MINE, [](CpuContext&, u32) {});
    image_table_put(entry::demo_image_table, {0, 0, MINE});
    image_table_put(entry::demo_image_table + 8, {MINE});
    put_word(entry::demo_image_table + 8, MINE);
    for (u32 i = 0; i < 2; ++i) wr32(entry::demo_case_table + 4 * i, 0x08900064u);
    put_word(entry::demo_case_table, 0x08900064u);
    put_words(entry::demo_case_table, {0x08900064u, 0x08900068u});
    // None: the real routine, a stand-in image address the start-up binds, a slot nothing
    // binds, the case table put through the image-put helper.
    image_table_put(entry::demo_image_table, {0, 0, entry::demo_query});
    image_table_put(entry::demo_image_table + 8, {0x08A00008u});
    image_table_put(entry::demo_image_table, {MINE});
    image_table_put(entry::demo_case_table, {0x08900064u, 0x08900068u});
}

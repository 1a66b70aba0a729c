// Writes of a start-up-filled table's words: before its address point, through one of the names a
// declaration gives, and through the file's own helper that writes at its first argument.
void slot(u32 vt, u32 off, u32 fn) { put_word(vt + off, fn); }
TEST_F(Demo, TableWords) {
    put_word(entry::demo_table_b - 12, 32u);
    const u32 plain = entry::demo_count, vtt = entry::demo_vtt;
    wr32(vtt, 0u);
    slot(entry::demo_table_b, 0x00, FN_TEST);
    put_word(entry::demo_image_table - 12, 4u);
    wr32(plain, 2u);
}

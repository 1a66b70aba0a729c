// Doubles where the other test's image holds built routines (lines 9, 10), words of the class
// table written by hand (lines 11, 12); none on lines 14 to 17.
constexpr u32 TABLE = 0x09310000u, SLOT = 0x40, MINE = 0x08800500u, OTHER = 0x08800600u;
TEST_F(Demo, ClassDoubles) {
    entry::demo_class_vtable.set(TABLE);
    entry::demo_load_slot.set(SLOT);
    register_double(MINE, [](CpuContext&, u32) {});
    register_double(OTHER, [](CpuContext&, u32) {});
    image_table_put(TABLE + SLOT, {MINE});
    image_table_put(TABLE + 0x0C, {OTHER, MINE});
    wr32(TABLE + 0x14, 0);
    for (const u32 t : {TABLE}) put_word(t + 0x18, 0);
    // A slot no image holds a built routine at, a word outside class tables, a later local name.
    image_table_put(TABLE + 0x20, {OTHER});
    wr32(0x09400000u + 4, MINE);
    const u32 t = 0x09500000u;
    wr32(t + 4, MINE);
}
// A parameter names some table of its caller's, not the class's everywhere.
void put(u32 table) {
    entry::demo_class_vtable.set(table);
    wr32(table + 4, 0);
}

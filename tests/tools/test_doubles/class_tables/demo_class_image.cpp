// A test image of the demo class's table: the built routines at a slot of its own and at a plain offset.
constexpr u32 TABLE = 0x09300000u, LOAD_SLOT = 0x60;
TEST_F(Demo, ClassImage) {
    entry::demo_class_vtable.set(TABLE);
    entry::demo_load_slot.set(LOAD_SLOT);
    image_table_put(TABLE + LOAD_SLOT, {guest_entry_address(entry::demo_query)});
    image_table_put(TABLE + 0x10, {guest_entry_address(entry::demo_built)});
}

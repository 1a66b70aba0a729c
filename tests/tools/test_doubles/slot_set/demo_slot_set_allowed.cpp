// A store the allow-list names (by the table) is left alone.
TEST_F(Demo, SlotSetAllowed) { entry::demo_image_table.set(0x08A00008u); }

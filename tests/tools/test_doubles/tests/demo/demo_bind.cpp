// The image's words put in place, then the start-up step that binds them; the statics run.
TEST_F(Demo, ImageWords) {
    put_words(entry::demo_image_table, {0, 0, 0x08A10000u});
    game_image_slots_bind();
    demo_statics_ctor(ctx, 0);
    set(entry::demo_list, dlist::first, NODE);
}

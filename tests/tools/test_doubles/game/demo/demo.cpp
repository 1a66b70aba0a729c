// A small game directory for the test-double checks: two built functions.
#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(demo_built, 0x08900000) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(demo_query) { ctx.v0() = 2; }

// The start-up's words: a class table our code fills, a table of the image's code addresses, the
// state a static initialiser constructs; a variable the game changes (a start value, but no
// constant).
GUEST_TABLE_SLOT(demo_vtable, 0x00, demo_built)
GUEST_TABLE_SLOT(demo_vtable, 0x04, demo_query)
GUEST_IMAGE_SLOT(demo_image_table, 0x08, demo_query)
GUEST_FUNCTION(demo_count_step, 0x08900010) { entry::demo_count.set(entry::demo_count.get() + 1); }
GUEST_STATIC_INIT(demo_statics, 0x08900020, 0x08900030, 0x08900040) {
    if (construct) {
        set(entry::demo_list, dlist::first, 0u);
        set(entry::demo_list, dlist::count, 0u);
        gcall<entry::demo_pool_construct>(ctx, entry::demo_pool);
    }
}
// The game moves the list's count itself: that word is the game's state, not the start-up's.
GUEST_FUNCTION(demo_list_grow, 0x08900050) { set(entry::demo_list, dlist::count, get(entry::demo_list, dlist::count) + 1); }
// A table with a word before its address point, and the table of tables that names it.
GUEST_TABLE_WORD(demo_table_b, -0x0C, 32)
GUEST_TABLE_SLOT_UNKNOWN(demo_table_b, 0x00)
GUEST_TABLE_WORD(demo_vtt, 0x00, demo_table_b)
// A routine that switches on the labels of the image's case table (its words are the image's).
GUEST_REGION(demo_switch, 0x08900060, 0x08900064, 0x08900068) {
    switch (GUEST_LABEL_AT(demo_switch, entry::demo_case_table, ctx.a0())) {
    default: break;
    }
}
// A constructor that stores its class's table, whose address the image alone holds.
GUEST_FUNCTION(demo_object_init, 0x08900070) { set(ctx.a0(), demo_object::vtable, entry::demo_class_vtable.get()); }

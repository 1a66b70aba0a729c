// The class tables and handler words our code owns, as the program's start-up step leaves them:
// every slot the generator knows holds an address that call_addr takes to the slot's function
// (built, a placeholder, or the stub of a slot whose function is not known), and a stub stops
// with a fatal that names its table and slot.
#include <gtest/gtest.h>
#include <string>
#include "game/console/console.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

class ClassTables : public GuestFixture {};

TEST_F(ClassTables, StartUpFillsEverySlotWithItsFunction) {
    // The program's own steps on fresh memory: its dispatch table, then its game step.
    ASSERT_TRUE(guest_mem_init());
    dispatch_install(game_dispatch_table, game_dispatch_count);
    game_tables_install();
    ASSERT_GT(guest_table_slot_count, 0u);
    EXPECT_EQ(guest_table_slots[guest_table_slot_count].table, nullptr);
    for (u32 i = 0; i < guest_table_slot_count; ++i) {
        const GuestTableSlot& s = guest_table_slots[i];
        SCOPED_TRACE(std::string(s.table) + " slot " + std::to_string(s.offset) + " " + s.function);
        const u32 word = rd32(s.table_addr + s.offset);
        ASSERT_NE(word, 0u);
        ASSERT_NE(s.entry->fn, nullptr);
        EXPECT_EQ(dispatch_lookup(word), s.entry->fn) << "call_addr reaches the slot's own function";
        EXPECT_EQ(word, guest_entry_address(*s.entry));
    }
}

TEST_F(ClassTables, SlotWhoseFunctionIsNotKnownStopsNamingTableAndSlot) {
    const u32 word = rd32(entry::console_text_view_vtable);  // the complete-object destructor
    ASSERT_NE(word, 0u);
    try {
        call_addr(ctx, word);
        FAIL() << "the stub came back";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "console_text_view_vtable, slot 0x00: which function sits there is not known");
    }
}

TEST_F(ClassTables, VirtualCallsReachTheBuiltOperations) {
    // A text view constructed in place answers through the filled table.
    const u32 view = 0x09000000u;
    gcall<entry::console_view_ctor>(ctx, view);
    ASSERT_EQ(get(view, ctview::vtable), entry::console_text_view_vtable);
    gcall_virtual(ctx, view, cview::set_float_b, 2.5f);
    EXPECT_EQ(gcall_virtual_f(ctx, view, cview::get_float_b), 2.5f);
    EXPECT_EQ(gcall_virtual(ctx, view, cview::state_query), 1u);
    EXPECT_EQ(gcall_virtual(ctx, view, cview::set_int_setting, 7u), 1u);
    EXPECT_EQ(get(view, ctview::scroll), 7u);
}

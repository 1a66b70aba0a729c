// The class tables and handler words our code owns, as the program's start-up step leaves them:
// every slot the generator knows holds an address that call_addr takes to the slot's function
// (built, a placeholder, or the stub of a slot whose function is not known), and a stub stops
// with a fatal that names its table and slot.
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <string>
#include "game/console/console.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/guest_fixture.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace toolkit_class_tables_unit_test {
namespace {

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

// The data words: each holds its value (a number, or the address of the global it names), the
// words before an address point included; and such a word does not lie in the global before.
TEST_F(ClassTables, StartUpWritesEveryDataWord) {
    ASSERT_TRUE(guest_mem_init());
    dispatch_install(game_dispatch_table, game_dispatch_count);
    game_tables_install();
    ASSERT_GT(guest_table_word_count, 0u);
    EXPECT_EQ(guest_table_words[guest_table_word_count].table, nullptr);
    bool before = false;
    for (u32 i = 0; i < guest_table_word_count; ++i) {
        const GuestTableWord& w = guest_table_words[i];
        SCOPED_TRACE(std::string(w.table) + " word " + std::to_string(w.offset));
        EXPECT_EQ(rd32(w.table_addr + (u32)w.offset), w.value);
        before = before || w.offset < 0;
    }
    EXPECT_TRUE(before);
    // The binding's own table keeps the distance to its replicated part before its address point,
    // and its construction table names its two tables.
    EXPECT_EQ(rd32(entry::console_binding_vtable - 12), 32u);
    EXPECT_EQ(rd32(entry::console_binding_ctable), entry::console_binding_vtable);
    EXPECT_EQ(rd32(entry::console_binding_ctable + 4), entry::console_binding_root_vtable);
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
    console_view_image_data_stand_in();  // the constants the constructor stores
    gcall<entry::console_view_ctor>(ctx, view);
    ASSERT_EQ(get(view, ctview::vtable), entry::console_text_view_vtable);
    gcall_virtual(ctx, view, cview::set_float_b, 2.5f);
    EXPECT_EQ(gcall_virtual_f(ctx, view, cview::get_float_b), 2.5f);
    EXPECT_EQ(gcall_virtual(ctx, view, cview::state_query), 1u);
    EXPECT_EQ(gcall_virtual(ctx, view, cview::set_int_setting, 7u), 1u);
    EXPECT_EQ(get(view, ctview::scroll), 7u);
}

// The image's own tables: every described word, holding the image's address of its routine (the
// routine's entry where we know it, else a code address of the image no row has), is bound by the
// start-up step, so the address runs that routine; a word that is no code address and one whose
// address runs another function are reported and left alone, and so are two words that name one
// address for two routines.
TEST_F(ClassTables, StartUpBindsEveryImageTableWordOrReportsIt) {
    ASSERT_GT(guest_image_slot_count, 0u);
    EXPECT_EQ(guest_image_slots[guest_image_slot_count].table, nullptr);
    std::map<GuestFn, u32> address_of;
    u32 spare = 0x08BE0000u;
    auto fresh = [&] {
        while (dispatch_lookup(spare) != nullptr) spare += 4;
        const u32 a = spare;
        spare += 4;
        return a;
    };
    for (u32 i = 0; i < guest_image_slot_count; ++i) {
        const GuestImageSlot& s = guest_image_slots[i];
        auto [it, added] = address_of.emplace(s.fn, 0u);
        if (added) {
            u32 known = 0;
            for (u32 r = 0; r < game_dispatch_count; ++r)
                if (game_dispatch_table[r].fn == s.fn && game_dispatch_table[r].addr >= IMAGE_BASE) known = game_dispatch_table[r].addr;
            it->second = known != 0 ? known : fresh();
        }
        put_word(s.table_addr + s.offset, it->second);
    }
    // Two words of the image the start-up cannot use: the first slot holds no code address, the
    // last an address where another built function runs.
    const GuestImageSlot& first = guest_image_slots[0];
    const GuestImageSlot& last = guest_image_slots[guest_image_slot_count - 1];
    put_word(first.table_addr + first.offset, 0x08BE0002u);
    put_word(last.table_addr + last.offset, entry::mem_alloc.addr);
    // And two words that name one free address for two routines: neither is bound there.
    u32 one = 1, other = 2;
    while (other + 1 < guest_image_slot_count && guest_image_slots[other].fn == guest_image_slots[one].fn) ++other;
    ASSERT_LT(other + 1, guest_image_slot_count);
    const u32 shared = fresh();
    put_word(guest_image_slots[one].table_addr + guest_image_slots[one].offset, shared);
    put_word(guest_image_slots[other].table_addr + guest_image_slots[other].offset, shared);
    game_image_slots_bind();
    for (u32 i = 0; i < guest_image_slot_count; ++i) {
        const GuestImageSlot& s = guest_image_slots[i];
        SCOPED_TRACE(std::string(s.table) + " slot " + std::to_string(s.offset) + " " + s.function);
        const u32 word = rd32(s.table_addr + s.offset);
        if (i == 0) {
            EXPECT_EQ(guest_image_slot_state(i), ImageSlotState::not_code);
        } else if (i == guest_image_slot_count - 1) {
            EXPECT_EQ(guest_image_slot_state(i), ImageSlotState::taken);
            EXPECT_EQ(dispatch_lookup(word), entry::mem_alloc.fn);
        } else if (i == one || i == other) {
            EXPECT_EQ(guest_image_slot_state(i), ImageSlotState::disputed);
            EXPECT_EQ(dispatch_lookup(word), nullptr);
        } else {
            EXPECT_EQ(guest_image_slot_state(i), ImageSlotState::bound);
            EXPECT_EQ(dispatch_lookup(word), s.fn) << "call_addr reaches the described routine";
        }
    }
    EXPECT_TRUE(log_contains(std::string("start-up: ") + first.table + " slot 0x" + (first.offset < 16 ? "0" : "") +
                             [&] { char b[8]; std::snprintf(b, sizeof b, "%X", first.offset); return std::string(b); }() +
                             " holds 08BE0002, which is no code address of the image"));
    EXPECT_TRUE(log_contains("where another function runs already (" + std::string(last.function) + " stays unbound)"));
    EXPECT_TRUE(log_contains("which another word names for another routine (" + std::string(guest_image_slots[other].function) + " stays unbound)"));
}

}  // namespace
}  // namespace toolkit_class_tables_unit_test

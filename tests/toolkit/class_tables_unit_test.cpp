// The class tables and handler words our code owns, as the program's start-up step leaves them:
// every slot the generator knows holds an address that call_addr takes to the slot's function
// (built, a placeholder, or the stub of a slot whose function is not known), and a stub stops
// with a fatal that names its table and slot.
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <string>
#include "game/console/console.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/format_text.h"
#include "game/toolkit/table_words.h"
#include "game/toolkit/toolkit.h"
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
    const u32 word = rd32(entry::shared_root_vtable);  // the shared object root's destructor
    ASSERT_NE(word, 0u);
    try {
        call_addr(ctx, word);
        FAIL() << "the stub came back";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "shared_root_vtable, slot 0x00: which function sits there is not known");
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

// The rows the check looks a table up in: every class table our start-up fills, at its place,
// with the bytes its row holds, by address and apart from each other.
TEST_F(ClassTables, EveryTableOfOursHasItsRowForTheBoundCheck) {
    ASSERT_GT(guest_class_table_row_count, 0u);
    EXPECT_EQ(guest_class_table_rows[guest_class_table_row_count].name, nullptr);
    for (u32 i = 1; i < guest_class_table_row_count; ++i) {
        const GuestClassTableRow &a = guest_class_table_rows[i - 1], &b = guest_class_table_rows[i];
        EXPECT_LE(a.addr + a.size, b.addr - b.before) << a.name << " and " << b.name;
    }
    const auto row = [](const char* name) -> const GuestClassTableRow* {
        for (u32 i = 0; i < guest_class_table_row_count; ++i)
            if (std::string(guest_class_table_rows[i].name) == name) return &guest_class_table_rows[i];
        return nullptr;
    };
    for (u32 i = 0; i < guest_table_slot_count; ++i) {
        const GuestTableSlot& s = guest_table_slots[i];
        const GuestClassTableRow* r = row(s.table);
        if (r == nullptr) {  // only a handler word (data:u32), a single word, has none
            EXPECT_EQ(s.offset, 0u) << s.table << " has no row";
            continue;
        }
        EXPECT_EQ(r->addr, s.table_addr) << s.table;
        EXPECT_LT(s.offset, r->size) << s.table;
    }
    const GuestClassTableRow* binding = row("console_binding_vtable");
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->before, 12u);
    const GuestClassTableRow* param = row("param_message_vtable");
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->size, 0x88u) << "the saved object's hooks run on to +0x84";
}

// The bound check of calls through our class tables (on in the test programs' guard mode): a slot
// inside the row reaches the table's word, one past it stops naming the table and the slot,
// whether the object's table word is the row's address point or lies further in; tables that are
// not ours pass unchecked, and with the check off the word past the row is read as before.
TEST_F(ClassTables, CallsThroughOurTablesStayInsideTheirRows) {
    const bool was = guest_table_bounds_checked;
    EXPECT_EQ(was, heap_guards_from_environment()) << "the guard mode, and only it, turns the check on";
    guest_table_bounds_check(true);
    const u32 obj = 0x09000100u, own = 0x09000400u, fn = 0x09000800u;
    const u32 table = entry::param_message_vtable;
    const auto through = [&](u32 vt, u32 slot) {
        put_word(obj, vt);  // the object's own first word, as its constructor leaves it
        return fatal_message_of([&] { gcall_virtual_at(ctx, obj, slot); });
    };
    const auto past = [&](u32 slot) {
        return format_text("virtual call: slot 0x%X of param_message_vtable (0x%08X), the class table of the object at 0x%08X, lies outside the "
                           "table's 136 bytes",
                           slot, table, obj);
    };
    struct Case {
        u32 vt, slot;
        std::string stop;
    };
    const Case cases[] = {
        {table, 0x84, "param_message_vtable, slot 0x84: which function sits there is not known"},  // its last slot
        {table, 0x74, "param_message_vtable, slot 0x74: which function sits there is not known"},
        {table, 0x88, past(0x88)},
        {table, 0x1000, past(0x1000)},
        {table, 0xFFFFFFFCu, past(0xFFFFFFFCu)},  // a word before a row that keeps none
        {table + 0x80, 0x04, "param_message_vtable, slot 0x84: which function sits there is not known"},
        {table + 0x80, 0x08,
         format_text("virtual call: slot 0x8 of the class table at 0x%08X (+128 bytes from param_message_vtable), the object at 0x%08X's, "
                     "lies outside param_message_vtable's 136 bytes",
                     table + 0x80, obj)},
    };
    for (const Case& c : cases) EXPECT_EQ(through(c.vt, c.slot), c.stop) << std::hex << c.vt << " " << c.slot;
    // A table of the test's own, outside every row: its slot far in is called.
    register_double(fn, [](CpuContext& c, u32) { c.v0() = 7; });
    put_word(own + 0x400, fn);
    put_word(obj, own);
    EXPECT_EQ(gcall_virtual(ctx, obj, 0x400_vb), 7u);
    // Off (a real run): the word past the row is read, whatever it holds.
    guest_table_bounds_check(false);
    EXPECT_EQ(through(table, 0x88).find("lies outside"), std::string::npos);
    guest_table_bounds_check(was);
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

// A slot a class takes from its base: the start-up copies the word the base's table in the image
// holds there, where it is a code address of the image; with no word there, or one that is no
// code, the slot keeps its stop, which names the table, the slot and the base. A slot the class's
// own table in the image decides takes that table's word the same way, once the constant that
// holds the table's place is found; until then it stops naming the constant.
TEST_F(ClassTables, StartUpTakesEveryBaseSlotFromTheBasesTableInTheImage) {
    ASSERT_GT(guest_base_slot_count, 0u);
    EXPECT_EQ(guest_base_slots[guest_base_slot_count].table, nullptr);
    const auto slot_word = [](const GuestBaseSlot& s) { return rd32(s.table_addr + s.offset); };
    const auto word_at = [](const GuestBaseSlot& s) { return (s.own ? rd32(s.base_addr) : s.base_addr) + s.offset; };
    const auto stop_of = [](const GuestBaseSlot& s) {
        return s.own ? format_text("%s, slot 0x%02X: the class's own table in the image (%s) gives no code address of the image there",
                                   s.table, s.offset, s.base)
                     : format_text("%s, slot 0x%02X: it is the base's, and the base's table %s holds no code address of the image there",
                                   s.table, s.offset, s.base);
    };
    game_image_slots_bind();  // fresh memory: the image gives no word, and no class's own table is found
    const GuestBaseSlot* first[2] = {nullptr, nullptr};  // the first slot of each form
    for (u32 i = 0; i < guest_base_slot_count; ++i) {
        const GuestBaseSlot& s = guest_base_slots[i];
        EXPECT_EQ(slot_word(s), guest_entry_address(*s.stub)) << s.table;
        if (!first[s.own]) first[s.own] = &s;
    }
    ASSERT_TRUE(first[0] && first[1]);
    for (const GuestBaseSlot* s : first) EXPECT_EQ(fatal_message_of([&] { call_addr(ctx, slot_word(*s)); }), stop_of(*s));
    // Each class's own table at a place of its own, as its constant's rule finds it; every word a
    // code address of the image (each its own), the first of each form's no code.
    std::map<u32, u32> places;  // each constant's table place
    for (u32 i = 0; i < guest_base_slot_count; ++i)
        if (guest_base_slots[i].own) places.emplace(guest_base_slots[i].base_addr, 0x09300000u + 0x400u * (u32)places.size());
    for (const auto& [constant, table] : places) put_word(constant, table);
    for (u32 i = 0; i < guest_base_slot_count; ++i) put_word(word_at(guest_base_slots[i]), 0x08900000u + 4u * i);
    for (const GuestBaseSlot* s : first) put_word(word_at(*s), 0x00001234u);
    game_image_slots_bind();
    for (u32 i = 0; i < guest_base_slot_count; ++i) {
        const GuestBaseSlot& s = guest_base_slots[i];
        const u32 image_word = rd32(word_at(s));
        EXPECT_EQ(slot_word(s), image_word == 0x00001234u ? guest_entry_address(*s.stub) : image_word) << s.table << " " << s.offset;
    }
    for (const GuestBaseSlot* s : first)
        EXPECT_TRUE(log_contains(format_text("start-up: %s slot 0x%02X takes 00001234 from %s, which is no code address of the image", s->table,
                                             s->offset, s->base)));
    // The image's word gone again: the stop is back.
    for (const GuestBaseSlot* s : first) put_word(word_at(*s), 0u);
    game_image_slots_bind();
    for (const GuestBaseSlot* s : first) EXPECT_EQ(slot_word(*s), guest_entry_address(*s->stub));
}

}  // namespace
}  // namespace toolkit_class_tables_unit_test

// Handing out functions without a known entry, stand-ins for placeholders without one, and the
// entries and start-up step the runtime takes from the game.
#include <gtest/gtest.h>
#include <set>
#include "game/console/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libc/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/startup.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_entry_address_test {
namespace {

namespace {
void answer_77(CpuContext& ctx, u32) { ctx.v0() = 77; }
}  // namespace

class EntryAddress : public GuestFixture {};

TEST_F(EntryAddress, KnownEntryIsItsOwnAddress) {
    EXPECT_EQ(guest_entry_address(entry::mem_alloc), entry::mem_alloc.addr);
    EXPECT_GE(entry::mem_alloc.addr, IMAGE_BASE);
    EXPECT_EQ(dispatch_lookup(entry::mem_alloc), entry::mem_alloc.fn);
}

// Every function the image reaches at an address not known yet is handed out at a reserved code
// address of its own, outside the image, where call_addr runs that very function: entry-unknown
// functions, unaddressed static initialisers and placeholders without an entry alike.
TEST_F(EntryAddress, EveryFunctionWithoutAKnownEntryHasAReservedAddress) {
    auto check = [](const char* name, u32 addr) {
        SCOPED_TRACE(name);
        EXPECT_GE(addr, RESERVED_CODE_START);
        EXPECT_LT(addr, RESERVED_CODE_END);
        EXPECT_EQ(addr % 4, 0u);
    };
    ASSERT_GT(guest_unknown_entry_count, 0u);
    std::set<u32> seen;
    for (u32 i = 0; i < guest_unknown_entry_count; ++i) {
        const GuestUnknownEntry& u = guest_unknown_entries[i];
        check(u.name, u.addr);
        EXPECT_EQ(dispatch_lookup(u.addr), u.fn) << u.name;
        seen.insert(u.addr);
    }
    EXPECT_EQ(guest_unknown_entries[guest_unknown_entry_count].name, nullptr);
    // A placeholder reached at its address stops the run naming it, unless its row marks its 0
    // harmless: then it answers 0 and gives its line (once in this run).
    u32 without_entry = 0;
    for (u32 i = 0; i < guest_placeholder_count; ++i) {
        GuestPlaceholder& p = guest_placeholders[i];
        if (p.addr >= IMAGE_BASE) continue;  // a placeholder at its image entry
        check(p.name, p.addr);
        if (p.harmless) {
            EXPECT_EQ(call_at(p.addr), 0u);
            EXPECT_TRUE(bool(p.said)) << p.name;
        } else {
            const std::string m = fatal_message_of([&] { call_at(p.addr); });
            EXPECT_EQ(m, std::string("placeholder: ") + p.name + " is not built yet, and a run cannot go past it");
        }
        seen.insert(p.addr);
        ++without_entry;
    }
    EXPECT_GT(without_entry, 0u);
    EXPECT_TRUE(log_contains("placeholder: net_protocol_free is not built yet (its 0 is harmless: the online shutdown's last step"));
    EXPECT_EQ(seen.size(), guest_unknown_entry_count + without_entry) << "two functions share a reserved address";

    // Handed out by name, the address reaches the function itself.
    EXPECT_EQ(dispatch_lookup(guest_entry_address(entry::movie_ring_callback)), &movie_ring_callback);
    EXPECT_EQ(guest_entry_address(entry::bounds_shape_construct), entry::bounds_shape_construct.addr);
}

TEST_F(EntryAddress, PlaceholderWithoutEntryTakesAStandIn) {
    EXPECT_FALSE(guest_placeholder_stand_in("no_such_placeholder", answer_77));
    ASSERT_TRUE(guest_placeholder_stand_in("bounds_shape_construct", answer_77));
    EXPECT_EQ(gcall<entry::bounds_shape_construct>(ctx), 77u);
    guest_placeholder_stand_in("bounds_shape_construct", nullptr);
    EXPECT_NE(fatal_message_of([&] { gcall<entry::bounds_shape_construct>(ctx); }).find("bounds_shape_construct"), std::string::npos);
}

// A built function whose entry is not known takes its double at its reserved address, so calls
// by name and by address both meet it; one without any address (direct) takes it by name, only
// while it is set.
TEST_F(EntryAddress, BuiltFunctionWithoutEntryTakesAStandIn) {
    entry::umd_ready.set(1);
    EXPECT_EQ(gcall<entry::umd_ready_get>(ctx), 1u);
    stand_in(entry::umd_ready_get, answer_77);
    EXPECT_EQ(gcall<entry::umd_ready_get>(ctx), 77u);
    EXPECT_EQ(call_at(guest_entry_address(entry::umd_ready_get)), 77u);

    const u32 reserve = gcall<entry::heap_system_reserve>(ctx);
    ASSERT_NE(reserve, 77u);
    stand_in(entry::heap_system_reserve, answer_77);
    EXPECT_EQ(gcall<entry::heap_system_reserve>(ctx), 77u);
    guest_unknown_entry_stand_in(entry::heap_system_reserve.fn, nullptr);
    EXPECT_EQ(gcall<entry::heap_system_reserve>(ctx), reserve);
}

// The game's entries the runtime calls come from the game side, and so does the step that binds
// the image's own table of code addresses (the streamed reader's actions) once the image is in:
// the step the program runs at start, called here the same way.
TEST_F(EntryAddress, RuntimeTakesTheGamesEntriesAndBindsTheImagesTables) {
    const GameEntries& game = runtime_game_entries();
    EXPECT_EQ(game.user_main, entry::libc_start.addr);
    EXPECT_EQ(game.console_execute, entry::console_execute.addr);
    EXPECT_EQ(game.zone_load_file, entry::zone_load_file.addr);
    ASSERT_NE(game.image_loaded, nullptr);

    constexpr u32 AT = 0x08910600u;  // where this image has the actions
    const u32 words[6] = {0u, AT, AT + 0x10, 0u, AT + 0x22 /* not a code address */, AT + 0x40};
    for (u32 s = 0; s < 6; ++s) put_word(entry::stream_actions + 4 * s, words[s]);
    game.image_loaded();
    EXPECT_EQ(dispatch_lookup(AT), &stream_open_file);
    EXPECT_EQ(dispatch_lookup(AT + 0x10), &stream_recover);
    EXPECT_EQ(dispatch_lookup(AT + 0x40), &stream_restart);
    EXPECT_EQ(dispatch_lookup(AT + 0x22), nullptr);
    EXPECT_TRUE(log_contains("start-up: stream_actions slot 0x10 holds 08910622, which is no code address of the image "
                             "(stream_close_file stays unbound)"));
    // Bindings outlive a new table (a test double elsewhere), and a row of the table wins.
    register_double(AT + 0x10, answer_77);
    EXPECT_EQ(dispatch_lookup(AT), &stream_open_file);
    EXPECT_EQ(call_at(AT + 0x10), 77u);
}

}  // namespace
}  // namespace toolkit_entry_address_test

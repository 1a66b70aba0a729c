// The dedicated server's console administers a session: lines queued at the server console
// reach the administration commands through the console's executor, and what they print comes
// back through the console's print hook.
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/entries.h"
#include "runtime/shell/server_console.h"
#include "tests/console/console_fixture.h"
#include "tests/engine/format_tables.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/image_table.h"
#include "tests/support/session_var_names.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/teams/turn_console_texts.h"

namespace session_server_console_admin_test {
namespace {
void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
constexpr u32 TEXTS = 0x09300000u;

class ServerConsoleAdmin : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"gameplay_helpers_register_console", "properties_register_console"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
    }
};

TEST_F(ServerConsoleAdmin, ListPlayersAndAddMapLinesReachTheCommands) {
    server_console_reset_for_test();
    shell_test::configure([](RuntimeSettings& s) {
        s.exec[0] = 0;
        s.exec_delay = 0;
    });
    run([&](CpuContext& ctx) {
        make_ring(ctx);
        format_tables::put();
        format_tables::put_wide();
        put_wide(entry::admin_name_list_players, "ListPlayers");
        put_wide(entry::admin_name_add_map, "AddMap");
        put_string(entry::admin_players_none, "no players in this session");
        put_string(entry::admin_add_map_unknown, "no map called %s");
        put_string(entry::admin_add_map_added, "added %s: %s, %s, %s");
        // One map, playable with game type 5 as a combined map.
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
        put_string(TEXTS, "fesk");
        const u32 key = gcall<entry::hash_path>(ctx, TEXTS);
        const u32 record = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u);
        put_string(TEXTS + 16, "Fesk Plains");
        wr32(record, TEXTS + 16);
        wr32(record + 24, 1);
        entry::session_game_type.set(5);
        entry::global_mode_word.set(0);
        put_string(TEXTS + 32, "Story");
        wr32(entry::game_type_name_table + 20, TEXTS + 32);
        put_string(TEXTS + 48, "classic");
        image_table_put(entry::side_words, {TEXTS + 48});
        image_table_put(entry::mode_bit_name_table, {(u32)mode_bit_name_label::at_089E9CE4});
        put_string(entry::mode_bit_name_a, "all");
        entry::net_host_handler.set(1);
        entry::net_local_players.set(0);
        session_var_names_stand_in();  // the session variables' names: none looked up here
        hub_console_test::hub_console_texts_put();  // and the hub's console items' texts
        turn_console_test::turn_console_texts_put();  // and the turn mode's

        gcall<entry::register_server_commands>(ctx, 1u);
        command_queue_push("ListPlayers");
        server_console_tick(ctx);
        EXPECT_EQ(log_count("[console] no players in this session"), 1u);
        command_queue_push("AddMap nowhere");
        server_console_tick(ctx);
        EXPECT_EQ(log_count("[console] no map called nowhere"), 1u);
        command_queue_push("addmap FESK");
        server_console_tick(ctx);
        EXPECT_EQ(log_count("[console] added FESK: Story, classic, all"), 1u);
        EXPECT_EQ(entry::rotation_count.get(), 1u);
        EXPECT_EQ(rd32(entry::map_rotation), record);
        entry::net_host_handler.set(0);
    });
    server_console_reset_for_test();
}
}  // namespace
}  // namespace session_server_console_admin_test

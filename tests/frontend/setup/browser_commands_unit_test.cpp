// The game browser's row and join commands over the network layer's list of found games, filled
// through the list's own entry routine as a search fills it. What a found game carries came from
// the network: the tests give it short, overlong and out-of-range values.
#include <gtest/gtest.h>
#include <string>
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/peers/session_browser.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "tests/frontend/setup/fe_setup_fixture.h"
#include "tests/support/image_table.h"

namespace frontend_browser_commands_unit_test {
namespace {
using fe_setup_test::Lines;
using fe_setup_test::u16;

constexpr u32 AREA = 0x09320000u;  // the found games' received data, as the search hands it over
constexpr u32 OPTIONS_BYTES = 108;

// What a host sends about its game.
struct Game {
    std::string name;
    u32 players = 3, max_players = 8;
    i32 ping = 120;
    u32 session = 0x51;
    bool options = true;
    u32 options_length = OPTIONS_BYTES;
    std::string map = "fesk";
    u32 zone = 2, mode = 1, era = 1;
    std::string text_a = "Alpha rules", text_b = "CTF";
};

class FeBrowser : public FeSetupFixture {
protected:
    void SetUp() override {
        FeSetupFixture::SetUp();
        fesk_ = setup_map("fesk", "Fesk");
        // The row texts of this image: UTF-16 names of the game types and eras.
        for (u32 t = 0; t < 6; ++t) image_table_put(entry::game_type_name_table + 4 * t, {wide("type" + std::to_string(t))});
        image_text_put(entry::game_type_default_name, u16("type?"));
        image_table_put(entry::side_words, {wide("era0"), wide("era1")});
        image_text_put(entry::team_default_entry, u16("e?"));
        image_text_put(entry::browser_name_format, u16("%s"));
        image_text_put(entry::fe_plain_format, u16("%s"));
        image_text_put(entry::fe_blank_text, u16("-"));
        image_text_put(entry::browser_players_format, u16("%d/%d"));
        image_text_put(entry::fe_rest_format, u16("%s"));
        image_text_put(entry::browser_ping_unknown_text, u16("?"));
        image_text_put(entry::browser_join_format, u16("%s|%S|%S|%d|%d|%d"));
        // The session's host address texts: an address and port as the network layer words them.
        put_string(entry::session_info_format, "%s");
        image_text_put(entry::mac_port_format, std::string("%d.%d.%d.%d.%d.%d:%d"));
        gcall<entry::named_group_set_value>(ctx, group_, 0xE664F3DCu, wide("no games"));
        image_table_put(entry::browser_ping_texts, {wide("p0"), wide("p1"), wide("p2"), wide("p3"), wide("p4")});
        image_table_put(entry::browser_ping_limits, {400u, 300u, 200u, 100u, 50u});
        entry::browser_listed_count.set(0);
    }
    // Puts found game `i` in the list as a search does and lists `i + 1` games.
    void found(u32 i, const Game& g) {
        const u32 at = AREA + 0x400 * i;
        admin_test::put_wide(at, g.name);
        const u32 address = at + 0x100, options = at + 0x200;
        put_words(address, {0x0A000001u + i, 0u});
        put_words(options, {gcall<entry::hash_path>(ctx, text8(g.map)), g.zone | g.mode << 16 | g.era << 24, OPTIONS_BYTES});
        put_string(options + 12, g.text_a);
        put_string(options + 76, g.text_b);
        gcall<entry::session_browser_set_entry>(ctx, i, address, 3658u + i, g.players, g.max_players, at, (u32)g.ping,
                                                g.session, 0u, 0u, g.options ? options : 0u,
                                                g.options ? g.options_length : 0u);
        entry::browser_listed_count.set(i + 1);
    }
    u32 fesk_ = 0;
};

// With no games every row prints its empty line for the first index only.
TEST_F(FeBrowser, AnEmptyListPrintsItsLineForTheFirstRowOnly) {
    const struct {
        const char* command;
        const char* empty;
    } rows[] = {{"FE.Name", "no games"}, {"FE.Map", "-"}, {"FE.Mode", "-"},
                {"FE.Players", "-"},     {"FE.Era", "-"}, {"FE.Ping", "-"}};
    for (const auto& r : rows) {
        EXPECT_EQ(line(std::string(r.command) + " 0"), 1u) << r.command;
        EXPECT_EQ(line(std::string(r.command) + " 1"), 0u) << r.command;
        EXPECT_EQ(printed(), Lines{r.empty}) << r.command;
    }
    EXPECT_EQ(line("FE.Name"), 1u);
    EXPECT_EQ(printed(), Lines{"row usage"});
}

// A row prints one field of the found game; a game whose options have not arrived (or arrived
// only in part) ends the listing, except for its ping; a received name is cut to its field, and
// a mode or era the name getters do not know prints their default text.
TEST_F(FeBrowser, RowsPrintTheFieldsOfAFoundGame) {
    Game overlong;
    overlong.name = std::string(40, 'n');
    overlong.mode = 9;
    overlong.era = 7;
    overlong.map = "nowhere";
    Game silent;
    silent.name = "Quiet";
    silent.options = false;
    Game partial;
    partial.name = "Part";
    partial.options_length = OPTIONS_BYTES - 1;
    found(0, Game{.name = "Alpha"});
    found(1, overlong);
    found(2, silent);
    found(3, partial);
    struct Case {
        const char* line;
        u32 result;
        Lines printed;
    };
    const Case cases[] = {
        {"FE.Name 0", 1, {"Alpha"}},
        {"FE.Map 0", 1, {"Fesk zone2"}},
        {"FE.Mode 0", 1, {"type1"}},
        {"FE.Players 0", 1, {"3/8"}},
        {"FE.Era 0", 1, {"era1"}},
        {"FE.Ping 0", 1, {"p3"}},
        {"FE.Name 1", 1, {std::string(31, 'n')}},
        {"FE.Map 1", 1, {}},
        {"FE.Mode 1", 1, {"type?"}},
        {"FE.Era 1", 1, {"e?"}},
        {"FE.Name 2", 0, {}},
        {"FE.Era 2", 0, {}},
        {"FE.Ping 2", 1, {"p3"}},
        {"FE.Name 3", 0, {}},
        {"FE.Mode 3", 0, {}},
        {"FE.Name 4", 0, {}},
        {"FE.Ping 4", 0, {}},
        {"FE.Players 16", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line(c.line), c.result) << c.line;
        EXPECT_EQ(printed(), c.printed) << c.line;
    }
}

// The first class whose threshold the ping reaches; below every one, or unknown (-1), the text
// beyond the classes.
TEST_F(FeBrowser, PingClasses) {
    const struct {
        i32 ping;
        const char* text;
    } cases[] = {{400, "p0"}, {1000, "p0"}, {399, "p1"}, {300, "p1"}, {100, "p3"},
                 {50, "p4"},  {49, "?"},    {0, "?"},    {-1, "?"}};
    for (const auto& c : cases) {
        Game g{.name = "Alpha"};
        g.ping = c.ping;
        found(0, g);
        EXPECT_EQ(line("FE.Ping 0"), 1u) << c.ping;
        EXPECT_EQ(printed(), Lines{c.text}) << c.ping;
    }
}

// Joining takes the game over as a client with exactly one local player, whatever the count
// held: its options, the host's two addresses and its session number; the search stops and the
// front end leaves.
TEST_F(FeBrowser, JoiningTakesTheGameOverWithOneLocalPlayer) {
    found(0, Game{.name = "Alpha"});
    found(1, Game{.name = "Beta", .options = false});
    // The host's second address, as the online list gives it.
    const u32 row0 = gcall<entry::session_browser_entry>(ctx, 0u);
    set(row0, browser_row::public_lo, 0x0B000002u);
    set(row0, browser_row::public_port, static_cast<uint16_t>(4000));
    entry::local_player_count.set(3);
    entry::session_server_flag.set(1);
    entry::session_mode.set(1);
    entry::frontend_leave.set(0);
    entry::net_connection_state.set(2);
    entry::net_conn_word.set(0);
    entry::browser_searching.set(1);
    EXPECT_EQ(line("FE.Join 1"), 0u);
    EXPECT_EQ(line("FE.Join 2"), 0u);
    EXPECT_EQ(entry::local_player_count.get(), 3);
    EXPECT_EQ(entry::frontend_leave.get(), 0);
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(line("FE.Join 0"), 1u);
    EXPECT_EQ(printed(), Lines{"Alpha|CTF|Alpha rules|2|3|8"});
    EXPECT_EQ(entry::local_player_count.get(), 1);
    EXPECT_EQ(entry::session_server_flag.get(), 0);
    EXPECT_EQ(entry::networked_switch.get(), 1);
    EXPECT_EQ(entry::networked_variant_b.get(), 1);
    EXPECT_EQ(entry::session_mode.get(), 5);
    EXPECT_EQ(entry::frontend_leave.get(), 1);
    EXPECT_EQ(entry::net_variant_word.get(), 0x51u);
    EXPECT_EQ(entry::cfg_record_current.get(), fesk_);
    EXPECT_EQ(get_string(entry::session_text_a), "1.0.0.10.0.0:3658");
    EXPECT_EQ(get_string(entry::session_text_b), "2.0.0.11.0.0:4000");
    EXPECT_EQ(entry::browser_searching.get(), 0);
    EXPECT_EQ(entry::browser_listed_count.get(), 0u);
    entry::net_connection_state.set(0);
}

// A refresh asks the search to query at once; the hosting side of a network session keeps its
// list when the screen stops the search.
TEST_F(FeBrowser, RefreshAndStop) {
    found(0, Game{.name = "Alpha"});
    entry::browser_searching.set(1);
    entry::browser_next_refresh.set(5);
    EXPECT_EQ(line("FE.Refresh"), 1u);
    EXPECT_EQ(entry::browser_next_refresh.get(), 0u);
    entry::net_session_networked.set(1);
    EXPECT_EQ(line("FE.Stop"), 1u);
    EXPECT_EQ(entry::browser_searching.get(), 1);
    EXPECT_EQ(entry::browser_listed_count.get(), 1u);
    entry::net_session_networked.set(0);
    EXPECT_EQ(line("FE.Stop"), 1u);
    EXPECT_EQ(entry::browser_searching.get(), 0);
    EXPECT_EQ(entry::browser_listed_count.get(), 0u);
}
}  // namespace
}  // namespace frontend_browser_commands_unit_test

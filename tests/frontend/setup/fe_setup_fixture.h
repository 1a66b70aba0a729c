// Test support for the front end's match setup, hosting and browser commands: the server
// administration's fixture (heap, console ring, format tables, map records, the name registry's
// game-type, era and zone texts) with this file's command names, usage lines and formats put where
// the image has them, and the commands registered by the file's own registration routine. Lines
// run through the console's own executor.
#pragma once
#include <string>
#include <vector>
#include "game/flow/catalogue/cfg_record.h"
#include "game/frontend/entries.h"
#include "game/frontend/setup/entries.h"
#include "game/math/game_rng.h"
#include "tests/session/admin_fixture.h"
#include "tests/support/image_table.h"

namespace fe_setup_test {
using Lines = std::vector<std::string>;
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// What the stand-ins at the unbuilt callees saw.
inline std::vector<std::string> g_seen;
}  // namespace fe_setup_test

class FeSetupFixture : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        using fe_setup_test::u16;
        fe_setup_test::g_seen.clear();
        const struct {
            u32 at;
            const char* name;
        } names[] = {
            {entry::fe_host_game_name, "TRQ.FE.HostGame"},   {entry::fe_local_start_kind_set_name, "FE.Kind"},
            {entry::fe_local_start_kind6_set_name, "FE.Kind6"}, {entry::fe_local_start_kind7_set_name, "FE.Kind7"},
            {entry::fe_local_start_name, "FE.Start"},          {entry::fe_mode_table_select_name, "FE.Table"},
            {entry::fe_setup_begin_name, "FE.Begin"},          {entry::fe_setup_reset_flag_set_name, "FE.Restart"},
            {entry::fe_setup_pick_name, "FE.Pick"},            {entry::fe_setup_back_name, "FE.Back"},
            {entry::fe_setup_reset_name, "FE.Reset"},          {entry::fe_setup_choice_name_name, "FE.Choice"},
            {entry::fe_rotation_remove_name, "FE.Remove"},     {entry::fe_rotation_clear_name, "FE.Clear"},
            {entry::fe_rotation_entry_print_name, "FE.Entry"}, {entry::fe_rotation_add_random_name, "FE.Random"},
            {entry::fe_browser_refresh_name, "FE.Refresh"},    {entry::fe_browser_poll_name, "FE.Poll"},
            {entry::fe_browser_stop_name, "FE.Stop"},          {entry::fe_browser_name_name, "FE.Name"},
            {entry::fe_browser_map_name, "FE.Map"},            {entry::fe_browser_mode_name, "FE.Mode"},
            {entry::fe_browser_players_name, "FE.Players"},    {entry::fe_browser_era_name, "FE.Era"},
            {entry::fe_browser_ping_name, "FE.Ping"},          {entry::fe_browser_join_name, "FE.Join"},
            {entry::fe_local_players_set_name, "FE.Locals"},   {entry::fe_rotation_full_name, "FE.Full"},
            {entry::fe_setup_step_name, "FE.Step"},            {entry::fe_profile_shown_name, "FE.Shown"},
        };
        for (const auto& n : names) image_text_put(n.at, u16(n.name));
        const struct {
            u32 at;
            const char* text;
        } usages[] = {
            {entry::fe_host_game_usage, "host usage"},
            {entry::fe_local_players_set_usage, "locals usage"},
            {entry::fe_local_start_kind6_set_usage, "kind6 %d %S %d %S %d %S %d %S"},
            {entry::fe_mode_table_select_usage, "table %d %d %d"},
            {entry::fe_setup_begin_usage, "begin usage"},
            {entry::fe_rotation_remove_usage, "remove usage"},
            {entry::fe_rotation_entry_print_usage, "entry usage"},
            {entry::fe_browser_row_usage, "row usage"},
            {entry::fe_browser_join_usage, "join usage"},
            {entry::browser_map_format, "%S %S"},
        };
        for (const auto& u : usages) image_text_put(u.at, std::string(u.text));
        // The UTF-16 formats the rows and the rotation entries print with.
        image_text_put(entry::rotation_entry_format_zoned, u16("%s|%s|%S|%s"));
        image_text_put(entry::rotation_entry_format, u16("%s|%s|%S"));
        // The title texts of the maps, in the name registry's group of displayed texts.
        group_ = gcall<entry::named_table_find_group>(ctx, admin_test::TEXT_GROUP);
        // The zone names the rows and entries ask for (their short form): the image's table of
        // the zone-name cases.
        using Z = mode_bit_text_label;
        for (u32 v = 0; v < 16; ++v) {
            const Z z = v == 1 ? Z::at_089E9C0C : v == 2 ? Z::at_089E9C4C : v == 4 ? Z::at_089E9C74 : Z::at_089E9C9C;
            image_table_put(entry::mode_bit_text_table + 4 * v, {(u32)z});
        }
        const u32 zones = gcall<entry::named_table_add_group>(ctx, ZONE_TEXT_GROUP, 8u, 0u);
        gcall<entry::named_group_set_value>(ctx, zones, 0xE9C1797Au, wide("zone1"));
        gcall<entry::named_group_set_value>(ctx, zones, 0xDEE806B3u, wide("zone2"));
        gcall<entry::named_group_set_value>(ctx, zones, 0x831B24E3u, wide("zone4"));
        image_text_put(entry::mode_bit_text_fixed, u16("zoneX"));
        gcall<entry::frontend_b_console_register>(ctx);
        printed();
    }

    // A map the setup can offer: its title, a definition, and the slots of every game type in both
    // eras (mode bit 2 only) unless `types` narrows them.
    u32 setup_map(const std::string& code, const std::string& title, u32 types = 0x3F) {
        const u32 r = add_map(code, code);
        set(r, cfg::definition, text8("definition"));
        const u32 ref = gcall<entry::hash_path>(ctx, text8(title));
        gcall<entry::named_group_set_value>(ctx, group_, ref, wide(title));
        set(r, cfg::title_ref, ref);
        for (u32 word = 0; word < 2; ++word) wr32(r + cfg::slots + 8 * word, types);
        return r;
    }

    u32 result_ = admin_test::LINE + 0x1000;
    // Runs a line through the console's executor; the handler's answer.
    u32 line(const std::string& text) {
        admin_test::put_wide(admin_test::LINE, text);
        wr8(result_, 0xEE);
        EXPECT_NE(gcall<entry::console_execute>(ctx, admin_test::LINE, result_, 0u), 0u) << text;
        return rd8(result_);
    }

    struct Entry {
        u32 map, mode, era, zone;
        bool operator==(const Entry&) const = default;
    };
    static Entry rotation(u32 i) {
        const u32 e = entry::map_rotation + 16 * i;
        return {rd32(e), rd32(e + 4), rd32(e + 8), rd32(e + 12)};
    }

    static constexpr u32 ZONE_TEXT_GROUP = 0x0033155Fu;  // the group of the zone names
    u32 group_ = 0;
};

// Test support for the server-administration commands: the game heap, the console's line ring,
// the image's texts the commands print (each a short tag followed by its values), the game-type,
// era and zone names they look up, and a record tree of maps.
#pragma once
#include <string>
#include <vector>
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/registry/entries.h"
#include "game/session/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/soldier_companion_world.h"
#include "tests/support/image_table.h"
#include "tests/support/session_var_names.h"

namespace admin_test {
// Reads 16-bit units up to the first zero, or `max` units if none comes sooner, and keeps the low
// byte of each. Only texts whose units stay below 0x100 come back whole: 0x0141 would read as 'A'
// (0x41).
inline std::string units_at(u32 p, u32 max = 4096) {
    std::string s;
    for (u32 i = 0; i < max && rd16(p + 2 * i) != 0; ++i) s.push_back((char)rd16(p + 2 * i));
    return s;
}
// The cast to u8 keeps a byte of 0x80 or more from being sign-extended into the unit. The text
// takes 2 * size + 2 bytes at `at`, the closing zero included; an empty text writes just that
// zero.
inline void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
// Where the tests keep their own texts.
constexpr u32 TEXTS = 0x09300000u;
// The one buffer for console lines. It lies 0x10000 bytes above TEXTS, and the tests' texts grow
// up towards it, so the texts of one test have to fit in those 64 KiB.
constexpr u32 LINE = 0x09310000u;
// put_names adds the group with this id to the name registry and files both texts of the six game
// types in it.
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
// The name registry's keys of the six game types' two texts.
constexpr u32 TYPE_KEYS_A[6] = {0x6A598953u, 0xBEAD1FA0u, 0x52F18EA1u, 0x676E4503u, 0x70CFE204u, 0x83F651C3u};
// Entry t of either key array goes with entry t of TYPE_A or TYPE_B, where t is the game type; the
// four arrays have to keep the same order.
constexpr u32 TYPE_KEYS_B[6] = {0x8895E690u, 0xE2A0CF1Du, 0x3C7C395Eu, 0xF23B1E40u, 0x16193681u, 0x00369B00u};
// The two texts of a type differ for all six types (type 1 is "CQST" here and "Conquest" below),
// so a printed line shows which of the two a command looked up.
inline const char* const TYPE_A[6] = {"Assault", "CQST", "CTF", "Hunt", "Duel", "Story"};
inline const char* const TYPE_B[6] = {"AS", "Conquest", "Flag", "HU", "DU", "Campaign"};
}  // namespace admin_test

// A fixture that sets `companion_world_` in its constructor starts on the soldier companions'
// world (it begins the real heap, so it comes before anything the set-up allocates).
class AdminFixture : public SoldierCompanionWorld {
protected:
    // SetUp reads this once, before the test body runs; setting it in the body comes too late to
    // change the world.
    bool companion_world_ = false;
    // The order matters: the heap comes first because the ring is allocated from it, and
    // next_text_ is set before put_names takes texts from that area.
    void SetUp() override {
        // Called on GuestFixture by name, so the branch below alone decides whether the
        // companions' world or just the heap is begun.
        GuestFixture::SetUp();
        if (companion_world_)
            soldier_companion_world();
        else
            use_real_heap();
        // Each test starts again at the bottom of the text area, so addresses from an earlier test
        // must not be kept.
        next_text_ = admin_test::TEXTS;
        session_var_names_stand_in();  // the session variables' names: none looked up here
        make_ring();
        format_tables::put();
        format_tables::put_wide();
        admin_test::put_wide(entry::wbool_true_text_a, "true");
        admin_test::put_wide(entry::wbool_false_text_a, "false");
        put_formats();
        // Needs both the heap begun above and next_text_, since it fills the name registry and
        // places its texts with text8 and wide.
        put_names();
        entry::session_authority_flag.set(1);  // this machine decides what a rotation entry may hold
        // The two arguments follow GCC's convention for static initialisation routines: 1 asks for
        // construction rather than destruction, and 0xFFFF is the default priority.
        ctx.a0() = 1;
        ctx.a1() = 0xFFFF;
        cfg_static_init_fini(ctx, 0);
    }

    // An 8-bit text in the tests' own area.
    u32 text8(const std::string& s) {
        const u32 at = next_text_;
        put_string(at, s);
        // Moves on by a multiple of 8 that is at least size + 9, which leaves room for the closing
        // zero and keeps the next text aligned. A text of 5 characters takes 21 & ~7 = 16 bytes,
        // one of 8 takes 24.
        next_text_ += ((u32)s.size() + 16) & ~7u;
        return at;
    }
    // The 16-bit counterpart of text8; both draw on next_text_, so the two kinds can be mixed
    // freely without overlapping.
    u32 wide(const std::string& s) {
        const u32 at = next_text_;
        admin_test::put_wide(at, s);
        // Sized in bytes, two for each unit: "Assault" has 7 units, so 14 + 16 = 30 rounds down to
        // 24, and 16 of those are used with the closing zero.
        next_text_ += (2 * (u32)s.size() + 16) & ~7u;
        return at;
    }

    // Runs one console line through the console's executor; v0 as it answers.
    u32 run(const std::string& line) {
        // Each run overwrites the line before it, so nothing in a test may rely on an earlier line
        // still being there.
        admin_test::put_wide(admin_test::LINE, line);
        return gcall<entry::console_execute>(ctx, admin_test::LINE, 0u, 0u);
    }
    // The console lines written since the last call (oldest first); the ring is emptied.
    std::vector<std::string> printed() {
        std::vector<std::string> out;
        const i32 n = entry::console_line_count.get();
        for (i32 i = 0; i < n; ++i) {
            // The lines wrap round the end of the table: if the oldest is in the last slot, the
            // line after it is in slot 0.
            const u32 slot = (u32)(entry::console_line_oldest.get() + i) % CONSOLE_RING_LINES;
            // The table holds the addresses of the line buffers, four bytes each, not the lines
            // themselves.
            out.push_back(admin_test::units_at(rd32(entry::console_line_table.get() + 4 * slot)));
        }
        // Only the count goes back to zero. The oldest index and the buffers stay as they are, so
        // the next call starts from wherever the console's index then stands.
        entry::console_line_count.set(0);
        return out;
    }
    // For dropping what earlier steps printed, so that the next printed() holds just the lines of
    // the command under test.
    void forget_printed() { printed(); }

    // A map record under the hash of `code`, named `name`; accepted with every game type and
    // era, combined or by zone.
    u32 add_map(const std::string& code, const std::string& name, bool hidden = false) {
        // The tree is keyed by the hash alone; the code's text is not written into the record
        // here.
        const u32 key = gcall<entry::hash_path>(ctx, text8(code));
        const u32 r = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, key, 0u, 0u);
        // The record's first word is the address of the name, not a copy. text8 does not reuse its
        // area within a test, so the address stays good.
        wr32(r, text8(name));
        // 0xF sets the four low bits of a mask.
        wr32(r + 12, 0xF);  // the mode masks of eras 0 and 1
        wr32(r + 16, 0xF);
        wr32(r + 24, 0xF);  // game type 5's
        wr8(r + 20, 1);     // game type 4 takes eras 0 and 1
        wr8(r + 21, 1);
        wr8(r + 28, hidden ? 1 : 0);
        // The record's address goes back to the test, which can narrow the masks or change other
        // fields to make a map that is refused.
        return r;
    }

private:
    void make_ring() {
        // One block of addresses, then a buffer of CONSOLE_RING_UNITS 16-bit units for each line.
        // The buffers are not cleared; printed() reads only as many lines as the count says.
        const u32 table = gcall<entry::cxx_operator_new>(ctx, 4 * CONSOLE_RING_LINES);
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i)
            wr32(table + 4 * i, gcall<entry::cxx_operator_new>(ctx, 2 * CONSOLE_RING_UNITS));
        entry::console_line_table.set(table);
    }

    // The image's texts: a tag naming the message, then its values.
    void put_formats() {
        // The conversions in a text have to match, in number, order and kind, the values the
        // command passes, because a printf-style formatter takes its arguments by them: "added %s
        // %s %s %s" takes four texts. The tag in front lets a test tell which message was printed.
        const struct {
            u32 at;
            const char* text;
        } formats[] = {
            {entry::admin_host_usage, "host usage"},
            {entry::admin_join_usage, "join usage"},
            {entry::admin_text_format, "%S"},
            {entry::admin_map_none, "no map"},
            {entry::admin_map_current, "map %s %s"},
            {entry::admin_map_list_header, "maps:"},
            {entry::admin_map_list_row, " %s"},
            {entry::admin_map_unknown, "unknown map"},
            {entry::admin_map_usage, "map usage"},
            {entry::admin_next_map_usage, "next usage"},
            {entry::admin_add_map_usage, "add usage"},
            {entry::admin_add_map_refused, "refused %s"},
            {entry::admin_add_map_added, "added %s %s %s %s"},
            {entry::admin_add_map_unknown, "no such map %s"},
            {entry::admin_remove_map_usage, "remove usage"},
            {entry::admin_remove_map_bad_index, "bad index"},
            {entry::admin_clear_usage, "clear usage"},
            {entry::admin_cleared, "cleared"},
            {entry::admin_rotation_empty, "rotation empty"},
            {entry::admin_rotation_header, "rotation of %d"},
            {entry::admin_rotation_row, "%d %s %s %s %s"},
            {entry::admin_rotation_current, "current %d"},
            {entry::admin_rotation_usage, "rotation usage"},
            {entry::admin_game_mode_current, "game mode %s"},
            {entry::admin_game_mode_unknown, "unknown game mode"},
            {entry::admin_game_mode_set, "game mode now %s"},
            {entry::admin_game_mode_header, "game modes:"},
            {entry::admin_players_none, "no players"},
            {entry::admin_players_rule, "----"},
            {entry::admin_players_title_text, "players"},
            {entry::admin_players_title, "title %s"},
            {entry::admin_players_row, "%S %d %d %d %s"},
            {entry::admin_player_state_other, "other"},
            {entry::admin_player_state_0, "s0"},
            {entry::admin_player_state_1, "s1"},
            {entry::admin_player_state_2, "s2"},
            {entry::admin_player_state_3, "s3"},
            {entry::admin_player_state_4, "s4"},
            {entry::admin_player_state_5, "s5"},
            {entry::admin_player_state_6, "s6"},
            {entry::admin_player_state_7, "s7"},
            {entry::admin_player_absent, "gone"},
            {entry::admin_player_local, "local"},
            {entry::admin_players_usage, "players usage"},
            {entry::admin_damage_help, "damage help"},
            {entry::admin_debug_byte_help, "debug help"},
            {entry::admin_control_option_help, "option help"},
            {entry::admin_flat_help_15, "help 15"},
            {entry::admin_flat_help_16, "help 16"},
            {entry::admin_flat_help_17, "help 17"},
            {entry::admin_flat_help_18, "help 18"},
            {entry::admin_flat_help_19, "help 19"},
            {entry::admin_flat_help_20, "help 20"},
            {entry::admin_flat_help_21, "help 21"},
            {entry::admin_flat_help_23, "help 23"},
            {entry::admin_flat_help_33, "help 33"},
            {entry::admin_flat_help_34, "help 34"},
            {entry::admin_no_local_owner, "no local owner"},
            {entry::admin_spawn_local_help, "spawn help"},
            {entry::admin_spawn_local_present, "has companion"},
            {entry::admin_spawn_local_done, "spawned"},
            {entry::admin_refill_help, "refill help"},
            {entry::admin_refill_none, "nothing to refill"},
            {entry::admin_refill_done, "refilled"},
            {entry::admin_probe_26_missing, "26 missing"},
            {entry::admin_probe_26_set, "26 set"},
            {entry::admin_probe_27_help, "27 help"},
            {entry::admin_probe_27_missing, "27 missing"},
            {entry::admin_probe_28_help, "28 help"},
            {entry::admin_probe_28_missing, "28 missing"},
            {entry::admin_probe_25_help, "25 help"},
            {entry::admin_spawn_all_help, "spawn all help"},
            {entry::admin_spawn_alternate_help, "alternate help"},
            {entry::admin_spawn_one_other_help, "one other help"},
            {entry::admin_entity_float_help, "float help"},
            {entry::admin_snapshot_present_text, "yes"},
            {entry::admin_snapshot_absent_text, "no"},
        };
        // Everything in the table is written as an 8-bit text. The texts after the loop are stored
        // in 16-bit units and so cannot join it.
        for (const auto& f : formats) put_string(f.at, f.text);
        admin_test::put_wide(entry::admin_add_map_usage_2, "add usage 2");
        admin_test::put_wide(entry::admin_zone_format, "%S");
        // The era words: "classic" and "class" are era 0, "prequel" and "pre" era 1.
        admin_test::put_wide(entry::admin_era_0_long, "classic");
        // Each short word is the beginning of its long one, but both name the same era, so a match
        // on the beginning alone would still give the right era.
        admin_test::put_wide(entry::admin_era_0_short, "class");
        admin_test::put_wide(entry::admin_era_1_long, "prequel");
        admin_test::put_wide(entry::admin_era_1_short, "pre");
    }

    // Game types (both texts in the name registry, the display names), eras and zones.
    void put_names() {
        using namespace admin_test;
        // The group has to exist before the loop, which files each text under the address returned
        // here.
        const u32 group = gcall<entry::named_table_add_group>(ctx, TEXT_GROUP, 16u, 0u);
        for (u32 t = 0; t < 6; ++t) {
            gcall<entry::named_group_set_value>(ctx, group, TYPE_KEYS_A[t], wide(TYPE_A[t]));
            gcall<entry::named_group_set_value>(ctx, group, TYPE_KEYS_B[t], wide(TYPE_B[t]));
            // The display names are 8-bit texts "type0" to "type5", unlike both registry texts, so
            // output shows which source a name came from. The table holds addresses: type 3's is
            // at +12.
            put_word(entry::game_type_name_table + 4 * t, text8(std::string("type") + std::to_string(t)));
        }
        using A = game_type_text_a_label;
        using AS = game_type_text_a_stubs_label;
        using B = game_type_text_b_label;
        using BS = game_type_text_b_stubs_label;
        // A jump table indexed by game type: entry t is the address of the code that handles type
        // t. The labels must stay in type order, or types would get each other's texts.
        put_words(entry::game_type_text_table_a, {(u32)A::at_089E3718, (u32)AS::at_089E3738, (u32)AS::at_089E3744,
                                                  (u32)AS::at_089E3750, (u32)AS::at_089E375C, (u32)AS::at_089E3768});
        // The same arrangement for the second text, again with one label for each of the six types
        // in order.
        put_words(entry::game_type_text_table_b, {(u32)B::at_089E37A4, (u32)BS::at_089E37C4, (u32)BS::at_089E37D0,
                                                  (u32)BS::at_089E37DC, (u32)BS::at_089E37E8, (u32)BS::at_089E37F4});
        image_table_put(entry::side_words, {text8("era0"), text8("era1")});
        image_text_put(entry::team_default_entry, std::string("ne"));
        using M = mode_bit_name_label;
        // The table covers the values 0 to 16. Only 0, 2, 4 and 8 have a case of their own; the
        // other thirteen share the last label, so 6, for instance, gets the same one as 16.
        for (u32 v = 0; v < 17; ++v) {
            const M case_label = v == 0 ? M::at_089E9CE4
                                 : v == 2 ? M::at_089E9CF4
                                 : v == 4 ? M::at_089E9D00
                                 : v == 8 ? M::at_089E9D0C
                                          : M::at_089E9CB8;
            image_table_put(entry::mode_bit_name_table + 4 * v, {(u32)case_label});
        }
        put_string(entry::mode_bit_name_a, "Al");
        put_string(entry::mode_bit_name_b, "Gr");
        put_string(entry::mode_bit_name_c, "Sp");
        put_string(entry::mode_bit_name_d, "In");
        put_string(entry::mode_bit_name_default, "??");
    }

    // The next free address in the tests' text area, a multiple of 8 once SetUp has run. It is 0
    // before that, so text8 and wide must not be called from a constructor.
    u32 next_text_ = 0;
};

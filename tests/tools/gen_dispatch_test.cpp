// The entry generator (tools/gen_dispatch.py) on small source trees written at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include "game/objects/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/objects/registry/entries.h"
#include "game/resources/util/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/module/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/toolkit/entry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/eboot_builder.h"

namespace tools_gen_dispatch_test {
namespace {

namespace {
using Files = std::vector<std::pair<std::string, std::string>>;

// One run of the generator: its exit code and what it wrote to standard error. The generated files
// are not held here; a test reads them from the `out` folder of its own TempDir, and should first
// check `code`, since a refused run need not have written them.
struct GenResult {
    int code;
    std::string err;
};

// Writes `files` (paths below the tree root, e.g. "game/a/x.cpp") and runs the generator on them.
GenResult generate(const TempDir& d, const Files& files, const std::string& runtime_text = "") {
    // The paths handed to the generator, one to a line, in the order of `files`. C++ sources and
    // entries.list files share this one list. For "game/a/x.cpp" the loop makes the folder
    // "game/a", writes the text and adds the full path as the next line.
    std::string list;
    for (const auto& [name, text] : files) {
        // Only what stands before the last slash is a folder to make, so "game/a/x.cpp" gives
        // "game/a". A name without a slash lies at the tree's root, which TempDir already
        // provides.
        const auto slash = name.rfind('/');
        if (slash != std::string::npos) d.mkdirs(name.substr(0, slash));
        d.write_text(name, text);
        list += d.file(name) + "\n";
    }
    // The list is rewritten on each call, while `out` and source files of an earlier call on the
    // same TempDir stay. A second call therefore works like a rebuild, and
    // OnlyChangedHeadersAreRewritten depends on that. An earlier source absent from the new
    // `files` is no longer listed, so it plays no part.
    d.write_text("sources.txt", list);
    // Written even when `runtime_text` is empty, so that `--syscalls` names a list whose one file
    // exists. Only the test of the system-function names passes a text here.
    d.write_text("runtime.cpp", runtime_text);
    d.write_text("runtime.txt", d.file("runtime.cpp") + "\n");
    // Each call starts a new interpreter, so nothing a run keeps in memory can reach the next one;
    // only the files below the TempDir carry over. BadInputsFailTheBuild drives the generator
    // another way, with many trees in one process.
    ChildResult r = run_child({ondrel_python_path, std::string(ondrel_source_dir) + "/tools/gen_dispatch.py", "--sources",
                               d.file("sources.txt"), "--game-root", d.file("game"), "--syscalls",
                               d.file("runtime.txt"), "--out", d.file("out")},
                              {}, 60);
    // A failing exit code is handed back without any assertion, because many tests expect the
    // generator to refuse its input. Tests that expect success assert on `code` themselves and
    // print `err` as the reason.
    return {r.exit_code, r.stderr_text};
}

// A plain substring search: case, spaces and punctuation must match exactly. A negative check is
// therefore strict as well, since a name inside a longer word or in a generated comment counts as
// found.
bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// One declaration for each source form, so a single run covers them all. `alpha` names its higher
// address first: its entry constant must take 0x08810010, the first one written, while the
// dispatch table sorts both copies by address. `walk` has a switch because the generator refuses a
// region without one. `helper` carries a second declaration inside a comment, which must give
// nothing.
const char* const kDirA =
    "GUEST_FUNCTION(zeta, 0x08900000) {}\n"
    "GUEST_COPIES(alpha, 0x08810010, 0x08810000) {}\n"
    "GUEST_REGION(walk, 0x08820000, 0x08820040) {\n"
    "    switch (GUEST_LABEL(walk)) {}\n"
    "}\n"
    "GUEST_FUNCTION_ENTRY_UNKNOWN(lost_callback) {}\n"
    "GUEST_FUNCTION_DIRECT(helper) {}  // GUEST_FUNCTION(in_a_comment, 0x08812345) is ignored\n"
    "GUEST_STATIC_INIT(a_statics, 0x08830000, 0x08830100, 0x08830200, 0x08830040) {}\n"
    "GUEST_STATIC_INIT(b_statics) {}\n";
// The same for the rows of an entries.list. A `-` in the entry column means no known address:
// placeholders then get a reserved code address and globals a place in the state area.
// `state_block` is untyped and so must state its size, here 20 bytes, while `zz_count` takes its
// size from its type. The words after `harmless:` hold quotes, which must come out escaped in the
// generated C++.
const char* const kListA =
    "# name  entry  kind  further\n"
    "later_callee  0x08840000  callee\n"
    "stand_in      0x08840010  placeholder\n"
    "no_entry_yet  -           placeholder\n"
    "idle_hook     -           placeholder  # harmless: the \"caller\" reads nothing\n"
    "flag_byte     0x08C00001  data:u8\n"
    "a_text        0x08C00100  data\n"
    "zz_count      -           data:i32\n"
    "state_block   -           data  20\n"
    "list_push     0x08850000  copies  0x08850100 0x08850200\n";
}  // namespace

// Runs the generator once over two directories and compares the generated text piece by piece.
// `other` in game/b calls `zeta` of game/a, so the tree also holds a use across directories:
// naming a function must not bring its constant into the user's header.
TEST(GenDispatch, EveryFormGivesRowsConstantsAndPrototypes) {
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp", kDirA},
                               {"game/a/entries.list", kListA},
                               {"game/b/y.cpp", "GUEST_FUNCTION(other, 0x08860000) { gcall<entry::zeta>(ctx); }\n"}});
    // An assertion that stops the test, with the generator's own message as the reason: after a
    // refused run the reads below would have nothing meaningful to look at.
    ASSERT_EQ(g.code, 0) << g.err;
    // There is one dispatch table for the whole tree, but one entries.h for each source directory,
    // placed under `out` at the same relative path.
    const std::string table = d.read_text("out/game_dispatch.cpp");
    // In this header's function constants the second field is the function's address in our code
    // and is nullptr for `later_callee` and `list_push`, which have no body. The last field is
    // false for these two and for `stand_in`, a placeholder with a known entry, but true for
    // `no_entry_yet`, which lives at a reserved address.
    const std::string a = d.read_text("out/game/a/entries.h");
    const std::string b = d.read_text("out/game/b/entries.h");

    // Rows sorted by address, one per copy, label, static-initialiser part or label and
    // placeholder with an entry, and one at the reserved address of each function without a known
    // entry (unknown, unaddressed static-initialiser parts, placeholder without an entry); none for
    // direct, callee or data names.
    const char* const rows[] = {"{0x08100C4Cu, &lost_callback}", "{0x08106538u, &no_entry_yet}",
                                "{0x0810792Cu, &b_statics}", "{0x0810AE18u, &b_statics_dtor}",
                                "{0x0810E7C8u, &b_statics_ctor}",
                                "{0x08810000u, &alpha}",    "{0x08810010u, &alpha}",     "{0x08820000u, &walk}",
                                "{0x08820040u, &walk}",     "{0x08830000u, &a_statics}", "{0x08830040u, &a_statics}",
                                "{0x08830100u, &a_statics_ctor}",
                                "{0x08830200u, &a_statics_dtor}", "{0x08840010u, &stand_in}", "{0x08860000u, &other}",
                                "{0x08900000u, &zeta}"};
    // Holds the position of the row found before. Each row must lie strictly after it, so the loop
    // proves the sorting by address as well as the presence of the rows.
    size_t last = 0;
    for (const char* row : rows) {
        // The search starts from the top of the file each time, not from `last`; a row standing
        // too early is then found and reported as out of order instead of missing. The opening
        // `{0x` and the `&name}` keep the text from matching the other tables, whose rows begin
        // with a quoted name.
        const size_t at = table.find(row);
        // This one must stop the test: npos is the largest size_t, so storing it in `last` would
        // make each later row fail too and hide the real cause.
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_GT(at, last) << row;
        last = at;
    }
    // The 16 rows listed above plus the one of `idle_hook`. That row is left out of the list
    // because its exact reserved address is not pinned by this test.
    EXPECT_TRUE(has(table, "game_dispatch_count = 17u"));
    EXPECT_FALSE(has(table, "in_a_comment"));
    // The functions without a known entry: `lost_callback` and the three parts of `b_statics`,
    // which was declared with a name alone. Each carries the same reserved address as its dispatch
    // row above.
    for (const char* n : {"{\"b_statics\", 0x0810792Cu, &b_statics}", "{\"b_statics_ctor\", 0x0810E7C8u, &b_statics_ctor}",
                          "{\"b_statics_dtor\", 0x0810AE18u, &b_statics_dtor}", "{\"lost_callback\", 0x08100C4Cu, &lost_callback}"})
        EXPECT_TRUE(has(table, n)) << n;
    // Four, not six: `no_entry_yet` and `idle_hook` also sit at reserved addresses, but they are
    // placeholders and are listed in the placeholder table instead.
    EXPECT_TRUE(has(table, "guest_unknown_entry_count = 4u"));
    // A placeholder stops the run unless its row marks its 0 harmless, whose words it keeps.
    EXPECT_TRUE(has(table, "{\"no_entry_yet\", 0x08106538u, nullptr, {}, nullptr}"));
    // A known entry makes no difference to the third field: without a `harmless` mark it is
    // nullptr, here just as for `no_entry_yet`.
    EXPECT_TRUE(has(table, "{\"stand_in\", 0x08840010u, nullptr, {}, nullptr}"));
    // Only the start of the reserved address is compared. The next check takes up the row again
    // behind the digits that are left open.
    EXPECT_TRUE(has(table, "{\"idle_hook\", 0x0810"));
    // The mark's words follow the address as a C++ string literal. The list says `the "caller"
    // reads nothing`, so both quotes must be escaped, or the generated file would not compile.
    EXPECT_TRUE(has(table, "u, \"the \\\"caller\\\" reads nothing\", {}, nullptr}"));
    // The body generated for a placeholder: it calls the function set in its table row if there is
    // one and otherwise reports that it was reached. The index 2 must be the row's own place in
    // guest_placeholders. `stand_in` is the last of the three placeholders by name and by address,
    // although it is the first of them in the list.
    EXPECT_TRUE(has(table, "void stand_in(CpuContext& ctx, u32) { if (const GuestFn s = guest_placeholders[2].stand_in) "
                           "s(ctx, 0x08840010u); else guest_placeholder_reached(ctx, 2u); }"));

    // The directory header: prototypes and entry constants of its own names only.
    for (const char* n : {"void zeta(CpuContext& ctx, u32 entry);", "void helper(CpuContext& ctx, u32 entry);",
                          "void stand_in(CpuContext& ctx, u32 entry);", "void a_statics_dtor(CpuContext& ctx, u32 entry);",
                          "inline constexpr GuestEntry zeta{0x08900000u, &::zeta, true};",
                          "inline constexpr GuestEntry helper{0x00000000u, &::helper, true};",
                          "inline constexpr GuestEntry alpha{0x08810010u, &::alpha, true};",
                          "inline constexpr GuestEntry later_callee{0x08840000u, nullptr, false};",
                          "inline constexpr GuestEntry stand_in{0x08840010u, &::stand_in, false};",
                          "inline constexpr GuestEntry no_entry_yet{0x08106538u, &::no_entry_yet, true};",
                          "inline constexpr GuestEntry lost_callback{0x08100C4Cu, &::lost_callback, true};",
                          "inline constexpr GuestEntry b_statics_ctor{0x0810E7C8u, &::b_statics_ctor, true};",
                          "inline constexpr GuestEntry list_push{0x08850000u, nullptr, false};",
                          "inline constexpr GuestVar<u8> flag_byte{0x08C00001u};",
                          "inline constexpr u32 a_text = 0x08C00100u;",
                          // Globals without an address: placed below the image in name order,
                          // a record on a 16-byte boundary, a typed global right after it on
                          // the next word.
                          "inline constexpr u32 state_block = 0x08800000u;",
                          "inline constexpr GuestVar<i32> zz_count{0x08800014u};", "enum class walk_label : u32 {",
                          "at_08820040 = 0x08820040u,", "default: region_label_fatal(ctx, 0x08820000u",
                          "inline void label_fatal(CpuContext& ctx, walk_label at) {",
                          "region_label_fatal(ctx, 0x08820000u, static_cast<u32>(at));"})
        EXPECT_TRUE(has(a, n)) << n;
    // The name of the other directory's function must not occur anywhere in this header, not even
    // as part of a word. With the two checks below this shows that a directory's header depends on
    // its own declarations alone, which keeps rebuilds small.
    EXPECT_FALSE(has(a, "other"));
    EXPECT_TRUE(has(b, "inline constexpr GuestEntry other{0x08860000u, &::other, true};"));
    EXPECT_FALSE(has(b, "zeta"));
}

// Class tables and handler words: one list entry per declared word, a stub for each word whose
// function is not known, and the start-up step over the list.
// A static initialiser whose routine entry is not known but whose wrappers are: `-` in its place
// gives the routine a reserved address and the wrappers their rows.
TEST(GenDispatch, StaticInitialiserWithAnUnknownPart) {
    // The three addresses of GUEST_STATIC_INIT stand for the routine, its ctor wrapper and its
    // dtor wrapper, in that order. With `-` in the first place only `c_statics` itself needs a
    // reserved address.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp", "GUEST_STATIC_INIT(c_statics, -, 0x08830100, 0x08830200) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string table = d.read_text("out/game_dispatch.cpp");
    EXPECT_TRUE(has(table, "{0x08830100u, &c_statics_ctor}"));
    EXPECT_TRUE(has(table, "{0x08830200u, &c_statics_dtor}"));
    // One and not three: the two wrappers have entries of their own, so only the routine counts as
    // unknown.
    EXPECT_TRUE(has(table, "guest_unknown_entry_count = 1u"));
    // The reserved address is compared only by its leading digits. What matters here is that the
    // routine has a row in the list of unknown entries, not which slot it was given.
    EXPECT_TRUE(has(table, "{\"c_statics\", 0x081"));
}

// Each word of a table our code fills has to be declared, known or unknown, but the lines may come
// in any order: word 0x00 of `thing_view_vtable` is declared last. The generated list has 8 rows:
// three for the 12 bytes of `thing_vtable`, four for the 16 bytes of `thing_view_vtable` and one
// for `thing_hook`.
TEST(GenDispatch, TableSlotsBecomeTheStartUpFill) {
    TempDir d;
    // GUEST_TABLE_SLOTS_UNKNOWN takes a start and an end that is not included, so 0x08 to 0x10
    // covers the words 0x08 and 0x0C. `thing_name`, handed to `thing_hook`, is only a placeholder:
    // a slot may hold one, since a placeholder has a callable body, whereas a `callee` row is
    // refused in BadInputsFailTheBuild.
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(thing_draw) {}\n"
                                "GUEST_FUNCTION(thing_free, 0x08900000) {}\n"
                                "GUEST_TABLE_SLOT(thing_vtable, 0x00, thing_free)\n"
                                "GUEST_TABLE_SLOT_UNKNOWN(thing_vtable, 0x04)\n"
                                "GUEST_TABLE_SLOT(thing_vtable, 0x08, thing_draw)\n"
                                "GUEST_TABLE_SLOT(thing_hook, 0x00, thing_name)\n"
                                "GUEST_TABLE_SLOT(thing_view_vtable, 0x04, thing_free)\n"
                                "GUEST_TABLE_SLOTS_UNKNOWN(thing_view_vtable, 0x08, 0x10)\n"
                                "GUEST_TABLE_SLOT_UNKNOWN(thing_view_vtable, 0x00)\n"},
                               {"game/a/entries.list",
                                "thing_vtable - data 12\nthing_hook - data:u32\nthing_name - placeholder\n"
                                "thing_view_vtable - data 16\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // The table's address is written as `entry::thing_hook.addr` for the typed word and as plain
    // `entry::thing_vtable` for a record, because a record's constant is itself a u32. An unknown
    // word has an empty function name and points to a stub of its own, whose name holds the table
    // and the offset. Reaching the stub can then tell which word was missing.
    for (const char* row : {"{\"thing_hook\", entry::thing_hook.addr, 0x00u, \"thing_name\", &entry::thing_name},",
                            "{\"thing_vtable\", entry::thing_vtable, 0x00u, \"thing_free\", &entry::thing_free},",
                            "{\"thing_vtable\", entry::thing_vtable, 0x04u, \"\", &table_slot_thing_vtable_04_entry},",
                            "{\"thing_vtable\", entry::thing_vtable, 0x08u, \"thing_draw\", &entry::thing_draw},",
                            "table_slot_not_known(\"thing_vtable\", 0x04u)", "&table_slot_thing_vtable_04},",
                            // a run of unknown slots: a stub of its own for each word
                            "{\"thing_view_vtable\", entry::thing_view_vtable, 0x08u, \"\", &table_slot_thing_view_vtable_08_entry},",
                            "{\"thing_view_vtable\", entry::thing_view_vtable, 0x0Cu, \"\", &table_slot_thing_view_vtable_0C_entry},",
                            "table_slot_not_known(\"thing_view_vtable\", 0x0Cu)",
                            "const u32 guest_table_slot_count = 8u;",
                            "void game_tables_install() {"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// Data words of a table our code fills: a word before the address point (the row reserves room
// for it, and the address point lies that far into the global's place), a number and the address
// of another global (a table of tables) become the start-up's list of words.
TEST(GenDispatch, TableWordsAndWordsBeforeTheAddressPoint) {
    // Sizes and offsets meet in this test. `data 4 before 12` reserves 16 bytes, and the constant
    // of `thing_vtable` is the address point 12 bytes into them, so offsets of words before it are
    // negative. The word at -0x0C is thus the first of the reserved room.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION(thing_free, 0x08900000) {}\n"
                                "GUEST_TABLE_WORD(thing_vtable, -0x0C, 40)\n"
                                "GUEST_TABLE_SLOT(thing_vtable, 0x00, thing_free)\n"
                                "GUEST_TABLE_WORD(thing_vtt, 0x00, thing_vtable)\n"
                                "GUEST_TABLE_WORD(thing_vtt, 0x04, -8)\n"},
                               {"game/a/entries.list", "thing_vtable - data 4 before 12\nthing_vtt - data 8\nzz_after - data 4\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    // The places follow from 0x08800000. `thing_vtt` takes the 8 bytes from 0x08800010 to
    // 0x08800018, and `zz_after` is a record too, so it moves up to the next 16-byte boundary,
    // 0x08800020.
    const std::string h = d.read_text("out/game/a/entries.h");
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // 12 bytes before the table and its 4 fill the first 16; the next global follows at once.
    for (const char* n : {"thing_vtable = 0x0880000Cu", "thing_vtt = 0x08800010u", "zz_after = 0x08800020u"})
        EXPECT_TRUE(has(h, n)) << n << "\n" << h;
    // Numbers become 32-bit words: 40 is 0x00000028 and -8 is 0xFFFFFFF8 in two's complement. The
    // offset stays signed in the row, and the start-up adds it as a u32, which wraps as needed:
    // 0x0880000C + 0xFFFFFFF4 gives 0x08800000. A word naming another table is written through
    // that table's constant, so it follows if the table's place moves.
    for (const char* row : {"{\"thing_vtable\", entry::thing_vtable, -12, 0x00000028u, \"\"},",
                            "{\"thing_vtt\", entry::thing_vtt, 0, u32{entry::thing_vtable}, \"thing_vtable\"},",
                            "{\"thing_vtt\", entry::thing_vtt, 4, 0xFFFFFFF8u, \"\"},",
                            "const u32 guest_table_word_count = 3u;", "wr32(w.table_addr + static_cast<u32>(w.offset), value);"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// Rows of the image's own data: a text and a typed word become accessors of the place a rule finds
// (the globals' table, after the globals, starting unknown), a rule's clauses are read, a table
// word naming such a row is resolved at install; `image` anywhere but the row's end, on a row with
// an image address or with a start value, fails the build with the reason.
TEST(GenDispatch, RowsOfTheImagesData) {
    {
        // Four rows of three kinds: two of the image's own data, one global found by a rule and
        // one record of the state area. Each block of this test has its own TempDir, so no output
        // of one case can satisfy the checks of the next.
        TempDir d;
        GenResult g = generate(d, {{"game/a/x.cpp",
                                    "GUEST_FUNCTION(reader, 0x08900000) {}\nGUEST_FUNCTION(thing_free, 0x08900010) {}\n"
                                    "GUEST_TABLE_SLOT(thing_vtt, 0x00, thing_free)\nGUEST_TABLE_WORD(thing_vtt, 0x04, key_text)\n"},
                                   {"game/a/entries.list",
                                    "key_text - data 16 image @ arg reader reader 1 a0\nkey_word - data:u32 image # no rule: only unbuilt code\n"
                                    "var_word - data:u8 @ load reader 1\nthing_vtt - data 8\n"}});
        ASSERT_EQ(g.code, 0) << g.err;
        const std::string h = d.read_text("out/game/a/entries.h");
        const std::string t = d.read_text("out/game_dispatch.cpp");
        // Globals and image rows share one numbering in which the globals come first: `var_word`
        // is 0, `key_text` 1 and `key_word` 2. Each image row also has a place in the state area,
        // 0x08800000 for the 16 bytes of `key_text` and 0x08800010 for the next. `key_word` is
        // typed, so its accessor wraps the same pair of values.
        for (const char* n : {"inline constexpr ImageData key_text{1u, 0x08800000u};",
                              "inline constexpr ImageGlobal<u32> key_word{{2u, 0x08800010u}};",
                              "inline constexpr GuestGlobal<u8> var_word{0u};", "#include \"game/toolkit/guest_global.h\""})
            EXPECT_TRUE(has(h, n)) << n << "\n" << h;
        // The clause pointers run on in the order of the numbers: `var_word` holds clause 0 and
        // `key_text` clause 1. `key_word` has none, so its pointer is to index 2 with a count of
        // 0, and the words after `# no rule:` are kept as the reason. `image_data_first` is 1
        // because one global comes before the image rows. The table word that names `key_text`
        // holds 0 for now and ends in 2, one more than that row's number.
        for (const char* row : {"{\"key_text\", 1u, 16u, \"arg reader reader 1 a0\", &image_global_clauses[1], 1u, true, false, nullptr, 0x08800000u},",
                                "{\"key_word\", 2u, 4u, \"\", &image_global_clauses[2], 0u, true, true, \"only unbuilt code\", 0x08800010u},",
                                "const u32 image_data_first = 1u;", "guest_global_addresses[1] = 0u;",
                                "{\"thing_vtt\", entry::thing_vtt, 4, 0u, \"key_text\", 2u},"})
            EXPECT_TRUE(has(t, row)) << row << "\n" << t;
    }
    {
        // A descriptor handed beside a type id: the clause's callee, its registers and the word.
        TempDir d;
        // The clause reads: at a call of `registrar` that has 0x8014 in a1, the wanted address is
        // in a2. `registrar` has a known entry, so the generated clause can carry its address.
        GenResult g = generate(d, {{"game/a/x.cpp", "GUEST_FUNCTION(registrar, 0x08900000) {}\n"},
                                   {"game/a/entries.list", "class_desc - data 4 image @ handed registrar a1 0x8014 a2\n"}});
        ASSERT_EQ(g.code, 0) << g.err;
        const std::string t = d.read_text("out/game_dispatch.cpp");
        // Registers are written by their MIPS numbers, a0 to a3 being 4 to 7. So 6 is a2, which
        // holds the address looked for, and 5 is a1, which holds the word 0x8014. No calling
        // routine is named in such a clause, hence the nullptr and 0 in its place.
        EXPECT_TRUE(has(t, "{ImageGlobalForm::handed, nullptr, 0u, \"registrar\", 0x08900000u, 0, 6, 0, 5, 0x8014u},")) << t;
        // There is no global in this tree, so the numbering of the image rows starts at 0 here.
        EXPECT_TRUE(has(t, "{\"class_desc\", 0u, 4u, \"handed registrar a1 0x8014 a2\", &image_global_clauses[0], 1u, true, false,")) << t;
    }
    {
        // Ranges handed at the one call a box's address tells apart: the clause's routine and callee,
        // the register of the address, that of the word, and the word (a data row's image address).
        TempDir d;
        // `beside builder box_ctor a0 boxes a1` looks inside `builder` for the call of `box_ctor`
        // that has the address of `boxes` in a0, and takes what the same call has in a1.
        GenResult g = generate(d, {{"game/a/x.cpp", "GUEST_FUNCTION(builder, 0x08900000) {}\nGUEST_FUNCTION(box_ctor, 0x08900100) {}\n"},
                                   {"game/a/entries.list", "boxes 0x08C10000 data\n"
                                                           "ranges - data 24 image @ beside builder box_ctor a0 boxes a1\n"}});
        ASSERT_EQ(g.code, 0) << g.err;
        const std::string t = d.read_text("out/game_dispatch.cpp");
        // 5 is a1, the register read, and 4 is a0, the register that singles out the call. The
        // word is the row's image address, printed without its leading zero: 0x8C10000 is the
        // 0x08C10000 of `boxes`.
        EXPECT_TRUE(has(t, "{ImageGlobalForm::beside, \"builder\", 0x08900000u, \"box_ctor\", 0x08900100u, 0, 5, 0, 4, 0x8C10000u},")) << t;
        // Three clauses that differ from the good one in a single part: a name that no row
        // defines, one register used both to single out the call and to be read, and t0 as the
        // register to read.
        for (const char* bad : {"ranges - data 24 image @ beside builder box_ctor a0 nowhere a1\n",
                                "ranges - data 24 image @ beside builder box_ctor a0 boxes a0\n",
                                "ranges - data 24 image @ beside builder box_ctor a0 boxes t0\n"}) {
            SCOPED_TRACE(bad);
            // A folder of its own for each refused tree, so that nothing comes from the successful
            // run above.
            TempDir e;
            GenResult r = generate(e, {{"game/a/x.cpp", "GUEST_FUNCTION(builder, 0x08900000) {}\nGUEST_FUNCTION(box_ctor, 0x08900100) {}\n"},
                                       {"game/a/entries.list", std::string("boxes 0x08C10000 data\n") + bad}});
            EXPECT_NE(r.code, 0);
            EXPECT_TRUE(has(r.err, "is none of")) << r.err;
        }
    }
    {
        // A text of the image: its row says so, and its size is the most room it takes.
        TempDir d;
        // `text` before `image` adds a last `true` to the row. The 32 bytes stay in the size
        // field, as they would for a row that is no text.
        GenResult g = generate(d, {{"game/a/x.cpp", "GUEST_FUNCTION(reader, 0x08900000) {}\n"},
                                   {"game/a/entries.list", "key_name - data 32 text image @ arg reader reader 1 a0\n"}});
        ASSERT_EQ(g.code, 0) << g.err;
        const std::string t = d.read_text("out/game_dispatch.cpp");
        EXPECT_TRUE(has(t, "{\"key_name\", 0u, 32u, \"arg reader reader 1 a0\", &image_global_clauses[0], 1u, true, false, nullptr, "
                           "0x08800000u, true},"))
            << t;
    }
    // Seven rows that break the form: `image` ahead of the size, with an image address, with a
    // start value or on a callee; then `text` on a record without `image` or a start value, on a
    // typed word and ahead of the size.
    for (const char* bad : {"x - data image 16\n", "x 0x08C00000 data image\n", "x - data:u32 image = 3\n", "x - callee image\n",
                            "x - data 16 text\n", "x - data:u32 text image\n", "x - data text 16 image\n"}) {
        SCOPED_TRACE(bad);
        TempDir d;
        // The tree has no C++ source at all, only the list, so the refusal can come from nothing
        // but the row. The message has to mention the row's name.
        GenResult g = generate(d, {{"game/a/entries.list", bad}});
        EXPECT_NE(g.code, 0);
        EXPECT_TRUE(has(g.err, "x")) << g.err;
    }
}

// The rows whose image address is known go to the start-up's place check with the bytes each is
// known to cover: a typed word its width, a table of case labels its words, a table the start-up
// reads words of as far as its last word a GUEST_IMAGE_SLOT line or an entry rule's slot clause
// names, and a row nothing says more of its first byte.
TEST(GenDispatch, KnownRowsCarryTheBytesTheyAreKnownToCover) {
    // Sources for the covered sizes are mixed in this tree. `acts` has lines for the words 0x04
    // and 0x10, so it is known up to the end of the last: 0x10 + 4 = 20 bytes. `rule_table` is
    // named only by a slot clause at 0x0C, which gives 16. `cases 5` is five words, again 20, a
    // u16 covers 2, and `text_row` counts as 1.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(act_a) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(act_b) {}\n"
                                "GUEST_IMAGE_SLOT(acts, 0x04, act_a)\nGUEST_IMAGE_SLOT(acts, 0x10, act_b)\n"
                                "GUEST_ENTRY_RULE(found_a, slot rule_table 0x0C)\nGUEST_FUNCTION_ENTRY_UNKNOWN(found_a) {}\n"},
                               {"game/a/entries.list",
                                "acts 0x08C10000 data\nrule_table 0x08C10100 data\nhalf 0x08C10200 data:u16\n"
                                "cases_t 0x08C10300 data cases 5\ntext_row 0x08C10400 data\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // The rows are compared as one string with their line breaks, so the check covers their order
    // by address and that no other row stands among them.
    for (const char* row : {"const ImageKnownRow guest_known_data_rows[] = {\n    {0x08C10000u, 20u, \"acts\"},\n"
                            "    {0x08C10100u, 16u, \"rule_table\"},\n    {0x08C10200u, 2u, \"half\"},\n"
                            "    {0x08C10300u, 20u, \"cases_t\"},\n    {0x08C10400u, 1u, \"text_row\"},\n",
                            "const u32 guest_known_data_row_count = 5u;"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// Words of tables the image holds become the start-up's binding list; the static initialisers
// form one list in source order, each saying whether the image's lists can reach its wrappers;
// a built function no code names and no table holds is listed as unreached.
TEST(GenDispatch, ImageSlotsStaticsAndUnreachedFunctions) {
    // Only `thing_lost` is unreached. `thing_open` is called by `thing_helper` and sits in a
    // table, `thing_helper` is called by `thing_close`, and `thing_close` has a table word and a
    // known entry. The static initialisers are not counted among the unreached functions.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(thing_open) {}\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(thing_lost) {}\n"
                                "GUEST_FUNCTION_DIRECT(thing_helper) { thing_open(ctx, 0); }\n"
                                "GUEST_FUNCTION(thing_close, 0x08900000) { thing_helper(ctx, 0); }\n"
                                "GUEST_IMAGE_SLOT(thing_table, 0x04, thing_open)\n"
                                "GUEST_IMAGE_SLOT(thing_table, 0x08, thing_close)\n"
                                "GUEST_STATIC_INIT(z_statics) {}\n"},
                               {"game/a/entries.list", "thing_table 0x08C10000 data\n"},
                               {"game/b/y.cpp", "GUEST_STATIC_INIT(b_statics, 0x08830000, 0x08830100, -) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // The two flags at the end of a static initialiser's row are for the ctor and the dtor
    // wrapper. `z_statics` has no known address and gets false twice; `b_statics` gives its ctor
    // wrapper's address but `-` for the dtor, so it gets true and false.
    for (const char* row : {"{\"thing_table\", entry::thing_table, 0x04u, \"thing_open\", &thing_open},",
                            "{\"thing_table\", entry::thing_table, 0x08u, \"thing_close\", &thing_close},",
                            "const u32 guest_image_slot_count = 2u;",
                            "{\"z_statics\", &z_statics, &z_statics_ctor, &z_statics_dtor, entry::z_statics_ctor.addr, "
                            "entry::z_statics_dtor.addr, entry::z_statics.addr, false, false},",
                            "{\"b_statics\", &b_statics, &b_statics_ctor, &b_statics_dtor, entry::b_statics_ctor.addr, "
                            "entry::b_statics_dtor.addr, entry::b_statics.addr, true, false},",
                            "const u32 guest_static_init_count = 2u;", "\"thing_lost\",",
                            "const u32 guest_unreached_function_count = 1u;"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
    // In source path order: game/a before game/b.
    EXPECT_LT(t.find("{\"z_statics\""), t.find("{\"b_statics\""));
}

// A typed global in the state area ends in nothing (a variable starting at 0), `= VALUE` (a
// constant of the image whose value is known, or a variable's first value) or `= ?` (a constant
// whose value is not known): the generated start-up step writes the values and the marks, and
// only the unknown ones carry their name for the fatal read.
// Entry rules become the start-up's table: each clause's callers or callees with their call
// numbers, a slot's table and word, a frame, and `*` as a callee of any name; a calls list
// beside a call clause becomes the list the found routine is checked by.
TEST(GenDispatch, EntryRulesBecomeTheStartUpTable) {
    // The arrays belonging to a rule are numbered by the rule's place in name order, `found_a` 0
    // to `found_j` 9 and `open_slot` 10. A rule without a site list still uses up its number:
    // `found_b` is 1 although it has no entry_rule_sites_1, and `found_c` goes on with 2.
    TempDir d;
    // Clauses may be joined by commas. `found_d` shows three at once: its call clause fills the
    // site list, its slot clause the table and the word, and its calls clause the separate list of
    // checks. `found_c` has a calls clause alone, and there the list becomes the sites and is
    // itself the way to find the routine.
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION(known, 0x08900000) {}\n"
                                "GUEST_ENTRY_RULE(found_a, call known 2, call found_b -1, frame 0x20)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_a) {}\n"
                                "GUEST_ENTRY_RULE(found_b, slot thing_table 0x0C)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_b) {}\n"
                                "GUEST_ENTRY_RULE(found_c, calls known * found_a)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_c) {}\n"
                                "GUEST_ENTRY_RULE(found_d, call known -1, slot thing_table 0x10, calls found_a *)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_d) {}\n"
                                "GUEST_ENTRY_RULE(found_e, arg found_a known -1 a2)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_e) {}\n"
                                "GUEST_ENTRY_RULE(found_f, table class_addr 0x08, frame 0x10)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_f) {}\n"
                                "GUEST_ENTRY_RULE(found_g, passes known a0 0x1234ABCD, calls known)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_g) {}\n"
                                "GUEST_ENTRY_RULE(found_h, handed known a1 0x8018 t1)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_h) {}\n"
                                "GUEST_ENTRY_RULE(found_i, stores this+4 2001, calls known)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_i) {}\n"
                                "GUEST_ENTRY_RULE(found_j, when known 0x46435352 after found_a, calls found_b)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_j) {}\n"
                                // A placeholder without an entry takes a rule as well.
                                "GUEST_ENTRY_RULE(open_slot, call known 3, call known -2)\n"},
                               {"game/a/entries.list",
                                "thing_table 0x08C10000 data\nclass_addr - data:u32 = ? @ store found_a a0+0 addr\n"
                                "open_slot - placeholder\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // After the kind and the rule's text a row holds the sites and their count, the slot's table
    // and offset, the frame, the checks and their count, then the callee, a register, a word, a
    // constant's rule and a second register. Unused fields are 0 or nullptr. Registers are MIPS
    // numbers: for `found_e` 6 is a2; for `found_h` 9 is t1, which holds the address, and 5 is a1,
    // which holds 0x8018. In a calls list the call number is 0, which a call clause itself may not
    // use.
    for (const char* row : {"{\"known\", &entry::known, 2},", "{\"found_b\", &entry::found_b, -1},",
                            "{\"*\", nullptr, 0},", "{\"found_a\", &entry::found_a, 0},",
                            "{\"found_a\", &found_a, EntryRuleKind::call, \"call known 2, call found_b -1, frame 0x20\", "
                            "entry_rule_sites_0, 2u, 0u, 0x0u, 0x20u, nullptr, 0u, nullptr, 0, 0x0u, nullptr, 0},",
                            "{\"found_b\", &found_b, EntryRuleKind::slot, \"slot thing_table 0x0C\", nullptr, 0u, "
                            "u32{entry::thing_table}, 0xCu, 0x0u, nullptr, 0u, nullptr, 0, 0x0u, nullptr, 0},",
                            "EntryRuleKind::calls, \"calls known * found_a\", entry_rule_sites_2, 3u,",
                            "const GuestEntryRuleSite entry_rule_checks_3[] = {\n    {\"found_a\", &entry::found_a, 0},\n"
                            "    {\"*\", nullptr, 0},\n};",
                            "EntryRuleKind::call, \"call known -1, slot thing_table 0x10, calls found_a *\", entry_rule_sites_3, "
                            "1u, u32{entry::thing_table}, 0x10u, 0x0u, entry_rule_checks_3, 2u, nullptr, 0, 0x0u, nullptr, 0},",
                            // The forms that place a routine by what is handed over.
                            "const GuestEntryRuleSite entry_rule_callee_4[] = {{\"known\", &entry::known, 0}};",
                            "{\"found_e\", &found_e, EntryRuleKind::arg, \"arg found_a known -1 a2\", entry_rule_sites_4, 1u, 0u, "
                            "0x0u, 0x0u, nullptr, 0u, entry_rule_callee_4, 6, 0x0u, nullptr, 0},",
                            "{\"found_f\", &found_f, EntryRuleKind::table, \"table class_addr 0x08, frame 0x10\", nullptr, 0u, "
                            "0u, 0x8u, 0x10u, nullptr, 0u, nullptr, 0, 0x0u, &image_constant_rules[0], 0},",
                            "{\"found_g\", &found_g, EntryRuleKind::passes, \"passes known a0 0x1234ABCD, calls known\", nullptr, "
                            "0u, 0u, 0x0u, 0x0u, entry_rule_checks_6, 1u, entry_rule_callee_6, 4, 0x1234ABCDu, nullptr, 0},",
                            "{\"found_h\", &found_h, EntryRuleKind::handed, \"handed known a1 0x8018 t1\", nullptr, 0u, 0u, "
                            "0x0u, 0x0u, nullptr, 0u, entry_rule_callee_7, 9, 0x8018u, nullptr, 5},",
                            // The one routine that stores a word into its object: `this` is a0, the word decimal.
                            "{\"found_i\", &found_i, EntryRuleKind::stores, \"stores this+4 2001, calls known\", nullptr, 0u, 0u, "
                            "0x4u, 0x0u, entry_rule_checks_8, 1u, nullptr, 4, 0x7D1u, nullptr, 0},",
                            // The caller whose compare of the word leads to the call, and the callee its way calls first.
                            "const GuestEntryRuleSite entry_rule_callee_9[] = {{\"found_a\", &entry::found_a, 0}};",
                            "{\"found_j\", &found_j, EntryRuleKind::when, \"when known 0x46435352 after found_a, calls found_b\", "
                            "entry_rule_sites_9, 1u, 0u, 0x0u, 0x0u, entry_rule_checks_9, 1u, entry_rule_callee_9, 0, 0x46435352u, nullptr, 0},",
                            "{\"open_slot\", &open_slot, EntryRuleKind::call, \"call known 3, call known -2\", entry_rule_sites_10, 2u, "
                            "0u, 0x0u, 0x0u, nullptr, 0u, nullptr, 0, 0x0u, nullptr, 0},",
                            "const u32 guest_entry_rule_count = 11u;"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// A function with identical copies stands for every copy in a calls list; NAME:N names one copy,
// in an entry rule and as a constant rule's callee, at that copy's own address.
TEST(GenDispatch, CopiesAreNamedWholeOrOneByOne) {
    // `dup` has two addresses. Its constant carries the first, 0x08900100, and the further ones
    // are put into an array that goes with each site naming `dup` whole. Without that array a call
    // to 0x08900200 would not count as a call of `dup`.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION(known, 0x08900000) {}\n"
                                "GUEST_COPIES(dup, 0x08900100, 0x08900200) {}\n"
                                "GUEST_ENTRY_RULE(found_a, calls dup)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_a) {}\n"
                                "GUEST_ENTRY_RULE(found_b, call known 1, calls dup:2)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_b) {}\n"
                                // `before` takes a function of copies whole: a call to any of them.
                                "GUEST_ENTRY_RULE(found_c, when known 0x4E4C4C44 after known before dup)\n"
                                "GUEST_FUNCTION_ENTRY_UNKNOWN(found_c) {}\n"},
                               {"game/a/entries.list", "c - data:u32 = ? @ arg known dup:2 1 a0\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // Copies are counted from 1 in the order they are written, so `dup:2` is 0x08900200. It gets a
    // GuestEntry of its own with that address but the function of `entry::dup`, as all copies
    // share one body. A site naming one copy has no array of further addresses. In the `when` rule
    // the callee array holds the routine after `after` and the last field the one after `before`.
    for (const char* row : {"constexpr u32 entry_rule_copies_dup[] = {0x08900200u};",
                            "{\"dup\", &entry::dup, 0, entry_rule_copies_dup, 1u},",
                            "constexpr GuestEntry entry_rule_copy_dup_2{0x08900200u, entry::dup.fn, entry::dup.built};",
                            "{\"dup:2\", &entry_rule_copy_dup_2, 0},", "EntryRuleKind::calls, \"calls dup\", entry_rule_sites_0, 1u,",
                            "ImageRuleKind::arg, \"known\", 0x08900000u, 4, 0, \"dup:2\", 0x08900200u, 1,",
                            "const GuestEntryRuleSite entry_rule_before_2[] = {{\"dup\", &entry::dup, 0, entry_rule_copies_dup, 1u}};",
                            "entry_rule_callee_2, 0, 0x4E4C4C44u, nullptr, 0, entry_rule_before_2},"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// A static initialiser declared without its routine's entry takes an entry rule on the routine
// (with or without its wrappers' entries), and a constant rule may then name the routine.
TEST(GenDispatch, AStaticInitialiserWithoutItsEntryTakesAnEntryRule) {
    // `s_statics`, `u_statics` and `v_statics` are declared by name alone, `t_statics` with its
    // wrappers' addresses and `-` for the routine. The rule comes before the declaration in the
    // source each time, so the order of the two does not matter to the generator.
    TempDir d;
    GenResult g = generate(d, {{"game/a/x.cpp",
                                "GUEST_FUNCTION(reg, 0x08900000) {}\n"
                                "GUEST_ENTRY_RULE(s_statics, passes reg a1 0x8018)\n"
                                "GUEST_STATIC_INIT(s_statics) {}\n"
                                "GUEST_ENTRY_RULE(t_statics, calls reg reg)\n"
                                "GUEST_STATIC_INIT(t_statics, -, 0x08900100, 0x08900120) {}\n"
                                "GUEST_ENTRY_RULE(u_statics, ctors reg)\n"
                                "GUEST_STATIC_INIT(u_statics) {}\n"
                                "GUEST_ENTRY_RULE(v_statics, ctors reg a0 s_rate_at)\n"
                                "GUEST_STATIC_INIT(v_statics) {}\n"},
                               {"game/a/entries.list", "s_rate - data:u32 = ? @ store s_statics s_rate_at\n"
                                                       "s_rate_at 0x08C10000 data:u32\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // The ctors rule of `v_statics` also asks for a register and a word: 4 is a0, and 0x8C10000 is
    // the image address of `s_rate_at`, given by its row's name. The constant `s_rate` is looked
    // for inside `s_statics`, whose entry is written as 0 because it is not known: its reserved
    // address is no place in the image.
    for (const char* row : {"{\"s_statics\", &s_statics, EntryRuleKind::passes, \"passes reg a1 0x8018\"",
                            "{\"t_statics\", &t_statics, EntryRuleKind::calls, \"calls reg reg\"",
                            "{\"u_statics\", &u_statics, EntryRuleKind::ctors, \"ctors reg\", entry_rule_sites_2, 1u,",
                            "{\"v_statics\", &v_statics, EntryRuleKind::ctors, \"ctors reg a0 s_rate_at\", entry_rule_sites_3, 1u, 0u, 0x0u, "
                            "0x0u, nullptr, 0u, nullptr, 4, 0x8C10000u, nullptr, 0},",
                            "\"store s_statics s_rate_at\", ImageRuleKind::store, \"s_statics\", 0x00000000u,"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
}

// Covers the values a typed row may state, for floats and for signed and unsigned integers,
// written with or without a space after the `=`, in decimal, in hex and with an exponent.
TEST(GenDispatch, StateRowsCarryStartValuesAndUnknownMarks) {
    TempDir d;
    // The rows are in name order already, and each takes a whole word whatever its type: `counter`
    // lies at 0x08800000, `k_half` at 04, `k_lost` at 08, `k_neg` at 0C, and so on up to the u16
    // `range_end` at 1C. Only rows with `= ?` carry their name in the constant.
    const char* const list =
        "counter   -  data:u32\n"
        "k_neg     -  data:f32  = -2\n"
        "k_half    -  data:f32  =0.5\n"
        "k_tiny    -  data:f32  = 1e-6\n"
        "k_lost    -  data:f32  = ?\n"
        "low_id    -  data:u16  = 0x10\n"
        "offset    -  data:i8   = -128\n"
        "range_end -  data:u16  = ?\n"
        // The least float above 0 and a 0 with an exponent are floats (a smaller number is refused).
        "z_least   -  data:f32  = 1e-45\n"
        "z_zero    -  data:f32  = 0e-50\n";
    GenResult g = generate(d, {{"game/a/entries.list", list}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string h = d.read_text("out/game/a/entries.h");
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // One word each, in name order.
    for (const char* n : {"inline constexpr GuestVar<float> k_lost{0x08800008u, \"k_lost\"};",
                          "inline constexpr GuestVar<u16> range_end{0x0880001Cu, \"range_end\"};",
                          "inline constexpr GuestVar<float> k_neg{0x0880000Cu};",
                          "inline constexpr GuestVar<u32> counter{0x08800000u};"})
        EXPECT_TRUE(has(h, n)) << n;
    // Cuts the table's text at the start-up function, since the same names also occur in other
    // tables before it. If the function were missing, find would return npos and substr would
    // throw std::out_of_range, which fails the test.
    const std::string body = t.substr(t.find("void guest_state_start_values_install() {"));
    // In address order; the variable is left to the zeroed area.
    const char* const lines[] = {"entry::k_half.set(0.5f);", "guest_constant_mark_unknown(entry::k_lost);",
                                 "entry::k_neg.set(-2.0f);", "entry::k_tiny.set(1e-6f);",
                                 "entry::low_id.set(static_cast<u16>(16));", "entry::offset.set(static_cast<i8>(-128));",
                                 "guest_constant_mark_unknown(entry::range_end);", "entry::z_least.set(1e-45f);",
                                 "entry::z_zero.set(0e-50f);"};
    // The same ordering check as for the dispatch rows: each statement has to come after the one
    // before it.
    size_t last = 0;
    for (const char* line : lines) {
        const size_t at = body.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GT(at, last) << line;
        last = at;
    }
    // `body` runs to the end of the file, so it is cut at the first closing brace, which ends the
    // function. `counter` has no start value and needs no statement, because its memory is zero
    // before the values are written.
    EXPECT_FALSE(has(body.substr(0, body.find('}')), "counter"));
    EXPECT_TRUE(has(t, "guest_unknown_constant_count = 2u"));
    // The list of names of the unknown constants is closed by a nullptr, which the text here
    // includes. ListUnknownConstants checks the same rule on the real table.
    EXPECT_TRUE(has(t, "    \"k_lost\",\n    \"range_end\",\n    nullptr,"));
}

// A rule followed by a value of ours: the start-up writes our value where the mark would go (the
// rule's finding replaces it), the row stays among the constants the rules look for, and its rule
// row carries the value's bits for the report.
TEST(GenDispatch, ARuleWithAValueOfOursStartsWithThatValue) {
    // Three constants with a rule: a float and a signed 16-bit integer with a value of ours after
    // `else`, and one without, which has to keep the mark.
    TempDir d;
    const char* const list =
        "k_or    -  data:f32  = ?   @ store f a0+8 else 1.5\n"
        "k_int   -  data:i16  = ?   @ return f else -2\n"
        "k_plain -  data:f32  = ?   @ return f\n";
    // The list comes before the source that defines `f`, and the rule still gets its address
    // 0x08810000. Names in rules are therefore resolved once all files are read.
    GenResult g = generate(d, {{"game/a/entries.list", list}, {"game/a/f.cpp", "GUEST_FUNCTION(f, 0x08810000) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string h = d.read_text("out/game/a/entries.h");
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // The constant keeps its name even though a value will be written, as it still counts among
    // those whose image value is not known.
    EXPECT_TRUE(has(h, "GuestVar<float> k_or{0x08800004u, \"k_or\"};")) << h;
    const std::string body = t.substr(t.find("void guest_state_start_values_install() {"));
    EXPECT_TRUE(has(body, "entry::k_int.set(static_cast<i16>(-2));")) << body;
    EXPECT_TRUE(has(body, "entry::k_or.set(1.5f);"));
    EXPECT_TRUE(has(body, "guest_constant_mark_unknown(entry::k_plain);"));
    // Besides the value there must be no mark for the same constant: whichever statement ran
    // second would overwrite the other.
    EXPECT_FALSE(has(body, "guest_constant_mark_unknown(entry::k_or)"));
    // All three names stay in the list of unknown constants; having a value of ours does not take
    // a constant out of it.
    EXPECT_TRUE(has(t, "    \"k_int\",\n    \"k_or\",\n    \"k_plain\",\n    nullptr,"));
    // The rule as written (without its `else`), then the value of ours as its word.
    EXPECT_TRUE(has(t, "{\"k_or\", entry::k_or.addr, ImageValueType::f32_, false, \"store f a0+8\", ImageRuleKind::store, \"f\", "
                       "0x08810000u, 4, 8, nullptr, 0u, 0, (u8)mips::Op::other, false, false, 0, 0, 0x00000000u, false, true, "
                       "0x3FC00000u},"))
        << t;
    EXPECT_TRUE(has(t, "\"return f\", ImageRuleKind::ret, \"f\", 0x08810000u, 0, 0, nullptr, 0u, 0, (u8)mips::Op::other, false, "
                       "false, 0, 0, 0x00000000u, false, true, 0x0000FFFEu},"))
        << t;
}

// A text of ours is a record of the state area with its text as the start value: the start-up
// writes its bytes and NUL (UTF-16 ones for u"..."), the escapes undone. Floats of ours are
// written the same way, little-endian in their order.
TEST(GenDispatch, TextRowsOfOursAreWrittenAtStartUp) {
    // Lengths count the end of the text. `\ch1\` is 5 characters and a NUL, 6 bytes of the 16
    // reserved; the UTF-16 `> %s` is 4 units and a NUL unit, 10 bytes of 12.
    TempDir d;
    // The list is C++ text holding escapes of its own: the file has `"\\ch1\\"`, which means
    // `\ch1\`. The row `quote` has an escaped quote and a `#` inside its text, where neither may
    // end the text or begin a comment.
    const char* const list =
        "key    -  data 16 text = \"\\\\ch1\\\\\"   # a comment\n"
        "prompt -  data 12 text = u\"> %s\"\n"
        "quote  -  data 8 text = \"a\\\"b#c\"\n"
        "spot   -  data 16 floats = 0 1.5 -2   # floats of ours\n";
    GenResult g = generate(d, {{"game/a/entries.list", list}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string h = d.read_text("out/game/a/entries.h");
    EXPECT_TRUE(has(h, "inline constexpr u32 key = 0x08800000u;")) << h;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    const std::string body = t.substr(t.find("void guest_state_start_values_install() {"));
    // The generated literals use octal escapes of three digits, the longest C++ reads, so the
    // character behind one cannot be drawn into it: `\042b` is a quote and then b, while a hex
    // escape would take the b as a digit. In `spot` the float 1.5, 0x3FC00000, comes out as the
    // bytes 00 00 C0 3F, and the three floats need 12 of the 16 bytes.
    for (const char* line : {"guest_write_bytes(entry::key, \"\\134ch1\\134\\000\", 6u);",
                             "guest_write_bytes(entry::prompt, \">\\000 \\000%\\000s\\000\\000\\000\", 10u);",
                             "guest_write_bytes(entry::quote, \"a\\042b#c\\000\", 6u);",
                             "guest_write_bytes(entry::spot, \"\\000\\000\\000\\000\\000\\000\\300\\077\\000\\000\\000\\300\", 12u);"})
        EXPECT_TRUE(has(body, line)) << line << "\n" << body.substr(0, 600);
}

// Once the area below the image is full, globals go on after the image's end, still in name
// order; one that fits in neither fails the build.
TEST(GenDispatch, StateRowsGoOnAfterTheImageOnceTheFirstAreaIsFull) {
    // `big` fills 65000 bytes, 0xFDE8, so `last`, next in name order, lies at 0x0880FDE8. `next`
    // would start at the 16-byte boundary 0x0880FDF0 and end at 0x08810048, but 0x08810000 is
    // already image. It goes behind the image's end 0x08DE9914, on the next boundary, 0x08DE9920.
    TempDir d;
    GenResult g = generate(d, {{"game/a/entries.list", "big - data 65000\nnext - data 600\nlast - data:u32\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string h = d.read_text("out/game/a/entries.h");
    for (const char* n : {"inline constexpr u32 big = 0x08800000u;", "inline constexpr GuestVar<u32> last{0x0880FDE8u};",
                          "inline constexpr u32 next = 0x08DE9920u;"})
        EXPECT_TRUE(has(h, n)) << n;
    // Runs in the same TempDir as before, so files of the first run may still lie in `out`; only
    // the exit code and the message say anything about this run.
    GenResult full = generate(d, {{"game/a/entries.list", "big - data 65000\nnext - data 26000\nzz - data 400\n"}});
    EXPECT_NE(full.code, 0);
    EXPECT_TRUE(has(full.err, "the state area holds")) << full.err;
}

// The real start-up step: the constants whose values are known hold them, the unknown ones read
// as fatal with their name until something stores a value in their place (as a test does in
// place of the image), and plain variables start at 0.
TEST(GenDispatch, StartValuesOfTheRealTable) {
    // Makes a fatal error throw FatalError instead of ending the process, which the checks below
    // need in order to catch it.
    fatal_throw_install();
    // Guest memory has to exist before the next step, as the start values are written straight
    // into it.
    ASSERT_TRUE(guest_mem_init());
    guest_state_start_values_install();
    // Compared for exact equality: the value is stored as the float's bits and read back without
    // arithmetic, and -2 and 0.5 have exact binary forms.
    EXPECT_EQ(entry::path_k1.get(), -2.0f);
    EXPECT_EQ(entry::float_curve_half.get(), 0.5f);
    EXPECT_EQ(entry::removed_id_timer.get(), 0.0f);
    // A signalling NaN: no computed float has this pattern.
    EXPECT_EQ(entry::extrap_gap_limit.get(), 1.0f) << "a value of ours";
    EXPECT_EQ(entry::rot_kr2.get(), 1.0f) << "a value of ours";
    EXPECT_EQ(entry::node_time_offset_init.get(), 0.0f) << "a value of ours";
    // Reads the raw word and not the constant, since `get()` on an unknown constant is fatal. The
    // word shows that the start-up left the mark there.
    EXPECT_EQ(rd32(entry::download_progress_done.addr), GUEST_UNKNOWN_WORD);
    // A try block instead of EXPECT_THROW because the message is compared too: it has to name the
    // constant, or a stopped run would not tell which value is missing.
    try {
        (void)entry::download_progress_done.get();
        // Reached only if the read returned, so a constant that silently gives out its mark as a
        // number fails the test.
        ADD_FAILURE() << "an unknown constant was read";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "constant: download_progress_done is read, but its value in the game image is not known yet");
    }
    EXPECT_THROW((void)entry::event_range1_end.get(), FatalError);
    // Storing any other word over the mark is enough to make the constant readable. The read
    // judges by the memory content alone, so no separate flag has to be cleared, whether the word
    // is written directly as here or through `set` as below.
    wrf(entry::download_progress_done.addr, 0.25f);
    EXPECT_EQ(entry::download_progress_done.get(), 0.25f);
    entry::event_range1_end.set(1099);
    EXPECT_EQ(entry::event_range1_end.get(), 1099);
    // Takes the throwing sink away again. It is shared by the whole process, and tests that run
    // later would otherwise inherit it.
    fatal_set_sink(nullptr);
}

// The values the disc's files and records must agree with stay the image's, whatever a clause
// leaves to us: the real start-up gives none of them a value of ours. The constants keep the mark
// of an unknown value (their reader stops naming them until a rule or the image gives one), and
// the tables stay rows of the image's own data, which only the image places.
TEST(GenDispatch, ValuesTheDiscMustAgreeWithGetNoValueOfOursAtTheStart) {
    // These three are checked by the compiler: if one of the rows became a plain address or a
    // typed constant, this file would no longer build. The `const` is part of the type because the
    // accessors are declared constexpr.
    static_assert(std::is_same_v<decltype(entry::nested_file_path_format), const ImageData>);
    static_assert(std::is_same_v<decltype(entry::sky_name_counts), const ImageData>);
    static_assert(std::is_same_v<decltype(entry::rscf_kind_case_labels), const ImageData>);
    fatal_throw_install();
    ASSERT_TRUE(guest_mem_init());
    guest_state_start_values_install();
    // The table holds addresses rather than the constants, whose types may differ. The name is
    // there for the failure message, with a note on why the value must agree with the disc where
    // that is not plain.
    const struct {
        const char* name;
        u32 addr;
    } rows[] = {
        {"ui_text_path_format (finds the disc's text file)", entry::ui_text_path_format.addr},
        {"model_actor_model_format", entry::model_actor_model_format.addr},
        {"model_actor_seq_model_format", entry::model_actor_seq_model_format.addr},
        {"model_actor_anim_format", entry::model_actor_anim_format.addr},
        {"model_actor_seq_anim_format", entry::model_actor_seq_anim_format.addr},
        {"slider_range_sentinel (compared with a layout record's bound)", entry::slider_range_sentinel.addr},
        {"widget_anchor_fixed (the layout records carry the numbers)", entry::widget_anchor_fixed.addr},
        {"widget_anchor_fraction", entry::widget_anchor_fraction.addr},
        {"widget_anchor_full", entry::widget_anchor_full.addr},
        {"widget_anchor_scaled", entry::widget_anchor_scaled.addr},
        {"widget_anchor_cross_scaled", entry::widget_anchor_cross_scaled.addr},
        {"widget_value_test_equal (the layout records carry the kinds)", entry::widget_value_test_equal.addr},
        {"widget_value_test_not_equal", entry::widget_value_test_not_equal.addr},
        {"widget_value_test_less", entry::widget_value_test_less.addr},
        {"widget_value_test_less_equal", entry::widget_value_test_less_equal.addr},
        {"widget_value_test_greater", entry::widget_value_test_greater.addr},
        {"widget_value_test_greater_equal", entry::widget_value_test_greater_equal.addr},
        {"widget_value_test_always", entry::widget_value_test_always.addr},
    };
    // The raw word is compared with the mark, as reading the constant would be fatal. The mark
    // cannot be mistaken for a value of ours: the generator refuses an `else` value equal to it,
    // which BadInputsFailTheBuild covers.
    for (const auto& r : rows) EXPECT_EQ(rd32(r.addr), GUEST_UNKNOWN_WORD) << r.name << " starts with a value of ours";
    fatal_set_sink(nullptr);
}

// Outputs whose text does not change keep their time stamp, so a new function rebuilds only the
// users of its own directory's header: also a new function without a known entry, whose reserved
// address moves no other one.
TEST(GenDispatch, OnlyChangedHeadersAreRewritten) {
    // `files` is changed between two runs in the same TempDir, so the second run finds the headers
    // of the first and has to decide for each whether its text differs.
    TempDir d;
    Files files = {{"game/a/x.cpp", "GUEST_FUNCTION(one, 0x08900000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(a_callback) {}\n"},
                   {"game/b/y.cpp", "GUEST_FUNCTION(two, 0x08900010) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(b_callback) {}\n"}};
    ASSERT_EQ(generate(d, files).code, 0);
    const std::string ha = d.file("out/game/a/entries.h"), hb = d.file("out/game/b/entries.h");
    // Both headers are set back to a fixed time in the past. The two runs may fall within the same
    // second, and st_mtime counts whole seconds, so without this a rewrite could go unseen.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(ha.c_str(), &old), 0);
    ASSERT_EQ(utime(hb.c_str(), &old), 0);
    // The change touches game/b only. `a_new_callback` sorts between `a_callback` and
    // `b_callback`, so if reserved addresses were dealt out in name order, later names would move.
    // As they come from a hash of the name, the header of game/a keeps its text.
    files[1].second += "GUEST_FUNCTION(three, 0x08900020) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(a_new_callback) {}\n";
    ASSERT_EQ(generate(d, files).code, 0);
    struct stat sa {}, sb {};
    ASSERT_EQ(stat(ha.c_str(), &sa), 0);
    ASSERT_EQ(stat(hb.c_str(), &sb), 0);
    // Both directions matter: the untouched header must keep the old time, and the changed one
    // must not, or the build would go on with a stale header.
    EXPECT_EQ(sa.st_mtime, 1000000000);
    EXPECT_NE(sb.st_mtime, 1000000000);
    EXPECT_TRUE(has(d.read_text("out/game/b/entries.h"), "three"));
}

// Two names whose hash picks the same reserved slot: the first in name order keeps it, the other
// takes the next free one.
TEST(GenDispatch, ReservedAddressesOfNamesThatMeet) {
    // `cb186` is declared first, yet `cb136` gets the shared slot because names are taken in
    // sorted order. The other moves up by one slot of 4 bytes, from 0x08107710 to 0x08107714. The
    // order of declarations, or of files, thus has no effect on the addresses.
    TempDir d;
    ASSERT_EQ(generate(d, {{"game/a/x.cpp", "GUEST_FUNCTION_ENTRY_UNKNOWN(cb186) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(cb136) {}\n"}}).code, 0);
    const std::string a = d.read_text("out/game/a/entries.h");
    EXPECT_TRUE(has(a, "GuestEntry cb136{0x08107710u,")) << a;
    EXPECT_TRUE(has(a, "GuestEntry cb186{0x08107714u,")) << a;
}

// The rules beside `= ?` rows become the rule table, each routine's entry resolved (0 while it is
// not known); the reason of a row no rule can find goes into the table of reasons.
TEST(GenDispatch, RulesOfUnknownConstantsBecomeTheRuleTable) {
    // One run covers the forms a rule can take, and the second half then feeds in rows with a
    // single mistake each.
    TempDir d;
    // The rules lean on four other names: `f` with a known entry, `g` declared without one, the
    // unbuilt `callee_b`, and the image rows `g_at` and `g_table`. A comment behind a rule, as on
    // `k_arg`, is not part of the rule's text.
    const char* const list =
        "callee_b  0x08810100  callee\n"
        "k_store   -  data:f32  = ?   @ store f this+104\n"
        "k_arg     -  data:u32  = ?   @ arg f callee_b 2 a1 addr   # a table\n"
        "k_op      -  data:f32  = ?   @ operand f mul.s s0-8\n"
        "k_opf     -  data:f32  = ?   @ operand f c.s f13\n"
        "k_opfp    -  data:f32  = ?   @ operand f add.s fp+8\n"
        "k_opc     -  data:f32  = ?   @ operand f mul.s callee_b 2\n"
        "k_ret     -  data:f32  = ?   @ return g\n"
        "k_glob    -  data:f32  = ?   @ store f g_at\n"
        "k_word    -  data:f32  = ?   @ arg f callee_b 1 a1 word\n"
        "k_wptr    -  data:u32  = ?   @ arg f callee_b 1 a2 word addr\n"
        "k_some    -  data:f32  = ?   @ store f a0+8 some\n"
        "k_last    -  data:f32  = ?   @ arg f callee_b -1 f12\n"
        "k_vcall   -  data:u32  = ?   @ vcall g -2\n"
        "k_fresh   -  data:u32  = ?   @ store f callee_b 2 v0+0 some addr\n"
        "k_freshf  -  data:f32  = ?   @ store f callee_b -1 v0+8\n"
        "k_opg     -  data:f32  = ?   @ operand f mul.s g_at\n"
        "k_bes     -  data:u32  = ?   @ beside f callee_b a1 a0+12 a0 addr\n"
        "k_besw    -  data:f32  = ?   @ beside f callee_b a2 0x74B5FEA3 f12\n"
        "k_besg    -  data:u32  = ?   @ beside f callee_b a1 g_at a0 word\n"
        "k_opany   -  data:f32  = ?   @ operand f sub.s any\n"
        "k_scale   -  data:f32  = ?   @ scale f 80 108 179 255 47\n"
        "k_fact    -  data:u32  = ?   @ factors f g_table+16 g_at\n"
        "g_at      0x08C00000  data:f32\n"
        "g_table   0x08C00100  data\n"
        "k_none    -  data:u8   = ?   # no rule: a switch \"on\"\n";
    GenResult g = generate(d, {{"game/a/entries.list", list},
                               {"game/a/f.cpp", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(g) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // Registers use one numbering: general ones 0 to 31, so a0 or `this` is 4, s0 is 16 and fp is
    // 30, and float ones from 32, so f12 is 44 and f13 is 45. 255 stands for a global, with its
    // address in the offset field: 146800640 is 0x08C00000, and 146800912 is `g_table` + 16. 254
    // stands for `any`. The factors of `k_scale` are sorted before they are written, so 47 comes
    // first as 0x423C0000 although the list names it last.
    for (const char* row :
         {"{\"k_arg\", entry::k_arg.addr, ImageValueType::u32_, true, \"arg f callee_b 2 a1 addr\", ImageRuleKind::arg, \"f\", "
          "0x08810000u, 5, 0, \"callee_b\", 0x08810100u, 2, (u8)mips::Op::other, false, false},",
          "{\"k_op\", entry::k_op.addr, ImageValueType::f32_, false, \"operand f mul.s s0-8\", ImageRuleKind::operand, \"f\", "
          "0x08810000u, 16, -8, nullptr, 0u, 0, (u8)mips::Op::mul_s, false, false},",
          "{\"k_opf\", entry::k_opf.addr, ImageValueType::f32_, false, \"operand f c.s f13\", ImageRuleKind::operand, \"f\", "
          "0x08810000u, 45, 0, nullptr, 0u, 0, (u8)mips::Op::c_cond_s, false, false},",
          "{\"k_opfp\", entry::k_opfp.addr, ImageValueType::f32_, false, \"operand f add.s fp+8\", ImageRuleKind::operand, "
          "\"f\", 0x08810000u, 30, 8, nullptr, 0u, 0, (u8)mips::Op::add_s, false, false},",
          "{\"k_opc\", entry::k_opc.addr, ImageValueType::f32_, false, \"operand f mul.s callee_b 2\", ImageRuleKind::operand, "
          "\"f\", 0x08810000u, 0, 0, \"callee_b\", 0x08810100u, 2, (u8)mips::Op::mul_s, false, false},",
          "{\"k_ret\", entry::k_ret.addr, ImageValueType::f32_, false, \"return g\", ImageRuleKind::ret, \"g\", 0x00000000u, 0, "
          "0, nullptr, 0u, 0, (u8)mips::Op::other, false, false},",
          "{\"k_store\", entry::k_store.addr, ImageValueType::f32_, false, \"store f this+104\", ImageRuleKind::store, \"f\", "
          "0x08810000u, 4, 104, nullptr, 0u, 0, (u8)mips::Op::other, false, false},",
          "{\"k_glob\", entry::k_glob.addr, ImageValueType::f32_, false, \"store f g_at\", ImageRuleKind::store, \"f\", "
          "0x08810000u, 255, 146800640, nullptr, 0u, 0, (u8)mips::Op::other, false, false},",
          "{\"k_word\", entry::k_word.addr, ImageValueType::f32_, false, \"arg f callee_b 1 a1 word\", ImageRuleKind::arg, \"f\", "
          "0x08810000u, 5, 0, \"callee_b\", 0x08810100u, 1, (u8)mips::Op::other, true, false},",
          "{\"k_wptr\", entry::k_wptr.addr, ImageValueType::u32_, true, \"arg f callee_b 1 a2 word addr\", ImageRuleKind::arg, "
          "\"f\", 0x08810000u, 6, 0, \"callee_b\", 0x08810100u, 1, (u8)mips::Op::other, true, false},",
          "{\"k_some\", entry::k_some.addr, ImageValueType::f32_, false, \"store f a0+8 some\", ImageRuleKind::store, \"f\", "
          "0x08810000u, 4, 8, nullptr, 0u, 0, (u8)mips::Op::other, false, true},",
          "{\"k_last\", entry::k_last.addr, ImageValueType::f32_, false, \"arg f callee_b -1 f12\", ImageRuleKind::arg, \"f\", "
          "0x08810000u, 44, 0, \"callee_b\", 0x08810100u, -1, (u8)mips::Op::other, false, false},",
          "{\"k_vcall\", entry::k_vcall.addr, ImageValueType::u32_, false, \"vcall g -2\", ImageRuleKind::vcall, \"g\", "
          "0x00000000u, 0, 0, nullptr, 0u, -2, (u8)mips::Op::other, false, false},",
          "{\"k_fresh\", entry::k_fresh.addr, ImageValueType::u32_, true, \"store f callee_b 2 v0+0 some addr\", "
          "ImageRuleKind::store, \"f\", 0x08810000u, 2, 0, \"callee_b\", 0x08810100u, 2, (u8)mips::Op::other, false, true},",
          "{\"k_freshf\", entry::k_freshf.addr, ImageValueType::f32_, false, \"store f callee_b -1 v0+8\", ImageRuleKind::store, "
          "\"f\", 0x08810000u, 2, 8, \"callee_b\", 0x08810100u, -1, (u8)mips::Op::other, false, false},",
          "{\"k_opg\", entry::k_opg.addr, ImageValueType::f32_, false, \"operand f mul.s g_at\", ImageRuleKind::operand, \"f\", "
          "0x08810000u, 255, 146800640, nullptr, 0u, 0, (u8)mips::Op::mul_s, false, false},",
          "{\"k_bes\", entry::k_bes.addr, ImageValueType::u32_, true, \"beside f callee_b a1 a0+12 a0 addr\", ImageRuleKind::beside, "
          "\"f\", 0x08810000u, 4, 0, \"callee_b\", 0x08810100u, 0, (u8)mips::Op::other, false, false, 5, 4, 0x0000000Cu},",
          "{\"k_besw\", entry::k_besw.addr, ImageValueType::f32_, false, \"beside f callee_b a2 0x74B5FEA3 f12\", ImageRuleKind::beside, "
          "\"f\", 0x08810000u, 44, 0, \"callee_b\", 0x08810100u, 0, (u8)mips::Op::other, false, false, 6, 255, 0x74B5FEA3u},",
          "{\"k_besg\", entry::k_besg.addr, ImageValueType::u32_, false, \"beside f callee_b a1 g_at a0 word\", ImageRuleKind::beside, "
          "\"f\", 0x08810000u, 4, 0, \"callee_b\", 0x08810100u, 0, (u8)mips::Op::other, true, false, 5, 255, 0x08C00000u},",
          "const u32 image_rule_factors_16[] = {0x423C0000u, 0x42A00000u, 0x42D80000u, 0x43330000u, 0x437F0000u};",
          "{\"k_scale\", entry::k_scale.addr, ImageValueType::f32_, false, \"scale f 80 108 179 255 47\", ImageRuleKind::scale, "
          "\"f\", 0x08810000u, 0, 0, nullptr, 0u, 0, (u8)mips::Op::other, false, false, 0, 0, 0x00000000u, false, false, 0u, 0, "
          "image_rule_factors_16, 5u, 0u},",
          "{\"k_fact\", entry::k_fact.addr, ImageValueType::u32_, false, \"factors f g_table+16 g_at\", ImageRuleKind::factors, "
          "\"f\", 0x08810000u, 255, 146800912, nullptr, 0u, 0, (u8)mips::Op::other, false, false, 0, 0, 0x00000000u, false, false, "
          "0u, 0, nullptr, 0u, 0x08C00000u},",
          "const u32 image_constant_rule_count = 22u;", "{\"k_none\", \"a switch \\\"on\\\"\"},",
          "{\"k_opany\", entry::k_opany.addr, ImageValueType::f32_, false, \"operand f sub.s any\", ImageRuleKind::operand, "
          "\"f\", 0x08810000u, 254, 0, nullptr, 0u, 0, (u8)mips::Op::sub_s, false, false},",
                    "const u32 image_constant_no_rule_count = 1u;"})
        EXPECT_TRUE(has(t, row)) << row;
    // One refused row with a part of the message it has to give. Some hold several lines, as a
    // factors clause needs rows for its table and its scale; there only the kind, the address or
    // the offset is wrong.
    struct Bad {
        const char* row;
        const char* message;
    } bad[] = {
        {"k - data:f32 = 1 @ store f a0+4\n", "belongs to a constant whose value is not known"},
        {"k - data:f32 = ? @ store nowhere a0+4\n", "names nowhere, which is no routine"},
        {"k - data:f32 = ? @ store f a0\n", "is none of: store FUNC REG+OFF"},
        {"k - data:f32 = ? @ arg f f 0 a0\n", "is none of"},
        {"k - data:f32 = ? @ operand f pow.s a0+4\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s f3\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s f 0\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s nowhere 1\n", "names nowhere, which is no routine"},
        {"k - data:f32 = ? @ operand f mul.s any word\n", "is none of"},
        {"k - data:u32 = ? @ operand f c.s any\n", "is none of"},
        {"k - data:f32 = ? @ return f addr\n", "only a u32 row holds an address"},
        {"k - data:f32 = ? @ return f some\n", "is none of"},
        {"k - data:f32 = ? @ arg f f -0 a0\n", "is none of"},
        {"k - data:f32 = ? @ vcall f 1\n", "is none of"},
        {"k - data:u32 = ? @ vcall f 0\n", "is none of"},
        {"k - data:u32 = ? @ vcall f 1 addr\n", "is none of"},
        {"k - data:u32 = ? @ vcall f 1 word\n", "is none of"},
        {"k - data:u32 = ? @ vcall f\n", "is none of"},
        {"k - data:f32 = ? @ store f f 1 a0+4\n", "is none of"},
        {"k - data:f32 = ? @ store f f 0 v0+4\n", "is none of"},
        {"k - data:f32 = ? @ store f nowhere 1 v0+4\n", "names nowhere, which is no routine"},
        {"k - data:f32 = ? @ store f f 1 v0+4 word some\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s nowhere\n", "is none of"},
        {"k - data:u32 = ? @ operand f mul.s f\n", "is none of"},
        {"k - data:u32 = ? @ beside f f f12 a0+4 a0\n", "is none of"},
        {"k - data:u32 = ? @ beside f f a1 a0 a0\n", "is none of"},
        {"k - data:u32 = ? @ beside f f a1 a0+4 t0\n", "is none of"},
        {"k - data:u32 = ? @ beside f f a1 a0+4\n", "is none of"},
        {"k - data:u32 = ? @ beside f nowhere a1 a0+4 a0\n", "names nowhere, which is no routine"},
        {"k - data:f32 = ? @ scale f\n", "is none of"},
        {"k - data:f32 = ? @ scale f 80 300\n", "whole numbers from 0 to 255, each named once"},
        {"k - data:f32 = ? @ scale f 80 80\n", "whole numbers from 0 to 255, each named once"},
        {"k - data:u32 = ? @ scale f 80 108\n", "is none of"},
        {"k - data:f32 = ? @ scale f 80 1.5\n", "is none of"},
        {"k - data:f32 = ? @ factors f t+0 s\nt 0x08C00100 data\ns 0x08C00000 data:f32\n", "is none of"},
        {"k - data:u32 = ? @ factors f t+0 s\nt - data 16\ns 0x08C00000 data:f32\n", "is none of"},
        {"k - data:u32 = ? @ factors f t+0 s\nt 0x08C00100 data\ns 0x08C00000 data:u32\n", "is none of"},
        {"k - data:u32 = ? @ factors f t+2 s\nt 0x08C00100 data\ns 0x08C00000 data:f32\n", "lie at a word's place"},
    };
    // Each case runs in its own tree, beside a source with `f` at a known address, so that the row
    // is the only thing to refuse. `f` also serves as its own callee in many of them.
    for (const Bad& b : bad) {
        TempDir e;
        GenResult r = generate(e, {{"game/a/entries.list", b.row}, {"game/a/f.cpp", "GUEST_FUNCTION(f, 0x08810000) {}\n"}});
        EXPECT_NE(r.code, 0) << b.row;
        // The failing row is printed before the generator's text, which tells apart the many cases
        // that expect the same `is none of` message.
        EXPECT_NE(r.err.find(b.message), std::string::npos) << b.row << r.err;
    }
}

// A case passes if the generator refuses it and its message contains the given words, so the
// reason is checked and not just the failure. For example, a run of unknown slots from 0x00 to
// 0x08 in a table of 4 bytes must complain about slot 0x04, the first that lies outside, and the
// text `abcd` does not fit 4 bytes because its NUL makes it 5.
TEST(GenDispatch, BadInputsFailTheBuild) {
    struct Case {
        // Names the case in the trace of a failure; it has no effect on the run.
        const char* what;
        // The text of the tree's x.cpp. The file is written even if this is empty, so a case about
        // the list alone has an empty source beside it.
        const char* source;
        // The text of the tree's entries.list. An empty string means the tree has no such file at
        // all.
        const char* list;
        // A part of what has to appear on standard error. It is looked for as a substring, so it
        // can be any telling piece of the message.
        const char* message;
    } cases[] = {
        {"duplicate address", "GUEST_FUNCTION(a, 0x08810000) {}\nGUEST_FUNCTION(b, 0x08810000) {}\n", "",
         "already used by a"},
        {"address used by the list", "GUEST_FUNCTION(a, 0x08810000) {}\n", "b 0x08810000 callee\n", "already used"},
        {"below the image", "GUEST_FUNCTION(a, 0x08000000) {}\n", "", "outside the image"},
        {"past the image end", "GUEST_FUNCTION(a, 0x08DE9914) {}\n", "", "outside the image"},
        {"misaligned", "GUEST_FUNCTION(a, 0x08810002) {}\n", "", "misaligned"},
        {"inside the stub area", "GUEST_FUNCTION(a, 0x08BFBD20) {}\n", "", "import stub area"},
        {"list row in the stub area", "", "a 0x08BFC4C8 callee\n", "import stub area"},
        {"name defined twice", "GUEST_FUNCTION(a, 0x08810000) {}\nGUEST_FUNCTION(a, 0x08810004) {}\n", "",
         "already defined"},
        {"built and listed", "GUEST_FUNCTION(a, 0x08810000) {}\n", "a 0x08810100 callee\n", "delete the list row"},
        {"no address", "GUEST_FUNCTION(a, ) {}\n", "", "empty guest address"},
        {"two addresses without a form", "GUEST_FUNCTION(a, 0x08810000, 0x08810004) {}\n", "", "GUEST_COPIES"},
        {"misspelt form", "GUEST_FUNCTON(a, 0x08810000) {}\n", "", "could not parse"},
        {"indented declaration", "  GUEST_FUNCTION(a, 0x08810000) {}\n", "", "could not parse"},
        {"declaration split over lines", "GUEST_FUNCTION(a,\n    0x08810000) {}\n", "", "could not parse"},
        {"region that never switches", "GUEST_REGION(r, 0x08810000, 0x08810008) {}\n", "", "never switches"},
        {"stray address literal", "void f() { call(0x08A00000u); }\n", "", "guest address literal 0x08A00000u"},
        {"reserved address literal", "void f() { call(0x08100C4Cu); }\n", "", "block of reserved code addresses"},
        {"untyped system call", "void f() {\n    GUEST_SYSCALL_NAME(ctx, \"sceIoOpen\");\n}\n", "", "gsyscall"},
        {"unknown list kind", "", "a 0x08810000 function\n", "could not parse the row"},
        {"callee without entry", "", "a - callee\n", "only a placeholder"},
        {"harmless mark on a callee", "", "a 0x08810000 callee  # harmless: nothing\n", "marks a placeholder row"},
        {"harmless mark without words", "", "a - placeholder  # harmless:\n", "marks a placeholder row"},
        {"untyped global without its size", "", "a - data\n", "needs its size"},
        {"typed global with a size", "", "a - data:u32 4\n", "takes no size"},
        {"state area overflow", "", "a - data 70000\n", "the state area holds"},
        {"entry rule of a function with an entry", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_ENTRY_RULE(f, call f 1)\n", "",
         "is for a GUEST_FUNCTION_ENTRY_UNKNOWN function"},
        {"entry rule of a placeholder with its entry", "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_ENTRY_RULE(p, call k 1)\n",
         "p 0x08810100 placeholder\n", "p: the placeholder's row gives its entry: it takes no entry rule"},
        {"entry rule of a static initialiser with its entry",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_ENTRY_RULE(s, passes k a1 0x8018)\n"
         "GUEST_STATIC_INIT(s, 0x08810100, 0x08810200, 0x08810220) {}\n",
         "", "s: the static initialiser's entry is given"},
        {"entry rule of a static initialiser's wrapper",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_ENTRY_RULE(s_ctor, passes k a1 0x8018)\nGUEST_STATIC_INIT(s) {}\n",
         "", "not its wrappers"},
        {"entry rule twice",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, call k 1)\n"
         "GUEST_ENTRY_RULE(u, call k 2)\n",
         "", "already has an entry rule"},
        {"entry rule clause", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, near k 1)\n", "",
         "is no clause of an entry rule"},
        {"entry rule call 0", "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, call k 0)\n",
         "", "is no clause of an entry rule"},
        {"entry rule of two calls lists",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, call k 1, calls k, calls k k)\n",
         "", "at most one slot clause and at most one calls clause"},
        {"entry rule names nothing", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, call nobody 1)\n", "",
         "nobody is no function or callee"},
        {"entry rule of only any routine", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, calls * *)\n", "",
         "at least one call by name"},
        {"entry rule arg beside a call",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, arg k k 1 a1, call k 1)\n", "",
         "an arg, table, passes, handed, stores, when or ctors clause stands alone"},
        {"entry rule arg in a float register",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, arg k k 1 f12)\n", "",
         "is no clause of an entry rule"},
        {"entry rule table of no rule", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, table vt 0x04)\n",
         "vt 0x08C00000 data\n", "vt is no u32 constant with a rule"},
        {"entry rule table of no address",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, table vt 0x04)\n",
         "vt - data:u32 = ? @ store k a0+0\n", "the rule of vt does not find an address"},
        {"entry rule handed beside a passes clause",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, handed k a1 7 a3, passes k a0 7)\n",
         "", "an arg, table, passes, handed, stores, when or ctors clause stands alone"},
        {"entry rule handed in one register twice",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, handed k a1 7 a1)\n", "",
         "is no clause of an entry rule"},
        {"entry rule handed in no argument register",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, handed k a1 7 t4)\n", "",
         "is no clause of an entry rule"},
        {"entry rule handed without its word",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, handed k a1 a3)\n", "",
         "is no clause of an entry rule"},
        {"entry rule stores beside a call",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, stores a0+4 0x7D1, call k 1)\n", "",
         "an arg, table, passes, handed, stores, when or ctors clause stands alone"},
        {"entry rule when beside a call",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, when k 0x46435352, call k 1)\n", "",
         "an arg, table, passes, handed, stores, when or ctors clause stands alone"},
        {"entry rule when without its word",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, when k)\n", "",
         "is no clause of an entry rule"},
        {"entry rule when with another word than after or before",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, when k 0x46435352 until k)\n", "",
         "is no clause of an entry rule"},
        {"entry rule when before ahead of after",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION(m, 0x08810100) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\n"
         "GUEST_ENTRY_RULE(u, when k 0x46435352 before m after k)\n", "",
         "is no clause of an entry rule"},
        {"entry rule when after a routine without an entry",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_DIRECT(d) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\n"
         "GUEST_ENTRY_RULE(u, when k 0x46435352 after d)\n", "",
         "d has no guest address (GUEST_FUNCTION_DIRECT)"},
        {"entry rule ctors of a routine that is no static initialiser",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, ctors k)\n", "",
         "a ctors clause finds the routine of a static initialiser"},
        {"entry rule ctors of any routine", "GUEST_STATIC_INIT(u) {}\nGUEST_ENTRY_RULE(u, ctors *)\n", "",
         "is no clause of an entry rule"},
        {"entry rule ctors with a register and no word",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_STATIC_INIT(u) {}\nGUEST_ENTRY_RULE(u, ctors k a0)\n", "",
         "is no clause of an entry rule"},
        {"entry rule ctors with a word of no row",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_STATIC_INIT(u) {}\nGUEST_ENTRY_RULE(u, ctors k a0 nowhere)\n", "",
         "is no clause of an entry rule"},
        {"entry rule stores at a saved register", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, stores s0+4 0x7D1)\n", "",
         "is no clause of an entry rule"},
        {"entry rule stores off a word", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, stores a0+6 0x7D1)\n", "",
         "is no clause of an entry rule"},
        {"entry rule stores without its word", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, stores a0+4)\n", "",
         "is no clause of an entry rule"},
        {"entry rule copy out of range",
         "GUEST_COPIES(k, 0x08810000, 0x08810100) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, calls k:3)\n", "",
         "k has no copy 3 (its copies: 0x08810000, 0x08810100)"},
        {"entry rule copy of no copies",
         "GUEST_FUNCTION(k, 0x08810000) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, calls k:1)\n", "",
         "k has no copy 1 (it has no copies)"},
        {"entry rule passes to copies unnamed",
         "GUEST_COPIES(k, 0x08810000, 0x08810100) {}\nGUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, passes k a0 7)\n", "",
         "name the one called, k:1 to k:2"},
        {"constant rule callee copies unnamed", "GUEST_COPIES(k, 0x08810000, 0x08810100) {}\nGUEST_FUNCTION(f, 0x08810200) {}\n",
         "c - data:u32 = ? @ arg f k 1 a0\n", "name the one called, k:1 to k:2"},
        {"entry rule passes nobody", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, passes nobody a0 7)\n", "",
         "nobody is no function or callee"},
        {"image data handed in one register twice", "GUEST_FUNCTION(k, 0x08810000) {}\n", "x - data 4 image @ handed k a1 0x8014 a1\n",
         "x: the image data rule clause \"handed k a1 0x8014 a1\" is none of"},
        {"image data handed without its word", "GUEST_FUNCTION(k, 0x08810000) {}\n", "x - data 4 image @ handed k a1 a2\n",
         "x: the image data rule clause \"handed k a1 a2\" is none of"},
        {"image data handed in no argument register", "GUEST_FUNCTION(k, 0x08810000) {}\n", "x - data 4 image @ handed k a1 0x8014 t4\n",
         "x: the image data rule clause \"handed k a1 0x8014 t4\" is none of"},
        {"image data handed to nobody", "", "x - data 4 image @ handed nobody a1 0x8014 a2\n",
         "x: the rule names nobody, which is no routine"},
        {"image data handed to copies unnamed", "GUEST_COPIES(k, 0x08810000, 0x08810100) {}\n",
         "x - data 4 image @ handed k a1 0x8014 a2\n", "x: k has copies: name the one called, k:1 to k:2"},
        {"global found by a handed clause", "GUEST_FUNCTION(k, 0x08810000) {}\n", "x - data:u32 @ handed k a1 0x8014 a2\n",
         "x: the global rule clause \"handed k a1 0x8014 a2\" is none of"},
        {"entry rule slot of no image table", "GUEST_FUNCTION_ENTRY_UNKNOWN(u) {}\nGUEST_ENTRY_RULE(u, slot vt 0x04)\n",
         "vt - data 8\n", "not a data row of an entries.list with an image address"},
        {"table slot of an image table", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_TABLE_SLOT(vt, 0x00, f)\n",
         "vt 0x08C00000 data\n", "lies in the image"},
        {"table slot of no global", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_TABLE_SLOT(vt, 0x00, f)\n", "",
         "is not a global"},
        {"table word left out", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_TABLE_SLOT(vt, 0x04, f)\n", "vt - data 12\n",
         "slots 0x00, 0x08 are not declared"},
        {"table slot declared twice", "GUEST_TABLE_SLOT_UNKNOWN(vt, 0x00)\nGUEST_TABLE_SLOT_UNKNOWN(vt, 0x00)\n",
         "vt - data 4\n", "already declared"},
        {"table slot past the table", "GUEST_TABLE_SLOT_UNKNOWN(vt, 0x00)\nGUEST_TABLE_SLOT_UNKNOWN(vt, 0x04)\n",
         "vt - data 4\n", "not a word inside its 4 bytes"},
        {"misaligned table slot", "GUEST_TABLE_SLOT_UNKNOWN(vt, 0x02)\n", "vt - data 4\n", "not a word inside"},
        {"run of unknown slots past the table", "GUEST_TABLE_SLOTS_UNKNOWN(vt, 0x00, 0x08)\n", "vt - data 4\n",
         "slot 0x04 is not a word inside its 4 bytes"},
        {"run of unknown slots over a declared one", "GUEST_TABLE_SLOT_UNKNOWN(vt, 0x04)\nGUEST_TABLE_SLOTS_UNKNOWN(vt, 0x00, 0x08)\n",
         "vt - data 8\n", "slot 0x04 already declared"},
        {"run of unknown slots holding none", "GUEST_TABLE_SLOTS_UNKNOWN(vt, 0x04, 0x04)\nGUEST_TABLE_SLOT_UNKNOWN(vt, 0x00)\n",
         "vt - data 4\n", "holds no slot"},
        {"run of unknown slots off the words", "GUEST_TABLE_SLOTS_UNKNOWN(vt, 0x00, 0x06)\n", "vt - data 8\n",
         "do not start and end on words"},
        {"table slot of an unbuilt callee", "GUEST_TABLE_SLOT(vt, 0x00, g)\n", "vt - data 4\ng 0x08810100 callee\n",
         "g is not built"},
        {"table slot of a direct function", "GUEST_FUNCTION_DIRECT(f) {}\nGUEST_TABLE_SLOT(vt, 0x00, f)\n",
         "vt - data 4\n", "GUEST_FUNCTION_DIRECT"},
        {"table slot of no function", "GUEST_TABLE_SLOT(vt, 0x00, nobody)\n", "vt - data 4\n",
         "nobody is not a translated function"},
        {"word before a table without room", "GUEST_TABLE_WORD(vt, -0x04, 1)\n", "vt - data 4\n", "need \"before N\""},
        {"word before the room", "GUEST_TABLE_WORD(vt, -0x08, 1)\nGUEST_TABLE_WORD(vt, 0x00, 1)\n", "vt - data 4 before 4\n",
         "or the 4 before them"},
        {"table word and slot at one place", "GUEST_TABLE_WORD(vt, 0x00, 1)\nGUEST_TABLE_SLOT_UNKNOWN(vt, 0x00)\n",
         "vt - data 4\n", "already declared"},
        {"table word naming a function", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_TABLE_WORD(vt, 0x00, f)\n", "vt - data 4\n",
         "f is not a data global"},
        {"table word holding an address literal", "GUEST_TABLE_WORD(vt, 0x00, 0x08C00000)\n", "vt - data 4\n",
         "is a guest address"},
        {"room before a table that is not whole words", "", "vt - data 4 before 6\n", "whole number of words"},
        {"image slot of a table without an image address", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_IMAGE_SLOT(vt, 0x00, f)\n",
         "vt - data 4\n", "describe it with GUEST_TABLE_SLOT"},
        {"image slot of no table", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_IMAGE_SLOT(vt, 0x00, f)\n", "",
         "is not a data row of an entries.list with an image address"},
        {"image slot described twice",
         "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_IMAGE_SLOT(vt, 0x00, f)\nGUEST_IMAGE_SLOT(vt, 0x00, f)\n",
         "vt 0x08C00000 data\n", "already described"},
        {"image slot of a placeholder", "GUEST_IMAGE_SLOT(vt, 0x00, g)\n", "vt 0x08C00000 data\ng - placeholder\n",
         "g is not built"},
        {"image slot of a direct function", "GUEST_FUNCTION_DIRECT(f) {}\nGUEST_IMAGE_SLOT(vt, 0x00, f)\n",
         "vt 0x08C00000 data\n", "GUEST_FUNCTION_DIRECT"},
        {"misaligned image slot", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_IMAGE_SLOT(vt, 0x02, f)\n",
         "vt 0x08C00000 data\n", "is not a word offset"},
        {"handler word of another type", "GUEST_FUNCTION(f, 0x08810000) {}\nGUEST_TABLE_SLOT(w, 0x00, f)\n",
         "w - data:u8\n", "a handler word is data:u32"},
        {"copies without further addresses", "", "a 0x08810000 copies\n", "further addresses"},
        {"static initialiser with one address", "GUEST_STATIC_INIT(s, 0x08810000) {}\n", "", "three"},
        {"start value at an image address", "", "a 0x08C00000 data:f32 = 1\n", "only a typed global in the state area"},
        {"start value of a record", "", "a - data = 1\n", "only a typed global in the state area"},
        {"float start value that is no number", "", "a - data:f32 = 1.0.0\n", "is not a decimal number"},
        {"float start value past a float's range", "", "a - data:f32 = 1e40\n", "outside the range of a 32-bit float"},
        {"value of ours past a float's range", "", "a - data:f32 = ? @ return f else -1e40\n", "outside the range of a 32-bit float"},
        {"float start values past a float's range", "", "a - data 8 floats = 1 1e40\n", "outside the range of a 32-bit float"},
        // Past a double's range the number reads as infinity; a number other than 0 that no
        // float holds would pack to 0.
        {"float start value past a double's range", "", "a - data:f32 = 1e309\n", "outside the range of a 32-bit float"},
        {"value of ours past a double's range", "", "a - data:f32 = ? @ return f else -1e309\n", "outside the range of a 32-bit float"},
        {"float start value too small for a float", "", "a - data:f32 = 1e-50\n", "\"1e-50\" is too small for a 32-bit float"},
        {"value of ours too small for a float", "", "a - data:f32 = ? @ return f else 1e-50\n", "\"1e-50\" is too small for a 32-bit float"},
        {"float start value too small for a double", "", "a - data:f32 = -1e-400\n", "is too small for a 32-bit float"},
        {"float start values too small for a float", "", "a - data 8 floats = 1 7e-46\n", "\"7e-46\" is too small for a 32-bit float"},
        {"integer start value that is a float", "", "a - data:i32 = 1.5\n", "is not an integer"},
        {"integer start value out of range", "", "a - data:u8 = 256\n", "does not fit a u8"},
        {"text start value longer than its room", "", "a - data 4 text = \"abcd\"\n", "does not fit its 4 bytes"},
        {"text start value of the image's data", "", "a - data 8 text image = \"ab\"\n", "not the image's"},
        {"text start value of a typed global", "", "a - data:u32 text = \"ab\"\n", "not the image's"},
        {"text start value at an image address", "", "a 0x08C00000 data text = \"ab\"\n", "not the image's"},
        {"float start values longer than their room", "", "a - data 8 floats = 1 2 3\n", "that fit BYTES"},
        {"float start value that is no number", "", "a - data 8 floats = 1 x\n", "with decimal numbers"},
        {"float start values of the image's data", "", "a - data 16 floats = 1 2 image\n", "of the state area, not the image's"},
        // A value of ours after a rule: only a constant's, of its type, and never where the value
        // is a place or a slot of the image.
        {"value of ours after an image row's rule", "", "a - data:u32 image @ load f 1 else 3\n", "`else VALUE` ends the rule"},
        {"value of ours after a global's rule", "", "a - data:u32 @ load f 1 else 3\n", "`else VALUE` ends the rule"},
        {"value of ours that does not fit", "", "a - data:u16 = ? @ return f else 70000\n", "does not fit a u16"},
        {"value of ours that is no float", "", "a - data:f32 = ? @ return f else one\n", "is not a decimal number"},
        {"two values of ours", "", "a - data:f32 = ? @ return f else 1 2\n", "takes one value of ours"},
        {"no value of ours", "", "a - data:f32 = ? @ return f else\n", "takes one value of ours"},
        {"value of ours not known", "", "a - data:u16 = ? @ return f else ?\n", "takes one value of ours"},
        {"value of ours for an address", "", "a - data:u32 = ? @ store f a0+0 addr else 0\n", "has no value of ours"},
        {"value of ours for a slot", "", "a - data:u32 = ? @ vcall f 1 else 8\n", "has no value of ours"},
        {"value of ours that is the mark", "", "a - data:u16 = ? @ return f else 0xC0DE\n", "is the mark"},
        {"static initialiser label taken twice",
         "GUEST_STATIC_INIT(s, 0x08810000, 0x08810100, 0x08810200, 0x08810040) {}\nGUEST_FUNCTION(f, 0x08810040) {}\n", "",
         "already used by s"},
    };
    // One interpreter runs the generator on every case's tree (a process per case is slow on a
    // busy machine); each case's exit code and messages are kept in its own folder.
    TempDir d;
    // The roots of the trees, one to a line. The driver splits this file at white space, so a
    // root's path must not contain any.
    std::string trees;
    // Numbers the trees c0, c1 and so on. The loop that reads the results counts again from 0 over
    // the same array, and this is the only tie between a case and its folder.
    int k = 0;
    for (const auto& c : cases) {
        const std::string root = "c" + std::to_string(k++);
        d.mkdirs(root + "/game/x");
        d.write_text(root + "/game/x/x.cpp", c.source);
        std::string sources = d.file(root + "/game/x/x.cpp") + "\n";
        // Without list text no file is written and none is named, as the generator would otherwise
        // be given a path that does not exist.
        if (*c.list) {
            d.write_text(root + "/game/x/entries.list", c.list);
            sources += d.file(root + "/game/x/entries.list") + "\n";
        }
        d.write_text(root + "/sources.txt", sources);
        trees += d.file(root) + "\n";
    }
    d.write_text("trees.txt", trees);
    // The module is imported once and its `main` called for each tree, so the generator must not
    // keep names or addresses in module variables between calls, or one case would disturb the
    // next. Only SystemExit is caught: any other exception ends the driver, and the assertion on
    // its exit code shows the traceback. An exit without a code counts as 0. `--syscalls` is left
    // out here.
    const std::string driver =
        "import contextlib, io, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import gen_dispatch\n"
        "for root in open(sys.argv[2]).read().split():\n"
        "    err, code = io.StringIO(), 0\n"
        "    try:\n"
        "        with contextlib.redirect_stderr(err):\n"
        "            gen_dispatch.main(['--sources', root + '/sources.txt', '--game-root', root + '/game',\n"
        "                               '--out', root + '/out'])\n"
        "    except SystemExit as e:\n"
        "        code = e.code or 0\n"
        "    open(root + '/err.txt', 'w').write(err.getvalue())\n"
        "    open(root + '/code.txt', 'w').write(str(code))\n";
    // With `-c` the arguments start at sys.argv[1]: first the tools folder, put at the front of
    // the import path, then the list of trees.
    ChildResult r = run_child({ondrel_python_path, "-c", driver, std::string(ondrel_source_dir) + "/tools", d.file("trees.txt")},
                              {}, 100);
    // Concerns the driver, not the cases: a refused tree does not change this code. If it is not 0
    // the driver stopped early and the result files of later trees are missing.
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // Starts the count anew so that each case meets the folder it was written to.
    k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = "c" + std::to_string(k++);
        // The code was stored as text, hence the comparison with "0".
        EXPECT_NE(d.read_text(root + "/code.txt"), "0");
        const std::string err = d.read_text(root + "/err.txt");
        EXPECT_TRUE(has(err, c.message)) << err;
    }
}

// System-function names come from the runtime's registrations: the NID of the name, or the one
// given with it.
TEST(GenDispatch, SystemFunctionNamesCarryTheirNids) {
    // Uses the fourth way in, the runtime text, which goes to the generator as its own list and
    // not as part of the game sources.
    TempDir d;
    // Four ways of registering: by name only, with a NID constant defined above, with the number
    // in the call, and as a row of a table. In the first the number must be worked out from the
    // name, and in the second the constant has to be looked up in the same text.
    const std::string runtime =
        "constexpr u32 NID_LANG = 0x36AA6E91u;\n"
        "void r() {\n"
        "    hle_register_name(\"sceKernelCreateThread\", create);\n"
        "    hle_register(NID_LANG, \"sceImposeGetLanguageMode\", lang);\n"
        "    hle_register(0x682A619Bu, \"sceMpegInit\", init);\n"
        "}\n"
        "const Row rows[] = {{0x39AF39A6, \"sceNetInit\", sceNetInit}};\n";
    // The game source is empty, so whatever sys.h holds here comes from the runtime text.
    ASSERT_EQ(generate(d, {{"game/x/x.cpp", ""}}, runtime).code, 0);
    const std::string sys = d.read_text("out/game/sys.h");
    // The source gives no number for this name, so the generator must have computed it.
    EXPECT_TRUE(has(sys, "sceKernelCreateThread = 0x446D8DE6u,"));
    EXPECT_TRUE(has(sys, "sceImposeGetLanguageMode = 0x36AA6E91u,"));
    EXPECT_TRUE(has(sys, "sceNetInit = 0x39AF39A6u,"));
    EXPECT_TRUE(has(sys, "sceMpegInit = 0x682A619Bu,"));
}

// The functions the image reaches by address whose entry is still unknown, and the callees that
// stand in for parts not built yet: printed so the gaps stay visible in every test run.
TEST(GenDispatch, ListUnknownEntries) {
    // From here on the tables linked into this test program are read, those generated from the
    // real sources, not ones from a small tree.
    std::printf("translated functions with unknown guest entry: %u\n", guest_unknown_entry_count);
    for (u32 i = 0; i < guest_unknown_entry_count; ++i)
        std::printf("  %s (reached at %08X)\n", guest_unknown_entries[i].name, guest_unknown_entries[i].addr);
    // States that the test passes by running. The count is expected to change as entries become
    // known, so it is printed and not compared.
    SUCCEED();
}

// The constants of the image whose value is not known yet: reading one is fatal.
TEST(GenDispatch, ListUnknownConstants) {
    std::printf("image constants whose value is not known: %u\n", guest_unknown_constant_count);
    for (u32 i = 0; i < guest_unknown_constant_count; ++i) std::printf("  %s\n", guest_unknown_constants[i]);
    // The array is one longer than the count and ends in nullptr, so code may walk it without
    // knowing the count. This also shows that count and array belong together.
    EXPECT_EQ(guest_unknown_constants[guest_unknown_constant_count], nullptr);
}

// Built functions nothing reaches yet (no caller, no table slot, no known entry): each waits for its
// caller to be built or its address to be found.
TEST(GenDispatch, ListUnreachedFunctions) {
    std::printf("built functions nothing reaches: %u\n", guest_unreached_function_count);
    for (u32 i = 0; i < guest_unreached_function_count; ++i) std::printf("  %s\n", guest_unreached_functions[i]);
    // The same rule as for the constants: one element more than the count, which is nullptr.
    EXPECT_EQ(guest_unreached_functions[guest_unreached_function_count], nullptr);
}

TEST(GenDispatch, ListPlaceholders) {
    std::printf("placeholders (not built yet): %u\n", guest_placeholder_count);
    for (u32 i = 0; i < guest_placeholder_count; ++i) {
        const GuestPlaceholder& p = guest_placeholders[i];
        // An address in the block of reserved code addresses is not a place in the image but the
        // one given to a placeholder whose row has `-` as its entry. The end of the block is not
        // part of it.
        if (p.addr >= RESERVED_CODE_START && p.addr < RESERVED_CODE_END)
            std::printf("  %s (entry not known, reached at %08X)\n", p.name, p.addr);
        else
            std::printf("  %s at %08X\n", p.name, p.addr);
    }
    // Rows here are structures, so the end is marked by one whose name is null.
    EXPECT_EQ(guest_placeholders[guest_placeholder_count].name, nullptr);
}

// A rule that reads a call's float argument through the operation that makes it, as a constant's
// rule and as a clause of a row of the image's data, and one that reads what the call that
// answered an argument was handed: their rows carry the operation, the argument registers and the
// call; a form given the wrong kind of register or row fails the build.
TEST(GenDispatch, RulesThroughTheCodeThatMakesAnArgument) {
    // `k_made` and `k_ans` are constants and go to the constants' rule table, while `k_place` is a
    // row of the image's data, whose clause goes to the other table in a shorter form.
    TempDir d;
    const char* const list =
        "callee_b  0x08810100  callee\n"
        "k_made    -  data:f32  = ?   @ operand f mul.s into callee_b 2 f13\n"
        "k_ans     -  data:u32  = ?   @ arg f callee_b 1 a0 from a1 addr\n"
        "k_place   -  data:f32 image   @ operand f mul.s into callee_b -1 f12\n";
    GenResult g = generate(d, {{"game/a/entries.list", list}, {"game/a/f.cpp", "GUEST_FUNCTION(f, 0x08810000) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string t = d.read_text("out/game_dispatch.cpp");
    // In `k_made` 45 is f13 and 2 the number of the call, with the operation beside them. In
    // `k_ans` 4 is a0, the argument looked at, and the final 5 is a1, the register read at the
    // call that answered it. `k_place` keeps its call number as -1 and has f12 as 44.
    for (const char* row :
         {"{\"k_made\", entry::k_made.addr, ImageValueType::f32_, false, \"operand f mul.s into callee_b 2 f13\", ImageRuleKind::made, "
          "\"f\", 0x08810000u, 45, 0, \"callee_b\", 0x08810100u, 2, (u8)mips::Op::mul_s, false, false},",
          "{\"k_ans\", entry::k_ans.addr, ImageValueType::u32_, true, \"arg f callee_b 1 a0 from a1 addr\", ImageRuleKind::answer, "
          "\"f\", 0x08810000u, 4, 0, \"callee_b\", 0x08810100u, 1, (u8)mips::Op::other, false, false, 0, 0, 0x00000000u, false, "
          "false, 0u, 5},",
          "{ImageGlobalForm::made, \"f\", 0x08810000u, \"callee_b\", 0x08810100u, -1, 44, 0, 0, 0u, (u8)mips::Op::mul_s},"})
        EXPECT_TRUE(has(t, row)) << row << "\n" << t;
    // The wrong rows change one part each: a type that does not suit the form, a general register
    // where a float one belongs or the reverse, an operation that does not exist, another word for
    // `into`, or an unknown routine. The last row shows that a clause of the image's data answers
    // an unknown routine with `is none of`, where a constant's rule names it.
    struct Bad {
        const char* row;
        const char* message;
    } bad[] = {
        {"k - data:u32 = ? @ operand f mul.s into f 1 f12\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s into f 1 a0\n", "is none of"},
        {"k - data:f32 = ? @ operand f pow.s into f 1 f12\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s onto f 1 f12\n", "is none of"},
        {"k - data:f32 = ? @ operand f mul.s into nowhere 1 f12\n", "names nowhere, which is no routine"},
        {"k - data:f32 = ? @ arg f f 1 a0 from a0\n", "is none of"},
        {"k - data:u32 = ? @ arg f f 1 a0 from f12\n", "is none of"},
        {"k - data:u32 = ? @ arg f f 1 f12 from a0\n", "is none of"},
        {"k - data:u32 = ? @ arg f nowhere 1 a0 from a0\n", "names nowhere, which is no routine"},
        {"k - data:f32 image @ operand f mul.s into f 1 a0\n", "is none of"},
        {"k - data:f32 image @ operand f mul.s into nowhere 1 f12\n", "is none of"},
    };
    for (const Bad& b : bad) {
        // Again a new folder for each row, with `f` as the only routine that exists.
        TempDir e;
        GenResult r = generate(e, {{"game/a/entries.list", b.row}, {"game/a/f.cpp", "GUEST_FUNCTION(f, 0x08810000) {}\n"}});
        EXPECT_NE(r.code, 0) << b.row;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << b.row << r.err;
    }
}

}  // namespace
}  // namespace tools_gen_dispatch_test

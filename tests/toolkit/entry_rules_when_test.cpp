// The entry rule that finds a handler by the word its caller compares (`when CALLER WORD [after
// CALLEE]`), over a chunk dispatcher of real compiler output (tests/toolkit/tag_dispatch/dispatch.c,
// built by clang and by GCC, its bytes remade by make_bytes.sh; the test runs on each build) at
// chunk_dispatch's entry, and variants of it that differ in one point; and the game's own rules over a dispatcher of every tag of the resource files
// (tag_dispatch/chunk_tags.c, remade by make_chunk_tags.sh), as it is and with one point changed.
// The same C built for the host tells which handler each tag reaches: that is what the rule must
// find, or it must find nothing. One process per test: each loads its own image.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/runtime_link.h"
#include "game/resources/anim/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/entries.h"
#include "game/resources/sound/entries.h"
#include "game/resources/world/entries.h"
#include "game/toolkit/entry_rules.h"
#include "game/toolkit/image_rules.h"
#include "game/platform/runtime_link.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"

namespace toolkit_entry_rules_when_test {
namespace {
namespace clang_build {
#include "tests/toolkit/tag_dispatch/dispatch_bytes.inc"
}
namespace gcc_build {
#include "tests/toolkit/tag_dispatch/dispatch_bytes_gcc.inc"
}
namespace clang_tags {
#include "tests/toolkit/tag_dispatch/chunk_tags_bytes.inc"
}
namespace gcc_tags {
#include "tests/toolkit/tag_dispatch/chunk_tags_bytes_gcc.inc"
}

// One compiler's build of dispatch.c: its text and where its routines sit.
struct Dispatch {
    const char* name;
    u32 text_at;
    const u32* text;
    u32 words;
    u32 rodata_at;
    const u32* rodata;
    u32 rodata_words;
    u32 tag_dispatch, twice_dispatch, after_dispatch, branch_dispatch, length_dispatch, calls_dispatch, alias_dispatch, table_dispatch,
        copy_dispatch, likely_dispatch;
    u32 handler[14];  // by the id each handler notes (0: none)
};
#define DISPATCH(name, ns)                                                                                                   \
    Dispatch {                                                                                                               \
        name, ns::DISPATCH_TEXT_AT, ns::DISPATCH_TEXT, (u32)std::size(ns::DISPATCH_TEXT), ns::DISPATCH_RODATA_AT,           \
            ns::DISPATCH_RODATA, (u32)std::size(ns::DISPATCH_RODATA), ns::DISPATCH_AT_tag_dispatch,                           \
            ns::DISPATCH_AT_twice_dispatch, ns::DISPATCH_AT_after_dispatch, ns::DISPATCH_AT_branch_dispatch,                  \
            ns::DISPATCH_AT_length_dispatch, ns::DISPATCH_AT_calls_dispatch, ns::DISPATCH_AT_alias_dispatch,                  \
            ns::DISPATCH_AT_table_dispatch, ns::DISPATCH_AT_copy_dispatch, ns::DISPATCH_AT_likely_dispatch,                  \
        {                                                                                                                    \
            0, ns::DISPATCH_AT_fnfo_handler, ns::DISPATCH_AT_rscf_handler, ns::DISPATCH_AT_padd_handler,                     \
                ns::DISPATCH_AT_shap_handler, ns::DISPATCH_AT_fxet_handler, ns::DISPATCH_AT_htxt_handler,                     \
                ns::DISPATCH_AT_ltxt_handler, ns::DISPATCH_AT_twice_handler, ns::DISPATCH_AT_after_handler,                   \
                ns::DISPATCH_AT_known_entry_handler,                                                                          \
                ns::DISPATCH_AT_branch_handler, ns::DISPATCH_AT_length_handler, ns::DISPATCH_AT_dlln_handler                  \
        }                                                                                                                    \
    }
const Dispatch DISPATCHES[] = {DISPATCH("Clang", clang_build), DISPATCH("Gcc", gcc_build)};
#undef DISPATCH
void PrintTo(const Dispatch& d, std::ostream* os) { *os << d.name; }

// The dispatcher built for the host: the chunk operations give the tag the test asks for, and
// each handler's note says which one ran.
namespace host {
unsigned current_chunk_tag;
int (*unknown_chunk_hook)(unsigned* buf, struct stream* s);
const char file_stream_ops[4] = {};
unsigned wanted_tag;
int noted;  // the id the last handler passed to note, 0 for none
int chunk_read_tag(struct stream*, unsigned* buf) {
    std::memset(buf, 0, 128 * sizeof(unsigned));
    buf[0] = wanted_tag;
    buf[1] = 16;
    return 1;
}
int chunk_read_payload(struct stream*, unsigned*, unsigned) { return 1; }
int chunk_skip(struct stream*) { return 1; }
void note(int which, unsigned, int) {
    if (which != 0) noted = which;
}
void stream_dtor(struct file_stream*);
#include "tests/toolkit/tag_dispatch/dispatch.c"
void stream_dtor(struct file_stream*) {}
int handle_of(struct stream*) { return 7; }

// The handler (by its address in the build `d` of the test image) that `dispatch` calls for `tag`,
// or 0.
u32 handler_for(const Dispatch& d, int (*dispatch)(struct stream*), unsigned tag) {
    stream_ops ops{};
    ops.slot[7] = &handle_of;
    stream s{&ops, 0};
    wanted_tag = tag, noted = 0;
    dispatch(&s);
    return d.handler[noted];
}
}  // namespace host

constexpr u32 tag(const char (&t)[5]) { return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24; }

// The dispatcher of every tag, built for the host: each handler notes its own tag word.
namespace tags {
unsigned current_chunk_tag;
int (*unknown_chunk_hook)(unsigned* buf, struct stream* s);
const char file_stream_ops[4] = {};
unsigned wanted_tag;
unsigned noted;  // the tag word of the last handler that ran, 0 for none
int chunk_read_tag(struct stream*, unsigned* buf) {
    std::memset(buf, 0, 128 * sizeof(unsigned));
    buf[0] = wanted_tag;
    buf[1] = 16;
    return 1;
}
int chunk_read_payload(struct stream*, unsigned*, unsigned) { return 1; }
int chunk_skip(struct stream*) { return 1; }
void note(unsigned which, unsigned, int) {
    if (which != 0) noted = which;
}
void stream_dtor(struct file_stream*);
#undef HANDLER  // dispatch.c's
#include "tests/toolkit/tag_dispatch/chunk_tags.c"
void stream_dtor(struct file_stream*) {}
int handle_of(struct stream*) { return 7; }

// One compiler's three builds of chunk_tags.c (as it is, and the two variants), and where each
// handler sits in the build as it is.
struct TagAt {
    unsigned tag;
    u32 at;
};
struct Build {
    const char* name;
    u32 at;  // every build's text starts at chunk_dispatch's entry
    const u32* text[4];
    u32 words[4];
    u32 rodata_at;
    const u32* rodata[4];
    u32 rodata_words[4];
    TagAt handlers[72];
    TagAt table_handlers[72];  // in the table build
};
#define HANDLER_AT_CLANG(name, a, b, c, d, n) {TAG(a, b, c, d), clang_tags::CHUNK_TAGS_AT_on_##name},
#define HANDLER_AT_GCC(name, a, b, c, d, n) {TAG(a, b, c, d), gcc_tags::CHUNK_TAGS_AT_on_##name},
#define HANDLER_AT_CLANG_TABLE(name, a, b, c, d, n) {TAG(a, b, c, d), clang_tags::CHUNK_TABLE_AT_on_##name},
#define HANDLER_AT_GCC_TABLE(name, a, b, c, d, n) {TAG(a, b, c, d), gcc_tags::CHUNK_TABLE_AT_on_##name},
#define BUILD(name, ns, X, XT)                                                                                           \
    Build {                                                                                                              \
        name, ns::CHUNK_TAGS_TEXT_AT,                                                                                    \
            {ns::CHUNK_TAGS_TEXT, ns::CHUNK_ONE_POINT_TEXT, ns::CHUNK_LENGTH_WORD_TEXT, ns::CHUNK_TABLE_TEXT},              \
            {(u32)std::size(ns::CHUNK_TAGS_TEXT), (u32)std::size(ns::CHUNK_ONE_POINT_TEXT),                               \
             (u32)std::size(ns::CHUNK_LENGTH_WORD_TEXT), (u32)std::size(ns::CHUNK_TABLE_TEXT)},                           \
            ns::CHUNK_TAGS_RODATA_AT,                                                                                    \
            {ns::CHUNK_TAGS_RODATA, ns::CHUNK_ONE_POINT_RODATA, ns::CHUNK_LENGTH_WORD_RODATA, ns::CHUNK_TABLE_RODATA},      \
            {(u32)std::size(ns::CHUNK_TAGS_RODATA), (u32)std::size(ns::CHUNK_ONE_POINT_RODATA),                           \
             (u32)std::size(ns::CHUNK_LENGTH_WORD_RODATA), (u32)std::size(ns::CHUNK_TABLE_RODATA)},                       \
        {                                                                                                                \
            CHUNK_HANDLED(X) { TAG('D', 'L', 'L', 'N'), ns::CHUNK_TAGS_AT_on_DLLN }                                      \
        }, {                                                                                                             \
            CHUNK_HANDLED(XT) { TAG('D', 'L', 'L', 'N'), ns::CHUNK_TABLE_AT_on_DLLN }                                    \
        }                                                                                                                \
    }
const Build BUILDS[] = {BUILD("Clang", clang_tags, HANDLER_AT_CLANG, HANDLER_AT_CLANG_TABLE),
                        BUILD("Gcc", gcc_tags, HANDLER_AT_GCC, HANDLER_AT_GCC_TABLE)};
#undef BUILD
#undef HANDLER_AT_CLANG
#undef HANDLER_AT_GCC
#undef HANDLER_AT_CLANG_TABLE
#undef HANDLER_AT_GCC_TABLE
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// The handler (by its address in the build `b` of chunk_tags.c as it is) that the dispatcher
// calls for `tag`, or 0.
u32 handler_for(const Build& b, unsigned tag, bool table_build = false) {
    stream_ops ops{};
    ops.slot[7] = &handle_of;
    stream s{&ops, 0};
    wanted_tag = tag, noted = 0;
    chunk_dispatch(&s);
    if (noted != 0 && noted != tag) return 0;  // another tag's handler ran
    for (const TagAt& h : table_build ? b.table_handlers : b.handlers)
        if (h.tag == noted) return h.at;
    return 0;
}
}  // namespace tags

// An image whose text is `words` at `at` (chunk_dispatch's entry), its code read by the rules,
// and whose .rodata (the tables of case labels) is `rodata` at `rodata_at`.
void load_text(const TempDir& dir, u32 at, const u32* words, u32 n, u32 rodata_at, const u32* rodata, u32 rn) {
    EbootBuilder b;
    b.add_words_section(".text", at, at + 4 * n, {{at, words, n}});
    b.add_words_section(".rodata", rodata_at, rodata_at + 4 * rn, {{rodata_at, rodata, rn}});
    b.write(dir.file("EBOOT.BIN"));
    ASSERT_EQ(load_eboot(dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
    image_code_prepare();
}

// Build k of chunk_tags.c (as it is, the two variants, the table build).
void load_build(const TempDir& dir, const tags::Build& b, u32 k) {
    load_text(dir, b.at, b.text[k], b.words[k], b.rodata_at, b.rodata[k], b.rodata_words[k]);
}

class EntryRuleWhen : public GuestFixture, public ::testing::WithParamInterface<Dispatch> {
protected:
    TempDir dir;
    void SetUp() override {
        GuestFixture::SetUp();
        load_text(dir, GetParam().text_at, GetParam().text, GetParam().words, GetParam().rodata_at, GetParam().rodata,
                  GetParam().rodata_words);
    }
};

INSTANTIATE_TEST_SUITE_P(Compilers, EntryRuleWhen, ::testing::ValuesIn(DISPATCHES),
                         [](const ::testing::TestParamInfo<Dispatch>& d) { return std::string(d.param.name); });

// Over the dispatcher of every tag: the image is loaded by each test, which runs the real
// start-up step over it.
class EntryRuleWhenEveryTag : public GuestFixture, public ::testing::WithParamInterface<tags::Build> {
protected:
    TempDir dir;
    // Each of the game's `when` rules of chunk_dispatch, by its index in the game's table.
    static std::vector<u32> chunk_rules() {
        std::vector<u32> out;
        for (u32 i = 0; i < guest_entry_rule_count; ++i) {
            const GuestEntryRule& r = guest_entry_rules[i];
            if (r.kind == EntryRuleKind::when && std::strcmp(r.sites[0].name, "chunk_dispatch") == 0) out.push_back(i);
        }
        return out;
    }
};

GuestEntry caller(u32 addr) { return GuestEntry{addr, nullptr, false}; }

// Each rule of a caller's table, with what it must find: the handler the host's run of the same
// C calls for the word (where `refused` is null), or nothing, with a reason that says why.
struct Case {
    u32 word;
    bool after_read;  // `after chunk_read_payload`
    GuestFn fn;
    const char* refused;
    const char* refused_gcc = nullptr;  // where GCC's shape refuses for another reason
    bool before_dtor = false;           // `before stream_dtor`
};
struct Group {
    const char* what;
    u32 at;
    int (*host_dispatch)(host::stream*);
    std::vector<Case> cases;
};

TEST_P(EntryRuleWhen, FindsEachTagsHandlerOnItsEqualWayAndRefusesEveryOtherShape) {
    const Dispatch& d = GetParam();
    const Group groups[] = {
        {"the image's shape",
         d.tag_dispatch,
         &host::tag_dispatch,
         {
             {tag("FNFO"), true, &file_info_chunk_load, nullptr},
             {tag("RSCF"), true, &model_resource_chunk_load, nullptr},
             {tag("PADD"), true, &padding_chunk_load, nullptr},
             {tag("SHAP"), true, &model_def_chunk_load, nullptr},
             {tag("FXET"), true, &effect_def_chunk_handler, nullptr},
             // Two words that share their upper half, built from one lui.
             {tag("HTXT"), true, &text_table_chunk_load, nullptr},
             {tag("LTXT"), true, &localized_text_chunk_load, nullptr},
             // The fresh stream's words are stored between the read and the handler's call, and
             // the stream is destroyed after it: `before stream_dtor` names that call, and the
             // handler's is the one right before it.
             {tag("DLLN"), true, &sound_line_chunk_load, nullptr, nullptr, true},
             // Without `before`, the destructor's call is one more call after the found one.
             {tag("DLLN"), true, &gisn_chunk_load, "calls again at"},
             // A way that calls no destructor after its handler: it joins the others first.
             {tag("FNFO"), true, &hanm_chunk_load, "meets another way at", nullptr, true},
             // Read and passed over: the way joins the others with no call after the read.
             {tag("ENTT"), true, &font_chunk_load, "meets another way at"},
             // Without `after` the way's first call is the read itself, and the handler's call
             // follows it: it is not the way's last.
             {tag("SHAP"), false, &fog_chunk_load, "calls again at"},
             {tag("FONT"), true, &frag_chunk_load, "compares no register with 0x544E4F46"},
         }},
        {"a word compared at two places", d.twice_dispatch, &host::twice_dispatch,
         {
             // GCC threads the switch's compare into the first one: its one equal way calls the
             // note first.
             {tag("TWCE"), true, &file_info_chunk_load, "at two places", "calls 0x08A0C200 at"},
             // Its equal way runs into the code the other word's way reaches too.
             {tag("OKAY"), true, &model_resource_chunk_load, "meets another way at", "calls 0x08A0C200 at"},
         }},
        {"the handler called after the ways join", d.after_dispatch, &host::after_dispatch,
         {
             {tag("AFTR"), true, &file_info_chunk_load, "meets another way at"},
         }},
        {"a second branch before the handler's call", d.branch_dispatch, &host::branch_dispatch,
         {
             {tag("BRCH"), true, &file_info_chunk_load, "branches again at"},
             {tag("FINE"), true, &model_resource_chunk_load, nullptr},
         }},
        {"one word compared with the length word", d.length_dispatch, &host::length_dispatch,
         {
             {tag("FINE"), false, &file_info_chunk_load, "test words of different loads"},
             {tag("LENG"), false, &model_resource_chunk_load, "test words of different loads"},
         }},
        // The fixed part read before the compares, as the source has it: the equal ways call
        // the handlers first.
        {"the word asked alone, the read before the compares", d.calls_dispatch, &host::calls_dispatch,
         {
             {tag("FINE"), false, &file_info_chunk_load, nullptr},
             {tag("FINE"), true, &model_resource_chunk_load, "first, not 0x08842314"},
             // Without `after` too the handler's call must be the way's last: "TWOC" calls two.
             {tag("TWOC"), false, &padding_chunk_load, "calls again at"},
         }},
        // A switch of words one apart, dispatched through a table of case labels: a word's way
        // starts at the table's label at its index.
        {"a table of case labels", d.table_dispatch, &host::table_dispatch,
         {
             {tag("AXYZ"), true, &file_info_chunk_load, nullptr},
             {tag("BXYZ"), true, &model_resource_chunk_load, nullptr},
             {tag("CXYZ"), true, &padding_chunk_load, nullptr},
             {tag("GXYZ"), true, &effect_def_chunk_handler, nullptr},
             // Read and passed over: its label's way joins the others with no call after the read.
             {tag("DXYZ"), true, &model_def_chunk_load, "meets another way at"},
             // Two words index one label: it is no way of one word alone.
             {tag("EXYZ"), true, &text_table_chunk_load, "and for 0x5A595846"},
             // Past the table's bound, and compared nowhere.
             {tag("HXYZ"), true, &localized_text_chunk_load, "nor does its jump table at 0x08A00000 hold a case of it"},
         }},
        // The tag read through a copy of the pointer the caller hands (kept in a saved register
        // across the calls), and handed to a call before the compare.
        {"a tag read through a copied pointer", d.copy_dispatch,
         [](host::stream* s) {
             const unsigned hdr[1] = {host::wanted_tag};
             return host::copy_dispatch(hdr, s);
         },
         {
             {tag("COPY"), true, &file_info_chunk_load, nullptr},
         }},
        // The word compared is the chunk's tag only where the fixed part was read: GCC loads it in
        // a likely branch's delay slot, which runs on the taken way alone; on the other way the
        // register holds the caller's word, which may be any word.
        {"a tag loaded on one way only", d.likely_dispatch,
         [](host::stream* s) { return host::likely_dispatch(s, 0u); },
         {
             {tag("LIKY"), true, &file_info_chunk_load, "holds what the routine was entered with"},
         }},
        // The handler sits at the entry of a routine the game knows: the call before it (a note of
        // the chunk) is no handler, however the address after it is taken.
        {"a call between the read and a handler at a known entry", d.alias_dispatch, &host::alias_dispatch,
         {
             {tag("ALIA"), true, &file_info_chunk_load, "calls again at"},
             {tag("ALIA"), true, &model_resource_chunk_load, "calls 0x0883D954, not 0x08BA39B8,", nullptr, true},
         }},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.what);
        dispatch_bind_clear();
        const GuestEntry at = caller(g.at);
        const GuestEntryRuleSite site[] = {{"dispatcher", &at, 0}};
        const GuestEntryRuleSite read[] = {{"chunk_read_payload", &entry::chunk_read_payload, 0}};
        const GuestEntryRuleSite dtor[] = {{"stream_dtor", &entry::stream_dtor, 0}};
        std::vector<GuestEntryRule> rules;
        for (const Case& c : g.cases)
            rules.push_back(GuestEntryRule{"test_rule", c.fn, EntryRuleKind::when, "test", site, 1u, 0u, 0u, 0u, nullptr, 0u,
                                           c.after_read ? read : nullptr, 0, c.word, nullptr, 0, c.before_dtor ? dtor : nullptr});
        std::vector<EntryRuleOutcome> o;
        entry_rules_run(rules.data(), (u32)rules.size(), image_text_of_loaded_image(), o);
        for (size_t i = 0; i < g.cases.size(); ++i) {
            const Case& c = g.cases[i];
            SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.word), 4));
            if (c.refused == nullptr) {
                const u32 want = host::handler_for(d, g.host_dispatch, c.word);
                ASSERT_NE(want, 0u) << "the host's run calls a handler";
                EXPECT_TRUE(o[i].bound) << o[i].reason;
                EXPECT_EQ(o[i].addr, want);
                EXPECT_EQ(dispatch_lookup(want), c.fn);
            } else {
                const char* refused = c.refused_gcc && std::strcmp(d.name, "Gcc") == 0 ? c.refused_gcc : c.refused;
                EXPECT_FALSE(o[i].bound) << std::hex << o[i].addr;
                EXPECT_NE(o[i].reason.find(refused), std::string::npos) << o[i].reason;
            }
        }
    }
    // What the refusals leave: the host's run calls a handler for the word compared twice and for
    // the one whose handler follows the join, which the rule does not take.
    EXPECT_EQ(host::handler_for(d, &host::twice_dispatch, tag("TWCE")), d.handler[8]);
    EXPECT_EQ(host::handler_for(d, &host::after_dispatch, tag("AFTR")), d.handler[9]);
    EXPECT_EQ(host::handler_for(d, &host::tag_dispatch, tag("ENTT")), 0u);
    EXPECT_EQ(host::handler_for(d, &host::alias_dispatch, tag("ALIA")), d.handler[10]);
    EXPECT_EQ(host::handler_for(d, &host::table_dispatch, tag("EXYZ")), d.handler[4]);
}

// The game's own rules, run by the real start-up step over the dispatcher at chunk_dispatch's
// entry: each handler whose tag it compares is found where the host's run of the same C goes for
// that tag, and the image's call there now reaches our handler; a handler whose tag it does not
// compare keeps its reserved address, with the reason.
TEST_P(EntryRuleWhen, StartUpFindsTheGamesHandlersInTheDispatcher) {
    game_image_loaded();
    const struct {
        const char* tag;
        GuestFn fn;
    } found[] = {
        {"FNFO", &file_info_chunk_load},   {"RSCF", &model_resource_chunk_load},    {"PADD", &padding_chunk_load},
        {"SHAP", &model_def_chunk_load},   {"FXET", &effect_def_chunk_handler},     {"HTXT", &text_table_chunk_load},
        {"LTXT", &localized_text_chunk_load},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.tag);
        const u32 want = host::handler_for(GetParam(), &host::tag_dispatch, tag({f.tag[0], f.tag[1], f.tag[2], f.tag[3], 0}));
        ASSERT_NE(want, 0u);
        EXPECT_EQ(guest_found_entry(f.fn), want);
        EXPECT_EQ(dispatch_lookup(want), f.fn);
    }
    for (u32 i = 0; i < guest_entry_rule_count; ++i) {
        if (guest_entry_rules[i].fn != &font_chunk_load) continue;
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        EXPECT_FALSE(o.bound);
        EXPECT_NE(o.reason.find("chunk_dispatch: 0x0883C210 compares no register with 0x544E4F46"), std::string::npos) << o.reason;
    }
    EXPECT_EQ(guest_found_entry(&font_chunk_load), 0u);
}

// Every `when` rule the game declares for chunk_dispatch, run by the real start-up step over the
// dispatcher of every tag: its word is a tag with a handler, and the rule finds the handler the
// host's run of the same C calls for it, where the image's call now reaches our function.
TEST_P(EntryRuleWhenEveryTag, StartUpFindsEveryHandlerTheGameAsksOfTheDispatcher) {
    load_build(dir, GetParam(), 0);
    game_image_loaded();
    bool file_info_met = false;
    for (const u32 i : chunk_rules()) {
        const GuestEntryRule& r = guest_entry_rules[i];
        SCOPED_TRACE(r.function);
        file_info_met |= r.fn == &file_info_chunk_load;
        const u32 want = tags::handler_for(GetParam(), r.word);
        ASSERT_NE(want, 0u) << std::hex << r.word << " is no tag whose handler the dispatcher calls";
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        EXPECT_TRUE(o.bound) << o.reason;
        EXPECT_EQ(guest_found_entry(r.fn), want);
        EXPECT_EQ(dispatch_lookup(want), r.fn);
    }
    EXPECT_TRUE(file_info_met);
}

// The same over the dispatcher as clang builds it with jump tables allowed: "HTXT", "LTXT",
// "PTXT" and "TTXT" (4 apart) are looked up in a table of case labels, indexed by the word less
// "HTXT"'s; every rule still finds its handler. (GCC's build, jump tables allowed as in every
// build of it, is a tree of compares.)
TEST_P(EntryRuleWhenEveryTag, StartUpFindsEveryHandlerTheGameAsksOfTheDispatcherThroughItsJumpTable) {
    load_build(dir, GetParam(), 3);
    game_image_loaded();
    for (const u32 i : chunk_rules()) {
        const GuestEntryRule& r = guest_entry_rules[i];
        SCOPED_TRACE(r.function);
        const u32 want = tags::handler_for(GetParam(), r.word, true);
        ASSERT_NE(want, 0u);
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        EXPECT_TRUE(o.bound) << o.reason;
        EXPECT_EQ(guest_found_entry(r.fn), want);
    }
}

// The same rules over the dispatcher with one point changed: each rule refuses, saying why (the
// reason `reason` gives for its word), and its function keeps its reserved address.
void expect_every_rule_refused(const std::vector<u32>& rules, std::string (*reason)(u32 word)) {
    game_image_loaded();
    for (const u32 i : rules) {
        const GuestEntryRule& r = guest_entry_rules[i];
        SCOPED_TRACE(r.function);
        const EntryRuleOutcome& o = guest_entry_rule_outcome(i);
        EXPECT_FALSE(o.bound) << std::hex << o.addr;
        EXPECT_NE(o.reason.find(reason(r.word)), std::string::npos) << o.reason;
        EXPECT_EQ(guest_found_entry(r.fn), 0u);
    }
}

// Every tag's way differs in one point, by its word modulo 3: a second call before the handler,
// a branch before it, the handler called before the read.
TEST_P(EntryRuleWhenEveryTag, StartUpRefusesEveryRuleWhereEachTagsWayDiffersInOnePoint) {
    load_build(dir, GetParam(), 1);
    expect_every_rule_refused(chunk_rules(), [](u32 word) -> std::string {
        switch (word % 3) {
        case 0: return "calls again at";
        case 1: return "branches again at";
        default: return "first, not 0x08842314";
        }
    });
}

// "ATBL" is compared with the chunk's length word too: the words the rules ask of the dispatcher
// are no longer all compared with the word of one load.
TEST_P(EntryRuleWhenEveryTag, StartUpRefusesEveryRuleWhereOneTagIsComparedWithAnotherLoad) {
    load_build(dir, GetParam(), 2);
    expect_every_rule_refused(chunk_rules(), [](u32 word) -> std::string {
        return word == TAG('A', 'T', 'B', 'L') ? "compares 0x4C425441 at two places" : "test words of different loads";
    });
}
INSTANTIATE_TEST_SUITE_P(Compilers, EntryRuleWhenEveryTag, ::testing::ValuesIn(tags::BUILDS),
                         [](const ::testing::TestParamInfo<tags::Build>& b) { return std::string(b.param.name); });
}  // namespace
}  // namespace toolkit_entry_rules_when_test

// Which case a resource entry's kind selects, read from the image's own "RSCF" handler: the
// start-up finds the handler through the chunk dispatcher's compare of the tag and its table of
// case labels from its switch on the kind word, and our handler then binds each label by the
// routine its ways call. The image is real compiler output (tests/toolkit/jump_tables/rscf.c,
// remade by make_bytes.sh there, as clang and as GCC build it; every test runs on each), loaded as
// the loader loads a user's, and the entries go through the real file layer. Its kinds are numbered in an order of that file's own: 0 texture, 1 model,
// 2 none, 3 sound sample, 4 nested file, 5 sample links, 6 sample levels.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/platform/runtime_link.h"
#include "game/resources/display/entries.h"
#include "game/resources/sound/entries.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/hle.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/stub_table.h"

namespace resources_resource_entry_kinds_test {
namespace {
using namespace loader_test;
namespace clang_build {
#include "tests/toolkit/jump_tables/rscf_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
#include "tests/toolkit/jump_tables/rscf_gcc_bytes.inc"
}  // namespace gcc_build

// One compiler's bytes of rscf.c: its three builds' code, its tables and the handlers' entries.
struct Build {
    const char* compiler;  // the instance's name
    u32 text_at, rodata_at;
    const u32 *text, *two_text, *args_text;
    u32 text_words;
    const u32* rodata;
    u32 rodata_words;
    u32 rscf_handler, two_calls_handler, swapped_args_handler;
};
#define ENTRY_KINDS_BUILD(ns, compiler)                                                                                \
    Build {                                                                                                           \
        compiler, ns::RSCF_TEXT_AT, ns::RSCF_RODATA_AT, ns::RSCF_TEXT, ns::RSCF_TWO_TEXT, ns::RSCF_ARGS_TEXT,          \
            (u32)std::size(ns::RSCF_TEXT), ns::RSCF_RODATA, (u32)std::size(ns::RSCF_RODATA), ns::RSCF_AT_rscf_handler, \
            ns::RSCF_AT_two_calls_handler, ns::RSCF_AT_swapped_args_handler                                           \
    }
const Build CLANG = ENTRY_KINDS_BUILD(clang_build, "Clang");
const Build GCC = ENTRY_KINDS_BUILD(gcc_build, "Gcc");
#undef ENTRY_KINDS_BUILD
static_assert(std::size(clang_build::RSCF_TWO_TEXT) == std::size(clang_build::RSCF_TEXT) &&
              std::size(gcc_build::RSCF_TWO_TEXT) == std::size(gcc_build::RSCF_TEXT) &&
              std::size(clang_build::RSCF_ARGS_TEXT) == std::size(clang_build::RSCF_TEXT) &&
              std::size(gcc_build::RSCF_ARGS_TEXT) == std::size(gcc_build::RSCF_TEXT));

class ResourceEntryKinds : public ResourceLoaderFixture, public ::testing::WithParamInterface<const Build*> {
protected:
    const Build& B = *GetParam();
    // The image of the handler (the dispatcher calling `text`'s "RSCF" handler), loaded with the
    // system functions installed before kept imported, then the start-up step over it.
    void image_start(const u32* text) {
        EbootBuilder b;
        const u32 words = B.text_words, n = B.rodata_words;
        b.add_words_section(".text", B.text_at, B.text_at + 4 * words, {{B.text_at, text, words}});
        b.add_words_section(".rodata", B.rodata_at, B.rodata_at + 4 * n, {{B.rodata_at, B.rodata, n}});
        const TempDir image_dir;
        b.write(image_dir.file("EBOOT.BIN"));
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        ASSERT_EQ(load_eboot(image_dir.file("EBOOT.BIN").c_str()), 0) << load_eboot_problem();
        install_stubs(rows);
        hle_resolve_stubs();
        image_code_prepare();
        game_image_loaded();
        // The routine the image's cases call to tell which of them ran lies outside its bytes
        // (make_bytes.sh puts it there): what it was handed is kept.
        g_notes.clear();
        register_double(NOTE_AT, [](CpuContext& c, u32) { g_notes.push_back({c.a0(), c.a1()}); });
    }

    // What our handler makes of an entry of each kind 0 to 6, named "entry K" in the file, its
    // model sub-kind 8 (a model the loader passes over) and no data behind its name:
    // the stop where it stops, else the result, with the name it read either way.
    struct Outcome {
        std::string stop, name;
        u32 result = 0;
    };
    static std::vector<Outcome> g_out;
    static constexpr u32 NOTE_AT = 0x08A0C200u;
    struct Note {
        u32 which, value;
    };
    static std::vector<Note> g_notes;
    std::vector<Outcome> run_kinds() {
        Bytes names;
        for (u32 kind = 0; kind < 7; ++kind) names.str("entry " + std::to_string(kind));
        serve({{"E.BIN", names.b}});
        g_out.clear();
        run_main([](CpuContext& ctx, u32) {
            boot(ctx);
            const u32 h = gcall<entry::file_open>(ctx, path_at("E.BIN", 0));
            const u32 header = 0x08A40400u;
            for (u32 kind = 0; kind < 7; ++kind) {
                const u32 words[] = {chunk_tag("RSCF"), 28 + 12, 0, 0, kind, 8, 0};
                for (u32 i = 0; i < 7; ++i) wr32(header + 4 * i, words[i]);
                wr8(entry::string_buffer, 0);
                Outcome o;
                ctx.v0() = 0xBAD;
                o.stop = fatal_message_of([&] { gcall<entry::model_resource_chunk_load>(ctx, header, h); });
                o.result = ctx.v0();
                for (u32 a = entry::string_buffer; rd8(a) != 0; ++a) o.name.push_back((char)rd8(a));
                g_out.push_back(o);
            }
            gcall<entry::file_close>(ctx, h);
        });
        return g_out;
    }

    // Payload bytes in file order.
    struct Bytes {
        std::vector<u8> b;
        Bytes& str(const std::string& s) {
            for (u32 i = 0; i < ((u32)s.size() + 4) / 4 * 4; ++i) b.push_back(i < s.size() ? (u8)s[i] : 0);
            return *this;
        }
    };
};
std::vector<ResourceEntryKinds::Outcome> ResourceEntryKinds::g_out;
std::vector<ResourceEntryKinds::Note> ResourceEntryKinds::g_notes;

const char* const KIND_STOP = "resource entry: kind ";

// The table is the handler's; the kinds whose case calls the model loader, loads a nested file or
// does nothing are taken so (the model passed over, the nested file's path asked of the image,
// nothing done). The texture's and the sound sample's cases call routines no entry of this image
// names, each handed the words its routine takes: they are taken so too (a texture with no data
// does nothing and answers 1; the sound system, with no registry, takes no sample and answers 0).
// The two cases that hand a routine of unknown entry the fixed part and the handle (the sample
// lists') are the image's own: the image's handler loads those entries, reading the name itself
// and calling its routine, whose answer it hands back.
TEST_P(ResourceEntryKinds, TheHandlersSwitchDecidesEachKindsCase) {
    image_start(B.text);
    ASSERT_EQ(guest_found_entry(&model_resource_chunk_load), B.rscf_handler);
    ASSERT_TRUE(entry::rscf_kind_case_labels.known());
    EXPECT_EQ(u32{entry::rscf_kind_case_labels}, B.rodata_at);
    const std::vector<Outcome> o = run_kinds();
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(o.size(), 7u);
    for (u32 kind = 0; kind < 7; ++kind) EXPECT_EQ(o[kind].name, "entry " + std::to_string(kind)) << kind;
    EXPECT_EQ(o[1].stop, "");
    EXPECT_EQ(o[1].result, 1u) << "the model loader passes over sub-kind 8 and reports success";
    EXPECT_EQ(o[2].stop, "");
    EXPECT_EQ(o[2].result, 0u) << "the case that does nothing answers 0";
    EXPECT_NE(o[4].stop.find("nested_file_path_format"), std::string::npos) << "the nested file's case: " << o[4].stop;
    EXPECT_EQ(o[0].stop, "");
    EXPECT_EQ(o[0].result, 1u) << "the texture's case answers 1";
    EXPECT_EQ(o[3].stop, "");
    EXPECT_EQ(o[3].result, 0u) << "the sound sample's case answers what the sound system does";
    for (const u32 kind : {5u, 6u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(o[kind].stop, "");
        EXPECT_EQ(o[kind].result, 1u) << "the image's routine answers 1";
    }
    // The texture's case (no data) calls nothing; the sound sample's routine is ours (its entry is
    // not the image's); the image's sample links and sample levels routines each ran once.
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].which, 4u) << "kind 5: the sample links";
    EXPECT_EQ(g_notes[1].which, 3u) << "kind 6: the sample levels";
}

// The same handler's switch where the texture's case hands its routine the format word and the
// flag word the other way round, and the sound sample's case hands the version for the slot: each
// call then fits no case routine's arguments, and both kinds stop.
TEST_P(ResourceEntryKinds, ACaseRoutineHandedAnotherWordIsNoCase) {
    image_start(B.args_text);
    ASSERT_EQ(guest_found_entry(&model_resource_chunk_load), B.swapped_args_handler);
    const std::vector<Outcome> o = run_kinds();
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(o.size(), 7u);
    EXPECT_EQ(o[1].stop, "");
    EXPECT_EQ(o[2].stop, "");
    for (const u32 kind : {0u, 3u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(o[kind].stop.rfind(KIND_STOP + std::to_string(kind), 0), 0u) << o[kind].stop;
        EXPECT_NE(o[kind].stop.find("a routine whose entry is not known, which may be one of texture_entry_load, sound_sample_load"),
                  std::string::npos)
            << o[kind].stop;
    }
}

// The same handler's switch where the model kind's case also loads a nested file: that kind
// binds to neither and stops saying so; the others are read as before.
TEST_P(ResourceEntryKinds, ACaseThatCallsTwoCaseRoutinesIsNoCase) {
    image_start(B.two_text);
    ASSERT_EQ(guest_found_entry(&model_resource_chunk_load), B.two_calls_handler);
    EXPECT_EQ(u32{entry::rscf_kind_case_labels}, B.rodata_at + 28);
    const std::vector<Outcome> o = run_kinds();
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(o.size(), 7u);
    EXPECT_EQ(o[1].stop.rfind(KIND_STOP + std::string("1"), 0), 0u) << o[1].stop;
    EXPECT_NE(o[1].stop.find("its ways call both model_resource_load and resource_file_load"), std::string::npos) << o[1].stop;
    EXPECT_EQ(o[2].stop, "");
    EXPECT_EQ(o[2].result, 0u);
    EXPECT_NE(o[4].stop.find("nested_file_path_format"), std::string::npos) << o[4].stop;
}
INSTANTIATE_TEST_SUITE_P(Compilers, ResourceEntryKinds, ::testing::Values(&CLANG, &GCC),
                         [](const ::testing::TestParamInfo<const Build*>& p) { return std::string(p.param->compiler); });
}  // namespace
}  // namespace resources_resource_entry_kinds_test

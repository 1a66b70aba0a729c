#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "runtime/core/dispatch.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/eboot_builder.h"

namespace {
struct GenResult {
    int code;
    std::string err;
    std::string table;
    std::string header;
};

GenResult generate(const TempDir& d, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string list;
    for (const auto& [name, text] : files) {
        d.write_text(name, text);
        list += d.file(name) + "\n";
    }
    d.write_text("sources.txt", list);
    ChildResult r = run_child({ondrel_python_path, std::string(ondrel_source_dir) + "/tools/gen_dispatch.py", "--sources",
                               d.file("sources.txt"), "--table", d.file("table.cpp"), "--header", d.file("protos.h")},
                              {}, 60);
    return {r.exit_code, r.stderr_text, d.read_text("table.cpp"), d.read_text("protos.h")};
}
}  // namespace

TEST(GenDispatch, SortedRowsPerLabelAliasesAndUnknownEntries) {
    TempDir d;
    GenResult g = generate(d, {{"a.cpp",
                                "GUEST_FUNCTION(zeta, 0x08900000) {}\n"
                                "GUEST_FUNCTION(alpha, 0x08810010, 0x08810000) {}\n"
                                "GUEST_ENTRY_ALIAS(zeta, 0x08850000);\n"},
                               {"b.cpp", "GUEST_FUNCTION_ENTRY_UNKNOWN(lost_callback) {}\n"}});
    ASSERT_EQ(g.code, 0) << g.err;
    const auto p0 = g.table.find("{0x08810000u, &alpha}"), p1 = g.table.find("{0x08810010u, &alpha}"),
               p2 = g.table.find("{0x08850000u, &zeta}"), p3 = g.table.find("{0x08900000u, &zeta}");
    ASSERT_NE(p0, std::string::npos);
    EXPECT_LT(p0, p1);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_NE(g.table.find("game_dispatch_count = 4u"), std::string::npos);
    EXPECT_NE(g.table.find("\"lost_callback\""), std::string::npos);
    EXPECT_NE(g.header.find("void lost_callback(CpuContext& ctx, u32 entry);"), std::string::npos);
    EXPECT_NE(g.header.find("void alpha(CpuContext& ctx, u32 entry);"), std::string::npos);
}

TEST(GenDispatch, BadDeclarationsFailTheBuild) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    } cases[] = {
        {"duplicate address", "GUEST_FUNCTION(a, 0x08810000) {}\nGUEST_FUNCTION(b, 0x08810000) {}\n", "already used"},
        {"below the image", "GUEST_FUNCTION(a, 0x08000000) {}\n", "outside the image"},
        {"past the image end", "GUEST_FUNCTION(a, 0x08DE9914) {}\n", "outside the image"},
        {"misaligned", "GUEST_FUNCTION(a, 0x08810002) {}\n", "misaligned"},
        {"name defined twice", "GUEST_FUNCTION(a, 0x08810000) {}\nGUEST_FUNCTION(a, 0x08810004) {}\n",
         "already defined"},
        {"no address", "GUEST_FUNCTION(a, ) {}\n", "no guest address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        GenResult g = generate(d, {{"x.cpp", c.text}});
        EXPECT_NE(g.code, 0);
        EXPECT_NE(g.err.find(c.message), std::string::npos) << g.err;
    }
}

// The functions the image reaches by address whose entry is still unknown: printed so the gap
// stays visible in every test run.
TEST(GenDispatch, ListUnknownEntries) {
    std::printf("translated functions with unknown guest entry: %u\n", guest_unknown_entry_count);
    for (u32 i = 0; i < guest_unknown_entry_count; ++i) std::printf("  %s\n", guest_unknown_entries[i]);
    SUCCEED();
}

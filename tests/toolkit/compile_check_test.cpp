// The toolkit's compile-time checks: each bad snippet must fail to compile for its own reason,
// and the good snippet (the same code done right) must compile with the game's flags.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/eboot_builder.h"

namespace {
// Runs the dispatch generator on a tiny made-up source, then hands snippets that use its output to
// the real compiler and judges them by exit code and error text. The fixture prepares a fresh
// folder before each test, and both compile helpers read their files from it. One test expects a
// clean compile; the other sends its bad snippets through one run and sorts the messages by file.
// The region text below serves twice, as the generator's input and as part of the good snippet, so
// its labels must agree in both.
const char* const kRegion =
    "GUEST_REGION(walk, 0x08820000, 0x08820040) {\n"
    "    switch (const walk_label at = GUEST_LABEL(walk)) {\n"
    "    case walk_label::at_08820000: break;\n"
    "    case walk_label::at_08820040: label_fatal(ctx, at);\n"
    "    }\n"
    "}\n";

// Goes in front of each snippet. The second header is found through the generator's output folder
// on the include path, so SetUp must have run first.
const char* const kPrelude =
    "#include \"game/toolkit/toolkit.h\"\n"
    "#include \"game/r/entries.h\"\n";

struct Compiled {
    int code;
    std::string err;
};

class CompileCheck : public ::testing::Test {
protected:
    // A failed generator run ends here with its error text, and googletest then skips the test
    // body, so a broken generator is not mistaken for a snippet that does not compile.
    void SetUp() override {
        d_.mkdirs("game/r");
        d_.write_text("game/r/r.cpp", kRegion);
        d_.write_text("sources.txt", d_.file("game/r/r.cpp") + "\n");
        ChildResult g = run_child({ondrel_python_path, std::string(ondrel_source_dir) + "/tools/gen_dispatch.py",
                                   "--sources", d_.file("sources.txt"), "--game-root", d_.file("game"), "--out",
                                   d_.file("out")},
                                  {}, 60);
        ASSERT_EQ(g.exit_code, 0) << g.stderr_text;
    }

    // Checks the syntax of the files (in the test folder) with the game code's warning flags.
    Compiled compile_files(const std::vector<std::string>& names) {
        // Plain -Wall warnings leave the exit code at 0; the three -Werror flags turn promotion,
        // conversion and missing-case warnings into errors, which the bad cases count on.
        std::vector<std::string> argv = {ondrel_cxx_path,
                                         "-std=c++20",
                                         "-fsyntax-only",
                                         "-Wall",
                                         "-Wdouble-promotion",
                                         "-Wfloat-conversion",
                                         "-Werror=double-promotion",
                                         "-Werror=float-conversion",
                                         "-Werror=switch",
                                         "-I",
                                         ondrel_source_dir,
                                         "-I",
                                         ondrel_gen_dir,
                                         "-I",
                                         d_.file("out")};
        for (const std::string& n : names) argv.push_back(d_.file(n));
        ChildResult r = run_child(argv, {}, 100);
        return {r.exit_code, r.stderr_text};
    }
    // Each call overwrites the same snippet.cpp.
    Compiled compile(const std::string& body) {
        d_.write_text("snippet.cpp", std::string(kPrelude) + body);
        return compile_files({"snippet.cpp"});
    }

    TempDir d_;
};
}  // namespace

TEST_F(CompileCheck, GoodFormsCompile) {
    // The offset 0x3C is 60 bytes, word 15 of a table, written with the _vb suffix; the bad cases
    // pass the bare 15, and 0x3E, which is 62 and no multiple of 4. The literal 2.0f keeps the
    // product a float, where 2.0 would promote it.
    const Compiled c = compile(std::string(kRegion) +
                               "inline void use(CpuContext& ctx) {\n"
                               "    gcall_virtual(ctx, 0x09000000u, 0x3C_vb, 1u, 2.5f);\n"
                               "    gsyscall<sys::sceKernelCreateThread>(ctx, 0u, 0u, 16u, 0x1000u, 0u, 0u);\n"
                               "    gcall<entry::walk>(ctx, 1.5f, u64{7}, -1);\n"
                               "    const float f = ctx.getf(12) * 2.0f;\n"
                               "    ctx.a0() = f32_to_word(f);\n"
                               "}\n");
    EXPECT_EQ(c.code, 0) << c.err;
}

TEST_F(CompileCheck, BadFormsDoNotCompile) {
    struct Case {
        const char* what;
        std::string body;
        const char* reason;  // a fragment of the compiler's message
    } cases[] = {
        {"a label without its case",
         "GUEST_REGION(walk, 0x08820000, 0x08820040) {\n"
         "    switch (GUEST_LABEL(walk)) { case walk_label::at_08820000: break; }\n"
         "}\n",
         "at_08820040"},
        {"a slot number where a byte offset is required",
         "inline void use(CpuContext& ctx) { gcall_virtual(ctx, 0x09000000u, 15, 1u); }\n", "VOff"},
        {"a byte offset that is not word aligned",
         "inline void use(CpuContext& ctx) { gcall_virtual(ctx, 0x09000000u, 0x3E_vb); }\n", "_vb"},
        {"an unknown system-function name",
         "inline void use(CpuContext& ctx) { gsyscall<sys::sceKernelNoSuchCall>(ctx); }\n", "sceKernelNoSuchCall"},
        {"a double argument", "inline void use(CpuContext& ctx) { gcall<entry::walk>(ctx, 1.5); }\n",
         "take no double"},
        {"a float silently promoted to double",
         "inline double use(CpuContext& ctx) { return ctx.getf(12) * 2.0; }\n", "double-promotion"},
        {"a float silently converted to an integer",
         "inline void use(CpuContext& ctx) { ctx.a0() = ctx.getf(12); }\n", "float-conversion"},
    };
    // One compiler run takes every snippet (each its own file); the messages are split by file.
    std::vector<std::string> names;
    for (const auto& c : cases) {
        // The number is the count before the push, so bad0.cpp holds cases[0] and the index links
        // both lists from here on.
        names.push_back("bad" + std::to_string(names.size()) + ".cpp");
        d_.write_text(names.back(), std::string(kPrelude) + c.body);
    }
    const Compiled all = compile_files(names);
    // A nonzero code shows that at least one file failed, not which; the loop settles that for
    // each.
    EXPECT_NE(all.code, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The lines about this file: from its first mention to the next file's.
        const std::string me = d_.file(names[i]);
        // The split relies on the compiler reporting files in command-line order. A snippet that
        // compiles silently is never mentioned, so the assertion below stops the test there.
        const size_t from = all.err.find(me);
        ASSERT_NE(from, std::string::npos) << all.err;
        // The last file's part, or one whose successor has no messages, runs to the end of the
        // output.
        const size_t to = i + 1 < names.size() ? all.err.find(d_.file(names[i + 1])) : std::string::npos;
        const std::string part = all.err.substr(from, to == std::string::npos ? std::string::npos : to - from);
        EXPECT_NE(part.find("error"), std::string::npos) << part;
        // Guards against a snippet failing for an unrelated reason, such as a typing slip or a
        // missing header.
        EXPECT_NE(part.find(cases[i].reason), std::string::npos) << part;
    }
}

#!/usr/bin/env python3
"""Runs tools/check_eval_order.py on a small tree written to a temporary directory: the shapes
whose order GCC and clang evaluate differently are found with their lines (a register read beside
a call that makes storage, a field read beside a guest call in another argument, two calls on the
two sides of an operator, a lambda that calls guest code, a helper whose body logs, member
functions defined out of line in another file, a word of the image read beside a guest call),
while sequenced forms (braced lists, &&, separate statements, a lambda handed on without being
called, pure address helpers, constants of the image with a start value, a namespace's function
whose name a member call shares, a helper that logs only in the code the test builds' record of
reads compiles) are not; the list of known places keeps a listed one
from failing the check, and a listed line that is gone fails it."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'check_eval_order.py')


def run(root, *extra):
    p = subprocess.run([sys.executable, TOOL, '--root', root, *extra], capture_output=True, text=True)
    return p.returncode, p.stdout


HELPERS = '''#pragma once
inline u32 rd32(u32 a) { return g_guest_mem[a]; }
inline u32 get(u32 base, Field f) { return rd32(base + f.off); }
inline void wr32(u32 a, u32 v) { g_guest_mem[a] = v; }
inline u32 slot_of(u32 base) { return base + 16; }
inline u32 scale_of(u32 w) {
#ifdef ONDREL_RECORD_READS
    log_printf("read %u", w);
#else
    (void)w;
#endif
    return 2u;
}
'''

BAD = '''#include "game/x/helpers.h"
namespace {
u32 value_for(CpuContext& ctx, u32 t) { return gcall<entry::alloc>(ctx, 4u); }
u32 group_of(u32 w) { return get(w, text_group); }
u32 noisy(u32 v) { log_printf("v=%u", v); return v; }
}
GUEST_FUNCTION(set_word, 0x08800000) { wr32(value_for(ctx, ctx.a0()), ctx.a1()); }
GUEST_FUNCTION(lookup, 0x08800010) {
    const u32 w = ctx.a0(), t = ctx.a1();
    ctx.v0() = gcall<entry::table_lookup>(ctx, group_of(w), gcall<entry::value_word>(ctx, t));
}
GUEST_FUNCTION(sum, 0x08800020) {
    ctx.v0() = gcall<entry::a>(ctx) + gcall<entry::b>(ctx);
}
GUEST_FUNCTION(lam, 0x08800030) {
    auto next = [&] { return gcall<entry::next>(ctx); };
    gcall<entry::pair>(ctx, next(), next());
}
GUEST_FUNCTION(logs, 0x08800040) {
    gcall<entry::pair>(ctx, noisy(1u), noisy(2u));
}
GUEST_FUNCTION(members, 0x08800050) {
    Cursor c{ctx.a0()};
    gcall<entry::pair>(ctx, c.step(ctx), c.peek());
}
GUEST_FUNCTION(words, 0x08800060) {
    gcall<entry::pair>(ctx, entry::list_head.get(), gcall<entry::list_make>(ctx));
}
'''

# A class whose member functions are defined out of line in another file: step calls guest
# code, peek reads guest memory. A namespace's function of the same name is no member.
CURSOR_H = '''#pragma once
struct Cursor {
    u32 at;
    u32 step(CpuContext& ctx);
    u32 peek() const;
};
namespace other { u32 size(u32 x); }
'''
CURSOR_CPP = '''#include "game/x/cursor.h"
u32 Cursor::step(CpuContext& ctx) { return gcall<entry::advance>(ctx, at); }
u32 Cursor::peek() const { return rd32(at); }
u32 other::size(u32 x) { return rd32(x); }
'''

ENTRIES = '''# name       entry       kind          further addresses
rate_scale   -           data:f32 = ?
list_head    0x08C00000  data
'''

GOOD = '''#include "game/x/helpers.h"
GUEST_FUNCTION(good, 0x08800100) {
    const u32 w = ctx.a0(), t = ctx.a1();
    const u32 word = gcall<entry::value_word>(ctx, t);
    const u32 g = get(w, text_group);
    gcall<entry::table_lookup>(ctx, g, word);
    const Pair p{gcall<entry::a>(ctx), gcall<entry::b>(ctx)};
    if (gcall<entry::a>(ctx) != 0 && get(w, text_group) != 0) wr32(slot_of(w), gcall<entry::b>(ctx));
    gcall<entry::pair>(ctx, slot_of(w), gcall<entry::c>(ctx, w));
    gcall<entry::each>(ctx, w, [&](u32 x) { return gcall<entry::c>(ctx, x); });
    const float f = gcall_f<entry::rate>(ctx, w) * entry::rate_scale.get();
    Cursor c{w};
    gcall<entry::pair>(ctx, c.size(), gcall<entry::c>(ctx, w));
    gcall<entry::pair>(ctx, scale_of(w), gcall<entry::c>(ctx, w));
    // gcall<entry::a>(ctx) + gcall<entry::b>(ctx) in a comment
    const char* s = "gcall<entry::a>(ctx) + gcall<entry::b>(ctx)";
}
namespace {
u32 acts(CpuContext& ctx) { return gcall<entry::a>(ctx); }
}  // namespace
void* after_namespace(CpuContext& ctx) { return reinterpret_cast<void*>(gcall<entry::b>(ctx)); }
namespace named {
u32 also_acts(CpuContext& ctx) { return gcall<entry::c>(ctx, 1u); }
}  // namespace named
u32* after_named(CpuContext& ctx) { return reinterpret_cast<u32*>(gcall<entry::b>(ctx)); }
'''

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/x/helpers.h', HELPERS)
    write(root, 'game/x/bad.cpp', BAD)
    write(root, 'game/x/good.cpp', GOOD)
    write(root, 'game/x/cursor.h', CURSOR_H)
    write(root, 'game/x/cursor.cpp', CURSOR_CPP)
    write(root, 'game/x/entries.list', ENTRIES)
    write(root, 'runtime/core/empty.cpp', '// nothing\n')
    rc, out = run(root)
    expect(rc == 1, 'the places fail the check', out)
    for line, what in ((7, 'a register read beside a call that makes storage'),
                       (10, 'a field read beside a guest call in another argument'),
                       (13, 'guest calls on both sides of +'),
                       (17, 'a lambda that calls guest code, called in two arguments'),
                       (20, 'a helper that logs, in two arguments'),
                       (24, 'a member function defined out of line in another file that calls guest code, beside one '
                            'that reads'),
                       (27, 'a word of the image read beside a guest call that may write it')):
        expect(f'game/x/bad.cpp:{line}: the order of these' in out, what + f' (line {line})', out)
    expect('good.cpp' not in out and 'helpers.h' not in out and 'cursor' not in out,
           'sequenced and pure forms, a constant of the image and a member name only a namespace defines pass', out)
    expect('7 new place(s)' in out, 'nothing else is reported', out)

    # The list of known places: a listed place passes, a listed line that is gone fails.
    rc, out = run(root, '--write-known')
    expect(rc == 0 and '7 place(s) written' in out, 'the list is written', out)
    rc, out = run(root)
    expect(rc == 0 and '7 listed place(s) still to rewrite' in out, 'listed places pass', out)
    write(root, 'game/x/bad.cpp', BAD.replace(
        'GUEST_FUNCTION(set_word, 0x08800000) { wr32(value_for(ctx, ctx.a0()), ctx.a1()); }',
        'GUEST_FUNCTION(set_word, 0x08800000) {\n    const u32 t = ctx.a0(), v = ctx.a1();\n'
        '    wr32(value_for(ctx, t), v);\n}'))
    rc, out = run(root)
    expect(rc == 1 and 'listed but no longer found: game/x/bad.cpp | GUEST_FUNCTION(set_word' in out,
           'a rewritten place must leave the list', out)
    expect('new place' in out and '0 new place(s)' in out, 'the rewrite itself is clean', out)
print('check_eval_order examples: all passed')

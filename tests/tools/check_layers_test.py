#!/usr/bin/env python3
"""Runs tools/check_layers.py and tools/count_raw_offsets.py on small trees written to a
temporary directory and checks what they report: an upward include of a hand-written header is
found with its line, generated headers and includes of the same or a lower layer are not, and a
map that misses a folder (or names one that is gone) fails, and so does a row that does not name
every subfolder of its folder (at any depth) or names one that is not there, or a row that
stands after a row of a higher layer; widgets one layer
below the screens built on them may not include those screens; the offset count takes the name
plus constant forms and leaves the stack argument area, views and comments out; the view copies
report a view repeated in another folder unless it is listed, and a listed one that has gone; a
routine with a known entry called by its C++ name outside its own body is reported, while a call
through the typed helpers, a region entering its own labels, a host form with other arguments and
an entry-unknown routine's bare call pass; a mutable static at namespace or function scope that no
keep line names and tools/host_statics.txt does not list is reported, and so is a line of that
list that names no static or gives no reason."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools')


def run(tool, root):
    p = subprocess.run([sys.executable, os.path.join(TOOLS, tool), '--root', root], capture_output=True, text=True)
    return p.returncode, p.stdout


MAP = ('# Folder map\n\n| layer | folder | domain | may include |\n| --- | --- | --- | --- |\n'
       '| 0 | `base/` | b | nothing else |\n| 2 | `low/` | l; `sub/` (its part) | 0–2 |\n| 2 | `peer/` | p | 0–2 |\n'
       '| 5 | `high/` | h | 0–5 |\n')

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/README.md', MAP)
    write(root, 'game/base/base.h', '#pragma once\n')
    write(root, 'game/high/high.h', '#pragma once\n')
    write(root, 'game/peer/peer.h', '#include "game/low/low.h"\n')
    write(root, 'game/low/low.h', '#include "game/peer/peer.h"\n#include "game/base/base.h"\n')
    write(root, 'game/low/sub/low.cpp',
          '#include "game/high/entries.h"\n#include "game/low/low.h"\n\n#include "game/high/high.h"\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1, 'an upward include fails the check', out)
    expect('game/low/sub/low.cpp:4: low/ (layer 2) includes high/ (layer 5)' in out, 'the upward include and its line', out)
    expect('entries.h' not in out and 'peer' not in out and 'base' not in out,
           'generated headers, peers and lower layers pass', out)
    expect('1 problem(s)' in out, 'nothing else is reported', out)

    # A row of a lower layer after a higher one: the map lists the lowest layer first.
    write(root, 'game/README.md', MAP + '| 2 | `late/` | l | 0–2 |\n')
    write(root, 'game/late/late.h', '#pragma once\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1 and 'game/late/: its row (layer 2) stands after a row of layer 5' in out and '2 problem(s)' in out,
           'a row out of the layers\' order (beside the upward include above)', out)
    os.remove(os.path.join(root, 'game/late/late.h'))
    os.rmdir(os.path.join(root, 'game/late'))
    write(root, 'game/README.md', MAP)

    # A folder without a row and a row without a folder.
    write(root, 'game/README.md', MAP + '| 5 | `gone/` | g | 0–5 |\n')
    write(root, 'game/extra/x.h', '#pragma once\n')
    os.remove(os.path.join(root, 'game/low/sub/low.cpp'))
    rc, out = run('check_layers.py', root)
    expect(rc == 1, 'a map that does not match the tree fails', out)
    expect('game/extra/: folder without a row' in out and 'game/gone/: folder map row without a folder' in out,
           'both mismatches are named', out)

    # The same tree with a matching map passes.
    write(root, 'game/README.md', MAP + '| 5 | `extra/` | e | 0–5 |\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 0 and '0 problem(s)' in out, 'a tree that keeps the layers passes', out)

    # A deeper subfolder its row does not name, and a name in a row with no such folder.
    write(root, 'game/low/sub/deep/d.h', '#pragma once\n')
    write(root, 'game/README.md', MAP + '| 5 | `extra/` | e; `gone/` | 0–5 |\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1 and 'game/low/sub/deep/: subfolder not named in the row of low/' in out and
           'game/extra/gone/: named in the row of extra/, but no such folder' in out and '2 problem(s)' in out,
           'both subfolder mismatches are named, and nothing else', out)
    write(root, 'game/README.md', MAP.replace('`sub/` (its part)', '`sub/` (its part), `sub/deep/`') +
          '| 5 | `extra/` | e | 0–5 |\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 0, 'a row naming every subfolder passes', out)
    # A widget layer below the screens built on it: the screens may include the widgets, the
    # widgets may not include the screens.
    write(root, 'game/README.md', MAP.replace('`sub/` (its part)', '`sub/` (its part), `sub/deep/`') +
          '| 5 | `extra/` | e | 0–5 |\n| 7 | `ui/` | u; `controls/` | 0–7 |\n| 8 | `frontend/` | f | 0–8 |\n')
    write(root, 'game/ui/controls/button.h', '#include "game/frontend/screen.h"\n')
    write(root, 'game/frontend/screen.h', '#include "game/ui/controls/button.h"\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1 and 'game/ui/controls/button.h:1: ui/ (layer 7) includes frontend/ (layer 8)' in out
           and '1 problem(s)' in out, 'the widgets including a screen fail, the screens including a widget pass', out)
    write(root, 'game/ui/controls/button.h', '#pragma once\n')

    # The offset count.
    write(root, 'game/low/offsets.cpp',
          'void f(CpuContext& ctx, u32 rec, u32 p) {\n'
          '    wr32(rec + 44, rd32(p + 0x10));\n'         # two
          '    wrf(obj->base + 8, 1.0f);\n'               # one
          '    wr32(ctx.sp() + 16, 0);\n'                 # the argument area: not counted
          '    set(rec, view::field, 0u);\n'              # a view: not counted
          '    // rd32(rec + 4) in a comment\n'          # a comment: not counted
          '    wr8(rec + 4 * k, 0);\n'                    # not a constant offset
          '}\n')
    rc, out = run('count_raw_offsets.py', root)
    expect(rc == 0, 'the count never fails', out)
    expect('raw-offset record accesses in game/: 3' in out and '3  game/low/' in out, 'three raw accesses counted', out)

    # The view copies: a view of the same name whose fields repeat in another folder is a copy;
    # a view sharing one field with it is not; a listed copy passes and a listed copy
    # that has gone fails.
    def copies():
        p = subprocess.run([sys.executable, os.path.join(TOOLS, 'count_raw_offsets.py'), '--root', root, '--copies'],
                           capture_output=True, text=True)
        return p.returncode, p.stdout
    view = 'namespace {{\nnamespace pool {{\n{}}}  // namespace pool\n}}  // namespace\n'
    write(root, 'game/low/pool.h', view.format('constexpr Field<u32, 0> head;\nconstexpr Field<u32, 4> count;\n'))
    write(root, 'game/high/pool_user.cpp', view.format('constexpr Field<u32, 0> head;\nconstexpr Field<u32, 4> count;\n'))
    write(root, 'game/high/one_field.cpp', view.format('constexpr Field<u32, 0> head;\nconstexpr Field<u32, 8> count;\n'))
    rc, out = copies()
    expect(rc == 1 and 'game/high/pool_user.cpp and game/low/pool.h: view pool declared in both folders (count, head)' in out
           and 'problems 1' in out, 'the copy in another folder and nothing else', out)
    write(root, 'tools/view_copies_allowed.txt', 'game/high/pool_user.cpp game/low/pool.h pool   # not joined yet\n')
    rc, out = copies()
    expect(rc == 0 and 'problems 0' in out, 'a listed copy passes', out)
    os.remove(os.path.join(root, 'game/high/pool_user.cpp'))
    rc, out = copies()
    expect(rc == 1 and 'listed copy of view pool is gone' in out, 'a listed copy that has gone fails', out)

# Bare calls of routines with a known entry.
with tempfile.TemporaryDirectory() as root:
    write(root, 'game/README.md', MAP.replace('; `sub/` (its part)', ''))
    write(root, 'game/base/base.h', '#pragma once\n')
    write(root, 'game/high/high.h', '#pragma once\n')
    write(root, 'game/low/steps.cpp',
          'GUEST_FUNCTION(step_a, 0x08804000) { ctx.v0() = 1; }\n'
          'void step_a(CpuContext& ctx, u32 a, u32 b) { ctx.v0() = a + b; }  // a host form\n'
          'GUEST_REGION(step_r, 0x08804010, 0x08804020) {\n'
          '    if (GUEST_LABEL(step_r) == step_r_label::at_08804010) step_r(ctx, 0x08804020u);\n'
          '}\n'
          'GUEST_FUNCTION_ENTRY_UNKNOWN(step_u) { ctx.v0() = 2; }\n')
    write(root, 'game/peer/user.cpp',
          'GUEST_FUNCTION(user_a, 0x08805000) {\n'
          '    gcall<entry::step_a>(ctx);\n'
          '    gcall_label<entry::step_r>(ctx, 0x08804020u);\n'
          '    step_a(ctx, 1u, 2u);\n'
          '    step_u(ctx, entry);\n'
          '    // step_a(ctx, entry) in a comment\n'
          '}\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 0 and '0 problem(s)' in out, 'calls through the helpers, own labels and host forms pass', out)
    write(root, 'game/peer/user.cpp',
          'GUEST_FUNCTION(user_a, 0x08805000) {\n'
          '    step_a(ctx, entry::step_a.addr);\n'
          '    if (ctx.a0()) return step_r(ctx, ctx.a0());\n'
          '}\n'
          'void helper(CpuContext& ctx) { step_a(ctx, 0u); }\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1 and '3 problem(s)' in out, 'each bare call of a routine with a known entry fails', out)
    expect('game/peer/user.cpp:2: step_a is called bare in user_a' in out and
           'game/peer/user.cpp:3: step_r is called bare in user_a' in out and
           'game/peer/user.cpp:5: step_a is called bare:' in out, 'each bare call with its line and caller', out)

# Mutable statics: each at namespace or function scope that no keep line names and the host list
# does not give a reason for is reported with its line; constants, references, class members,
# declarations and log-once flags are no statics to account for.
with tempfile.TemporaryDirectory() as root:
    write(root, 'game/README.md', MAP.replace('; `sub/` (its part)', ''))
    write(root, 'game/base/base.h', '#pragma once\n')
    write(root, 'game/high/high.h', '#pragma once\n')
    write(root, 'game/peer/peer.h', '#pragma once\n')
    write(root, 'game/low/state.cpp',
          'namespace {\n'
          'u32 g_count = 0, g_second;\n'                                  # 2: two mutable statics
          'const char* g_text = "a;b";\n'                                 # 3: the pointer is mutable
          'constexpr u32 LIMIT = 4;\n'
          'const u32 kFixed = 1;\n'
          'const char* const kName = "n";\n'
          'u32& g_alias = g_count;  // u32 g_in_comment;\n'
          'LogOnce g_said;\n'
          'struct Holder {\n'
          '    u32 member = 0;\n'
          '    static u32 shared;\n'
          '    void f() { static u32 in_method = 0; }\n'           # 12: a method's static
          '};\n'
          'u32 declared(u32 x);\n'
          'std::unordered_map<u32, float>& weights() {\n'
          '    static std::unordered_map<u32, float> table;\n'      # kept by its accessor
          '    return table;\n'
          '}\n'
          '}  // namespace\n'
          'GUEST_FUNCTION(routine_a, 0x08804000) {\n'
          '    static const u32 fixed = 2;\n'
          '    u32 local = fixed;\n'
          '    auto f = [&] { static bool seen = false; seen = true; };\n'   # 23: a lambda's static
          '    if (local) {\n'
          '        static u32 hint{3};\n'                               # 25: in a nested block
          '    }\n'
          '    for (u32 i = 0; i < 2; ++i) local += i;\n'
          '}\n')
    write(root, 'tools/fallback_state.txt', 'keep weights - the weights are kept on the host side\n')
    rc, out = run('check_layers.py', root)
    want = ['game/low/state.cpp:2: mutable static g_count (u32) is neither kept',
            'game/low/state.cpp:2: mutable static g_second (u32) is neither kept',
            'game/low/state.cpp:3: mutable static g_text (const char*) is neither kept',
            'game/low/state.cpp:12: mutable static in_method (u32) in f is neither kept',
            'game/low/state.cpp:23: mutable static seen (bool) in routine_a is neither kept',
            'game/low/state.cpp:25: mutable static hint (u32) in routine_a is neither kept']
    expect(rc == 1 and all(w in out for w in want) and '6 problem(s)' in out,
           'each unaccounted mutable static with its line, and nothing else', out)
    write(root, 'tools/host_statics.txt',
          '# reasons\n'
          'game/low/state.cpp g_count - checked against the guest word it mirrors before each use\n'
          'game/low/state.cpp g_second - a log-once flag\n'
          'game/low/state.cpp g_text - a log-once flag\n'
          'game/low/state.cpp in_method - a log-once flag\n'
          'game/low/state.cpp seen - a log-once flag\n'
          'game/low/state.cpp hint - a slot cursor of a host index\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 0 and '0 problem(s)' in out, 'listed statics and a kept accessor pass', out)
    write(root, 'tools/host_statics.txt',
          'game/low/state.cpp g_count - checked against the guest word it mirrors before each use\n'
          'game/low/state.cpp g_second - a log-once flag\n'
          'game/low/state.cpp g_text - a log-once flag\n'
          'game/low/state.cpp in_method - a log-once flag\n'
          'game/low/state.cpp seen - a log-once flag\n'
          'game/low/state.cpp hint - a slot cursor of a host index\n'
          'game/low/state.cpp table - listed though its accessor is kept\n'
          'game/low/gone.cpp g_gone - a static that was removed\n'
          'game/low/state.cpp no reason\n')
    rc, out = run('check_layers.py', root)
    expect(rc == 1 and '3 problem(s)' in out and
           'game/low/state.cpp:16: table is both kept (tools/fallback_state.txt) and listed' in out and
           'tools/host_statics.txt: game/low/gone.cpp g_gone is listed, but game/low/gone.cpp defines no mutable static' in out
           and 'tools/host_statics.txt:9: not a line of the form PATH NAME - REASON' in out,
           'a kept static listed too, a listed static that is gone and a line without a reason fail', out)

print('check_layers and count_raw_offsets: all cases passed')

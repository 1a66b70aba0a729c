#!/usr/bin/env python3
"""Runs tools/coverage_table.py on a small tree and a small design document written to a temporary
directory. The document's sections define functions in the forms the tool counts (an interfaces
table, a leading bullet, an algorithm head naming several functions, a name with its entry
address) beside forms it must not count (a summary section, a data table, the list under "used",
a numbered step, a bullet citing another section). The code builds them in the guest forms, a
host form and list rows; one is built under another name at the documented address. Test reach
follows calls from the names a test mentions, and a helper defined in two files is each file's
own. A host routine counts only in its subsystem's folders: a helper of the same name elsewhere, or
one that only calls through the class table, leaves the function not found."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'coverage_table.py')


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def fail(what, out):
    print('FAILED: ' + what + '\n' + out)
    sys.exit(1)


DOCUMENT = '''# Overview

Nothing here is a section.

# Unit 0.2: Services of another subsystem

**Interfaces**

- `summary_only` (x): what this document needs of another one.
- `widget_spare` (x): a service the other subsystem owns.

# Unit 3.101: Widgets

**Purpose and setting**

- `purpose_mention` (x): named outside the interfaces and algorithms.

**Data model**

| name | guest address | type | meaning |
|---|---|---|---|
| `widget_count` | 0x08C00000 | u32 | live widgets |

**Interfaces**

| function | guest entry | arguments | result |
|---|---|---|---|
| `widget_make` | 0x08900000 | a0 widget | none |
| `widget_gone`, `widget_count` | 0x08900100 | a0 widget | none |

- `widget_draw` (w): draws one widget.
- Its memory hooks:
  1. `widget_pool_alloc` (size): a block from the pool.
- `widget_cited` (Unit 4.101): described with the other unit.
- The renamed one, `widget_renamed` (guest 0x08900200), returns at once.

| operation | arguments, result | effect |
|---|---|---|
| `widget_redraw` | - | a class-table operation each widget class fills |
| `widget_size` get | - | returns the size field |

Operations used:

- `helper_elsewhere` (x): another subsystem's.

**Algorithms**

Make (w) — `widget_make`, `widget_make_twin`:
1. `widget_step` (w): the step it calls.

# Unit 1.101: The host side

**Interfaces**

- `widget_host_sum` (a): adds on the host (a subsystem with no guest code: its routines are the runtime's).

# Unit 4.101: Gadgets

**Interfaces**

- `gadget_make` (g): makes a gadget.
- `gadget_spin` (g): spins it.
- `gadget_turn` (g): turns it.
- `gadget_tilt` (g): tilts it.
- `set_colour` (g, c): the gadget's colour operation.

# Unit 3.102: Lonely things

**Interfaces**

- `widget_lonely`: nothing calls it.
- `widget_missing` (x): built nowhere.
- `widget_callee` (x): only a list row.
- `widget_far` (a): the other file's, which its own helper calls.
- `widget_found` (x): an image word reaches it.
'''

WIDGETS = '''#include "game/toolkit/toolkit.h"
#include "game/widgets/entries.h"

// widget_lonely is mentioned in a comment only.
GUEST_FUNCTION(widget_make, 0x08900000) {
    gcall<entry::widget_step>(ctx);
    gcall<entry::widget_draw>(ctx);
    widget_pool_alloc(ctx, 0);
    ctx.v0() = local_sum(1u);
}
GUEST_FUNCTION(widget_make_twin, 0x08900010) { widget_make(ctx, entry); }
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_draw) { ctx.v0() = 0; }
GUEST_ENTRY_RULE(widget_draw, call widget_make 2)
GUEST_FUNCTION_DIRECT(widget_step) { ctx.v0() = 1; }
GUEST_FUNCTION_DIRECT(widget_pool_alloc) { ctx.v0() = 5; }
GUEST_FUNCTION(widget_other_name, 0x08900200) { ctx.v0() = 2; }
GUEST_FUNCTION_DIRECT(widget_lonely) { ctx.v0() = 3; }
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_found) { ctx.v0() = 4; }
GUEST_ENTRY_RULE(widget_found, slot widget_table 0x8)
static u32 local_sum(u32 a) {
    return a + 1;
}
'''

OTHER = '''#include "game/toolkit/toolkit.h"
#include "game/widgets/entries.h"

static u32 local_sum(u32 a) {
    return widget_far(a);
}
u32 widget_far(u32 a) {
    return a;
}
'''

ENTRIES = '''widget_gone      0x08900100  placeholder
widget_count     0x08C00000  data:u32
widget_callee    0x08900300  callee
widget_spare     0x08900400  callee
widget_table     0x08C00010  data

# Waiting for the gadgets
widget_orphan    -           placeholder
widget_noted     -           placeholder  # built with the levers

widget_stray     -           placeholder
'''

SLOTS = '''#pragma once
inline constexpr VOff widget_redraw = 0x10_vb;
'''

GADGETS = '''#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(gadget_make, 0x08900500) { gadget_spin(1u); gadget_turn(ctx, ctx.a0()); gadget_tilt(ctx, 0u); }
u32 gadget_spin(u32 a) {
    return a + 1;
}
u32 gadget_turn(CpuContext& ctx, u32 g) {
    return gcall_virtual(ctx, g, 0x10_vb);
}
'''

# Helpers elsewhere with the names the gadgets' section gives: not the gadgets' routines.
ELSEWHERE = '''#include "game/toolkit/toolkit.h"

u32 set_colour(u32 c) {
    return c;
}
u32 gadget_tilt(u32 a) {
    return a;
}
'''

HOST = '''#include "runtime/core/types.h"

// Attributes before the type are part of the definition's head.
[[gnu::noinline]] u32 widget_host_sum(u32 a) {
    return a + 2;
}
'''

TEST = '''#include <gtest/gtest.h>

TEST(Widgets, Make) {
    gcall<entry::widget_make>(ctx);
    EXPECT_EQ(local_sum(1u), 2u);  // names the helper two files define: it reaches neither
    EXPECT_EQ(widget_host_sum(1u), 3u);
}
'''


def rows_of(md):
    """function name -> its cells in the functions-by-section table."""
    out = {}
    for line in md.split('\n'):
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) == 7 and cells[2].startswith('`'):
            out[cells[2].split('`')[1]] = cells
    return out


def main():
    with tempfile.TemporaryDirectory() as root:
        write(root, 'docs/design-03.md', DOCUMENT)
        write(root, 'docs/overview.md', '# Unit 9.101: Not a numbered document\n\n**Interfaces**\n\n- `stray_fn` (x): no.\n')
        write(root, 'tree/game/widgets/widgets.cpp', WIDGETS)
        write(root, 'tree/game/widgets/other.cpp', OTHER)
        write(root, 'tree/game/widgets/entries.list', ENTRIES)
        write(root, 'tree/game/widgets/widget_slots.h', SLOTS)
        write(root, 'tree/runtime/core/host_sum.cpp', HOST)
        write(root, 'tree/game/gadgets/gadgets.cpp', GADGETS)
        write(root, 'tree/game/levers/colours.cpp', ELSEWHERE)
        write(root, 'tree/tests/widgets/widget_test.cpp', TEST)
        out_md = os.path.join(root, 'out', 'table.md')
        p = subprocess.run([sys.executable, TOOL, '--descriptions', os.path.join(root, 'docs'),
                            '--root', os.path.join(root, 'tree'), '--out', out_md], capture_output=True, text=True)
        if p.returncode != 0:
            fail(f'the tool exited with {p.returncode}', p.stderr)
        with open(out_md, encoding='utf-8') as f:
            md = f.read()
        rows = rows_of(md)
        report = p.stdout + '\n' + md

        # What the sections define, and nothing else.
        want = {'widget_make', 'widget_gone', 'widget_draw', 'widget_host_sum', 'widget_renamed',
                'widget_make_twin', 'widget_lonely', 'widget_missing', 'widget_callee', 'widget_far', 'widget_found',
                'widget_pool_alloc', 'widget_redraw', 'gadget_make', 'gadget_spin', 'gadget_turn', 'gadget_tilt',
                'set_colour'}
        if set(rows) != want:
            fail(f'defined functions {sorted(rows)}, want {sorted(want)}', report)

        # Where each is built, and its entry.
        cases = {
            'widget_make': ('game/widgets/widgets.cpp:5 (guest)', 'known'),
            'widget_draw': ('game/widgets/widgets.cpp:12 (guest)', 'rule'),
            'widget_lonely': ('game/widgets/widgets.cpp:17 (guest)', 'direct'),
            'widget_found': ('game/widgets/widgets.cpp:18 (guest)', 'rule'),
            'widget_host_sum': ('runtime/core/host_sum.cpp (host)', 'host'),
            'widget_far': ('game/widgets/other.cpp (host)', 'host'),
            'widget_gone': ('game/widgets/entries.list (placeholder)', ''),
            'widget_callee': ('game/widgets/entries.list (callee)', ''),
            'widget_missing': ('not found', ''),
            'widget_redraw': ('game/widgets/widget_slots.h (slot)', ''),
            # A host routine counts where the subsystem's guest code is, not through a helper of
            # the same name in another folder, nor through a call of the class's operation.
            'gadget_spin': ('game/gadgets/gadgets.cpp (host)', 'host'),
            'gadget_turn': ('not found', ''),
            'gadget_tilt': ('not found', ''),
            'set_colour': ('not found', ''),
        }
        for name, (where, entry) in cases.items():
            if rows[name][3:5] != [where, entry]:
                fail(f'{name}: {rows[name][3:5]}, want {[where, entry]}', report)
        if 'built as `widget_other_name`' not in rows['widget_renamed'][2] or rows['widget_renamed'][4] != 'known':
            fail('widget_renamed is built as widget_other_name at its documented address', report)

        # Test reach: through the calls of widget_make, not through the helper two files define.
        reached = {'widget_make': '1', 'widget_draw': '1', 'widget_host_sum': '1', 'widget_renamed': '0',
                   'widget_lonely': '0', 'widget_far': '0'}
        for name, n in reached.items():
            if rows[name][5] != n:
                fail(f'{name} is reached by {rows[name][5]} test files, want {n}', report)
        if rows['widget_make'][6] != 'widgets/widget_test.cpp':
            fail('the test file reaching widget_make is listed by name', report)

        # The findings, the unreached list and the rows.
        if '| 3 | 3.102 | Lonely things |' not in md or '| 3 | 3.101 | Widgets | `widget_gone` (placeholder) |' not in md:
            fail('both sections have a function that is not built', report)
        unreached = [line for line in md.split('\n') if line.startswith('| game/widgets (')]
        if unreached != ['| game/widgets (1) | `widget_lonely` |']:
            fail(f'unreached {unreached}: widget_found has a rule, widget_step a caller', report)
        for line in ('| `widget_gone` | placeholder | game/widgets/entries.list | 3.101 | not built |',
                     '| `widget_callee` | callee | game/widgets/entries.list | 3.102 | not built |',
                     '| `widget_spare` | callee | game/widgets/entries.list | - | - | '
                     '03: 0.2 Services of another subsystem | - |',
                     # A row no section names carries who owns it: its own note, else its group's heading.
                     '| `widget_orphan` | placeholder | game/widgets/entries.list | - | - | - | Waiting for the gadgets |',
                     '| `widget_noted` | placeholder | game/widgets/entries.list | - | - | - | built with the levers |',
                     '| `widget_stray` | placeholder | game/widgets/entries.list | - | - | - | - |'):
            if line not in md:
                fail(f'missing the row line {line}', report)
        for line in ('sections: 4', 'functions defined: 18', 'not found: 4', 'placeholder or callee rows: 2',
                     'rows only summary sections name (a service of another subsystem): 1',
                     'rows no section names: 3', 'rows no section names and no note says who owns: 1'):
            if line not in p.stdout.split('\n'):
                fail(f'the summary lacks "{line}"', report)

        # The names file settles what the code keeps apart: a name landed under another name, and
        # one left unbuilt with its reason; a name line pointing at nothing built stays a finding.
        write(root, 'tree/tools/coverage_names.txt',
              '# comment\nwidget_callee = widget_make_twin  # the twin is the row\n'
              'widget_missing - only image data\nwidget_gone = widget_nowhere\nwidget_lonely - a reason gone stale\n'
              'set_colour = gadget_spin  # the base\ngadget_tilt - only the image\'s table\n')
        p = subprocess.run([sys.executable, TOOL, '--descriptions', os.path.join(root, 'docs'),
                            '--root', os.path.join(root, 'tree'), '--out', out_md], capture_output=True, text=True)
        with open(out_md, encoding='utf-8') as f:
            md = f.read()
        rows, report = rows_of(md), p.stdout + '\n' + md
        if 'built as `widget_make_twin`' not in rows['widget_callee'][2] or rows['widget_callee'][4] != 'known':
            fail('the name line gives widget_callee its landed name', report)
        if rows['widget_missing'][3] != 'only image data (listed)':
            fail(f'widget_missing is listed with its reason: {rows["widget_missing"][3]}', report)
        if 'built as `gadget_spin`' not in rows['set_colour'][2] or rows['gadget_tilt'][3] != "only the image's table (listed)":
            fail('a landed line and a reason settle names only a helper elsewhere carries', report)
        if rows['widget_gone'][3] != 'alias not built':
            fail(f'a name line whose landed name is not built: {rows["widget_gone"][3]}', report)
        if '| 3 | 3.102 | Lonely things |' in md or '| 3 | 4.101 | Gadgets | `gadget_turn` (not found) |' not in md:
            fail('3.102 has no finding once its names are settled', report)
        for line in ('listed with a reason: 2', 'not found: 1', 'name lines whose landed name is not built: 1',
                     'reason lines for a built function (stale): 1'):
            if line not in p.stdout.split('\n'):
                fail(f'the summary lacks "{line}"', report)
        if '| `widget_callee` | callee | game/widgets/entries.list | 3.102 | built as `widget_make_twin` |' not in md:
            fail('the rows list reads the name line', report)
        os.remove(os.path.join(root, 'tree/tools/coverage_names.txt'))

        # Unreached functions that only the image reaches carry a reason: by name, by prefix or by
        # their source file; a line that covers no unreached function is counted as stale.
        p = subprocess.run([sys.executable, TOOL, '--root', os.path.join(root, 'tree'), '--unreached', 'game/'],
                           capture_output=True, text=True)
        if 'unreached: widget_lonely  game/widgets/widgets.cpp:17' not in p.stdout.split('\n'):
            fail('--unreached lists the function without a reason and where it is declared', p.stdout + p.stderr)
        for key in ('widget_lonely', 'widget_lon*', 'game/widgets/widgets.cpp'):
            write(root, 'tree/tools/unreached_reasons.txt',
                  f'# comment\n{key} - only the image\'s own table calls it\nwidget_other* - covers nothing\n')
            p = subprocess.run([sys.executable, TOOL, '--root', os.path.join(root, 'tree'), '--out', out_md,
                                '--unreached', 'game/'], capture_output=True, text=True)
            with open(out_md, encoding='utf-8') as f:
                md = f.read()
            lines = p.stdout.split('\n')
            for line in ('unreached: 1', 'unreached, image code alone (with a reason): 1',
                         'unreached without a reason: 0', 'unreached reason lines that cover nothing (stale): 1'):
                if line not in lines:
                    fail(f'{key}: the summary lacks "{line}"', p.stdout + md)
            if any(line.startswith('unreached: widget_') for line in lines):
                fail(f'{key}: a function with a reason is not listed as unexplained', p.stdout)
            if f"| `{key}` | only the image's own table calls it | `widget_lonely` |" not in md or \
                    'Reason lines that cover no unreached function: `widget_other*`.' not in md or '| game/widgets (' in md:
                fail(f'{key}: the report lists the function under its reason line', md)
        os.remove(os.path.join(root, 'tree/tools/unreached_reasons.txt'))

        # "nearby" finds the documents' folder beside the tree by its address list.
        write(root, 'docs/entries.tsv', 'name\taddress\tdocument\tsection\n')
        p = subprocess.run([sys.executable, TOOL, '--descriptions', 'nearby', '--root', os.path.join(root, 'tree')],
                           capture_output=True, text=True)
        if 'sections: 4' not in p.stdout.split('\n'):
            fail('nearby finds the documents beside the tree', p.stdout + p.stderr)
        os.remove(os.path.join(root, 'docs/entries.tsv'))

        # Without the documents: the code side only, and no table unless asked for.
        p = subprocess.run([sys.executable, TOOL, '--root', os.path.join(root, 'tree')], capture_output=True, text=True)
        if p.returncode != 0 or 'unreached: 1' not in p.stdout or 'section' in p.stdout or 'rows:' in p.stdout:
            fail('the code side alone', p.stdout + p.stderr)
    shared_names()
    print('coverage_table: ok')


# Two classes whose routines share names: the address list gives each name's entry to the
# section it belongs to, and a routine of that name without the entry (the other class's, or a
# host helper) is not the listed section's.
SHARED_DOCUMENT = '''# Unit 5.101: Old marker

**Interfaces**

- `marker_make` (id): makes the old marker.
- `marker_statics` (x): its statics.
- `marker_clear` (m): built nowhere; the list gives its name only to the other class.
- `marker_find` (id): finds an old marker.

# Unit 6.101: New marker

**Interfaces**

- `marker_make` (id): makes the new marker.
- `marker_place` (m): where it stands.
- `marker_find` (id): finds a new marker.
'''

SHARED_TSV = '''name\taddress\tdocument\tsection
marker_make\t0x08910000\tdesign-06.md\t6.101
marker_place\t0x08910100\tdesign-06.md\t6.101
marker_statics\t0x08910200\tdesign-06.md\t6.101
marker_clear\t0x08910200\tdesign-06.md\t6.101
marker_find\t0x08910300\tdesign-05.md\t5.101
marker_find\t0x08910400\tdesign-06.md\t6.101
'''

OLD_MARKER = '''#include "game/toolkit/toolkit.h"

GUEST_FUNCTION_ENTRY_UNKNOWN(marker_make) { ctx.v0() = 1; }
GUEST_FUNCTION_ENTRY_UNKNOWN(marker_statics) { ctx.v0() = 3; }
GUEST_FUNCTION(marker_find, 0x08910300) { ctx.v0() = 6; }
'''

NEW_MARKER = '''#include "game/toolkit/toolkit.h"

GUEST_FUNCTION(new_marker_make, 0x08910000) { ctx.v0() = 2; }
GUEST_FUNCTION(new_marker_place, 0x08910100) { ctx.v0() = 4; }
GUEST_FUNCTION(new_marker_statics, 0x08910200) { ctx.v0() = 5; }
GUEST_FUNCTION(new_marker_find, 0x08910400) { ctx.v0() = 7; }
'''

HELPER = '''#include "game/toolkit/toolkit.h"

u32 marker_place(u32 m) {
    return m;
}
'''


def shared_names():
    with tempfile.TemporaryDirectory() as root:
        write(root, 'docs/design-05.md', SHARED_DOCUMENT)
        write(root, 'docs/entries.tsv', SHARED_TSV)
        write(root, 'tree/game/markers/old_marker.cpp', OLD_MARKER)
        write(root, 'tree/game/markers/new_marker.cpp', NEW_MARKER)
        write(root, 'tree/game/markers/place_helper.cpp', HELPER)
        out_md = os.path.join(root, 'out', 'table.md')
        p = subprocess.run([sys.executable, TOOL, '--descriptions', os.path.join(root, 'docs'),
                            '--root', os.path.join(root, 'tree'), '--out', out_md], capture_output=True, text=True)
        if p.returncode != 0:
            fail(f'the tool exited with {p.returncode}', p.stderr)
        with open(out_md, encoding='utf-8') as f:
            md = f.read()
        got = {}
        for line in md.split('\n'):
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) == 7 and cells[2].startswith('`'):
                got[(cells[1], cells[2].split('`')[1])] = (cells[2], cells[3])
        cases = {
            ('5.101', 'marker_make'): ('`marker_make`', 'game/markers/old_marker.cpp:3 (guest)'),
            ('5.101', 'marker_statics'): ('`marker_statics`', 'game/markers/old_marker.cpp:4 (guest)'),
            ('5.101', 'marker_clear'): ('`marker_clear`', 'not found'),
            ('6.101', 'marker_make'): ('`marker_make` (built as `new_marker_make`)', 'game/markers/new_marker.cpp:3 (guest)'),
            ('6.101', 'marker_place'): ('`marker_place` (built as `new_marker_place`)', 'game/markers/new_marker.cpp:4 (guest)'),
            # A routine of the name at an entry the list gives only to the other section.
            ('5.101', 'marker_find'): ('`marker_find`', 'game/markers/old_marker.cpp:5 (guest)'),
            ('6.101', 'marker_find'): ('`marker_find` (built as `new_marker_find`)', 'game/markers/new_marker.cpp:6 (guest)'),
        }
        for key, want in cases.items():
            if got.get(key) != want:
                fail(f'{key}: {got.get(key)}, want {want}', md)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Runs tools/code_stops.py on a small game tree written to a temporary directory: a fatal that is no
guard is listed with the routine it stands in (a helper of the file is its own routine) and the
first start-up step whose walk runs that routine, a case stop and a label stop where the image
enters a routine are listed too, while a fatal marked `// guard: CLASS` (at the end of its line or
on the line before) and a label fatal on a word of the image's table are left out and counted by
their class; a routine no step runs is "not on the walk", and a marker of an unknown class stops
the tool, naming the place. A stop is named by its routine and its words (two alike in one routine by
their order there), never by its line: a blank line added above a stop leaves the list as it was."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'code_stops.py')

SOURCE = '''
namespace {
// The case a kind takes: nothing of ours reads it yet.
u32 kind_case(u32 kind) {
    runtime_fatal("kind %u: its case is not read from the image's code", kind);
}
}  // namespace

GUEST_FUNCTION(stop_maker, 0x08900000) {
    if (ctx.a0() > 4) runtime_fatal("stop_maker: index %u past the table", ctx.a0());  // guard: bound
    // guard: memory
    if (ctx.a1() == 0) runtime_fatal("out of game memory: no room for %u bytes", ctx.a1());
    ctx.v0() = kind_case(ctx.a0());
}

GUEST_FUNCTION(later_step, 0x08900100) { guest_case_fatal(entry::k_cases, 1u, "later_step"); }

GUEST_FUNCTION(twice_stopped, 0x08900180) {
    if (ctx.a0() == 1) runtime_fatal("twice_stopped: kind %u is not read", ctx.a0());
    if (ctx.a0() == 2) runtime_fatal("twice_stopped: kind %u is not read", ctx.a0());
}

GUEST_REGION(region_a, 0x08900200, 0x08900240, 0x08900280) {
    switch (const region_a_label at = GUEST_LABEL(region_a)) {
    case region_a_label::at_08900200: break;
    case region_a_label::at_08900240: label_fatal(ctx, at);
    case region_a_label::at_08900280: label_fatal(ctx, at);
    }
    switch (const region_a_label to = GUEST_LABEL_AT(region_a, entry::k_cases, ctx.a0())) {
    case region_a_label::at_08900240: ctx.v0() = 1; break;
    case region_a_label::at_08900280: ctx.v0() = 2; break;
    case region_a_label::at_08900200: label_fatal(ctx, to);  // the table never names the entry
    }
}
'''


def run(root):
    return subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as root:
        write(root, 'game/a/entries.list', 'k_cases  0x08A00000  data cases 3\n')
        write(root, 'game/a/x.cpp', SOURCE)
        write(root, 'tools/startup_path.txt', 'step the start: stop_maker\nstep the region: region_a\n')
        p = run(root)
        out = p.stdout
        expect(p.returncode == 0, 'the tool runs on the small tree', p.stderr + out)
        expect('| `kind_case` | game/a/x.cpp | "kind %u: its case is not read from the image\'s code" '
               '| 1 (the start) |' in out, 'the stop is listed with its helper and the step that runs it', out)
        expect('| `later_step` | game/a/x.cpp | case stop: entry::k_cases, 1u, "later_step" | not on the walk |'
               in out, 'a case stop no step reaches is listed as not on the walk', out)
        expect('| `twice_stopped` | game/a/x.cpp | "twice_stopped: kind %u is not read" (first of 2 in the routine) |' in out
               and '| `twice_stopped` | game/a/x.cpp | "twice_stopped: kind %u is not read" (second of 2 in the routine) |'
               in out, 'two stops alike in one routine are told apart by their order', out)
        expect('| `region_a` | game/a/x.cpp (2 calls) | 0x08900240; 0x08900280 | 2 (the region) |' in out,
               'a label stop where the image enters is listed with its labels', out)
        expect('past the table' not in out and 'out of game memory' not in out,
               'marked guards (at the line\'s end and on the line before) are left out', out)
        expect('0x08900200' not in out, 'a label fatal on a word of the image\'s table is a guard', out)
        expect('6 stops: 3 `runtime_fatal` and 1 `guest_case_fatal` calls, and 2 label stops (`label_fatal`, `region_label_fatal`) in 1 routine;' in out and
               "3 guards left out (a label from the image's table 1, bound 1, memory 1)" in out,
               'the counts name the stops and the guards by class', out)

        for moved in ('GUEST_FUNCTION(later_step', '    if (ctx.a0() == 2) runtime_fatal', '    case region_a_label::at_08900280: label'):
            write(root, 'game/a/x.cpp', SOURCE.replace(moved, '\n' + moved))
            p = run(root)
            expect(p.returncode == 0 and p.stdout == out, f'a blank line above `{moved.strip()}` leaves the list as it was',
                   p.stderr + p.stdout)

        write(root, 'game/a/x.cpp', SOURCE.replace('// guard: bound', '// guard: maybe'))
        p = run(root)
        expect(p.returncode != 0 and 'game/a/x.cpp:' in p.stderr and '`maybe`' in p.stderr,
               'a marker of an unknown class stops the tool', p.stderr + p.stdout)
    print('code_stops examples: ok')


if __name__ == '__main__':
    main()

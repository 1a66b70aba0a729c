#!/usr/bin/env python3
"""Runs tools/check_scaled_colours.py on small trees written to a temporary directory and on the
whole tree: the fills and readers written as game/engine/engine.h asks pass, of a table and of
three rows; a fill that reads its scale itself (`.get()`), one that names no row or a row too
small, one that names a row twice, a reader of colours of ours that goes around their reader (by
the `entry::` name or the bare one, a row of three as a table), one that reads them with another
scale, as the wrong row or in the other form, and one whose table no fill names fail, each with its
file and line; colours in the image are read as they are, and three rows count as ours only where
all three are. The whole tree passes."""
import os
import subprocess
import sys
import tempfile
from tool_test_files import expect, write

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
TOOL = os.path.join(ROOT, 'tools', 'check_scaled_colours.py')


def run(root):
    p = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


ENGINE = ('#pragma once\n'
          'inline void store_scaled_colours(u32 table, const GuestVar<float>& scale) {}\n'
          'inline void store_scaled_colours(u32 a, u32 b, u32 c, const GuestVar<float>& scale) {}\n'
          'inline u32 scaled_colours(u32 table, const GuestVar<float>& scale) { return table; }\n'
          'inline u32 scaled_colour(u32 row, ScaledColour which, const GuestVar<float>& scale) { return row; }\n')
ROWS = ('ours_colours     -            data 48\n'
        'ours_scale       -            data:f32 = ?   # no rule: a test\n'
        'image_colours    0x08C00000   data\n'
        'image_scale      0x08C00040   data:f32\n'
        'small_colours    -            data 16\n'
        'word_scale       -            data:u32 = ?   # no rule: a test\n'
        'ours_blue        -            data 16\n'
        'ours_red         -            data 16\n'
        'ours_white       -            data 16\n'
        'rows_scale       -            data:f32 = ?   # no rule: a test\n'
        'mixed_blue       -            data 16\n'
        'mixed_red        0x08C00080   data\n'
        'mixed_white      -            data 16\n'
        'tiny_row         -            data 8\n')
GOOD = ('// `ours_colours` in a comment is no use.\n'
        'GUEST_STATIC_INIT(file_statics) {\n'
        '    if (construct) store_scaled_colours(entry::ours_colours, entry::ours_scale);\n'
        '    if (construct) store_scaled_colours(entry::image_colours, entry::image_scale);\n'
        '    store_scaled_colours(entry::ours_blue, entry::ours_red,\n'
        '                         entry::ours_white, entry::rows_scale);\n'
        '    store_scaled_colours(entry::mixed_blue, entry::mixed_red, entry::mixed_white, entry::rows_scale);\n'
        '}\n'
        'GUEST_FUNCTION(reader, 0x08A00000) {\n'
        '    const u32 c = scaled_colours(entry::ours_colours, entry::ours_scale) + 16;\n'
        '    ctx.v0() = rd32(c) + rd32(entry::image_colours + 4);\n'
        '    ctx.v1() = rd32(scaled_colour(entry::ours_red, ScaledColour::red, entry::rows_scale) + 4);\n'
        '    ctx.a0() = rd32(entry::mixed_white);\n'
        '}\n')

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/engine/engine.h', ENGINE)
    write(root, 'game/a/entries.list', ROWS)
    write(root, 'game/a/a.cpp', GOOD)
    rc, out = run(root)
    expect(rc == 0, 'fills and readers written so pass', out)
    expect('8 colour tables and rows, 4 of ours (2 with a reader); 0 problem(s)' in out, 'the counts', out)

    bad = GOOD + ('GUEST_STATIC_INIT(other_statics) {\n'
                  '    store_scaled_colours(entry::ours_colours, entry::ours_scale.get());\n'
                  '    store_scaled_colours(entry::small_colours, entry::ours_scale);\n'
                  '    store_scaled_colours(entry::image_colours, entry::word_scale);\n'
                  '}\n'
                  'GUEST_FUNCTION(raw_reader, 0x08A00010) {\n'
                  '    ctx.v0() = rd32(entry::ours_colours + 4);\n'
                  '    ctx.v1() = scaled_colours(entry::ours_colours, entry::image_scale);\n'
                  '    ctx.a0() = scaled_colours(entry::small_colours, entry::ours_scale);\n'
                  '    using namespace entry;\n'
                  '    ctx.a1() = ours_colours;\n'
                  '}\n'
                  'GUEST_STATIC_INIT(row_statics) {\n'
                  '    store_scaled_colours(entry::ours_blue, entry::ours_red, entry::ours_white, entry::rows_scale.get());\n'
                  '    store_scaled_colours(entry::tiny_row, entry::ours_red, entry::ours_white, entry::rows_scale);\n'
                  '    store_scaled_colours(entry::mixed_blue, entry::mixed_blue, entry::mixed_white, entry::rows_scale);\n'
                  '}\n'
                  'GUEST_FUNCTION(row_reader, 0x08A00020) {\n'
                  '    ctx.v0() = rdf(entry::ours_white + 4);\n'
                  '    ctx.v1() = scaled_colours(entry::ours_red, entry::rows_scale);\n'
                  '    ctx.a0() = scaled_colour(entry::ours_red, ScaledColour::white, entry::rows_scale);\n'
                  '    ctx.a1() = scaled_colour(entry::ours_colours, ScaledColour::red, entry::ours_scale);\n'
                  '    ctx.a2() = scaled_colour(entry::ours_blue, ScaledColour::blue_grey, entry::ours_scale);\n'
                  '    ctx.a3() = scaled_colour(entry::ours_blue, 0, entry::rows_scale);\n'
                  '}\n')
    write(root, 'game/a/a.cpp', bad)
    rc, out = run(root)
    expect(rc == 1, 'bad fills and readers fail', out)
    for line, text in [(16, 'a colour fill must be written store_scaled_colours(entry::TABLE, entry::SCALE)'),
                       (17, 'small_colours is no data row (of 48 bytes or more'),
                       (18, 'word_scale, the scale of image_colours, is no f32 row'),
                       (21, 'ours_colours is used without its reader: its fill may wait for ours_scale, '
                            'so a reader makes its values first '
                            '(scaled_colours(entry::ours_colours, entry::ours_scale))'),
                       (22, 'ours_colours is read with image_scale, but filled from ours_scale'),
                       (23, 'scaled_colours names small_colours, which no store_scaled_colours fills'),
                       (25, 'ours_colours is used without its reader'),
                       (28, 'a colour fill must be written store_scaled_colours(entry::TABLE, entry::SCALE) or '
                            'store_scaled_colours(entry::BLUE_GREY, entry::RED, entry::WHITE, entry::SCALE)'),
                       (29, 'tiny_row is no data row (of 16 bytes or more'),
                       (30, 'the three colours must be three rows, not mixed_blue, mixed_blue, mixed_white'),
                       (33, 'ours_white is used without its reader: its fill may wait for rows_scale, '
                            'so a reader makes its values first '
                            '(scaled_colour(entry::ours_white, ScaledColour::white, entry::rows_scale))'),
                       (34, 'ours_red is one of three rows: its reader is scaled_colour(entry::ours_red, ScaledColour::red, '
                            'entry::rows_scale)'),
                       (35, 'ours_red is read as ScaledColour::white, but filled as the red row'),
                       (36, 'ours_colours is a table of three colours: its reader is scaled_colours(entry::ours_colours, '
                            'entry::ours_scale)'),
                       (37, 'ours_blue is read with ours_scale, but filled from rows_scale'),
                       (38, 'a colour row\'s reader must be written scaled_colour(entry::ROW, ScaledColour::WHICH, entry::SCALE)')]:
        expect(f'game/a/a.cpp:{line}: {text}' in out, f'line {line}: {text}', out)
    expect('16 problem(s)' in out, 'nothing else is reported (the raw reads of colours in the image pass: a table, '
           'and three rows one of which lies in the image)', out)

rc, out = run(ROOT)
expect(rc == 0, 'the whole tree passes', out)
print('check_scaled_colours examples: all passed')

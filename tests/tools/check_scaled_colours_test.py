#!/usr/bin/env python3
"""Runs tools/check_scaled_colours.py on small trees written to a temporary directory and on the
whole tree: the fills and readers written as game/engine/engine.h asks pass; a fill that reads its
scale itself (`.get()`), one that names no row, a reader of a table of ours that goes around
scaled_colours (by its `entry::` name or the bare one), one that reads it with another scale and one whose table no fill names fail, each
with its file and line; a table in the image is read as it is. The whole tree passes."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
TOOL = os.path.join(ROOT, 'tools', 'check_scaled_colours.py')


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def run(root):
    p = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def expect(cond, what, out):
    if not cond:
        print('FAILED: ' + what + '\n' + out)
        sys.exit(1)


ENGINE = ('#pragma once\n'
          'inline void store_scaled_colours(u32 table, const GuestVar<float>& scale) {}\n'
          'inline u32 scaled_colours(u32 table, const GuestVar<float>& scale) { return table; }\n')
ROWS = ('ours_colours     -            data 48\n'
        'ours_scale       -            data:f32 = ?   # no rule: a test\n'
        'image_colours    0x08C00000   data\n'
        'image_scale      0x08C00040   data:f32\n'
        'small_colours    -            data 16\n'
        'word_scale       -            data:u32 = ?   # no rule: a test\n')
GOOD = ('// `ours_colours` in a comment is no use.\n'
        'GUEST_STATIC_INIT(file_statics) {\n'
        '    if (construct) store_scaled_colours(entry::ours_colours, entry::ours_scale);\n'
        '    if (construct) store_scaled_colours(entry::image_colours, entry::image_scale);\n'
        '}\n'
        'GUEST_FUNCTION(reader, 0x08A00000) {\n'
        '    const u32 c = scaled_colours(entry::ours_colours, entry::ours_scale) + 16;\n'
        '    ctx.v0() = rd32(c) + rd32(entry::image_colours + 4);\n'
        '}\n')

with tempfile.TemporaryDirectory() as root:
    write(root, 'game/engine/engine.h', ENGINE)
    write(root, 'game/a/entries.list', ROWS)
    write(root, 'game/a/a.cpp', GOOD)
    rc, out = run(root)
    expect(rc == 0, 'fills and readers written so pass', out)
    expect('2 colour tables, 1 of ours (1 with a reader); 0 problem(s)' in out, 'the counts', out)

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
                  '}\n')
    write(root, 'game/a/a.cpp', bad)
    rc, out = run(root)
    expect(rc == 1, 'bad fills and readers fail', out)
    for line, text in [(11, 'a colour fill must be written store_scaled_colours(entry::TABLE, entry::SCALE)'),
                       (12, 'small_colours is no data row (of 48 bytes or more'),
                       (13, 'word_scale, the scale of image_colours, is no f32 row'),
                       (16, 'ours_colours is used without scaled_colours: its fill may wait for ours_scale'),
                       (17, 'ours_colours is read with image_scale, but filled from ours_scale'),
                       (18, 'scaled_colours names small_colours, which no store_scaled_colours fills'),
                       (20, 'ours_colours is used without scaled_colours')]:
        expect(f'game/a/a.cpp:{line}: {text}' in out, f'line {line}: {text}', out)
    expect('7 problem(s)' in out, 'nothing else is reported (the image table\'s raw read passes)', out)

rc, out = run(ROOT)
expect(rc == 0, 'the whole tree passes', out)
print('check_scaled_colours examples: all passed')

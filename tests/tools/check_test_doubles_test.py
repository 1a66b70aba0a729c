#!/usr/bin/env python3
"""Runs tools/check_test_doubles.py on the small tree in tests/tools/test_doubles, whose test
stands in at built functions and whose list keeps placeholder twins, and checks that each check
finds exactly those and fails in its failing mode."""
import os
import subprocess
import sys
from tool_test_files import expect

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, 'test_doubles')
TOOL = os.path.join(HERE, '..', '..', 'tools', 'check_test_doubles.py')


def run(*args):
    if '--startup' not in args:
        args = (*args, '--startup', 'off')
    if '--unknowns' not in args:
        args = (*args, '--unknowns', 'off')
    p = subprocess.run([sys.executable, TOOL, '--root', TREE, *args], capture_output=True, text=True)
    return p.returncode, p.stdout


allowed = ['--allowed', os.path.join(TREE, 'allowed.txt')]

# The doubles at the built functions are found, by call and in a benchmark's table, with their
# lines; the callee and placeholder doubles and the allowed one are not.
rc, out = run('--doubles', 'fail', '--twins', 'off', *allowed)
expect(rc == 1, 'a double at a built function fails the failing mode', out)
expect('tests/demo/demo_doubles.cpp:3: a double at the built function demo_built' in out, 'stand_in found', out)
expect('tests/demo/demo_doubles.cpp:10: a double at the built function demo_built' in out, 'register_double found', out)
expect('demo_callee' not in out and 'demo_unbuilt' not in out, 'doubles at unbuilt callees pass', out)
expect('demo_query' not in out, 'the allowed case passes', out)
expect('2 doubles at built functions in 1 files' in out, 'the count (pairs of entries and words are no doubles)', out)

# Without the allow-list the table pair at the entry-unknown built function is found too.
rc, out = run('--doubles', 'fail', '--twins', 'off', '--allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 1 and ':9: a double at the built function demo_query' in out, 'a table pair is a double', out)

# The report mode lists the same and passes.
rc, out = run('--doubles', 'report', '--twins', 'off', *allowed)
expect(rc == 0 and '2 doubles at built functions' in out and ':3: a double' in out, 'the report mode passes', out)

# A row that allows no double fails the failing mode, with its name; the report mode lists it.
stale = ['--allowed', os.path.join(TREE, 'stale_doubles_allowed.txt')]
rc, out = run('--doubles', 'fail', '--twins', 'off', '--scan', os.path.join(TREE, 'tests'), *stale)
expect(rc == 1 and 'row tests/demo/demo_doubles.cpp demo_unbuilt allows no double' in out
       and 'demo_query allows' not in out, 'a stale allow-list row fails', out)
rc, out = run('--doubles', 'report', '--twins', 'off', *stale)
expect(rc == 0 and 'demo_unbuilt allows no double' in out, 'the report mode names the stale row and passes', out)
rc, out = run('--doubles', 'fail', '--twins', 'off', *allowed)
expect('allows no double' not in out, 'every row of the fixture list is used', out)

# Rows kept until their test is moved say so, and the check counts them apart.
rc, out = run('--doubles', 'report', '--twins', 'off', *allowed)
expect('1 allow-list rows, 0 of them not moved yet' in out, 'the rows counted', out)
rc, out = run('--doubles', 'report', '--twins', 'off', '--allowed', os.path.join(TREE, 'backlog_allowed.txt'))
expect('1 allow-list rows, 1 of them not moved yet' in out and 'demo_query' not in out.replace('allow-list rows', ''),
       'a row not moved yet still allows its double and is counted', out)

# A row listed twice is refused, with its line.
rc, out = run('--doubles', 'report', '--twins', 'off', '--allowed', os.path.join(TREE, 'twice_allowed.txt'))
expect(rc == 1 and 'twice_allowed.txt:3: the row tests/demo/demo_doubles.cpp demo_query is listed twice' in out,
       'a doubled row fails', out)

# An allow-list row without its reason is refused.
rc, out = run('--doubles', 'report', '--twins', 'off', '--allowed', os.path.join(TREE, 'bad_allowed.txt'))
expect(rc == 1 and 'a row is' in out, 'an allow-list row needs its reason', out)

# Doubles placed indirectly: a loop over a list of entries (by pointer, by value, with a braced
# body), a loop over a table of the file (only the member it registers), a helper of the file handed
# entries through a macro, a fixture header's helper, and a local name of an entry's address. A loop
# that only reads its entries, an entry handed to a helper's parameter that registers nothing, a
# callee and a comment are none.
rc, out = run('--doubles', 'fail', '--twins', 'off', '--scan', os.path.join(TREE, 'indirect'),
              '--allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 1, 'an indirect double at a built function fails the failing mode', out)
for line, name, form in [(10, 'demo_built', 'a loop over entry pointers'),
                         (11, 'demo_query', 'a loop over entry values'),
                         (12, 'demo_built', 'a loop with a braced body'),
                         (15, 'demo_built', 'a loop over a table of the file'),
                         (18, 'demo_query', "the file's helper through a macro"),
                         (19, 'demo_built', "a fixture header's helper"),
                         (21, 'demo_query', 'a local name of an address')]:
    expect(f'indirect/demo_indirect.cpp:{line}: a double at the built function {name}' in out, form, out)
expect('7 doubles at built functions in 1 files' in out,
       'the count (a table\'s other member, reading loops, other parameters, callees, comments are none)', out)

# Doubles placed at a built function's entry given as a number or as a constant of the file; a
# test's own address and an unbuilt callee's entry are none.
rc, out = run('--doubles', 'fail', '--twins', 'off', '--scan', os.path.join(TREE, 'by_address'),
              '--allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 1 and 'demo_by_address.cpp:6: a double at the built function demo_built' in out
       and 'demo_by_address.cpp:7: a double at the built function demo_built' in out, 'doubles by address found', out)
expect('2 doubles at built functions in 1 files' in out, 'own addresses and callee entries are none', out)

# Image words that hide a double: the test's own routine (an address it registers a double at)
# in an image-table slot the start-up binds to a built function, through the image-put helper or a
# word store, and a built routine's case table written by hand. The real routine, a stand-in image
# address the start-up binds, a slot nothing binds and the case table put through the helper are
# none.
rc, out = run('--doubles', 'fail', '--twins', 'off', '--scan', os.path.join(TREE, 'image_words'),
              '--allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 1, 'an image word hiding a double fails the failing mode', out)
for line in (6, 7, 8):
    expect(f'image_words/demo_image_words.cpp:{line}: a double at the built function demo_query: a test routine in '
           'the image slot demo_image_table+0x08, which the start-up binds to it' in out, f'the slot word at line {line}', out)
for line in (9, 10, 11):
    expect(f'image_words/demo_image_words.cpp:{line}: the case table demo_case_table of the built function demo_switch '
           "written by hand: put the image's words with image_table_put" in out, f'the case table word at line {line}', out)
expect('6 doubles at built functions in 1 files' in out, 'the count (real, stand-in and helper-put words are none)', out)

# A class table whose address the image alone holds, placed by the tests: a test routine at a place
# where another test's image of the same table holds a built routine (a slot constant of the tests
# or a plain offset) is a double at that routine; a word of the table written by hand, directly or
# in a loop over tables, is found too. A place no image holds a built routine at, a word outside the
# class tables, a local name that the loop's name reuses later and a parameter are none.
rc, out = run('--doubles', 'fail', '--twins', 'off', '--scan', os.path.join(TREE, 'class_tables'),
              '--allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 1, 'a double in a class table of the test image fails the failing mode', out)
expect('class_tables/demo_class_doubles.cpp:9: a double at the built function demo_query: the test routine MINE at '
       'demo_class_vtable+demo_load_slot, where the test image of class_tables/demo_class_image.cpp:6 holds demo_query' in out,
       'a double at a slot constant of the test image', out)
expect('class_tables/demo_class_doubles.cpp:10: a double at the built function demo_built: the test routine MINE at '
       'demo_class_vtable+0x10' in out, 'a double at a plain offset, as the second word of a put', out)
for line in (11, 12):
    expect(f'class_tables/demo_class_doubles.cpp:{line}: a word of the class table demo_class_vtable (at TABLE) written '
           "by hand: put the image's word with image_table_put" in out, f'the word written by hand at line {line}', out)
expect('4 doubles at built functions in 1 files' in out, 'the count (the other places and names are none)', out)

# A store into such an image table through its variable (`entry::table.set(...)`) is found with its
# line whatever the word is; a read, a store into another word and the image-put helper are none,
# and a row naming the table allows the store in its file (and only there).
slot_set = ['--scan', os.path.join(TREE, 'slot_set')]
rc, out = run('--doubles', 'fail', '--twins', 'off', *slot_set, '--allowed', os.path.join(TREE, 'slot_set_allowed.txt'))
expect(rc == 1, 'a store into an image slot word fails the failing mode', out)
for line in (5, 6, 7):
    expect(f'slot_set/demo_slot_set.cpp:{line}: the image slot word demo_image_table set by hand, which the start-up '
           "binds to the built function demo_query: put the image's word with image_table_put" in out,
           f'the store at line {line}', out)
expect(':9:' not in out and ':10:' not in out and ':11:' not in out, 'a read, another word and the helper pass', out)
expect('demo_slot_set_allowed.cpp' not in out, 'the allowed store passes', out)
rc, out = run('--doubles', 'fail', '--twins', 'off', *slot_set, '--allowed', os.path.join(TREE, 'none.txt'))
expect('slot_set/demo_slot_set_allowed.cpp:2: the image slot word demo_image_table set by hand' in out,
       'without its row the other store is found too', out)

# Placeholder twins: one by name, one by entry; the plain placeholder is not one.
rc, out = run('--doubles', 'off')
expect(rc == 1, 'a placeholder twin fails', out)
expect('placeholder demo_query is built under the same name' in out, 'the twin by name', out)
expect('placeholder demo_old_name has the entry 0x08900000 of the built demo_built' in out, 'the twin by entry', out)
expect('demo_unbuilt' not in out and '3 placeholder rows, 2 with a built twin' in out, 'the count', out)
# Writes of start-up-owned words: a class-table slot (by name and through a local name), an image
# table's words where nothing binds them, a constant with a start value and a word the static
# initialiser writes are found with their lines; a variable the game changes, a constant whose
# value is not known, another part of the initialiser's record, a word of it the game writes
# again, a file that binds the image's words and runs the initialiser, a file whose fixture header
# runs it, and the allowed construction are not.
startup_allowed = ['--startup-allowed', os.path.join(TREE, 'startup_allowed.txt')]
rc, out = run('--doubles', 'off', '--twins', 'off', '--startup', 'fail', *startup_allowed)
expect(rc == 1, 'a write of a start-up-owned word fails the failing mode', out)
for line, name, what in [(3, 'demo_vtable', 'a class table the start-up fills'),
                         (5, 'demo_vtable', 'a class table the start-up fills'),
                         (6, 'demo_image_table', "a table of the image's code addresses"),
                         (7, 'demo_limit', 'a constant with a start value'),
                         (10, 'demo_list', 'what the static initialiser demo_statics constructs')]:
    expect(f'tests/demo/demo_startup.cpp:{line}: writes {name}, {what}' in out, f'the write of {name} found', out)
expect('demo_count' not in out and 'demo_unknown' not in out and ':11:' not in out and ':14:' not in out,
       'variables, unknown constants and the rest of a record pass', out)
expect('demo_bind.cpp' not in out, 'binding the image\'s words and running the initialiser pass', out)
expect(':15:' not in out, 'a word the game itself writes again is its state, not the start-up\'s', out)
expect('demo_uses_fixture.cpp' not in out, 'a file whose fixture header runs the initialiser passes', out)
expect('demo_startup.cpp:16: writes demo_vtable, a class table the start-up fills (game_tables_install), through image_table_put' in out,
       'the image-table helper handed a class table is a write', out)
# Words of a table our start-up fills: one before the address point, one through a second name of
# one declaration, one through the file's own writing helper; the image table's word before its
# address point (no code address) and a variable are no such writes.
for line, name in [(5, 'demo_table_b'), (7, 'demo_vtt'), (8, 'demo_table_b')]:
    expect(f'tests/demo/demo_table_words.cpp:{line}: writes {name}, a class table the start-up fills' in out,
           f'the write of {name} at line {line} found', out)
expect('demo_table_words.cpp:9:' not in out and 'demo_table_words.cpp:10:' not in out,
       'the image table\'s word before its address point and a variable pass', out)
# Loops that store through their variable write each global their list or table of pairs names
# (a list in the header, a table the file declares, pairs in the header); a loop that only reads
# and a variable the game changes pass.
for line in (3, 5, 7):
    expect(f'tests/demo/demo_startup_loops.cpp:{line}: writes demo_limit, a constant with a start value' in out,
           f'the loop at line {line} found', out)
expect('demo_startup_loops.cpp:6:' not in out and 'demo_startup_loops.cpp:3: writes demo_count' not in out,
       'a loop that reads and a variable the game changes pass', out)
expect('12 writes of start-up-owned words in 3 files' in out, 'the count', out)
expect('allows no write' not in out, 'every row of the allow-list is used', out)

# Without the allow-list the initialiser's construction done by hand is found too; the report
# mode passes.
rc, out = run('--doubles', 'off', '--twins', 'off', '--startup', 'report', '--startup-allowed', os.path.join(TREE, 'none.txt'))
expect(rc == 0 and ':12: writes demo_pool, what the static initialiser' in out and '13 writes' in out,
       'a construction by hand is a write; the report mode passes', out)
# A row that allows no write fails the failing mode, with its name.
rc, out = run('--doubles', 'off', '--twins', 'off', '--startup', 'fail', '--startup-allowed', os.path.join(TREE, 'stale_allowed.txt'))
expect(rc == 1 and 'row tests/demo/demo_startup.cpp demo_count allows no write' in out, 'a stale allow-list row fails', out)
rc, out = run('--doubles', 'off', '--twins', 'off', '--startup', 'report', '--startup-allowed', os.path.join(TREE, 'bad_allowed.txt'))
expect(rc == 1 and 'a row is' in out, 'a start-up allow-list row needs its reason', out)
print('check_test_doubles: all cases pass')

# Writes of constants whose value is the image's: each found with its line and whether a rule
# reads it; a read is none; the report mode passes and the failing mode fails.
rc, out = run('--doubles', 'off', '--twins', 'off', '--unknowns', 'report')
expect(rc == 0 and 'tests/demo/demo_startup.cpp:9: sets demo_unknown, a constant the image holds (no rule reads it)' in out,
       'a constant no rule reads, set by a test', out)
expect('tests/demo/demo_unknowns.cpp:3: sets demo_found, a constant the image holds (a rule reads it from the image\'s code)' in out,
       'a constant a rule reads, set by a test', out)
expect('demo_unknowns.cpp:4:' not in out, 'a read is no write', out)
rc, out = run('--doubles', 'off', '--twins', 'off', '--unknowns', 'fail', '--scan', os.path.join(TREE, 'tests'))
expect(rc == 1 and 'of them with a rule) in' in out, 'the failing mode fails and counts', out)

#!/usr/bin/env python3
"""Every build step of CMakeLists.txt that runs a script of tools/ lists among its inputs each
module of tools/ that the script loads, directly or through another module: a change to any of
them remakes what the step writes (a step that misses one leaves its output stale until some
other input changes). The check runs on a small tree of its own first, then on this one."""
import ast
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tool_test_files import expect, write  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
STEP = re.compile(r'add_custom_command\((.*?)\)\s*$', re.S | re.M)
SCRIPT = re.compile(r'\$\{CMAKE_SOURCE_DIR\}/tools/(\w+)\.py')


def loaded_modules(tools, name, seen=None):
    """The modules of the folder tools that tools/name.py loads, itself included."""
    seen = set() if seen is None else seen
    if name in seen:
        return seen
    seen.add(name)
    with open(os.path.join(tools, name + '.py'), encoding='utf-8') as f:
        tree = ast.parse(f.read())
    for node in ast.walk(tree):
        names = []
        if isinstance(node, ast.Import):
            names = [a.name for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names = [node.module]
        for n in names:
            if os.path.isfile(os.path.join(tools, n + '.py')):
                loaded_modules(tools, n, seen)
    return seen


def missing_inputs(root):
    """(script, module) for each module a step's script loads that the step does not list."""
    with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
        text = f.read()
    missing = []
    for step in STEP.finditer(text):
        body = step.group(1)
        command = re.search(r'\bCOMMAND\b(.*?)(?:\bDEPENDS\b|\bCOMMENT\b|\bVERBATIM\b|$)', body, re.S)
        depends = re.search(r'\bDEPENDS\b(.*?)(?:\bCOMMENT\b|\bVERBATIM\b|\bWORKING_DIRECTORY\b|$)', body, re.S)
        if not command:
            continue
        script = SCRIPT.search(command.group(1))
        if not script:
            continue
        listed = set(SCRIPT.findall(depends.group(1))) if depends else set()
        for m in sorted(loaded_modules(os.path.join(root, 'tools'), script.group(1))):
            if m not in listed:
                missing.append((script.group(1), m))
    return missing


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # gen.py loads a.py, which loads b.py; the step lists gen.py and a.py alone.
        write(tmp, 'tools/gen.py', 'import os\nimport a\n')
        write(tmp, 'tools/a.py', 'def f():\n    from b import g\n    return g\n')
        write(tmp, 'tools/b.py', 'g = 1\n')
        write(tmp, 'CMakeLists.txt',
              'add_custom_command(\n  OUTPUT out.cpp\n'
              '  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/gen.py --out x\n'
              '  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen.py ${CMAKE_SOURCE_DIR}/tools/a.py\n'
              '  COMMENT "Generating"\n  VERBATIM)\n')
        got = missing_inputs(tmp)
        expect(got == [('gen', 'b')], 'the made-up step misses b.py alone', repr(got))
    got = missing_inputs(ROOT)
    expect(not got, 'every module a build step\'s script loads is among its inputs',
           '\n'.join(f'tools/{s}.py loads tools/{m}.py, which its step in CMakeLists.txt does not list'
                     for s, m in got))
    print('ok')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""./ondrel.sh without a command, with an unknown one, with --help and with a bad build option:
the status, and that the forms it prints are exactly those README lists under "Set-up on a fresh
Debian machine". None of these calls installs, builds or runs anything. Then `image` (with and
without a folder), `-version`, `run` with a relative folder from outside the clone, `test`'s
figures for its runs sharing processes, `test` with options ctest refuses, `build --clang` and `build --clang --gcc` (refused) on a
copy with stand-in tools (stand_in_runs)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
USAGE_FORM = re.compile(r'^  \./ondrel\.sh (\S+(?: \S+)*?)(?:\s{2,}.*)?$')
README_FORM = re.compile(r'^    \./ondrel\.sh (.+?)\s*$')


def readme_forms():
    with open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as f:
        text = f.read()
    section = text.split('## Set-up on a fresh Debian machine', 1)[1].split('\n## ', 1)[0]
    return [m.group(1) for line in section.splitlines() if (m := README_FORM.match(line))]


def run(*args):
    r = subprocess.run(['bash', os.path.join(ROOT, 'ondrel.sh'), *args], capture_output=True, text=True,
                       timeout=60, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout, r.stderr


def stand_in_runs():
    """`image`, `test` and `build --clang` on a copy of ondrel.sh whose tools are stand-ins on
    PATH: the packages clang, lld and llvm count as missing, apt-get and cmake write what they are
    asked on stdout as the real ones do (the script must send it on to stderr), build/release/ondrel prints its arguments and the folder
    it runs in, and build/test/ondrel_tests takes 3 s in one process and no time in a shard. The
    image report must be all of stdout; `image` without a folder (or with an option where the
    folder goes) must say, in the script's own words, what to type, before anything is installed
    or built; `-version` must run the program with `-version`, as `run -version` does; `run` with a
    folder relative to a folder outside the clone must hand the program that folder and run it in
    the caller's folder (where F8's dumps go); `test` must give the one-process run and the shards
    each their own seconds and then check the reads recorded in build/test/read_record, the folder
    its test processes were given, and a shard that ends inside a test without a result line must
    be reported with how it ended and that test; `build --clang` must install the three packages, and `build --clang
    --gcc` must be refused (status 2, the bad option named, the forms on stderr) before anything
    is installed."""
    failures = []
    with tempfile.TemporaryDirectory(prefix='ondrel_sh_test_') as tmp:
        root, bin_dir = os.path.join(tmp, 'clone'), os.path.join(tmp, 'bin')
        os.makedirs(os.path.join(root, 'build', 'release'))
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(ROOT, 'ondrel.sh'), root)
        log = os.path.join(tmp, 'apt.log')
        tools = {
            'dpkg-query': 'case "$*" in *" clang"|*" lld"|*" llvm") exit 1;; esac; printf "install ok installed"',
            'sudo': 'exec "$@"',
            'apt-get': f'echo "apt-get $*" >> {log}; echo "Reading package lists..."',
            'cmake': 'echo "-- Configuring done ($*)"; echo "[1/1] Linking CXX executable ondrel"',
            # A listing (-N) is the real ctest's, as the check of the options before the build
            # asks it; the test run itself is a stand-in.
            'ctest': f'case " $* " in *" -N "*) exec {shutil.which("ctest") or "false"} "$@";; esac; exit 0',
            'xvfb-run': 'while [ $# -gt 0 ]; do case "$1" in -a) shift;; -s) shift 2;; *) break;; esac; done; exec "$@"',
        }
        for name, body in tools.items():
            with open(os.path.join(bin_dir, name), 'w') as f:
                f.write('#!/bin/sh\n' + body + '\n')
            os.chmod(os.path.join(bin_dir, name), 0o755)
        program = os.path.join(root, 'build', 'release', 'ondrel')
        with open(program, 'w') as f:
            f.write('#!/bin/sh\necho "report for $* in $(pwd)"\n')
        os.chmod(program, 0o755)
        os.makedirs(os.path.join(root, 'build', 'test'))
        tests = os.path.join(root, 'build', 'test', 'ondrel_tests')
        with open(tests, 'w') as f:
            f.write('#!/bin/sh\n[ -n "$GTEST_TOTAL_SHARDS" ] || [ -n "$STAND_IN_SHARD_DIES" ] || sleep 3\n'
                    'if [ -n "$STAND_IN_SHARD_DIES" ] && [ "$GTEST_SHARD_INDEX" = 1 ]; then\n'
                    '  printf "[ RUN      ] Suite.Passes\\n[       OK ] Suite.Passes (1 ms)\\n[ RUN      ] Suite.Dies\\n"\n'
                    '  kill -9 $$\nfi\n')
        os.chmod(tests, 0o755)
        # The check of the reads the tests recorded: it says what it was handed and whether the
        # test processes were told that folder.
        os.makedirs(os.path.join(root, 'tools'))
        with open(os.path.join(root, 'tools', 'check_recorded_reads.py'), 'w') as f:
            f.write('import os, sys\nd = sys.argv[-1]\n'
                    'print("reads checked in", os.path.basename(d), os.path.isdir(d), '
                    'os.environ.get("ONDREL_READ_RECORD_DIR") == d)\n')
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get('PATH', ''))

        def stand_in(*args, cwd=tmp, script=os.path.join(root, 'ondrel.sh'), more_env=None):
            return subprocess.run(['bash', script, *args], capture_output=True, text=True,
                                  timeout=60, stdin=subprocess.DEVNULL, env=dict(env, **(more_env or {})), cwd=cwd)

        tmp_real = os.path.realpath(tmp)
        r = stand_in('image', '/games/brassfall')
        if r.returncode != 0 or r.stdout != f'report for -image-report /games/brassfall in {tmp_real}\n':
            failures.append(f'image: status {r.returncode}, stdout {r.stdout!r} is not the report alone')
        if 'Configuring done' not in r.stderr:
            failures.append(f'image: the build\'s output is not on stderr: {r.stderr!r}')
        for args in (('image',), ('image', ''), ('image', '-dedicated')):
            r = stand_in(*args)
            if (r.returncode != 2 or r.stdout or 'Configuring' in r.stderr or os.path.exists(log)
                    or r.stderr != 'ondrel.sh: image needs the game folder: ./ondrel.sh image GAME_FOLDER\n'):
                failures.append(f'{args}: status {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr!r}: '
                                'not refused in the words of ondrel.sh before the build')
        for option in ('-version', '--version'):
            r = stand_in(option)
            if r.returncode != 0 or r.stdout != f'report for -version in {tmp_real}\n':
                failures.append(f'{option}: status {r.returncode}, stdout {r.stdout!r}: not run as `run -version`, '
                                'or the set-up and build lines are on stdout')
            elif 'Configuring done' not in r.stderr:
                failures.append(f'{option}: the build\'s output is not on stderr: {r.stderr!r}')
        r = stand_in('test')
        whole = re.search(r'^ondrel_tests in one process: all passed \((\d+) s\)$', r.stdout, re.M)
        shards = re.search(r'^ondrel_tests in \d+ shards sharing processes: all passed \((\d+) s\)$', r.stdout, re.M)
        if 'Configuring done' in r.stdout or 'Linking' in r.stdout:
            failures.append(f'test: the build\'s lines are on stdout: {r.stdout[:300]!r}')
        if r.returncode != 0 or not whole or not shards or int(whole[1]) < 3 or int(shards[1]) >= int(whole[1]):
            failures.append(f'test: status {r.returncode}, the one-process run took 3 s and the shards none, '
                            f'but it prints {r.stdout[-300:]!r}')
        # The shards' own time is whole seconds of the shell's clock, so a run of a moment may show
        # 1 s where it crosses a second: only the order is checked here, the times above.
        if not re.search(r'sharing processes: all passed \(\d+ s\)\nreads checked in read_record True True\n\Z', r.stdout):
            failures.append(f'test: the recorded reads are not checked in build/test/read_record after the shards: '
                            f'{r.stdout[-300:]!r}')
        # A shard ended from outside, or by the code under test, prints no failure line: the
        # step says how it ended and the test it was inside.
        r = stand_in('test', more_env={'STAND_IN_SHARD_DIES': '1'})
        died = re.search(r'^ondrel_tests shard 1 of \d+ \(tests sharing one process\) failed:\n(?:.*\n)*?'
                         r"  it ended with status 137 \(signal KILL\) inside Suite\.Dies, before that test's result line$",
                         r.stdout, re.M)
        if r.returncode == 0 or not died or 'reads checked' in r.stdout:
            failures.append(f'test: a shard killed inside a test is not reported with its status and that test: '
                            f'status {r.returncode}, {r.stdout[-400:]!r}')
        # From a folder beside the clone, the script named by a relative path, the game folder
        # relative to the caller.
        elsewhere = os.path.join(tmp, 'elsewhere')
        os.makedirs(os.path.join(elsewhere, 'games', 'mygame'))
        r = stand_in('run', 'games/mygame', cwd=elsewhere, script=os.path.join('..', 'clone', 'ondrel.sh'))
        want = f'report for games/mygame in {os.path.realpath(elsewhere)}\n'
        if r.returncode != 0 or r.stdout != want:
            failures.append(f'run from outside the clone: status {r.returncode}, stdout {r.stdout!r}, not {want!r} alone')
        # Options ctest rejects (a value it refuses, a pattern it cannot compile) are refused before
        # anything is configured or built; a good selection goes on to the build and the tests.
        for args, refused in ((('--repeat', 'bad'), True), (('-R', 'Foo(('), True),
                              (('-E', '[x'), True), (('-R', 'StartupProcess|Console', '-j', '4'), False)):
            r = stand_in('test', *args)
            if refused and (r.returncode != 2 or 'Configuring' in r.stderr or r.stdout
                            or not r.stderr.startswith('ondrel.sh: ctest refuses these options (')):
                failures.append(f'test {args}: status {r.returncode}, stderr {r.stderr[:300]!r}: not refused before the build')
            if not refused and (r.returncode != 0 or 'Configuring done' not in r.stderr):
                failures.append(f'test {args}: status {r.returncode}, stderr {r.stderr[:300]!r}: refused, or not built')
        # `test` installs the compilers for the PSP's CPU too: what the next calls install starts afresh.
        if os.path.exists(log):
            os.remove(log)
        r = stand_in('build', '--clang', '--gcc')
        if (r.returncode != 2 or r.stdout or not r.stderr.startswith("ondrel.sh: build takes only --clang, not '--gcc'\n")
                or 'usage: ./ondrel.sh' not in r.stderr or os.path.exists(log)):
            failures.append(f'build --clang --gcc: status {r.returncode}, stdout {r.stdout!r}: the second option is not refused')
        r = stand_in('build', '--clang')
        installed = open(log).read() if os.path.exists(log) else ''
        wanted = [p for p in ('clang', 'lld', 'llvm') if not re.search(rf'apt-get install .* {p}( |$)', installed, re.M)]
        if r.returncode != 0 or wanted:
            failures.append(f'build --clang: status {r.returncode}, does not install {wanted}: {installed!r}')
    return failures


def main():
    expected = readme_forms()
    failures = []
    if sorted(f.split()[0] for f in expected) != sorted(['run', 'image', 'test', 'bench', 'build']):
        failures.append(f'README lists the forms {expected}')
    cases = [
        ((), 2, 'stderr', None),
        (('frobnicate',), 2, 'stderr', "ondrel.sh: unknown command 'frobnicate'"),
        (('--help',), 0, 'stdout', None),
        (('build', '--gcc'), 2, 'stderr', "ondrel.sh: build takes only --clang, not '--gcc'"),
    ]
    for args, status, stream, first in cases:
        code, out, err = run(*args)
        shown = out if stream == 'stdout' else err
        other = err if stream == 'stdout' else out
        forms = [m.group(1) for line in shown.splitlines() if (m := USAGE_FORM.match(line))]
        what = ' '.join(args) or '(no command)'
        if code != status:
            failures.append(f'{what}: status {code}, not {status}')
        if forms != expected:
            failures.append(f'{what}: prints the forms {forms} on {stream}, README lists {expected}')
        if other:
            failures.append(f'{what}: unexpected output on the other stream: {other!r}')
        if first is not None and not shown.startswith(first + '\n'):
            failures.append(f'{what}: does not start with {first!r}: {shown!r}')
    failures += stand_in_runs()
    for f in failures:
        print(f)
    if not failures:
        print(f'ondrel.sh prints the {len(expected)} forms README lists in all {len(cases)} cases')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

"""The status lists the fallback graph writes into game/status/ (fallback.md, startup-path.md)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_table as ct  # noqa: E402
import status_files as sf  # noqa: E402
from fallback_startup import startup_section  # noqa: E402

TOOL = 'tools/fallback_graph.py'

STATUS_TEXT = {'found': 'found by its rule', 'covered': 'covered: every path reaches a routine that gives way',
               'part': 'partly covered', 'kept': 'kept ours', 'open': 'no known entry above it',
               'none': 'nothing built reads it', 'asked': 'read only where found'}


def status_counts(gr):
    """The list's first lines: the rows, the routines that give way, and the rows of each kind and state."""
    gives, status = gr.give_way(False)
    gives_r, status_r = gr.give_way(True)
    counts = {}
    for name, kind, _ in gr.sources():
        counts.setdefault((kind, status[name][0]), 0)
        counts[(kind, status[name][0])] += 1
    srcs = gr.sources()
    data = sum(1 for c in gr.consts if gr.const_type[c][1] == 0)
    kinds = (f'{len(gr.consts) - data} `= ?` constants, {data} rows of the image\'s data (used as the constants are read)'
             if data else f'{len(gr.consts)} `= ?` constants')
    shown = sum(1 for _, kind, _ in srcs if kind == 'placeholder')
    harmless = f' (not the {len(gr.placeholders) - shown} whose 0 is harmless)' if shown < len(gr.placeholders) else ''
    o = [f'{len(srcs)} rows: {kinds} and {shown} placeholders{harmless}. '
         f'Where the image holds code at every entry and no rule finds anything, {len(gives)} routines give way; '
         f'where every rule finds its value, {len(gives_r)}.', '',
         '| row kind | state | rows |', '| --- | --- | --- |']
    for (kind, st), c in sorted(counts.items()):
        o.append(f'| {kind} | {STATUS_TEXT[st]} | {c} |')
    return o


def status_list(gr):
    gives, status = gr.give_way(False)
    srcs = gr.sources()
    unresolved = sum(1 for i in range(len(gr.nodes)) if gr.unresolved[i])
    o = status_counts(gr)
    o += ['', f'Computed calls the analysis does not follow: {sum(gr.unresolved)} in {unresolved} routines '
          '(`tools/fallback_graph.py --unresolved` lists them).', '',
          'Rows not covered on every path (no rule finding them assumed), with the reason:', '',
          '| row | kind | state | reason |', '| --- | --- | --- | --- |']
    kinds = {n: k for n, k, _ in srcs}
    for name in sorted(status):
        st, why = status[name]
        if st in ('covered', 'found'):
            continue
        o.append(f'| `{name}` | {kinds[name]} | {STATUS_TEXT[st]} | {ct.cell(why)} |')
    return o


REASON_KIND = {'state': 'uses a global our code placed in the state area',
               'computed': 'makes a computed call the graph does not follow'}


def reason_groups(gr):
    """The reasons that keep the most rows from being covered, where no rule finds anything: for
    each kind of reason (a state-area global, a computed call, each other reason's text), the rows
    with a routine on their way kept ours for it, largest first; and the rows with no known entry
    above them at all."""
    entry_of = gr.entry_terms(False)
    _, status = gr.give_way(False)
    rows = {}
    for name, _, direct in gr.sources():
        if not direct or status[name][0] in ('covered', 'found'):
            continue
        found, _ = gr.walk(direct, entry_of)
        kinds = set()
        for i in found:
            if gr.keep[i]:
                kinds |= {REASON_KIND.get(k, w) for k, w in gr.marks[i]}
        if not found:
            kinds.add('no routine with a known entry above it')
        for k in kinds:
            rows.setdefault(k, set()).add(name)
    return sorted(((len(v), k) for k, v in rows.items()), key=lambda e: (-e[0], e[1]))


FALLBACK_INTRO = [
    'Which `= ?` constants and placeholder rows the fallback to the image\'s code covers (CONTRIBUTING.md, '
    '"Routines that give way to the image\'s own code"), assuming the image holds code at every entry our '
    'routines reach: a row is covered when every way to it passes a routine that gives way.']

STARTUP_INTRO = [
    'What carries each step of a run\'s start, from the loaded image to the first level\'s load and the turn '
    'hub\'s Start state, from the call graph of [fallback.md](fallback.md) and the hand-kept list of steps in '
    'tools/startup_path.txt (their routines in call order). For each step: what each of its routines is (ours, '
    'kept ours with the reason, or giving way to the image\'s code with the rows our code would reach), the '
    'routines that give way in the step\'s run (those whose address the run hands over, a callback or a '
    'thread\'s entry, apart), and where our code stops at a named fatal.',
    'The walk reads each body\'s calls in the order the body writes them, depth first, and does not enter the '
    'routines of other steps, of the list\'s `leave` lines or of the toolkit (game/toolkit/: how a call is '
    'made). "Stops at the latest" is the first row on calls that every run of the step makes (no branch, loop, '
    '`?:`, `&&` or `||` guards them and nothing before them may leave): the run stops there unless it stopped '
    'earlier. "May stop earlier" is the first row the walk meets on any branch before that ("first" where no '
    'branch guards it, "reaches" otherwise), with what the walk cannot place in order before it: a call through '
    'an address, a call several routines may answer, or an address handed over (a registered handler), which '
    'the walk does not follow. The static initialisers (`statics`) run as a run takes them: first those whose '
    'constructor wrapper has no known address, by their sources\' paths under game/ and their lines (the start-up '
    'runs these itself), then those the image\'s own lists of constructors reach, whose order only the image '
    'gives. A placeholder stops the run unless its row marks its 0 harmless (run-placeholders.md says which), '
    'but the walk goes on past it and does not count it among the stops; the last '
    'column names those the calls every run makes meet first. Where every rule finds its value, a rule that '
    'waits on a routine nothing finds (no entry, no rule that can find it) still finds nothing.']


def status_files(gr, root):
    """{path under the root: text}: the lists this tool writes into game/status/."""
    files = sf.list_files('fallback', TOOL, "Routines that give way to the image's own code", FALLBACK_INTRO,
                          status_list(gr))
    steps = os.path.join(root, 'tools', 'startup_path.txt')
    if os.path.exists(steps):
        files.update(sf.list_files('startup-path', TOOL, 'The start-up path of a real run', STARTUP_INTRO,
                                   startup_section(gr, steps)))
    return {os.path.join(sf.STATUS_DIR, f): t for f, t in files.items()}

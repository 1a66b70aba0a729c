"""The start-up path walk: the steps of tools/startup_path.txt followed through the fallback graph,
with what carries each and where our code stops at a named fatal."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_table as ct  # noqa: E402
import gen_dispatch  # noqa: E402
import status_files as sf  # noqa: E402

# Said of a stop met among the static initialisers the image's own lists of constructors run: the
# image gives their order, which the build does not know.
LISTS_ORDER = 'the order of the static initialisers the image\'s own lists of constructors run'


def statics_in_run_order(gr):
    """The static initialisers' routines as the main thread's start-up runs them (game/libc/start.cpp):
    first those whose constructor wrapper has no known address, in the order of the generated table
    (game_statics_construct), then those the image's lists of constructors reach, in the table's
    order too, though the image's lists decide theirs."""
    order = gen_dispatch.statics_in_table_order(gr.g)
    ours = [n for _, _, n, ctor, _ in order if not ctor]
    listed = [n for _, _, n, ctor, _ in order if ctor]
    return [gr.index[n] for n in ours + listed if n in gr.index]


def list_statics(gr):
    """The routines of the static initialisers that the image's lists of constructors reach."""
    return {gr.index[n] for _, _, n, ctor, _ in gr.g.statics if ctor and n in gr.index}


def read_steps(path, gr):
    """tools/startup_path.txt: `step TITLE: ROUTINE, ROUTINE` in call order, and `leave ROUTINE,
    ROUTINE - WHY` for routines a step calls whose runs are no part of the path read here. A routine
    is a function or placeholder of game/ or a C++ definition of one file (`name@game/dir/file.cpp`
    where the name has several); `statics` stands for every static initialiser, in the order a run
    takes them (statics_in_run_order)."""
    steps, leave = [], set()

    def node(name, n):
        if name == 'statics':
            return statics_in_run_order(gr)
        if name in gr.index and '@' in name or name in gr.fns or name in gr.placeholders:
            return [gr.index[name]]
        defs = gr.host.get(name, [])
        if len(defs) == 1:
            return [gr.index[f'{name}@{defs[0][0]}']]
        where = 'several definitions: name the file' if defs else 'no such routine'
        print(f'fallback_graph: {path}:{n}: {name}: {where}', file=sys.stderr)
        sys.exit(1)

    for n, line in enumerate(open(path, encoding='utf-8'), 1):
        text = line.strip()
        if not text or text.startswith('#'):
            continue
        m = re.match(r'^step\s+(.+):\s*([^:]+)$', text)
        if m:
            steps.append((m.group(1).strip(), [i for w in m.group(2).split(',') for i in node(w.strip(), n)]))
            continue
        m = re.match(r'^leave\s+(.+?)\s+-\s+\S.*$', text)
        if m:
            leave |= {i for w in m.group(1).split(',') for i in node(w.strip(), n)}
            continue
        print(f'fallback_graph: {path}:{n}: not a step line', file=sys.stderr)
        sys.exit(1)
    return steps, leave


class PathRun:
    """One step's run, as far as the graph knows it: from the step's routines, each body's calls in
    the order the body names them, depth first (with sure_only, only those every run of the body
    makes). Our code stops at a constant still unknown that it reads; a placeholder without an entry
    logs and returns, so the run goes on. A routine that gives way runs the image's code, which runs
    its callees without an entry as its own and reaches ours at every entry it calls. The run does
    not enter the routines of other steps nor those a `leave` line names. The routines of a step run
    in the order it gives them, but for two or more static initialisers the image's own lists run:
    a stop met among those is not placed as the first (LISTS_ORDER)."""

    def __init__(self, gr, starts, bound, rules_find, gives, sure_only=False):
        self.gr, self.bound, self.gives = gr, bound, gives
        self.rules_find, self.sure_only = rules_find, sure_only
        self.entry_of = gr.entry_terms(rules_find)
        self.stops = []      # (row, reader, path, what came before it unfollowed, sure, read or maybe)
        self.images = []     # routines that give way, in the order met
        self.placeholders = []   # placeholders without an entry met before the first stop
        self.reached = {}        # every placeholder without an entry met -> the routines that call it
        self.handed = []     # routines that give way whose addresses the run hands over
        self.unsure = None   # the first thing met whose run the walk cannot place in order
        self.reaching = gr.reaching()
        self.seen = set()
        listed = list_statics(gr) & set(starts)
        unordered = None   # the stops from here on: the image's lists order them
        for i in starts:
            if i in listed and len(listed) > 1 and unordered is None:
                unordered = len(self.stops)
            self.visit(i, 'ours', (), starts, True)
        if unordered is not None:
            self.stops[unordered:] = [s if s[3] else s[:3] + (LISTS_ORDER,) + s[4:] for s in self.stops[unordered:]]

    def unknown(self, c):
        return not (self.rules_find and c in self.gr.rules)

    def stop(self, row, reader, path, sure, kind):
        if not any(s[0] == row for s in self.stops):
            self.stops.append((row, reader, path, self.unsure, sure, kind))

    def visit(self, i, mode, path, starts, sure):
        gr = self.gr
        if (i, mode) in self.seen or (i in self.bound and i not in starts):
            return
        if '@game/toolkit/' in gr.nodes[i] and i not in starts:
            return   # how a call is made (dispatch, frames, the image's rules), no step of the game
        self.seen.add((i, mode))
        path = path + (i,)
        if mode == 'ours':
            if gr.kinds[i] == 'placeholder':
                if i in self.gives:
                    self.note_image(i)
                else:
                    self.reached.setdefault(i, set()).update(path[-2:-1])
                    if not self.stops and i not in self.placeholders:
                        self.placeholders.append(i)   # logged once, returns 0: the run goes on
                return
            if i in self.gives:
                self.note_image(i)
                mode = 'image'
        for kind, what, here in gr.seq[i]:
            if self.sure_only and not here:
                continue
            on = sure and here
            if kind == 'computed':
                self.doubt(f'a call `{path_name(gr, i)}` makes through an address')
            elif kind in ('read', 'maybe', 'table'):
                if mode == 'ours' and self.unknown(what) and (kind == 'read' or not self.sure_only):
                    self.stop(what, i, path, on and kind == 'read', kind)
            elif kind == 'hand':
                # An address handed over (a handler registered, a callback given): not followed,
                # but the callee may run it there.
                for c in sorted(what):
                    if c in self.gives and c not in self.handed:
                        self.handed.append(c)
                for c in sorted(what):
                    if c in self.reaching:
                        self.doubt(f'`{path_name(gr, c)}`, whose address `{path_name(gr, i)}` hands over')
                        break
            else:
                if len(what) > 1 and what & self.reaching:
                    self.doubt(f'a call of `{path_name(gr, i)}` that {len(what)} routines may answer')
                for c in sorted(what):
                    if mode == 'image' and not self.entry_of(c):
                        if gr.kinds[c] != 'placeholder':
                            self.visit(c, 'image', path, starts, on)
                    else:
                        self.visit(c, 'ours', path, starts, on)

    def doubt(self, what):
        if not self.stops and self.unsure is None:
            self.unsure = what

    def note_image(self, i):
        if i not in self.images:
            self.images.append(i)


def routine_state(gr, i, rules_find, gives):
    """What carries routine i on its own: our code (kept, with its reasons) or the image's code."""
    kind = gr.kinds[i]
    if i in gives:
        rows = gives[i]
        more = f' and {len(rows) - 3} more' if len(rows) > 3 else ''
        return f'gives way (ours would reach {", ".join(f"`{r}`" for r in rows[:3])}{more})'
    if kind == 'placeholder':
        return 'a placeholder (logs once and returns 0)'
    name = gr.nodes[i]
    if rules_find and name in gr.waits:
        base = f'ours (its rule waits on {", ".join(f"`{w}`" for w in gr.waits[name])}, which nothing finds)'
    elif kind in ('unknown', 'rule') and not (rules_find and name in gr.rule_finds):
        base = 'ours (entry not known)'
    else:
        base = 'ours'
    if gr.keeps(rules_find)[i] and kind in ('known', 'rule'):
        return f'{base}, kept: {"; ".join(gr.keeps(rules_find)[i])}'
    return base


def path_name(gr, i):
    return gr.nodes[i].split('@')[0]


def listed(gr, xs, most):
    return ', '.join(f'`{path_name(gr, i)}`' for i in xs[:most]) + (f' and {len(xs) - most} more' if len(xs) > most else '')


def stop_text(gr, stop, how=None):
    """A stop: `row` with its reader and the calls that lead there, after `how` ('first' where no
    branch and nothing unfollowed comes before it, 'reaches' otherwise, '' for neither word)."""
    row, reader, path, unsure, sure, kind = stop
    if how is None:
        how = 'first' if sure and not unsure else 'reaches'
    verb = {'read': 'read by', 'table': 'named in a table by'}.get(kind, 'handed to a helper by')
    names = [path_name(gr, i) for i in path[:-1]]
    if len(names) > 8:
        names = names[:3] + [f'… {len(names) - 7} more …'] + names[-4:]
    via = f', through {" → ".join(names)}' if names else ''
    if how == 'reaches':
        via += f'; before it, {unsure}' if unsure else '; on a branch' if kind == 'read' else ''
    return f'{how} `{row}` ({verb} `{path_name(gr, reader)}`{via})'.lstrip()


def stops_text(gr, run, sure_run):
    """A step's two stop cells: the first row on the calls every run of the step makes (the run
    stops there at the latest), and the first row the walk meets on any branch before it."""
    def none(r):
        return 'none' + (f' the graph follows (it does not follow {r.unsure})' if r.unsure else '')
    latest = stop_text(gr, sure_run.stops[0], '') if sure_run.stops else none(sure_run)
    if not run.stops:
        return latest, none(run)
    first = run.stops[0]
    if sure_run.stops and first[0] == sure_run.stops[0][0] and first[4]:
        earlier = 'none' + (f' the graph follows (it does not follow {first[3]})' if first[3] else '')
    else:
        earlier = stop_text(gr, first)
    if len(run.stops) > 1:
        earlier += f'; {len(run.stops)} rows reached in all'
    return latest, earlier


def step_bounds(gr, path):
    """The steps of tools/startup_path.txt and, per step, the routines its run does not enter: the
    `leave` lines' and every other step's own."""
    steps, leave = read_steps(path, gr)
    named = {}
    for k, (_, rs) in enumerate(steps):
        for i in rs:
            named.setdefault(i, set()).add(k)
    return steps, [leave | {i for i, ks in named.items() if k not in ks} for k in range(len(steps))]


def latest_stops(gr, path):
    """(number of steps, [(case title, (step index, step title, stop) or None)]): for each case (no
    rule finds anything, every rule finds its value) the first row the calls every run makes read,
    step by step, as the summary's closing sentences give it."""
    steps, bounds = step_bounds(gr, path)
    out = []
    for rules_find in (False, True):
        gives, _ = gr.give_way(rules_find)
        latest = None
        for k, (name, rs) in enumerate(steps):
            sure_run = PathRun(gr, rs, bounds[k], rules_find, gives, sure_only=True)
            if sure_run.stops:
                latest = (k, name, sure_run.stops[0])
                break
        out.append(('every rule finds its value' if rules_find else 'no rule finds anything', latest))
    return len(steps), out


def placeholders_reached(gr, path):
    """Where every rule finds its value: each placeholder without an entry the start-up path's walk
    meets on any branch -> (the first step that meets it, whether every run of that step does, the
    routines of the walk that call it)."""
    steps, bounds = step_bounds(gr, path)
    gives, _ = gr.give_way(True)
    out = {}
    for k, (_, rs) in enumerate(steps):
        run = PathRun(gr, rs, bounds[k], True, gives)
        sure = PathRun(gr, rs, bounds[k], True, gives, sure_only=True).reached
        for i, callers in run.reached.items():
            if i not in out:
                out[i] = (k, i in sure, set(callers))
            else:
                out[i][2].update(callers)
    return out


def placeholder_section(gr, path, most=4):
    """Every placeholder row without an entry, as markdown lines: what a run that reaches it does
    (stops, answers its harmless 0, or runs the image's routine its rule finds), its callers of ours
    and the first step of the start-up walk that reaches it (where every rule finds its value), or none."""
    reached = placeholders_reached(gr, path) if os.path.exists(path) else {}
    ruled = {fn for fn, _, _ in gr.g.entry_rules}
    rows = []
    counts = {'stop': 0, 'harmless': 0, 'ruled': 0}
    for name in sorted(gr.placeholders):
        if gr.placeholders[name]:
            continue  # its row gives its entry: the image's routine runs there
        i = gr.index[name]
        words = gr.g.harmless.get(name)
        otherwise = f'answers 0, harmless: {words}' if words is not None else 'stops'
        if name in ruled:
            counts['ruled'] += 1
            does = f'the image\'s routine its rule finds; where it finds nothing, {otherwise}'
        else:
            counts['harmless' if words is not None else 'stop'] += 1
            does = otherwise
        callers = sorted({path_name(gr, c) for c in gr.callers[i]})
        by = ', '.join(f'`{c}`' for c in callers[:most]) + (f' and {len(callers) - most} more' if len(callers) > most else '')
        if i in reached:
            k, sure, _ = reached[i]
            step = f'{k + 1}' + (' (every run of the step)' if sure else ' (on a branch)')
        else:
            step = 'none'
        rows.append(f'| `{name}` | {does.replace("|", chr(92) + "|")} | {by or "nothing of ours"} | {step} |')
    on = sum(1 for name in gr.placeholders if not gr.placeholders[name] and gr.index[name] in reached)
    out = [f'{len(rows)} placeholders without an entry: {counts["stop"]} stop a run that reaches them, '
           f'{counts["harmless"]} answer a harmless 0, and {counts["ruled"]} have an entry rule; the start-up walk '
           f'reaches {on} of them on some branch, where every rule finds its value. Placeholder, what a run that '
           'reaches it does, the routines of ours that call it, then the first step of the walk '
           '(tools/startup_path.txt) that reaches it.', '',
           '| placeholder | a run that reaches it | called by | first start-up step |', '| --- | --- | --- | --- |']
    return out + rows


def startup_section(gr, path, compact=False):
    """The start-up path's list as lines: for each case (no rule finds anything, every rule finds its
    value) a table of the steps, then a sentence each on where the run stops. With `compact`, one
    table of the steps with the latest stop of each case, and the same sentences (for the summary)."""
    steps, bounds = step_bounds(gr, path)
    o = []
    firsts = []
    short = [[] for _ in steps]
    for rules_find in (False, True):
        gives, _ = gr.give_way(rules_find)
        title = 'every rule finds its value' if rules_find else 'no rule finds anything'
        if not compact:
            o += [f'Where {title}:', '',
                  '| # | step | routines | routines that give way on the way | stops at the latest | may stop earlier | '
                  'placeholders every run meets first |',
                  '| --- | --- | --- | --- | --- | --- | --- |']
        first = latest = None
        for k, (name, rs) in enumerate(steps):
            bound = bounds[k]
            run = PathRun(gr, rs, bound, rules_find, gives)
            states = '; '.join(f'`{path_name(gr, i)}` {routine_state(gr, i, rules_find, gives)}' for i in rs)
            if len(rs) > 8:
                odd = [i for i in rs if routine_state(gr, i, rules_find, gives) != 'ours']
                states = f'{len(rs)} routines, ' + (f'{len(rs) - len(odd)} of them ours; ' if odd else 'all ours') + \
                    '; '.join(f'`{path_name(gr, i)}` {routine_state(gr, i, rules_find, gives)}' for i in odd)
            handed = [i for i in run.handed if i not in run.images]
            imgs = '; '.join(([listed(gr, run.images, 8)] if run.images else []) +
                             ([f'handed over: {listed(gr, handed, 8)}'] if handed else []))
            sure_run = PathRun(gr, rs, bound, rules_find, gives, sure_only=True)
            latest_text, earlier = stops_text(gr, run, sure_run)
            if run.stops and first is None:
                first = (k, name, run.stops[0])
            if sure_run.stops and latest is None:
                latest = (k, name, sure_run.stops[0])
            if sure_run.stops:
                row, reader = sure_run.stops[0][:2]
                short[k].append(f'`{row}` (read by `{path_name(gr, reader)}`)')
            else:
                short[k].append('none')
            holes = listed(gr, sure_run.placeholders, 6)
            if not compact:
                o.append(f'| {k + 1} | {ct.cell(name)} | {ct.cell(states)} | {ct.cell(imgs or "none")} | '
                         f'{ct.cell(latest_text)} | {ct.cell(earlier)} | {holes or "none"} |')
        if not compact:
            o.append('')
        firsts.append((title, first, latest))
    if compact:
        o += ['| # | step | stops at the latest where no rule finds anything | where every rule finds its value |',
              '| --- | --- | --- | --- |']
        o += [f'| {k + 1} | {ct.cell(name)} | {short[k][0]} | {short[k][1]} |'
              for k, (name, _) in enumerate(steps) if short[k] != ['none', 'none']]
        calm = sum(1 for k in range(len(steps)) if short[k] == ['none', 'none'])
        o += ['', f'The other {calm} steps stop at no row on the calls every run of them makes, in either case.', '']
    for n, (title, first, latest) in enumerate(firsts):
        if latest:
            k, name, stop = latest
            line = f'Where {title}, the run stops at step {k + 1} ({name}) at the latest, at {stop_text(gr, stop, "")}'
        else:
            line = f'Where {title}, no step stops on the calls every run makes'
        if first and not (latest and (latest[0], latest[2][0]) == (first[0], first[2][0])):
            k, name, stop = first
            line += f'; the first row the walk meets on any branch is at step {k + 1} ({name}): {stop_text(gr, stop)}'
        o += ([''] if n else []) + sf.wrap(line + '.')
    return o

"""The fallback graph and its decision: a node per translated function, placeholder row and C++
definition of game/, the edges fallback_edges.py reads from the bodies, and which routines give way
to the image's own code or stay ours, and why.

What a node keeps ours for (the image's code could not see what it shares), carried from each
node to every caller whose run of the image's code would include it (a callee without a known
entry, which the image's code runs as its own):
  - a global of the state area that is no constant (a record, table or variable our code placed
    in the reserved area: the image's code uses its own address for it);
  - a static initialiser without a known entry (the start-up runs it itself), and one with a known
    entry whose image run names a row of the state area other than a constant: the image's code would
    make its own copy of what ours keeps there;
  - a computed call the graph does not follow ("a computed call in CALLER is not resolved"): in the
    image it may reach any routine, one that keeps its own copy of a global of ours among them;
  - a `keep` line of tools/fallback_state.txt (host-side state the image's records have no room
    for). A `notify` line names a host index's notice (`void NAME()`): a routine that gives way and
    whose run reaches it has the notice given after each run, so the index is made again.
"""
import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpp_bodies as cb  # noqa: E402
import fallback_guards as fg  # noqa: E402
import entry_rule_coverage  # noqa: E402
import gen_dispatch  # noqa: E402
from fallback_edges import ANON_NS, ASK, ASK_PARAM, BOOL_HEAD, NOT_HOST, TABLE_CONST, TABLE_ENTRY, TABLE_HEAD, VOFF_DEF, WRITE, Edges  # noqa: E402


class Graph(Edges):
    def __init__(self, root):
        self.root = root
        game = os.path.join(root, 'game')
        g = self.g = gen_dispatch.Gen(game)
        texts = {os.path.relpath(p, root): t for p, t in cb.read_game(game, g).items()}
        g.place_state()
        g.index_globals()
        g.reserve_addresses()
        self.fns = {n for n, (_, listed) in g.names.items() if not listed}
        # A placeholder's image entry where its row gives one (not its reserved address).
        self.placeholders = {n: a if a and gen_dispatch.IMAGE_BASE <= a < gen_dispatch.IMAGE_END else None
                             for n, a in g.placeholders}
        self.consts, self.state, self.const_type = set(), set(), {}
        # The data rows outside the image (the state area): a colour table there that a static
        # initialiser fills waits for its scale (fallback_edges.FILL_BEFORE).
        self.waiting_tables = set()
        state = []
        for items in g.dirs.values():
            for it in items:
                if it['kind'] == 'data' and it['addr'] and not (gen_dispatch.IMAGE_BASE <= it['addr'] < gen_dispatch.IMAGE_END):
                    if not it.get('image'):
                        self.waiting_tables.add(it['name'])
                    if it.get('start') == '?':
                        self.consts.add(it['name'])
                        self.const_type[it['name']] = (it['addr'], gen_dispatch.VAR_SIZES[it['vtype']])
                    elif it.get('image'):
                        # The image's own data: unknown until a rule finds its place, read like
                        # an unknown constant (size 0 marks it; the place is its word in
                        # guest_global_addresses).
                        self.consts.add(it['name'])
                        self.const_type[it['name']] = (it['global_index'], 0)
                    elif it.get('start') is None:
                        state.append(it)
        # Shared state of the state area: a typed variable, a class table our code fills, or a
        # record our code writes in place. A record only read (a text, a constant table the image
        # holds at an address not known) is the image's own data to its code.
        tables = {t for t, _, _, _ in g.slots} | {t for t, _, _, _ in g.table_words}
        written = set()
        for text in texts.values():
            written.update(WRITE.findall(text))
        for it in state:
            if it.get('vtype') or it['name'] in tables or it['name'] in written:
                self.state.add(it['name'])
        self.ruled = {fn for fn, _, _ in g.entry_rules}
        self.rules, self.rule_finds, self.waits = entry_rule_coverage.findable(g)
        self.global_rules = list(g.global_rules)
        self.unknown, self.direct = set(g.unknown), set(g.direct)
        self.statics = set()
        self.static_routines = set()
        for _, _, n, _, _ in g.statics:
            self.statics |= {n, n + '_ctor', n + '_dtor'}
            self.static_routines.add(n)
        # The data rows of the state area that are no constants (`= ?`) nor the image's own data: what
        # a static initialiser with a known entry may not name to give way.
        self.state_rows = {it['name'] for items in g.dirs.values() for it in items
                           if it['kind'] == 'data' and it['name'] not in self.consts and
                           not (it.get('addr') and gen_dispatch.IMAGE_BASE <= it['addr'] < gen_dispatch.IMAGE_END)}
        self.addrs = {}
        for a, n in g.rows:
            if not (gen_dispatch.RESERVED_BASE <= a < gen_dispatch.RESERVED_END):
                self.addrs.setdefault(n, []).append(a)
        for n in self.addrs:
            self.addrs[n].sort()
        self.reserved = dict(g.reserved)
        # Our own class tables: offset -> the functions they hold there.
        # A virtual call by offset is resolved among the tables described in the caller's own
        # directory (a subsystem calls the classes it defines); elsewhere it stays unresolved.
        self.slot_fns = {}
        for table, off, fn, where in g.slots + g.image_slots:
            if fn:
                d = os.path.dirname(os.path.relpath(where.rpartition(':')[0], root))
                self.slot_fns.setdefault((d, off), set()).add(fn)
        # Named offsets: the last part of a VOff's name -> its offsets.
        self.voff = {}
        for text in texts.values():
            for m in VOFF_DEF.finditer(text):
                self.voff.setdefault(m.group(1), set()).add(int(m.group(2), 16))
        # Bodies: guest declarations and every C++ definition.
        bodies = []   # (node, rel, body)
        self.host = {}   # name -> [(rel, local)]
        tables = []   # (rel, name, local, the initialiser's text)
        askers = {}   # node -> (the rows it asks for, whether it asks for the row it is handed)
        for rel, text in texts.items():
            anon = []
            spans = []
            for m in ANON_NS.finditer(text):
                at = m.end() - 1
                anon.append((at, cb.close_brace(text, at)))
            for m, at, end in cb.guest_bodies(text):
                spans.append((at, end))
                bodies.append((m.group(2), rel, text[at:end]))
            # Every C++ definition is a node of its own, one named like a guest routine too (a helper
            # the routine's body calls, or one of another file): `resolve` says which a name means.
            for m, name, at, end in cb.host_definitions(
                    text, lambda name: name in NOT_HOST or name.startswith('GUEST_')):
                local = rel.endswith('.cpp') and (re.match(r'\s*static\b', m.group(0)) is not None or
                                                  any(a <= m.start() < b for a, b in anon))
                defs = self.host.setdefault(name, [])
                if (rel, local) not in defs:
                    defs.append((rel, local))
                spans.append((at, end))
                bodies.append((f'{name}@{rel}', rel, text[at:end]))
                # A helper of ours that answers yes just where the image gave every row it names
                # (returns a bool, as fallback_guards.asks_every_row reads it, asking of named rows
                # or of the one it is handed): a call of it is that question.
                if BOOL_HEAD.match(m.group(0)) and fg.asks_every_row(text, at, end, ASK, ASK_PARAM):
                    asks = ASK.findall(text, at, end)
                    fixed = {a or b for a, b in asks}
                    param = ASK_PARAM.search(text, at, end) is not None
                    askers[f'{name}@{rel}'] = (frozenset(fixed), param)
            spans.sort()
            starts = [a for a, _ in spans]
            for m in TABLE_HEAD.finditer(text):
                k = bisect.bisect_right(starts, m.start()) - 1
                if k >= 0 and spans[k][0] <= m.start() < spans[k][1]:
                    continue   # a table inside a body is read with the body
                at = m.end() - 1
                local = rel.endswith('.cpp') and (re.match(r'\s*static\b', m.group(0)) is not None or
                                                  any(a <= m.start() < b for a, b in anon))
                tables.append((rel, m.group(1), local, text[at:cb.close_brace(text, at)]))
        self.nodes = sorted(self.fns) + sorted(self.placeholders) + \
            sorted({f'{n}@{rel}' for n, defs in self.host.items() for rel, _ in defs})
        self.index = {n: i for i, n in enumerate(self.nodes)}
        self.callees = [set() for _ in self.nodes]
        self.reads = [set() for _ in self.nodes]     # unknown constants a body or a table it names names
        self.fill_scales = [set() for _ in self.nodes]   # named only as the scale of a fill that waits (no read)
        self.shares = [set() for _ in self.nodes]    # state-area globals a body names
        self.words = [set() for _ in self.nodes]     # every name a body uses (for the state lines)
        self.unresolved = [0] * len(self.nodes)
        self.askers = {self.index[n]: v for n, v in askers.items()}
        self.asked = [{} for _ in self.nodes]      # per body: row -> the parts that run only where it was given
        self.helper_calls = [{} for _ in self.nodes]   # per body: C++ definition called -> where
        self.guarded = [set() for _ in self.nodes]   # per body: rows it reads only where the image gave them
        self.seq = [()] * len(self.nodes)
        self.sites = [{} for _ in self.nodes]   # per body: {callee: the places it names the callee}
        # Definitions named like a guest routine or placeholder: a name written without `entry::`
        # means one of them where one is near at hand (resolve).
        self.shadowed = {n for n in self.host if n in self.fns or n in self.placeholders}
        # Tables at namespace scope: the routines each holds, and the `= ?` constants and rows of the
        # image's data it names (not for their `.addr` alone), for the bodies that name the table.
        self.tables = {}   # name -> [(rel, local, targets)]
        self.table_consts = {}   # name -> [(rel, local, constants)]
        for rel, name, local, init in tables:
            named = frozenset(m.group(1) for m in TABLE_CONST.finditer(init) if m.group(1) in self.consts)
            if named:
                self.table_consts.setdefault(name, []).append((rel, local, named))
            targets = set()
            for m in TABLE_ENTRY.finditer(init):
                w = m.group(1) or m.group(2) or m.group(3)
                if w in self.consts or w in self.state:
                    continue
                # A name alone in the list is taken only where it names a routine near at hand
                # (a guest routine, one of this file or of a header), as a body's names are.
                targets |= self.resolve(w, rel, call=not m.group(3), plain=m.group(1) is None)
            if targets:
                self.tables.setdefault(name, []).append((rel, local, frozenset(targets)))
        for node, rel, body in bodies:
            i = self.index.get(node)
            if i is None:
                continue
            self.scan_body(i, rel, body)


    def kind(self, n):
        name = n.split('@')[0]
        if '@' in n:
            return 'host'
        if n in self.placeholders:
            return 'placeholder'
        if n in self.statics:
            # The routine of a static initialiser with a known entry is a routine of the image like
            # any other; its wrappers, and one whose entry is not known, are the start-up's own.
            return 'known' if n in self.static_routines and n in self.addrs else 'static'
        if n in self.addrs:
            return 'known'
        if n in self.ruled:
            return 'rule'
        if name in self.unknown:
            return 'unknown'
        return 'direct'

    def state_lines(self, path):
        keep, notify = [], []
        if os.path.exists(path):
            for n, line in enumerate(open(path, encoding='utf-8'), 1):
                text = line.strip()
                if not text or text.startswith('#'):
                    continue
                m = re.match(r'^keep\s+(\w+)\s+-\s+(\S.*)$', text)
                if m:
                    keep.append((m.group(1), m.group(2)))
                    continue
                m = re.match(r'^notify\s+(\w+)$', text)
                if m:
                    notify.append(m.group(1))
                    continue
                print(f'fallback_graph: {path}:{n}: not a state line', file=sys.stderr)
                sys.exit(1)
        return keep, notify

    def analyse(self, state_path):
        n = len(self.nodes)
        self.callers = [[] for _ in range(n)]
        for i, cs in enumerate(self.callees):
            for c in cs:
                self.callers[c].append(i)
        for cs in self.callers:
            cs.sort()
        self.guard_helpers()
        self.kinds = [self.kind(x) for x in self.nodes]
        keep_lines, self.notifiers = self.state_lines(state_path)
        own = [set() for _ in range(n)]
        named_state = self.spread([{('state', w) for w in self.words[i] if w in self.state_rows} for i in range(n)])
        for i, x in enumerate(self.nodes):
            name = x.split('@')[0]
            if self.kinds[i] == 'static':
                own[i].add(('why', 'a static initialiser'))
            elif x in self.static_routines:
                # Where its image run names a row our code placed in the state area (its bodies' and
                # those of the callees the image runs as its own), the image's code would make its own
                # copy of it instead: such a static initialiser stays ours.
                own[i] |= named_state[i]
            own[i] |= {('state', s) for s in self.shares[i]}
            # A computed call the graph does not follow may reach any routine of the image, one
            # that writes its own copy of a global ours keeps among them (the call helpers of the
            # toolkit are not counted: each call through them is counted where it is made).
            if self.unresolved[i] and not x.partition('@')[2].startswith('game/toolkit/'):
                own[i].add(('computed', name))
            for key, why in keep_lines:
                if key in self.words[i] or key == name:
                    own[i].add(('why', why))
        # Every reason travels to each caller whose image run includes the node (no known entry);
        # a node keeps all the distinct reasons that reach it, in the order of their text.
        self.marks = self.spread(own)
        self.keep = [self.keep_reasons(r) for r in self.marks]
        # Where every rule finds: a global whose image address a rule finds (its clauses name
        # routines with a known or found entry) is the image's own variable, no split.
        self.global_finds = set()
        for gname, _, rule, _ in self.global_rules:
            named = set()
            for part in ' '.join(rule).split(','):
                toks = part.split()
                named |= {toks[1]} | ({toks[2]} if toks and toks[0] == 'arg' and len(toks) > 2 else set())
            if all(n.split(':')[0] in self.addrs or n in self.rule_finds for n in named):
                self.global_finds.add(gname)
        own_found = [{m for m in o if not (m[0] == 'state' and m[1] in self.global_finds)} for o in own]
        self.keep_found = [self.keep_reasons(r) for r in self.spread(own_found)]
        self.notify = [0] * n
        for k, name in enumerate(self.notifiers):
            mark = [{True} if name in self.words[i] else set() for i in range(n)]
            for i, v in enumerate(self.spread(mark)):
                if v:
                    self.notify[i] |= 1 << k

    def guard_helpers(self):
        """A helper of ours (a C++ definition, no routine of the image) that every caller calls only
        after asking whether the image gave a row, or only from a helper called so, reads that row
        only where it was found: its reads of the row are no stop either."""
        asked_rows = {r for a in self.asked for r in a}
        covered = [set() for _ in self.nodes]
        changed = True
        while changed:
            changed = False
            for i, n in enumerate(self.nodes):
                name = n.partition('@')[0]
                if '@' not in n or not self.callers[i]:
                    continue
                for row in asked_rows - covered[i]:
                    if all(row in covered[c] or self.helper_calls[c].get(name) and
                           all(fg.inside(self.asked[c].get(row, ()), at) for at in self.helper_calls[c][name])
                           for c in self.callers[i]):
                        covered[i].add(row)
                        changed = True
        for i, rows in enumerate(covered):
            now = (rows & self.reads[i]) - self.guarded[i]
            if now:
                self.guarded[i] |= now
                self.seq[i] = [e for e in self.seq[i] if not (e[0] in ('read', 'maybe') and e[1] in now)]

    def keeps(self, rules_find):
        """Each node's keep reasons where no rule finds anything, or where every rule does."""
        return self.keep_found if rules_find else self.keep

    def spread(self, seed):
        """Each node's set joined with those of the callees whose image run it would include."""
        out = [set(v) for v in seed]
        work = [i for i, v in enumerate(out) if v]
        while work:
            i = work.pop()
            if self.kinds[i] in ('known', 'placeholder'):
                continue   # ours runs there through dispatch: its callers' image code calls it
            for c in self.callers[i]:
                if not out[i] <= out[c]:
                    out[c] |= out[i]
                    work.append(c)
        return out

    @staticmethod
    def keep_reasons(marks):
        """A node's reasons, sorted: one for all the state-area globals its image run would use
        (the first six named), one for each other reason."""
        out = {w for k, w in marks if k == 'why'}
        computed = sorted(w for k, w in marks if k == 'computed')
        if len(computed) == 1:
            out.add(f'a computed call in {computed[0]} is not resolved')
        elif computed:
            more = f' and {len(computed) - 6} more' if len(computed) > 6 else ''
            out.add(f'computed calls in {", ".join(computed[:6])}{more} are not resolved')
        state = sorted(w for k, w in marks if k == 'state')
        if state:
            more = f' and {len(state) - 6} more' if len(state) > 6 else ''
            out.add(f'uses {", ".join(state[:6])}{more}, which our code placed in the state area')
        return tuple(sorted(out))

    def kept_text(self, kept, rules_find=False):
        """Every reason the kept nodes stay ours for: the routines with the same reasons together,
        each group with all its reasons, the groups in the order of their reasons' text."""
        by = {}
        for i in kept:
            by.setdefault(self.keeps(rules_find)[i], set()).add(i)
        return '; '.join(f'{self.short_names(by[r])} stays ours: {"; ".join(r)}' for r in sorted(by, key='; '.join))

    def short_names(self, xs):
        names = sorted({self.nodes[i].split('@')[0] for i in xs})
        return ', '.join(names[:6]) + (', …' if len(names) > 6 else '')

    def sources(self):
        """(name, kind, readers): every `= ?` constant and every placeholder row not marked harmless (a
        constant's readers are the bodies that read it without asking first: asked_readers has the others)."""
        readers = {c: [] for c in self.consts}
        for i, rs in enumerate(self.reads):
            for c in rs - self.guarded[i]:
                readers[c].append(i)
        out = [(c, 'constant', readers[c]) for c in sorted(self.consts)]
        # A placeholder whose 0 is harmless answers it: nothing above it needs the image's code.
        out += [(p, 'placeholder', [self.index[p]]) for p in sorted(self.placeholders) if p not in self.g.harmless]
        return out

    def asked_readers(self):
        """{row: the nodes that read it only after asking whether the image gave it}."""
        out = {}
        for i, rs in enumerate(self.guarded):
            for c in rs:
                out.setdefault(c, []).append(i)
        return out

    def reaching(self):
        """Every node from whose body some `= ?` constant or placeholder is reachable."""
        if getattr(self, '_reaching', None) is None:
            need = set()
            work = [i for _, _, d in self.sources() for i in d]
            need.update(work)
            while work:
                i = work.pop()
                for c in self.callers[i]:
                    if c not in need:
                        need.add(c)
                        work.append(c)
            self._reaching = need
        return self._reaching

    def walk(self, direct, entry_of):
        """The nearest nodes with an entry above `direct` on every path (stopping there), and the
        tops without one (no caller, no entry)."""
        seen, found, tops = set(direct), [], []
        work = list(direct)
        while work:
            i = work.pop()
            if entry_of(i):
                found.append(i)
                continue
            if not self.callers[i]:
                tops.append(i)
            for c in self.callers[i]:
                if c not in seen:
                    seen.add(c)
                    work.append(c)
        return sorted(found), sorted(tops)

    def entry_terms(self, rules_find):
        """Which nodes have an entry: a known one, or (rules_find) one an entry rule finds."""
        def entry(i):
            k = self.kinds[i]
            if k == 'placeholder':
                return self.placeholders[self.nodes[i]] is not None or rules_find and self.nodes[i] in self.rule_finds
            return k == 'known' or rules_find and k == 'rule' and self.nodes[i] in self.rule_finds
        return entry

    def give_way(self, rules_find):
        """The routines that give way when the constants with a rule are found (rules_find) or
        none is, and every entry the image holds is code: {node: [sources]}, and the sources' states."""
        entry_of = self.entry_terms(rules_find)
        gives, status = {}, {}
        asked = self.asked_readers()
        for name, kind, direct in self.sources():
            # A row whose rule ends in `else VALUE` never stops: where its rule finds nothing the
            # start-up has written our value.
            if kind == 'constant' and (name in self.g.ours_bits or rules_find and name in self.rules):
                status[name] = ('found', '')
                continue
            if not direct and name in asked:
                # Every reader asks first whether the image gave it, and goes on without it.
                status[name] = ('asked', f'read only after asking whether the image gave it, by {self.short_names(asked[name])}')
                continue
            if not direct:
                status[name] = ('none', 'read by nothing built')
                continue
            found, tops = self.walk(direct, entry_of)
            keep = self.keeps(rules_find)
            kept = [i for i in found if keep[i]]
            for i in found:
                if not keep[i]:
                    gives.setdefault(i, []).append(name)
            by = ', '.join(self.nodes[i].split('@')[0] for i in direct[:4]) + (', …' if len(direct) > 4 else '')
            names = self.short_names
            verb = 'read by' if kind == 'constant' else 'called by'
            if kind == 'placeholder' and direct == found:
                verb = 'the placeholder'
            if not found:
                status[name] = ('open', f'{verb} {by}, reached only from routines without a known entry: {names(tops)}')
            elif len(kept) == len(found):
                status[name] = ('kept', self.kept_text(kept, rules_find))
            elif tops or kept:
                parts = []
                if tops:
                    parts.append(f'also reached from routines without a known entry: {names(tops)}')
                if kept:
                    parts.append(self.kept_text(kept, rules_find))
                status[name] = ('part', '; '.join(parts))
            else:
                status[name] = ('covered', '')
        return gives, status



"""The generated C++ of the fallback graph (game_fallback.cpp: the start-up's tables of nodes,
callers, keep reasons and sources) and the same graph as text for the test that compares the
tool's choice with the start-up's (--dump-walk)."""


def c_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


KIND_CODE = {'known': 'known', 'rule': 'rule', 'unknown': 'unknown', 'direct': 'direct', 'host': 'host',
             'placeholder': 'placeholder', 'static': 'static_init'}


def ruled_keeps_source(gr, order, at):
    """The nodes kept ours only for state-area globals that all have a global rule: at start-up
    such a node gives way where every one of them was found (they are the image's variables then)."""
    index = {name: k for k, (name, _, _, _) in enumerate(sorted(gr.global_rules))}
    rows, globals_ = [], []
    for i in order:
        marks = gr.marks[i]
        state = sorted(w for k, w in marks if k == 'state')
        if not state or any(k != 'state' for k, _ in marks) or any(w not in index for w in state):
            continue
        rows.append(f'    {{{at[i]}u, {len(globals_)}u, {len(state)}u}},')
        globals_ += [index[w] for w in state]
    return (['', '// Nodes kept ours only for globals a rule may find (their indices in guest_global_addresses).',
             'const FallbackRuledKeep fallback_ruled_keeps[] = {'] + rows + ['    {0u, 0u, 0u},', '};',
            f'const u32 fallback_ruled_keep_count = {len(rows)}u;',
            'const u32 fallback_ruled_globals[] = {' + ''.join(f'{g}u, ' for g in globals_) + '0u};'])


def walk_dump(gr):
    """The graph the start-up walks, as text (`reason`, `node`, `source` lines, in the generated
    tables' order, with indices into them), then this tool's own choice where no rule finds
    anything: `give ROUTINE REASON` and `kept ROUTINE REASONS` (tab-separated), for a test that
    runs the start-up's walk on the same graph and compares."""
    order, at, reasons = graph_order(gr)
    rix = {r: k for k, r in enumerate(reasons)}
    out = [f'reason\t{r}' for r in reasons]
    for i in order:
        kind = gr.kinds[i]
        own = gr.addrs.get(gr.nodes[i], []) if kind not in ('host', 'placeholder') else []
        if kind == 'placeholder' and gr.placeholders[gr.nodes[i]]:
            own = [gr.placeholders[gr.nodes[i]]]
        out.append('\t'.join(['node', gr.nodes[i].split('@')[0], KIND_CODE[kind], ','.join(f'0x{a:08X}' for a in own),
                              ','.join(str(rix[r]) for r in gr.keep[i]), ','.join(str(at[c]) for c in gr.callers[i])]))
    srcs = gr.sources()
    for name, kind, d in srcs:
        out.append('\t'.join(['source', name, kind, ','.join(str(at[i]) for i in d)]))
    gives, _ = gr.give_way(False)
    entry_of = gr.entry_terms(False)
    kept = set()
    for _, _, d in srcs:
        if d:
            kept |= {i for i in gr.walk(d, entry_of)[0] if gr.keep[i]}
    kinds = {n: k for n, k, _ in srcs}
    for i in sorted(gives, key=lambda i: at[i]):
        first = gives[i][0]
        name = gr.nodes[i].split('@')[0]
        why = (f'reads {first}' if kinds[first] == 'constant' else
               'placeholder: not built here' if gr.kinds[i] == 'placeholder' and name == first else f'calls {first}')
        out.append(f'give\t{name}\t{why}')
    for i in sorted(kept, key=lambda i: at[i]):
        out.append(f'kept\t{gr.nodes[i].split("@")[0]}\t{"; ".join(gr.keep[i])}')
    return '\n'.join(out) + '\n'


def graph_order(gr, helpers=False):
    """The nodes the start-up's tables hold (those some constant or placeholder is reachable from,
    then, with `helpers`, the callees of inline_callees), their places there, and the keep reasons'
    texts in the order of their indices."""
    srcs = gr.sources()
    need = set()
    work = [i for _, _, d in srcs for i in d]
    need.update(work)
    while work:
        i = work.pop()
        for c in gr.callers[i]:
            if c not in need:
                need.add(c)
                work.append(c)
    order = sorted(need)
    # The helpers a candidate's run calls at their entries are nodes of the tables too (with no
    # callers there: no source is reached through them), so the start-up can read their reasons.
    if helpers:
        rows = inline_callees(gr, order)
        order += sorted(({c for cs in rows.values() for c, _, _ in cs} | set(rows)) - need)
    at = {i: k for k, i in enumerate(order)}
    reasons = sorted({r for i in order for r in gr.keep[i]})
    return order, at, reasons


def reaching_marks(gr):
    """The nodes from which some node with keep reasons or notices is reached through the calls of
    our code (itself included): a helper that carries none itself may still call one that does."""
    cached = getattr(gr, '_reaching_marks', None)
    if cached is None:
        cached = {i for i in range(len(gr.nodes)) if gr.keep[i] or gr.notify[i]}
        work = list(cached)
        while work:
            for c in gr.callers[work.pop()]:
                if c not in cached:
                    cached.add(c)
                    work.append(c)
        gr._reaching_marks = cached
    return cached


def helper_row(gr, i):
    """[(callee, places, own)]: the callees with an entry (known, or a placeholder's) that node i's
    image run calls (through callees without one) and from which keep reasons or notices are
    reached, each with the number of places that run names it (at least 1): the bodies of i and of
    the callees without an entry between, each counted once; and how many of them lie in i's own
    body (the image's code must call it there, on every way, at as many)."""
    marked = reaching_marks(gr)
    bodies, seen, work, found = [i], {i}, [i], set()
    while work:
        for c in gr.callees[work.pop()]:
            if c in seen:
                continue
            seen.add(c)
            if gr.kinds[c] not in ('known', 'placeholder'):
                bodies.append(c)
                work.append(c)
            elif c in marked:
                found.add(c)
    return [(c, max(1, sum(gr.sites[b].get(c, 0) for b in bodies)), gr.sites[i].get(c, 0)) for c in sorted(found)]


def inline_callees(gr, order):
    """{node: [(callee, places, own)]}: for each node of `order` that may give way (it has an entry or may
    get one at start-up, and keeps ours for nothing but globals a rule may find), the callees with
    an entry its image run calls (through callees without one) from which keep reasons or notices
    are reached, with the places its run names each (helper_row); then the same row for each callee
    listed, in turn. The graph stops at such a callee because the image's code calls it at its entry;
    but where the original compiler inlined it (at some of its places or all), the image's routine
    does its work itself, that of the callee's own listed callees too. These figures, made as if the
    image called every such entry, cannot see that: the start-up reads the image's code of each
    candidate, and where it calls a listed callee at fewer places than our run does, the candidate
    takes the callee's reasons and notices and must call the callee's own listed callees in turn
    (so it may keep more routines ours than the figures say)."""
    ruled = {name for name, _, _, _ in gr.global_rules}
    out = {}
    for i in order:
        if gr.kinds[i] not in ('known', 'placeholder', 'rule', 'unknown'):
            continue
        marks = gr.marks[i]
        if marks and not all(k == 'state' and w in ruled for k, w in marks):
            continue
        row = helper_row(gr, i)
        if row:
            out[i] = row
    work = [c for row in out.values() for c, _, _ in row]
    while work:
        c = work.pop()
        if c in out:
            continue
        row = helper_row(gr, c)
        out[c] = row
        work += [k for k, _, _ in row]
    return {i: row for i, row in out.items() if row}


def generated_source(gr):
    """The start-up's data: nodes (only those some constant or placeholder is reachable from) with
    their entries, callers and keep reasons; the sources with the nodes that read or call them."""
    srcs = gr.sources()
    order, at, reasons = graph_order(gr, helpers=True)
    rix = {r: k for k, r in enumerate(reasons)}
    keeps = []
    out = ['// Generated by tools/fallback_graph.py from game/: do not edit.', '#include "game/toolkit/fallback.h"', '']
    out += [f'void {n}();' for n in gr.notifiers]
    out += ['', 'void (*const fallback_notices[])() = {'] + [f'    &{n},' for n in gr.notifiers] + ['    nullptr,', '};']
    out += [f'const char* const fallback_notice_names[] = {{{", ".join(c_str(n) for n in gr.notifiers + [""])}}};']
    out += ['const char* const fallback_keep_reasons[] = {'] + [f'    {c_str(r)},' for r in reasons] + ['    nullptr,', '};']
    addrs, callers, rows = [], [], []
    for i in order:
        name = gr.nodes[i].split('@')[0]
        kind = gr.kinds[i]
        own = gr.addrs.get(gr.nodes[i], []) if kind not in ('host', 'placeholder') else []
        if kind == 'placeholder' and gr.placeholders[gr.nodes[i]]:
            own = [gr.placeholders[gr.nodes[i]]]
        a0 = len(addrs)
        addrs += own
        c0 = len(callers)
        callers += [at[c] for c in gr.callers[i] if c in at]
        res = gr.reserved.get(gr.nodes[i], 0) if '@' not in gr.nodes[i] else 0
        k0 = len(keeps)
        keeps += [rix[r] for r in gr.keep[i]]
        rows.append(f'    {{{c_str(name)}, FallbackKind::{KIND_CODE[kind]}, {a0}u, {len(own)}u, 0x{res:08X}u, {k0}u, {len(gr.keep[i])}u, '
                    f'0x{gr.notify[i]:X}u, {c0}u, {len(callers) - c0}u}},')
    out += ['', 'const FallbackNode fallback_nodes[] = {'] + rows + ['    {nullptr, FallbackKind::host, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},', '};']
    out += [f'const u32 fallback_node_count = {len(order)}u;']
    out += ['const u32 fallback_addrs[] = {'] + [f'    0x{a:08X}u,' for a in addrs] + ['    0u,', '};']
    out += ['const u32 fallback_keeps[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in keeps[k:k + 16]) + ',' for k in range(0, len(keeps), 16)] + ['    0u,', '};']
    out += ['const u32 fallback_callers[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in callers[k:k + 16]) + ',' for k in range(0, len(callers), 16)] + ['    0u,', '};']
    direct, srows = [], []
    for name, kind, d in srcs:
        d0 = len(direct)
        direct += [at[i] for i in d]
        if kind == 'constant':
            addr, size = gr.const_type[name]
            srows.append(f'    {{{c_str(name)}, false, 0x{addr:08X}u, {size}u, {d0}u, {len(d)}u}},')
        else:
            srows.append(f'    {{{c_str(name)}, true, 0u, 0u, {d0}u, {len(d)}u}},')
    out += ruled_keeps_source(gr, order, at)
    out += ['', 'const FallbackSource fallback_sources[] = {'] + srows + ['    {nullptr, false, 0u, 0u, 0u, 0u},', '};']
    out += [f'const u32 fallback_source_count = {len(srcs)}u;']
    out += ['const u32 fallback_direct[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in direct[k:k + 16]) + ',' for k in range(0, len(direct), 16)] + ['    0u,', '};']
    reach = gr.reaching()
    unresolved = sum(1 for i in reach if gr.unresolved[i])
    out += [f'const u32 fallback_unresolved_routines = {unresolved}u;',
            f'const u32 fallback_unresolved_calls = {sum(gr.unresolved[i] for i in reach)}u;']
    inl = inline_callees(gr, sorted(reach))
    rows, flat, places, own = [], [], [], []
    for i in sorted(inl, key=lambda i: at[i]):
        rows.append(f'    {{{at[i]}u, {len(flat)}u, {len(inl[i])}u}},')
        flat += [at[c] for c, _, _ in inl[i]]
        places += [n for _, n, _ in inl[i]]
        own += [o for _, _, o in inl[i]]
    out += ['', '// Per node that may give way, and per helper listed: the callees with an entry its run calls from which',
            '// keep reasons or notices are reached.',
            'const FallbackInline fallback_inlines[] = {'] + rows + ['    {0u, 0u, 0u},', '};',
            f'const u32 fallback_inline_count = {len(rows)}u;']
    out += ['const u32 fallback_inline_callees[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in flat[k:k + 16]) + ',' for k in range(0, len(flat), 16)] + ['    0u,', '};']
    out += ['// The places our run names each of them (the image\'s code must call it at as many).',
            'const u32 fallback_inline_sites[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in places[k:k + 16]) + ',' for k in range(0, len(places), 16)] + ['    0u,', '};']
    out += ['// How many of those lie in its own body (the image\'s code must call it there).',
            'const u32 fallback_inline_own_sites[] = {'] + \
        ['    ' + ', '.join(f'{c}u' for c in own[k:k + 16]) + ',' for k in range(0, len(own), 16)] + ['    0u,', '};']
    return '\n'.join(out) + '\n'


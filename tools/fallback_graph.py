#!/usr/bin/env python3
"""Which of our routines may give way to the image's own code: the call graph of game/ with what
each routine reads and calls, generated into the build for the start-up to apply on the image the
user gave.

  tools/fallback_graph.py --out GEN_DIR     write GEN_DIR/game_fallback.cpp (the build runs this)
  tools/fallback_graph.py --write           write the status list (game/status/fallback.md) and the
                                            start-up path's steps (tools/startup_path.txt) with what
                                            carries each (game/status/startup-path.md)
  tools/fallback_graph.py --check           exit 1, naming the file, when one of them is stale
  tools/fallback_graph.py --figures         print the counts of routines that give way on an image
                                            where no rule finds anything and where every rule does
                                            (a rule that waits on a routine nothing finds finds nothing)
  tools/fallback_graph.py --unresolved      print every computed call the graph cannot follow
  tools/fallback_graph.py --dump-walk       print the start-up's graph and this tool's choice on it

The work is split by job: cpp_bodies.py reads the C++ sources (shared with coverage_table.py),
fallback_edges.py says when a name counts as an edge, fallback_analysis.py builds the graph and
decides, fallback_source.py writes the generated C++, fallback_status.py the status lists and
fallback_startup.py walks the start-up path.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_dispatch  # noqa: E402
import status_files as sf  # noqa: E402
from fallback_analysis import Graph  # noqa: E402,F401
from fallback_source import generated_source, walk_dump  # noqa: E402,F401
from fallback_startup import latest_stops, path_name, read_steps, startup_section  # noqa: E402,F401
from fallback_status import TOOL, reason_groups, status_counts, status_files, status_list  # noqa: E402,F401


def main(argv=None):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', default=here)
    ap.add_argument('--out')
    ap.add_argument('--write', action='store_true')
    ap.add_argument('--check', action='store_true')
    ap.add_argument('--figures', action='store_true')
    ap.add_argument('--unresolved', action='store_true')
    ap.add_argument('--dump-walk', action='store_true')
    args = ap.parse_args(argv)
    gr = Graph(args.root)
    gr.analyse(os.path.join(args.root, 'tools', 'fallback_state.txt'))
    if args.out:
        gen_dispatch.write_if_changed(os.path.join(args.out, 'game_fallback.cpp'), generated_source(gr))
    if args.write or args.check:
        r = sf.sync(args.root, status_files(gr, args.root), TOOL, args.check, 'fallback_graph')
        if r:
            return r
    if args.figures:
        for rules_find in (False, True):
            gives, status = gr.give_way(rules_find)
            counts = {}
            for st, _ in status.values():
                counts[st] = counts.get(st, 0) + 1
            print(f'{"every rule finds its value" if rules_find else "no rule finds anything"}: '
                  f'{len(gives)} routines give way; sources: ' + ', '.join(f'{k} {v}' for k, v in sorted(counts.items())))
        kept = sum(1 for i in range(len(gr.nodes)) if gr.keep[i] and gr.kinds[i] == 'known')
        print(f'routines with a known entry kept ours: {kept}; nodes {len(gr.nodes)}, edges {sum(map(len, gr.callees))}')
    if args.dump_walk:
        sys.stdout.write(walk_dump(gr))
    if args.unresolved:
        for i, n in enumerate(gr.nodes):
            if gr.unresolved[i]:
                print(f'{n}: {gr.unresolved[i]}')
    return 0


if __name__ == '__main__':
    sys.exit(main())


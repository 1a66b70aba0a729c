#!/usr/bin/env python3
"""The list of image constants whose value is not known yet, with the code that reads them.

Every `name - data:T = ?` row of game/**/entries.list is one such constant. For each, the
functions of game/**/*.cpp that name `entry::name` are its readers: the translated function
(GUEST_FUNCTION*, GUEST_STATIC_INIT, ...) whose body holds the use, or the C++ helper around it.
The last column gives the row's rule (`@ RULE`, which finds the value in the image's code at
start-up), with the value of ours that stands where it finds nothing (`@ RULE else VALUE`), or,
where no strict rule can exist, the reason its row gives (`# no rule: REASON`).

    tools/unknown_constants.py            print the list (markdown)

tools/gen_status.py writes it into game/status/unknown-constants.md and checks that the file holds the
current one.
"""
import argparse
import os
import pathlib
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import entry_rule_coverage  # noqa: E402

ROW = re.compile(r"^(\w+)\s+-\s+data:\w+\s+=\s*\?(?:\s|#|$)")
RULE = re.compile(r"=\s*\?\s+@\s+([^#]*?)\s*(?:#|$)")
NO_RULE = re.compile(r"#\s*no rule:\s*(.*?)\s*$")
GUEST_DEF = re.compile(r"^GUEST_\w+\(\s*(\w+)")
# A C++ function definition that starts in column 0: a return type, a name and "(" (no ";").
HELPER_DEF = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|\[\[\w+\]\]\s+)*[A-Za-z_][\w:<>,\s*&]*?\b(\w+)\s*\([^;]*$")
NOT_A_NAME = {"if", "for", "while", "switch", "return", "sizeof", "static_assert", "namespace"}
USE = re.compile(r"entry::(\w+)\b")


def unknown_constants(game):
    found = {}
    for path in sorted(game.rglob("entries.list")):
        for line in path.read_text().splitlines():
            m = ROW.match(line)
            if m:
                rule, none = RULE.search(line), NO_RULE.search(line)
                how = rule_text(rule.group(1)) if rule else f"none: {none.group(1)}" if none else ""
                found[m.group(1)] = (path.parent.relative_to(game).as_posix(), how)
    return found


def rule_text(rule):
    """A row's rule as the lists print it: `RULE`, and `RULE`, else ours: `VALUE` for a rule
    with a value of ours where it finds nothing."""
    toks = rule.split()
    if "else" in toks:
        k = toks.index("else")
        return f"`{' '.join(toks[:k])}`, else ours: `{' '.join(toks[k + 1:])}`"
    return f"`{rule}`"


IMAGE_ROW = re.compile(r"^(\w+)\s+-\s+data(?::\w+)?(?:\s+\d+(?:\s+before\s+\d+|\s+text)?)?\s+image(?:\s|#|@|$)")
IMAGE_RULE = re.compile(r"\bimage\s+@\s+([^#]*?)\s*(?:#|$)")


def image_data(game):
    """The rows marked `image` (the image's own texts, tables, records and words whose place is
    not known): {name: (directory, how)}, how the rule or `none: REASON`."""
    found = {}
    for path in sorted(game.rglob("entries.list")):
        for line in path.read_text().splitlines():
            m = IMAGE_ROW.match(line)
            if m:
                rule, none = IMAGE_RULE.search(line), NO_RULE.search(line)
                how = f"`{rule.group(1)}`" if rule else f"none: {none.group(1)}" if none else ""
                found[m.group(1)] = (path.parent.relative_to(game).as_posix(), how)
    return found


def split(rows):
    """The counts of the rows' parenthesis, which add up to the rows: with a rule, with the reason no
    strict rule can exist (`# no rule: REASON`) and with neither (a comment that is no such reason)."""
    with_rule = sum(1 for _, how in rows.values() if how.startswith("`"))
    with_reason = sum(1 for _, how in rows.values() if how.startswith("none"))
    return (f"{with_rule} with a rule, {with_reason} with the reason no strict rule can exist, "
            f"{len(rows) - with_rule - with_reason} with neither")


def image_data_section(game):
    """The image's data rows as lines of markdown: the counts, then one table row per row."""
    rows = image_data(game)
    uses = readers(game, rows)
    out = [f"{len(rows)} rows ({split(rows)}). "
           "Directory, then each user as file: function, then the rule or the reason.", "",
           "| row | directory | used by | rule |", "| --- | --- | --- | --- |"]
    for name in sorted(rows):
        by = ", ".join(f"`{f}`: `{fn}`" for f, fn in sorted(uses[name])) or "nothing yet"
        out.append(f"| `{name}` | game/{rows[name][0]} | {by} | {rows[name][1]} |")
    return out


def readers(game, names):
    uses = {n: set() for n in names}
    for path in sorted(game.rglob("*.cpp")):
        current = None
        rel = path.relative_to(game).as_posix()
        for line in path.read_text(errors="replace").splitlines():
            m = GUEST_DEF.match(line)
            if m:
                current = m.group(1)
            else:
                h = HELPER_DEF.match(line)
                if h and h.group(1) not in NOT_A_NAME and not line.startswith(("#", "//", " ")):
                    current = h.group(1)
            for name in USE.findall(line):
                if name in uses:
                    uses[name].add((rel, current or "(file scope)"))
    return uses


def status_section(game):
    """The list as lines of markdown: the counts, then one table row per constant."""
    consts = unknown_constants(game)
    uses = readers(game, consts)
    out = [f"{len(consts)} constants ({split(consts)}). "
           "Directory, then each reader as file: function, then the rule or the reason.", "",
           "| constant | directory | read by | rule |", "| --- | --- | --- | --- |"]
    for name in sorted(consts):
        by = ", ".join(f"`{f}`: `{fn}`" for f, fn in sorted(uses[name])) or "nothing yet"
        out.append(f"| `{name}` | game/{consts[name][0]} | {by} | {consts[name][1]} |")
    return out


# What the image's code does for a row's readers where it holds code at every entry our routines
# reach and no rule finds anything (the states of the fallback graph's give_way).
COVER = {
    "open": "none: its readers are reached only from routines without a known entry",
    "kept": "none: the routines above its readers stay ours",
    "part": "on some of the ways to its readers only",
    "covered": "every reader (on such an image the run stops only where it holds no code there)",
}


def run_stops_section(game, gr, most=4):
    """Every `= ?` constant and every row of the image's data that a routine of ours reads (the
    fallback graph's readers: a colour table's fill that waits for its value reads no scale), with a
    rule or without, as lines of markdown: the counts, then one table row per row with when it stops
    a run (wherever it is read where no rule can find it, else only where its rule finds nothing), its
    readers, what the image's code covers and the row's rule or its reason; then the rows every
    reader of ours reads only after asking whether the image gave them, which stop no run."""
    consts, data = unknown_constants(game), image_data(game)
    waits = entry_rule_coverage.constant_waits(gr.g)
    _, status = gr.give_way(False)
    rows = []
    ours_else = 0
    sources = gr.sources()
    stopping = {name for name, kind, readers in sources if kind == "constant" and readers}
    asked = {name: sorted({gr.nodes[i].split("@")[0] for i in by}) for name, by in gr.asked_readers().items()
             if name not in stopping and name not in gr.g.ours_bits}

    def read_by(names):
        return ", ".join(f"`{n}`" for n in names[:most]) + (f" and {len(names) - most} more" if len(names) > most else "")

    def rule_or_reason(name):
        how = (data if name in data else consts).get(name, ("", ""))[1]
        if how.startswith("`"):
            return how, f"rule {how}"
        return how, how[len("none: "):] if how.startswith("none: ") else "(no reason given)"
    for name, kind, readers in sources:
        if kind != "constant" or not readers:
            continue
        if name in gr.g.ours_bits:
            ours_else += 1   # the rule's `else`: our value where the rule finds nothing, no stop
            continue
        what = "image data" if name in data else "constant"
        by = read_by(sorted({gr.nodes[i].split("@")[0] for i in readers}))
        how, reason = rule_or_reason(name)
        rule = how.startswith("`")
        if rule:
            wait = waits.get(name)
            stops = (f"wherever read: its rule waits on {', '.join(f'`{w}`' for w in wait)}, which no rule finds"
                     if wait else "only where its rule finds nothing")
        else:
            stops = "wherever read"
        rows.append((name, what, stops, by, COVER.get(status[name][0], status[name][0]), reason, rule))
    # A placeholder not marked harmless stops where it is reached, unless its rule finds the image's
    # routine (or its row gives the entry: the image's routine runs there).
    ruled = {fn for fn, _, _ in gr.g.entry_rules}
    places = []
    for name, kind, readers in sources:
        if kind != "placeholder":
            continue
        by = read_by(sorted({gr.nodes[c].split("@")[0] for i in readers for c in gr.callers[i]}))
        if gr.placeholders.get(name):
            stops, reason = "where the image holds no routine at its entry", "not built; its row gives its entry"
        elif name in ruled:
            stops, reason = "only where its rule finds nothing", "not built; its entry rule finds the image's routine"
        else:
            stops, reason = "wherever reached", "not built, and no rule finds its entry"
        places.append((name, "placeholder", stops, by, COVER.get(status[name][0], status[name][0]), reason, False))
    n_const = sum(1 for r in rows if r[1] == "constant")
    n_rule = sum(1 for r in rows if r[6])
    n_waits = sum(1 for r in rows if r[6] and r[2] != "only where its rule finds nothing")
    by_state = {}
    for r in rows:
        by_state[r[4]] = by_state.get(r[4], 0) + 1
    out = [f"{len(rows)} rows ({n_const} constants, {len(rows) - n_const} rows of the image's data): "
           f"{len(rows) - n_rule} with no rule, which stop a run wherever it reads them, and {n_rule} with a rule, "
           f"which stop it only where the rule finds nothing ({n_waits} of these rules wait on a routine no rule "
           f"finds, so they find nothing on any image); the image's code runs in place of every reader of "
           f"{by_state.get(COVER['covered'], 0)}, on some of the ways to those of {by_state.get(COVER['part'], 0)}, "
           f"and of none of the others. ({ours_else} rows with a rule that ends in a value of ours, taken where the "
           f"rule finds nothing, stop no run and are not listed; {len(asked)} rows that our code reads only after asking "
           "whether the image gave them, and goes on without where it did not, stop no run and are listed apart below.) "
           "Row, kind, when it stops a run, readers, where the image's code covers them, then the row's rule or the "
           "reason no rule can find it.",
           "", f"{len(places)} placeholders stop a run where they are reached ({sum(1 for r in places if r[2] == 'wherever reached')} "
           "wherever reached, the others only where the image's routine is not found) unless the image's code runs in "
           "place of their callers; those marked harmless answer 0 and are not listed (run-placeholders.md has them "
           "with their reasons). They follow the rows, with their callers in the column of readers.", "",
           "| row | kind | stops a run | read by | the image's code runs in place of | rule, or why no rule finds it |",
           "| --- | --- | --- | --- | --- | --- |"]
    out += [f"| `{name}` | {what} | {stops} | {by} | {cover} | {reason.replace('|', chr(92) + '|')} |"
            for name, what, stops, by, cover, reason, _ in sorted(rows) + sorted(places)]
    out += ["", f"Read only where found ({len(asked)} rows): every reader asks first whether the image gave the row "
            "(`known()` of a row of the image's data, `guest_constant_given` of a constant, or a helper of ours that asks "
            "it) and takes another way where it did not (a value of ours, or it leaves out what needs the row, and says "
            "so). A row some other reader reads without asking is in the list above, with those readers. Row, kind, "
            "the readers that ask, then the row's rule or the reason no rule can find it.", "",
            "| row | kind | read after asking by | rule, or why no rule finds it |", "| --- | --- | --- | --- |"]
    out += [f"| `{name}` | {'image data' if name in data else 'constant'} | {read_by(asked[name])} | "
            f"{rule_or_reason(name)[1].replace('|', chr(92) + '|')} |" for name in sorted(asked)]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent))
    args = ap.parse_args()
    print("\n".join(status_section(pathlib.Path(args.root) / "game")))
    return 0


if __name__ == "__main__":
    sys.exit(main())

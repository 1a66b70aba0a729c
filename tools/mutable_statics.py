"""The mutable statics of game/: every variable at namespace scope (named or anonymous namespace,
`static` or not) and every `static` or `thread_local` variable at function scope (lambdas and
nested blocks included) that is neither `const` nor `constexpr` at its top level. A pointer is
mutable unless it is `* const`; a reference holds nothing of its own.

tools/check_layers.py reads them through `find` and refuses each that is not accounted for: a
routine of ours that gives way to the image's own code leaves such state behind, and where the
image keeps the same state in guest memory the two copies part. One passes when
  - a `keep` line of tools/fallback_state.txt names it, or names the function whose static it is
    (the accessor its users call, such as `weight_table()`), so the routines that reach it stay
    ours; or
  - a line of tools/host_statics.txt names it with the reason it holds no state of the image's:
    `PATH NAME - REASON`, where REASON says how it checks itself against guest memory before it
    is used (an index or cache that agrees with the words it stands for), or why the image has no
    copy of it (a log-once flag, a guard of a run of our own code, the toolkit's own records of
    its decisions); or
  - its type is `LogOnce` (the log's once-only flag).

What it does not see: a declaration that a macro expands to, a static data member of a class, a
static declared in the same statement as a lambda whose body comes before its name, and state
behind a pointer or reference whose target is elsewhere (the target's own declaration is found
where it is a static of game/).
"""
import os
import re

# Comments, literals and preprocessor lines blanked, keeping the line breaks.
STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#[^\n]*(?:\\\n[^\n]*)*',
                   re.S | re.M)
AFTER_PARAMS = r'\)\s*(?:const\b|noexcept\b|override\b|final\b|mutable\b|->[^{]*|\s)*$'
NOT_DECL = re.compile(r'^(?:using|typedef|template|namespace|extern|static_assert|friend|return|case|default|goto|'
                      r'break|continue|public|private|protected|enum|struct|class|union|delete|throw)\b')
BLOCK_WORDS = {'else', 'do', 'try', 'mutable', 'noexcept', 'const', 'override', 'final'}


def strip(text):
    return STRIP.sub(lambda m: '\n' * m.group(0).count('\n') if m.group(0)[0] in '/# \t' else m.group(0)[0] * 2, text)


def skip_braces(t, i):
    depth = 0
    for j in range(i, len(t)):
        if t[j] == '{':
            depth += 1
        elif t[j] == '}':
            depth -= 1
            if depth == 0:
                return j + 1
    return len(t)


def function_name(head):
    """The name a function definition's head gives, or ''."""
    end = re.search(AFTER_PARAMS, head)
    if not end:
        return ''
    depth, i = 0, end.start()
    while i >= 0:
        depth += head[i] == ')'
        depth -= head[i] == '('
        if depth == 0:
            break
        i -= 1
    m = re.search(r'([A-Za-z_]\w*)\s*$', head[:max(i, 0)])
    if m and m.group(1).startswith('GUEST_'):   # a routine's macro head: the routine's name
        m = re.match(r'\s*\(\s*([A-Za-z_]\w*)', head[m.end():])
    return m.group(1) if m else ''


def statements(text):
    """(scope, function, start, text) of each statement at namespace or function scope: scope is
    'ns' or 'fn' ('class' bodies are passed over), function the enclosing function's name."""
    t = strip(text)
    out, frames, start, i = [], [], 0, 0   # frames: [kind, function, open parentheses]
    parens = 0
    while i < len(t):
        c = t[i]
        if c == '{':
            h = t[start:i].strip()
            inside_fn = bool(frames) and frames[-1][0] == 'fn'
            if parens > 0:
                kind = 'fn' if re.search(r'[\])]\s*(?:mutable\s*)?(?:->[^{]*)?$', h) else 'init'   # a lambda's body
            elif re.search(r'\bnamespace\b[\w\s:]*$', h) or re.search(r'\bextern\s+""\s*$', h):
                kind = 'ns'
            elif '=' not in h and '(' not in h and re.search(
                    r'\b(?:struct|class|union|enum(?:\s+class)?)\b(?:\s+\w+)?(?:\s+final)?\s*(?::[^{;]*)?$', h):
                kind = 'class'
            elif inside_fn:
                last = re.search(r'(\w+|\S)\s*$', h)
                tok = last.group(1) if last else ''
                kind = 'init' if (re.match(r'\w', tok) and tok not in BLOCK_WORDS) or tok in ('=', 'return') else 'fn'
            elif re.search(AFTER_PARAMS, h):
                kind = 'fn'
            else:
                kind = 'init'
            if kind == 'init':
                i = skip_braces(t, i)
                continue
            name = function_name(h) if kind == 'fn' and not inside_fn else (frames[-1][1] if inside_fn else '')
            frames.append([kind, name, parens])
            parens, start = 0, i + 1
        elif c == '}':
            if frames:
                parens = frames.pop()[2]
            start = i + 1
        elif c == '(':
            parens += 1
        elif c == ')':
            parens = max(0, parens - 1)
        elif c == ';' and parens == 0:
            kinds = [f[0] for f in frames]
            scope = 'ns' if all(k == 'ns' for k in kinds) else ('fn' if kinds[-1] == 'fn' else 'class')
            if scope != 'class':
                out.append((scope, frames[-1][1] if scope == 'fn' else '', start, t[start:i]))
            start = i + 1
        i += 1
    return out


def split_top(s, sep=','):
    parts, depth, cur = [], 0, ''
    for c in s:
        depth += c in '(<[{'
        depth -= c in ')>]}'
        if c == sep and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += c
    return parts + [cur]


def variables(scope, s):
    """(name, type) of each mutable variable the statement defines."""
    s = re.sub(r'^\s*(?:\[\[[^\]]*\]\]\s*)*', '', s).strip()
    if not s or NOT_DECL.match(s) or re.match(r'^[A-Z][A-Z0-9_]+\s*\(', s):   # macros are not read
        return []
    if scope == 'fn' and not re.match(r'^(?:static|thread_local)\b', s):
        return []
    if re.search(r'\b(?:constexpr|consteval)\b', s):
        return []
    out, typ = [], None
    for k, part in enumerate(split_top(s)):
        head = re.split(r'=|\{|\[', part, 1)[0]
        if '(' in head:
            return out   # a function's declaration (or a direct initialisation, not read)
        m = re.search(r'([A-Za-z_]\w*)\s*$', head)
        if not m:
            return out
        if k == 0:
            typ = head[:m.start()]
            base = re.sub(r'\b(?:static|inline|thread_local)\b', '', typ).strip()
            if not base:
                return out
            stars = ''
        else:
            stars = head[:m.start()].strip()
        decl = (re.sub(r'[*&]+\s*(?:const\s*)?$', '', base) if k else base) + ' ' + stars
        whole = (base + ' ' + stars).strip()
        if '&' in whole:
            continue
        if '*' in whole:
            if re.search(r'\*\s*const\s*$', whole):
                continue
        elif re.match(r'^const\b', whole) or re.search(r'\bconst\s*$', whole):
            continue
        out.append((m.group(1), re.sub(r'\s+', ' ', decl.strip())))
    return out


def find(game_root):
    """(path relative to the root above game/, line, scope, function, name, type) of each mutable
    static of game/."""
    root = os.path.dirname(os.path.abspath(game_root))
    found = []
    for dirpath, dirs, files in os.walk(game_root):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(dirpath, f)
            with open(path, encoding='utf-8') as fh:
                text = fh.read()
            t = strip(text)
            for scope, fn, start, s in statements(text):
                for name, typ in variables(scope, s):
                    at = start + len(s) - len(s.lstrip())
                    found.append((os.path.relpath(path, root).replace(os.sep, '/'), t.count('\n', 0, at) + 1, scope,
                                  fn, name, typ))
    return found


def read_allowed(path):
    """{(path, name): reason} of tools/host_statics.txt, and the lines that are not of its form."""
    allowed, bad = {}, []
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for n, line in enumerate(f, 1):
                text = line.strip()
                if not text or text.startswith('#'):
                    continue
                m = re.match(r'^(\S+)\s+(\w+)\s+-\s+(\S.*)$', text)
                if m:
                    allowed[(m.group(1), m.group(2))] = m.group(3)
                else:
                    bad.append(n)
    return allowed, bad


def read_keeps(path):
    names = set()
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                m = re.match(r'^\s*keep\s+(\w+)\s+-', line)
                if m:
                    names.add(m.group(1))
    return names


def problems(root):
    """The lines check_layers.py prints for the statics: each unaccounted one, each line of
    tools/host_statics.txt that is not of its form or names no static (any more), and each one
    listed there that a keep line already names."""
    found = find(os.path.join(root, 'game'))
    allowed, bad = read_allowed(os.path.join(root, 'tools', 'host_statics.txt'))
    keeps = read_keeps(os.path.join(root, 'tools', 'fallback_state.txt'))
    out, seen = [], set()
    for path, line, scope, fn, name, typ in found:
        kept = name in keeps or (scope == 'fn' and fn in keeps)
        listed = (path, name) in allowed
        seen.add((path, name))
        if re.search(r'(?:^|[\s:])LogOnce$', typ):
            continue
        if kept and listed:
            out.append(f'{path}:{line}: {name} is both kept (tools/fallback_state.txt) and listed in tools/host_statics.txt')
        elif not kept and not listed:
            where = f' in {fn}' if scope == 'fn' and fn else ''
            out.append(f'{path}:{line}: mutable static {name} ({typ}){where} is neither kept in tools/fallback_state.txt '
                       f'nor listed in tools/host_statics.txt with how it checks itself against guest memory')
    for n in bad:
        out.append(f'tools/host_statics.txt:{n}: not a line of the form PATH NAME - REASON')
    for path, name in sorted(set(allowed) - seen):
        out.append(f'tools/host_statics.txt: {path} {name} is listed, but {path} defines no mutable static of that name')
    return out

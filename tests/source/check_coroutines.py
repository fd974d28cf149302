#!/usr/bin/env python3
"""Refuses two coroutine shapes that QCoro 0.8 and GCC 12 get wrong.

1. `co_return` of a stored lvalue: QCoro's `return_value(U &&)` moves from a non-const lvalue, so
   `co_return *_f.cache;` or `co_return core->token;` empties the stored value. A stored value is
   reached through `->` or from a member (`_name`, `this`), dereferenced or not. A local
   (`co_return rows;`, `co_return answer.body;`, `co_return *count;`), a temporary and an explicit
   copy (`co_return QString(x);`) pass.
2. `co_await` inside an operand of `&&`, `||` or `?:`: GCC 12 resumes such a coroutine through a
   broken frame. Await in a statement of its own, then test the value.

Usage: check_coroutines.py DIR...   (exit status 1 when a file breaks a rule)
       check_coroutines.py --self-test
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc')
TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|&&|\|\||->|::|\S")
IDENT = re.compile(r"[A-Za-z_]\w*$")
OPENERS = {'(': ')', '[': ']', '{': '}'}
CLOSERS = {v: k for k, v in OPENERS.items()}
CONTROL = {'if', 'while', 'for', 'switch', 'catch'}
# Accessors that hand out a reference to what they hold.
REFERENCE_ACCESSORS = {'value', 'front', 'back', 'at', 'first', 'last'}


def strip_literals_and_comments(text):
    """Blanks comments and the contents of string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)

    def blank(chunk):
        return ''.join(c if c == '\n' else ' ' for c in chunk)

    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            out.append(blank(text[i:end]))
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(blank(text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            open_paren = text.find('(', i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(')' + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + blank(text[i + 2:end]))
            i = end
        elif c in '"\'':
            start = i
            while start > 0 and (text[start - 1].isalnum() or text[start - 1] == '_'):
                start -= 1
            if c == "'" and start < i and text[start].isdigit():
                out.append(c)  # a digit separator (1'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + blank(text[i + 1:j]) + (c if j < n and text[j] == c else ''))
            i = j + 1 if j < n and text[j] == c else j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def tokenize(text):
    """Tokens as (text, line) pairs."""
    tokens = []
    line = 1
    last = 0
    for m in TOKEN.finditer(text):
        line += text.count('\n', last, m.start())
        last = m.start()
        tokens.append((m.group(), line))
    return tokens


def matching(tokens):
    """Index of the partner of every bracket (unbalanced ones are left out)."""
    partner = {}
    stack = []
    for k, (t, _) in enumerate(tokens):
        if t in OPENERS:
            stack.append(k)
        elif t in CLOSERS:
            while stack and tokens[stack[-1]][0] != CLOSERS[t]:
                stack.pop()
            if stack:
                opener = stack.pop()
                partner[opener] = k
                partner[k] = opener
    return partner


def enclosing_opener(tokens, partner, k):
    """Index of the unclosed bracket around token k, or -1 at file level."""
    j = k - 1
    while j >= 0:
        t = tokens[j][0]
        if t in CLOSERS and j in partner:
            j = partner[j] - 1
            continue
        if t in OPENERS:
            return j
        j -= 1
    return -1


def is_logical_and(tokens, j):
    """`&&` as an operator rather than an rvalue-reference declarator (`auto &&x`, `T<U> &&x`)."""
    prev = tokens[j - 1][0] if j > 0 else ''
    nxt = tokens[j + 1][0] if j + 1 < len(tokens) else ''
    return prev not in ('auto', '>', 'const') and nxt not in (')', ',', '>', '...')


def conditional_operator_in_segment(tokens, partner, opener, k):
    """The `&&`, `||` or `?` of the comma/semicolon-separated piece of the group that holds token k."""
    closer = partner.get(opener, len(tokens)) if opener >= 0 else len(tokens)
    block = opener < 0 or tokens[opener][0] == '{'
    separators = (';', '}') if block else (';', ',')

    def scan(start, stop, step):
        j = start
        while j != stop:
            t = tokens[j][0]
            if t in separators and not (t == '}' and step > 0):
                return None
            if step < 0 and t in CLOSERS and j in partner:
                if block and t == '}':
                    return None
                j = partner[j] + step
                continue
            if step > 0 and t in OPENERS and j in partner:
                j = partner[j] + step
                continue
            if t in ('||', '?', 'or', 'and') or (t == '&&' and is_logical_and(tokens, j)):
                return t
            j += step
        return None

    after = partner[k] + 1 if tokens[k][0] in OPENERS and k in partner else k + 1
    return scan(k - 1, opener, -1) or scan(after, closer, 1)


def awaits_in_conditional_operand(tokens, partner):
    for k, (t, line) in enumerate(tokens):
        if t != 'co_await':
            continue
        inner = k
        while True:
            opener = enclosing_opener(tokens, partner, inner)
            op = conditional_operator_in_segment(tokens, partner, opener, inner)
            if op:
                yield line, f"co_await inside an operand of '{':' if op == '?' else op}'"
                break
            if opener < 0 or tokens[opener][0] == '{':
                break
            before = tokens[opener - 1][0] if opener > 0 else ''
            if before in CONTROL:
                break
            inner = opener


def stored_lvalue(expr):
    """True when the tokens of a co_return operand name a stored value rather than a temporary."""
    k = 0
    while k < len(expr) and expr[k] == '*':
        k += 1
    if k < len(expr) and expr[k] == '(' and expr[-1] == ')':
        return stored_lvalue(expr[k + 1:-1])
    if k >= len(expr) or not IDENT.match(expr[k]) or expr[k] in ('co_await', 'std', 'new'):
        return False
    root = expr[k]
    arrow = False
    k += 1
    while k < len(expr):
        t = expr[k]
        if t in ('.', '->') and k + 1 < len(expr) and IDENT.match(expr[k + 1]):
            arrow = arrow or t == '->'
            name = expr[k + 1]
            k += 2
            if k < len(expr) and expr[k] == '(':
                # Only an accessor that hands out what it holds keeps the path an lvalue.
                if name not in REFERENCE_ACCESSORS:
                    return False
                depth = 0
                while k < len(expr):
                    depth += {'(': 1, ')': -1}.get(expr[k], 0)
                    k += 1
                    if depth == 0:
                        break
        elif t == '[':
            depth = 0
            while k < len(expr):
                depth += {'[': 1, ']': -1}.get(expr[k], 0)
                k += 1
                if depth == 0:
                    break
        else:
            return False
    return arrow or root == 'this' or (root.startswith('_') and root != '_')


def returns_of_stored_values(tokens, partner):
    for k, (t, line) in enumerate(tokens):
        if t != 'co_return':
            continue
        expr = []
        j = k + 1
        while j < len(tokens) and tokens[j][0] != ';':
            if tokens[j][0] in OPENERS and j in partner:
                expr.extend(tok for tok, _ in tokens[j:partner[j] + 1])
                j = partner[j] + 1
                continue
            expr.append(tokens[j][0])
            j += 1
        if expr and stored_lvalue(expr):
            shown = ''.join((' ' if IDENT.match(t) and i and IDENT.match(expr[i - 1]) else '') + t
                            for i, t in enumerate(expr))
            yield line, (f"co_return {shown} moves from a stored value; "
                         "return an explicit copy (co_return T(value);)")


def check_text(text):
    tokens = tokenize(strip_literals_and_comments(text))
    partner = matching(tokens)
    found = list(returns_of_stored_values(tokens, partner))
    found += awaits_in_conditional_operand(tokens, partner)
    return sorted(found)


def check_tree(roots):
    failures = 0
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8') as f:
                    text = f.read()
                if 'co_return' not in text and 'co_await' not in text:
                    continue
                for line, message in check_text(text):
                    print(f'{path}:{line}: {message}')
                    failures += 1
    return failures


SELF_TEST = [
    # (snippet, number of findings)
    ('co_return *_f.reportName;', 1),
    ('co_return core->csrfToken;', 1),
    ('co_return _cached;', 1),
    ('co_return this->name;', 1),
    ('co_return _f.rows[id];', 1),
    ('co_return _f.name.value();', 1),
    ('co_return (*_f.name);', 1),
    ('co_return QString(*_f.reportName);', 0),
    ('co_return std::optional<QString>(core->csrfToken);', 0),
    ('co_return rows;', 0),
    ('co_return *count;', 0),
    ('co_return answer.body;', 0),
    ('co_return job->textData();', 0),
    ('co_return std::move(*value);', 0),
    ('co_return std::nullopt;', 0),
    ('co_return co_await send(core, path);', 0),
    ('co_return screen && answer == true;', 0),
    ('if (co_await load() && outcome->id) open();', 1),
    ('if (changed && !co_await ask()) return;', 1),
    ('const bool ok = a || co_await b();', 1),
    ('const int n = flag ? co_await a() : 0;', 1),
    ('if ((co_await a()) && b) {}', 1),
    ('if (check(co_await a()) || b) {}', 1),
    ('const bool ok = co_await a(); if (ok && b) {}', 0),
    ('if (const auto x = co_await f(); x && !x->empty()) {}', 0),
    ('auto &&rows = co_await f(a && b);', 0),
    ('for (auto &&row : co_await rows()) use(row && other);', 0),
    ('co_await f(g(a || b), c);', 0),
    ('co_await f(QStringLiteral("a && b ? c"));', 0),
    ('// if (a && co_await b())\nco_await c();', 0),
    ('co_await f(R"(x && y)");', 0),
    ("const QChar c(u'_');\nconst int n = 1'000;\nco_return *_f.x;", 1),
    ('call(a && b, co_await c());', 0),
]


def self_test():
    failures = 0
    for snippet, expected in SELF_TEST:
        got = check_text(snippet)
        if len(got) != expected:
            print(f'self-test: {snippet!r}: {len(got)} findings, expected {expected}: {got}')
            failures += 1
    return failures


def main(argv):
    if argv == ['--self-test']:
        return 1 if self_test() else 0
    if not argv:
        print(__doc__)
        return 2
    failures = check_tree(argv)
    if failures:
        print(f'{failures} coroutine shape(s) that QCoro 0.8 / GCC 12 get wrong; see CODING.md, "Coroutines".')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

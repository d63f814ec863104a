# Expected results of the game's string built-ins, one line per case.
# Input lines: a built-in name, then arguments: s<hex of UTF-8 bytes>, i<integer> or d<real>.
# Output lines: texts as the hex of their UTF-8 bytes, numbers in %.17g.
import re
import sys


def arg(token):
    kind, rest = token[0], token[1:]
    if kind == 's':
        return bytes.fromhex(rest).decode('utf-8')
    if kind == 'i':
        return int(rest)
    return float(rest)


def clamp_pos(p):
    return max(p, 1) - 1


def set_byte(t, p, b):
    raw = bytearray(t.encode())
    if 1 <= p <= len(raw):
        raw[p - 1] = b & 0xFF
    return bytes(raw).split(b'\0')[0]


def delete(t, p, c):
    if p < 1 or p > len(t) or c <= 0:
        return t
    return t[:p - 1] + t[p - 1 + c:]


def insert(sub, t, p):
    p = min(max(p, 1), len(t) + 1) - 1
    return t[:p] + sub + t[p:]


def count(sub, t):
    if not t:
        return 0
    if not sub:
        return len(t)
    return len(re.findall('(?=' + re.escape(sub) + ')', t))


def fmt(v, total, dec):
    total, dec = max(total, 0), max(dec, 0)
    width = total + dec + 1 if dec > 0 else total
    return '%*.*f' % (width, dec, v)


def keep(t, test):
    return ''.join(c for c in t if c.isascii() and test(c))


F = {
    'length': lambda t: len(t),
    'byte_length': lambda t: len(t.encode()),
    'first_code_point': lambda t: ord(t[0]) if t else 0,
    'find': lambda sub, t: t.find(sub) + 1 if sub and t else 0,
    'substring': lambda t, p, c: t[clamp_pos(p):clamp_pos(p) + max(c, 0)],
    'char_at': lambda t, p: t[clamp_pos(p):clamp_pos(p) + 1],
    'code_point_at': lambda t, p: ord(t[clamp_pos(p)]) if clamp_pos(p) < len(t) else -1,
    'byte_at': lambda t, p: t.encode()[min(clamp_pos(p), len(t.encode()) - 1)] if t else 0,
    'set_byte': set_byte,
    'delete': delete,
    'insert': insert,
    'repeat': lambda t, n: t * max(n, 0),
    'keep_letters': lambda t: keep(t, str.isalpha),
    'keep_digits': lambda t: keep(t, str.isdigit),
    'keep_alphanumeric': lambda t: keep(t, str.isalnum),
    'replace_first': lambda t, s, r: t.replace(s, r, 1) if s else t,
    'replace_all': lambda t, s, r: t.replace(s, r) if s else t,
    'count': count,
    'format_number': fmt,
}

for line in open(sys.argv[1], encoding='ascii'):
    parts = line.split()
    r = F[parts[0]](*[arg(t) for t in parts[1:]])
    if isinstance(r, str):
        r = r.encode()
    print(r.hex() if isinstance(r, bytes) else '%.17g' % r)

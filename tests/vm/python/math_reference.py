# tests/vm/python/math_reference.py: python3's results for the game API's numeric built-ins.
#
# Input: one case a line, "<built-in> <argument bits> ...", each argument a double as 16 hex
# digits. Output: one line per case, the result's bits as 16 hex digits, or "E" where the
# built-in reports a domain error (and leaves the real 0).
#
# The double class uses python's math module, which calls the same C library; where python
# raises an exception instead of answering, the IEEE result the C library gives stands in for it
# (written out below per function). The single class follows the built-ins' own steps: every
# argument and every intermediate result is narrowed to single precision with struct's float32.
import math
import struct
import sys
from fractions import Fraction

INF = math.inf
NAN = math.nan


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:  # past the largest float: the narrowing gives an infinity
        return math.copysign(INF, x)


PI_F = f32(math.pi)
TRIG_SNAP = f32(1.0e-6)
POLAR_SNAP = f32(1.0e-4)


def bits_of(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def real_of(h):
    return struct.unpack('<d', struct.pack('<Q', int(h, 16)))[0]


def ieee_div(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a == 0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)


def ln(x):
    try:
        return math.log(x)
    except ValueError:
        return -INF if x == 0 else NAN


def log10(x):
    try:
        return math.log10(x)
    except ValueError:
        return -INF if x == 0 else NAN


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def odd_integer(y):
    return math.isfinite(y) and y == math.floor(y) and abs(y) < 2.0 ** 53 and int(y) % 2 == 1


def power(x, y):
    try:
        return math.pow(x, y)
    except ValueError:
        if x == 0:  # zero to a negative power: an infinity, signed for odd integer powers
            return math.copysign(INF, x) if odd_integer(y) else INF
        return NAN  # a negative base to a non-integer power
    except OverflowError:
        return -INF if x < 0 and odd_integer(y) else INF


def rounding(fn, x):
    try:
        r = float(fn(x))
    except (OverflowError, ValueError):  # infinities and NaN are their own floor and ceiling
        return x
    return math.copysign(0.0, x) if r == 0 else r


def round_half_away(x):
    if not abs(x) < 2.0 ** 52:
        return x
    f = Fraction(x)
    q = math.floor(abs(f) + Fraction(1, 2))
    return float(q if f >= 0 else -q)


def sign(x):
    if x < 0 or math.isnan(x):
        return -1.0
    return 0.0 if x == 0 else 1.0


def sqrt(x):
    if not x >= 0:
        return 'E'
    return math.sqrt(x)


def pick(args, better):
    if not args:
        return 0.0
    best = args[0]
    for v in args[1:]:
        if better(v, best):
            best = v
    return best


def mean(args):
    if not args:
        return 0.0
    s = 0.0
    for v in args:
        s += v
    return s / len(args)


def median(args):
    if not args:
        return 0.0
    ordered = sorted(args, key=lambda v: (1, 0.0) if math.isnan(v) else (0, v))
    return ordered[len(args) // 2]


def clamp(v, lo, hi):
    r = lo if lo > v else v
    return hi if hi < r else r


def library(fn, x):
    try:
        return fn(x)
    except ValueError:  # sin, cos, tan of an infinity
        return NAN


def single_trig(fn, x, degrees_in=False, degrees_out=False, ranged=False):
    x = f32(x)
    if degrees_in:
        x = f32(f32(x * PI_F) / 180.0)
    if ranged and not (-1.0 <= x <= 1.0):
        return 'E'
    r = f32(library(fn, x))
    if degrees_out:
        r = f32(f32(r * 180.0) / PI_F)
    return 0.0 if abs(r) < TRIG_SNAP else r


def single_atan2(y, x, degrees=False):
    r = f32(math.atan2(f32(y), f32(x)))
    if degrees:
        r = f32(f32(r * 180.0) / PI_F)
    return 0.0 if abs(r) < TRIG_SNAP else r


def direction(x1, y1, x2, y2):
    dx = f32(f32(x2) - f32(x1))
    dy = f32(f32(y2) - f32(y1))
    if dx == 0:
        return 270.0 if dy > 0 else 90.0 if dy < 0 else 0.0
    a = f32(math.atan2(dy, dx))
    a = f32(f32(a * 180.0) / PI_F)
    return -a if a <= 0 else f32(360.0 - a)


def polar(length, d, y):
    length = f32(length)
    angle = f32(f32(f32(d) * PI_F) / 180.0)
    c = f32(library(math.sin if y else math.cos, angle))
    v = -f32(length * c) if y else f32(length * c)
    fraction, whole = math.modf(v)
    return whole if abs(f32(fraction)) < POLAR_SNAP else v


def squares(values):
    s = f32(values[0] * values[0])
    for v in values[1:]:
        s = f32(s + f32(v * v))
    return s


def distance(a, n):
    d = [f32(f32(a[n + i]) - f32(a[i])) for i in range(n)]
    return f32(math.sqrt(squares(d)))


def dot_norm(a, n):
    p = [f32(v) for v in a[:n]]
    q = [f32(v) for v in a[n:2 * n]]
    dot = f32(p[0] * q[0])
    for i in range(1, n):
        dot = f32(dot + f32(p[i] * q[i]))
    l1 = f32(math.sqrt(squares(p)))
    l2 = f32(math.sqrt(squares(q)))
    return f32(ieee_div(dot, f32(l2 * l1)))


def fmod(x, y):
    try:
        return math.fmod(x, y)
    except ValueError:  # an infinite dividend
        return NAN


def angle_delta(a, b):
    d = f32(f32(a) - f32(b))
    r = f32(fmod(d, 360.0))
    r = f32(fmod(f32(r + 540.0), 360.0))
    return f32(r - 180.0)


BUILTINS = {
    'abs': lambda a: math.fabs(a[0]),
    'round': lambda a: round_half_away(a[0]),
    'floor': lambda a: rounding(math.floor, a[0]),
    'ceil': lambda a: rounding(math.ceil, a[0]),
    'sign': lambda a: sign(a[0]),
    'fraction': lambda a: math.modf(a[0])[0],
    'sqrt': lambda a: sqrt(a[0]),
    'square': lambda a: a[0] * a[0],
    'exp': lambda a: exp(a[0]),
    'log': lambda a: ln(a[0]),
    'log2': lambda a: ln(a[0]) / math.log(2.0),
    'log10': lambda a: log10(a[0]),
    'pow': lambda a: power(a[0], a[1]),
    'log_base': lambda a: ieee_div(ln(a[1]), ln(a[0])),
    'degrees_to_radians': lambda a: a[0] * math.pi / 180.0,
    'radians_to_degrees': lambda a: a[0] * 180.0 / math.pi,
    'sin': lambda a: single_trig(math.sin, a[0]),
    'cos': lambda a: single_trig(math.cos, a[0]),
    'tan': lambda a: single_trig(math.tan, a[0]),
    'asin': lambda a: single_trig(math.asin, a[0], ranged=True),
    'acos': lambda a: single_trig(math.acos, a[0], ranged=True),
    'atan': lambda a: single_trig(math.atan, a[0]),
    'atan2': lambda a: single_atan2(a[0], a[1]),
    'sin_degrees': lambda a: single_trig(math.sin, a[0], degrees_in=True),
    'cos_degrees': lambda a: single_trig(math.cos, a[0], degrees_in=True),
    'tan_degrees': lambda a: single_trig(math.tan, a[0], degrees_in=True),
    'asin_degrees': lambda a: single_trig(math.asin, a[0], degrees_out=True, ranged=True),
    'acos_degrees': lambda a: single_trig(math.acos, a[0], degrees_out=True, ranged=True),
    'atan_degrees': lambda a: single_trig(math.atan, a[0], degrees_out=True),
    'atan2_degrees': lambda a: single_atan2(a[0], a[1], degrees=True),
    'min': lambda a: pick(a, lambda v, best: v < best),
    'max': lambda a: pick(a, lambda v, best: v > best),
    'mean': mean,
    'median': median,
    'clamp': lambda a: clamp(a[0], a[1], a[2]),
    'lerp': lambda a: a[0] + (a[1] - a[0]) * a[2],
    'distance_2d': lambda a: distance(a, 2),
    'direction_2d': lambda a: direction(*a),
    'polar_x': lambda a: polar(a[0], a[1], False),
    'polar_y': lambda a: polar(a[0], a[1], True),
    'distance_3d': lambda a: distance(a, 3),
    'dot_2d': lambda a: a[0] * a[2] + a[1] * a[3],
    'dot_2d_norm': lambda a: dot_norm(a, 2),
    'dot_3d': lambda a: a[0] * a[3] + a[1] * a[4] + a[2] * a[5],
    'dot_3d_norm': lambda a: dot_norm(a, 3),
    'angle_delta': lambda a: angle_delta(a[0], a[1]),
}

out = []
with open(sys.argv[1]) as f:
    for line in f:
        words = line.split()
        if not words:
            continue
        r = BUILTINS[words[0]]([real_of(h) for h in words[1:]])
        out.append('E' if r == 'E' else '%016x' % bits_of(r))
sys.stdout.write('\n'.join(out) + '\n')

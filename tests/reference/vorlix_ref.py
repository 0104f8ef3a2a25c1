#!/usr/bin/env python3
"""Reference model of a whole Vorlix run, written in plain Python.

Given a working directory with the input files, the answer lines piped to
standard input and the command-line arguments, it computes the bytes the
program must write to standard output, the report file, the saved structure
and weights files, and the exit code.  Every 32-bit value is modelled bit for
bit: binary32 rounding through the C conversion, the fused multiply-add by
round-to-odd, the sigmoid correctly rounded from a 60-digit decimal value,
and the text conversions from exact decimal expansions.

Only successful runs are modelled (plus the low-variance lines and the
singular-matrix pause); any error path raises NotModelled or MathFault.

The computation is a layer below the dialogue: analyse() takes a Network and
its patterns in memory and returns the values a run computes, with no limits
but two hidden layers at most; the dialogue runs the same steps and keeps the
classic limits on the sizes to itself.

Usage: vorlix_ref.py WORKDIR ANSWERS_FILE [ARG...]
writes nothing; prints a summary.  Import it and call run() for the bytes,
or analyse() for the values.
"""

import array
import copy
import math
import os
import re
import struct
import sys
from decimal import Decimal, Context

# ---------------------------------------------------------------------------
# binary32 arithmetic
# ---------------------------------------------------------------------------

_F = struct.Struct('<f')
_U = struct.Struct('<I')


class MathFault(Exception):
    """An arithmetic fault that would end the run with the MATH diagnostic."""


class NotModelled(Exception):
    """A path of the program that this model does not cover (an error path)."""


def f32(x):
    """Round a binary64 value once to the nearest binary32 (ties to even)."""
    try:
        return _F.unpack(_F.pack(x))[0]
    except OverflowError:
        raise MathFault('overflow') from None


def bits32(x):
    return _U.unpack(_F.pack(x))[0]


def from_bits32(b):
    return _F.unpack(_U.pack(b))[0]


def next32(x):
    """The binary32 value just above x (x finite, positive)."""
    return from_bits32(bits32(x) + 1)


def prev32(x):
    """The binary32 value just below x (x finite, positive, not zero)."""
    return from_bits32(bits32(x) - 1)


_INF = math.inf
_frexp = math.frexp
_nextafter = math.nextafter


def fmaf(a, b, c):
    """fmaf(a, b, c) for binary32 a, b, c: exact a*b + c rounded once.

    a*b is exact in binary64; the sum is made exact by TwoSum and turned into
    its round-to-odd binary64 value, whose rounding to binary32 is correct.
    """
    p = a * b
    s = p + c
    pp = s - c
    e = (p - pp) + (c - (s - pp))
    if e:
        m, _ = _frexp(s)
        if not int(m * 9007199254740992.0) & 1:
            s = _nextafter(s, _INF if e > 0 else -_INF)
    return f32(s)


C_1E8 = f32(1e-8)
C_1E20 = f32(1e-20)
C_005 = f32(0.05)
C_100001 = f32(1.00001)
C_HALF = 0.5
C_35 = 35.0

# ---------------------------------------------------------------------------
# correctly rounded sigmoid
# ---------------------------------------------------------------------------

_DCTX = Context(prec=60)
_SIG_CACHE = {}


# The binary64 value 1.0 / (1.0 + exp(-x)) is within a few units in its last
# place of the exact value; where it lies further than this fraction of itself
# from both rounding midpoints around its binary32 rounding, that rounding is
# the correctly rounded sigmoid.
_SIG_MARGIN = 2.0 ** -40


def sigmoid(x):
    """binary32 nearest to 1 / (1 + e^-x) for a binary32 x in [-35, 35]."""
    r = _SIG_CACHE.get(x)
    if r is not None:
        return r
    y = 1.0 / (1.0 + math.exp(-x))
    r = f32(y)
    margin = y * _SIG_MARGIN
    if y - (prev32(r) + r) * 0.5 <= margin or (r + next32(r)) * 0.5 - y <= margin:
        r = sigmoid_exact(x)
    _SIG_CACHE[x] = r
    return r


def sigmoid_exact(x):
    """sigmoid(x) from a 60-digit value, compared exactly with the midpoints."""
    ctx = _DCTX
    y = ctx.divide(Decimal(1), ctx.add(Decimal(1), ctx.exp(Decimal(-x))))
    r = f32(float(y))
    while True:
        lo, hi = prev32(r), next32(r)
        m1 = Decimal((lo + r) / 2)   # exact: adjacent binary32 values
        m2 = Decimal((r + hi) / 2)
        if y < m1:
            r = lo
        elif y > m2:
            r = hi
        else:
            break
    margin = min(abs(y - m1), abs(m2 - y))
    if margin <= y * Decimal('1e-50'):
        raise NotModelled('sigmoid too close to a rounding midpoint')
    return r


# ---------------------------------------------------------------------------
# number formatting
# ---------------------------------------------------------------------------

def dec_digits(x):
    """Exact decimal digits d1d2... and exponent f with |x| = 0.d1d2... x 10^f."""
    if x == 0:
        return '0', 0
    t = Decimal(abs(x)).as_tuple()
    digits = ''.join(map(str, t.digits))
    return digits, len(digits) + t.exponent


def round_sig(digits, k):
    """Round the digit string to min(k, 7) digits, ties away from zero.

    Returns (M, keep): the rounded value is M x 10^(f - keep); M may be
    10^keep after a carry."""
    keep = min(k, 7)
    head = (digits + '0' * keep)[:keep]
    m = int(head) if head else 0
    nxt = digits[keep] if keep < len(digits) else '0'
    if nxt >= '5':
        m += 1
    return m, keep


def is_negative(x):
    return math.copysign(1.0, x) < 0


def format_fixed(x, w, d):
    if x == 0:
        digits, f = '0', 0
        n = 0
    else:
        digits, f = dec_digits(x)
        n = f
    if n < -d:
        units = 0
    elif x == 0:
        units = 0
    else:
        m, keep = round_sig(digits, n + d)
        units = m * 10 ** (f - keep + d)
    ip, frac = divmod(units, 10 ** d)
    text = ''
    if is_negative(x) and units != 0:
        text += '-'
    if ip > 0:
        text += str(ip)
    elif d == 0:
        text += '0'
    text += '.'
    if d > 0:
        text += str(frac).rjust(d, '0')
    if len(text) > w:
        return '*' * w
    return text.rjust(w)


def format_free_real(x):
    sign = '-' if (is_negative(x) and x != 0) else ''
    if x == 0:
        return '0.000000E+00'
    digits, f = dec_digits(x)
    m, keep = round_sig(digits, 7)
    if 1 <= f <= 7:
        units = m * 10 ** (f - 1)
        ip, frac = divmod(units, 10 ** 6)
        return sign + str(ip) + '.' + str(frac).rjust(6, '0')
    if m == 10 ** 7:
        m = 10 ** 6
        f += 1
    s = str(m)
    e = f - 1
    return sign + s[0] + '.' + s[1:] + 'E' + ('+' if e >= 0 else '-') + '%02d' % abs(e)


def format_int_field(v, w):
    t = str(v)
    return '*' * w if len(t) > w else t.rjust(w)


def freeform_records(values):
    """The records of one free-form write of the given values.

    str is a text value, int an integer, float a real; lists are flattened."""
    flat = []
    for v in values:
        if isinstance(v, (list, tuple)):
            flat.extend(v)
        else:
            flat.append(v)
    recs = []
    cur = []
    pending = 1
    remaining = 79
    sep = False
    for v in flat:
        if isinstance(v, str):
            pending = 1 if pending == 1 else 0
            txt = v
            while txt:
                if remaining > len(txt):
                    cur.append(' ' * pending + txt)
                    pending = 0
                    remaining -= len(txt)
                    txt = ''
                else:
                    cur.append(' ' * pending + txt[:remaining])
                    txt = txt[remaining:]
                    recs.append(''.join(cur))
                    cur = []
                    remaining = 79
                    pending = 1
        else:
            if isinstance(v, int):
                t, w = str(v), 11
            else:
                t, w = format_free_real(v), 15
            if sep:
                w += 1
            else:
                sep = True
            pending += w - len(t)
            if not remaining > w:
                recs.append(''.join(cur))
                cur = []
                remaining = 79
            cur.append(' ' * pending + t)
            pending = 0
            remaining -= w
    rec = ''.join(cur)
    if rec == '':
        rec = ' ' * pending
    recs.append(rec)
    return recs


# ---------------------------------------------------------------------------
# reading values
# ---------------------------------------------------------------------------

_INT_RE = re.compile(r'^[+-]?[0-9]*$')
_BASE_RE = re.compile(r'^([+-]?)([0-9]*)#([0-9A-Za-z]*)$')
_REAL_RE = re.compile(r'^([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))(?:[EeDd]([+-]?[0-9]+)|([+-][0-9]+))?$')


# A value (or a repeat count) of more characters is an invalid value.
MAX_VALUE_CHARS = 4096


def convert_int(text):
    """Returns (status, value)."""
    if len(text) > MAX_VALUE_CHARS:
        return 6101, None
    if _INT_RE.match(text):
        body = text.lstrip('+-')
        v = int(body) if body else 0
        if text.startswith('-'):
            v = -v
    else:
        mb = _BASE_RE.match(text)
        if not mb:
            return (6302 if text.count('#') > 1 else 6101), None
        base = int(mb.group(2)) if mb.group(2) else 16
        if base == 0:
            base = 16
        if not 2 <= base <= 36:
            return 6303, None
        v = 0
        for ch in mb.group(3):
            dv = int(ch, 36)
            if dv >= base:
                return 6101, None
            v = v * base + dv
        if mb.group(1) == '-':
            v = -v
    if not -2 ** 31 <= v < 2 ** 31:
        return 6100, None
    return 0, v


def convert_real(text):
    """Returns (status, value): nearest binary64, then rounded to binary32."""
    m = _REAL_RE.match(text)
    if len(text) > MAX_VALUE_CHARS or not m:
        return 6103, None
    expo = m.group(2) if m.group(2) is not None else m.group(3)
    s = m.group(1) + ('e' + expo if expo is not None else '')
    d = float(s)
    if math.isinf(d):
        return 6102, None
    try:
        return 0, _F.unpack(_F.pack(d))[0]
    except OverflowError:
        return 6104, None


class LineSource:
    """Lines of a text source; a line ends at its first CR or LF."""

    def __init__(self, data):
        text = data.decode('latin-1')
        parts = text.split('\n')
        if parts and parts[-1] == '':
            parts.pop()
        self.lines = [p.split('\r', 1)[0] for p in parts]
        self.pos = 0

    def next_line(self):
        if self.pos >= len(self.lines):
            return None
        line = self.lines[self.pos]
        self.pos += 1
        return line


def read_free(src, kinds, values):
    """A free-form read of len(kinds) targets ('i' or 'r') from src.

    values holds the targets' current values and is updated in place.
    Returns the status: 0, -1 at end of file, or the error number."""
    line = src.next_line()
    if line is None:
        return -1
    pos = 0
    last_sep = ','
    repeat = 0
    rep_value = None
    for idx, kind in enumerate(kinds):
        if last_sep == '/' and repeat == 0:
            break
        if repeat > 0:
            repeat -= 1
            if rep_value is not None:
                values[idx] = rep_value
            continue
        # skip blanks, tabs and line ends before the value
        while True:
            if pos >= len(line):
                line = src.next_line()
                if line is None:
                    return -1
                pos = 0
                continue
            if line[pos] in ' \t':
                pos += 1
                continue
            break
        ch = line[pos]
        if ch in '\'"(':
            raise NotModelled('quoted or parenthesized value')
        if ch in ',/':
            pos += 1
            last_sep = ch
            continue            # null value
        start = pos
        while pos < len(line) and line[pos] not in ' \t,/':
            pos += 1
        text = line[start:pos]
        if pos >= len(line):
            last_sep = ' '
        elif line[pos] in ',/':
            last_sep = line[pos]
            pos += 1
        else:
            last_sep = ' '
            pos += 1
            while pos < len(line) and line[pos] in ' \t':
                pos += 1
            if pos < len(line) and line[pos] == ',':
                last_sep = ','
                pos += 1
        star = re.match(r'^([0-9]+)\*(.*)$', text)
        if star and len(star.group(1)) > MAX_VALUE_CHARS:
            return 6101 if kind == 'i' else 6103
        if star:
            r = int(star.group(1))
            if r < 1:
                return 6502
            text = star.group(2)
            if '*' in text:
                return 6503
            repeat = r - 1
            if text == '':
                rep_value = None
                continue
        else:
            rep_value = None
        st, v = convert_int(text) if kind == 'i' else convert_real(text)
        if st:
            return st
        values[idx] = v
        if star:
            rep_value = v
    return 0


# ---------------------------------------------------------------------------
# unformatted sequential files
# ---------------------------------------------------------------------------

def unformatted_bytes(records):
    """Header byte, the records in blocks of at most 128 bytes, end marker."""
    out = bytearray([75])
    for rec in records:
        n = len(rec)
        pos = 0
        while n - pos > 128:
            out += bytes([129]) + rec[pos:pos + 128] + bytes([129])
            pos += 128
        last = len(rec) - pos
        out += bytes([last]) + rec[pos:] + bytes([last])
    out.append(130)
    return bytes(out)


def unformatted_records(data):
    """The records of an unformatted file (stops at the end-of-file marker)."""
    if not data:
        raise NotModelled('empty unformatted file (6501)')
    if data[0] != 75:
        raise NotModelled('bad header byte (6419)')
    pos = 1
    recs = []
    while True:
        if pos >= len(data):
            raise NotModelled('missing end marker (6501)')
        L = data[pos]
        if L == 130:
            return recs
        rec = bytearray()
        while True:
            L = data[pos]
            n = 128 if L == 129 else L
            rec += data[pos + 1:pos + 1 + n]
            if pos + 2 + n > len(data) or data[pos + 1 + n] != L:
                raise NotModelled('bad block (6419/6501)')
            pos += 2 + n
            if L != 129:
                break
        recs.append(bytes(rec))


# ---------------------------------------------------------------------------
# console
# ---------------------------------------------------------------------------

CRLF = '\r\n'


class Console:
    def __init__(self, stdin_bytes, args):
        self.out = []
        self.open_line = False
        self.cont = False
        self.src = LineSource(stdin_bytes)
        self.args = list(args)

    def show(self, rec, prompt=False):
        if rec == '':
            rec = ' '
        if self.cont:
            self.out.append(rec)
        else:
            c = rec[0]
            if c == '+':
                pre = '\r'
            elif c == '1':
                pre = '\r\n\x0c\x08 \r'
            elif c == '0':
                pre = '\r\n\r\n' if self.open_line else '\r\n'
            else:
                pre = '\r\n' if self.open_line else ''
            self.out.append(pre + rec[1:])
        self.open_line = True
        self.cont = prompt

    def before_read(self):
        if self.open_line and not self.cont:
            self.out.append(CRLF)
        self.cont = False

    def read_line(self):
        line = self.src.next_line()
        if line is None:
            raise NotModelled('end of console input')
        return line

    def text(self):
        return ''.join(self.out).encode('latin-1')


class TextChannel:
    def __init__(self):
        self.out = []

    def write_record(self, rec, line_end=True):
        self.out.append(rec + (CRLF if line_end else ''))

    def data(self):
        return ''.join(self.out).encode('latin-1')


# ---------------------------------------------------------------------------
# the analysis: a network and its patterns in memory, below the dialogue
# ---------------------------------------------------------------------------

def tab2(a, b, v=0.0):
    return [[v] * b for _ in range(a)]


PMAX = 2   # degree of the polynomial fits


def solve(A, b, n, on_singular):
    """Solves A x = b in place (x in b) for 1-based (n+1)x(n+1) lists of binary32.

    on_singular() is called for every row of A that is all zeros."""
    scale = [0.0] * (n + 1)
    for i in range(1, n + 1):
        big = 0.0
        for j in range(1, n + 1):
            if abs(A[i][j]) > big:
                big = abs(A[i][j])
        if big == 0:
            on_singular()
            scale[i] = 0.0
        else:
            scale[i] = f32(1.0 / big)
    piv = [0] * (n + 1)
    for j in range(1, n + 1):
        for i in range(1, j):
            s = A[i][j]
            for k in range(1, i):
                s = s - A[i][k] * A[k][j]
            A[i][j] = f32(s)
        big = 0.0
        p = j
        for i in range(j, n + 1):
            s = A[i][j]
            for k in range(1, j):
                s = s - A[i][k] * A[k][j]
            A[i][j] = f32(s)
            t = f32(scale[i] * abs(s))
            if t >= big:
                big = t
                p = i
        if p != j:
            A[p], A[j] = A[j], A[p]
            scale[p] = scale[j]
        piv[j] = p
        if j < n:
            if A[j][j] == 0:
                A[j][j] = C_1E20
            r = f32(1.0 / A[j][j])
            for i in range(j + 1, n + 1):
                A[i][j] = f32(A[i][j] * r)
    if A[n][n] == 0:
        A[n][n] = C_1E20
    f = 0
    for i in range(1, n + 1):
        l = piv[i]
        s = b[l]
        b[l] = b[i]
        if f > 0:
            for j in range(f, i):
                s = s - A[i][j] * b[j]
        elif s != 0:
            f = i
        b[i] = f32(s)
    for i in range(n, 0, -1):
        s = b[i]
        for j in range(i + 1, n + 1):
            s = s - A[i][j] * b[j]
        b[i] = f32(s / A[i][i])


class Network:
    """A network as the analysis holds it.

    Nu[1..Nl] are the layer sizes.  Every layer k > 1 is fed by all lower
    layers, as after a weights file has been read: a connection the file did
    not hold has weight zero.  Wi[k][i][l] is the weight from input l to unit
    i of layer k, Wh[k][j][i][l] the weight from unit l of hidden layer j,
    Th[k][i] the threshold.  Indices are 1-based; entry 0 is unused."""

    def __init__(self, nu):
        Nl = len(nu)
        Nu = [0] + list(nu)
        self.Nl = Nl
        self.Nu = Nu
        self.Wi = [None, None] + [tab2(Nu[k] + 1, Nu[1] + 1) for k in range(2, Nl + 1)]
        self.Wh = [None, None] + [[None, None] + [tab2(Nu[k] + 1, Nu[j] + 1) for j in range(2, k)]
                                  for k in range(2, Nl + 1)]
        self.Th = [None] + [[0.0] * (Nu[k] + 1) for k in range(1, Nl + 1)]

    def connections(self, ls=None):
        """(k, j, i, l) of each weight in weights-file order, for the source
        layers ls[k] (default: every layer fed by all lower layers)."""
        Nl, Nu = self.Nl, self.Nu
        out = []
        for k in range(2, Nl + 1):
            for j in range(ls[k] if ls else 1, k):
                for i in range(1, Nu[k] + 1):
                    for l in range(1, Nu[j] + 1):
                        out.append((k, j, i, l))
        return out

    def weight(self, k, j, i, l):
        return self.Wi[k][i][l] if j == 1 else self.Wh[k][j][i][l]

    def set_weight(self, k, j, i, l, value):
        if j == 1:
            self.Wi[k][i][l] = value
        else:
            self.Wh[k][j][i][l] = value

    def thresholds(self):
        """(k, i) of each threshold in weights-file order."""
        return [(k, i) for k in range(2, self.Nl + 1) for i in range(1, self.Nu[k] + 1)]

    def values(self):
        """Every weight (all lower layers as sources), then every threshold,
        in the order a save writes them."""
        return ([self.weight(*c) for c in self.connections()]
                + [self.Th[k][i] for k, i in self.thresholds()])

    def unit_inputs(self, k, i):
        """The weights into unit i of layer k, in evaluation order: the
        source layers ascending, each layer's units ascending."""
        ws = list(self.Wi[k][i][1:self.Nu[1] + 1])
        for j in range(2, k):
            ws.extend(self.Wh[k][j][i][1:self.Nu[j] + 1])
        return ws


# One binary32 slot: storing a binary64 value rounds it as f32() does, but
# gives an infinity on overflow where f32() raises.
_ROUNDING = array.array('f', [0.0])


def _chain(part, ws, src, start, n):
    """Continues the net input sum of one unit from term start to term n.

    part[t] is the sum after t terms, net = fmaf(ws[t], src[t], net) from
    part[0] = 0; part is cut back to start + 1 entries and extended to n + 1.
    The body is fmaf() written out, as this is the model's innermost loop."""
    del part[start + 1:]
    net = part[start]
    append = part.append
    buf = _ROUNDING
    for a, x in zip(ws[start:n], src[start:n]):
        p = a * x
        s = p + net
        pp = s - net
        e = (p - pp) + (net - (s - pp))
        if e:
            m, _ = _frexp(s)
            if not int(m * 9007199254740992.0) & 1:
                s = _nextafter(s, _INF if e > 0 else -_INF)
        buf[0] = s          # rounded to binary32 on the store, an overflow to infinity
        net = buf[0]
        append(net)
    # A sum that has met an infinity or a NaN never becomes finite again.
    if not math.isfinite(net):
        raise MathFault('net input not finite')
    return net


def _clamp(net):
    if net < -C_35:
        return -C_35
    if net > C_35:
        return C_35
    return net


class Analysis:
    """One analysis of a network on its patterns, step by step, in the order
    a run takes them: first_pass, unit_scales, fit_hidden_units,
    output_sensitivity, cuts, then row() for each of table_rows(), then
    prune().  on_singular() is called for each all-zero row a fit meets.

    Each pattern keeps the sources and the partial net input sums of its
    last evaluation, so that a pass recomputes a unit's sum only from the
    first source whose value changed; the terms before it are the same
    operations on the same values."""

    def __init__(self, net, patterns, on_singular=None):
        if not 2 <= net.Nl <= 4:
            raise NotModelled('analysis of %d layers' % net.Nl)
        self.net = copy.deepcopy(net)
        self.patterns = patterns
        self.Nv = len(patterns)
        self.on_singular = on_singular
        self.singular = 0
        Nl, Nu = self.net.Nl, self.net.Nu
        self.hidden = [(k, i, u) for u, (k, i) in
                       enumerate(((k, i) for k in range(2, Nl) for i in range(1, Nu[k] + 1)), 1)]
        NhTotal = len(self.hidden)
        self.NhTotal = NhTotal
        n = NhTotal + 1
        self.NetMean = [0.0] * n
        self.NetSqMean = [0.0] * n
        self.NetScale = [0.0] * n
        self.ActSq = [0.0] * n
        self.PowSum = tab2(n, 2 * PMAX + 2)
        self.CrossSum = tab2(n, PMAX + 1)
        self.FitErr = tab2(n, PMAX + 1)
        self.Deg = [0] * n
        self.Coef = [None, None] + [tab2(Nu[k] + 1, PMAX + 1) for k in range(2, Nl)]
        n3 = Nu[3] + 1 if Nl == 4 else 1
        self.QuadLin = [0.0] * n3
        self.QuadSq = [0.0] * n3
        self.NetSum = [0.0] * n3
        self.NetSqSum = [0.0] * n3
        self.SlopeMean = [0.0] * n3
        self.Nh1 = self.Nh2 = 0
        self._plan = None
        self._states = None

    def _singular(self):
        self.singular += 1
        if self.on_singular is not None:
            self.on_singular()

    # ---- evaluation ------------------------------------------------------
    def _prepare(self):
        """Each unit's weights in evaluation order, and each pattern's cache."""
        net = self.net
        Nl, Nu = net.Nl, net.Nu
        plan = []
        offset = Nu[1]          # position of layer k's first unit among the sources
        for k in range(2, Nl + 1):
            for i in range(1, Nu[k] + 1):
                plan.append((net.unit_inputs(k, i), net.Th[k][i], offset, offset + i - 1))
            offset += Nu[k]
        self._plan = plan
        nsrc = offset - Nu[Nl]
        self._states = [(list(xs) + [0.0] * (nsrc - len(xs)), [[0.0] for _ in plan], [0.0] * len(plan))
                        for xs, ds in self.patterns]

    def _evaluate(self, state, linear):
        """Evaluates one pattern.  linear[u - 1] is None for a sigmoid hidden
        unit u, else (mean, scale, c1, c2) of its straight line.  Leaves the
        hidden units' activations in the sources and every unit's net input
        (before the limits of the sigmoid) in nets; returns the outputs."""
        src, parts, nets = state
        hidden = self.NhTotal
        changed = len(src)      # first source whose value changed in this evaluation
        outs = []
        copysign = math.copysign
        for idx, (ws, th, n, pos) in enumerate(self._plan):
            part = parts[idx]
            start = len(part) - 1
            if changed < start:
                start = changed
            s = part[n] if start >= n else _chain(part, ws, src, start, n)
            net = f32(th + s)
            nets[idx] = net
            if idx >= hidden:
                outs.append(net)
                continue
            line = linear[idx]
            if line is None:
                act = sigmoid(_clamp(net))
            else:
                mean, scale, c1, c2 = line
                z = f32((net - mean) * scale)
                act = f32(c1 + c2 * z)
            old = src[pos]
            if act != old or (act == 0 and copysign(1.0, act) != copysign(1.0, old)):
                src[pos] = act
                if pos < changed:
                    changed = pos
        return outs

    @staticmethod
    def _pattern_error(ds, outs):
        e = 0.0
        for want, got in zip(ds, outs):
            d = want - got
            e = f32(e + d * d)
        return e

    # ---- first operation -------------------------------------------------
    def first_pass(self):
        """The original network's MSE.  Gathers each hidden unit's mean net
        input, mean squared net input and mean squared activation."""
        self._prepare()
        NetMean, NetSqMean, ActSq = self.NetMean, self.NetSqMean, self.ActSq
        w = f32(1.0 / self.Nv)
        self.w = w
        sigmoid_all = [None] * self.NhTotal
        pos = [plan[3] for plan in self._plan[:self.NhTotal]]
        self._first = []
        T = 0.0
        for state, (xs, ds) in zip(self._states, self.patterns):
            outs = self._evaluate(state, sigmoid_all)
            src, _, nets = state
            ns = [_clamp(x) for x in nets[:self.NhTotal]]
            acts = [src[q] for q in pos]
            self._first.append((ns, acts))
            for u in range(1, self.NhTotal + 1):
                n = ns[u - 1]
                a = acts[u - 1]
                ActSq[u] = f32(ActSq[u] + (a * a) * w)
                NetMean[u] = f32(NetMean[u] + n * w)
                NetSqMean[u] = f32(NetSqMean[u] + (n * w) * n)
            T = f32(T + self._pattern_error(ds, outs))
        self.OrigMSE = f32(w * T)
        return self.OrigMSE

    def unit_scales(self):
        """Each hidden unit's scale 1/sqrt(variance of its net input); returns
        the units whose variance is below 0.05 (taken as 0.05)."""
        low = []
        for u in range(1, self.NhTotal + 1):
            var = f32(self.NetSqMean[u] - self.NetMean[u] * self.NetMean[u])
            if var < C_005:
                low.append(u)
                var = C_005
            self.NetScale[u] = f32(1.0 / math.sqrt(var))
        self.low_var = low
        return low

    # ---- polynomial modelling --------------------------------------------
    def fit_hidden_units(self):
        PowSum, CrossSum = self.PowSum, self.CrossSum
        units = self.hidden
        for ns, acts in self._first:
            for k, i, u in units:
                ps = PowSum[u]
                cs = CrossSum[u]
                ps[0] += 1
                z = (ns[u - 1] - self.NetMean[u]) * self.NetScale[u]
                q = 1.0
                for j in range(1, 2 * PMAX + 1):
                    q = q * z
                    ps[j] += q
                a = acts[u - 1]
                cs[0] += a
                q = 1.0
                for j in range(1, PMAX + 1):
                    q = q * z
                    cs[j] += q * a
        w = self.w
        for k, i, u in units:
            for d in range(0, PMAX + 1):
                n = d + 1
                A = [[0.0] * (n + 1) for _ in range(n + 1)]
                b = [0.0] * (n + 1)
                for r in range(1, n + 1):
                    for s in range(1, n + 1):
                        A[r][s] = f32(PowSum[u][r + s - 2])
                    b[r] = f32(CrossSum[u][r - 1])
                solve(A, b, n, self._singular)
                c = b[1:n + 1]
                if d == 2 and k == 3:
                    mu = self.NetMean[u]
                    sc = self.NetScale[u]
                    N = float(self.Nv)
                    self.QuadLin[i] = f32((c[1] - 2 * c[2] * mu * sc) * sc)
                    self.QuadSq[i] = f32(c[2] * (sc * sc))
                    self.NetSum[i] = f32(PowSum[u][1] / sc + mu * N)
                    self.NetSqSum[i] = f32(PowSum[u][2] / (sc * sc) + 2 * mu * self.NetSum[i] - (mu * mu) * N)
                    self.SlopeMean[i] = f32(2 * (self.QuadLin[i] + 2 * self.QuadSq[i] * self.NetSum[i] / N))
                e1 = 0.0
                for r in range(0, d + 1):
                    e1 = e1 + (-2) * c[r] * CrossSum[u][r] * w
                E1 = f32(e1)
                E2 = 0.0
                for r in range(0, d + 1):
                    for s in range(0, d + 1):
                        E2 = f32(E2 + c[s] * c[r] * PowSum[u][r + s] * w)
                self.FitErr[u][d] = f32((self.ActSq[u] + E2) + E1)

    # ---- output sensitivity ----------------------------------------------
    def output_sensitivity(self):
        Nl, Nu, Wh = self.net.Nl, self.net.Nu, self.net.Wh
        if Nl == 2:
            return
        Nout = Nu[Nl]
        OutSens = [None, None] + [[0.0] * (Nu[k] + 1) for k in range(2, Nl)]
        if Nl == 3:
            for i in range(1, Nu[2] + 1):
                acc = 0.0
                for m in range(1, Nout + 1):
                    acc = f32(acc + Wh[3][2][m][i] * Wh[3][2][m][i])
                OutSens[2][i] = acc
        else:
            N = float(self.Nv)
            n3 = Nu[3]
            SP = tab2(n3 + 1, n3 + 1)
            QL, QS, NS, NSS = self.QuadLin, self.QuadSq, self.NetSum, self.NetSqSum
            for a in range(1, n3 + 1):
                for b in range(1, n3 + 1):
                    ma = f32(NS[a] / N)
                    mb = f32(NS[b] / N)
                    if a == b:
                        V = f32(NSS[a] / N)
                    else:
                        V = f32(NS[a] * NS[b] / (N * N))
                    SP[a][b] = f32(QL[a] * QL[b] + 2 * (QL[a] * QS[b] * mb + QL[b] * QS[a] * ma)
                                   + 4 * QS[a] * QS[b] * V)
            self.SlopeProd = SP
            W43, W42, W32 = Wh[4][3], Wh[4][2], Wh[3][2]
            for i in range(1, n3 + 1):
                acc = 0.0
                for m in range(1, Nout + 1):
                    acc = f32(acc + W43[m][i] * W43[m][i])
                OutSens[3][i] = acc
            # The products W43(m,a)·SP(b,a), the first factors of each term
            # of t, are the same for every unit i of the first hidden layer.
            first = [None] + [[None] + [[W43[m][a] * SP[b][a] for b in range(1, n3 + 1)]
                                        for a in range(1, n3 + 1)]
                              for m in range(1, Nout + 1)]
            pack, unpack = _F.pack, _F.unpack
            for i in range(1, Nu[2] + 1):
                col = [W32[b][i] for b in range(1, n3 + 1)]
                os_ = 0.0
                for m in range(1, Nout + 1):
                    wm = W43[m][1:n3 + 1]
                    inner = 0.0
                    for a in range(1, n3 + 1):
                        inner = f32(inner + W43[m][a] * W32[a][i] * self.SlopeMean[a])
                    t = f32(W42[m][i] * inner)
                    try:
                        for a in range(1, n3 + 1):
                            c = W32[a][i]
                            for x in [((q * c) * wb) * vb for q, wb, vb in zip(first[m][a], wm, col)]:
                                t = unpack(pack(t + x))[0]
                    except OverflowError:
                        raise MathFault('overflow') from None
                    os_ = f32(os_ + W42[m][i] * W42[m][i] + t)
                OutSens[2][i] = os_
        self.OutSens = OutSens
        for k, i, u in self.hidden:
            for d in range(0, PMAX + 1):
                self.FitErr[u][d] = f32(self.FitErr[u][d] * OutSens[k][i])

    # ---- pruning table ---------------------------------------------------
    def cuts(self):
        """Each unit's score and the table's cut values Cut[1..NhTotal+1]."""
        NhTotal = self.NhTotal
        scores = [f32(abs(self.FitErr[u][1]) + C_1E8) for u in range(1, NhTotal + 1)]
        S = sorted(scores, reverse=True)
        Cut = [0.0] * (NhTotal + 2)
        if NhTotal >= 1:
            Cut[1] = f32(S[0] * C_100001)
        for r in range(2, NhTotal + 1):
            Cut[r] = f32((S[r - 2] + S[r - 1]) * C_HALF)
        Cut[NhTotal + 1] = 0.0
        self.Cut = Cut
        self.scores = scores

    def table_rows(self):
        """The table's rows in order: ('cut', r) for r = 1..NhTotal+1, then
        ('remove', k) for each hidden layer k."""
        return ([('cut', r) for r in range(1, self.NhTotal + 2)]
                + [('remove', k) for k in range(2, self.net.Nl)])

    def row(self, kind, r):
        """(MSE, Nh1, Nh2) of one table row."""
        if kind == 'cut':
            self.build_network_cut(self.Cut[r])
        else:
            self.build_network_layer(r)
        return self.evaluate_approx(), self.Nh1, self.Nh2

    def linear_fit(self, k, i, u):
        A = [[0.0] * 3 for _ in range(3)]
        A[1][1] = f32(self.PowSum[u][0])
        A[1][2] = A[2][1] = f32(self.PowSum[u][1])
        A[2][2] = f32(self.PowSum[u][2])
        b = [0.0, f32(self.CrossSum[u][0]), f32(self.CrossSum[u][1])]
        solve(A, b, 2, self._singular)
        self.Coef[k][i][1] = b[1]
        self.Coef[k][i][2] = b[2]

    def build_network_cut(self, cut):
        self.Nh1 = self.Nh2 = 0
        for k, i, u in self.hidden:
            if abs(self.FitErr[u][1]) + C_1E8 <= cut:
                self.Deg[u] = 1
                self.linear_fit(k, i, u)
            else:
                self.Deg[u] = 2
                if k == 2:
                    self.Nh1 += 1
                else:
                    self.Nh2 += 1

    def build_network_layer(self, removed):
        for k, i, u in self.hidden:
            if k == removed:
                self.Deg[u] = 1
                self.linear_fit(k, i, u)
            else:
                self.Deg[u] = 2

    def evaluate_approx(self):
        linear = []
        for k, i, u in self.hidden:
            if self.Deg[u] == 2:
                linear.append(None)
            else:
                c = self.Coef[k][i]
                linear.append((self.NetMean[u], self.NetScale[u], c[1], c[2]))
        T = 0.0
        for state, (xs, ds) in zip(self._states, self.patterns):
            T = f32(T + self._pattern_error(ds, self._evaluate(state, linear)))
        return f32(self.w * T)

    # ---- pruned network --------------------------------------------------
    def prune(self, nreq):
        """Keeps the units of the row with nreq hidden units: the others are
        folded into the layers above them, and the network shrinks."""
        self.build_network_cut(self.Cut[nreq + 1])
        nu2_loaded = self.net.Nu[2]
        self.reorder_units(nu2_loaded)
        self.fold_linear_units(nu2_loaded)

    def saved_structure(self):
        """Nl, the unit counts and the source layers, as a save writes them."""
        net = self.net
        return net.Nl, net.Nu[1:net.Nl + 1], [1] * (net.Nl - 1)

    def hnum(self, k, i, nu2_loaded):
        return i if k == 2 else nu2_loaded + i

    def reorder_units(self, nu2):
        Nl, Nu = self.net.Nl, self.net.Nu
        for k in range(2, Nl):
            while True:
                a = 0
                for i in range(1, Nu[k] + 1):
                    if self.Deg[self.hnum(k, i, nu2)] == 1:
                        a = i
                        break
                if a == 0:
                    break
                b = 0
                for i in range(Nu[k], 0, -1):
                    if self.Deg[self.hnum(k, i, nu2)] == 2:
                        b = i
                        break
                if b < a:
                    break
                self.swap_units(k, a, b, nu2)

    def swap_units(self, k, a, b, nu2):
        net = self.net
        Nl, Nu = net.Nl, net.Nu
        ua, ub = self.hnum(k, a, nu2), self.hnum(k, b, nu2)
        Th = net.Th
        Th[k][a], Th[k][b] = Th[k][b], Th[k][a]
        for tbl in (self.NetMean, self.NetScale, self.Deg):
            tbl[ua], tbl[ub] = tbl[ub], tbl[ua]
        C = self.Coef[k]
        C[a], C[b] = C[b], C[a]
        for t in range(k + 1, Nl + 1):
            for m in range(1, Nu[t] + 1):
                row = net.Wh[t][k][m]
                row[a], row[b] = row[b], row[a]
        Wi = net.Wi[k]
        for l in range(1, Nu[1] + 1):
            Wi[a][l], Wi[b][l] = Wi[b][l], Wi[a][l]
        for j in range(2, k):
            W = net.Wh[k][j]
            for l in range(1, Nu[j] + 1):
                W[a][l], W[b][l] = W[b][l], W[a][l]

    def fold_linear_units(self, nu2):
        net = self.net
        Nl, Nu = net.Nl, net.Nu
        Th, Wi, Wh = net.Th, net.Wi, net.Wh
        for k in range(2, Nl):
            i = Nu[k]
            while i >= 1:
                u = self.hnum(k, i, nu2)
                if self.Deg[u] == 2:
                    break
                c1 = self.Coef[k][i][1]
                c2 = self.Coef[k][i][2]
                a = f32(c1 - (self.NetMean[u] * c2) * self.NetScale[u])
                b = f32(c2 * self.NetScale[u])
                for t in range(k + 1, Nl + 1):
                    for m in range(1, Nu[t] + 1):
                        w = Wh[t][k][m][i]
                        Th[t][m] = f32(Th[t][m] + (Th[k][i] * b + a) * w)
                        for j in range(1, k):
                            if j == 1:
                                for l in range(1, Nu[1] + 1):
                                    Wi[t][m][l] = f32(Wi[t][m][l] + (w * Wi[k][i][l]) * b)
                            else:
                                for l in range(1, Nu[j] + 1):
                                    Wh[t][j][m][l] = f32(Wh[t][j][m][l] + (w * Wh[k][j][i][l]) * b)
                Nu[k] -= 1
                i -= 1


def chosen_count(rows, max_mse, nh_total):
    """Nreq: the hidden units of the first row whose MSE is at most max_mse,
    or all of them when no row is."""
    for kind, r, mse, nh1, nh2 in rows:
        if mse <= max_mse:
            return nh1 + nh2
    return nh_total


def analyse(net, patterns, max_mse):
    """The values a whole run computes for a Network and its patterns (a
    list of (inputs, targets), binary32 values), with no dialogue and no
    limits but two hidden layers at most.  Returns a dict: orig_mse,
    low_var (units), rows ((kind, r, mse, nh1, nh2) in table order), nreq,
    structure (Nl, unit counts, source layers of the pruned network),
    values (its weights and thresholds in save order), saved_hidden,
    singular (the all-zero rows the fits met)."""
    a = Analysis(net, patterns)
    orig = a.first_pass()
    low = a.unit_scales()
    a.fit_hidden_units()
    a.output_sensitivity()
    a.cuts()
    rows = [(kind, r) + a.row(kind, r) for kind, r in a.table_rows()]
    nreq = chosen_count(rows, max_mse, a.NhTotal)
    a.prune(nreq)
    return dict(orig_mse=orig, low_var=low, rows=rows, nreq=nreq,
                structure=a.saved_structure(), values=a.net.values(),
                saved_hidden=a.Nh1 + a.Nh2, singular=a.singular,
                scores=a.scores, cuts=a.Cut[1:])


# ---------------------------------------------------------------------------
# the run: the dialogue around the analysis
# ---------------------------------------------------------------------------

# The classic program's limits, kept by its dialogue only.
MAX_LAYERS = 4
MAX_UNITS = 40
MAX_PATTERNS = 100000


class Run:
    def __init__(self, workdir, stdin_bytes, args):
        self.dir = workdir
        self.con = Console(stdin_bytes, args)
        self.report = TextChannel()
        self.files = {}
        self.pauses = 0
        self.Nl = 0
        self.Nu = [0] * (MAX_LAYERS + 1)
        self.Ls = [0] * (MAX_LAYERS + 1)
        self.patterns = []
        self.summary = {}

    # ---- text output -----------------------------------------------------
    def con_ff(self, *values):
        for rec in freeform_records(values):
            self.con.show(rec)

    def rep_ff(self, *values):
        for rec in freeform_records(values):
            self.report.write_record(rec)

    def both_ff(self, *values):
        self.con_ff(*values)
        self.rep_ff(*values)

    def prompt(self, text):
        self.con.show(text, prompt=True)

    # ---- console reads ---------------------------------------------------
    def read_text_answer(self):
        self.con.before_read()
        line = self.con.read_line()
        if len(line) > 130:
            raise NotModelled('console line too long (6407)')
        self.con.open_line = False
        # the whole answer without trailing blanks, padded to 30 when shorter
        return line.rstrip(' ').ljust(30)

    def read_free_console(self, kinds, values):
        self.con.before_read()
        st = read_free(_ConsoleFree(self.con), kinds, values)
        if st != 0:
            raise NotModelled('console free-form read status %d' % st)
        self.con.open_line = False

    def filename(self, field, channel):
        name = field.strip(' ')
        if name:
            return name
        while self.con.args:
            a = self.con.args.pop(0).strip(' ')
            if a:
                return a
        if self.con.open_line:
            self.con.out.append(CRLF)
        while True:
            self.con.out.append('File name missing or blank - please enter file name' + CRLF)
            self.con.out.append('UNIT %d? ' % channel)
            line = self.con.read_line()[:260]
            name = line.strip(' ')
            if name:
                return name

    def path(self, name):
        return os.path.join(self.dir, name)

    def read_file(self, name):
        p = self.path(name)
        if not os.path.isfile(p):
            return None
        with open(p, 'rb') as fh:
            return fh.read()

    # ---- pause -----------------------------------------------------------
    def pause(self, message):
        if self.con.open_line:
            self.con.out.append(CRLF)
        self.con.out.append(message + CRLF)
        reply = self.con.read_line()[:128].rstrip(' \t')
        if len(reply) >= 2:
            raise NotModelled('pause reply runs a command')
        self.pauses += 1


    # ---- structure file --------------------------------------------------
    def structure_read(self):
        while True:
            self.prompt(' Enter the network structure filename ; ')
            field = self.read_text_answer()
            self.con_ff('   ')
            self.rep_ff(' Network structure filename: ', field)
            name = field.strip(' ')
            if not name or not os.path.exists(self.path(name)):
                self.con_ff(' Try again')
                continue
            data = self.read_file(self.filename(field, 34))
            if data is None:
                continue
            src = LineSource(data)
            v = [0]
            if read_free(src, 'i', v) != 0:
                raise NotModelled('structure file read failure')
            Nl = v[0]
            nu = [0] * max(Nl, 0)
            if read_free(src, 'i' * len(nu), nu) != 0:
                raise NotModelled('structure file read failure')
            ls = [0] * max(Nl - 1, 0)
            if read_free(src, 'i' * len(ls), ls) != 0:
                raise NotModelled('structure file read failure')
            break
        self.Nl = Nl
        for k in range(1, min(Nl, MAX_LAYERS) + 1):
            self.Nu[k] = nu[k - 1]
        for k in range(2, min(Nl, MAX_LAYERS) + 1):
            self.Ls[k] = ls[k - 2]
        lines = [('Network layer structure;', nu),
                 ('Source layers for hidden and output layers',),
                 (ls,)]
        for ln in lines:
            self.con_ff(*ln)
        for ln in lines:
            self.rep_ff(*ln)
        self.limit_checks(Nl, nu)
        self.Nin = self.Nu[1]
        self.Nout = self.Nu[Nl]

    def limit_checks(self, Nl, nu):
        if Nl > MAX_LAYERS or any(n > MAX_UNITS for n in nu):
            raise NotModelled('structure limit stop')
        if Nl < 2 or any(n < 0 for n in nu):
            raise NotModelled('structure outside the analyses')

    def structure_write(self):
        while True:
            self.prompt(' Enter the new network structure filename ; ')
            field = self.read_text_answer()
            self.con_ff('   ')
            name = self.filename(field, 34)
            break
        self.rep_ff(' New Network Structure Filename: ', field)
        ch = TextChannel()
        Nl, nu, ls = self.analysis.saved_structure()
        for vals in ((Nl,), (nu,), (ls,)):
            for rec in freeform_records(vals):
                ch.write_record(rec)
        self.files[name] = ch.data()
        lines = [('  ',), (' New Network Structure;', nu), ('  ',)]
        for ln in lines:
            self.con_ff(*ln)
        for ln in lines:
            self.rep_ff(*ln)
        self.limit_checks(Nl, nu)
        return name

    # ---- patterns --------------------------------------------------------
    def load_patterns(self):
        while True:
            self.prompt(' Enter feature data filename ; ')
            field = self.read_text_answer()
            self.con_ff('   ')
            self.rep_ff('Feature data filename: ', field)
            data = self.read_file(self.filename(field, 2))
            if data is not None:
                break
        self.prompt(' Enter number of patterns to read (0 for all); ')
        v = [0]
        self.read_free_console('i', v)
        self.con_ff('   ')
        req = v[0]
        if req == 0:
            req = MAX_PATTERNS
        src = LineSource(data)
        nin, nout = self.Nin, self.Nout
        cur = [0.0] * (nin + nout)
        n = 0
        while n < req:
            if read_free(src, 'r' * (nin + nout), cur) != 0:
                break
            self.patterns.append((cur[:nin], cur[nin:]))
            n += 1
        self.Nv = n
        if n != req:
            lines = [('  ',), (' Number of patterns read is Nv = ', n), ('  ',)]
            for ln in lines:
                self.con_ff(*ln)
            for ln in lines:
                self.rep_ff(*ln)
        first_last = [0, 0]
        self.con_ff(' Enter numbers of 1st and last patterns')
        self.prompt('  to examine (0 0 to skip pattern viewing) ; ')
        self.read_free_console('ii', first_last)
        self.con_ff('   ')
        first, last = first_last
        if first != 0:
            rec = max(first - 1, 0)
            for p in range(first, last + 1):
                self.con_ff('-' * 32)
                self.con_ff('Input #', p)
                if rec >= self.Nv:
                    raise NotModelled('viewer past the last pattern')
                xs, ds = self.patterns[rec]
                rec += 1
                self.con_ff(list(xs))
                self.con_ff(' Outputs ', list(ds))


    # ---- weights file ----------------------------------------------------
    def weights_read(self, recs):
        """The network of the structure read and the weights file's records."""
        Nl, Nu, Ls = self.Nl, self.Nu, self.Ls
        net = Network(Nu[1:Nl + 1])
        pos = 0

        def value():
            nonlocal pos
            if pos >= len(recs):
                raise NotModelled('weights file too short (6501)')
            r = recs[pos]
            pos += 1
            if len(r) < 4:
                raise NotModelled('record too short (6508)')
            return _F.unpack(r[:4])[0]

        for c in net.connections(Ls):
            net.set_weight(*c, value())
        for k, i in net.thresholds():
            net.Th[k][i] = value()
        for k in range(2, Nl + 1):
            Ls[k] = 1
        return net

    def weights_write(self):
        recs = [_F.pack(x) for x in self.analysis.net.values()]
        return unformatted_bytes(recs), len(recs)

    # ---- first operation -------------------------------------------------
    def original_performance(self):
        a = self.analysis
        self.OrigMSE = a.first_pass()
        self.con_ff('   ')
        self.con_ff(' First Operation; Calculate performance of')
        self.con_ff('    original network')
        self.con_ff('   ')
        self.rep_ff(' First Operation; Calculate performance of')
        self.rep_ff('    original network')
        self.rep_ff('   ')
        mse_line = self.mse_line()
        self.con.show(mse_line)
        self.report.write_record(mse_line)
        v = [0.0]
        self.prompt(' Enter the max acceptable MSE for the pruned net ; ')
        self.read_free_console('r', v)
        self.MaxMSE = v[0]
        self.con_ff('   ')
        self.low_var = a.unit_scales()
        for u in self.low_var:
            self.con_ff(' hidden unit ', u, ' has var1 < 0')

    def mse_line(self):
        return ' Original sigmoid net training error;  MSE  = ' + format_fixed(self.OrigMSE, 14, 7)

    # ---- pruning table ---------------------------------------------------
    def row_line(self, mse, nh1, nh2):
        return (' ' + format_fixed(mse, 14, 7) + ' ' + format_int_field(nh1, 4) + ' ' * 5
                + format_int_field(nh2, 4) + ' ' * 4 + format_int_field(nh1 + nh2, 4))

    def pruning_table(self):
        a = self.analysis
        a.cuts()
        legend = [('   ',), (' MSE ; Mean-square training error',),
                  (' Nh1 ; Number of units in first hidden layer',),
                  (' Nh2 ; Number of units in second hidden layer',),
                  (' Nh ; Total number of hidden units in current network',)]
        for ln in legend:
            self.con_ff(*ln)
        for ln in legend:
            self.rep_ff(*ln)
        head = [('   ',), ('   ',), ('Next Operation; Calculate network performance as',),
                ('   a function of the number of hidden units   ',), ('   ',)]
        for ln in head:
            self.con_ff(*ln)
        for ln in head:
            self.rep_ff(*ln)
        heading = ' ' * 6 + ' MSE ' + ' ' * 7 + 'Nh1' + ' ' * 6 + 'Nh2' + ' ' * 5 + 'Nh'
        self.con.show(heading)
        self.report.write_record(heading)
        names = {2: ' Performance after removing first hidden layer',
                 3: ' Performance after removing second hidden layer'}
        rows = []
        for kind, r in a.table_rows():
            if kind == 'remove':
                lines = [('  ',), (names[r],), ('  ',)]
                for ln in lines:
                    self.con_ff(*ln)
                for ln in lines:
                    self.rep_ff(*ln)
            mse, nh1, nh2 = a.row(kind, r)
            line = self.row_line(mse, nh1, nh2)
            self.con.show(line)
            self.report.write_record(line)
            rows.append((kind, r, mse, nh1, nh2))
        self.rows = rows
        self.Nreq = chosen_count(rows, self.MaxMSE, a.NhTotal)

    # ---- pruned network --------------------------------------------------
    def pruned_network(self):
        self.con.show(self.mse_line())
        self.con_ff('   ')
        self.con_ff('Last Operation; save pruned network to disk')
        self.con_ff('   ')
        self.rep_ff(' Required number of hidden units; ', self.Nreq)
        self.analysis.prune(self.Nreq)

    # ---- save ------------------------------------------------------------
    def save_pruned_network(self):
        sname = self.structure_write()
        while True:
            self.prompt(' Enter filename for saving new weights ; ')
            field = self.read_text_answer()
            self.con_ff('   ')
            wname = self.filename(field, 35)
            break
        self.rep_ff(' Filename for new weights: ', field)
        data, nrec = self.weights_write()
        self.files[wname] = data
        N = self.analysis.Nh1 + self.analysis.Nh2
        self.both_ff('Saved network has ', N, ' hidden units')
        self.summary.update(saved_structure=sname, saved_weights=wname, saved_hidden=N,
                            saved_records=nrec, saved_nu=self.analysis.saved_structure()[1])

    # ---- the whole run ---------------------------------------------------
    def run(self):
        self.rep_ff(' Run of Trained Network Analysis Program ')
        self.rep_ff('  ')
        for t in ('  ', ' Vorlix version 1.104', ' Polynomial modelling of trained MLP mapping ',
                  '  networks, having linear output activations', '  '):
            self.con_ff(t)
        block = (' ', ' Specify files for network structure, input data,', '  and weights', ' ')
        for t in block:
            self.con_ff(t)
        for t in block:
            self.rep_ff(t)
        self.structure_read()
        self.load_patterns()
        while True:
            self.prompt(' Enter filename containing weights ; ')
            field = self.read_text_answer()
            self.con_ff('   ')
            self.rep_ff(' Input weight filename: ', field)
            data = self.read_file(self.filename(field, 35))
            if data is not None:
                break
        net = self.weights_read(unformatted_records(data))
        self.network = net
        self.analysis = Analysis(net, self.patterns, on_singular=lambda: self.pause('Singular matrix.'))
        self.original_performance()
        self.analysis.fit_hidden_units()
        self.con_ff(' ')
        self.analysis.output_sensitivity()
        self.pruning_table()
        self.pruned_network()
        self.save_pruned_network()
        for t in (' ' * 21, ' For information concerning this program, contact',
                  '   Vorlix maintainers', '   Neural network analysis tools',
                  '   Report problems with the input files', '   and the console transcript attached',
                  '   ', ' ' * 15, ' ' * 15):
            self.con_ff(t)
        # the normal stop
        if self.con.open_line:
            self.con.out.append(CRLF)
        self.con.out.append('Stop - Program terminated.' + CRLF)
        if self.con.open_line:
            self.con.out.append(CRLF)
        self.files['Vorlix.out'] = self.report.data()
        self.summary.update(orig_mse=self.OrigMSE, max_mse=self.MaxMSE, nv=self.Nv,
                            nh_total=self.analysis.NhTotal, rows=self.rows, nreq=self.Nreq,
                            pauses=self.pauses, low_var=self.low_var, scores=self.analysis.scores,
                            cuts=self.analysis.Cut[1:])
        return 0


class _ConsoleFree:
    """Line source over the console for free-form reads."""

    def __init__(self, con):
        self.con = con

    def next_line(self):
        line = self.con.src.next_line()
        if line is not None and len(line) > 130:
            raise NotModelled('console line too long (6407)')
        return line


def run(workdir, stdin_bytes, args=()):
    """Model one run.  Returns (stdout bytes, {filename: bytes}, exit code, summary)."""
    r = Run(workdir, stdin_bytes, args)
    code = r.run()
    return r.con.text(), r.files, code, r.summary


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    with open(argv[2], 'rb') as fh:
        answers = fh.read()
    out, files, code, summary = run(argv[1], answers, argv[3:])
    sys.stdout.write(out.decode('latin-1').replace('\r\n', '\n'))
    print('exit code', code)
    for name, data in files.items():
        print(name, len(data), 'bytes')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Self-check of the reference model's building blocks.

fmaf against exact rational arithmetic, the sigmoid against the binary64
formula, and the text conversions and solver against worked examples.
Prints 'N passed, N failed'; exits 1 on any failure.
"""

import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorlix_ref as v  # noqa: E402
import make_wide_cases  # noqa: E402

FAILED = []
PASSED = [0]


def check(name, got, want):
    if got == want:
        PASSED[0] += 1
    else:
        FAILED.append(name)
        print('FAIL %s: got %r, want %r' % (name, got, want))


def exact_f32(q):
    """Nearest binary32 (ties to even) to the rational q, subnormals included."""
    if q == 0:
        return 0.0
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    scale = Fraction(2) ** (23 - max(e, -126))
    n = q * scale
    whole = n.numerator // n.denominator
    rest = n - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2):
        whole += 1
    return sign * float(whole / scale)


def check_fmaf():
    rnd = random.Random(7)
    bad = 0
    for _ in range(20000):
        a = v.f32(rnd.uniform(-1, 1) * 2.0 ** rnd.randint(-60, 20))
        b = v.f32(rnd.uniform(-1, 1) * 2.0 ** rnd.randint(-60, 20))
        c = v.f32(rnd.uniform(-1, 1) * 2.0 ** rnd.randint(-60, 20))
        if rnd.random() < 0.3:
            c = v.f32(-a * b)          # heavy cancellation
        if v.fmaf(a, b, c) != exact_f32(Fraction(a) * Fraction(b) + Fraction(c)):
            bad += 1
    for _ in range(5000):
        c = v.f32(rnd.uniform(1, 2))   # a*b of half an ulp of c, just off the midpoint
        a = (v.next32(c) - c) / 2
        b = v.f32(1 + rnd.choice([-1, 1]) * 2.0 ** -23)
        if v.fmaf(a, b, c) != exact_f32(Fraction(a) * Fraction(b) + Fraction(c)):
            bad += 1
    check('fmaf exact', bad, 0)


def check_sigmoid():
    rnd = random.Random(3)
    bad = 0
    for _ in range(5000):
        x = v.f32(rnd.uniform(-35, 35))
        if v.sigmoid(x) != v.f32(1 / (1 + math.exp(-x))):
            bad += 1
    check('sigmoid', bad, 0)
    bad = 0
    for _ in range(20000):
        x = v.f32(rnd.uniform(-35, 35) * rnd.choice([1, 1e-3, 1e-7]))
        if v.sigmoid(x) != v.sigmoid_exact(x):
            bad += 1
    check('sigmoid against the 60-digit value', bad, 0)
    check('sigmoid(35)', v.sigmoid(35.0), 1.0)
    check('sigmoid(0)', v.sigmoid(0.0), 0.5)


FIXED = [(0.5, '      .5000000'), (0.0123456, '      .0123456'), (1e-9, '      .0000000'),
         (-1e-7, '     -.0000001'), (1.0, '     1.0000000'), (123.456, '   123.4560000'),
         (999999.9, '999999.9000000'), (12.3456789, '    12.3456800'), (-123456.7, '*' * 14),
         (1000000.0, '*' * 14), (2.0, '     2.0000000'), (0.0, '      .0000000')]
FREE = [(1.0, '1.000000'), (-1.0, '-1.000000'), (123.456, '123.456000'), (3.14159265, '3.141593'),
        (9999999, '9999999.000000'), (12345678, '1.234568E+07'), (0.5, '5.000000E-01'),
        (0.05, '5.000000E-02'), (0.0123456789, '1.234568E-02'), (0, '0.000000E+00'),
        (-1e-7, '-1.000000E-07'), (9.9999999, '10.000000')]
FREEFORM = [(['Saved network has ', 12, ' hidden units'], [' Saved network has          12 hidden units']),
            ([' Number of patterns read is Nv = ', 250], ['  Number of patterns read is Nv =         250']),
            ([list(range(1, 15))],
             ['           1           2           3           4           5           6',
              '           7           8           9          10          11          12',
              '          13          14']),
            ([1.0, -0.5, 0.0], ['        1.000000   -5.000000E-01    0.000000E+00']),
            (['x' * 79], [' ' + 'x' * 79, ' '])]


def check_text():
    for x, want in FIXED:
        check('F14.7 %r' % x, v.format_fixed(v.f32(x), 14, 7), want)
    for x, want in FREE:
        check('free real %r' % x, v.format_free_real(v.f32(x)), want)
    for values, want in FREEFORM:
        check('free-form %r' % values[:1], v.freeform_records(values), want)
    r = v.Run('.', b'', [])
    check('row line', r.row_line(v.f32(0.0123), 12, 5), '       .0123000   12        5      17')
    r.OrigMSE = v.f32(0.0123456)
    check('MSE line', r.mse_line(), ' Original sigmoid net training error;  MSE  =       .0123456')
    for text, want in [('1.5', 1.5), ('+1.0D0', 1.0), ('2.5-1', 0.25), ('.5e1', 5.0)]:
        check('real %s' % text, v.convert_real(text), (0, want))
    for text, want in [('1e', 6103), ('+', 6103), ('e5', 6103), ('1e39', 6104)]:
        check('real %s' % text, v.convert_real(text)[0], want)
    for text, want in [('-12', (0, -12)), ('+', (0, 0)), ('16#ff', (0, 255)), ('5.0', (6101, None))]:
        check('int %s' % text, v.convert_int(text), want)
    vals = [0, 0]
    src = v.LineSource(b'2*7\n')
    check('repeat count', (v.read_free(src, 'ii', vals), vals), (0, [7, 7]))
    vals = [1, 2]
    check('slash', (v.read_free(v.LineSource(b'5,/\n'), 'ii', vals), vals), (0, [5, 2]))
    vals = [0, 0]
    check('over lines', (v.read_free(v.LineSource(b'\n5\n9\n'), 'ii', vals), vals), (0, [5, 9]))


def solve(rows, rhs):
    n = len(rows)
    a = [[0.0] * (n + 1)] + [[0.0] + [v.f32(x) for x in row] for row in rows]
    b = [0.0] + [v.f32(x) for x in rhs]
    v.solve(a, b, n, lambda: None)
    return b[1:]


def check_solver():
    check('3x3', solve([[4, 2, 1], [2, 2, 1], [1, 1, 3]], [7, 5, 5]), [1.0, 1.0, 1.0])
    check('zero pivot', solve([[1, 1], [1, 1]], [2, 2]), [2.0, 0.0])
    check('tie picks later row', solve([[1, 0], [1, 1]], [1, 2]), [1.0, 1.0])
    check('n = 1', solve([[3]], [1]), [v.f32(1 / 3)])


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data')


def check_analysis_entry():
    """analyse() on the network and patterns a dialogue run loaded gives the
    rows, the chosen row and the saved weights of that run."""
    for case in ('small4', 'dead_unit', 'empty_second', 'no_hidden'):
        folder = os.path.join(DATA, case)
        with open(os.path.join(folder, 'answers.txt'), 'rb') as fh:
            answers = fh.read()
        args = []
        if os.path.exists(os.path.join(folder, 'args.txt')):
            with open(os.path.join(folder, 'args.txt')) as fh:
                args = fh.read().splitlines()
        r = v.Run(folder, answers, args)
        r.run()
        got = v.analyse(r.network, r.patterns, r.MaxMSE)
        s = r.summary
        check('%s rows' % case, got['rows'], s['rows'])
        check('%s nreq' % case, got['nreq'], s['nreq'])
        check('%s singular' % case, got['singular'], s['pauses'])
        check('%s structure' % case, list(got['structure'][1]), list(s['saved_nu']))
        saved = v.unformatted_bytes([v._F.pack(x) for x in got['values']])
        check('%s weights' % case, saved, r.files[s['saved_weights']])


def check_wide_case():
    """A wide case's classic files stop the dialogue at its limits, while
    analyse() of the network they hold gives the committed values."""
    folder = os.path.join(DATA, 'wide', 'h64x64')
    files = []
    for name in ('net.str', 'net.wts', 'net.dat', 'expected.txt', 'pruned.txt'):
        with open(os.path.join(folder, name), 'rb') as fh:
            files.append(fh.read())
    net, pats = make_wide_cases.read_back(*files[:3])
    max_mse = v.from_bits32(int(files[3].split()[1], 16))
    res = v.analyse(net, pats, max_mse)
    check('wide values', make_wide_cases.expected_text(max_mse, res), files[3].decode())
    check('wide pruned', make_wide_cases.network_text(make_wide_cases.pruned_network(res)),
          files[4].decode())
    try:
        v.run(folder, b'net.str\nnet.dat\n0\n0 0\nnet.wts\n0.0075\n')
        check('dialogue limit', 'no stop', 'structure limit stop')
    except v.NotModelled as e:
        check('dialogue limit', str(e), 'structure limit stop')


def naive_evaluate(self, state, linear):
    """Analysis._evaluate without its cache: every sum from its first term."""
    src, _, nets = state
    vals = src[:self.net.Nu[1]]
    outs = []
    for idx, (ws, th, n, pos) in enumerate(self._plan):
        net = 0.0
        for t in range(n):
            net = v.fmaf(ws[t], vals[t], net)
        net = v.f32(th + net)
        nets[idx] = net
        if idx >= self.NhTotal:
            outs.append(net)
            continue
        if linear[idx] is None:
            act = v.sigmoid(max(-35.0, min(35.0, net)))
        else:
            mean, scale, c1, c2 = linear[idx]
            act = v.f32(c1 + c2 * v.f32((net - mean) * scale))
        vals.append(act)
        src[pos] = act
    return outs


def check_evaluation_cache():
    """The cached partial sums give the values of a plain evaluation."""
    rnd = random.Random(11)
    for nu in ([3, 9, 7, 2], [4, 12, 2]):
        net = v.Network(nu)
        for c in net.connections():
            net.set_weight(*c, v.f32(rnd.gauss(0, 1.5)))
        for k, i in net.thresholds():
            net.Th[k][i] = v.f32(rnd.gauss(0, 1))
        pats = [([v.f32(rnd.uniform(-1, 1)) for _ in range(nu[0])],
                 [v.f32(rnd.uniform(-1, 1)) for _ in range(nu[-1])]) for _ in range(10)]
        cached = v.analyse(net, pats, v.f32(0.5))
        saved = v.Analysis._evaluate
        v.Analysis._evaluate = naive_evaluate
        try:
            plain = v.analyse(net, pats, v.f32(0.5))
        finally:
            v.Analysis._evaluate = saved
        check('cache %r' % nu, cached, plain)
        check('rows %r' % nu, len(cached['rows']), sum(nu[1:-1]) + len(nu) - 1)


def main():
    check_fmaf()
    check_sigmoid()
    check_text()
    check_solver()
    check_analysis_entry()
    check_evaluation_cache()
    check_wide_case()
    print('%d passed, %d failed' % (PASSED[0], len(FAILED)))
    return 1 if FAILED else 0


if __name__ == '__main__':
    sys.exit(main())

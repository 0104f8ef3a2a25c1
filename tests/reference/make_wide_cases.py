#!/usr/bin/env python3
"""Makes the wide-network cases of tests/data/wide/ with the reference model.

Each case is a network of one or two hidden layers of 64 or 256 units, with
weights drawn from a fixed seed so that some units are nearly linear, some
saturated and most in between, and 16 patterns whose targets are the
network's own outputs plus noise.  The model's analysis runs on it in memory
and the values it computes are written as the bits of each binary32, in the
formats described in tests/reference/README.md.  The same network is also
written as the classic structure, weights and data files, and read back
through the model's own readers to check that they hold the same values.

Usage: make_wide_cases.py [CASE...]   (default: every case in CASES)
"""

import math
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlix_ref as v  # noqa: E402

WIDE = os.path.normpath(os.path.join(HERE, '..', 'data', 'wide'))
NPATTERNS = 16

# name: (unit counts, source layers Ls(2..Nl), seed, max acceptable MSE as the
# dialogue would read it)
CASES = {
    'h64x64': ([8, 64, 64, 2], [1, 1, 1], 64, '0.0075'),
    'h256': ([8, 256, 2], [1, 2], 256, '0.006'),
    'h256x256': ([8, 256, 256, 2], [1, 2, 3], 65536, '0.0125'),
}


def hexbits(x):
    return '%08x' % v.bits32(x)


# ---------------------------------------------------------------------------
# the case's network and patterns
# ---------------------------------------------------------------------------

def draw_network(nu, ls, rnd):
    """Weights with a gain drawn per unit, over a wide range, so that the net
    inputs of the hidden units range from nearly constant to saturating.
    The thresholds centre each hidden unit near the middle of its inputs."""
    net = v.Network(nu)
    Nl = len(nu)
    mean_source = [0.0, 0.0] + [0.5] * (Nl - 1)      # inputs are centred, activations near 0.5
    for k in range(2, Nl + 1):
        fan_in = sum(nu[j - 1] for j in range(ls[k - 2], k))
        for i in range(1, nu[k - 1] + 1):
            if k < Nl:
                gain = math.exp(rnd.uniform(math.log(0.3), math.log(8.0)))
            else:
                gain = 1.5
            centre = 0.0
            for j in range(ls[k - 2], k):
                # connections that bypass a layer carry smaller weights
                scale = gain / math.sqrt(fan_in) * (1.0 if j == k - 1 else 0.3)
                for l in range(1, nu[j - 1] + 1):
                    w = v.f32(rnd.gauss(0.0, 1.0) * scale * (math.sqrt(3.0) if j == 1 else 3.0))
                    net.set_weight(k, j, i, l, w)
                    centre += w * mean_source[j]
            spread = 0.5 * gain if k < Nl else 0.1
            net.Th[k][i] = v.f32(-centre + rnd.gauss(0.0, spread))
    return net


def plain_outputs(net, xs):
    """The network's outputs in binary64, for the targets only."""
    Nl, Nu = net.Nl, net.Nu
    act = {1: list(xs)}
    for k in range(2, Nl + 1):
        out = []
        for i in range(1, Nu[k] + 1):
            s = net.Th[k][i]
            for j in range(1, k):
                for l in range(1, Nu[j] + 1):
                    s += net.weight(k, j, i, l) * act[j][l - 1]
            if k < Nl:
                s = 1.0 / (1.0 + math.exp(-max(-35.0, min(35.0, s))))
            out.append(s)
        act[k] = out
    return act[Nl]


def draw_patterns(net, rnd):
    pats = []
    for _ in range(NPATTERNS):
        xs = [v.f32(rnd.uniform(-1.0, 1.0)) for _ in range(net.Nu[1])]
        ds = [v.f32(y + rnd.gauss(0.0, 0.05)) for y in plain_outputs(net, xs)]
        pats.append((xs, ds))
    return pats


# ---------------------------------------------------------------------------
# the files
# ---------------------------------------------------------------------------

def network_text(net):
    """Unit counts, then every weight (all lower layers as sources) and every
    threshold in the order a save writes them, one value's bits a line."""
    Nl, Nu = net.Nl, net.Nu
    weights = [net.weight(*c) for c in net.connections()]
    thresholds = [net.Th[k][i] for k, i in net.thresholds()]
    lines = ['units ' + ' '.join(str(n) for n in Nu[1:Nl + 1]),
             'weights %d' % len(weights)]
    lines += [hexbits(x) for x in weights]
    lines.append('thresholds %d' % len(thresholds))
    lines += [hexbits(x) for x in thresholds]
    return '\n'.join(lines) + '\n'


def patterns_text(pats):
    nin, nout = len(pats[0][0]), len(pats[0][1])
    lines = ['patterns %d inputs %d outputs %d' % (len(pats), nin, nout)]
    lines += [' '.join(hexbits(x) for x in xs + ds) for xs, ds in pats]
    return '\n'.join(lines) + '\n'


def expected_text(max_mse, res):
    lines = ['max_mse ' + hexbits(max_mse),
             'orig_mse ' + hexbits(res['orig_mse']),
             'low_variance %d' % len(res['low_var']) + ''.join(' %d' % u for u in res['low_var']),
             'singular %d' % res['singular']]
    for kind, r, mse, nh1, nh2 in res['rows']:
        if kind == 'cut':
            lines.append('row %d %d %d %s' % (nh1, nh2, nh1 + nh2, hexbits(mse)))
        else:
            lines.append('removal %d %d %d %d %s' % (r, nh1, nh2, nh1 + nh2, hexbits(mse)))
    lines.append('nreq %d' % res['nreq'])
    return '\n'.join(lines) + '\n'


def structure_bytes(nu, ls):
    ch = v.TextChannel()
    for vals in ((len(nu),), (list(nu),), (list(ls),)):
        for rec in v.freeform_records(vals):
            ch.write_record(rec)
    return ch.data()


def weights_bytes(net, ls):
    padded = [0, 0] + list(ls)
    values = [net.weight(*c) for c in net.connections(padded)]
    values += [net.Th[k][i] for k, i in net.thresholds()]
    return v.unformatted_bytes([v._F.pack(x) for x in values])


def data_bytes(pats):
    """One pattern a line: inputs then targets, each the shortest decimal that
    reads back as the same binary64 (the binary32 value exactly)."""
    return ''.join(' '.join(repr(x) for x in xs + ds) + '\n' for xs, ds in pats).encode('ascii')


def read_back(structure, weights, data):
    """The network and patterns the classic files hold, read as the dialogue
    reads them (the free-form reader and the unformatted record reader)."""
    src = v.LineSource(structure)
    n = [0]
    assert v.read_free(src, 'i', n) == 0
    nu = [0] * n[0]
    ls = [0] * (n[0] - 1)
    assert v.read_free(src, 'i' * len(nu), nu) == 0
    assert v.read_free(src, 'i' * len(ls), ls) == 0
    net = v.Network(nu)
    recs = v.unformatted_records(weights)
    values = iter(v._F.unpack(r[:4])[0] for r in recs)
    for c in net.connections([0, 0] + ls):
        net.set_weight(*c, next(values))
    for k, i in net.thresholds():
        net.Th[k][i] = next(values)
    assert next(values, None) is None
    src = v.LineSource(data)
    pats = []
    cur = [0.0] * (nu[0] + nu[-1])
    while v.read_free(src, 'r' * len(cur), cur) == 0:
        pats.append((cur[:nu[0]], cur[nu[0]:]))
    return net, pats


def pruned_network(res):
    """The pruned network of an analyse() result as a Network."""
    net = v.Network(res['structure'][1])
    values = iter(res['values'])
    for c in net.connections():
        net.set_weight(*c, next(values))
    for k, i in net.thresholds():
        net.Th[k][i] = next(values)
    return net


def same_bits(a, b):
    return [v.bits32(x) for x in a] == [v.bits32(x) for x in b]


def write(folder, name, data):
    mode = 'wb' if isinstance(data, bytes) else 'w'
    with open(os.path.join(folder, name), mode, newline='' if mode == 'w' else None) as fh:
        fh.write(data)


def make_case(name):
    nu, ls, seed, max_text = CASES[name]
    rnd = random.Random(seed)
    net = draw_network(nu, ls, rnd)
    pats = draw_patterns(net, rnd)
    files = {'net.str': structure_bytes(nu, ls), 'net.wts': weights_bytes(net, ls),
             'net.dat': data_bytes(pats)}
    back, back_pats = read_back(files['net.str'], files['net.wts'], files['net.dat'])
    assert same_bits(back.values(), net.values()), 'weights file'
    assert len(back_pats) == len(pats) and all(
        same_bits(a[0] + a[1], b[0] + b[1]) for a, b in zip(back_pats, pats)), 'data file'
    status, max_mse = v.convert_real(max_text)
    assert status == 0
    start = time.time()
    res = v.analyse(net, pats, max_mse)
    elapsed = time.time() - start
    pruned = pruned_network(res)
    folder = os.path.join(WIDE, name)
    os.makedirs(folder, exist_ok=True)
    write(folder, 'network.txt', network_text(net))
    write(folder, 'patterns.txt', patterns_text(pats))
    write(folder, 'expected.txt', expected_text(max_mse, res))
    write(folder, 'pruned.txt', network_text(pruned))
    for fname, data in files.items():
        write(folder, fname, data)
    write(folder, 'pruned.str', structure_bytes(*res['structure'][1:]))
    write(folder, 'pruned.wts', v.unformatted_bytes([v._F.pack(x) for x in res['values']]))
    return res, elapsed


def describe(name, res, elapsed):
    print('== %s (%.1f s)' % (name, elapsed))
    print('   original MSE %s, low-variance units %d, singular rows %d'
          % (v.format_fixed(res['orig_mse'], 14, 7).strip(), len(res['low_var']), res['singular']))
    rows = res['rows']
    step = max(1, len(rows) // 24)
    for idx, (kind, r, mse, nh1, nh2) in enumerate(rows):
        if idx % step and kind == 'cut' and idx != len(rows) - 1:
            continue
        label = 'cut %3d' % r if kind == 'cut' else 'no layer %d' % r
        print('   %-11s MSE %s  Nh1 %3d  Nh2 %3d  Nh %3d'
              % (label, v.format_fixed(mse, 14, 7), nh1, nh2, nh1 + nh2))
    print('   Nreq %d; pruned network %s' % (res['nreq'], res['structure'][1]))


def main(argv):
    for name in argv[1:] or list(CASES):
        res, elapsed = make_case(name)
        describe(name, res, elapsed)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

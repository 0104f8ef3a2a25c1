#!/usr/bin/env python3
"""Writes the inputs of the small hand-made golden cases under tests/data/.

Each case folder gets a structure file, a data file, a weights file (exact
unformatted framing), answers.txt and, where used, args.txt (one command-line
argument a line).  Targets are the network's own outputs plus a fixed small
offset pattern, so that the original MSE is small but not zero.

Usage: make_cases.py [DATA_DIR]   (default: tests/data beside this folder)
"""

import math
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from vorlix_ref import run as run_model  # noqa: E402
from vorlix_ref import unformatted_bytes  # noqa: E402


def sig(x):
    return 1.0 / (1.0 + math.exp(-x))


def forward(layers, weights, th, x):
    """Plain double forward pass; weights[(k, j)][i][l], th[k][i]; Ls = 1."""
    acts = {1: list(x)}
    nl = len(layers)
    for k in range(2, nl + 1):
        out = []
        for i in range(layers[k - 1]):
            n = th[k][i]
            for j in range(1, k):
                w = weights.get((k, j))
                if w:
                    n += sum(w[i][l] * acts[j][l] for l in range(layers[j - 1]))
            out.append(n if k == nl else sig(n))
        acts[k] = out
    return acts[nl]


def weights_file(layers, ls, weights, th):
    recs = []
    nl = len(layers)
    for k in range(2, nl + 1):
        for j in range(ls[k - 2], k):
            w = weights.get((k, j))
            for i in range(layers[k - 1]):
                for l in range(layers[j - 1]):
                    recs.append(struct.pack('<f', w[i][l] if w else 0.0))
    for k in range(2, nl + 1):
        for i in range(layers[k - 1]):
            recs.append(struct.pack('<f', th[k][i]))
    return unformatted_bytes(recs)


def write_case(root, name, files):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    for fname, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(d, fname)), exist_ok=True)
        with open(os.path.join(d, fname), 'wb') as fh:
            fh.write(data if isinstance(data, bytes) else data.encode('ascii'))


def fmt(v):
    return ('%.4f' % v).rstrip('0').rstrip('.') if v != 0 else '0'


OFFSETS = [0.2, -0.12, 0.08, -0.24, 0.16, -0.04, 0.12, -0.2, 0.04, -0.08, 0.24, -0.16]


def small3():
    """2-3-1, source layers 1 2, 8 patterns; unit 3 has a low-variance net input."""
    layers = [2, 3, 1]
    w = {(2, 1): [[2.0, -1.5], [0.8, 0.6], [0.1, -0.05]],
         (3, 2): [[1.5, -2.0, 0.7]]}
    th = {2: [0.5, -0.2, 0.3], 3: [0.25]}
    xs = [(-1, -1), (-1, 0.5), (0, 1), (0.5, -0.5), (1, 1), (1, -1), (-0.5, 0), (0.25, 0.75)]
    lines = []
    for p, x in enumerate(xs):
        y = forward(layers, w, th, x)[0] + OFFSETS[p]
        # a trailing pattern number: extra values on a line are ignored
        lines.append('%s %s  %s  %d' % (fmt(x[0]), fmt(x[1]), fmt(y), p + 1))
    return {'net.str': '3\n2 3 1\n1 2\n',
            'net.dat': '\n'.join(lines) + '\n',
            'net.wts': weights_file(layers, [1, 2], w, th)}


def small4():
    """2-3-2-2, source layers 1 1 1; the data file has 12 patterns, 10 are read."""
    layers = [2, 3, 2, 2]
    w = {(2, 1): [[1.8, -1.2], [-0.7, 1.1], [0.9, 0.4]],
         (3, 1): [[0.3, -0.2], [-0.4, 0.5]],
         (3, 2): [[1.6, -1.3, 0.8], [-0.9, 1.4, 1.2]],
         (4, 1): [[0.2, 0.1], [-0.1, 0.3]],
         (4, 2): [[0.5, -0.6, 0.4], [-0.3, 0.7, 0.2]],
         (4, 3): [[1.7, -1.1], [0.9, 1.5]]}
    th = {2: [0.2, -0.3, 0.1], 3: [-0.4, 0.3], 4: [0.1, -0.2]}
    xs = [(-1, -0.8), (-0.6, 0.9), (-0.2, -0.4), (0.1, 0.7), (0.4, -1), (0.8, 0.2),
          (1, 1), (-0.9, 0.3), (0.6, -0.6), (0.3, 0.05), (-0.4, -0.95), (0.75, 0.5)]
    lines = []
    for p, x in enumerate(xs):
        y = forward(layers, w, th, x)
        vals = [fmt(x[0]), fmt(x[1]), fmt(y[0] + OFFSETS[p]), fmt(y[1] - OFFSETS[p])]
        if p == 2:
            lines.append('%s,%s,%s,%s' % tuple(vals))          # commas as separators
        elif p == 5:
            lines.append('%s %s' % tuple(vals[:2]))           # one pattern over two lines
            lines.append('%s %s' % tuple(vals[2:]))
        else:
            lines.append(' '.join(vals))
    return {'net4.str': '4\n2 3 2 2\n1 1 1\n',
            'net4.dat': '\n'.join(lines) + '\n',
            'net4.wts': weights_file(layers, [1, 1, 1], w, th)}


def dead():
    """3-4-1, source layers 1 2, 9 patterns; hidden unit 2 has all incoming weights
    and its threshold 0, so its net input is 0 for every pattern."""
    layers = [3, 4, 1]
    w = {(2, 1): [[1.5, -0.8, 0.6], [0.0, 0.0, 0.0], [-1.1, 0.9, 1.3], [0.4, 0.7, -0.5]],
         (3, 2): [[1.2, 0.9, -1.4, 0.8]]}
    th = {2: [0.3, 0.0, -0.2, 0.1], 3: [-0.15]}
    xs = [(-1, 0.5, 0.2), (-0.5, -1, 0.8), (0, 0.3, -0.7), (0.5, 0.9, 0.1), (1, -0.4, -0.3),
          (-0.8, -0.2, -1), (0.2, -0.9, 0.6), (0.7, 0.6, 0.9), (-0.3, 0.1, -0.4)]
    lines = []
    for p, x in enumerate(xs):
        y = forward(layers, w, th, x)[0] + OFFSETS[p]
        vals = [fmt(v) for v in x] + [fmt(y)]
        if p == 4:
            vals[0] = '+1.0D0'                                # D exponent and plus sign
        lines.append(' '.join(vals))
    return {'dead.str': '3\n3 4 1\n1 2\n',
            'dead.dat': '\n'.join(lines) + '\n',
            'dead.wts': weights_file(layers, [1, 2], w, th)}


def no_hidden():
    """2-1, no hidden layer: a linear network, nothing to prune."""
    layers = [2, 1]
    w = {(2, 1): [[0.75, -0.5]]}
    th = {2: [0.125]}
    xs = [(-1, 0.5), (0, 1), (0.5, -0.5), (1, 1), (-0.5, 0)]
    lines = ['%s %s %s' % (fmt(x[0]), fmt(x[1]), fmt(forward(layers, w, th, x)[0] + OFFSETS[p]))
             for p, x in enumerate(xs)]
    return {'lin.str': '2\n2 1\n1\n',
            'lin.dat': '\n'.join(lines) + '\n',
            'lin.wts': weights_file(layers, [1], w, th)}


def empty_hidden():
    """2-0-1 as an earlier save writes it: a hidden layer of no units, the output fed
    by the inputs directly."""
    layers = [2, 0, 1]
    w = {(3, 1): [[0.6, -0.9]]}
    th = {2: [], 3: [0.2]}
    xs = [(-1, -1), (0.5, 0.25), (1, -0.5), (0, 0.75)]
    lines = ['%s %s %s' % (fmt(x[0]), fmt(x[1]), fmt(forward(layers, w, th, x)[0] + OFFSETS[p]))
             for p, x in enumerate(xs)]
    return {'empty.str': '3\n2 0 1\n1 1\n',
            'empty.dat': '\n'.join(lines) + '\n',
            'empty.wts': weights_file(layers, [1, 1], w, th)}


def empty_second():
    """2-3-0-1: two hidden layers, the second without units; source layers 1 1 1."""
    layers = [2, 3, 0, 1]
    w = {(2, 1): [[1.4, -0.9], [-0.6, 1.2], [0.8, 0.5]],
         (4, 1): [[0.3, -0.2]],
         (4, 2): [[1.1, -0.7, 0.9]]}
    th = {2: [0.1, -0.3, 0.2], 3: [], 4: [-0.1]}
    xs = [(-1, 0.5), (-0.5, -1), (0, 0.3), (0.5, 0.9), (1, -0.4), (-0.8, -0.2), (0.2, -0.9)]
    lines = ['%s %s %s' % (fmt(x[0]), fmt(x[1]), fmt(forward(layers, w, th, x)[0] + OFFSETS[p]))
             for p, x in enumerate(xs)]
    return {'e2.str': '4\n2 3 0 1\n1 1 1\n',
            'e2.dat': '\n'.join(lines) + '\n',
            'e2.wts': weights_file(layers, [1, 1, 1], w, th)}


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(HERE, '..', 'data')
    c3 = small3()
    c3['answers.txt'] = 'net.str\nnet.dat\n0\n2 3\nnet.wts\n0.03\nsmall.str\nsmall.wts\n'
    write_case(root, 'small3', c3)
    c4 = small4()
    # blank weights answer: the name comes from the first command-line argument
    c4['answers.txt'] = 'net4.str\nnet4.dat\n10\n1 2\n\n0.0425\nout4.str\nout4.wts\n'
    c4['args.txt'] = 'net4.wts\n'
    write_case(root, 'small4', c4)
    cd = dead()
    cd['answers.txt'] = ('dead.str\ndead.dat\n9\n0 0\ndead.wts\n0.02\n' + '\n' * PAUSES_DEAD
                         + 'dead_out.str\ndead_out.wts\n')
    write_case(root, 'dead_unit', cd)
    cn = no_hidden()
    cn['answers.txt'] = 'lin.str\nlin.dat\n0\n0 0\nlin.wts\n1\nlin_out.str\nlin_out.wts\n'
    write_case(root, 'no_hidden', cn)
    ce = empty_hidden()
    ce['answers.txt'] = 'empty.str\nempty.dat\n0\n0 0\nempty.wts\n1\nempty_out.str\nempty_out.wts\n'
    write_case(root, 'empty_hidden', ce)
    c2 = empty_second()
    c2['answers.txt'] = 'e2.str\ne2.dat\n0\n0 0\ne2.wts\n0.05\ne2_out.str\ne2_out.wts\n'
    write_case(root, 'empty_second', c2)
    write_case(root, 'long_names', long_names())
    write_case(root, 'long_names_reload', long_names_reload())
    return 0


# Folders and names for the long-names case: a report echo of one record,
# one that wraps, one that exactly fills its first record, one of 130
# characters (the longest console line), and a 20-character prefix that names
# another file.
LONG_DIR = 'networks_of_the_small_study/'
SAVE_DIR = 'saved_networks_in_a_long_folder/'
LONG_DATA = LONG_DIR + 'patterns/training_patterns_of_the_small_study_v2.dat'
# " New Network Structure Filename: " leaves 46 columns of its first record.
LONG_SAVED_STR = SAVE_DIR + 'pruned_' + 'x' * (46 - len(SAVE_DIR) - len('pruned_.str')) + '.str'
LONG_SAVED_WTS = SAVE_DIR + 'w' * (130 - len(SAVE_DIR) - len('.wts')) + '.wts'


def long_names():
    """small3's network under long folder names, saved under long names."""
    c = small3()
    files = {LONG_DIR + 'net.str': c['net.str'],
             LONG_DATA: c['net.dat'],
             LONG_DIR + 'net.wts': c['net.wts'],
             # the first 20 characters of the structure answer name this file
             LONG_DIR[:20]: '2\n1 1\n1\n',
             # an earlier save in the folder, replaced by the new weights
             LONG_SAVED_WTS: b'old'}
    assert len(LONG_SAVED_STR) == 46 and len(LONG_SAVED_WTS) == 130
    files['answers.txt'] = ('%snet.str   \n%s\n0\n0 0\n  ./%snet.wts\n0.03\n%s\n%s\n'
                            % (LONG_DIR, LONG_DATA, LONG_DIR, LONG_SAVED_STR, LONG_SAVED_WTS))
    return files


def long_names_reload():
    """The network long_names saves, as the model saves it, loaded again
    under its long names and saved once more."""
    first = long_names()
    with tempfile.TemporaryDirectory() as work:
        for name, data in first.items():
            if name != 'answers.txt':
                os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                with open(os.path.join(work, name), 'wb') as fh:
                    fh.write(data if isinstance(data, bytes) else data.encode('ascii'))
        _, saved, code, _ = run_model(work, first['answers.txt'].encode('ascii'))
    assert code == 0
    return {LONG_SAVED_STR: saved[LONG_SAVED_STR],
            LONG_DATA: first[LONG_DATA],
            LONG_SAVED_WTS: saved[LONG_SAVED_WTS],
            'answers.txt': '%s\n%s\n0\n0 0\n%s\n0.03\n%sagain.str\n%sagain.wts\n'
                           % (LONG_SAVED_STR, LONG_DATA, LONG_SAVED_WTS, SAVE_DIR, SAVE_DIR)}


# Empty replies for the "Singular matrix." pauses of the dead-unit case.
PAUSES_DEAD = 9

if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Runs the reference model on golden case folders and writes their expected files.

A case folder holds the input files, answers.txt (the bytes piped to standard
input), optionally args.txt (command-line arguments, one a line) and
optionally inputs.txt (more input files, one path a line from the source
folder, such as the shipped examples, so that a fixture is kept once).  The
model runs on a copy of the inputs; the results go to <case>/expected/:

  stdout      the exact bytes written to standard output
  exit_code   the exit code, as text
  <name>      every file the run leaves behind: Vorlix.out and the saved
              structure and weights files, byte for byte (under their
              folders when the names have any)

Usage: make_goldens.py [CASE_DIR...]   (default: the cases listed in CASES)
"""

import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vorlix_ref  # noqa: E402

DATA = os.path.normpath(os.path.join(HERE, '..', 'data'))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
SPECIAL = ('answers.txt', 'args.txt', 'inputs.txt')
CASES = ['diabetes', 'diabetes2', 'diabetes_pruned', 'diabetes2_pruned',
         'small3', 'small4', 'dead_unit', 'no_hidden', 'empty_hidden', 'empty_second',
         'long_names', 'long_names_reload']


def run_case(case):
    with open(os.path.join(case, 'answers.txt'), 'rb') as fh:
        answers = fh.read()
    args = []
    args_path = os.path.join(case, 'args.txt')
    if os.path.exists(args_path):
        with open(args_path) as fh:
            args = fh.read().splitlines()
    with tempfile.TemporaryDirectory() as work:
        for folder, dirs, names in os.walk(case):
            if folder == case:
                dirs[:] = [d for d in dirs if d != 'expected']
            rel = os.path.relpath(folder, case)
            os.makedirs(os.path.join(work, rel), exist_ok=True)
            for name in names:
                if folder != case or name not in SPECIAL:
                    shutil.copy(os.path.join(folder, name), os.path.join(work, rel))
        inputs_path = os.path.join(case, 'inputs.txt')
        if os.path.exists(inputs_path):
            with open(inputs_path) as fh:
                for path in fh.read().splitlines():
                    shutil.copy(os.path.join(SOURCE, path), work)
        start = time.time()
        out, files, code, summary = vorlix_ref.run(work, answers, args)
        elapsed = time.time() - start
    expected = os.path.join(case, 'expected')
    shutil.rmtree(expected, ignore_errors=True)
    os.makedirs(expected)
    with open(os.path.join(expected, 'stdout'), 'wb') as fh:
        fh.write(out)
    with open(os.path.join(expected, 'exit_code'), 'w') as fh:
        fh.write('%d\n' % code)
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(expected, name)), exist_ok=True)
        with open(os.path.join(expected, name), 'wb') as fh:
            fh.write(data)
    return summary, elapsed


def describe(name, s, elapsed):
    print('== %s (%.1f s)' % (name, elapsed))
    print('   Nv %d, hidden units %d, original MSE %.7f, MaxMSE %.7g'
          % (s['nv'], s['nh_total'], s['orig_mse'], s['max_mse']))
    if s['low_var']:
        print('   low-variance units', s['low_var'])
    if s['pauses']:
        print('   singular-matrix pauses', s['pauses'])
    for kind, r, mse, nh1, nh2 in s['rows']:
        label = 'cut %2d' % r if kind == 'cut' else 'no layer %d' % r
        print('   %-11s MSE %s  Nh1 %2d  Nh2 %2d  Nh %2d'
              % (label, vorlix_ref.format_fixed(mse, 14, 7), nh1, nh2, nh1 + nh2))
    print('   Nreq %d; saved %s (units %s) and %s (%d records); saved hidden units %d'
          % (s['nreq'], s['saved_structure'], s['saved_nu'], s['saved_weights'],
             s['saved_records'], s['saved_hidden']))


def main(argv):
    cases = argv[1:] or [os.path.join(DATA, c) for c in CASES]
    for case in cases:
        summary, elapsed = run_case(case)
        describe(os.path.basename(os.path.normpath(case)), summary, elapsed)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

"""The Python module's analysis against vorlix-prune on the same network and
patterns: the binding's overhead.

The network has 64 inputs, two hidden layers of 256 sigmoid units and 8
linear outputs, its weights drawn from a fixed seed; the patterns are
100000 rows of the same seed. Both run on every CPU. The module's time is
vorlix.analyse itself (the arrays' conversion, the analysis, the table as
Python objects); vorlix-prune's is the whole process (start, the ONNX
model and the .npy file read, the analysis, the table printed and its
JSON written), given the ONNX model that Network.to_onnx writes and the
patterns as one .npy file of inputs and targets.

Run it, after a default build, with the Python the module is built for:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python_bench.py \\
        build/default/bin/vorlix-prune [REPEATS]

It prints each time (REPEATS runs each, 1 unless given) and the ratio of
the best times.
"""
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

import vorlix

INPUTS, HIDDEN, OUTPUTS, PATTERNS, SEED = 64, 256, 8, 100000, 20260101


def network_and_patterns(folder):
    """The network (from a torch module of seeded weights) written as an ONNX
    model, and the patterns as arrays and as one .npy file."""
    import torch
    from torch import nn
    torch.manual_seed(SEED)
    module = nn.Sequential(nn.Linear(INPUTS, HIDDEN), nn.Sigmoid(), nn.Linear(HIDDEN, HIDDEN),
                           nn.Sigmoid(), nn.Linear(HIDDEN, OUTPUTS))
    with torch.no_grad():
        # Weights of a trained network's size rather than torch's initial
        # ones, under which most second-layer units' net inputs hardly vary.
        for linear in module[::2]:
            linear.weight.normal_(0, 2 / linear.in_features ** 0.5)
    net = vorlix.from_torch(module)
    model = os.path.join(folder, "model.onnx")
    net.to_onnx(model)
    rng = np.random.default_rng(SEED)
    x = rng.normal(size=(PATTERNS, INPUTS)).astype(np.float32)
    y = np.tanh(x @ rng.normal(size=(INPUTS, OUTPUTS)).astype(np.float32) * 0.2)
    data = os.path.join(folder, "train.npy")
    np.save(data, np.hstack([x, y]).astype(np.float32))
    return vorlix.load_onnx(model), model, x, y.astype(np.float32), data


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    prune_exe = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    load = os.getloadavg()
    with tempfile.TemporaryDirectory() as folder:
        net, model, x, y, data = network_and_patterns(folder)
        json_path = os.path.join(folder, "table.json")
        module_times, program_times = [], []
        for _ in range(repeats):
            start = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                analysis = vorlix.analyse(net, x, y)
            module_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            run = subprocess.run([prune_exe, model, "--data", data, "--json", json_path],
                                 check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)
            program_times.append(time.perf_counter() - start)
        with open(json_path) as table:
            same = table.read() == analysis.to_json()
    cpus = os.cpu_count()
    print(f"{INPUTS}-{HIDDEN}-{HIDDEN}-{OUTPUTS}, {PATTERNS} patterns, {cpus} CPUs, "
          f"{len(analysis.rows)} rows, {len(analysis.notices)} notices "
          f"({len(run.stderr.splitlines())} lines from vorlix-prune); the same JSON: {same}")
    print("vorlix.analyse   " + "  ".join(f"{t:.2f} s" for t in module_times))
    print("vorlix-prune     " + "  ".join(f"{t:.2f} s" for t in program_times))
    print(f"load average before and after: {load[0]:.1f}, {os.getloadavg()[0]:.1f}")
    print(f"module / program (best of each): {min(module_times) / min(program_times):.3f}")


if __name__ == "__main__":
    main()

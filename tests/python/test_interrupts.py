"""An analysis ended from outside, each in an interpreter of its own: Ctrl-C
(SIGINT) raises KeyboardInterrupt from within the analysis, and memory
running out (RLIMIT_AS) raises MemoryError; the interpreter goes on after
either, with analyses and NumPy as before."""
import os
import signal
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# A 16-128-128-4 network on 200000 patterns on one thread: a table of
# 257 rows that takes far longer than the half second before Ctrl-C. The
# child tells where KeyboardInterrupt arose: in the analysis's own call
# (its innermost frame in vorlix's _analysis.py) or after it returned.
INTERRUPTED = r"""
import sys, traceback
import numpy as np
import torch
from torch import nn
import vorlix
from conftest import chain

net = vorlix.from_torch(chain([16, 128, 128, 4], nn.Sigmoid))
rng = np.random.default_rng(1)
x = rng.normal(size=(200000, 16)).astype(np.float32)
y = rng.normal(size=(200000, 4)).astype(np.float32)
small = vorlix.from_torch(chain([2, 3, 1], nn.Sigmoid))
before = vorlix.analyse(small, x[:300, :2], y[:300, 0]).to_json()
print("started", flush=True)
try:
    vorlix.analyse(net, x, y, threads=1)
    print("completed")
except KeyboardInterrupt as e:
    frame = traceback.extract_tb(e.__traceback__)[-1]
    print("interrupted in", frame.name, "of", frame.filename.rsplit("/", 1)[-1])
after = vorlix.analyse(small, x[:300, :2], y[:300, 0]).to_json()
print("same table after:", after == before)
with np.errstate(all="raise"):
    try:
        np.float32(1e38) * np.float32(10)
    except FloatingPointError:
        print("numpy raises as told")
"""


def run_child(script):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.environ["PYTHONPATH"], HERE]))
    return subprocess.Popen([sys.executable, "-W", "ignore", "-c", script], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_ctrl_c_raises_keyboard_interrupt_within_the_analysis():
    child = run_child(INTERRUPTED)
    try:
        assert child.stdout.readline() == "started\n"
        # Into the analysis (the arrays' copy takes milliseconds), then Ctrl-C.
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=300)
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert out.splitlines() == ["interrupted in analyse of _analysis.py", "same table after: True",
                                "numpy raises as told"]


# The pool started and the interpreter's memory mapped by a small analysis;
# then an address-space limit a few MB above what the process has, and a
# 64-256-256-8 network, whose engine values take some 30 MB more.
OUT_OF_MEMORY = r"""
import resource
import numpy as np
import torch
from torch import nn
import vorlix
from conftest import chain

small = vorlix.from_torch(chain([2, 3, 1], nn.Sigmoid))
large = vorlix.from_torch(chain([64, 256, 256, 8], nn.Sigmoid))
rng = np.random.default_rng(1)
x = rng.normal(size=(500, 64)).astype(np.float32)
y = rng.normal(size=(500, 8)).astype(np.float32)
before = vorlix.analyse(small, x[:, :2], y[:, 0]).to_json()
mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (8 << 20), resource.RLIM_INFINITY))
try:
    vorlix.analyse(large, x, y)
    print("no MemoryError")
except MemoryError:
    print("MemoryError")
print("same table after:", vorlix.analyse(small, x[:, :2], y[:, 0]).to_json() == before)
print("numpy:", float(np.ones(1000).sum()))
"""


def test_memory_running_out_raises_memory_error():
    child = run_child(OUT_OF_MEMORY)
    out, err = child.communicate(timeout=300)
    assert child.returncode == 0, err
    lines = out.splitlines()
    if lines[0] == "no MemoryError":
        pytest.skip("the analysis found its memory within the limit; no MemoryError to see")
    assert lines == ["MemoryError", "same table after: True", "numpy: 1000.0"]

"""vorlix.analyse and Analysis.prune: the table's rows as the JSON gives
them, the same bits for any thread count and for two analyses at once,
the pruned network's predict, ONNX model (in ONNX Runtime) and PyTorch
module agreeing with the table, refusals as ValueError, faults as
FloatingPointError, and NumPy's floating point untouched around them."""
import json
import os
import subprocess
import threading
import warnings

import numpy as np
import pytest
import torch
from torch import nn

import vorlix
from conftest import chain, export_onnx


def patterns(nin, nout, count, seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(count, nin))
    y = np.tanh(x @ rng.normal(size=(nin, nout)) * 0.5)
    return x, y


@pytest.fixture(scope="module")
def two_hidden():
    """A 5-8-6-2 network (a tanh and a sigmoid layer) trained a little, with
    its training and validation patterns."""
    module = chain([5, 8, 6, 2], [nn.Tanh, nn.Sigmoid], seed=3)
    x, y = patterns(5, 2, 1200, seed=4)
    optimiser = torch.optim.Adam(module.parameters(), lr=0.02)
    xt, yt = torch.tensor(x[:900], dtype=torch.float32), torch.tensor(y[:900], dtype=torch.float32)
    for _ in range(200):
        optimiser.zero_grad()
        loss = ((module(xt) - yt) ** 2).mean()
        loss.backward()
        optimiser.step()
    return module, (x[:900], y[:900]), (x[900:], y[900:])


def f32(value):
    return np.float32(value).view(np.uint32)


def mse(outputs, targets):
    """The squared error summed over the outputs, averaged over the patterns."""
    d = outputs.astype(np.float64) - targets.astype(np.float32).astype(np.float64)
    return float((d * d).sum() / len(d))


def close_to(value, expected):
    return abs(value - expected) <= max(5e-5 * expected, 1e-7)


def test_json_holds_the_rows_bit_for_bit(two_hidden):
    module, train, held = two_hidden
    analysis = vorlix.analyse(vorlix.from_torch(module), *train, validation=held, accuracy=True)
    table = json.loads(analysis.to_json())
    assert table["chosen"] is None
    assert table["patterns"] == 900 and table["validation_patterns"] == 300
    assert table["original"]["layers"] == analysis.original.layers == [5, 8, 6, 2]
    assert len(table["rows"]) == len(analysis.rows) == 8 + 6 + 1
    for text, row in zip(table["rows"], analysis.rows):
        assert (text["nh1"], text["nh2"], text["nh"], text["parameters"]) == (
            row.nh1, row.nh2, row.nh, row.parameters)
        for key in ("mse", "validation_mse", "accuracy", "validation_accuracy"):
            assert f32(text[key]) == f32(getattr(row, key)), key
    assert [r["layer"] for r in table["layer_removal"]] == [1, 2]
    assert analysis.rows[-1].mse == analysis.original.mse
    assert analysis.to_json().endswith("}\n")


def test_the_same_text_as_vorlix_prune_json(two_hidden, tmp_path):
    module, train, held = two_hidden
    model = export_onnx(module, tmp_path / "model.onnx")
    for name, (x, y) in (("train", train), ("held", held)):
        np.save(tmp_path / f"{name}.npy", np.hstack([x, y]).astype(np.float32))
    cli = subprocess.run([os.environ["VORLIX_PRUNE_EXE"], str(model), "--data",
                          str(tmp_path / "train.npy"), "--validation", str(tmp_path / "held.npy"),
                          "--accuracy", "--json", "-"], check=True, capture_output=True, text=True)
    x32, y32, xv32, yv32 = (a.astype(np.float32) for a in (*train, *held))
    analysis = vorlix.analyse(vorlix.load_onnx(model), x32, y32, validation=(xv32, yv32),
                              accuracy=True)
    assert analysis.to_json() == cli.stdout


def test_every_thread_count_and_float64_or_float32_give_the_same_table(two_hidden):
    module, train, held = two_hidden
    net = vorlix.from_torch(module)
    one = vorlix.analyse(net, *train, validation=held, threads=1).to_json()
    x32, y32 = (a.astype(np.float32) for a in train)
    held32 = tuple(a.astype(np.float32) for a in held)
    assert vorlix.analyse(net, x32, y32, validation=held32).to_json() == one
    assert vorlix.analyse(net, *train, validation=held, threads=3).to_json() == one


def test_two_analyses_in_two_threads_at_once(two_hidden):
    module, train, held = two_hidden
    other = chain([4, 30, 3], nn.Sigmoid, seed=9)
    ox, oy = patterns(4, 3, 60000, seed=5)
    jobs = {"first": (vorlix.from_torch(module), train[0], train[1]),
            "second": (vorlix.from_torch(other), ox, oy)}
    alone = {name: vorlix.analyse(*args).to_json() for name, args in jobs.items()}
    together = {}
    start = threading.Barrier(2)

    def run(name):
        start.wait()
        together[name] = vorlix.analyse(*jobs[name]).to_json()

    threads = [threading.Thread(target=run, args=(name,)) for name in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def write_dat(path, x, y):
    with open(path, "w") as out:
        for row in np.hstack([x.astype(np.float32), y.astype(np.float32)]):
            out.write(" ".join(f"{v:.9g}" for v in row) + "\n")


def ort_mse(model, data, nin, nout):
    node, ort_dir, script = (os.environ.get(v, "") for v in
                             ("VORLIX_NODE", "VORLIX_ORT_NODE_DIR", "VORLIX_ORT_SCRIPT"))
    if not node or not os.path.isdir(ort_dir):
        pytest.skip("node or onnxruntime-node is not installed (VORLIX_ORT_NODE_DIR)")
    out = subprocess.run([node, script, ort_dir, str(model), str(data), str(nin), str(nout)],
                         check=True, capture_output=True, text=True)
    return float(out.stdout)


@pytest.mark.parametrize("rule", [{"keep": 0}, {"keep": 5}, {"max_increase": 0.05},
                                  {"max_increase": 0.5, "by": "validation"}, {"keep": 14}])
def test_pruned_network_agrees_with_its_row(two_hidden, tmp_path, rule):
    module, train, held = two_hidden
    onnx_path = export_onnx(module, tmp_path / "source.onnx")
    analysis = vorlix.analyse(vorlix.load_onnx(onnx_path), *train, validation=held)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pruned = analysis.prune(**rule)
    row = analysis.rows[pruned.row]
    assert (pruned.nh1, pruned.nh2, pruned.parameters) == (row.nh1, row.nh2, row.parameters)
    if "keep" in rule:
        assert row.nh >= rule["keep"] and (pruned.row == 0 or analysis.rows[pruned.row - 1].nh
                                           < rule["keep"])

    outputs = pruned.predict(train[0])
    assert outputs.dtype == np.float32 and outputs.shape == (900, 2)
    assert close_to(mse(outputs, train[1]), row.mse)
    assert close_to(mse(pruned.predict(held[0]), held[1]), row.validation_mse)

    model = tmp_path / "pruned.onnx"
    pruned.to_onnx(model)
    assert b"input" in model.read_bytes()
    for (x, y), expected in ((train, row.mse), (held, row.validation_mse)):
        write_dat(tmp_path / "data.dat", x, y)
        assert close_to(ort_mse(model, tmp_path / "data.dat", 5, 2), expected)

    torch_module = pruned.to_torch()
    with torch.no_grad():
        from_torch = torch_module(torch.tensor(train[0], dtype=torch.float32)).numpy()
    assert np.abs(from_torch - outputs).max() <= 1e-4


def test_predict_is_the_engines_evaluation(two_hidden):
    """The unpruned last row: predict's MSE is the table's original MSE."""
    module, train, _ = two_hidden
    net = vorlix.from_torch(module)
    analysis = vorlix.analyse(net, *train)
    assert close_to(mse(net.predict(train[0]), train[1]), analysis.original.mse)
    whole = analysis.prune(keep=14)
    assert close_to(mse(whole.predict(train[0]), train[1]), analysis.rows[-1].mse)


def test_save_writes_the_classic_files(two_hidden, tmp_path):
    module, train, _ = two_hidden
    pruned = vorlix.analyse(vorlix.from_torch(module), *train).prune(keep=5)
    pruned.save(tmp_path / "p.str", tmp_path / "p.wts")
    assert (tmp_path / "p.str").read_text().split()[0] == "4"
    with pytest.raises(OSError):
        pruned.save(tmp_path / "missing" / "p.str", tmp_path / "p2.wts")
    assert not (tmp_path / "p2.wts").exists()


def numpy_faults():
    """What NumPy gives for an overflow, a division by zero and an invalid
    operation, with the warnings it gives."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        big = np.float32(3e38) * np.float32(10)
        inf = np.array([1.0, -1.0]) / np.array([0.0, 0.0])
        nan = np.array([np.inf]) - np.array([np.inf])
        root = np.sqrt(np.array([-1.0]))
    return (repr(big), repr(inf), repr(nan), repr(root), np.geterr(),
            [str(w.message) for w in caught])


def overflowing_network():
    module = nn.Sequential(nn.Linear(1, 2), nn.Sigmoid(), nn.Linear(2, 1))
    with torch.no_grad():
        module[0].weight.fill_(10.0)
        module[2].weight.fill_(3e38)
    return vorlix.from_torch(module)


def test_a_fault_is_a_floating_point_error_and_numpy_is_untouched(two_hidden):
    before = numpy_faults()
    x = np.full((40, 1), 10.0)
    with pytest.raises(FloatingPointError, match=r"^analyse: arithmetic fault: overflow in "
                                                 r"the first pass"):
        vorlix.analyse(overflowing_network(), x, x)
    assert numpy_faults() == before
    with pytest.raises(FloatingPointError, match=r"^predict: an overflow in the outputs of X\[0\]$"):
        overflowing_network().predict(x)
    assert numpy_faults() == before
    module, train, held = two_hidden
    vorlix.analyse(vorlix.from_torch(module), *train, validation=held, accuracy=True).prune(keep=3)
    assert numpy_faults() == before


def refusals():
    net = vorlix.from_torch(chain([3, 4, 2], nn.Sigmoid))
    x, y = patterns(3, 2, 50, seed=1)
    one = vorlix.from_torch(chain([3, 4, 1], nn.Sigmoid))
    a = vorlix.analyse(net, x, y)
    return {
        "x_shape": (lambda: vorlix.analyse(net, x[:, :2], y),
                    "X has shape (50, 2); (N, 3) is taken for this network"),
        "y_shape": (lambda: vorlix.analyse(net, x, y[:, 0]),
                    "y has shape (50,); (N, 2) is taken for this network"),
        "y_vector_for_one_output_is_taken_but_not_of_two": (
            lambda: vorlix.analyse(one, x, np.zeros((50, 1, 1))),
            "y has shape (50, 1, 1); (N, 1) or (N,) is taken for this network"),
        "dtype": (lambda: vorlix.analyse(net, x.astype(np.int64), y),
                  "X is an array of int64; float32 or float64 are taken"),
        "nan": (lambda: vorlix.analyse(net, x, np.where(y > 0.9, np.nan, y)),
                None),
        "float64_beyond_float32": (lambda: vorlix.analyse(net, x * 1e300, y),
                                   "X[0, 0] is not a finite binary32 number"),
        "counts": (lambda: vorlix.analyse(net, x, y[:49]),
                   "X has 50 rows and y 49; a pattern is a row of each"),
        "no_patterns": (lambda: vorlix.analyse(net, x[:0], y[:0]), "no training patterns"),
        "validation_pair": (lambda: vorlix.analyse(net, x, y, validation=x),
                            "validation is a pair (X, y) of arrays"),
        "validation_shape": (lambda: vorlix.analyse(net, x, y, validation=(x, y[:, :1])),
                             "validation y has shape (50, 1); (N, 2) is taken for this network"),
        "threads": (lambda: vorlix.analyse(net, x, y, threads=0),
                    "threads=0: at least 1, or None for all"),
        "no_rule": (lambda: a.prune(), "prune takes exactly one of max_mse, max_increase and keep"),
        "two_rules": (lambda: a.prune(max_mse=1, keep=2),
                      "prune takes exactly one of max_mse, max_increase and keep"),
        "by": (lambda: a.prune(keep=1, by="valid"), "by='valid': \"training\" or \"validation\""),
        "by_validation": (lambda: a.prune(keep=1, by="validation"),
                          "by=\"validation\" needs an analysis with validation patterns"),
        "keep": (lambda: a.prune(keep=5), "keep=5: the network has 4 hidden units"),
        "increase": (lambda: a.prune(max_increase=-0.1),
                     "max_increase=-0.100000: a share of at least 0 (0.10 is 10 %)"),
        "max_mse_nan": (lambda: a.prune(max_mse=float("nan")), "max_mse is not a number"),
        "predict_shape": (lambda: net.predict(x[:, :1]),
                          "X has shape (50, 1); (N, 3) is taken for this network"),
    }


REFUSALS = [
    "x_shape", "y_shape", "y_vector_for_one_output_is_taken_but_not_of_two", "dtype", "nan",
    "float64_beyond_float32", "counts", "no_patterns", "validation_pair", "validation_shape",
    "threads", "no_rule", "two_rules", "by", "by_validation", "keep", "increase",
    "max_mse_nan", "predict_shape"]


@pytest.mark.parametrize("case", REFUSALS)
def test_refusals_are_value_errors(case):
    call, line = refusals()[case]
    with pytest.raises(ValueError) as raised:
        call()
    if line is not None:
        assert str(raised.value) == line
    else:
        assert str(raised.value).endswith("] is not a finite binary32 number")


def test_no_row_meeting_the_limit_warns_and_keeps_every_unit(two_hidden):
    module, train, _ = two_hidden
    analysis = vorlix.analyse(vorlix.from_torch(module), *train)
    with pytest.warns(UserWarning, match="no row has a MSE of at most 0; the last row"):
        pruned = analysis.prune(max_mse=0)
    assert pruned.row == len(analysis.rows) - 1

#!/usr/bin/python3
"""Makes the ONNX fixtures of the vorlix-onnx tests in tests/data/onnx/.

Run with the system's Python, which has PyTorch and the onnx package:
    /usr/bin/python3 tests/tools/onnx/make_fixtures.py
The models are real exports of small trained sigmoid networks (torch.onnx.export),
one built with the onnx helper API in the MatMul + Add form that Keras
converters write, and refused ones. Training data comes along as CSV and .npy.
The outputs are committed, so the tests need neither PyTorch nor this script.
"""
import os
import struct
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "data", "onnx")
sys.path.insert(0, os.path.join(HERE, "..", "..", "reference"))
from vorlix_ref import freeform_records, unformatted_bytes  # noqa: E402


def write_expected(name, layers, weights, biases):
    """The structure and weights files of a plain chain of layers (each fed
    by the one below) as the reference model writes them: weights[k] holds
    the rows [out][in] of layer k + 2, biases[k] its thresholds (None: 0)."""
    nl = len(layers)
    lines = [freeform_records([nl]), freeform_records(list(layers)),
             freeform_records(list(range(1, nl)))]
    text = "".join(r + "\r\n" for recs in lines for r in recs)
    records = [struct.pack("<f", float(v)) for w in weights for row in w for v in row]
    for w, b in zip(weights, biases):
        values = b if b is not None else np.zeros(len(w))
        records += [struct.pack("<f", float(v)) for v in values]
    os.makedirs(os.path.join(OUT, "expected"), exist_ok=True)
    with open(os.path.join(OUT, "expected", name + ".str"), "w", newline="") as f:
        f.write(text)
    with open(os.path.join(OUT, "expected", name + ".wts"), "wb") as f:
        f.write(unformatted_bytes(records))


def shortest(v):
    """The shortest text that reads back as the binary32 v, fixed or
    exponent form as C's printf would write it, fixed on a tie."""
    f = np.float32(v)
    fixed = np.format_float_positional(f, unique=True, trim="-")
    if abs(f) >= 2**24:  # an integer: fixed notation shows all its digits
        fixed = str(int(f))
    sci = np.format_float_scientific(f, unique=True, trim="-", exp_digits=2)
    return fixed if len(fixed) <= len(sci) else sci


def write_expected_data(name, table):
    """The feature data file of the rows (inputs, then targets): one line a
    pattern, values separated by one blank."""
    with open(os.path.join(OUT, "expected", name + ".dat"), "w", newline="") as f:
        for row in table:
            f.write(" ".join(shortest(v) for v in row) + "\n")


def csv_table(path, sep, header):
    """The rows of a CSV fixture as the tool reads them: nearest binary64,
    then binary32."""
    with open(path) as f:
        lines = f.read().splitlines()[1 if header else 0:]
    return [[np.float32(float(t)) for t in line.split(sep)] for line in lines]


def linear_layers(linears):
    """(weights, biases) of torch Linear modules, as write_expected takes them."""
    weights = [m.weight.detach().numpy() for m in linears]
    biases = [m.bias.detach().numpy() if m.bias is not None else None for m in linears]
    return weights, biases


def target_function(x, n_out):
    """A smooth mapping of the inputs that a small sigmoid network can learn."""
    cols = []
    for m in range(n_out):
        w = np.cos(np.arange(x.shape[1]) * (m + 1.3))
        cols.append(np.tanh(x @ w * 0.8) + 0.3 * np.sin(x[:, m % x.shape[1]] * 2.0))
    return np.stack(cols, axis=1)


def make_data(seed, n_in, n_out, patterns):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1.0, 1.0, size=(patterns, n_in)).round(3)
    y = target_function(x, n_out).round(4)
    return x.astype(np.float32), y.astype(np.float32)


def train(model, x, y, steps=400):
    torch.manual_seed(0)
    opt = torch.optim.Adam(model.parameters(), lr=0.03)
    xt, yt = torch.from_numpy(x), torch.from_numpy(y)
    for _ in range(steps):
        opt.zero_grad()
        loss = ((model(xt) - yt) ** 2).sum(dim=1).mean()
        loss.backward()
        opt.step()
    return model.eval()


def export(model, n_in, name, opset, dynamic=True):
    x = torch.zeros(1, n_in)
    kwargs = {}
    if dynamic:
        kwargs["dynamic_axes"] = {"x": {0: "batch"}, "y": {0: "batch"}}
    torch.onnx.export(model, x, os.path.join(OUT, name), input_names=["x"], output_names=["y"],
                      opset_version=opset, **kwargs)


class TwoHidden(torch.nn.Module):
    """Two hidden layers with torch.sigmoid calls instead of modules."""

    def __init__(self, n_in, h1, h2, n_out, act=torch.sigmoid):
        super().__init__()
        self.a = torch.nn.Linear(n_in, h1)
        self.b = torch.nn.Linear(h1, h2)
        self.c = torch.nn.Linear(h2, n_out)
        self.act = act

    def forward(self, x):
        return self.c(self.act(self.b(self.act(self.a(x)))))


def write_csv(path, x, y, sep, header):
    with open(path, "w") as f:
        if header:
            names = [f"x{i + 1}" for i in range(x.shape[1])] + [f"y{i + 1}" for i in range(y.shape[1])]
            f.write(sep.join(names) + "\n")
        for row in np.concatenate([x, y], axis=1):
            f.write(sep.join(np.format_float_positional(v, trim="-") for v in row) + "\n")


def good_models():
    torch.manual_seed(1)
    # One hidden layer, nn.Sigmoid modules, several outputs, opset 17, symbolic batch.
    x, y = make_data(1, 4, 3, 120)
    m = train(torch.nn.Sequential(torch.nn.Linear(4, 6), torch.nn.Sigmoid(), torch.nn.Linear(6, 3)), x, y)
    export(m, 4, "one_hidden.onnx", 17)
    write_expected("one_hidden", [4, 6, 3], *linear_layers([m[0], m[2]]))
    write_csv(os.path.join(OUT, "one_hidden.csv"), x, y, ",", header=True)
    write_expected_data("one_hidden", csv_table(os.path.join(OUT, "one_hidden.csv"), ",", True))

    # Two hidden layers, torch.sigmoid calls, opset 11, fixed batch of one.
    x, y = make_data(2, 5, 2, 120)
    m = train(TwoHidden(5, 7, 4, 2), x, y)
    export(m, 5, "two_hidden.onnx", 11, dynamic=False)
    write_expected("two_hidden", [5, 7, 4, 2], *linear_layers([m.a, m.b, m.c]))
    write_csv(os.path.join(OUT, "two_hidden.csv"), x, y, ";", header=False)
    write_expected_data("two_hidden", csv_table(os.path.join(OUT, "two_hidden.csv"), ";", False))

    # No bias anywhere, opset 13; its data as a float64 .npy array.
    x, y = make_data(3, 3, 2, 100)
    m = train(torch.nn.Sequential(torch.nn.Linear(3, 5, bias=False), torch.nn.Sigmoid(),
                                  torch.nn.Linear(5, 2, bias=False)), x, y)
    export(m, 3, "no_bias.onnx", 13)
    write_expected("no_bias", [3, 5, 2], *linear_layers([m[0], m[2]]))
    table = np.concatenate([x, y], axis=1).astype(np.float64)
    np.save(os.path.join(OUT, "no_bias.npy"), table)
    write_expected_data("no_bias", table)


def matmul_add_model():
    """The Keras-converter form: MatMul with [in, out] weights, then Add; one
    weight as a Constant node, Identity nodes, initializers also listed as
    graph inputs, other names for input and output."""
    x, y = make_data(4, 4, 2, 100)
    torch.manual_seed(4)
    m = train(TwoHidden(4, 5, 3, 2), x, y)
    w = [m.a.weight.detach().numpy().T, m.b.weight.detach().numpy().T, m.c.weight.detach().numpy().T]
    b = [m.a.bias.detach().numpy(), m.b.bias.detach().numpy(), m.c.bias.detach().numpy()]
    inits = [numpy_helper.from_array(w[0].copy(), "dense/kernel"), numpy_helper.from_array(b[0], "dense/bias"),
             numpy_helper.from_array(b[1], "dense_1/bias"), numpy_helper.from_array(w[2].copy(), "dense_2/kernel"),
             numpy_helper.from_array(b[2], "dense_2/bias")]
    nodes = [
        helper.make_node("Identity", ["features"], ["features_id"], name="input_identity"),
        helper.make_node("MatMul", ["features_id", "dense/kernel"], ["d0"], name="dense/MatMul"),
        helper.make_node("Add", ["d0", "dense/bias"], ["d0b"], name="dense/BiasAdd"),
        helper.make_node("Sigmoid", ["d0b"], ["h0"], name="dense/Sigmoid"),
        helper.make_node("Constant", [], ["dense_1/kernel"], name="dense_1/kernel_const",
                         value=numpy_helper.from_array(w[1].copy(), "k1")),
        helper.make_node("MatMul", ["h0", "dense_1/kernel"], ["d1"], name="dense_1/MatMul"),
        helper.make_node("Add", ["dense_1/bias", "d1"], ["d1b"], name="dense_1/BiasAdd"),
        helper.make_node("Sigmoid", ["d1b"], ["h1"], name="dense_1/Sigmoid"),
        helper.make_node("MatMul", ["h1", "dense_2/kernel"], ["d2"], name="dense_2/MatMul"),
        helper.make_node("Add", ["d2", "dense_2/bias"], ["d2b"], name="dense_2/BiasAdd"),
        helper.make_node("Identity", ["d2b"], ["prediction"], name="output_identity"),
    ]
    inputs = [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["unk__6", 4])]
    inputs += [helper.make_tensor_value_info(t.name, TensorProto.FLOAT, list(t.dims)) for t in inits]
    outputs = [helper.make_tensor_value_info("prediction", TensorProto.FLOAT, ["unk__7", 2])]
    graph = helper.make_graph(nodes, "keras_model", inputs, outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="keras2onnx")
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT, "matmul_add.onnx"))
    write_expected("matmul_add", [4, 5, 3, 2], *linear_layers([m.a, m.b, m.c]))
    write_csv(os.path.join(OUT, "matmul_add.csv"), x, y, "\t", header=True)
    write_expected_data("matmul_add", csv_table(os.path.join(OUT, "matmul_add.csv"), "\t", True))


def refused_models():
    torch.manual_seed(5)
    seq = torch.nn.Sequential
    lin = torch.nn.Linear
    export(seq(lin(3, 4), torch.nn.ReLU(), lin(4, 1)), 3, "refused_relu.onnx", 13)
    # Once refused, now read: its expected files come from make_tanh_expected.py.
    export(TwoHidden(3, 4, 4, 1, act=torch.tanh), 3, "tanh.onnx", 13)
    export(seq(lin(3, 4), torch.nn.Sigmoid(), lin(4, 2), torch.nn.Sigmoid()), 3, "refused_sigmoid_output.onnx", 13)
    export(seq(lin(3, 4), torch.nn.Sigmoid(), lin(4, 4), torch.nn.Sigmoid(), lin(4, 4), torch.nn.Sigmoid(),
               lin(4, 1)), 3, "refused_three_hidden.onnx", 13)
    export(seq(lin(3, 41), torch.nn.Sigmoid(), lin(41, 1)), 3, "refused_41_units.onnx", 13)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    good_models()
    matmul_add_model()
    refused_models()

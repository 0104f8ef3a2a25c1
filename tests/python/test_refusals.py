"""What cannot be represented raises ValueError with one line: from_torch
names the module, load_onnx the file and the node, with the line that
vorlix-onnx prints after its name."""
import os
import subprocess

import numpy as np
import pytest
import torch
from torch import nn

import vorlix
from conftest import chain, export_onnx


class TwoLayers(nn.Module):
    def __init__(self):
        super().__init__()
        self.hidden = nn.Linear(2, 3)
        self.out = nn.Linear(3, 1)

    def forward(self, x):
        return self.out(torch.sigmoid(self.hidden(x)))


class SkipsTheHiddenLayer(nn.Sequential):
    def forward(self, x):
        return self[2](x @ torch.ones(3, 4))


def with_weight(module, index, value):
    with torch.no_grad():
        module[index].weight.view(-1)[0] = value
    return module


L, S, T = nn.Linear, nn.Sigmoid, nn.Tanh

TORCH_REFUSALS = {
    "relu": (lambda: nn.Sequential(L(3, 4), nn.ReLU(), L(4, 1)),
             "module '1' (ReLU): activation ReLU is not possible; hidden units are logistic "
             "sigmoid units"),
    "sigmoid_output": (lambda: nn.Sequential(L(3, 4), S(), L(4, 1), S()),
                       "module '3' (Sigmoid): a Sigmoid after the last layer; the output layer "
                       "must be linear"),
    "three_hidden": (lambda: chain([3, 4, 4, 4, 1], S),
                     "module '5' (Sigmoid): a third hidden layer; at most two hidden layers are "
                     "possible"),
    "not_sequential": (TwoLayers,
                       "from_torch takes an nn.Sequential of Linear layers with Sigmoid or Tanh "
                       "between them, not a TwoLayers"),
    "a_linear_alone_is_no_sequential": (lambda: L(3, 1),
                                        "from_torch takes an nn.Sequential of Linear layers with "
                                        "Sigmoid or Tanh between them, not a Linear"),
    "sequential_with_a_forward_of_its_own": (
        lambda: SkipsTheHiddenLayer(L(3, 4), S(), L(4, 1)),
        "SkipsTheHiddenLayer computes its own forward; from_torch takes an nn.Sequential that "
        "runs its modules one after another"),
    "softmax_output": (lambda: nn.Sequential(L(3, 4), S(), L(4, 2), nn.Softmax(dim=1)),
                       "module '3' (Softmax): a Softmax after the last layer; the output layer "
                       "must be linear"),
    "two_linear_in_a_row": (lambda: nn.Sequential(L(3, 4), L(4, 1)),
                            "module '1' (Linear): two Linear layers in a row; a Sigmoid or Tanh "
                            "goes between them"),
    "activation_first": (lambda: nn.Sequential(T(), L(3, 1)),
                         "module '0' (Tanh): a Tanh on the network input is not a layer"),
    "two_activations": (lambda: nn.Sequential(L(3, 4), S(), S(), L(4, 1)),
                        "module '2' (Sigmoid): a Sigmoid on a layer's output is not a layer"),
    "dropout": (lambda: nn.Sequential(L(3, 4), nn.Dropout(), S(), L(4, 1)),
                "module '1' (Dropout): a module that from_torch does not take (it takes Linear, "
                "Sigmoid and Tanh)"),
    "nested_sequential": (lambda: nn.Sequential(nn.Sequential(L(3, 4), S()), L(4, 1)),
                          "module '0' (Sequential): a module that from_torch does not take (it "
                          "takes Linear, Sigmoid and Tanh)"),
    "empty": (nn.Sequential, "the module holds no Linear layer"),
    "float64": (lambda: nn.Sequential(L(3, 4), S(), L(4, 1)).double(),
                "module '0' (Linear): its weight is of type torch.float64; the network's values "
                "are float32 (module.float() converts them)"),
    "inputs_mismatch": (lambda: nn.Sequential(L(3, 4), S(), L(5, 1)),
                        "module '2' (Linear) takes 5 inputs; the layer before it has 4 units"),
    "too_many_inputs": (lambda: nn.Sequential(L(257, 4), S(), L(4, 1)),
                        "module '0' (Linear) has 257 inputs; 1 to 256 are possible"),
    "too_many_units": (lambda: nn.Sequential(L(3, 257), S(), L(257, 1)),
                       "module '0' (Linear): a layer of 257 units; at most 256 are possible"),
    "too_many_outputs": (lambda: nn.Sequential(L(3, 4), S(), L(4, 257)),
                         "module '2' (Linear): a layer of 257 units; at most 256 are possible"),
    "no_outputs": (lambda: nn.Sequential(L(3, 4), S(), L(4, 0)),
                   "module '2' (Linear): an output layer without units"),
    "nan_weight": (lambda: with_weight(chain([3, 4, 1], S), 2, float("nan")),
                   "module '2' (Linear): its weight holds a value that is not a finite number"),
    "tanh_weight_overflows": (lambda: with_weight(chain([2, 2, 1], T), 0, 3e38),
                              "module '1' (Tanh): a weight of 3.00000001e+38 into layer 2 "
                              "overflows binary32 when doubled for tanh(x) = 2 sigmoid(2x) - 1"),
}


@pytest.mark.parametrize("make,line", TORCH_REFUSALS.values(), ids=TORCH_REFUSALS.keys())
def test_from_torch_refuses_with_one_line(make, line):
    with pytest.raises(ValueError) as refused:
        vorlix.from_torch(make())
    assert str(refused.value) == line


def vorlix_onnx_line(exe, model, folder):
    """What vorlix-onnx import prints on refusing the model, less its name."""
    run = subprocess.run([exe, "import", str(model), "-o", str(folder / "net")],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 1 and run.stdout == ""
    assert run.stderr.startswith("vorlix-onnx: ") and run.stderr.endswith("\n")
    assert os.listdir(folder) == [os.path.basename(model)] or not os.listdir(folder)
    return run.stderr[len("vorlix-onnx: "):-1]


# The committed models that vorlix-onnx's tests refuse, and the reasons.
ONNX_REFUSALS = {
    "relu": ("refused_relu.onnx",
             "node '/1/Relu' (Relu): activation Relu is not possible; hidden units are logistic "
             "sigmoid units"),
    "sigmoid_output": ("refused_sigmoid_output.onnx",
                       "node '/3/Sigmoid' (Sigmoid): a Sigmoid after the last layer; the output "
                       "layer must be linear"),
    "three_hidden": ("refused_three_hidden.onnx",
                     "node '/5/Sigmoid' (Sigmoid): a third hidden layer; at most two hidden "
                     "layers are possible"),
}


@pytest.mark.parametrize("file,reason", ONNX_REFUSALS.values(), ids=ONNX_REFUSALS.keys())
def test_load_onnx_refuses_with_the_line_of_vorlix_onnx(tmp_path, vorlix_onnx, onnx_fixtures,
                                                        file, reason):
    model = os.path.join(onnx_fixtures, file)
    with pytest.raises(ValueError) as refused:
        vorlix.load_onnx(model)
    assert str(refused.value) == f"{model}: {reason}"
    assert str(refused.value) == vorlix_onnx_line(vorlix_onnx, model, tmp_path)


def test_load_onnx_refuses_a_file_that_is_no_model(tmp_path, vorlix_onnx):
    model = tmp_path / "noise.onnx"
    model.write_bytes(b"\x07not a model")
    with pytest.raises(ValueError) as refused:
        vorlix.load_onnx(model)
    assert str(refused.value) == f"{model}: not an ONNX model, or a damaged one"
    assert str(refused.value) == vorlix_onnx_line(vorlix_onnx, model, tmp_path)


def test_load_onnx_refuses_a_model_over_64_mb(tmp_path):
    model = tmp_path / "large.onnx"
    with open(model, "wb") as f:
        f.truncate(vorlix._vorlix.MAX_MODEL_BYTES + 1)
    with pytest.raises(ValueError) as refused:
        vorlix.load_onnx(str(model))
    assert str(refused.value) == f"{model}: the model is larger than 64 MB"


def test_a_missing_model_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        vorlix.load_onnx(tmp_path / "nothing.onnx")


def test_load_onnx_takes_layers_wider_than_the_dialogue_does(onnx_fixtures):
    # vorlix-onnx refuses this model (41 units; the dialogue's limit is 40).
    net = vorlix.load_onnx(os.path.join(onnx_fixtures, "refused_41_units.onnx"))
    assert 41 in net.layers


# The refusals of a module and of its export differ only in what they name
# (and in the case of ONNX's Relu for PyTorch's ReLU).
SAME_REASON = ["relu", "sigmoid_output", "three_hidden", "tanh_weight_overflows"]


@pytest.mark.parametrize("case", SAME_REASON)
def test_from_torch_gives_the_reason_load_onnx_gives_for_the_export(tmp_path, case):
    make, line = TORCH_REFUSALS[case]
    module = make()
    model = export_onnx(module, tmp_path / "model.onnx")
    with pytest.raises(ValueError) as refused:
        vorlix.load_onnx(model)
    onnx_reason = str(refused.value).split("): ", 1)[1]
    assert line.split("): ", 1)[1].lower() == onnx_reason.lower()

"""What the tests of the vorlix package share: PyTorch modules exported to
ONNX as a user exports them, and the programs and data of the build."""
import os

import pytest
import torch


def export_onnx(module, path):
    """Writes the module as torch.onnx.export writes a model for inference:
    input "input" [batch, inputs], output "output" [batch, outputs]."""
    first = next(m for m in module.modules() if isinstance(m, torch.nn.Linear))
    torch.onnx.export(module.eval(), torch.zeros(1, first.in_features), str(path),
                      input_names=["input"], output_names=["output"],
                      dynamic_axes={"input": {0: "batch"}, "output": {0: "batch"}})
    return path


def chain(sizes, activation, seed=1):
    """An nn.Sequential of Linear layers of the given sizes with `activation`
    (a module class, or one per hidden layer) between them."""
    torch.manual_seed(seed)
    if not isinstance(activation, (list, tuple)):
        activation = [activation] * (len(sizes) - 2)
    modules = []
    for n in range(len(sizes) - 1):
        modules.append(torch.nn.Linear(sizes[n], sizes[n + 1]))
        if n < len(sizes) - 2:
            modules.append(activation[n]())
    return torch.nn.Sequential(*modules)


def from_build(variable):
    """A path that CTest gives the tests (tests/python/CMakeLists.txt)."""
    if variable not in os.environ:
        pytest.fail(f"{variable} is not set; run these tests with ctest -R python_")
    return os.environ[variable]


@pytest.fixture
def vorlix_onnx():
    """The path of the build's vorlix-onnx."""
    return from_build("VORLIX_ONNX_EXE")


@pytest.fixture
def onnx_fixtures():
    """The folder of the committed ONNX models of vorlix-onnx's tests."""
    return os.path.join(from_build("VORLIX_TEST_DATA"), "onnx")

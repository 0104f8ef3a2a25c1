"""Vorlix: analysis and pruning of trained multilayer perceptrons.

A network comes from an ONNX model file, a PyTorch module or the structure
and weights files of vorlix:

    import vorlix
    net = vorlix.load_onnx("model.onnx")
    net = vorlix.load("net.str", "net.wts")
    net = vorlix.from_torch(model)   # an nn.Sequential of Linear, Sigmoid/Tanh
    net.layers, net.parameters       # [10, 16, 1], 193

A network has one or two hidden layers of logistic sigmoid units (a tanh
layer is taken as the sigmoid layer of the same function, by
tanh(x) = 2 sigmoid(2x) - 1) and a linear output layer, of up to 256 units
each. What cannot be represented is refused with a ValueError whose message
is the one line that vorlix-onnx prints for it.
"""
import os

from . import _vorlix
from ._analysis import Analysis, PrunedNetwork, analyse
from ._from_torch import from_torch
from ._torch_module import to_torch
from ._vorlix import LayerRemoval, Network, Original, Row

Network.to_torch = to_torch

__all__ = ["Analysis", "LayerRemoval", "Network", "Original", "PrunedNetwork", "Row", "analyse",
           "from_torch", "load", "load_onnx", "to_torch"]


def load(structure, weights):
    """Reads the network of a structure file and its weights file (str or
    path-like), as vorlix reads them, with layers of up to 256 units.

    Returns a Network whose input and output are named "input" and
    "output". A pair that cannot be read (a file that does not open, a
    structure the program refuses, a weights file too short for the
    structure or damaged, a weight that is not a finite number) raises
    ValueError with a one-line reason.
    """
    return _vorlix._read_files(os.fsdecode(structure), os.fsdecode(weights))


def load_onnx(path):
    """Reads the network of the ONNX model file at `path` (str or path-like).

    Takes what `vorlix-onnx import` takes (Gemm, MatMul, Add, Sigmoid, Tanh,
    Concat, Identity and Constant nodes of opset 11 or later, one or two
    hidden layers, a linear output layer), with layers of up to 256 units.
    Returns a Network. A model that cannot be taken raises ValueError with
    the line "PATH: reason"; a file that cannot be read raises OSError.
    """
    name = os.fsdecode(path)
    with open(path, "rb") as model:
        # One byte past the limit, so that the reader refuses a larger model.
        data = model.read(_vorlix.MAX_MODEL_BYTES + 1)
    return _vorlix._read_onnx(data, name)

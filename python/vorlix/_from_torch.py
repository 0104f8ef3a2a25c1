"""from_torch: a PyTorch nn.Sequential of Linear layers with Sigmoid or Tanh
between them, checked module by module and handed to the C++ part, which
builds the network as the ONNX reader builds the same module's export."""


def _label(name, module):
    return f"module '{name}' ({type(module).__name__})"


def _float32(label, what, tensor):
    import numpy as np
    import torch

    if tensor.dtype != torch.float32:
        raise ValueError(f"{label}: its {what} is of type {tensor.dtype}; the network's values "
                         "are float32 (module.float() converts them)")
    return np.ascontiguousarray(tensor.detach().cpu().numpy())


def from_torch(module):
    """The Network of a PyTorch module: an nn.Sequential of nn.Linear layers
    with nn.Sigmoid or nn.Tanh between them and a Linear last layer, one or
    two hidden layers of up to 256 units, float32 weights.

    The weights are taken bit for bit, as vorlix.load_onnx takes them from
    the module's ONNX export (torch.onnx.export); a Tanh layer becomes the
    sigmoid layer of the same function, by tanh(x) = 2 sigmoid(2x) - 1.
    Anything else raises ValueError naming the module that does not fit.
    """
    from torch import nn

    from . import _vorlix

    if not isinstance(module, nn.Sequential):
        raise ValueError("from_torch takes an nn.Sequential of Linear layers with Sigmoid or "
                         f"Tanh between them, not a {type(module).__name__}")
    if type(module).forward is not nn.Sequential.forward:
        raise ValueError(f"{type(module).__name__} computes its own forward; from_torch takes "
                         "an nn.Sequential that runs its modules one after another")
    layers = []  # [linear label, weight, bias or None, activation label, is tanh]
    last = None  # the module before: its label and its kind
    for name, child in module.named_children():
        label = _label(name, child)
        kind = type(child)
        if kind is nn.Linear:
            if last and last[1] is nn.Linear:
                raise ValueError(f"{label}: two Linear layers in a row; a Sigmoid or Tanh "
                                 "goes between them")
            weight = _float32(label, "weight", child.weight)
            bias = None if child.bias is None else _float32(label, "bias", child.bias)
            layers.append([label, weight, bias, "", False])
            last = (label, kind)
        elif kind is nn.Sigmoid or kind is nn.Tanh:
            if not last or last[1] is not nn.Linear:
                where = "the network input" if not last else "a layer's output"
                raise ValueError(f"{label}: a {kind.__name__} on {where} is not a layer")
            layers[-1][3:] = [label, kind is nn.Tanh]
            last = (label, kind)
        elif kind.__name__ in ("Softmax", "LogSoftmax", "Softmin", "Softmax2d"):
            raise ValueError(f"{label}: a {kind.__name__} after the last layer; the output "
                             "layer must be linear")
        elif kind.__module__ == "torch.nn.modules.activation":
            raise ValueError(f"{label}: activation {kind.__name__} is not possible; hidden units "
                             "are logistic sigmoid units")
        else:
            raise ValueError(f"{label}: a module that from_torch does not take (it takes "
                             "Linear, Sigmoid and Tanh)")
    if last and last[1] is not nn.Linear:
        raise ValueError(f"{last[0]}: a {last[1].__name__} after the last layer; the output "
                         "layer must be linear")
    return _vorlix._from_layers([tuple(layer) for layer in layers])

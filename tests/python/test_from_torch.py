"""from_torch gives, bit for bit, the network that load_onnx reads from the
same module's ONNX export, and that network is the module's: its own
weights for sigmoid layers, those of tanh(x) = 2 sigmoid(2x) - 1 for tanh
layers, computing what the module computes."""
import numpy as np
import pytest
import torch
from torch import nn

import vorlix
from conftest import chain, export_onnx

CASES = {
    "sigmoid_one_hidden": ([4, 6, 2], nn.Sigmoid),
    "sigmoid_two_hidden": ([5, 7, 3, 2], nn.Sigmoid),
    "tanh_one_hidden": ([4, 6, 1], nn.Tanh),
    "tanh_two_hidden": ([5, 7, 3, 2], nn.Tanh),
    "tanh_then_sigmoid": ([3, 4, 5, 2], [nn.Tanh, nn.Sigmoid]),
    "sigmoid_then_tanh": ([3, 4, 5, 2], [nn.Sigmoid, nn.Tanh]),
    "tanh_256_units": ([8, 256, 256, 3], nn.Tanh),
}


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


def expected_layers(module):
    """The weights and thresholds of each layer of the sigmoid network that
    computes what the module computes: a tanh layer's weights and threshold
    doubled, the weights out of it doubled, and the sum of those (the
    originals, in binary64, unit by unit) taken from the threshold they
    feed, rounded once to binary32."""
    linears = [m for m in module if isinstance(m, nn.Linear)]
    tanh = [False] + [isinstance(m, nn.Tanh) for m in module if not isinstance(m, nn.Linear)]
    tanh.append(False)
    layers = []
    for n, linear in enumerate(linears):
        w = linear.weight.detach().numpy()
        b = linear.bias.detach().numpy()
        into, outof = tanh[n + 1], tanh[n]
        thresholds = []
        for i in range(w.shape[0]):
            t = float(b[i])
            if outof:
                from_tanh = 0.0
                for v in w[i]:
                    from_tanh += float(v)
                t -= from_tanh
            thresholds.append(np.float32(2 * t if into else t))
        factor = np.float32((2 if into else 1) * (2 if outof else 1))
        layers.append((w * factor, np.array(thresholds, dtype=np.float32)))
    return layers


def sigmoid_network_outputs(net, x):
    """The network's outputs in binary64, one layer after another."""
    values = x
    for layer in range(1, len(net.layers)):
        assert net.sources(layer) == [layer - 1]
        values = values @ net.weights(layer).astype(np.float64).T
        values = values + net.thresholds(layer).astype(np.float64)
        if layer < len(net.layers) - 1:
            values = 1 / (1 + np.exp(-values))
    return values


@pytest.mark.parametrize("sizes,activation", CASES.values(), ids=CASES.keys())
def test_from_torch_equals_load_onnx_of_the_export(tmp_path, sizes, activation):
    module = chain(sizes, activation)
    converted = vorlix.from_torch(module)
    read = vorlix.load_onnx(export_onnx(module, tmp_path / "model.onnx"))

    assert converted.layers == read.layers == sizes
    assert converted.parameters == read.parameters
    for layer, (weights, thresholds) in enumerate(expected_layers(module), start=1):
        assert converted.sources(layer) == read.sources(layer) == [layer - 1]
        np.testing.assert_array_equal(bits(converted.weights(layer)), bits(read.weights(layer)))
        np.testing.assert_array_equal(bits(converted.thresholds(layer)),
                                      bits(read.thresholds(layer)))
        np.testing.assert_array_equal(bits(converted.weights(layer)), bits(weights))
        np.testing.assert_array_equal(bits(converted.thresholds(layer)), bits(thresholds))

    x = np.random.default_rng(7).uniform(-3, 3, size=(50, sizes[0]))
    with torch.no_grad():
        wanted = module.double()(torch.from_numpy(x)).numpy()
    np.testing.assert_allclose(sigmoid_network_outputs(converted, x), wanted, rtol=0, atol=1e-5)


def test_a_linear_without_bias_has_zero_thresholds(tmp_path):
    module = nn.Sequential(nn.Linear(3, 4, bias=False), nn.Sigmoid(), nn.Linear(4, 2))
    converted = vorlix.from_torch(module)
    read = vorlix.load_onnx(export_onnx(module, tmp_path / "model.onnx"))
    assert converted.parameters == read.parameters == 4 * 4 + 5 * 2
    np.testing.assert_array_equal(bits(converted.thresholds(1)), bits(np.zeros(4)))
    for layer in (1, 2):
        np.testing.assert_array_equal(bits(converted.weights(layer)), bits(read.weights(layer)))
        np.testing.assert_array_equal(bits(converted.thresholds(layer)),
                                      bits(read.thresholds(layer)))


def test_a_network_shows_its_layers_and_parameters():
    net = vorlix.from_torch(chain([10, 16, 1], nn.Sigmoid))
    assert (net.layers, net.parameters) == ([10, 16, 1], 193)
    assert repr(net) == "<vorlix.Network layers [10, 16, 1], 193 parameters>"
    with pytest.raises(IndexError, match="^layer 0 has no weights; layers 1 to 2 have"):
        net.weights(0)


@pytest.mark.parametrize("sizes,activation", [CASES["tanh_then_sigmoid"], CASES["tanh_one_hidden"]],
                         ids=["tanh_then_sigmoid", "tanh_one_hidden"])
def test_from_torch_and_load_onnx_of_the_export_give_the_same_analysis(tmp_path, sizes,
                                                                       activation):
    module = chain(sizes, activation, seed=4)
    rng = np.random.default_rng(8)
    x, y = rng.normal(size=(400, sizes[0])), rng.normal(size=(400, sizes[-1]))
    held = rng.normal(size=(100, sizes[0])), rng.normal(size=(100, sizes[-1]))
    converted = vorlix.analyse(vorlix.from_torch(module), x, y, validation=held, accuracy=True)
    read = vorlix.analyse(vorlix.load_onnx(export_onnx(module, tmp_path / "model.onnx")), x, y,
                          validation=held, accuracy=True)
    def row_values(analysis):
        """Each row's counts, and its figures as binary32 bits."""
        return [[(r.nh1, r.nh2, r.nh, r.parameters)] +
                [bits(getattr(r, f)).item() for f in ("mse", "validation_mse", "accuracy",
                                                     "validation_accuracy")]
                for r in analysis.rows]

    assert row_values(converted) == row_values(read)
    assert converted.to_json() == read.to_json()

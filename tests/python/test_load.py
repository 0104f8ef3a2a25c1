"""vorlix.load reads the structure and weights files as vorlix reads them;
a pair it cannot read raises ValueError with one line, and leaves the
interpreter running."""
import os
import shutil
import subprocess

import numpy as np
import pytest

import vorlix
from conftest import from_build


def small4(tmp_path):
    source = os.path.join(from_build("VORLIX_TEST_DATA"), "small4")
    for name in ("net4.str", "net4.wts"):
        shutil.copy(os.path.join(source, name), tmp_path / name)
    return tmp_path / "net4.str", tmp_path / "net4.wts"


def test_load_equals_load_onnx_of_the_export(tmp_path, vorlix_onnx):
    structure, weights = small4(tmp_path)
    net = vorlix.load(structure, weights)
    subprocess.run([vorlix_onnx, "export", str(structure), str(weights), "-o",
                    str(tmp_path / "net4.onnx")], check=True, capture_output=True)
    exported = vorlix.load_onnx(tmp_path / "net4.onnx")
    assert net.layers == exported.layers
    assert net.parameters == exported.parameters
    for layer in range(1, len(net.layers)):
        assert net.sources(layer) == exported.sources(layer)
        for mine, theirs in zip(net.weights(layer), exported.weights(layer)):
            assert np.array_equal(np.asarray(mine).view(np.uint32),
                                  np.asarray(theirs).view(np.uint32))
        assert np.array_equal(np.asarray(net.thresholds(layer)).view(np.uint32),
                              np.asarray(exported.thresholds(layer)).view(np.uint32))


def test_a_weights_file_too_short_raises_value_error(tmp_path):
    structure, weights = small4(tmp_path)
    data = weights.read_bytes()
    weights.write_bytes(data[:len(data) // 2])
    with pytest.raises(ValueError) as raised:
        vorlix.load(structure, weights)
    assert str(raised.value) == f"{weights}: too short for the network of {structure}"
    # The interpreter goes on, and a whole pair reads.
    again = tmp_path / "again"
    again.mkdir()
    structure, weights = small4(again)
    assert vorlix.load(structure, weights).layers == [2, 3, 2, 2]


def test_a_missing_file_raises_value_error(tmp_path):
    structure, _ = small4(tmp_path)
    with pytest.raises(ValueError) as raised:
        vorlix.load(structure, tmp_path / "absent.wts")
    assert str(raised.value).startswith(f"{tmp_path / 'absent.wts'}: ")

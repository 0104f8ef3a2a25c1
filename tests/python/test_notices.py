"""The engine's notices (a unit whose net input does not vary, fits that
meet a singular system) as RuntimeWarning from vorlix.analyse, in the
order and at the places the classic dialogue shows them, and as one
stderr line each from vorlix-prune."""
import os
import re
import subprocess
import warnings

import numpy as np
import pytest
import torch
from torch import nn

import vorlix
from conftest import from_build


@pytest.fixture
def dead_unit():
    return os.path.join(from_build("VORLIX_TEST_DATA"), "dead_unit")


def dialogue_notices(console, singular_unit):
    """The notices of the analysis in the dialogue's console: each "hidden
    unit N has var1 < 0", and each "Singular matrix." placed in the fits
    (before the table's heading) or in the table row whose line follows it,
    up to the save ("Last Operation"). The dialogue's pause names no unit:
    every singular fit is singular_unit's."""
    notices = []
    rows = 0
    in_table = False
    for line in console.splitlines():
        if line.startswith("Last Operation"):
            break
        low = re.fullmatch(r" hidden unit +(\d+) has var1 < 0", line)
        if low:
            notices.append(f"hidden unit {low.group(1)} has var1 < 0")
        elif line == "Singular matrix.":
            fit = (f"its straight-line fit for table row {rows + 1}" if in_table
                   else "its polynomial fits")
            notices.append(f"hidden unit {singular_unit} has a singular matrix in {fit}")
        elif line.strip() == "MSE        Nh1      Nh2     Nh":
            in_table = True
        elif in_table and re.fullmatch(r" +\.\d{7} +\d+ +\d+ +\d+", line):
            rows += 1
    return notices


def read_dat(path):
    """The patterns of a classic data file (Fortran's D exponents too)."""
    with open(path) as text:
        values = [[float(v.replace("D", "E")) for v in line.split()] for line in text]
    return np.array(values)


def test_notices_are_warnings_in_the_dialogues_order(dead_unit, tmp_path, vorlix_onnx):
    with open(os.path.join(dead_unit, "expected", "stdout")) as console:
        # Unit 2 is dead (no weights, no threshold): every fit that meets a
        # singular system is its own.
        expected = dialogue_notices(console.read(), singular_unit=2)
    # The dialogue's run: unit 2 dead, three singular fits, and one in rows
    # 1 to 4 and in the layer-removal row 6.
    assert expected[0] == "hidden unit 2 has var1 < 0" and len(expected) == 9
    model = tmp_path / "dead.onnx"
    subprocess.run([vorlix_onnx, "export", os.path.join(dead_unit, "dead.str"),
                    os.path.join(dead_unit, "dead.wts"), "-o", str(model)], check=True)
    data = read_dat(os.path.join(dead_unit, "dead.dat"))

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        analysis = vorlix.analyse(vorlix.load_onnx(model), data[:, :3], data[:, 3])
    assert [(w.category, str(w.message)) for w in caught] == [
        (RuntimeWarning, line) for line in expected]
    assert all(w.filename == __file__ for w in caught)
    assert analysis.notices == expected

    cli = subprocess.run([from_build("VORLIX_PRUNE_EXE"), os.path.join(dead_unit, "dead.str"),
                          "--weights", os.path.join(dead_unit, "dead.wts"), "--data",
                          os.path.join(dead_unit, "dead.dat"), "--keep", "1"],
                         capture_output=True, text=True, check=True)
    assert cli.stderr == "".join(f"vorlix-prune: {line}\n" for line in expected)


def test_a_unit_with_one_net_input_on_every_pattern_is_told():
    torch.manual_seed(2)
    module = nn.Sequential(nn.Linear(3, 5), nn.Sigmoid(), nn.Linear(5, 4), nn.Sigmoid(),
                           nn.Linear(4, 2))
    with torch.no_grad():
        # Weights large enough for every other unit's net input to vary.
        for linear in (module[0], module[2]):
            linear.weight.normal_(0, 3)
        module[2].weight[1].zero_()  # unit 2 of the second hidden layer: its threshold only
    x = np.random.default_rng(3).normal(size=(200, 3))
    y = np.random.default_rng(4).normal(size=(200, 2))
    with pytest.warns(RuntimeWarning, match=r"^hidden unit 7 has var1 < 0$"):
        analysis = vorlix.analyse(vorlix.from_torch(module), x, y)
    assert analysis.notices == ["hidden unit 7 has var1 < 0"]


def test_a_network_without_notices_warns_nothing():
    torch.manual_seed(5)
    module = nn.Sequential(nn.Linear(3, 6), nn.Sigmoid(), nn.Linear(6, 1))
    x = np.random.default_rng(6).normal(size=(300, 3))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        analysis = vorlix.analyse(vorlix.from_torch(module), x, x[:, 0])
    assert analysis.notices == []

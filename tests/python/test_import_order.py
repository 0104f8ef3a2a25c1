"""vorlix and PyTorch in one process, imported in either order: both use the
system's shared ONNX and protobuf libraries, so the ONNX message types are
registered once (a second copy aborts the process on import)."""
import subprocess
import sys

import pytest

USE_BOTH = """
m = torch.nn.Sequential(torch.nn.Linear(3, 4), torch.nn.Tanh(), torch.nn.Linear(4, 2))
torch.onnx.export(m.eval(), torch.zeros(1, 3), "model.onnx")
read, converted = vorlix.load_onnx("model.onnx"), vorlix.from_torch(m)
assert read.layers == converted.layers == [3, 4, 2]
assert (read.weights(2) == converted.weights(2)).all()
print("both work")
"""


@pytest.mark.parametrize("imports", ["import torch\nimport vorlix", "import vorlix\nimport torch"],
                         ids=["torch_first", "vorlix_first"])
def test_vorlix_and_torch_in_one_process(tmp_path, imports):
    run = subprocess.run([sys.executable, "-c", imports + USE_BOTH], cwd=tmp_path,
                         capture_output=True, text=True, timeout=240, check=False)
    assert (run.returncode, run.stdout) == (0, "both work\n"), run.stderr

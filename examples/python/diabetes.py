"""Train a 10-16-1 sigmoid network on scikit-learn's diabetes set in
PyTorch, analyse it with vorlix on a training/validation split, choose the
smallest network whose validation MSE is within 10 % of the original's,
and export it to PyTorch and to ONNX."""
import numpy as np
import torch
from sklearn.datasets import load_diabetes
from torch import nn

import vorlix

X, y = load_diabetes(return_X_y=True)
X = (X - X.mean(0)) / X.std(0)
y = (y - y.mean()) / y.std()
Xt, yt, Xv, yv = X[:350], y[:350], X[350:], y[350:]

torch.manual_seed(0)
model = nn.Sequential(nn.Linear(10, 16), nn.Sigmoid(), nn.Linear(16, 1))
optimiser = torch.optim.Adam(model.parameters(), lr=0.01)
inputs = torch.tensor(Xt, dtype=torch.float32)
targets = torch.tensor(yt, dtype=torch.float32).unsqueeze(1)
for _ in range(500):
    optimiser.zero_grad()
    nn.functional.mse_loss(model(inputs), targets).backward()
    optimiser.step()

analysis = vorlix.analyse(vorlix.from_torch(model), Xt, yt, validation=(Xv, yv))
for row in analysis.rows:
    print(row.nh, row.mse, row.validation_mse, row.parameters)
pruned = analysis.prune(max_increase=0.10, by="validation")
print(pruned, "of", analysis.original.parameters, "parameters")

small = pruned.to_torch()
with torch.no_grad():
    outputs = small(torch.tensor(Xv, dtype=torch.float32)).numpy()
print("largest difference from predict:", np.abs(outputs - pruned.predict(Xv)).max())
pruned.to_onnx("diabetes-pruned.onnx")

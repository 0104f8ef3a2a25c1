"""to_torch: a Network as a PyTorch module computing what it computes,
each layer a Linear over its source layers' outputs side by side (a pruned
network's layers are fed by every layer below them: the inputs reach the
outputs directly where hidden units were folded into them)."""


def to_torch(network):
    """An nn.Module (float32) computing `network`: each layer a Linear of the
    outputs of its source layers, a logistic sigmoid on the hidden layers,
    the output layer linear. Its outputs are those of network.predict within
    float32 rounding."""
    import warnings

    import torch
    from torch import nn

    class Module(nn.Module):
        """A network of vorlix: layer k a Linear over the outputs of the
        layers in sources[k-1] (0 the inputs), concatenated; a sigmoid after
        every layer but the last."""

        def __init__(self):
            super().__init__()
            count = len(network.layers) - 1
            self.sources = [network.sources(layer) for layer in range(1, count + 1)]
            self.linears = nn.ModuleList()
            for layer in range(1, count + 1):
                weight = torch.from_numpy(network.weights(layer).copy())
                with warnings.catch_warnings():
                    # A layer pruned to no units is a Linear of none.
                    warnings.filterwarnings("ignore", "Initializing zero-element tensors")
                    linear = nn.Linear(weight.shape[1], weight.shape[0])
                with torch.no_grad():
                    linear.weight.copy_(weight)
                    linear.bias.copy_(torch.from_numpy(network.thresholds(layer).copy()))
                self.linears.append(linear)

        def forward(self, x):
            values = [x]
            for n, linear in enumerate(self.linears):
                into = [values[s] for s in self.sources[n]]
                z = linear(into[0] if len(into) == 1 else torch.cat(into, dim=-1))
                values.append(z if n + 1 == len(self.linears) else torch.sigmoid(z))
            return values[-1]

    return Module().eval()

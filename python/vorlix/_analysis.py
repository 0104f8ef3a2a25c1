"""analyse, Analysis and PrunedNetwork: the pruning analysis on arrays, its
table, and a row of it chosen and folded into a network."""
import warnings

from . import _vorlix
from ._torch_module import to_torch


def analyse(network, X, y, validation=None, accuracy=False, threads=None):
    """Analyses `network` on the training patterns (X, y) and returns the
    pruning table as an Analysis.

    network     a vorlix.Network (load_onnx, load, from_torch)
    X           inputs, an array of shape (N, inputs)
    y           desired outputs, of shape (N, outputs), or (N,) for one output
    validation  None, or a pair (Xv, yv) of held-out patterns: every row is
                measured on them too (validation_mse)
    accuracy    also the share of right patterns of every row (the largest
                output at the target's largest; one output: the same side
                of 0.5 as the target)
    threads     at most this many threads; None for every CPU

    Arrays are float32, taken as they are, or float64, rounded to float32
    as vorlix-prune's data reader rounds them. Every figure is computed as
    vorlix-prune computes it, with the same bits for any thread count.

    The interpreter runs on while the analysis works (the GIL is let go):
    other threads go on, and analyses in two threads run at once. Ctrl-C
    stops it with KeyboardInterrupt. A network or data the analysis cannot
    take raises ValueError; a floating-point fault (an overflow, ...) raises
    FloatingPointError saying where it arose; memory running out raises
    MemoryError.

    What the engine notices on the way (a hidden unit whose net input hardly
    varies over the patterns: "hidden unit 3 has var1 < 0"; a hidden unit's
    fit meeting a singular system: "hidden unit 3 has a singular matrix in
    its polynomial fits", "hidden unit 3 has a singular matrix in its
    straight-line fit for table row 4") is raised as a RuntimeWarning once
    the analysis is done, one for each notice, in order; Analysis.notices
    keeps the lines.
    """
    table = _vorlix._analyse(network, X, y, validation, bool(accuracy), threads)
    for line in table.notices:
        warnings.warn(line, RuntimeWarning, stacklevel=2)
    return Analysis(table)


class Analysis:
    """The pruning table of an analysis (made by vorlix.analyse).

    original        the network as it came: layers, mse, validation_mse,
                    parameters, accuracy, validation_accuracy
    rows            the table's rows, the fewest kept units first, the last
                    every unit kept: nh1, nh2, nh, mse, validation_mse,
                    parameters, accuracy, validation_accuracy
    layer_removal   the MSE with one hidden layer taken out: layer, mse,
                    validation_mse
    notices         the engine's notices, one line each, in order (raised
                    as RuntimeWarning by analyse)
    inputs, outputs, patterns, validation_patterns   the counts

    MSE values are float32 values (as Python floats), those vorlix-prune
    prints and writes in its JSON; parameters count the values of the ONNX
    model of the row's pruned network. A figure not measured is None.
    """

    def __init__(self, table):
        self._table = table

    inputs = property(lambda self: self._table.inputs)
    outputs = property(lambda self: self._table.outputs)
    patterns = property(lambda self: self._table.patterns)
    validation_patterns = property(lambda self: self._table.validation_patterns)
    original = property(lambda self: self._table.original)
    rows = property(lambda self: self._table.rows)
    layer_removal = property(lambda self: self._table.layer_removal)
    notices = property(lambda self: self._table.notices)

    def to_json(self):
        """The table as the JSON text that vorlix-prune --json writes for the
        same network and data, with "chosen": null."""
        return self._table.to_json()

    def prune(self, max_mse=None, max_increase=None, keep=None, by="training"):
        """The network of a row of the table, chosen by exactly one rule:

        max_mse=X       the first row whose MSE is at most X
        max_increase=S  the same with X = the original's MSE x (1 + S):
                        0.10 allows 10 % more
        keep=N          the first row with at least N hidden units kept
        by              "training" or "validation": the MSE judged

        When no row meets the limit, the last row (every unit kept) is
        chosen, with a warning. Returns a PrunedNetwork: the network
        pruned to that row and folded as vorlix-prune -o folds it.
        """
        folded, row, limit, met = self._table.prune(max_mse, max_increase, keep, by)
        chosen = self.rows[row]
        if not met:
            judged = "validation MSE" if by == "validation" else "MSE"
            warnings.warn(f"no row has a {judged} of at most {limit:.9g}; the last row, every "
                          "unit kept, is chosen", stacklevel=2)
        if chosen.parameters > self.original.parameters:
            warnings.warn(f"the pruned network has {chosen.parameters} parameters, more than "
                          f"the original's {self.original.parameters}", stacklevel=2)
        return PrunedNetwork(folded, row, chosen)

    def __repr__(self):
        return (f"<vorlix.Analysis layers {self.original.layers}, {self.patterns} patterns, "
                f"{len(self.rows)} rows>")


class PrunedNetwork:
    """A network pruned to a row of the table and folded (Analysis.prune).

    nh1, nh2     the hidden units kept in each layer (nh2 0 for one layer)
    row          its index in Analysis.rows
    parameters   the values of its ONNX model (to_onnx)
    mse, validation_mse   the row's
    network      the vorlix.Network itself
    """

    def __init__(self, network, row, chosen):
        self.network = network
        self.row = row
        self.nh1 = chosen.nh1
        self.nh2 = chosen.nh2
        self.parameters = chosen.parameters
        self.mse = chosen.mse
        self.validation_mse = chosen.validation_mse

    def predict(self, X):
        """The outputs for the inputs X (N, inputs) as a float32 array
        (N, outputs): the bits the engine computes for the row."""
        return self.network.predict(X)

    def to_onnx(self, path):
        """Writes the ONNX model that vorlix-prune -o writes for this row: the
        source model's input and output names, no block of all-zero weights."""
        self.network.to_onnx(path)

    def save(self, structure, weights):
        """Writes the structure file and the weights file (the bytes of the
        classic dialogue's save of this row; layers of up to 40 units)."""
        self.network.save(structure, weights)

    def to_torch(self):
        """An nn.Module computing this network in PyTorch (float32), the
        inputs feeding the outputs directly where the fold needs it."""
        return to_torch(self.network)

    def __repr__(self):
        return (f"<vorlix.PrunedNetwork row {self.row}, nh1 {self.nh1}, nh2 {self.nh2}, "
                f"{self.parameters} parameters>")

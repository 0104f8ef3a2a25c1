#!/usr/bin/env python3
"""Writes tests/data/onnx/expected/tanh.str and tanh.wts: the sigmoid network
that the tanh export tests/data/onnx/tanh.onnx becomes.

Plain Python, apart from the reference model: the initializers are taken out
of the model's protobuf bytes here, and each tanh layer made a sigmoid layer
by tanh(x) = 2 sigmoid(2x) - 1: its weights and thresholds doubled, the
weights out of it doubled, and the sum of the original weights out of it
(binary64, in unit order) subtracted from the threshold they feed, rounded
once to binary32. The model is x -> a (Gemm, transB 1) -> Tanh -> b -> Tanh
-> c -> y, each layer fed by the one below.
    python3 tests/tools/onnx/make_tanh_expected.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "data", "onnx")
sys.path.insert(0, os.path.join(HERE, "..", "..", "reference"))
from vorlix_ref import f32, freeform_records, unformatted_bytes  # noqa: E402


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def fields(data):
    """(field number, wire type, value) of each field of a message; a
    length-delimited value as bytes."""
    at = 0
    while at < len(data):
        tag, at = varint(data, at)
        kind = tag & 7
        if kind == 0:
            value, at = varint(data, at)
        elif kind == 1:
            value, at = data[at:at + 8], at + 8
        elif kind == 5:
            value, at = data[at:at + 4], at + 4
        elif kind == 2:
            length, at = varint(data, at)
            value, at = data[at:at + length], at + length
        else:
            raise ValueError("wire type %d" % kind)
        yield tag >> 3, kind, value


def initializers(model):
    """name -> (dims, float values) of the graph's initializers (ModelProto
    field 7 the graph, GraphProto field 5 its initializers; TensorProto
    dims 1, float_data 4, name 8, raw_data 9)."""
    graph = next(v for f, _, v in fields(model) if f == 7)
    tensors = {}
    for f, _, tensor in fields(graph):
        if f != 5:
            continue
        dims, values, name = [], [], None
        for tf, kind, v in fields(tensor):
            if tf == 1:
                if kind == 2:
                    at = 0
                    while at < len(v):
                        d, at = varint(v, at)
                        dims.append(d)
                else:
                    dims.append(v)
            elif tf == 8:
                name = v.decode()
            elif tf == 9:
                values = [x for (x,) in struct.iter_unpack("<f", v)]
            elif tf == 4:
                values = [x for (x,) in struct.iter_unpack("<f", v)] if kind == 2 else [
                    struct.unpack("<f", v)[0]]
        tensors[name] = (dims, values)
    return tensors


def rows(dims, values):
    return [values[i * dims[1]:(i + 1) * dims[1]] for i in range(dims[0])]


def main():
    with open(os.path.join(OUT, "tanh.onnx"), "rb") as f:
        tensors = initializers(f.read())
    layers = [(rows(*tensors[n + ".weight"]), tensors[n + ".bias"][1]) for n in "abc"]
    tanh = [True, True, False]  # a and b are tanh layers, c linear
    weights, thresholds = [], []
    for k, (w, th) in enumerate(layers):
        from_tanh = k > 0 and tanh[k - 1]
        scale = (2.0 if tanh[k] else 1.0) * (2.0 if from_tanh else 1.0)
        weights.append([[f32(v * scale) for v in row] for row in w])
        new_th = []
        for i, t in enumerate(th):
            value = t
            if from_tanh:
                total = 0.0
                for v in w[i]:
                    total += v
                value = t - total
            if tanh[k]:
                value *= 2.0
            new_th.append(f32(value))
        thresholds.append(new_th)
    nu = [len(layers[0][0][0])] + [len(w) for w, _ in layers]
    nl = len(nu)
    lines = [freeform_records([nl]), freeform_records(nu), freeform_records(list(range(1, nl)))]
    text = "".join(r + "\r\n" for recs in lines for r in recs)
    records = [struct.pack("<f", v) for w in weights for row in w for v in row]
    records += [struct.pack("<f", v) for th in thresholds for v in th]
    with open(os.path.join(OUT, "expected", "tanh.str"), "w", newline="") as f:
        f.write(text)
    with open(os.path.join(OUT, "expected", "tanh.wts"), "wb") as f:
        f.write(unformatted_bytes(records))


if __name__ == "__main__":
    main()

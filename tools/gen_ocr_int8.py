"""Makes the 8-bit forms of the text detector and recogniser
(ocr/models/detector_int8.onnx, recogniser_int8.onnx) from the float ones that
tools/gen_ocr_models.py writes and committed tables of activation ranges
(ocr/models/detector_ranges.tsv, recogniser_ranges.tsv).

Usage (python3-onnx):
  python3 tools/gen_ocr_int8.py probe FLOAT_MODEL OUT_MODEL
      the float model with every tensor whose range the 8-bit form needs made
      an output of its own, for tw-ocr-calibrate to measure
  python3 tools/gen_ocr_int8.py [FLOAT_MODEL RANGES OUT_MODEL]
      the 8-bit form of one model (without arguments: of both committed
      ones), a pure function of the float model and the ranges table:
      running it again gives the same bytes

Every convolution, and every matrix product with constant weights, reads its
input through a quantise/dequantise pair (unsigned 8 bits over the measured
range, which always holds zero), reads its weights as signed 8-bit values per
output channel dequantised, its bias as 32-bit integers at the scale of input
times weight, and writes its output through a pair of its own. ONNX Runtime
fuses each such group into one integer operator. Weights use at most 7 bits
(-64..64): the AVX2 kernels multiply unsigned by signed bytes and add pairs in
16 bits, which 255 * 64 * 2 cannot overflow but 255 * 127 * 2 can. Everything
else stays in float.

The per-channel scales need the operator set of ONNX 13; the float models use
9 and 11, so Slice and Squeeze move their constant attributes to inputs and
the set is raised (the recogniser's Softmax nodes take the last axis, where 9
and 13 agree; any other is refused).
"""

import hashlib
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from gen_ocr_models import topological_sort

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODELS = os.path.join(ROOT, "ocr", "models")
COMMITTED = ("detector", "recogniser")
WEIGHT_LIMIT = 64


def fail(message):
    raise SystemExit(f"gen_ocr_int8: {message}")


def constants(graph):
    out = {}
    for n in graph.node:
        if n.op_type == "Constant":
            out[n.output[0]] = numpy_helper.to_array(n.attribute[0].t)
    for t in graph.initializer:
        out[t.name] = numpy_helper.to_array(t)
    return out


def quantised_nodes(graph):
    """The nodes the 8-bit form quantises, in graph order: convolutions with
    constant weights, and matrix products whose second operand is a constant
    matrix. Each as (node, input, output)."""
    consts = constants(graph)
    out = []
    for n in graph.node:
        if n.op_type == "Conv" and n.input[1] in consts and (len(n.input) < 3 or not n.input[2] or n.input[2] in consts):
            out.append((n, n.input[0], n.output[0]))
        elif n.op_type == "MatMul" and n.input[1] in consts and consts[n.input[1]].ndim == 2 \
                and n.input[0] not in consts:
            out.append((n, n.input[0], n.output[0]))
    return out


def measured_tensors(graph):
    """The tensors whose ranges the 8-bit form needs, sorted."""
    names = set()
    for _, x, y in quantised_nodes(graph):
        names.update((x, y))
    return sorted(names)


def probe(src, dst):
    model = onnx.load(src)
    have = {o.name for o in model.graph.output}
    for name in measured_tensors(model.graph):
        if name not in have:
            model.graph.output.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, None))
    with open(dst, "wb") as f:
        f.write(model.SerializeToString(deterministic=True))
    print(f"{dst}: {len(model.graph.output) - len(have)} tensors made outputs")


def read_ranges(path):
    ranges = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                fail(f"{path}: a line is not name, low, high: {line!r}")
            ranges[parts[0]] = (float(parts[1]), float(parts[2]))
    return ranges


def activation_params(low, high):
    """Scale and zero point of an unsigned 8-bit tensor over [low, high],
    widened to hold zero (padding and ReLU outputs must come back exact)."""
    low, high = min(low, 0.0), max(high, 0.0)
    scale = (high - low) / 255.0
    if scale <= 0:
        scale = 1.0
    zero = int(np.clip(np.round(-low / scale), 0, 255))
    return np.float32(scale), np.uint8(zero)


def raise_opset(model):
    """Operator set 9 to 13 for the operators this model holds."""
    version = next((o.version for o in model.opset_import if o.domain in ("", "ai.onnx")), None)
    if version is None or version > 13:
        fail(f"unexpected operator set {version}")
    g = model.graph
    extra = []
    for n in g.node:
        attrs = {a.name: helper.get_attribute_value(a) for a in n.attribute}
        if n.op_type == "Slice" and version < 10:
            starts, ends = attrs["starts"], attrs["ends"]
            axes = attrs.get("axes", list(range(len(starts))))
            names = []
            for key, values in (("starts", starts), ("ends", ends), ("axes", axes)):
                name = f"{n.output[0]}.{key}"
                extra.append(numpy_helper.from_array(np.array(values, dtype=np.int64), name))
                names.append(name)
            del n.input[1:]
            n.input.extend(names)
            del n.attribute[:]
        elif n.op_type == "Squeeze" and version < 13 and "axes" in attrs:
            name = f"{n.output[0]}.axes"
            extra.append(numpy_helper.from_array(np.array(attrs["axes"], dtype=np.int64), name))
            n.input.append(name)
            del n.attribute[:]
        elif n.op_type in ("Unsqueeze", "Split", "ReduceSum", "Pad", "Upsample", "Clip", "TopK") or \
                (n.op_type == "Resize" and version < 11):
            fail(f"{n.op_type} is not converted to operator set 13")
        elif n.op_type == "Softmax" and version < 13:
            # Before 13 a softmax flattens everything from its axis on; the
            # same as 13's only when the axis is the last one.
            if attrs.get("axis", 1) not in (-1, 2, 3):
                fail("a softmax whose axis may not be the last")
    g.initializer.extend(extra)
    for o in model.opset_import:
        if o.domain in ("", "ai.onnx"):
            o.version = 13


def quantise(src, ranges_path, dst):
    with open(src, "rb") as f:
        raw = f.read()
    with open(ranges_path, "rb") as f:
        table_raw = f.read()
    model = onnx.load_from_string(raw)
    ranges = read_ranges(ranges_path)
    g = model.graph
    nodes = quantised_nodes(g)
    missing = [t for t in measured_tensors(g) if t not in ranges]
    if missing:
        fail(f"{ranges_path} has no range for {len(missing)} tensors, the first {missing[0]}: measure again")
    consts = constants(g)
    raise_opset(model)

    added = []      # nodes in the order they are made
    inits = []
    dequantised = {}  # float tensor -> its name after a quantise/dequantise pair

    def param(name, array):
        inits.append(numpy_helper.from_array(array, name))
        return name

    def pair(tensor):
        if tensor in dequantised:
            return dequantised[tensor]
        scale, zero = activation_params(*ranges[tensor])
        s = param(f"{tensor}.scale", np.array(scale, dtype=np.float32))
        z = param(f"{tensor}.zero", np.array(zero, dtype=np.uint8))
        q, dq = f"{tensor}.q", f"{tensor}.dq"
        added.append(helper.make_node("QuantizeLinear", [tensor, s, z], [q], name=f"{tensor}.quantise"))
        added.append(helper.make_node("DequantizeLinear", [q, s, z], [dq], name=f"{tensor}.dequantise"))
        dequantised[tensor] = dq
        return dq

    renamed_outputs = {}
    for node, x, y in nodes:
        x_scale, _ = activation_params(*ranges[x])
        w = consts[node.input[1]].astype(np.float64)
        axis = 0 if node.op_type == "Conv" else 1
        reduce_axes = tuple(a for a in range(w.ndim) if a != axis)
        peak = np.max(np.abs(w), axis=reduce_axes)
        w_scale = np.where(peak > 0, peak / WEIGHT_LIMIT, 1.0)
        if node.op_type == "Conv" and len(node.input) > 2 and node.input[2]:
            # A channel of near-zero weights under a large bias would need a
            # bias past 32 bits at the scale of input times weight: its weight
            # scale grows until the bias fits (its weights are tiny anyway).
            b = np.abs(consts[node.input[2]].astype(np.float64))
            w_scale = np.maximum(w_scale, b / (np.float64(x_scale) * (2**31 - 1) / 2))
        w_scale = w_scale.astype(np.float32)
        shape = [1] * w.ndim
        shape[axis] = -1
        w_q = np.clip(np.round(w / w_scale.reshape(shape)), -WEIGHT_LIMIT, WEIGHT_LIMIT).astype(np.int8)
        base = node.name or y
        wq = param(f"{base}.w.q", w_q)
        ws = param(f"{base}.w.scale", w_scale)
        wz = param(f"{base}.w.zero", np.zeros(w_scale.shape, dtype=np.int8))
        wdq = f"{base}.w.dq"
        added.append(helper.make_node("DequantizeLinear", [wq, ws, wz], [wdq], name=f"{base}.w.dequantise", axis=axis))
        inputs = [pair(x), wdq]
        if node.op_type == "Conv" and len(node.input) > 2 and node.input[2]:
            b = consts[node.input[2]].astype(np.float64)
            b_scale = (np.float64(x_scale) * w_scale.astype(np.float64)).astype(np.float32)
            b_q = np.round(b / b_scale.astype(np.float64)).astype(np.int64)
            if np.any(np.abs(b_q) > 2**31 - 1):
                fail(f"the bias of {base} does not fit 32 bits")
            bq = param(f"{base}.b.q", b_q.astype(np.int32))
            bs = param(f"{base}.b.scale", b_scale)
            bz = param(f"{base}.b.zero", np.zeros(b_scale.shape, dtype=np.int32))
            bdq = f"{base}.b.dq"
            added.append(helper.make_node("DequantizeLinear", [bq, bs, bz], [bdq], name=f"{base}.b.dequantise", axis=0))
            inputs.append(bdq)
        del node.input[:]
        node.input.extend(inputs)
        # The node now writes a float tensor of its own; its readers get the
        # quantised and dequantised one under the old name's place.
        raw_out = f"{y}.float"
        node.output[0] = raw_out
        renamed_outputs[y] = raw_out
        ranges[raw_out] = ranges[y]

    for y, raw_out in renamed_outputs.items():
        dq = pair(raw_out)
        for n in list(g.node) + added:
            for i, name in enumerate(n.input):
                if name == y:
                    n.input[i] = dq
        for o in g.output:
            if o.name == y:
                fail(f"{y} is an output of the model")

    g.node.extend(added)
    g.initializer.extend(inits)
    # The float weights no node reads any more.
    read = {i for n in g.node for i in n.input}
    keep = [n for n in g.node if n.op_type != "Constant" or n.output[0] in read]
    del g.node[:]
    g.node.extend(keep)
    topological_sort(g)
    onnx.checker.check_model(model)
    model.doc_string = (f"Generated by tools/gen_ocr_int8.py from {os.path.basename(src)} "
                        f"(sha256 {hashlib.sha256(raw).hexdigest()}) and {os.path.basename(ranges_path)} "
                        f"(sha256 {hashlib.sha256(table_raw).hexdigest()})")
    with open(dst, "wb") as f:
        f.write(model.SerializeToString(deterministic=True))
    print(f"{dst}: {len(nodes)} operators quantised")


def main():
    args = sys.argv[1:]
    if args and args[0] == "probe":
        if len(args) != 3:
            fail("usage: gen_ocr_int8.py probe FLOAT_MODEL OUT_MODEL")
        if not os.path.isfile(args[1]):
            fail(f"{args[1]} is missing")
        probe(args[1], args[2])
        return
    if args and len(args) != 3:
        fail("usage: gen_ocr_int8.py [FLOAT_MODEL RANGES OUT_MODEL]")
    jobs = [tuple(args)] if args else [(os.path.join(MODELS, f"{m}.onnx"), os.path.join(MODELS, f"{m}_ranges.tsv"),
                                         os.path.join(MODELS, f"{m}_int8.onnx")) for m in COMMITTED]
    for src, table, _ in jobs:
        for path in (src, table):
            if not os.path.isfile(path):
                fail(f"{path} is missing")
    for src, table, dst in jobs:
        quantise(src, table, dst)


if __name__ == "__main__":
    main()

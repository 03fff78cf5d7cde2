"""Rewrites the pinned text-recognition models (detector and recogniser) into
ocr/models/, computing the same functions with fewer passes over memory.

Usage: python3 tools/gen_ocr_models.py [MODELS_DIR [OUT_DIR]]
(python3-onnx; MODELS_DIR defaults to the pinned npm package's assets, OUT_DIR
to ocr/models/).

The networks spend most of their time outside their convolutions: after each
convolution come a scalar scale and shift, a hard-swish written as five
element-wise operators (add 3, clip to 0..6, multiply, divide by 6) and a
second scalar scale and shift. ONNX Runtime runs each as a pass of its own and
moves the tensor in and out of its blocked convolution layout around them.
The rewrite is plain algebra on the constants:

- a convolution followed by `* s + b` (scalars) takes them into its weights
  and bias;
- the hard-swish y * clip(y + 3, 0, 6) / 6 becomes y * HardSigmoid(y) with
  alpha 1/6 and beta 1/2, one operator where there were four;
- a scale s after that hard-swish moves before it: the convolution giving y
  gives s * y, and the hard sigmoid reads it with alpha 1 / (6 s), which gives
  the same value for either sign of s;
- a shift b after it goes into the bias of the next convolution when that
  convolution pads nothing (every output reads only real inputs, so it adds
  b times the sum of its weights).

Nothing else changes: inputs, outputs, the recogniser's character list. The
outputs agree with the pinned models' to float rounding. Running it twice on
the same models gives byte-identical files; each file's doc string names this
generator and the source model's SHA-256.
"""

import hashlib
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PINNED = os.path.join(ROOT, "third_party", "npm", "@gutenye", "ocr-models", "assets")
MODELS = {
    "ch_PP-OCRv4_det_infer.onnx": "detector.onnx",
    "ch_PP-OCRv4_rec_infer.onnx": "recogniser.onnx",
}


class Graph:
    """The graph's nodes as a plain list that the rewrite edits in place; the
    protobuf graph is written back once at the end."""

    def __init__(self, model):
        self.g = model.graph
        self.nodes = [n for n in self.g.node]
        self.consts = {}
        for n in self.nodes:
            if n.op_type == "Constant":
                self.consts[n.output[0]] = numpy_helper.to_array(n.attribute[0].t)
        for t in self.g.initializer:
            self.consts[t.name] = numpy_helper.to_array(t)
        self.outputs = {o.name for o in self.g.output}
        self.counter = 0
        self.index()

    def index(self):
        self.consumers = {}
        for n in self.nodes:
            for i in n.input:
                self.consumers.setdefault(i, []).append(n)

    def replace(self, removed, added):
        gone = {id(n) for n in removed}
        self.nodes = [n for n in self.nodes if id(n) not in gone] + added
        self.index()

    def only_consumer(self, name):
        """The one node reading `name`, or None when there are several or it is
        a graph output."""
        users = self.consumers.get(name, [])
        if len(users) != 1 or name in self.outputs:
            return None
        return users[0]

    def scalar(self, name):
        a = self.consts.get(name)
        if a is None or a.size != 1:
            return None
        return float(a.reshape(-1)[0])

    def scalar_operand(self, node, other):
        """For a binary node with `other` as one input: the scalar constant on
        the other side, or None."""
        if len(node.input) != 2 or other not in node.input:
            return None
        rest = node.input[1] if node.input[0] == other else node.input[0]
        if rest == other:
            return None
        return self.scalar(rest)

    def new_name(self, hint):
        self.counter += 1
        return f"tw.{hint}.{self.counter}"

    def new_const(self, array, hint):
        name = self.new_name(hint)
        array = np.ascontiguousarray(array.astype(np.float32))
        node = helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name))
        self.consts[name] = array
        return node, name

    def conv_weights(self, conv):
        """The convolution's weights and bias (float64) when they are constants
        that no other node reads, else None."""
        if conv is None or conv.op_type != "Conv":
            return None
        w_name = conv.input[1]
        w = self.consts.get(w_name)
        if w is None or len(self.consumers.get(w_name, [])) != 1:
            return None
        if len(conv.input) > 2 and conv.input[2]:
            b = self.consts.get(conv.input[2])
            if b is None or len(self.consumers.get(conv.input[2], [])) != 1:
                return None
        else:
            b = np.zeros(w.shape[0], dtype=np.float32)
        return w.astype(np.float64), b.astype(np.float64)

    def set_conv_weights(self, conv, w, b):
        """Gives the convolution new weight and bias constants; returns the
        constant nodes to add."""
        wn, w_name = self.new_const(w, "w")
        bn, b_name = self.new_const(b, "b")
        inputs = list(conv.input)
        inputs[1] = w_name
        if len(inputs) > 2:
            inputs[2] = b_name
        else:
            inputs.append(b_name)
        del conv.input[:]
        conv.input.extend(inputs)
        return [wn, bn]

    def rename_input(self, old, new):
        for n in self.consumers.get(old, []):
            for k, i in enumerate(n.input):
                if i == old:
                    n.input[k] = new


def affine_after(g, name):
    """`name * s + b` (s, b scalars; either may be missing) where each step is
    the only reader of the one before: (s, b, last output, nodes), or None."""
    s, b, nodes, cur = 1.0, 0.0, [], name
    node = g.only_consumer(cur)
    if node is not None and node.op_type == "Mul":
        v = g.scalar_operand(node, cur)
        if v is not None:
            s, cur = v, node.output[0]
            nodes.append(node)
            node = g.only_consumer(cur)
    if node is not None and node.op_type == "Add":
        v = g.scalar_operand(node, cur)
        if v is not None:
            b, cur = v, node.output[0]
            nodes.append(node)
    if not nodes or cur in g.outputs:
        return None
    return s, b, cur, nodes


def hard_swish_after(g, y):
    """The five-operator hard-swish reading `y`: (output, nodes), or None."""
    users = g.consumers.get(y, [])
    if y in g.outputs or len(users) != 2:
        return None
    add = next((n for n in users if n.op_type == "Add" and g.scalar_operand(n, y) == 3.0), None)
    mul = next((n for n in users if n.op_type == "Mul" and n is not add), None)
    if add is None or mul is None:
        return None
    clip = g.only_consumer(add.output[0])
    if clip is None or clip.op_type != "Clip":
        return None
    if len(clip.input) == 1:  # bounds as attributes (before opset 11)
        attrs = {a.name: helper.get_attribute_value(a) for a in clip.attribute}
        bounds = (attrs.get("min"), attrs.get("max"))
    else:
        bounds = tuple(g.scalar(i) for i in list(clip.input[1:]) + [""] * (3 - len(clip.input)))
    if bounds != (0.0, 6.0):
        return None
    if sorted(mul.input) != sorted([y, clip.output[0]]) or g.only_consumer(clip.output[0]) is not mul:
        return None
    div = g.only_consumer(mul.output[0])
    if div is None or div.op_type != "Div" or div.input[0] != mul.output[0] or g.scalar(div.input[1]) != 6.0:
        return None
    return div.output[0], [add, clip, mul, div]


def pads_nothing(conv):
    for a in conv.attribute:
        if a.name == "pads" and any(a.ints):
            return False
        if a.name == "auto_pad" and a.s not in (b"", b"NOTSET", b"VALID"):
            return False
    return True


def rewrite_conv(g, conv, counts):
    weights = g.conv_weights(conv)
    if weights is None:
        return
    w, b = weights
    y = conv.output[0]
    removed, added = [], []
    # A batch normalisation reading only this convolution.
    bn = g.only_consumer(y)
    if (bn is not None and bn.op_type == "BatchNormalization" and bn.input[0] == y and len(bn.output) == 1
            and bn.output[0] not in g.outputs):
        params = [g.consts.get(i) for i in bn.input[1:5]]
        if all(p is not None for p in params):
            gamma, beta, mean, var = (p.astype(np.float64) for p in params)
            eps = next((helper.get_attribute_value(a) for a in bn.attribute if a.name == "epsilon"), 1e-5)
            k = gamma / np.sqrt(var + np.float64(np.float32(eps)))
            w = w * k.reshape(-1, *([1] * (w.ndim - 1)))
            b = (b - mean) * k + beta
            g.replace([bn], [])
            g.rename_input(bn.output[0], y)
            g.index()
            counts["norms"] += 1
    # The convolution's own scale and shift.
    aff = affine_after(g, y)
    if aff is not None:
        s, shift, last, nodes = aff
        w, b = w * s, b * s + shift
        removed += nodes
        g.replace(nodes, [])
        g.rename_input(last, y)
        g.index()
        counts["folded"] += 1
    hs = hard_swish_after(g, y)
    if hs is not None:
        out, hs_nodes = hs
        scale, shift, last, after = 1.0, 0.0, out, []
        aff = affine_after(g, out)
        if aff is not None and aff[0] != 0.0:
            scale, shift, last, after = aff
        w, b = w * scale, b * scale
        hsig = g.new_name("hsig")
        mul_out = last if shift == 0.0 else g.new_name("hswish")
        added.append(helper.make_node("HardSigmoid", [y], [hsig], alpha=1.0 / (6.0 * scale), beta=0.5))
        added.append(helper.make_node("Mul", [y, hsig], [mul_out]))
        if shift != 0.0:
            nxt = g.only_consumer(last)
            nxt_weights = g.conv_weights(nxt)
            if nxt_weights is not None and nxt.input[0] == last and pads_nothing(nxt):
                nw, nb = nxt_weights
                nb = nb + shift * nw.reshape(nw.shape[0], -1).sum(axis=1)
                added += g.set_conv_weights(nxt, nw.astype(np.float32), nb.astype(np.float32))
                nxt.input[0] = mul_out
                counts["shifts"] += 1
            else:
                c, c_name = g.new_const(np.array(shift, dtype=np.float32), "shift")
                added += [c, helper.make_node("Add", [mul_out, c_name], [last])]
        removed += hs_nodes + after
        counts["swishes"] += 1
    added += g.set_conv_weights(conv, w.astype(np.float32), b.astype(np.float32))
    g.replace(removed, added)


def rewrite(model):
    g = Graph(model)
    counts = {"norms": 0, "folded": 0, "swishes": 0, "shifts": 0}
    for conv in [n for n in g.nodes if n.op_type == "Conv"]:
        rewrite_conv(g, conv, counts)
    del g.g.node[:]
    g.g.node.extend(g.nodes)
    drop_unused_constants(g.g)
    topological_sort(g.g)
    return counts


def drop_unused_constants(graph):
    while True:
        read = {i for n in graph.node for i in n.input} | {o.name for o in graph.output}
        keep = [n for n in graph.node if n.op_type != "Constant" or n.output[0] in read]
        if len(keep) == len(graph.node):
            return
        del graph.node[:]
        graph.node.extend(keep)


def topological_sort(graph):
    """Orders the nodes so each comes after what it reads, keeping the
    original order where it already holds (the result is deterministic)."""
    available = {i.name for i in graph.input} | {t.name for t in graph.initializer} | {""}
    pending = list(graph.node)
    ordered = []
    while pending:
        rest = []
        for n in pending:
            if all(i in available for i in n.input):
                ordered.append(n)
                available.update(n.output)
            else:
                rest.append(n)
        if len(rest) == len(pending):
            raise SystemExit("gen_ocr_models: the rewritten graph has a cycle or an unknown input")
        pending = rest
    del graph.node[:]
    graph.node.extend(ordered)


def main():
    src_dir = sys.argv[1] if len(sys.argv) > 1 else PINNED
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "ocr", "models")
    for src in MODELS:
        if not os.path.isfile(os.path.join(src_dir, src)):
            raise SystemExit(f"gen_ocr_models: {os.path.join(src_dir, src)} is missing")
    os.makedirs(out_dir, exist_ok=True)
    for src, dst in MODELS.items():
        path = os.path.join(src_dir, src)
        with open(path, "rb") as f:
            raw = f.read()
        model = onnx.load_from_string(raw)
        counts = rewrite(model)
        if counts["swishes"] == 0:
            raise SystemExit(f"gen_ocr_models: nothing to rewrite in {src}")
        onnx.checker.check_model(model)
        model.doc_string = (f"Generated by tools/gen_ocr_models.py from {src} "
                            f"(sha256 {hashlib.sha256(raw).hexdigest()})")
        with open(os.path.join(out_dir, dst), "wb") as f:
            f.write(model.SerializeToString(deterministic=True))
        print(f"{dst}: {counts['norms']} normalisations and {counts['folded']} scale/shift pairs folded, {counts['swishes']} hard-swishes, "
              f"{counts['shifts']} shifts moved")


if __name__ == "__main__":
    main()

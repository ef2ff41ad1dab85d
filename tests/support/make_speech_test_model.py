#!/usr/bin/python3
"""Writes the tiny speech model the speech tests import.

usage: make_speech_test_model.py <folder> [tdnn|garbage]

tdnn: a TDNN-CTC model over x[N, T, 23] (log-mel filter bank frames). One
MatMul scores "A" by the frame's mean energy, a bias makes the blank win in
quiet frames and keeps "B" out, and a LogSoftmax over <blk>, A, B gives the
CTC log-probabilities. Metadata: model_type "tdnn", vocab_size 3.
garbage: files with the right names and junk inside.
"""
import os
import sys

folder = sys.argv[1]
kind = sys.argv[2] if len(sys.argv) > 2 else "tdnn"
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "tokens.txt"), "w") as f:
    f.write("<blk> 0\nA 1\nB 2\n")

if kind == "garbage":
    with open(os.path.join(folder, "model.onnx"), "wb") as f:
        f.write(b"\x08\x07not a model at all" * 64)
    sys.exit(0)

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

dims = 23
weights = np.zeros((dims, 3), dtype=np.float32)
weights[:, 1] = 1.0 / dims  # "A": mean log energy of the frame
bias = np.array([0.0, 0.0, -100.0], dtype=np.float32)  # blank wins below 0

graph = helper.make_graph(
    [
        helper.make_node("MatMul", ["x", "w"], ["scores"]),
        helper.make_node("Add", ["scores", "b"], ["logits"]),
        helper.make_node("LogSoftmax", ["logits"], ["log_probs"], axis=-1),
    ],
    "tdnn",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", dims])],
    [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, ["N", "T", 3])],
    [numpy_helper.from_array(weights, "w"), numpy_helper.from_array(bias, "b")],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
for key, value in (("model_type", "tdnn"), ("vocab_size", "3")):
    entry = model.metadata_props.add()
    entry.key = key
    entry.value = value
onnx.checker.check_model(model)
onnx.save(model, os.path.join(folder, "model.onnx"))

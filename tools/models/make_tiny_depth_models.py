#!/usr/bin/env python3
"""Writes tiny ONNX models with the depth model's contract (input 1 x 3 x H x W floats, output a
depth map whose last two dimensions are rows and columns) and its broken variants, one folder
each, every folder holding depth_anything_v2_small.onnx:

valid/      output 1 x H x W: the mean of the three normalised colour planes, so a map follows the
            tensor's size (252 x 196 for a 640 x 480 frame) and its values follow the picture.
wrong_rank/ the same values flattened to one dimension (refused as "depth_shape").
oversized/  the map tiled twice across (H x 2W values, above 72,900 for any frame side of 252).

usage: make_tiny_depth_models.py OUTPUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
MODEL = "depth_anything_v2_small.onnx"


def const_i64(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.int64), name))


def build(tail_nodes, output_shape):
    pixels = helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, "height", "width"])
    depth = helper.make_tensor_value_info("predicted_depth", TensorProto.FLOAT, output_shape)
    nodes = [helper.make_node("ReduceMean", ["pixel_values"], ["mean"], axes=[1], keepdims=0)] + tail_nodes
    graph = helper.make_graph(nodes, "tiny_depth", [pixels], [depth])
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="orvane-tiny")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def save(model, folder):
    os.makedirs(folder, exist_ok=True)
    onnx.save(model, os.path.join(folder, MODEL))


def main():
    out = sys.argv[1]
    save(build([helper.make_node("Identity", ["mean"], ["predicted_depth"])], [1, "height", "width"]),
         os.path.join(out, "valid"))
    save(build([const_i64("flat", [-1]), helper.make_node("Reshape", ["mean", "flat"], ["predicted_depth"])],
               ["count"]), os.path.join(out, "wrong_rank"))
    save(build([const_i64("twice", [1, 1, 2]), helper.make_node("Tile", ["mean", "twice"], ["predicted_depth"])],
               [1, "height", "wide"]), os.path.join(out, "oversized"))
    with open(os.path.join(out, "stamp"), "w") as stamp:
        stamp.write("ok\n")


if __name__ == "__main__":
    main()

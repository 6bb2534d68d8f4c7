#!/usr/bin/env python3
"""Writes tiny ONNX models with the multi-person body models' contracts, for tests and benchmarks:
the single-person pose detector and landmark model of make_tiny_body_models.py, and a person-box
model "yolox_s.onnx":

yolox_s.onnx   input "images" [1, 3, S, S], output "output" [1, N, 85] over the strides 8, 16, 32;
               every cell scores 0 except the first stride-32 cell, whose objectness and person
               probability are the mean of the input / 255 (a white picture: one box, 160 x 160
               model pixels wide at the model's (16, 16) corner cell centre; a black one: none).

Variants (one folder each, a full set where one model differs): "yolox_320" (S = 320),
"yolox_dynamic" (a free input side), "yolox_nonsquare" (320 x 416), "yolox_five" (5 values per
cell), "no_yolox" (file missing), "lmk_shape" (a 128-pixel segmentation), "det_shape" (100 anchors).

usage: make_tiny_multi_models.py OUTPUT_DIR
"""
import os
import shutil
import sys

import numpy as np
from onnx import TensorProto, helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tiny_body_models as body  # noqa: E402


def yolox(path, side=640, height=None, values=85, dynamic=False):
    height = height or side
    cells = sum((side // s) * (height // s) for s in (8, 16, 32))
    first32 = (side // 8) * (height // 8) + (side // 16) * (height // 16)
    base = np.zeros((1, cells, values), dtype=np.float32)
    gate = np.zeros((1, cells, values), dtype=np.float32)
    base[0, first32, 0:4] = [0.5, 0.5, np.log(5.0), np.log(5.0)]
    gate[0, first32, 4:6] = 1.0 / 255.0
    nodes = [
        helper.make_node("ReduceMean", ["images"], ["mean"], keepdims=0),
        body.const("gate", gate),
        body.const("base", base),
        helper.make_node("Mul", ["gate", "mean"], ["scores"]),
        helper.make_node("Add", ["base", "scores"], ["output"]),
    ]
    dims = [1, 3, "side", "side"] if dynamic else [1, 3, height, side]
    body.save(nodes, [helper.make_tensor_value_info("images", TensorProto.FLOAT, dims)],
              [body.out("output", [1, cells, values])], path)


def full_set(folder):
    os.makedirs(folder, exist_ok=True)
    body.detector(os.path.join(folder, "body_pose_detection.onnx"))
    body.landmarks(os.path.join(folder, "body_pose_landmarks_full.onnx"))
    yolox(os.path.join(folder, "yolox_s.onnx"))


def main():
    root = sys.argv[1]
    if os.path.isdir(root):
        shutil.rmtree(root)
    full_set(os.path.join(root, "good"))
    variants = {
        "yolox_320": lambda f: yolox(os.path.join(f, "yolox_s.onnx"), side=320),
        "yolox_dynamic": lambda f: yolox(os.path.join(f, "yolox_s.onnx"), side=320, dynamic=True),
        "yolox_nonsquare": lambda f: yolox(os.path.join(f, "yolox_s.onnx"), side=320, height=416),
        "yolox_five": lambda f: yolox(os.path.join(f, "yolox_s.onnx"), side=320, values=5),
        "no_yolox": lambda f: os.remove(os.path.join(f, "yolox_s.onnx")),
        "lmk_shape": lambda f: body.landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), seg_side=128),
        "det_shape": lambda f: body.detector(os.path.join(f, "body_pose_detection.onnx"), anchors=100),
    }
    for name, change in variants.items():
        folder = os.path.join(root, name)
        full_set(folder)
        change(folder)
    with open(os.path.join(root, "stamp"), "w") as stamp:
        stamp.write("ok\n")


if __name__ == "__main__":
    main()

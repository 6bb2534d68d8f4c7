#!/usr/bin/env python3
"""Writes tiny ONNX models with the face models' exact input and output contracts, for tests and
benchmarks. Their behaviour is simple enough to predict:

face_detector.onnx  scores follow brightness (in "shaped_left_only" only in the tensor's left
                    640 pixels, so a face on the right is found only in a turned picture): a stride-32 cell whose mean grey is g scores g at
                    stride 32 (strides 8 and 16 never score). Boxes are two cells (64 px) wide,
                    centred on the cell; the eyes lie 16 px left and right of the centre, 8 px up.
                    So a white 64 x 64 square centred on a cell centre is one face.
face_mesh.onnx      a fixed plausible 478-point face in crop pixels (in the "shaped" set with the
                    oval, eyes, brows and lips drawn as ellipses, for whole analysis passes); the presence logit is
                    (mean of the crop's central 64 x 64 pixels - 0.5) x 40: +20 on white, -20 on black.
selfie_multiclass_256.onnx  face-skin logit 20 x grey - 10, background its negative, others -20.

Broken variants (one folder each, holding a full set where only one model is broken) cover the
contract errors: wrong output shapes, missing outputs, non-finite values, a missing model file.

usage: make_tiny_models.py OUTPUT_DIR
"""
import math
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.float32), name))


def const_i64(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.int64), name))


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="orvane-tiny")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


# ------------------------------------------------------------------------------------------------
# Detector

EYE_KPS = [0.0, 0.25, 1.0, 0.25, 0.5, 0.5, 0.2, 0.85, 0.8, 0.85]


def detector(path, bbox16_channels=4, drop=None, nan_boxes=False, cls8_rank4=False, left_only=False):
    nodes = [
        helper.make_node("ReduceMean", ["input"], ["grey"], axes=[1], keepdims=1),
        const("inv255", [1.0 / 255.0]),
        const("zero", [0.0]),
        const("box_const", [[[0.5, 0.5, math.log(2.0), math.log(2.0)]]]),
        const("box16_const", [[[0.5, 0.5, math.log(2.0), math.log(2.0), 0.0][:bbox16_channels]]]),
        const("nan_const", [[[float("nan")] * 4]]),
        const("kps_const", [[EYE_KPS]]),
        const_i64("flat", [1, -1, 1]),
        const_i64("flat4", [1, -1, 1, 1]),
    ]
    outputs = []
    for s in (8, 16, 32):
        nodes += [
            helper.make_node("AveragePool", ["grey"], [f"pool{s}"], kernel_shape=[s, s], strides=[s, s]),
        ]
        pooled = f"pool{s}"
        if left_only and s == 32:
            # Only the left 640 pixels of the tensor can score: a face elsewhere is found only
            # once the picture is turned.
            nodes += [
                helper.make_node("Shape", [pooled], ["shape32"]),
                const_i64("width_axis", [3]),
                helper.make_node("Gather", ["shape32", "width_axis"], ["width32"]),
                const_i64("twenty", [20]),
                helper.make_node("Min", ["width32", "twenty"], ["kept32"]),
                helper.make_node("Sub", ["width32", "kept32"], ["right32"]),
                const_i64("no_pad", [0, 0, 0, 0, 0, 0, 0]),
                helper.make_node("Concat", ["no_pad", "right32"], ["pads32"], axis=0),
                const_i64("zero_start", [0]),
                helper.make_node("Slice", [pooled, "zero_start", "twenty", "width_axis"], ["left32"]),
                helper.make_node("Pad", ["left32", "pads32"], ["masked32"]),
            ]
            pooled = "masked32"
        nodes += [
            helper.make_node("Mul", [pooled, "inv255"], [f"norm{s}"]),
            helper.make_node("Transpose", [f"norm{s}"], [f"hw{s}"], perm=[0, 2, 3, 1]),
            helper.make_node("Reshape", [f"hw{s}", "flat"], [f"score{s}"]),
            helper.make_node("Mul", [f"score{s}", "zero"], [f"nil{s}"]),
        ]
        live = f"score{s}" if s == 32 else f"nil{s}"
        if s == 8 and cls8_rank4:
            nodes.append(helper.make_node("Reshape", [live, "flat4"], [f"cls_{s}"]))
        else:
            nodes.append(helper.make_node("Identity", [live], [f"cls_{s}"]))
        nodes.append(helper.make_node("Identity", [live], [f"obj_{s}"]))
        box = "box16_const" if s == 16 else ("nan_const" if nan_boxes else "box_const")
        nodes.append(helper.make_node("Add", [f"nil{s}", box], [f"bbox_{s}"]))
        nodes.append(helper.make_node("Add", [f"nil{s}", "kps_const"], [f"kps_{s}"]))
        channels = {"cls": 1, "obj": 1, "bbox": bbox16_channels if s == 16 else 4, "kps": 10}
        for kind in ("cls", "obj", "bbox", "kps"):
            name = f"{kind}_{s}"
            if name == drop:
                continue
            rank = [1, None, 1, 1] if (name == "cls_8" and cls8_rank4) else [1, None, channels[kind]]
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, rank))
    graph = helper.make_graph(
        nodes, "face_detector",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "H", "W"])], outputs)
    save(graph, path)


# ------------------------------------------------------------------------------------------------
# Mesh

def mesh_template():
    """478 points (x, y, z) in crop pixels, a face 128 px wide and 176 px high."""
    pts = np.zeros((478, 3), dtype=np.float32)
    golden = math.pi * (3.0 - math.sqrt(5.0))
    for j in range(478):
        r = math.sqrt((j + 0.5) / 478.0)
        a = j * golden
        pts[j] = (128.0 + 60.0 * r * math.cos(a), 128.0 + 84.0 * r * math.sin(a), 0.0)
    fixed = {234: (64, 128), 454: (192, 128), 33: (96, 110), 263: (160, 110), 10: (128, 40),
             152: (128, 216), 13: (128, 170), 14: (128, 176)}
    for j, (x, y) in fixed.items():
        pts[j] = (x, y, 0.0)
    return pts


def ellipse(pts, indices, cx, cy, rx, ry, start_degrees):
    """Places the landmarks on an ellipse, in order, clockwise on screen from the start angle."""
    for k, j in enumerate(indices):
        a = math.radians(start_degrees + 360.0 * k / len(indices))
        pts[j] = (cx + rx * math.cos(a), cy + ry * math.sin(a), 0.0)


def shaped_template():
    """The template with a face-like outline: an oval, eyes, brows, lips and eye surrounds drawn
    as ellipses in their landmark order, so masks built from it look like a face's."""
    pts = mesh_template()
    oval = [10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377,
            152, 148, 176, 149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109]
    ellipse(pts, oval, 128, 128, 64, 88, -90)
    ellipse(pts, [130, 25, 110, 24, 23, 22, 26, 112, 243, 245, 128, 121, 120, 119, 118, 117, 111, 143],
            96, 108, 22, 14, 180)
    ellipse(pts, [359, 255, 339, 254, 253, 252, 256, 341, 463, 465, 357, 350, 349, 348, 347, 346, 340, 372],
            160, 108, 22, 14, 0)
    ellipse(pts, [46, 53, 52, 65, 55, 107, 66, 105, 63, 70], 96, 86, 18, 4, 180)
    ellipse(pts, [276, 283, 282, 295, 285, 336, 296, 334, 293, 300], 160, 86, 18, 4, 0)
    ellipse(pts, [33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246], 96, 108, 14, 6, 180)
    ellipse(pts, [263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466],
            160, 108, 14, 6, 0)
    ellipse(pts, [61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185],
            128, 172, 24, 10, 180)
    ellipse(pts, [78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191],
            128, 172, 16, 3, 180)
    for j, (x, y) in {234: (64, 128), 454: (192, 128), 10: (128, 40), 152: (128, 216)}.items():
        pts[j] = (x, y, 0.0)
    return pts


def mesh(path, landmark_count=478, presence_values=1, nan_landmarks=False, nan_presence=False, shaped=False):
    template = (shaped_template() if shaped else mesh_template())[:landmark_count].reshape(1, 1, 1, landmark_count * 3)
    if nan_landmarks:
        template = np.full_like(template, np.nan)
    nodes = [
        const_i64("starts", [96, 96]), const_i64("ends", [160, 160]), const_i64("axes", [2, 3]),
        helper.make_node("Slice", ["input_12", "starts", "ends", "axes"], ["centre"]),
        helper.make_node("ReduceMean", ["centre"], ["mean"], axes=[1, 2, 3], keepdims=1),
        const("half", [0.5]), const("gain", [40.0]), const("zero", [0.0]),
        const("template", template), const("nan", [float("nan")]),
        helper.make_node("Sub", ["mean", "half"], ["centred"]),
        helper.make_node("Mul", ["centred", "gain"], ["logit_raw"]),
        helper.make_node("Mul", ["mean", "zero"], ["nil"]),
        helper.make_node("Add", ["nil", "template"], ["Identity"]),
    ]
    nodes.append(helper.make_node("Add", ["nil", "nan"] if nan_presence else ["logit_raw", "zero"], ["logit"]))
    if presence_values == 1:
        nodes.append(helper.make_node("Identity", ["logit"], ["Identity_1"]))
    else:
        nodes.append(const("pair", np.zeros((1, 1, 1, presence_values), dtype=np.float32)))
        nodes.append(helper.make_node("Add", ["logit", "pair"], ["Identity_1"]))
    nodes += [const_i64("shape2", [1, 1]), helper.make_node("Reshape", ["logit", "shape2"], ["Identity_2"])]
    graph = helper.make_graph(
        nodes, "face_mesh",
        [helper.make_tensor_value_info("input_12", TensorProto.FLOAT, [1, 3, 256, 256])],
        [helper.make_tensor_value_info("Identity", TensorProto.FLOAT, [1, 1, 1, landmark_count * 3]),
         helper.make_tensor_value_info("Identity_1", TensorProto.FLOAT, [1, 1, 1, presence_values]),
         helper.make_tensor_value_info("Identity_2", TensorProto.FLOAT, [1, 1])])
    save(graph, path)


# ------------------------------------------------------------------------------------------------
# Segmenter

def segmenter(path, classes=6):
    nodes = [
        helper.make_node("ReduceMean", ["input_29"], ["grey"], axes=[3], keepdims=1),
        const("gain", [20.0]), const("offset", [-10.0]), const("zero", [0.0]), const("low", [-20.0]),
        helper.make_node("Mul", ["grey", "gain"], ["scaled"]),
        helper.make_node("Add", ["scaled", "offset"], ["face"]),
        helper.make_node("Neg", ["face"], ["background"]),
        helper.make_node("Mul", ["grey", "zero"], ["nil"]),
        helper.make_node("Add", ["nil", "low"], ["other"]),
    ]
    order = ["background", "other", "other", "face", "other", "other"][:classes]
    nodes.append(helper.make_node("Concat", order, ["Identity"], axis=3))
    graph = helper.make_graph(
        nodes, "selfie_multiclass",
        [helper.make_tensor_value_info("input_29", TensorProto.FLOAT, [1, 256, 256, 3])],
        [helper.make_tensor_value_info("Identity", TensorProto.FLOAT, [1, 256, 256, classes])])
    save(graph, path)


# ------------------------------------------------------------------------------------------------

def model_set(folder, det=None, msh=None, seg=None, skip=None):
    os.makedirs(folder, exist_ok=True)
    (det or detector)(os.path.join(folder, "face_detector.onnx"))
    (msh or mesh)(os.path.join(folder, "face_mesh.onnx"))
    if skip != "segmenter":
        (seg or segmenter)(os.path.join(folder, "selfie_multiclass_256.onnx"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    if os.path.isdir(out):
        shutil.rmtree(out)
    model_set(os.path.join(out, "good"))
    model_set(os.path.join(out, "shaped"), msh=lambda p: mesh(p, shaped=True))
    model_set(os.path.join(out, "shaped_left_only"), det=lambda p: detector(p, left_only=True),
              msh=lambda p: mesh(p, shaped=True))
    model_set(os.path.join(out, "detector_bbox16_wide"), det=lambda p: detector(p, bbox16_channels=5))
    model_set(os.path.join(out, "detector_cls8_rank4"), det=lambda p: detector(p, cls8_rank4=True))
    model_set(os.path.join(out, "detector_missing_kps32"), det=lambda p: detector(p, drop="kps_32"))
    model_set(os.path.join(out, "detector_nan_boxes"), det=lambda p: detector(p, nan_boxes=True))
    model_set(os.path.join(out, "mesh_468_points"), msh=lambda p: mesh(p, landmark_count=468))
    model_set(os.path.join(out, "mesh_two_presence"), msh=lambda p: mesh(p, presence_values=2))
    model_set(os.path.join(out, "mesh_nan_landmarks"), msh=lambda p: mesh(p, nan_landmarks=True))
    model_set(os.path.join(out, "mesh_nan_presence"), msh=lambda p: mesh(p, nan_presence=True))
    model_set(os.path.join(out, "segmenter_five_classes"), seg=lambda p: segmenter(p, classes=5))
    model_set(os.path.join(out, "segmenter_missing"), skip="segmenter")
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes tiny ONNX models with the single-person body models' exact input and output contracts,
for tests and benchmarks. Their behaviour is simple enough to predict:

body_pose_detection.onnx   every anchor scores -100 except anchor 2104 (the stride-32 cell at the
                           square's centre), whose raw score is 20 x the brightest tensor value:
                           +20 when the picture holds a white pixel, -20 for a black picture. Its
                           keypoint 0 sits on the anchor, keypoint 1 40 tensor pixels above it, so
                           the region is 100 tensor pixels wide, upright, at the picture's centre.
body_pose_landmarks_full.onnx  a fixed upright person in crop pixels (BODY below) whose auxiliary
                           points reproduce the region they were cropped from; visibility and
                           presence logits +10 per point; person presence (mean grey of the crop's
                           central 64 x 64 - 0.5) x 40; segmentation (grey - 0.5) x 40 per pixel,
                           so white is body; heatmaps -20 everywhere (no refinement).
gender_model_fp16.onnx     logits (0, 10 x mean of the normalised red plane): a bright head is
                           female, a dark one male.

Broken variants (one folder each, holding a full set where only one model is broken) cover the
contract errors: outputs of other shapes, a missing output, non-finite values, missing files;
"closeup" puts the region almost wholly left of the picture with a constant presence of 0.6;
"profile" moves the nose 25 crop pixels sideways, a face turned too far to classify.

usage: make_tiny_body_models.py OUTPUT_DIR
"""
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
ANCHORS = 2254
CHOSEN = 28 * 28 * 2 + 14 * 14 * 2 + (3 * 7 + 3) * 6

# Landmarks 0..38 in crop pixels (x, y).
BODY = {
    0: (128, 40), 1: (132, 34), 2: (136, 34), 3: (140, 34), 4: (124, 34), 5: (120, 34), 6: (116, 34),
    7: (150, 38), 8: (106, 38), 9: (134, 50), 10: (122, 50),
    11: (160, 80), 12: (96, 80), 13: (172, 130), 14: (84, 130), 15: (176, 175), 16: (80, 175),
    17: (178, 185), 18: (78, 185), 19: (176, 188), 20: (80, 188), 21: (174, 183), 22: (82, 183),
    23: (148, 170), 24: (108, 170), 25: (148, 220), 26: (108, 220), 27: (148, 250), 28: (108, 250),
    29: (148, 254), 30: (108, 254), 31: (150, 255), 32: (106, 255),
    33: (128, 128), 34: (128, 25.6), 35: (128, 128), 36: (128, 128), 37: (128, 128), 38: (128, 128),
}


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.float32), name))


def const_i64(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=np.int64), name))


def save(nodes, inputs, outputs, path):
    graph = helper.make_graph(nodes, "tiny_body", inputs, outputs)
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="orvane-tiny")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def out(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def detector(path, score_mode="bright", anchors=ANCHORS, offset_x=0.0):
    bias = np.full((1, anchors, 1), -100.0, dtype=np.float32)
    boxes = np.zeros((1, anchors, 12), dtype=np.float32)
    chosen = min(CHOSEN, anchors - 1)
    boxes[0, chosen, 4:6] = (offset_x, 0.0)
    boxes[0, chosen, 6:8] = (offset_x, -40.0)
    nodes = [
        helper.make_node("ReduceMax", ["input_1"], ["peak4"], keepdims=1),
        const_i64("s111", [1, 1, 1]),
        helper.make_node("Reshape", ["peak4", "s111"], ["peak"]),
        const("zero", [0.0]),
        helper.make_node("Mul", ["peak", "zero"], ["nothing"]),
        const("boxes", boxes),
        helper.make_node("Add", ["boxes", "nothing"], ["Identity"]),
    ]
    if score_mode == "bright":
        bias[0, chosen, 0] = 0.0
        nodes += [const("twenty", [20.0]), const("half", [0.5]), helper.make_node("Sub", ["peak", "half"], ["peak_c"]),
                  helper.make_node("Mul", ["peak_c", "twenty"], ["raw"])]
    else:
        bias[0, chosen, 0] = {"half": 0.0, "below": -0.001}[score_mode]
        nodes += [helper.make_node("Identity", ["nothing"], ["raw"])]
    nodes += [const("bias", bias), helper.make_node("Add", ["raw", "bias"], ["Identity_1"])]
    save(nodes, [helper.make_tensor_value_info("input_1", TensorProto.FLOAT, [1, 224, 224, 3])],
         [out("Identity", [1, anchors, 12]), out("Identity_1", [1, anchors, 1])], path)


def landmarks(path, seg_side=256, drop_heatmap=False, nan_points=False, presence=None, nose_x=None):
    values = np.zeros((39, 5), dtype=np.float32)
    for i, (x, y) in BODY.items():
        values[i] = (x, y, 0.0, 10.0, 10.0)
    if nose_x is not None:
        values[0, 0] = nose_x
    if nan_points:
        values[:, 0:2] = np.nan
    nodes = [
        helper.make_node("ReduceMean", ["input_1"], ["grey"], axes=[3], keepdims=1),
        const("half", [0.5]),
        const("forty", [40.0]),
        helper.make_node("Sub", ["grey", "half"], ["centred"]),
        helper.make_node("Mul", ["centred", "forty"], ["seg256"]),
        const_i64("c_start", [96, 96]),
        const_i64("c_end", [160, 160]),
        const_i64("c_axes", [1, 2]),
        helper.make_node("Slice", ["grey", "c_start", "c_end", "c_axes"], ["middle"]),
        helper.make_node("ReduceMean", ["middle"], ["middle_mean"], keepdims=1),
        const_i64("s11", [1, 1]),
        helper.make_node("Reshape", ["middle_mean", "s11"], ["middle11"]),
        helper.make_node("Sub", ["middle11", "half"], ["presence_c"]),
        helper.make_node("Mul", ["presence_c", "forty"], ["presence_raw"]),
        const("zero", [0.0]),
        helper.make_node("Mul", ["presence_raw", "zero"], ["nothing"]),
        const("points", values.reshape(1, 195)),
        helper.make_node("Add", ["points", "nothing"], ["Identity"]),
        const("heat", np.full((1, 64, 64, 39), -20.0, dtype=np.float32)),
        helper.make_node("Identity", ["heat"], ["Identity_3"]),
        const("extra", np.zeros((1, 117), dtype=np.float32)),
        helper.make_node("Identity", ["extra"], ["Identity_4"]),
    ]
    if presence is None:
        nodes.append(helper.make_node("Identity", ["presence_raw"], ["Identity_1"]))
    else:
        nodes += [const("presence_const", [[presence]]), helper.make_node("Add", ["presence_const", "nothing"], ["Identity_1"])]
    if seg_side == 256:
        nodes.append(helper.make_node("Identity", ["seg256"], ["Identity_2"]))
    else:
        nodes += [const_i64("seg_start", [0, 0]), const_i64("seg_end", [seg_side, seg_side]),
                  helper.make_node("Slice", ["seg256", "seg_start", "seg_end", "c_axes"], ["Identity_2"])]
    outputs = [out("Identity", [1, 195]), out("Identity_1", [1, 1]), out("Identity_2", [1, seg_side, seg_side, 1]),
               out("Identity_3", [1, 64, 64, 39]), out("Identity_4", [1, 117])]
    if drop_heatmap:
        outputs = [o for o in outputs if o.name != "Identity_3"]
    save(nodes, [helper.make_tensor_value_info("input_1", TensorProto.FLOAT, [1, 256, 256, 3])], outputs, path)


def gender(path, classes=2):
    nodes = [
        const_i64("r_start", [0]),
        const_i64("r_end", [1]),
        const_i64("r_axes", [1]),
        helper.make_node("Slice", ["pixel_values", "r_start", "r_end", "r_axes"], ["red"]),
        helper.make_node("ReduceMean", ["red"], ["red_mean"], keepdims=1),
        const_i64("s11", [1, 1]),
        helper.make_node("Reshape", ["red_mean", "s11"], ["red11"]),
        const("ten", [10.0]),
        helper.make_node("Mul", ["red11", "ten"], ["female"]),
        const("zeros", np.zeros((1, classes - 1), dtype=np.float32)),
        helper.make_node("Concat", ["zeros", "female"], ["logits"], axis=1),
    ]
    save(nodes, [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
         [out("logits", [1, classes])], path)


def full_set(folder):
    os.makedirs(folder, exist_ok=True)
    detector(os.path.join(folder, "body_pose_detection.onnx"))
    landmarks(os.path.join(folder, "body_pose_landmarks_full.onnx"))
    gender(os.path.join(folder, "gender_model_fp16.onnx"))


def main():
    root = sys.argv[1]
    if os.path.isdir(root):
        shutil.rmtree(root)
    good = os.path.join(root, "good")
    full_set(good)
    variants = {
        "det_half": lambda f: detector(os.path.join(f, "body_pose_detection.onnx"), score_mode="half"),
        "det_below": lambda f: detector(os.path.join(f, "body_pose_detection.onnx"), score_mode="below"),
        "det_shape": lambda f: detector(os.path.join(f, "body_pose_detection.onnx"), anchors=100),
        "lmk_shape": lambda f: landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), seg_side=128),
        "lmk_no_heatmap": lambda f: landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), drop_heatmap=True),
        "lmk_nan": lambda f: landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), nan_points=True),
        "closeup": lambda f: (detector(os.path.join(f, "body_pose_detection.onnx"), offset_x=-170.0),
                              landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), presence=0.405465)),
        "profile": lambda f: landmarks(os.path.join(f, "body_pose_landmarks_full.onnx"), nose_x=153.0),
        "gender_shape": lambda f: gender(os.path.join(f, "gender_model_fp16.onnx"), classes=3),
        "no_gender": lambda f: os.remove(os.path.join(f, "gender_model_fp16.onnx")),
        "no_landmarks": lambda f: os.remove(os.path.join(f, "body_pose_landmarks_full.onnx")),
    }
    for name, change in variants.items():
        folder = os.path.join(root, name)
        full_set(folder)
        change(folder)
    with open(os.path.join(root, "stamp"), "w") as stamp:
        stamp.write("ok\n")


if __name__ == "__main__":
    main()

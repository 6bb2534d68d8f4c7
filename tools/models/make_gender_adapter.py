#!/usr/bin/env python3
"""Wraps a grey 64 x 64 gender classifier (input "input_1" [1,1,64,64] in -1..1, output
"predictions" [1,2] probabilities of woman and man) into the body engine's gender contract:
input "pixel_values" [1,3,224,224] (ImageNet-normalised RGB planes), output "logits" [1,2] whose
difference logits[1] - logits[0] is the log-odds of female.

The adapter undoes the normalisation, takes the luma, scales the picture to 64 x 64 by
averaging 4 x 4 blocks of a 256 x 256 resampling, maps it to -1..1, runs the classifier and
returns (log man, log woman).

usage: make_gender_adapter.py CLASSIFIER.onnx OUTPUT.onnx
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, compose, helper, numpy_helper


def const(name, array, dtype=np.float32):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array, dtype=dtype), name))


def main():
    classifier = onnx.load(sys.argv[1])
    inner = compose.add_prefix(classifier, "cls_")
    opset = max(o.version for o in classifier.opset_import if o.domain in ("", "ai.onnx"))

    front = [
        const("std", np.array([0.229, 0.224, 0.225]).reshape(1, 3, 1, 1)),
        const("mean", np.array([0.485, 0.456, 0.406]).reshape(1, 3, 1, 1)),
        helper.make_node("Mul", ["pixel_values", "std"], ["scaled"]),
        helper.make_node("Add", ["scaled", "mean"], ["rgb"]),
        const("luma_w", np.array([0.299, 0.587, 0.114]).reshape(1, 3, 1, 1)),
        helper.make_node("Conv", ["rgb", "luma_w"], ["grey224"]),
        const("roi", np.zeros(0)),
        const("scales", np.zeros(0)),
        const("sizes", [1, 1, 256, 256], np.int64),
        helper.make_node("Resize", ["grey224", "roi", "scales", "sizes"], ["grey256"], mode="linear"),
        helper.make_node("AveragePool", ["grey256"], ["grey64"], kernel_shape=[4, 4], strides=[4, 4]),
        const("two", [2.0]),
        const("one", [1.0]),
        helper.make_node("Mul", ["grey64", "two"], ["twice"]),
        helper.make_node("Sub", ["twice", "one"], ["cls_input_1"]),
    ]
    back = [
        const("tiny", [1e-7]),
        helper.make_node("Max", ["cls_predictions", "tiny"], ["probs"]),
        helper.make_node("Log", ["probs"], ["log_probs"]),
        const("order", [1, 0], np.int64),
        helper.make_node("Gather", ["log_probs", "order"], ["logits"], axis=1),
    ]
    graph = helper.make_graph(
        front + list(inner.graph.node) + back,
        "gender_adapter",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 2])],
        initializer=list(inner.graph.initializer),
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)], producer_name="orvane-adapter")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, sys.argv[2])


if __name__ == "__main__":
    main()

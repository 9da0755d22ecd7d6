#!/usr/bin/python3
# Writes tiny ONNX models with the real models' tensor names, shapes and
# element types, for the AI tests: tiny_models.py <kind> <out> [args...].
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

F = TensorProto.FLOAT


def save(nodes, inputs, outputs, out, inits=(), opset=17):
    graph = helper.make_graph(nodes, "tiny", inputs, outputs, list(inits))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, out)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def dims(rank):
    return ["d%d" % i for i in range(rank)]


def scale(out, input_name, factor, rank=3):
    # y = factor * x over any shape of the given rank.
    save([helper.make_node("Mul", [input_name, "k"], ["y"])],
         [helper.make_tensor_value_info(input_name, F, dims(rank))],
         [helper.make_tensor_value_info("y", F, dims(rank))], out,
         [const("k", np.array(float(factor), dtype=np.float32))])


def constant_output(out, input_name, value):
    # Ignores the input's values and gives [1, 1, 4, 4] of `value`.
    save([helper.make_node("ReduceSum", [input_name], ["s"], keepdims=0),
          helper.make_node("Mul", ["s", "zero"], ["z"]),
          helper.make_node("Add", ["z", "v"], ["y"])],
         [helper.make_tensor_value_info(input_name, F, dims(4))],
         [helper.make_tensor_value_info("y", F, [1, 1, 4, 4])], out,
         [const("zero", np.array(0.0, dtype=np.float32)),
          const("v", np.full((1, 1, 4, 4), float(value), dtype=np.float32))])


def depth(out):
    # "pixel_values" [1, 3, H, W] -> "predicted_depth" [1, H, W]: the sum of
    # the channels, so brighter is nearer.
    save([helper.make_node("ReduceSum", ["pixel_values", "axes"], ["predicted_depth"], keepdims=0)],
         [helper.make_tensor_value_info("pixel_values", F, [1, 3, "height", "width"])],
         [helper.make_tensor_value_info("predicted_depth", F, [1, "height", "width"])], out,
         [const("axes", np.array([1], dtype=np.int64))])


def main():
    kind, out, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "scale":
        scale(out, args[0], args[1], int(args[2]) if len(args) > 2 else 3)
    elif kind == "constant":
        constant_output(out, args[0], args[1])
    elif kind == "depth":
        depth(out)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()

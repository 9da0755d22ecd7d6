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


def gpu_patterns(out):
    # Pow by 2, Pow by 3 through a Constant node, a Split into 7 and a graph
    # output with a symbolic dimension, on "input_image" [1, 14, 2, w].
    n = helper.make_node
    nodes = [n("Pow", ["input_image", "two"], ["sq"]),
             n("Constant", [], ["three"], value=helper.make_tensor("v", F, [], [3.0])),
             n("Pow", ["input_image", "three"], ["cube"]),
             n("Split", ["sq", "sizes"], ["p%d" % i for i in range(7)], axis=1),
             n("Concat", ["p%d" % i for i in reversed(range(7))], ["cat"], axis=1),
             n("Add", ["cat", "cube"], ["y"])]
    save(nodes, [helper.make_tensor_value_info("input_image", F, [1, 14, 2, "w"])],
         [helper.make_tensor_value_info("y", F, [1, 14, 2, "w"])], out,
         [const("two", np.array(2.0, dtype=np.float32)),
          const("sizes", np.full(7, 2, dtype=np.int64))])


def plain(out):
    # Nothing to rewrite: fixed output shape, Pow by 3.
    save([helper.make_node("Pow", ["input_image", "e"], ["y"])],
         [helper.make_tensor_value_info("input_image", F, [1, 4])],
         [helper.make_tensor_value_info("y", F, [1, 4])], out,
         [const("e", np.array(3.0, dtype=np.float32))])


def sampling(out, c, h, w, o=3):
    # Four weighted GatherND corners summed, modulated, reshaped and turned
    # into the input of a Conv; "x" is the sampled data [h*w, c].
    q = h * w
    rng = np.random.default_rng(1)
    n = helper.make_node
    nodes, inits = [], []
    for k in range(4):
        inits += [const("idx%d" % k, rng.integers(0, q, size=(q, 1)).astype(np.int64)),
                  const("w%d" % k, rng.random((1, 1, 1, q)).astype(np.float32)),
                  const("shape%d" % k, np.array([1, 1, c, q], dtype=np.int64))]
        nodes += [n("GatherND", ["x", "idx%d" % k], ["g%d" % k]),
                  n("Transpose", ["g%d" % k], ["t%d" % k], perm=[1, 0]),
                  n("Reshape", ["t%d" % k, "shape%d" % k], ["r%d" % k]),
                  n("Mul", ["w%d" % k, "r%d" % k], ["m%d" % k])]
    inits += [const("mod", rng.random((1, 1, 1, q)).astype(np.float32)),
              const("shape_a", np.array([1, c, q], dtype=np.int64)),
              const("shape_b", np.array([1, c, h, w], dtype=np.int64)),
              const("wconv", rng.standard_normal((o, c, 3, 3)).astype(np.float32)),
              const("bias", rng.standard_normal(o).astype(np.float32))]
    nodes += [n("Sum", ["m0", "m1", "m2", "m3"], ["s"]),
              n("Mul", ["s", "mod"], ["m"]),
              n("Reshape", ["m", "shape_a"], ["ra"]),
              n("Transpose", ["ra"], ["tt"], perm=[0, 1, 2]),
              n("Reshape", ["tt", "shape_b"], ["rb"]),
              n("Conv", ["rb", "wconv", "bias"], ["y"], name="conv", pads=[1, 1, 1, 1])]
    save(nodes, [helper.make_tensor_value_info("x", F, [q, c])],
         [helper.make_tensor_value_info("y", F, [1, o, h, w])], out, inits)


def sam_encoder(out):
    # "input_image" [H, W, 3] 0..255 -> "image_embeddings" [1, 256, 64, 64]
    # holding the picture's mean.
    n = helper.make_node
    save([n("ReduceMean", ["input_image"], ["m"], keepdims=1),
          n("Expand", ["m", "shape"], ["image_embeddings"])],
         [helper.make_tensor_value_info("input_image", F, ["h", "w", 3])],
         [helper.make_tensor_value_info("image_embeddings", F, [1, 256, 64, 64])], out,
         [const("shape", np.array([1, 256, 64, 64], dtype=np.int64))])


def sam_decoder(out, outputs="iou_predictions,low_res_masks"):
    # Four disks of radius 100, 200, 300 and 400 encoder pixels around the
    # first click, as 256 x 256 logit masks (one grid cell is 4 pixels).
    n = helper.make_node
    grid = (np.arange(256, dtype=np.float32) * 4 + 2)
    gx = np.tile(grid, (256, 1)).reshape(1, 1, 256, 256)
    gy = gx.transpose(0, 1, 3, 2).copy()
    wanted = outputs.split(",")
    nodes = [n("Gather", ["point_coords", "i0"], ["p0"], axis=1),
             n("Gather", ["p0", "i0"], ["px"], axis=1),
             n("Gather", ["p0", "i1"], ["py"], axis=1),
             n("Sub", ["gx", "px"], ["dx"]), n("Sub", ["gy", "py"], ["dy"]),
             n("Mul", ["dx", "dx"], ["dx2"]), n("Mul", ["dy", "dy"], ["dy2"]),
             n("Add", ["dx2", "dy2"], ["d2"]), n("Sqrt", ["d2"], ["d"]),
             n("Sub", ["radii", "d"], ["diff"]), n("Mul", ["diff", "tenth"], ["low_res_masks"]),
             n("Identity", ["scores"], ["iou_predictions"])]
    inputs = [helper.make_tensor_value_info("image_embeddings", F, [1, 256, 64, 64]),
              helper.make_tensor_value_info("point_coords", F, [1, "n", 2]),
              helper.make_tensor_value_info("point_labels", F, [1, "n"]),
              helper.make_tensor_value_info("mask_input", F, [1, 1, 256, 256]),
              helper.make_tensor_value_info("has_mask_input", F, [1]),
              helper.make_tensor_value_info("orig_im_size", F, [2])]
    outs = [helper.make_tensor_value_info(name, F, shape) for name, shape in
            (("iou_predictions", [1, 4]), ("low_res_masks", [1, 4, 256, 256])) if name in wanted]
    save(nodes, inputs, outs, out,
         [const("i0", np.array(0, dtype=np.int64)), const("i1", np.array(1, dtype=np.int64)),
          const("gx", gx), const("gy", gy),
          const("radii", np.array([100, 200, 300, 400], dtype=np.float32).reshape(1, 4, 1, 1)),
          const("tenth", np.array(0.1, dtype=np.float32)),
          const("scores", np.array([[0.5, 0.9, 0.86, 0.8]], dtype=np.float32))])


def fixed_outputs(out, input_info, outputs):
    # Outputs that are constants, plus zero times the input's sum so that
    # the input is read.
    n = helper.make_node
    nodes = [n("ReduceSum", [input_info.name], ["s"], keepdims=0),
             n("Mul", ["s", "zero"], ["z"])]
    inits = [const("zero", np.array(0.0, dtype=np.float32))]
    infos = []
    for name, array in outputs:
        inits.append(const(name + "_value", array.astype(np.float32)))
        nodes.append(n("Add", [name + "_value", "z"], [name]))
        infos.append(helper.make_tensor_value_info(name, F, list(array.shape)))
    save(nodes, [input_info], infos, out, inits)


def face_detect(out, missing=""):
    # One face in stride 32's cell (5, 5), score 0.9, box 2 x 3 strides; a
    # weak cell (score 0.6) at stride 8.
    outputs = []
    for k in (8, 16, 32):
        f = 640 // k
        cls = np.zeros((1, f * f, 1))
        obj = np.zeros((1, f * f, 1))
        bbox = np.zeros((1, f * f, 4))
        kps = np.zeros((1, f * f, 10))
        if k == 32:
            j = 5 * f + 5
            cls[0, j, 0] = obj[0, j, 0] = 0.9
            bbox[0, j] = [0.5, 0.5, np.log(2.0), np.log(3.0)]
            kps[0, j] = [0.2, 0.0, 0.8, 0.0, 0.5, 0.5, 0.3, 1.0, 0.7, 1.0]
        if k == 8:
            cls[0, 0, 0] = obj[0, 0, 0] = 0.6
        for name, a in (("cls", cls), ("obj", obj), ("bbox", bbox), ("kps", kps)):
            if "%s_%d" % (name, k) != missing:
                outputs.append(("%s_%d" % (name, k), a))
    fixed_outputs(out, helper.make_tensor_value_info("input.1", F, [1, 3, 640, 640]), outputs)


def face_embed(out):
    # "data" [1, 3, 112, 112] -> the channel means times a 3 x 4 matrix.
    n = helper.make_node
    save([n("ReduceMean", ["data"], ["m"], axes=[2, 3], keepdims=0),
          n("MatMul", ["m", "proj"], ["fc1"])],
         [helper.make_tensor_value_info("data", F, [1, 3, 112, 112])],
         [helper.make_tensor_value_info("fc1", F, [1, 4])], out,
         [const("proj", np.array([[1, 0, 2, 0], [0, 1, 0, 0], [0, 0, 1, 3]], dtype=np.float32))])


def face_landmarks(out, score="2.0", count="1434"):
    # "input_12" [1, 256, 256, 3] -> "Identity": 478 points on a circle of
    # radius 64 around the raster centre, points 33 and 263 level with it;
    # "Identity_1": the given score.
    pts = np.zeros((478, 3))
    for i in range(478):
        a = 2 * np.pi * i / 478
        pts[i] = [128 + 64 * np.cos(a), 128 + 64 * np.sin(a), 0]
    pts[33] = [96, 128, 0]
    pts[263] = [160, 128, 0]
    ident = pts.reshape(-1)[:int(count)].reshape(1, 1, 1, -1)
    fixed_outputs(out, helper.make_tensor_value_info("input_12", F, [1, 256, 256, 3]),
                  [("Identity", ident), ("Identity_1", np.full((1, 1, 1, 1), float(score)))])


def conv_classes(out, input_name, classes, weights, output_name):
    # A 1 x 1 Conv from the three normalised planes to class scores at
    # 512 x 512; `weights` maps a class to its (r, g, b, bias).
    w = np.zeros((classes, 3, 1, 1), dtype=np.float32)
    b = np.zeros(classes, dtype=np.float32)
    for c, (wr, wg, wb, bias) in weights.items():
        w[c, :, 0, 0] = [wr, wg, wb]
        b[c] = bias
    save([helper.make_node("Conv", [input_name, "w", "b"], [output_name])],
         [helper.make_tensor_value_info(input_name, F, [1, 3, 512, 512])],
         [helper.make_tensor_value_info(output_name, F, [1, classes, 512, 512])], out,
         [const("w", w), const("b", b)])


def scene_segmenter(out, classes=150):
    # Blue is sky (class 2), green is grass (class 9), cyan is water (class 21).
    weights = {2: (-2, -2, 6, 0), 9: (-2, 6, -2, 0), 21: (-5, 2.5, 2.5, 0)}
    conv_classes(out, "x", classes, {c: w for c, w in weights.items() if c < classes},
                 "bilinear_interp")


def face_parser(out):
    # Bright is skin (class 1), dark is background (class 0).
    conv_classes(out, "input", 19, {1: (4, 4, 4, 0), 0: (-4, -4, -4, 0)}, "output")


def subject(out):
    # "input_image" [1, 3, 1024, 1024] -> (sum of the planes)^2 - 35.5 with a
    # symbolic output shape; the Pow by 2 and the shape get rewritten.
    n = helper.make_node
    save([n("ReduceSum", ["input_image", "axes"], ["s"], keepdims=1),
          n("Pow", ["s", "two"], ["sq"]),
          n("Sub", ["sq", "shift"], ["output_image"])],
         [helper.make_tensor_value_info("input_image", F, [1, 3, 1024, 1024])],
         [helper.make_tensor_value_info("output_image", F, [1, 1, "h", "w"])], out,
         [const("axes", np.array([1], dtype=np.int64)),
          const("two", np.array(2.0, dtype=np.float32)),
          const("shift", np.array(35.5, dtype=np.float32))])


def clip_vision(out, dim=8):
    # "pixel_values" [1, 3, 224, 224] -> the channel means times 3 x dim.
    n = helper.make_node
    proj = np.arange(3 * dim, dtype=np.float32).reshape(3, dim) - (3 * dim - 1) / 2
    save([n("ReduceMean", ["pixel_values"], ["m"], axes=[2, 3], keepdims=0),
          n("MatMul", ["m", "proj"], ["image_embeds"])],
         [helper.make_tensor_value_info("pixel_values", F, [1, 3, 224, 224])],
         [helper.make_tensor_value_info("image_embeds", F, [1, dim])], out, [const("proj", proj)])


def clip_text(out, dim=8):
    # "input_ids" int64 [1, 77] -> the ids as floats times 77 x dim.
    n = helper.make_node
    proj = np.zeros((77, dim), dtype=np.float32)
    for i in range(77):
        proj[i, i % dim] = 1.0
    save([n("Cast", ["input_ids"], ["f"], to=F), n("MatMul", ["f", "proj"], ["text_embeds"])],
         [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 77])],
         [helper.make_tensor_value_info("text_embeds", F, [1, dim])], out, [const("proj", proj)])


def upscale(out, variant="nearest"):
    # "input" [1, 3, 192, 192] -> [1, 3, 768, 768], each pixel repeated 4 x 4;
    # "short" gives the input back unchanged, "int" the repeated pixels as
    # 64-bit integers.
    n = helper.make_node
    inits = [const("scales", np.array([1, 1, 4, 4], dtype=np.float32))]
    if variant == "short":
        nodes, side, kind = [n("Identity", ["input"], ["output"])], 192, F
    else:
        nodes = [n("Resize", ["input", "", "scales"], ["big"], mode="nearest",
                   coordinate_transformation_mode="asymmetric", nearest_mode="floor")]
        side, kind = 768, F
        if variant == "int":
            nodes.append(n("Cast", ["big"], ["output"], to=TensorProto.INT64))
            kind = TensorProto.INT64
        else:
            nodes.append(n("Identity", ["big"], ["output"]))
    save(nodes, [helper.make_tensor_value_info("input", F, [1, 3, 192, 192])],
         [helper.make_tensor_value_info("output", kind, [1, 3, side, side])], out, inits)


def picture(out, input_name, variant="identity"):
    # input_name [1, 3, 384, 384] -> [1, 3, 384, 384]: x, 0.5 x, 1 - x or a
    # 3 x 3 box per channel; "short" gives only the top half of the rows.
    n = helper.make_node
    inits = []
    side = 384
    if variant == "half":
        nodes = [n("Mul", [input_name, "k"], ["y"])]
        inits = [const("k", np.array(0.5, dtype=np.float32))]
    elif variant == "invert":
        nodes = [n("Sub", ["one", input_name], ["y"])]
        inits = [const("one", np.array(1.0, dtype=np.float32))]
    elif variant == "box3":
        nodes = [n("Conv", [input_name, "w"], ["y"], group=3, pads=[1, 1, 1, 1])]
        inits = [const("w", np.full((3, 1, 3, 3), 1.0 / 9.0, dtype=np.float32))]
    elif variant == "short":
        nodes = [n("Slice", [input_name, "starts", "ends", "axes"], ["y"])]
        inits = [const("starts", np.array([0], dtype=np.int64)),
                 const("ends", np.array([192], dtype=np.int64)),
                 const("axes", np.array([2], dtype=np.int64))]
        side = 192
    else:
        nodes = [n("Identity", [input_name], ["y"])]
    save(nodes, [helper.make_tensor_value_info(input_name, F, [1, 3, 384, 384])],
         [helper.make_tensor_value_info("y", F, [1, 3, side, 384])], out, inits)


def colorize(out, variant="plain"):
    # "input" [1, 3, 512, 512] -> [1, 2, 512, 512]: a = 40 (grey - 0.5) from
    # the first plane, b = -20; "short" gives only the top half of the rows.
    n = helper.make_node
    rows = 256 if variant == "short" else 512
    nodes = [n("Slice", ["input", "s0", "e0", "ax"], ["grey"]),
             n("Sub", ["grey", "mid"], ["g"]),
             n("Mul", ["g", "k"], ["a"]),
             n("Mul", ["grey", "zero"], ["z"]),
             n("Add", ["z", "bv"], ["b"]),
             n("Concat", ["a", "b"], ["full"], axis=1),
             n("Slice", ["full", "s1", "e1", "ax2"], ["y"])]
    inits = [const("s0", np.array([0], dtype=np.int64)), const("e0", np.array([1], dtype=np.int64)),
             const("ax", np.array([1], dtype=np.int64)),
             const("mid", np.array(0.5, dtype=np.float32)),
             const("k", np.array(40.0, dtype=np.float32)),
             const("zero", np.array(0.0, dtype=np.float32)),
             const("bv", np.array(-20.0, dtype=np.float32)),
             const("s1", np.array([0], dtype=np.int64)),
             const("e1", np.array([rows], dtype=np.int64)),
             const("ax2", np.array([2], dtype=np.int64))]
    save(nodes, [helper.make_tensor_value_info("input", F, [1, 3, 512, 512])],
         [helper.make_tensor_value_info("y", F, [1, 2, rows, 512])], out, inits)
def lama(out, variant="mean"):
    # "image" [1, 3, 512, 512] and "mask" [1, 1, 512, 512] -> [1, 3, 512, 512]
    # in 0..255: the image outside the hole, the mean colour outside the hole
    # inside it. "short" gives the mask alone (a third of the values), "int"
    # the fill as 64-bit integers, "probe" the image plus the mask times 0.2,
    # 0.5 and 0.8 in the three planes.
    n = helper.make_node
    if variant == "probe":
        save([n("Mul", ["mask", "tint"], ["marked"]),
              n("Add", ["image", "marked"], ["sum"]),
              n("Mul", ["sum", "k255"], ["output"])],
             [helper.make_tensor_value_info("image", F, [1, 3, 512, 512]),
              helper.make_tensor_value_info("mask", F, [1, 1, 512, 512])],
             [helper.make_tensor_value_info("output", F, [1, 3, 512, 512])], out,
             [const("tint", np.array([0.2, 0.5, 0.8], dtype=np.float32).reshape(1, 3, 1, 1)),
              const("k255", np.array(255.0, dtype=np.float32))])
        return
    nodes = [n("Sub", ["one", "mask"], ["known"]),
             n("Mul", ["image", "known"], ["kept"]),
             n("ReduceSum", ["kept", "axes"], ["sums"], keepdims=1),
             n("ReduceSum", ["known", "axes"], ["count"], keepdims=1),
             n("Max", ["count", "one"], ["safe"]),
             n("Div", ["sums", "safe"], ["mean"]),
             n("Mul", ["mean", "mask"], ["filled"]),
             n("Add", ["kept", "filled"], ["unit"]),
             n("Mul", ["unit", "k255"], ["big"])]
    side, kind, last = [1, 3, 512, 512], F, "big"
    if variant == "short":
        nodes.append(n("Mul", ["mask", "k255"], ["output"]))
        side = [1, 1, 512, 512]
    elif variant == "int":
        nodes.append(n("Cast", ["big"], ["output"], to=TensorProto.INT64))
        kind = TensorProto.INT64
    else:
        nodes.append(n("Identity", [last], ["output"]))
    save(nodes, [helper.make_tensor_value_info("image", F, [1, 3, 512, 512]),
                 helper.make_tensor_value_info("mask", F, [1, 1, 512, 512])],
         [helper.make_tensor_value_info("output", kind, side)], out,
         [const("one", np.array(1.0, dtype=np.float32)),
          const("k255", np.array(255.0, dtype=np.float32)),
          const("axes", np.array([2, 3], dtype=np.int64))])


def main():
    kind, out, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "scale":
        scale(out, args[0], args[1], int(args[2]) if len(args) > 2 else 3)
    elif kind == "constant":
        constant_output(out, args[0], args[1])
    elif kind == "depth":
        depth(out)
    elif kind == "gpu_patterns":
        gpu_patterns(out)
    elif kind == "plain":
        plain(out)
    elif kind == "sampling":
        sampling(out, int(args[0]), int(args[1]), int(args[2]))
    elif kind == "sam_encoder":
        sam_encoder(out)
    elif kind == "sam_decoder":
        sam_decoder(out, *args)
    elif kind == "face_detect":
        face_detect(out, *args)
    elif kind == "face_embed":
        face_embed(out)
    elif kind == "face_landmarks":
        face_landmarks(out, *args)
    elif kind == "scene_segmenter":
        scene_segmenter(out, *map(int, args))
    elif kind == "face_parser":
        face_parser(out)
    elif kind == "subject":
        subject(out)
    elif kind == "clip_vision":
        clip_vision(out, *map(int, args))
    elif kind == "clip_text":
        clip_text(out, *map(int, args))
    elif kind == "picture":
        picture(out, *args)
    elif kind == "colorize":
        colorize(out, *args)
    elif kind == "upscale":
        upscale(out, *args)
    elif kind == "lama":
        lama(out, *args)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes presets.json variants into the folder given: base.json (three
presets) and one file per changed case."""
import copy
import json
import os
import sys

out = sys.argv[1]

GEOMETRY = {"crop": [0.0, 0.0, 1.0, 1.0], "aspect": "original", "angle": 0.0, "quarter": 0,
            "flipX": False, "flipY": False, "vertical": 0.0, "horizontal": 0.0, "scaleX": 0.0}


def recipe(edits, layers=None, profile="standard"):
    return {"version": 2, "profile": profile, "edits": edits, "layers": layers or [],
            "geometry": copy.deepcopy(GEOMETRY)}


def node(nid, shape, op="add"):
    return {"id": nid, "name": "Node", "op": op, "invert": False, "enabled": True,
            "opacity": 100.0, "shape": shape}


MASK = {"nodes": [
    node("n0000a1", {"type": "linear", "from": [0.5, 0.0], "to": [0.5, 1.0]}),
    node("n0000a2", {"type": "brush", "strokes": [
        {"points": [[0.25, 0.5], [0.75, 0.5]], "size": 40.0, "softness": 0.5, "flow": 1.0}]}),
    node("n0000a3", {"type": "object", "points": [[0.5, 0.25, 1], [0.125, 0.5, 0]],
                     "asset": ""}, "subtract"),
    node("n0000a4", {"type": "ai", "target": "sky"}, "intersect")],
    "invert": False, "feather": 10.0, "shift": 0.0, "density": 100.0}

LAYER = {"id": "n0000b1", "name": "Texture", "kind": "image", "asset": "paper.png",
         "enabled": True, "opacity": 0.75, "blend": "soft light", "x": 0.0, "y": 0.0,
         "scale": 1.0, "rotate": 0.0, "flipX": False, "edits": []}

BASE = [
    {"id": "n000101", "name": "Côte d’Or “warm”", "category": "My presets",
     "recipe": recipe([{"id": "n000102", "tool": "light", "enabled": True,
                        "params": {"contrast": 12, "exposure": 0.5, "shadows": -12.5}},
                       {"id": "n000103", "tool": "color", "enabled": True,
                        "params": {"vibrance": 18}, "mask": MASK}])},
    {"id": "n000104", "name": "Layered", "category": "Imported",
     "recipe": recipe([], [LAYER], "vivid")},
    {"id": "n000105", "name": "Plain", "category": "Travel",
     "recipe": recipe([{"id": "n000106", "tool": "dehaze", "enabled": False, "params": {}}])},
]


def write(name, data):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(data if isinstance(data, str) else json.dumps(data, indent=2, ensure_ascii=False))


write("base.json", BASE)
write("favorites.json", ["everyday-clean", "n000101", "n000101"])


def case(name, change):
    data = copy.deepcopy(BASE)
    change(data)
    write(name + ".json", data)


def r(data, i=0):
    return data[i]["recipe"]


def shapes(data):
    return [n["shape"] for n in r(data)["edits"][1]["mask"]["nodes"]]


def set_(d, k, v):
    d[k] = v


case("no_geometry", lambda d: r(d, 2).pop("geometry"))
case("version1_quarter7", lambda d: (set_(r(d), "version", 1), set_(r(d)["geometry"], "quarter", 7)))
case("version_2_0", lambda d: set_(r(d), "version", 2.0))
case("version_minus1", lambda d: set_(r(d), "version", -1))
case("quarter_256", lambda d: set_(r(d)["geometry"], "quarter", 256))
case("profile_Vivid", lambda d: set_(r(d, 1), "profile", "Vivid"))
case("blend_softlight", lambda d: set_(r(d, 1)["layers"][0], "blend", "softlight"))
case("mask_null", lambda d: set_(r(d)["edits"][1], "mask", None))
case("mask_empty", lambda d: set_(r(d)["edits"][1], "mask", {}))
case("type_last", lambda d: shapes(d)[0].update({"type": shapes(d)[0].pop("type")}))
case("type_capital", lambda d: set_(shapes(d)[0], "Type", shapes(d)[0].pop("type")))
case("op_object", lambda d: set_(r(d)["edits"][1]["mask"]["nodes"][0], "op", {"subtract": None}))
case("op_capitals", lambda d: set_(r(d)["edits"][1]["mask"]["nodes"][0], "op", "ADD"))
case("stroke_array", lambda d: set_(shapes(d)[1], "strokes", [[[[0.25, 0.5, 0.5]], 40.0, 0.5, 1.0]]))
case("from_three", lambda d: set_(shapes(d)[0], "from", [0.5, 0.0, 1.0]))
case("object_point_1_5", lambda d: set_(shapes(d)[2], "points", [[0.5, 0.25, 1.5]]))
case("object_point_256", lambda d: set_(shapes(d)[2], "points", [[0.5, 0.25, 256]]))
case("object_point_255", lambda d: set_(shapes(d)[2], "points", [[0.5, 0.25, 255]]))
case("target_2", lambda d: set_(shapes(d)[3], "target", 2))
case("target_object", lambda d: set_(shapes(d)[3], "target", {"sky": None}))
case("no_enabled", lambda d: r(d)["edits"][1]["mask"]["nodes"][3].pop("enabled"))
case("no_category", lambda d: d[2].pop("category"))
case("unknown_members", lambda d: (set_(d[0], "extra", {"a": [1, {"b": None}]}),
                                   set_(r(d, 1)["layers"][0], "other", [True])))
case("feather_text", lambda d: set_(r(d)["edits"][1]["mask"], "feather", "10"))
case("float_beyond_32", lambda d: set_(r(d)["edits"][1]["mask"], "feather", 1e39))
case("recipe_array", lambda d: set_(d[2], "recipe", [2, "standard", None, None,
                                                     r(d, 2)["edits"], [], r(d, 2)["geometry"]]))
case("edit_array4", lambda d: set_(r(d, 2), "edits", [["n000106", "dehaze", False, {}]]))
case("geometry_array9", lambda d: set_(r(d, 2), "geometry", list(GEOMETRY.values())))
case("geometry_array8", lambda d: set_(r(d, 2), "geometry", list(GEOMETRY.values())[:8]))
case("angle_int", lambda d: set_(r(d)["geometry"], "angle", 3))
case("profile_asset_null", lambda d: set_(r(d), "profileAsset", None))
write("trailing.json", json.dumps(BASE) + " x")
write("not_array.json", json.dumps({"presets": BASE}))
with open(os.path.join(out, "not_utf8.json"), "wb") as f:
    f.write(json.dumps(BASE, ensure_ascii=False).encode("latin-1", "replace"))

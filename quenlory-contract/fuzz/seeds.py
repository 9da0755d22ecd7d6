# Writes seed inputs for the JSON, recipe and preset targets with Python's
# json module: python3 seeds.py <seed dir> <contract data dir>
import json
import os
import sys

out, data = sys.argv[1], sys.argv[2]
for d in ("json", "recipe", "preset"):
    os.makedirs(os.path.join(out, d), exist_ok=True)


def put(kind, name, value, **kw):
    with open(os.path.join(out, kind, name), "w", encoding="utf-8") as f:
        f.write(value if isinstance(value, str) else json.dumps(value, **kw))


tools = json.load(open(os.path.join(data, "tool_table.json")))
shapes = [
    {"type": "brush", "strokes": [{"points": [[0.1, 0.2], [0.3, 0.4, 0.5]], "size": 0.05,
                                   "softness": 0.5, "flow": 1.0, "erase": True}]},
    {"type": "linear", "from": [0.0, 0.0], "to": [1.0, 1.0]},
    ["radial", [0.5, 0.5], [0.2, 0.3], 15.0, 50.0],
    {"type": "color", "color": [0.2, 0.3, 0.4], "range": 0.1, "softness": 0.2},
    {"type": "luma", "low": 0.1, "high": 0.9, "softness": 0.2},
    {"type": "depth", "near": 0.0, "far": 0.5, "softness": 0.1},
    {"type": "ai", "target": "sky"},
    {"type": "object", "points": [[0.5, 0.5, 1], [0.1, 0.1, 0]], "asset": "m.png"},
]
mask = {"nodes": [{"id": "n%d" % i, "name": "part", "op": ["add", "subtract", "intersect"][i % 3],
                   "invert": i % 2 == 1, "enabled": True, "opacity": 80.0, "shape": s}
                  for i, s in enumerate(shapes)],
        "invert": False, "feather": 10.0, "shift": -5.0, "density": 100.0}


def edit(i, t, with_mask=False):
    params = {p[1]: p[5] if p[0] == "num" else p[3] for p in t["params"] if len(p) > 3}
    e = {"id": "e%d" % i, "tool": t["id"], "enabled": True, "params": params}
    if with_mask:
        e["mask"] = mask
    return e


edits = [edit(i, t, i == 1) for i, t in enumerate(tools)]
recipe = {"version": 2, "profile": "vivid", "profileAsset": "p.cube", "profileName": "Film",
          "edits": edits[:6],
          "layers": [{"id": "l1", "name": "Layer", "kind": "image", "asset": "a.png", "enabled": True,
                      "opacity": 60.0, "blend": "soft light", "x": 0.4, "y": 0.6, "scale": 1.5,
                      "rotate": -30.0, "flipX": True, "mask": mask, "edits": edits[6:9]}],
          "geometry": {"crop": [0.1, 0.1, 0.8, 0.7], "aspect": "3:2", "angle": 2.5, "quarter": 1,
                       "flipX": False, "flipY": True, "vertical": 10.0, "horizontal": -5.0,
                       "scaleX": 3.0}}
put("recipe", "full.json", recipe)
put("recipe", "pretty.json", recipe, indent=2, sort_keys=True)
put("recipe", "v1.json", {"version": 1, "edits": [
    {"id": "b", "tool": "balance", "enabled": True, "params": {"temp": 40, "tint": -3}}]})
put("recipe", "all_tools.json", {"version": 2, "edits": edits})
put("recipe", "default.json", {})

presets = {"format": "quenlory-preset", "version": 1, "presets": [
    {"name": " Warm ", "group": "Mine", "parts": ["light", "color", "profile"],
     "recipe": {"profile": "portrait", "edits": [{k: v for k, v in e.items() if k != "id"}
                                                  for e in edits[:4]]}},
    {"name": "Masked", "recipe": {"edits": [edits[1]]}}]}
put("preset", "two.qpreset", presets, indent=2, sort_keys=True)
put("preset", "compact.qpreset", presets)

put("json", "recipe.json", recipe)
put("json", "tools.json", tools)
put("json", "numbers.json", [0, -0.0, 1, -1, 1.5, 1e300, 5e-324, 2**64, -2**63, -2**63 - 1, 2**53 + 1])
put("json", "strings.json", ["", "a\"b\\c\n\t", "\u00e9\u20ac\U0001F600", "\x01\x1f"],
    ensure_ascii=True)
put("json", "utf8.json", {"\u00e9": "\U0001F600", "b": "\u2028"}, ensure_ascii=False)
put("json", "dups.json", '{"a": 1, "a": [2, {"b": null, "b": true}], "c": {}}')
put("json", "deep.json", "[" * 126 + "]" * 126)

#!/usr/bin/python3
"""Writes small Lightroom Classic catalogs for the tests with sqlite3 and zlib.

usage: make_lrcat.py KIND OUT.lrcat ROOT
ROOT is the picture folder the catalog's root folder points at (the tests put
a.jpg, b.jpg, c.jpg, d.gif and 2020/Trip/t.jpg there). Kinds: current, old,
plaincols, empty, badvalues, badid, nofile, keywords, bomb, escape, bench
(bench: ROOT holds img00000.jpg ... and the count comes as a fourth word).
"""
import os
import sqlite3
import sys
import zlib

CORE = """
CREATE TABLE AgLibraryRootFolder(id_local INTEGER PRIMARY KEY, absolutePath, name);
CREATE TABLE AgLibraryFolder(id_local INTEGER PRIMARY KEY, rootFolder INTEGER, pathFromRoot);
CREATE TABLE AgLibraryFile(id_local INTEGER PRIMARY KEY, folder INTEGER, idx_filename, baseName, extension);
"""
IMAGES = "CREATE TABLE Adobe_images(id_local INTEGER PRIMARY KEY, rootFile INTEGER, rating, pick, colorLabels, masterImage INTEGER);"
OPTIONAL = """
CREATE TABLE Adobe_imageDevelopSettings(id_local INTEGER PRIMARY KEY, image INTEGER, text);
CREATE TABLE AgLibraryIPTC(id_local INTEGER PRIMARY KEY, image INTEGER, caption, copyright);
CREATE TABLE AgHarvestedIptcMetadata(id_local INTEGER PRIMARY KEY, image INTEGER, creatorRef INTEGER);
CREATE TABLE AgInternedIptcCreator(id_local INTEGER PRIMARY KEY, value);
CREATE TABLE AgLibraryKeyword(id_local INTEGER PRIMARY KEY, name, parent INTEGER);
CREATE TABLE AgLibraryKeywordImage(id_local INTEGER PRIMARY KEY, image INTEGER, tag INTEGER);
CREATE TABLE AgLibraryCollectionImage(id_local INTEGER PRIMARY KEY, collection INTEGER, image INTEGER, positionInCollection);
CREATE INDEX index_Adobe_imageDevelopSettings_image ON Adobe_imageDevelopSettings(image);
CREATE INDEX index_AgLibraryIPTC_image ON AgLibraryIPTC(image);
CREATE INDEX index_AgHarvestedIptcMetadata_image ON AgHarvestedIptcMetadata(image);
CREATE INDEX index_AgLibraryKeywordImage_image ON AgLibraryKeywordImage(image);
CREATE INDEX index_AgLibraryCollectionImage_collection ON AgLibraryCollectionImage(collection);
"""
COLLECTIONS = "CREATE TABLE AgLibraryCollection(id_local INTEGER PRIMARY KEY, name, creationId, systemOnly);"
PLAIN_COLLECTIONS = "CREATE TABLE AgLibraryCollection(id_local INTEGER PRIMARY KEY, name);"

BRIGHT = "s = { Exposure2012 = 1, WhiteBalance = \"As Shot\", ToneCurvePV2012 = { 0, 0, 255, 255 } }"
GREY = "s = { ConvertToGrayscale = true, Temperature = 4000, Tint = 30 }"
NEUTRAL = "s = { Exposure2012 = 0, MaskGroupBasedCorrections = { { What = \"Mask\" } } }"


def prefixed(text):
    return b"\x00\x00\x01\x2a" + zlib.compress(text.encode())


def root_and_folders(db, root):
    db.execute("INSERT INTO AgLibraryRootFolder VALUES (1, ?, 'Pictures')", (root,))
    db.execute("INSERT INTO AgLibraryFolder VALUES (1, 1, '')")
    db.execute("INSERT INTO AgLibraryFolder VALUES (2, 1, '2020/Trip/')")


def add_file(db, fid, folder, name, base=None, ext=None):
    db.execute("INSERT INTO AgLibraryFile VALUES (?, ?, ?, ?, ?)", (fid, folder, name, base, ext))


def current(db, root, plain_collections=False):
    db.executescript(CORE + IMAGES + OPTIONAL + (PLAIN_COLLECTIONS if plain_collections else COLLECTIONS))
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    add_file(db, 2, 1, None, "b", "jpg")  # no idx_filename: baseName '.' extension
    add_file(db, 3, 1, "c.jpg")
    add_file(db, 4, 1, "gone.jpg")
    add_file(db, 5, 1, "d.gif")
    add_file(db, 6, 2, "t.jpg")
    images = [
        (1, 1, 4.5, 1, "Red", None),
        (2, 2, 7, -1, "Purple", None),
        (3, 3, -1, 0.5, "Favourite", None),
        (4, 4, 2, 0, None, None),
        (5, 5, 3, 0, None, None),
        (6, 6, 2, 0, "green", None),
        (7, 1, 5, 1, "Blue", 1),  # a virtual copy of image 1
    ]
    db.executemany("INSERT INTO Adobe_images VALUES (?, ?, ?, ?, ?, ?)", images)
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (1, 1, ?)", (BRIGHT,))
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (2, 2, ?)", (prefixed(GREY),))
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (3, 3, ?)", (zlib.compress(NEUTRAL.encode()),))
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (4, 6, ?)", (b"s = { Contrast2012 = 20 }",))
    db.execute("INSERT INTO AgLibraryIPTC VALUES (1, 1, 'Harbour at Dawn', '(c) Ann')")
    db.execute("INSERT INTO AgLibraryIPTC VALUES (2, 2, NULL, 7)")
    db.execute("INSERT INTO AgInternedIptcCreator VALUES (1, 'Ann Example')")
    db.execute("INSERT INTO AgHarvestedIptcMetadata VALUES (1, 1, 1)")
    db.executemany("INSERT INTO AgLibraryKeyword VALUES (?, ?, ?)", [
        (1, None, None), (2, "Places", 1), (3, "Portugal", 2), (4, "Lisbon", 3), (5, "A|B", 1),
        (6, "Boats", None)])
    db.executemany("INSERT INTO AgLibraryKeywordImage VALUES (?, ?, ?)", [
        (1, 1, 4), (2, 2, 5), (3, 1, 99), (4, 1, 6), (5, 6, 6), (6, 6, 1)])
    if plain_collections:
        db.executemany("INSERT INTO AgLibraryCollection VALUES (?, ?)", [(1, "Trip"), (2, "  ")])
    else:
        db.executemany("INSERT INTO AgLibraryCollection VALUES (?, ?, ?, ?)", [
            (1, "Trip", "com.adobe.ag.library.collection", 0),
            (2, "Best", "com.adobe.ag.library.smart_collection", 0),
            (3, "Quick Collection", "com.adobe.ag.library.collection", 1),
            (4, "  ", "com.adobe.ag.library.collection", None),
            (5, "Set", "com.adobe.ag.library.group", 0),
            (6, "Old", None, None)])
    db.executemany("INSERT INTO AgLibraryCollectionImage VALUES (?, ?, ?, ?)", [
        (1, 1, 2, 1.0), (2, 1, 1, 2.0), (3, 3, 1, 1.0), (4, 6, 6, 1.0), (5, 1, 5, 3.0)])


def old(db, root):
    db.executescript(CORE + IMAGES)
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    add_file(db, 2, 2, "t.jpg")
    db.executemany("INSERT INTO Adobe_images VALUES (?, ?, ?, ?, ?, ?)",
                   [(1, 1, 3, 0, "Yellow", None), (2, 2, None, None, None, None)])


def empty(db, root):
    db.executescript(CORE + IMAGES + OPTIONAL + COLLECTIONS)
    root_and_folders(db, root)
    db.execute("INSERT INTO AgLibraryCollection VALUES (1, 'Trip', 'com.adobe.ag.library.collection', 0)")
    db.execute("INSERT INTO AgLibraryCollection VALUES (2, 'Best', 'com.adobe.ag.library.smart_collection', 0)")


def badvalues(db, root):
    db.executescript(CORE + IMAGES + OPTIONAL)
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    db.execute("INSERT INTO Adobe_images VALUES (1, 1, 'x', x'01', 5, NULL)")
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (1, 1, 42)")
    db.execute("INSERT INTO AgLibraryIPTC VALUES (1, 1, x'ff00', 'ok')")


def badid(db, root):
    db.executescript(CORE + "CREATE TABLE Adobe_images(id_local, rootFile, rating, pick, colorLabels, masterImage);")
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    db.execute("INSERT INTO Adobe_images VALUES ('abc', 1, 1, 0, NULL, NULL)")


def nofile(db, root):
    db.executescript(IMAGES)
    db.execute("INSERT INTO Adobe_images VALUES (1, 1, 1, 0, NULL, NULL)")


def keywords(db, root):
    db.executescript(CORE + IMAGES + OPTIONAL)
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    db.execute("INSERT INTO Adobe_images VALUES (1, 1, 0, 0, NULL, NULL)")
    # A two-keyword cycle and a chain of 30 levels L1 (top) ... L30.
    db.execute("INSERT INTO AgLibraryKeyword VALUES (1, 'Ping', 2)")
    db.execute("INSERT INTO AgLibraryKeyword VALUES (2, 'Pong', 1)")
    for level in range(1, 31):
        db.execute("INSERT INTO AgLibraryKeyword VALUES (?, ?, ?)",
                   (100 + level, "L%d" % level, 99 + level if level > 1 else None))
    db.execute("INSERT INTO AgLibraryKeyword VALUES (3, x'41ff', 'x')")  # unreadable parent
    db.executemany("INSERT INTO AgLibraryKeywordImage VALUES (?, ?, ?)",
                   [(1, 1, 1), (2, 1, 130), (3, 1, 3), (4, 'x', 1)])


def bomb(db, root):
    db.executescript(CORE + IMAGES + OPTIONAL)
    root_and_folders(db, root)
    add_file(db, 1, 1, "a.jpg")
    db.execute("INSERT INTO Adobe_images VALUES (1, 1, 0, 0, NULL, NULL)")
    z = zlib.compressobj(9)
    head = b"s = { Exposure2012 = 1, Pad = \""
    parts = [z.compress(head)]
    block = b" " * (1 << 24)
    for _ in range(64):  # 1 GiB of blanks inside one string
        parts.append(z.compress(block))
    parts.append(z.compress(b"\" }"))
    parts.append(z.flush())
    db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (1, 1, ?)", (b"".join(parts),))


def escape(db, root):
    db.executescript(CORE + IMAGES)
    outside = os.path.dirname(root.rstrip("/"))
    db.execute("INSERT INTO AgLibraryRootFolder VALUES (1, ?, 'Pictures')", (root,))
    db.execute("INSERT INTO AgLibraryRootFolder VALUES (2, 'Pictures/', 'Relative')")
    db.execute("INSERT INTO AgLibraryFolder VALUES (1, 1, '')")
    db.execute("INSERT INTO AgLibraryFolder VALUES (2, 1, '../outside/')")
    db.execute("INSERT INTO AgLibraryFolder VALUES (3, 2, '')")
    db.execute("INSERT INTO AgLibraryFolder VALUES (4, 1, '2020/../2020/Trip/')")
    add_file(db, 1, 1, "a.jpg")
    add_file(db, 2, 2, "x.jpg")
    add_file(db, 3, 1, os.path.join(outside, "outside", "x.jpg"))
    add_file(db, 4, 3, "a.jpg")
    add_file(db, 5, 4, "t.jpg")
    db.executemany("INSERT INTO Adobe_images VALUES (?, ?, 0, 0, NULL, NULL)",
                   [(1, 1), (2, 2), (3, 3), (4, 4), (5, 5)])


def bench(db, root, count):
    db.executescript(CORE + IMAGES + OPTIONAL + COLLECTIONS)
    root_and_folders(db, root)
    settings = "s = {\n" + "".join("\tSetting%03d = %d.25,\n" % (i, i) for i in range(190)) + \
        "\tExposure2012 = 0.5,\n\tWhiteBalance = \"Custom\",\n\tTemperature = 6100,\n}\n"
    for i in range(1, count + 1):
        add_file(db, i, 1, "img%05d.jpg" % (i - 1))
        db.execute("INSERT INTO Adobe_images VALUES (?, ?, 3, 1, 'red', NULL)", (i, i))
        db.execute("INSERT INTO Adobe_imageDevelopSettings VALUES (?, ?, ?)", (i, i, settings))


def main():
    kind, out, root = sys.argv[1], sys.argv[2], sys.argv[3]
    if not root.endswith("/"):
        root += "/"
    if os.path.exists(out):
        os.remove(out)
    db = sqlite3.connect(out)
    if kind == "current":
        current(db, root)
    elif kind == "plaincols":
        current(db, root, plain_collections=True)
    elif kind == "bench":
        bench(db, root, int(sys.argv[4]))
    else:
        globals()[kind](db, root)
    db.commit()
    db.close()


main()

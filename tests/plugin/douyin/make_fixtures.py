#!/usr/bin/env python3
"""Fixtures of the Douyin import tests, made with Python's own zlib and zipfile.

deflate/NAME.raw and deflate/NAME.deflate: raw DEFLATE streams (no zlib header) of varied data,
levels and strategies, listed in deflate/list.txt; zip/*.zip: archives as zipfile writes them;
seeds/: starting inputs of the fuzz targets.
Usage: make_fixtures.py OUTPUT_DIR
"""
import io
import json
import os
import random
import sys
import zipfile
import zlib


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, mem_level=8, flush_every=0):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    if not flush_every:
        return compressor.compress(data) + compressor.flush()
    out = b""
    for start in range(0, len(data), flush_every):
        out += compressor.compress(data[start:start + flush_every]) + compressor.flush(zlib.Z_SYNC_FLUSH)
    return out + compressor.flush()


def sample_export():
    return {
        "config": {
            "effect": {
                "use": True,
                "items": {"7182122554402804281": {"use": True, "sliders": {"Face_all": {"value": 0.5, "use": True}}}},
                "temps": {
                    "a": {"name": "甜美", "mergeId": 7, "items": {
                        "7182122554402804281": {"use": True, "sliders": {"Face_all": {"value": 0.5, "use": True}}},
                        "6938367737173381646": {"use": True, "sliders": {"BigEye": {"value": 0.6, "absVal": 50}}}}},
                },
            },
            "slim": {"temps": {"s": {"name": "身材", "mergeId": 7, "items": {
                "7322287893517439497": {"sliders": {"SlimBody": {"value": 0.5}}}}}}},
            "makeupstyle": {},
        },
        "faceInfo": "",
    }


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in entries:
            archive.writestr(name, data)
        archive.comment = comment


def main():
    out = sys.argv[1]
    for folder in ("deflate", "zip", "seeds/zip", "seeds/export"):
        os.makedirs(os.path.join(out, folder), exist_ok=True)

    rng = random.Random(29)
    text = json.dumps(sample_export(), ensure_ascii=False, indent=2).encode() * 40
    noise = bytes(rng.getrandbits(8) for _ in range(200_000))
    mixed = b"".join(text[: rng.randrange(1, 2000)] + noise[: rng.randrange(0, 300)] for _ in range(1500))
    cases = {
        "empty": deflate(b""),
        "one_byte": deflate(b"a"),
        "text_level1": deflate(text, 1),
        "text_level6": deflate(text, 6),
        "text_level9": deflate(text, 9),
        "stored_level0": deflate(text * 3, 0),
        "fixed_only": deflate(text, 6, zlib.Z_FIXED),
        "huffman_only": deflate(text, 6, zlib.Z_HUFFMAN_ONLY),
        "rle": deflate(text, 6, zlib.Z_RLE),
        "random": deflate(noise, 6),
        "zeros": deflate(bytes(1 << 20), 9),
        "all_bytes": deflate(bytes(range(256)) * 64, 6),
        "mixed_level9": deflate(mixed, 9),
        "small_blocks": deflate(mixed, 6, mem_level=1),
        "sync_flushes": deflate(text, 6, flush_every=777),
    }
    raws = {
        "empty": b"", "one_byte": b"a", "text_level1": text, "text_level6": text, "text_level9": text,
        "stored_level0": text * 3, "fixed_only": text, "huffman_only": text, "rle": text, "random": noise,
        "zeros": bytes(1 << 20), "all_bytes": bytes(range(256)) * 64, "mixed_level9": mixed,
        "small_blocks": mixed, "sync_flushes": text,
    }
    for name, stream in cases.items():
        assert zlib.decompress(stream, -15) == raws[name]
        with open(os.path.join(out, "deflate", name + ".raw"), "wb") as f:
            f.write(raws[name])
        with open(os.path.join(out, "deflate", name + ".deflate"), "wb") as f:
            f.write(stream)
    with open(os.path.join(out, "deflate", "list.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")

    export = json.dumps(sample_export(), ensure_ascii=False).encode()
    zips = os.path.join(out, "zip")
    write_zip(os.path.join(zips, "export_deflated.zip"), [("config.json", export)])
    write_zip(os.path.join(zips, "export_stored.zip"), [("config.json", export)], zipfile.ZIP_STORED)
    write_zip(os.path.join(zips, "export_in_folder.zip"),
              [("readme.txt", b"x"), ("导出/config.json", export), ("config.json", b"{}")], comment=b"c" * 65535)
    cap = 64 * 1024 * 1024
    write_zip(os.path.join(zips, "bomb_exact.zip"), [("config.json", bytes(cap))])
    write_zip(os.path.join(zips, "bomb_over.zip"), [("config.json", bytes(cap + 1))])

    # Fuzz seeds: small archives and texts of every shape.
    for name in ("export_deflated.zip", "export_stored.zip"):
        with open(os.path.join(zips, name), "rb") as src, open(os.path.join(out, "seeds/zip", name), "wb") as dst:
            dst.write(src.read())
    buffer = io.BytesIO()
    write_zip(buffer, [("a/config.json", text[:3000]), ("config.json", b"[]")], zipfile.ZIP_DEFLATED)
    with open(os.path.join(out, "seeds/zip", "two_entries.zip"), "wb") as f:
        f.write(buffer.getvalue())
    seeds = {
        "camera.json": export,
        "wrapped.json": json.dumps({"content": export.decode(), "sign": "x"}, ensure_ascii=False).encode(),
        "store.json": json.dumps({"effectConfigStore": {"configs": {"g": sample_export()["config"]},
                                                        "aiMakeupItems": [1], "extra": 1}},
                                 ensure_ascii=False).encode(),
        "deflated.zip": open(os.path.join(zips, "export_deflated.zip"), "rb").read(),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, "seeds/export", name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()

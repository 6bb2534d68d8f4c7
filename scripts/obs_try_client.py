#!/usr/bin/env python3
"""Talks to a running OBS through its websocket (protocol 5, no authentication) to try the filter:
takes the filtered source's picture with the filter on and off, and OBS's frame statistics.

Usage: obs_try_client.py SOURCE FILTER OUTPUT_FOLDER PORT [--shot=NAME | --pair=REGIONS | --steady]
Writes OUTPUT_FOLDER/with-filter.png and without-filter.png and prints what changed between them;
with --shot=NAME only takes the filtered source's picture now, as OUTPUT_FOLDER/NAME.png; with
--file=PATH only makes the image source SOURCE show the picture at PATH.
With --pair=REGIONS (the face lines orvane-try-canvas printed for a two-person canvas) takes the
filtered picture every 2 s for 60 s (--seconds=N, --every=N), then the filter-off picture, and
prints per sample each man's face-region mean difference against it (A's lips, B's and A's body
regions too) and a verdict line; the last sample is OUTPUT_FOLDER/pair-last.png.
With --steady takes the filtered picture every 1.5 s (--every=N) after 25 s (--after=N), ten in all
(--samples=N), then the filter-off picture, and prints per sample the share of pixels that differ
from the first sample by more than 2 levels and the share of the picture's lower half (the body
below the faces) the filter changed, then a verdict line; the samples are OUTPUT_FOLDER/steady-N.png."""
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import time
import zlib


class Socket:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        head, self.buffer = reply.split(b"\r\n\r\n", 1)
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        if b" 101 " not in head.split(b"\r\n")[0] or accept not in head:
            raise RuntimeError("websocket handshake refused: " + head.decode(errors="replace"))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("OBS closed the websocket")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        first, second = self._read(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        payload = self._read(length)
        return json.loads(payload.decode())

    def send(self, message):
        payload = json.dumps(message).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


class Obs:
    def __init__(self, port):
        self.ws = Socket(port)
        hello = self.ws.receive()
        self.ws.send({"op": 1, "d": {"rpcVersion": hello["d"]["rpcVersion"]}})
        if self.ws.receive()["op"] != 2:
            raise RuntimeError("OBS did not identify the client")
        self.next = 0

    def request(self, kind, data=None):
        self.next += 1
        rid = str(self.next)
        self.ws.send({"op": 6, "d": {"requestType": kind, "requestId": rid, "requestData": data or {}}})
        while True:
            message = self.ws.receive()
            if message["op"] == 7 and message["d"]["requestId"] == rid:
                status = message["d"]["requestStatus"]
                if not status["result"]:
                    raise RuntimeError(f"{kind} failed: {status}")
                return message["d"].get("responseData", {})


def read_png(data):
    """RGBA or RGB 8-bit PNG bytes as (width, height, channels, pixel bytes)."""
    pos, chunks, width, height, kind = 8, b"", 0, 0, 6
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if tag == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            kind = body[9]
        elif tag == b"IDAT":
            chunks += body
    channels = 4 if kind == 6 else 3
    raw, stride = zlib.decompress(chunks), width * channels
    out, previous, at = bytearray(), bytearray(stride), 0
    for _ in range(height):
        kind_of_filter, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind_of_filter == 1:
                line[x] = (line[x] + a) & 255
            elif kind_of_filter == 2:
                line[x] = (line[x] + b) & 255
            elif kind_of_filter == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        previous = line
    return width, height, channels, bytes(out)


def screenshot(obs, source, path):
    data = obs.request("GetSourceScreenshot", {"sourceName": source, "imageFormat": "png"})["imageData"]
    png = base64.b64decode(data.split(",", 1)[1])
    with open(path, "wb") as f:
        f.write(png)
    return read_png(png)


def read_regions(path):
    """The face lines of orvane-try-canvas, left to right: {"face": (x0, y0, x1, y1), ...} each."""
    faces = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] == "face":
                faces.append({k: tuple(int(v) for v in box.split(",")) for k, box in
                              (p.split("=") for p in parts[2:])})
    return faces


def region_change(a, b, width, channels, box, except_box=None):
    """The mean of each pixel's largest channel change over box, and the pixels changed by more than
    2 outside except_box."""
    x0, y0, x1, y1 = box
    total, n, changed = 0, 0, 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = (y * width + x) * channels
            d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
            total += d
            n += 1
            if d > 2 and not (except_box and except_box[0] <= x < except_box[2] and except_box[1] <= y < except_box[3]):
                changed += 1
    return (total / n if n else 0.0), changed


def pair(obs, source, filter_name, folder, regions, seconds, every):
    """Samples both men's looks on the two-person canvas and judges them as the group test does."""
    faces = read_regions(regions)
    if len(faces) != 2:
        sys.exit(f"obs: {regions} names {len(faces)} faces, not 2")
    a, b = faces
    shots, start = [], time.monotonic()
    while len(shots) * every <= seconds:
        wait = start + len(shots) * every - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        data = obs.request("GetSourceScreenshot", {"sourceName": source, "imageFormat": "png"})["imageData"]
        shots.append((time.monotonic() - start, base64.b64decode(data.split(",", 1)[1])))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": False})
    time.sleep(1)
    width, _, channels, plain = screenshot(obs, source, os.path.join(folder, "without-filter.png"))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": True})
    with open(os.path.join(folder, "pair-last.png"), "wb") as f:
        f.write(shots[-1][1])
    a_looks, b_looks, both, first_both, lost = 0, 0, 0, None, []
    for at, png in shots:
        _, _, ch, drawn = read_png(png)
        if ch != channels:
            sys.exit("obs: the samples and the filter-off picture differ in their channels")
        a_face, a_rest = region_change(drawn, plain, width, channels, a["face"], a["lips"])
        a_lips, _ = region_change(drawn, plain, width, channels, a["lips"])
        a_body, a_body_px = region_change(drawn, plain, width, channels, a["body"])
        b_face, b_rest = region_change(drawn, plain, width, channels, b["face"], b["lips"])
        b_lips, _ = region_change(drawn, plain, width, channels, b["lips"])
        b_body, b_body_px = region_change(drawn, plain, width, channels, b["body"])
        # The group test's judgement: A's lips coloured and the rest of his face as it was, B's skin
        # smoothed and his lips as they were, A's body untouched.
        a_look = a_lips > 6.0 and a_rest < 200
        b_look = b_rest > 800 and b_lips < 4.0
        a_body_ok = a_body_px < 50
        a_looks += a_look
        b_looks += b_look
        if a_look and b_look and a_body_ok:
            both += 1
            first_both = at if first_both is None else first_both
        elif first_both is not None:
            lost.append(at)
        print(f"obs: +{at:4.1f}s A face {a_face:5.2f} (lips {a_lips:5.2f}, {a_rest} px off the lips) body {a_body:5.2f}"
              f" | B face {b_face:5.2f} ({b_rest} px off the lips, lips {b_lips:5.2f}) body {b_body:5.2f} ({b_body_px} px)"
              f" | A {'look' if a_look else 'plain'}, B {'look' if b_look else 'plain'}"
              + ("" if a_body_ok else ", A's body changed"))
    n = len(shots)
    if first_both is not None and not lost:
        verdict = f"both looks from +{first_both:.1f}s and in every later sample"
    elif first_both is not None:
        verdict = f"both looks from +{first_both:.1f}s, lost again at " + ", ".join(f"+{t:.1f}s" for t in lost)
    else:
        verdict = "both looks never together"
    print(f"obs: verdict: {verdict} (A's look in {a_looks}/{n} samples, B's in {b_looks}/{n}, both with A's body"
          f" untouched in {both}/{n})")


def differing(a, b, channels, rows=None, width=0):
    """Pixels whose largest channel change exceeds 2 levels, over all rows or rows[0]..rows[1]."""
    start, end = (rows[0] * width * channels, rows[1] * width * channels) if rows else (0, len(a))
    changed = 0
    for i in range(start, end, channels):
        if abs(a[i] - b[i]) > 2 or abs(a[i + 1] - b[i + 1]) > 2 or abs(a[i + 2] - b[i + 2]) > 2:
            changed += 1
    return changed


def steady(obs, source, filter_name, folder, after, samples, every):
    """Samples a still picture's filtered source and holds each sample against the first."""
    time.sleep(after)
    shots, start = [], time.monotonic()
    while len(shots) < samples:
        wait = start + len(shots) * every - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        shots.append((time.monotonic() - start,
                       screenshot(obs, source, os.path.join(folder, f"steady-{len(shots) + 1}.png"))))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": False})
    time.sleep(1)
    width, height, channels, plain = screenshot(obs, source, os.path.join(folder, "without-filter.png"))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": True})
    first = shots[0][1][3]
    lower = (height // 2, height)
    pixels, lower_pixels = width * height, width * (height - height // 2)
    worst, faint = 0.0, []
    for at, (_, _, ch, drawn) in shots:
        if ch != channels:
            sys.exit("obs: the samples and the filter-off picture differ in their channels")
        moved = 100.0 * differing(drawn, first, channels) / pixels
        body = 100.0 * differing(drawn, plain, channels, lower, width) / lower_pixels
        worst = max(worst, moved)
        if body < 1.0:
            faint.append(at)
        print(f"obs: +{at:4.1f}s {moved:6.2f}% of the pixels differ from the first sample; "
              f"the filter changed {body:5.1f}% of the lower half")
    print(f"obs: verdict: at most {worst:.2f}% of the pixels differ from the first sample over {len(shots)} samples"
          + (", the lower half nearly untouched at " + ", ".join(f"+{t:.1f}s" for t in faint) if faint else
             ", the filter shows on the lower half in every sample"))


def main():
    def value(name):
        found = [a[len(name) + 3:] for a in sys.argv[1:] if a.startswith(f"--{name}=")]
        return found[-1] if found else None

    shot, regions, file = value("shot"), value("pair"), value("file")
    seconds, every = float(value("seconds") or 60), float(value("every") or 2)
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 4:
        sys.exit(__doc__)
    source, filter_name, folder, port = args[0], args[1], args[2], int(args[3])
    obs = Obs(port)
    if regions:
        pair(obs, source, filter_name, folder, regions, seconds, every)
        return
    if "--steady" in sys.argv[1:]:
        steady(obs, source, filter_name, folder, float(value("after") or 25), int(value("samples") or 10),
               float(value("every") or 1.5))
        return
    if file:
        obs.request("SetInputSettings", {"inputName": source, "inputSettings": {"file": file}})
        print(f"obs: {source} shows {file}")
        return
    if shot:
        width, height, _, _ = screenshot(obs, source, os.path.join(folder, shot + ".png"))
        print(f"obs: {shot}.png, {width}x{height}")
        return
    stats_before = obs.request("GetStats")
    time.sleep(10)  # frames with the filter on, the face worker running
    stats = obs.request("GetStats")
    with_filter = screenshot(obs, source, os.path.join(folder, "with-filter.png"))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": False})
    time.sleep(1)
    without = screenshot(obs, source, os.path.join(folder, "without-filter.png"))
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": filter_name, "filterEnabled": True})
    width, height, channels, a = with_filter
    _, _, _, b = without
    changed, largest, box = 0, 0, [width, height, -1, -1]
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * channels
            d = max(abs(a[i + k] - b[i + k]) for k in range(3))
            if d:
                changed += 1
                largest = max(largest, d)
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    print(f"obs: {width}x{height} source picture; {changed} pixels changed by the filter (largest {largest})"
          + (f", all inside x {box[0]}..{box[2]}, y {box[1]}..{box[3]}" if changed else ""))
    for key in ("activeFps", "renderSkippedFrames", "renderTotalFrames", "outputSkippedFrames", "outputTotalFrames",
                "averageFrameRenderTime"):
        print(f"obs: {key} {stats_before.get(key)} -> {stats.get(key)}")


if __name__ == "__main__":
    main()

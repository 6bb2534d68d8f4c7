#!/usr/bin/python3
"""Moving-face trial material: makes a 30 fps video of a real photo that moves in a known way, and
measures OBS's recording of it with the filter on against its recording with the filter off.

  obs_motion.py make MOTION PHOTO OUT.mkv [--group]
      MOTION: sway (+-60 px, 4 s period), fast (+-120 px, 1.5 s), zoom (0.85-1.15, 5 s) or jump
      (150 px and back, twice). Every video starts with 3 s of the photo held still, from which the
      measure takes the still look. Each frame carries its own number in a strip at its top left
      (12 bits and their complement), so that a recorded frame names the source frame it shows.
      Writes OUT.mkv (lossless H.264, 4:4:4) and OUT.json (the transform of every frame).
  obs_motion.py still PHOTO OUT.png WxH [--group]
      The video's still frame (without the frame number) at WxH, as a PNG picture.
  obs_motion.py measure LOOK VIDEO.json OFF.avi ON.avi PICTURES_FOLDER [LIP.avi]
      LOOK: lip, smoothing, whole or group. Decodes both recordings, pairs each drawn frame of ON with the
      frame of OFF that shows the same source frame, and prints per motion the figures: the look's
      offset from the moved still look, how far from its place it is laid (the whole-pixel step that
      lays the moved still look best on it: a lag, where the centroid also moves when another
      analysis covers more or less of the hair), its share outside, what of it is missing, and after each
      jump the drawn frames until the look is back and whether any of it stayed at the old place.
      LIP.avi, a recording of the lip colour alone on the same video, gives the colour that may not
      stay where a face was (its still look): a look that also warps the bodies changes pixels
      there that are no colour left behind. In a group video each person is judged on their own
      colour (the lip colour, else the look): its offset, outside share and missing share.
      With MEASURE_FRAMES=PATH every measured frame's figures are written to PATH (CSV).
      The worst frames are written as PNG pictures (on, off and their difference side by side, the
      look drawn where it does not belong in red): the three farthest off and the one with the most
      of the look outside.

Needs ffmpeg (the program) and numpy."""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np

WIDTH, HEIGHT, FPS = 1280, 720, 30
STILL_SECONDS = 3.0
CODE_BITS, CODE_CELL, CODE_ROWS = 12, 16, 12


# --- the motions ---------------------------------------------------------------------------------

def motion_transforms(motion):
    """(dx, scale) per frame: the still lead-in, then the motion, ending where it began so that the
    video loops without a cut."""
    still = [(0.0, 1.0)] * int(STILL_SECONDS * FPS)
    if motion == "sway":
        n, f = 8 * FPS, lambda t: (60.0 * np.sin(2 * np.pi * t / 4.0), 1.0)
    elif motion == "fast":
        n, f = 6 * FPS, lambda t: (120.0 * np.sin(2 * np.pi * t / 1.5), 1.0)
    elif motion == "zoom":
        n, f = 10 * FPS, lambda t: (0.0, 1.0 + 0.15 * np.sin(2 * np.pi * t / 5.0))
    elif motion == "jump":
        # 1 s here, 2 s 150 px to the right, 2 s back, 2 s right again, 2 s back.
        n = 9 * FPS
        f = lambda t: (150.0 if (1.0 <= t < 3.0 or 5.0 <= t < 7.0) else 0.0, 1.0)
    else:
        raise ValueError(f"unknown motion {motion!r} (sway, fast, zoom, jump)")
    moving = [f(i / FPS) for i in range(n)]
    return still + [(float(round(dx)), float(scale)) for dx, scale in moving]


def curtain(height, width):
    """A textured backdrop (folds and fine weave), so that smoothing drawn on it shows."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    folds = 0.5 + 0.5 * np.sin(x / 23.0) * np.cos(x / 71.0)
    weave = ((x.astype(int) // 2 + y.astype(int) // 2) % 2) * 0.08
    rng = np.random.default_rng(7)
    grain = rng.random((height, width), dtype=np.float32) * 0.08
    shade = 0.35 + 0.35 * folds + weave + grain
    colour = np.array([150.0, 60.0, 70.0], dtype=np.float32)
    return np.clip(shade[..., None] * colour[None, None, :] * 1.4, 0, 255).astype(np.uint8)


def read_photo(path):
    """The photo as an RGB array, decoded by ffmpeg."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], check=True,
                           capture_output=True, text=True).stdout.strip().split(",")
    w, h = int(probe[0]), int(probe[1])
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, np.uint8)[:w * h * 3].reshape(h, w, 3)


def resize(image, width, height):
    """Bilinear resize of an RGB array."""
    h, w = image.shape[:2]
    ys = (np.arange(height) + 0.5) * h / height - 0.5
    xs = (np.arange(width) + 0.5) * w / width - 0.5
    return sample(image.astype(np.float32), xs[None, :].repeat(height, 0), ys[:, None].repeat(width, 1))


def sample(image, xs, ys):
    """Bilinear sampling at (xs, ys), edges clamped."""
    h, w = image.shape[:2]
    xs = np.clip(xs, 0, w - 1)
    ys = np.clip(ys, 0, h - 1)
    x0 = np.minimum(np.floor(xs).astype(int), w - 2)
    y0 = np.minimum(np.floor(ys).astype(int), h - 2)
    fx = (xs - x0)[..., None]
    fy = (ys - y0)[..., None]
    top = image[y0, x0] * (1 - fx) + image[y0, x0 + 1] * fx
    bottom = image[y0 + 1, x0] * (1 - fx) + image[y0 + 1, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def compose(photo, group):
    """The still 1280x720 frame: a solo portrait's upper part on the curtain, or a group photo filling
    the height."""
    frame = curtain(HEIGHT, WIDTH).astype(np.float32)
    h, w = photo.shape[:2]
    if group:
        scale = HEIGHT / h
        pw = int(round(w * scale))
        placed = resize(photo, pw, HEIGHT)
    else:
        scale = 640.0 / w
        full_h = int(round(h * scale))
        placed = resize(photo, 640, full_h)[:HEIGHT]
        if placed.shape[0] < HEIGHT:
            placed = resize(photo, int(round(w * HEIGHT / h)), HEIGHT)
    ph, pw = placed.shape[:2]
    x0 = (WIDTH - pw) // 2
    lo, hi = max(0, x0), min(WIDTH, x0 + pw)
    frame[:ph, lo:hi] = placed[:, lo - x0:hi - x0]
    return frame


def transform_coords(dx, scale):
    """The source coordinates each output pixel samples: scaled about the frame's centre, then moved."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    cx, cy = WIDTH / 2.0, HEIGHT / 2.0
    return (x - dx - cx) / scale + cx, (y - cy) / scale + cy


def stamp_code(frame, number):
    """Writes number and its complement as black and white cells along the top left."""
    bits = [(number >> i) & 1 for i in range(CODE_BITS)] + [1 - ((number >> i) & 1) for i in range(CODE_BITS)]
    for i, bit in enumerate(bits):
        frame[:CODE_ROWS, i * CODE_CELL:(i + 1) * CODE_CELL] = 255 if bit else 0
    return frame


def read_code(frame):
    """The frame number stamped at the top left, or None when the strip does not read back whole."""
    cells = frame[2:CODE_ROWS - 2, :2 * CODE_BITS * CODE_CELL].astype(np.float32).mean(axis=(0, 2))
    values = []
    for i in range(2 * CODE_BITS):
        v = cells[i * CODE_CELL + 4:(i + 1) * CODE_CELL - 4].mean()
        if 60 < v < 190:
            return None
        values.append(1 if v >= 190 else 0)
    number = sum(b << i for i, b in enumerate(values[:CODE_BITS]))
    if any(values[i] == values[CODE_BITS + i] for i in range(CODE_BITS)):
        return None
    return number


class SourceFrames:
    """The video's frames, made again on demand from the photo and the transforms."""

    def __init__(self, photo_path, group, transforms):
        self.still = compose(read_photo(photo_path), group)
        self.pad = 160
        still8 = np.clip(self.still + 0.5, 0, 255).astype(np.uint8)
        self.padded = np.pad(still8, ((0, 0), (self.pad, self.pad), (0, 0)), mode="edge")
        self.transforms = transforms

    def frame(self, number):
        dx, scale = self.transforms[number]
        if scale == 1.0:
            # A whole-pixel move: a slice of the edge-extended picture.
            frame = self.padded[:, self.pad - int(dx):self.pad - int(dx) + WIDTH].copy()
        else:
            xs, ys = transform_coords(dx, scale)
            frame = np.clip(sample(self.still, xs, ys) + 0.5, 0, 255).astype(np.uint8)
        return stamp_code(frame, number)


def fit_colour_model(pairs):
    """OBS shows a video's colours through its own conversions (range, matrix): an affine colour
    model from source frames to the filter-off frames OBS drew (3x4 in homogeneous form)."""
    x = np.concatenate([src.reshape(-1, 3) for src, _ in pairs]).astype(np.float64)[::7]
    y = np.concatenate([drawn.reshape(-1, 3) for _, drawn in pairs]).astype(np.float64)[::7]
    model, *_ = np.linalg.lstsq(np.c_[x, np.ones(len(x))], y, rcond=None)
    return model


def apply_colour_model(model, frame):
    flat = np.c_[frame.reshape(-1, 3).astype(np.float64), np.ones(frame.shape[0] * frame.shape[1])] @ model
    return np.clip(np.rint(flat), 0, 255).astype(np.uint8).reshape(frame.shape)


def make(motion, photo_path, out_path, group):
    if shutil.which("ffmpeg") is None:
        sys.exit("obs_motion: ffmpeg is needed to make the video (apt-get install ffmpeg)")
    transforms = motion_transforms(motion)
    source = SourceFrames(photo_path, group, transforms)
    encoder = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                f"{WIDTH}x{HEIGHT}", "-r", str(FPS), "-i", "-", "-c:v", "libx264", "-preset",
                                "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p", out_path], stdin=subprocess.PIPE)
    for number in range(len(transforms)):
        encoder.stdin.write(source.frame(number).tobytes())
    encoder.stdin.close()
    if encoder.wait() != 0:
        sys.exit("obs_motion: ffmpeg could not write the video")
    with open(os.path.splitext(out_path)[0] + ".json", "w") as f:
        json.dump({"motion": motion, "fps": FPS, "still_frames": int(STILL_SECONDS * FPS), "photo": photo_path,
                   "group": group, "transforms": transforms}, f)
    print(f"obs_motion: {out_path}: {len(transforms)} frames of {motion} ({len(transforms) / FPS:.1f} s)")


# --- measuring -----------------------------------------------------------------------------------

def move_mask(mask, dx, scale):
    """A still frame's mask carried to where the transform (dx, scale) puts it (nearest sample). Where
    the transform reaches beyond the still frame the video repeats its edge (a zoom out shows the top
    row of hair again above it), and so does the mask: the look there is the look of that edge."""
    h, w = mask.shape
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    cx, cy = w / 2.0, h / 2.0
    sx = np.clip(np.rint((x - dx - cx) / scale + cx).astype(int), 0, w - 1)
    sy = np.clip(np.rint((y - cy) / scale + cy).astype(int), 0, h - 1)
    return mask[sy, sx]


def dilate(mask, radius):
    """Square dilation by radius pixels."""
    out = mask.copy()
    for _ in range(radius):
        grown = out.copy()
        grown[1:] |= out[:-1]
        grown[:-1] |= out[1:]
        grown[:, 1:] |= out[:, :-1]
        grown[:, :-1] |= out[:, 1:]
        out = grown
    return out


def change(on, off):
    """Each pixel's largest channel difference."""
    return np.abs(on.astype(np.int16) - off.astype(np.int16)).max(axis=2)


def centroid(mask):
    ys, xs = np.nonzero(mask)
    return (float(xs.mean()), float(ys.mean())) if len(xs) else None


def mask_figures(drawn, truth):
    """A drawn mask against where it belongs: centroid offset in pixels (None when nothing is drawn),
    the share of the drawn pixels outside the truth dilated by 2 px, and the share of the truth left
    undrawn."""
    c, t = centroid(drawn), centroid(truth)
    n = int(drawn.sum())
    offset = None if c is None or t is None else float(np.hypot(c[0] - t[0], c[1] - t[1]))
    outside = float((drawn & ~dilate(truth, 2)).sum()) / n if n else 0.0
    missing = float((truth & ~drawn).sum()) / max(1, int(truth.sum()))
    return offset, outside, missing


# The farthest whole-pixel step, each way, that placement_error tries.
PLACEMENT_REACH = 12


def placement_error(drawn, truth, reach=PLACEMENT_REACH):
    """How far from where it belongs the drawn look lies: the whole-pixel step (within reach each way)
    that lays the most of truth (the still look moved into place) on the drawn look, the smallest of
    equal ones, as a length in pixels; None when nothing is drawn. Unlike the centroid offset, a look
    drawn in place that covers less or more of the hair or the neck than the still look (another
    analysis's masks) gives 0; a look drawn behind the face gives how far behind. Every third pixel
    of truth is laid, which leaves the step the same on a look of thousands of pixels."""
    ys, xs = np.nonzero(truth)
    if not len(xs) or not drawn.any():
        return None
    ys, xs = ys[::3] + reach, xs[::3] + reach
    padded = np.pad(drawn, reach)
    best = None
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            key = (int(padded[ys + dy, xs + dx].sum()), -(dx * dx + dy * dy))
            if best is None or key > best[0]:
                best = (key, dx, dy)
    return float(np.hypot(best[1], best[2]))


# More than this share of the colour's pixels drawn where a face was before a jump is colour left behind.
LEFT_BEHIND_SHARE = 0.05
# Columns without any of a mask this wide part two people; a person's own drawn look is searched
# this far around the box of their moved colour.
PERSON_GAP, PERSON_NEAR = 12, 24


def left_behind_share(drawn, colour, old_place, now_place):
    """Of the colour's size, the share of the drawn look at the colour's old place (old_place: the
    colour moved to where the face was before a jump, grown 2 px) and not where the look is now
    (now_place: the still look moved to the frame's place, grown 2 px)."""
    size = int(colour.sum())
    return float((drawn & dilate(old_place, 2) & ~dilate(now_place, 2)).sum()) / size if size else 0.0


def people_of(mask, gap=PERSON_GAP):
    """The mask cut into people: runs of columns holding any of it, apart by at least gap empty columns."""
    columns = mask.any(axis=0)
    people, empty = [], gap
    for x in range(mask.shape[1]):
        if not columns[x]:
            empty += 1
            continue
        if empty >= gap:
            people.append(np.zeros_like(mask))
        empty = 0
        people[-1][:, x] = mask[:, x]
    return people


def person_figures(drawn, person):
    """One person's drawn look against their moved colour (person): the drawn pixels within
    PERSON_NEAR of the colour's box give the offset of their centroid from the colour's (None when
    none is drawn there) and the share outside the colour grown 2 px; then the share of the colour
    left undrawn."""
    ys, xs = np.nonzero(person)
    if not len(xs):
        return None, 0.0, 1.0
    near = np.zeros_like(drawn)
    near[max(0, ys.min() - PERSON_NEAR):ys.max() + PERSON_NEAR + 1,
         max(0, xs.min() - PERSON_NEAR):xs.max() + PERSON_NEAR + 1] = True
    return mask_figures(drawn & near, person)


# A pixel changed by more than this many levels is touched by the look.
TOUCHED_LEVELS = 1
# A face region this close to the frame's top or bottom edge reaches it.
EDGE_ROWS = 2


def face_region(touched):
    """Each person's region, the people apart: every row of all that the still look touched, from
    its first pixel to its last. Smoothing evens the forehead up to the hairline, the temples and the
    jaw by less than its threshold on the still picture, and a moved picture's masks lift a few of
    those pixels of the face's own skin over it."""
    region = np.zeros_like(touched)
    touched = touched.copy()
    touched[:CODE_ROWS + 2, :2 * CODE_BITS * CODE_CELL + 2] = False
    for person in people_of(touched):
        rows = np.nonzero(person.any(axis=1))[0]
        for y in rows:
            xs = np.nonzero(person[y])[0]
            region[y, xs.min():xs.max() + 1] = True
        # A head the frame's edge cuts goes on beyond it; the smoothing fades over the last row or two
        # there (its taps find nothing beyond the edge). The rows between its edge row and the edge
        # take that row's span, which a zoom out repeats above (or below) the picture.
        for edge, last in ((rows[0], range(0, rows[0])), (rows[-1], range(rows[-1] + 1, touched.shape[0]))):
            if len(last) <= EDGE_ROWS:
                region[list(last)] = region[edge]
    return region


def outside_count(drawn, region):
    """The changed pixels outside region, the frame-number strip left out."""
    d = drawn & ~region
    d[:CODE_ROWS + 2, :2 * CODE_BITS * CODE_CELL + 2] = False
    return int(d.sum())


def look_threshold(look):
    """The change in levels that counts as the look: lip colour is strong, smoothing faint."""
    return 2 if look == "smoothing" else 12


# The lip colour's goals per motion: (offset p95 in px, outside p95 in %); the slow sway's are the
# tighter. Smoothing is held to the filter-off noise outside the face instead.
MOTION_GOALS = {"sway": (3.0, 3.0), "fast": (6.0, 8.0)}
JUMP_BACK_SECONDS, JUMP_BACK_FRAMES = 0.3, 2


def placement_verdict(motion, offset_p95, outside_p95):
    """Whether a motion's moving frames meet its placement goals, as words; None where it has none."""
    goals = MOTION_GOALS.get(motion)
    if goals is None:
        return None
    held = offset_p95 <= goals[0] and outside_p95 <= goals[1]
    return ("meets " if held else "misses ") + goals_text(motion)


def goals_text(motion):
    goals = MOTION_GOALS[motion]
    return f"the goals (offset p95 at most {goals[0]:g} px, outside p95 at most {goals[1]:g}%)"


def jump_back_in_time(back, seconds):
    """A look back by the second drawn frame after the jump, or within 0.3 s, whichever is later."""
    return back is not None and (back < JUMP_BACK_FRAMES or seconds <= JUMP_BACK_SECONDS + 1e-9)


def look_back(offset, missing, person_missing, person_offset, colour_apart):
    """Whether a frame after a jump shows the look back in place. With the lip colour known apart
    each person's colour is judged as lip colour is (within 3 px, at most 0.3 of it missing) and the
    whole look, whose body warp changes a patterned dress differently from frame to frame, only
    half drawn; else the look within 3 px with at most 0.3 of it missing and, with two people, at
    least half of each one's drawn."""
    if colour_apart:
        return missing < 0.5 and person_missing < 0.3 and person_offset < 3.0
    return offset is not None and offset < 3.0 and missing < 0.3 and person_missing < 0.5


def jump_window_end(jumps, j, frames):
    """The source frame up to which the frames after jump j count as after it: two seconds, or the
    next jump, or the video's end (at a low pace the second drawn frame comes later than a second)."""
    ends = [jumps[j][0] + 2 * FPS, frames] + ([jumps[j + 1][0]] if j + 1 < len(jumps) else [])
    return min(ends)


def along_motion(transforms, number, drawn_centre, true_centre):
    """The look's sideways offset in the direction the picture moves at this frame: below 0 behind
    the motion, above 0 ahead of it; None while the picture stands or nothing is drawn."""
    if drawn_centre is None or true_centre is None or not 0 < number < len(transforms) - 1:
        return None
    velocity = transforms[number + 1][0] - transforms[number - 1][0]
    if velocity == 0 or abs(velocity) > 40:
        return None  # standing, or across a jump
    return float(np.sign(velocity) * (drawn_centre[0] - true_centre[0]))


def percentile(values, q):
    return float(np.percentile(values, q)) if values else float("nan")


def decode_frames(path):
    """Each frame of a recording as an RGB array, decoded by ffmpeg."""
    proc = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            stdout=subprocess.PIPE)
    size = WIDTH * HEIGHT * 3
    while True:
        raw = proc.stdout.read(size)
        if len(raw) < size:
            break
        yield np.frombuffer(raw, np.uint8).reshape(HEIGHT, WIDTH, 3)
    proc.wait()


def write_png(path, rgb):
    """An RGB array as a PNG file."""
    h, w = rgb.shape[:2]
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(h))

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def write_side_by_side(path, frame, plain, astray=None):
    """The drawn frame, its filter-off frame and their difference (8x) side by side, at half size;
    the difference's pixels in astray (the look where it does not belong) in red."""
    d = np.repeat(np.clip(change(frame, plain) * 8, 0, 255).astype(np.uint8)[..., None], 3, axis=2)
    if astray is not None:
        d[dilate(astray, 1)] = (255, 0, 0)
    side = np.concatenate([frame, plain, d], axis=1)[::2, ::2]
    write_png(path, np.ascontiguousarray(side))


def drawn_frames(path, recorded=None):
    """(source frame number, frame) for each frame OBS drew anew: a recorded frame equal to the one
    before it is a repeat of a lagged frame and is left out. recorded[0] counts every frame."""
    previous = None
    for frame in decode_frames(path):
        if recorded is not None:
            recorded[0] += 1
        number = read_code(frame)
        if number is None:
            continue
        if previous is not None and np.array_equal(frame, previous):
            continue
        previous = frame
        yield number, frame.copy()


def still_truth(still_changes):
    """The still look: the pixels the look changes in at least half of the still lead-in's frames
    after its first second (which leaves the workers time to settle after the loop's restart)."""
    if not still_changes:
        return None
    votes = np.sum(still_changes, axis=0, dtype=np.int32)
    truth = votes * 2 >= len(still_changes)
    truth[:CODE_ROWS + 2, :2 * CODE_BITS * CODE_CELL + 2] = False
    return truth


class LoopCounter:
    """Which pass of the looping video each drawn frame belongs to: a frame number well below the
    one before it starts the next pass."""

    def __init__(self):
        self.count, self.last = 0, []

    def of(self, number):
        if not self.last or number < self.last[-1] - FPS:
            self.last.append(number)
            self.count += 1
        self.last[-1] = max(self.last[-1], number)
        return self.count - 1

    def jumps_reached(self, jump_frames):
        """(pass, jump) for every jump a pass's drawn frames reached or passed."""
        return [(loop, j) for loop, last in enumerate(self.last) for j, at in enumerate(jump_frames) if at <= last]


def jumps_of(transforms):
    """The frame numbers where the picture jumps, with the transforms before and after."""
    return [(i, transforms[i - 1], transforms[i]) for i in range(1, len(transforms))
            if abs(transforms[i][0] - transforms[i - 1][0]) > 40]


def transform_key(transform):
    """Frames with equal keys show the same picture (the frame-number strip aside)."""
    return round(transform[0], 3), round(transform[1], 6)


class References:
    """The filter-off picture of each source frame: OBS's own filter-off frame where the recording
    has it, else OBS's own filter-off frame of another source frame with the same transform (the
    same picture but for the frame-number strip), else the source frame made again and carried
    through OBS's colour conversion (fitted on the filter-off frames; its largest error over them is
    reported)."""

    def __init__(self, video, off_path):
        self.off = {}
        self.transforms = [tuple(t) for t in video["transforms"]]
        self.source = SourceFrames(video["photo"], video.get("group", False),
                                   self.transforms) if "photo" in video else None
        fitting = []
        for number, frame in drawn_frames(off_path):
            if number not in self.off:
                self.off[number] = frame
                if self.source is not None and len(fitting) < 3:
                    fitting.append((self.source.frame(number), frame))
        self.index_twins()
        self.model = fit_colour_model(fitting) if fitting else None
        self.error = None
        if self.model is not None:
            errors = [change(apply_colour_model(self.model, self.source.frame(n)), f)
                      for n, f in list(self.off.items())[3:12]]
            if errors:
                e = np.concatenate([d[CODE_ROWS + 2:].ravel() for d in errors])
                self.error = (int(e.max()), float((e > 2).mean()))

    def index_twins(self):
        """For each transform, the first source frame of it that OBS drew with the filter off."""
        self.by_transform = {}
        for number in sorted(self.off):
            if number < len(self.transforms):
                self.by_transform.setdefault(transform_key(self.transforms[number]), number)

    def own(self, number):
        """The filter-off frame OBS itself drew of this picture, or None."""
        if number in self.off:
            return self.off[number]
        twin = self.by_transform.get(transform_key(self.transforms[number])) if number < len(self.transforms) else None
        return None if twin is None else self.off[twin]

    def get(self, number):
        own = self.own(number)
        if own is not None:
            return own
        if self.model is not None and number < len(self.source.transforms):
            return apply_colour_model(self.model, self.source.frame(number))
        return None


def write_frame_rows(path, rows, transforms):
    """Every measured frame's figures, one line each, in the order drawn."""
    with open(path, "w") as f:
        f.write("source_frame,dx,scale,moving,offset_px,outside_share,missing_share,outside_face_px,along_motion_px,"
                "placement_px\n")
        for n, moving, offset, outside, missing, outside_px, along, placement in rows:
            dx, scale = transforms[n]
            cells = [n, f"{dx:g}", f"{scale:.4f}", int(moving), "" if offset is None else f"{offset:.2f}",
                     f"{outside:.4f}", f"{missing:.4f}", "" if outside_px is None else outside_px,
                     "" if along is None else f"{along:.2f}", "" if placement is None else f"{placement:.1f}"]
            f.write(",".join(str(c) for c in cells) + "\n")


def colour_still_look(colour_path, refs, still_frames):
    """The lip colour alone's still look: what a recording of the lip colour by itself changes in
    its first pass's still lead-in (after its first second), against the same filter-off pictures;
    None when that lead-in shows nothing."""
    changes = []
    for number, frame in drawn_frames(colour_path):
        if number >= still_frames:
            if changes:
                break
            continue
        reference = refs.get(number)
        if number >= FPS and reference is not None:
            d = change(frame, reference) > look_threshold("lip")
            d[:CODE_ROWS + 2, :2 * CODE_BITS * CODE_CELL + 2] = False
            changes.append(d)
    truth = still_truth(changes)
    return truth if truth is not None and truth.any() else None


def measure(look, video_json, off_path, on_path, pictures, colour_path=None):
    with open(video_json) as f:
        video = json.load(f)
    transforms = [tuple(t) for t in video["transforms"]]
    still_frames = video["still_frames"]
    refs = References(video, off_path)
    threshold = look_threshold(look)
    print(f"measure: {video['motion']}, look {look}: {len(refs.off)} source frames in the filter-off recording, "
          f"{len(refs.by_transform)} of the video's {len(set(map(transform_key, transforms)))} pictures"
          + (f"; the others made again, within {refs.error[0]} levels of OBS's ({100 * refs.error[1]:.3f}% of the"
             f" pixels more than 2 off)" if refs.error else ""))

    def drawn_mask(number, frame):
        d = change(frame, refs.get(number)) > threshold
        d[:CODE_ROWS + 2, :2 * CODE_BITS * CODE_CELL + 2] = False
        return d

    def astray(number, frame):
        """The look drawn outside where it belongs: the moved face region or the moved look, grown 2 px."""
        place = dilate(move_mask(region, *transforms[number]) if region is not None else
                       move_mask(truth, *transforms[number]), 2)
        return drawn_mask(number, frame) & ~place

    # The still look from the lead-in, then every drawn frame held against it moved into place.
    recorded_count = [0]
    recorded = drawn_frames(on_path, recorded_count)
    kept, still_changes, truth = [], [], None
    rows, worst = [], []
    jumps = jumps_of(transforms)
    after_jump = {}
    count, first_number = 0, None
    region, people, per_face, colour, colour_apart = None, None, [], None, False
    still_touched = None
    most_left = None
    widest, left_out = None, 0
    loops = LoopCounter()
    for number, frame in recorded:
        count += 1
        if number >= len(transforms) or refs.get(number) is None:
            continue
        if look == "smoothing" and refs.own(number) is None:
            # Smoothing's faint change is within the colour model's error: only OBS's own pictures do.
            left_out += 1
            continue
        if truth is None:
            if number < still_frames:
                if number >= FPS:
                    still_changes.append(drawn_mask(number, frame))
                    if look == "smoothing":
                        touched = change(frame, refs.get(number)) > TOUCHED_LEVELS
                        still_touched = touched if still_touched is None else still_touched | touched
                kept.append((number, frame))
                continue
            if not still_changes:
                continue  # the end of the loop before the restart reached the recording
            truth = still_truth(still_changes)
            if truth is None or not truth.any():
                break
            region = face_region(still_touched) if look == "smoothing" else None
            # The colour that may not stay where a face was: with a warp of the bodies in the look,
            # the lip colour settled alone on the same photo; else the whole still look.
            colour = colour_still_look(colour_path, refs, still_frames) if colour_path else None
            colour_apart = colour is not None
            if colour_path and not colour_apart:
                print("measure: the lip colour showed nothing alone: colour left behind is judged on the whole look")
            if colour is None:
                colour = truth
            if video.get("group"):
                people = people_of(colour)
            elif colour_apart:
                people = [colour]
            pending = kept + [(number, frame)]
        else:
            pending = [(number, frame)]
        for n, f in pending:
            loop = loops.of(n)
            dx, scale = transforms[n]
            moved = move_mask(truth, dx, scale)
            drawn = drawn_mask(n, f)
            offset, outside, missing = mask_figures(drawn, moved)
            outside_px = outside_count(drawn, dilate(move_mask(region, dx, scale), 2)) if region is not None else None
            rows.append((n, n >= still_frames, offset, outside, missing, outside_px,
                         along_motion(transforms, n, centroid(drawn), centroid(moved)),
                         placement_error(drawn, moved) if n >= still_frames else None))
            persons = [person_figures(drawn, move_mask(p, dx, scale)) for p in people] if people else []
            if persons and n >= still_frames:
                # Each person's own look: the drawn look near their moved colour.
                per_face.append(persons)
            worst.append(((offset if offset is not None else 1e9), n, f))
            worst = sorted(worst, key=lambda w: -w[0])[:3]
            spill = outside_px if outside_px is not None else outside
            if n >= still_frames and spill > 0 and (widest is None or spill > widest[0]):
                widest = (spill, n, f)
            for j, (at, before, after) in enumerate(jumps):
                if at <= n < jump_window_end(jumps, j, len(transforms)):
                    old = move_mask(colour, *before)
                    left = left_behind_share(drawn, colour, old, moved)
                    worst_person = max((p[2] for p in persons), default=0.0)
                    farthest = max((1e9 if p[0] is None else p[0] for p in persons), default=0.0)
                    after_jump.setdefault((loop, j), []).append((n, offset, missing, left, worst_person, farthest))
                    if left > 0 and (most_left is None or left > most_left[0]):
                        most_left = (left, n, f, drawn & dilate(old, 2) & ~dilate(moved, 2))
        kept = []
    for _ in recorded:
        pass  # the rest of the recording, counted
    seconds = recorded_count[0] / FPS
    print(f"measure: {count} drawn frames in {seconds:.1f} s of recording ({count / max(seconds, 1e-9):.1f} a second)")
    if truth is None or not truth.any():
        print("measure: no still look: the filter changed nothing in the still lead-in")
        return 1
    box = np.argwhere(truth)
    print(f"measure: the still look covers {int(truth.sum())} px ({len(still_changes)} still frames), y "
          f"{box[:, 0].min()}..{box[:, 0].max()}, x {box[:, 1].min()}..{box[:, 1].max()}")
    if os.environ.get("MEASURE_FRAMES"):
        write_frame_rows(os.environ["MEASURE_FRAMES"], rows, transforms)
    moving_rows = [r for r in rows if r[1]]
    still_rows = [r for r in rows if not r[1] and r[0] >= FPS]
    for name, part in (("still", still_rows), ("moving", moving_rows)):
        offsets = [r[2] for r in part if r[2] is not None]
        outside = [100 * r[3] for r in part]
        missing = [100 * r[4] for r in part]
        empty = sum(1 for r in part if r[2] is None)
        line = (f"measure: {name}: {len(part)} frames; offset median/p95/max {percentile(offsets, 50):.1f} / "
                f"{percentile(offsets, 95):.1f} / {max(offsets) if offsets else float('nan'):.1f} px; "
                f"outside (2 px) median/p95 {percentile(outside, 50):.1f}% / {percentile(outside, 95):.1f}%; "
                f"missing median/p95 {percentile(missing, 50):.1f}% / {percentile(missing, 95):.1f}%; "
                f"{empty} frames with nothing drawn")
        if offsets:
            line += f"; {sum(1 for o in offsets if o > 30)} frames more than 30 px off"
        placements = [r[7] for r in part if r[7] is not None]
        if placements:
            line += (f"; placed off median/p95/max {percentile(placements, 50):.1f} / {percentile(placements, 95):.1f}"
                     f" / {max(placements):.1f} px (the step that lays the moved still look best on the drawn one)")
        if region is not None:
            px = [r[5] for r in part]
            line += f"; changed outside the face region median/p95 {percentile(px, 50):.0f} / {percentile(px, 95):.0f} px"
        along = [r[6] for r in part if r[6] is not None]
        if along:
            line += (f"; along the motion median/p5 {percentile(along, 50):+.1f} / {percentile(along, 5):+.1f} px"
                     " (below 0: behind it)")
        print(line)
        verdict = placement_verdict(video["motion"], percentile(offsets, 95), percentile(outside, 95))
        if name == "moving" and verdict is not None and offsets and look == "lip" and people is None:
            print(f"measure: moving: {verdict}")
    if region is not None:
        # Each frame is held against OBS's own filter-off picture of it, so the filter-off noise
        # outside the face is none at all.
        px = [r[5] for r in moving_rows]
        print(f"measure: smoothing outside the face region against the filter-off noise (0 px, every frame held "
              f"against OBS's own filter-off picture; {left_out} drawn frames without one left out): "
              + ("none" if px and max(px) == 0 else
                 f"more in {sum(1 for p in px if p > 0)} of {len(px)} moving frames, largest "
                 f"{max(px) if px else 0} px"))
    # Two people: each person's own look on the moving frames, and the goals held by each (the centroid
    # of both looks together shifts whenever one of them is partly missing).
    verdicts = []
    for k, person in enumerate(people or []):
        xs = np.nonzero(person.any(axis=0))[0]
        offsets = [f[k][0] for f in per_face if f[k][0] is not None]
        outside = [100 * f[k][1] for f in per_face]
        missing = [100 * f[k][2] for f in per_face]
        name = f"person {k + 1} (x {xs.min()}..{xs.max()})"
        print(f"measure: {name}, moving frames: " + ("lip colour" if colour_apart or look == "lip" else "look")
              + f" offset median/p95/max {percentile(offsets, 50):.1f} / {percentile(offsets, 95):.1f} / "
              f"{max(offsets) if offsets else float('nan'):.1f} px; outside median/p95 "
              f"{percentile(outside, 50):.1f}% / {percentile(outside, 95):.1f}%; missing median/p95 "
              f"{percentile(missing, 50):.1f}% / {percentile(missing, 95):.1f}%; {len(per_face) - len(offsets)} of "
              f"{len(per_face)} frames with nothing")
        verdict = placement_verdict(video["motion"], percentile(offsets, 95), percentile(outside, 95))
        if verdict is not None and offsets and look == "lip":
            verdicts.append(f"{name} " + ("meets" if verdict.startswith("meets") else "misses"))
    if verdicts:
        print(f"measure: moving: {', '.join(verdicts)} {goals_text(video['motion'])}")
    for loop, j in loops.jumps_reached([at for at, _, _ in jumps]):
        at, before, after = jumps[j]
        seen = after_jump.get((loop, j), [])
        title = f"measure: jump {j + 1}" + (f" of loop {loop + 1}" if loops.count > 1 else "")
        if not seen:
            print(f"{title} at frame {at} ({before[0]:+.0f} -> {after[0]:+.0f} px): no drawn frame in the second "
                  "after it")
            continue
        back = next((k for k, s in enumerate(seen) if look_back(s[1], s[2], s[4], s[5], colour_apart)), None)
        ghosts = [s[3] for s in seen]
        first = seen[0]
        in_time = back is not None and jump_back_in_time(back, (seen[back][0] - at) / FPS)
        print(f"{title} at frame {at} ({before[0]:+.0f} -> {after[0]:+.0f} px): "
              + (f"look back after {back} drawn frames ({(seen[back][0] - at) / FPS:.2f} s, "
                 + ("in time" if in_time else "late") + ")" if back is not None
                 else f"look not back within {(jump_window_end(jumps, j, len(transforms)) - at) / FPS:.0f} s")
              + f"; first drawn frame (source {first[0]}): offset "
              + ("none" if first[1] is None else f"{first[1]:.1f} px") + f", missing {100 * first[2]:.0f}%"
              + f"; {'lip colour' if colour_apart else 'colour'} at the old place in "
              + f"{sum(1 for g in ghosts if g > LEFT_BEHIND_SHARE)} of {len(seen)} frames"
              + f" (largest {100 * max(ghosts):.0f}% of the {'lip colour' if colour_apart else 'look'})")
    os.makedirs(pictures, exist_ok=True)
    for rank, (offset, number, frame) in enumerate(worst):
        name = os.path.join(pictures, f"worst-{video['motion']}-{look}-{rank + 1}-frame{number}.png")
        write_side_by_side(name, frame, refs.get(number), astray(number, frame))
        print(f"measure: {name}: offset " + ("none" if offset >= 1e9 else f"{offset:.1f} px"))
    if most_left is not None:
        # The frame after a jump with the most colour where the face had been, that colour in red.
        share, number, frame, behind = most_left
        name = os.path.join(pictures, f"most-left-behind-{video['motion']}-{look}-frame{number}.png")
        write_side_by_side(name, frame, refs.get(number), behind)
        print(f"measure: {name}: {100 * share:.1f}% of the " + ("lip colour" if colour_apart else "look")
              + " where the face had been")
    if widest is not None:
        # The moving frame with the most of the look outside where it belongs.
        spill, number, frame = widest
        name = os.path.join(pictures, f"widest-{video['motion']}-{look}-frame{number}.png")
        write_side_by_side(name, frame, refs.get(number), astray(number, frame))
        print(f"measure: {name}: the most outside, " + (f"{spill} px outside the face region" if region is not None
                                                        else f"{100 * spill:.1f}% of the look outside"))
    return 0


def main():
    args = sys.argv[1:]
    if len(args) >= 4 and args[0] == "make":
        make(args[1], args[2], args[3], "--group" in args[4:])
        return 0
    if len(args) >= 4 and args[0] == "still":
        w, h = (int(v) for v in args[3].split("x"))
        frame = compose(read_photo(args[1]), "--group" in args[4:])
        write_png(args[2], np.clip(resize(frame, w, h) + 0.5, 0, 255).astype(np.uint8))
        return 0
    if len(args) in (6, 7) and args[0] == "measure":
        if shutil.which("ffmpeg") is None:
            sys.exit("obs_motion: ffmpeg is needed to decode the recordings (apt-get install ffmpeg)")
        return measure(*args[1:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())

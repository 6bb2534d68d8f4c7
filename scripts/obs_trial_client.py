#!/usr/bin/env python3
"""Drives a running OBS through its websocket for the streamer's trials of scripts/try-obs.sh.

  obs_trial_client.py moving PORT FOLDER SECONDS LOOK...
      The scene's Media Source "video" plays a made video with the filter "Prismo" on it. Records
      the program once with the filter off and once per LOOK (lip, smoothing, whole, group) with the filter
      on, each recording starting with the video, SECONDS long; OBS's recording settings are the
      lossless ones; each look is given MOVING_SETTLE seconds (default 8) on before its recording.
      Prints each recording's path and OBS's frame statistics over it as
      "recording LOOK PATH" lines. Where OBS's recording stopped by itself (its muxer gives up on a
      packet at an extreme lag, or OBS stops at low disk space), it is made again up to
      MOVING_RETRIES times (default 2), then the
      filtered source's pictures are taken instead, with and without the filter: "pictures LOOK
      PATTERN OFF_PATTERN" lines.
  obs_trial_client.py cost PORT PID SECONDS LOOK...
      The scene's photo with the filter: per LOOK (lip, smoothing, whole, grade) the filter off then
      on, SECONDS each, and per phase OBS's average frame render time (GetStats, sampled every
      second), the frames it lagged, the process's CPU and the share of it each kind of thread took.
      A LOOK written as LOOK@WxH first sets the canvas to that size, and the photo to
      TRIAL_FOLDER/still-WxH.png when there is one.
  obs_trial_client.py memory PORT PID SECONDS
      The filter as it stands; every 10 s OBS's resident memory and its frame rate, then the
      process's resident memory by kind of mapping (main heap, thread arenas, GL driver, ONNX
      Runtime, ...), its memory summary and each thread kind's CPU. MEMORY_OFF_SECONDS first runs
      that long with the filter off, as the baseline; MEMORY_HOLD_FILE is created at the end and OBS
      kept MEMORY_HOLD_SECONDS (default 60) longer, for a look with gdb."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from obs_try_client import Obs, differing, read_png  # noqa: E402

SOURCE, FILTER = "video", "Prismo"

LOOKS = {
    "lip": {"uniform_enabled": False, "makeup_lip": 100},
    "smoothing": {"uniform_enabled": True, "uniform_strength": 100},
    "group": {"uniform_enabled": False, "makeup_lip": 100, "body_slim_enabled": True, "body_slim_strength": 100},
    "whole": {"uniform_enabled": True, "uniform_strength": 100, "makeup_lip": 100, "makeup_blush": 100,
              "face_shape_thin_l": 100, "face_shape_thin_r": 100, "face_shape_bigeye_l": 100,
              "face_shape_bigeye_r": 100, "face_shape_mouthsize": -60,
              "body_slim_enabled": True, "body_slim_strength": 100},
    "grade": {"uniform_enabled": False, "red_enabled": True, "red_hue": 30, "blue_enabled": True, "blue_saturation": 40,
              "green_enabled": True, "green_lightness": -20, "degray_enabled": True, "degray_strength": 40,
              "global_intensity": 90},
}


def set_look(obs, source, look, live_mode):
    settings = dict(LOOKS[look])
    settings["ov_live_mode"] = live_mode
    obs.request("SetSourceFilterSettings", {"sourceName": source, "filterName": FILTER, "filterSettings": settings,
                                           "overlay": False})


def set_filter(obs, source, on):
    obs.request("SetSourceFilterEnabled", {"sourceName": source, "filterName": FILTER, "filterEnabled": on})


def stats(obs):
    s = obs.request("GetStats")
    return {k: s.get(k, 0) for k in ("activeFps", "renderSkippedFrames", "renderTotalFrames", "averageFrameRenderTime",
                                     "outputSkippedFrames", "outputTotalFrames", "memoryUsage", "cpuUsage")}


def stats_line(before, after, seconds):
    rendered = after["renderTotalFrames"] - before["renderTotalFrames"]
    lagged = after["renderSkippedFrames"] - before["renderSkippedFrames"]
    return (f"{rendered} frames rendered in {seconds:.1f} s, {lagged} lagged, OBS's fps {after['activeFps']:.1f}, "
            f"average frame render time {after['averageFrameRenderTime']:.1f} ms")


def record(obs, folder, seconds):
    """Restarts the video and records SECONDS of the program; the recording's path."""
    wait_recording(obs, False)
    obs.request("TriggerMediaInputAction", {"inputName": SOURCE, "mediaAction": "OBS_WEBSOCKET_MEDIA_INPUT_ACTION_RESTART"})
    obs.request("StartRecord")
    wait_recording(obs, True)
    pid = int(os.environ.get("TRIAL_PID", "0"))
    before, start = stats(obs), time.monotonic()
    kinds_before = cpu_by_thread(pid)[0] if pid else {}
    time.sleep(seconds)
    after = stats(obs)
    line = stats_line(before, after, time.monotonic() - start)
    if pid:
        wall = time.monotonic() - start
        kinds = sorted(((k, (v - kinds_before.get(k, 0.0)) / wall) for k, v in cpu_by_thread(pid)[0].items()),
                       key=lambda kv: -kv[1])
        line += f", OBS's CPU {sum(v for _, v in kinds):.2f} cores (" + ", ".join(f"{k} {v:.2f}" for k, v in kinds[:4]) + ")"
    if not obs.request("GetRecordStatus").get("outputActive"):
        # OBS's muxer gives up on a packet at an extreme lag; what it wrote until then is measured.
        written = sorted((os.path.join(folder, f) for f in os.listdir(folder) if f.startswith("trial-")),
                         key=os.path.getmtime)
        return (written[-1] if written else ""), line + " (the recording stopped by itself: see OBS's log)"
    path = obs.request("StopRecord").get("outputPath", "")
    wait_recording(obs, False)
    return path, line


def wait_recording(obs, active):
    """Waits until the recording output is active (or has stopped and written its file)."""
    for _ in range(360):
        if bool(obs.request("GetRecordStatus").get("outputActive")) == active:
            return
        time.sleep(0.25)
    raise RuntimeError("the recording did not " + ("start" if active else "stop") + " within 90 s")


def screenshots(obs, folder, name, seconds):
    """Takes the filtered source's picture as often as OBS answers for SECONDS after restarting the
    video, as FOLDER/NAME/shot-NNNNN.png; the pattern ffmpeg reads them by."""
    import base64
    shots = os.path.join(folder, name)
    os.makedirs(shots, exist_ok=True)
    obs.request("TriggerMediaInputAction", {"inputName": SOURCE, "mediaAction": "OBS_WEBSOCKET_MEDIA_INPUT_ACTION_RESTART"})
    before, start, n = stats(obs), time.monotonic(), 0
    while time.monotonic() - start < seconds:
        data = obs.request("GetSourceScreenshot", {"sourceName": SOURCE, "imageFormat": "png"})["imageData"]
        n += 1
        with open(os.path.join(shots, f"shot-{n:05d}.png"), "wb") as f:
            f.write(base64.b64decode(data.split(",", 1)[1]))
    return os.path.join(shots, "shot-%05d.png"), stats_line(before, stats(obs), time.monotonic() - start) + f", {n} pictures"


def moving(obs, folder, seconds, looks, live_mode):
    set_filter(obs, SOURCE, False)
    time.sleep(2)
    # The filter-off frames OBS drew, and the colour conversion it applies to the video's.
    path, line = record(obs, folder, seconds)
    print(f"recording off {path or '-'} | {line}", flush=True)
    for look in looks:
        set_look(obs, SOURCE, look, live_mode)
        set_filter(obs, SOURCE, True)
        # The workers find the face and the look settles on the still lead-in (the multi-person field
        # takes a body over from the single-person warp only after some results: longer at a low pace).
        time.sleep(float(os.environ.get("MOVING_SETTLE", "8")))
        path, line = record(obs, folder, seconds)
        for _ in range(int(os.environ.get("MOVING_RETRIES", "2"))):
            if "stopped by itself" not in line:
                break
            # OBS's muxer gave up on a packet at an extreme lag, or OBS stopped at low disk space (its
            # log says which): a recording made again often holds at the same pace.
            print(f"recording {look} stopped by itself ({line}); recorded again", flush=True)
            if path:
                os.remove(path)
            path, line = record(obs, folder, seconds)
        print(f"recording {look} {path or '-'} | {line}", flush=True)
        if "stopped by itself" in line:
            # OBS's muxer gives up at such a lag: the filtered source's pictures instead, with
            # filter-off pictures of their own (a screenshot's colours are not a recording's).
            set_filter(obs, SOURCE, False)
            time.sleep(1)
            off_path, off_line = screenshots(obs, folder, f"shots-off-{look}", 4)
            print(f"pictures off-{look} {off_path} | {off_line}", flush=True)
            set_filter(obs, SOURCE, True)
            time.sleep(5)
            shots_path, shots_line = screenshots(obs, folder, f"shots-{look}", seconds)
            print(f"pictures {look} {shots_path} {off_path} | {shots_line}", flush=True)
        set_filter(obs, SOURCE, False)
        time.sleep(1)


def clock_ticks():
    return os.sysconf("SC_CLK_TCK")


def thread_kind(name):
    """Threads named alike (a pool's workers, numbered) count as one kind."""
    return name.rstrip("0123456789:-_ ").strip() or name


def cpu_by_thread(pid):
    """CPU seconds per thread kind, and the process's whole."""
    kinds, total = {}, 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        used = (int(fields[11]) + int(fields[12])) / clock_ticks()
        kinds[thread_kind(name)] = kinds.get(thread_kind(name), 0.0) + used
        total += used
    return kinds, total


def process_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / clock_ticks()


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def phase(obs, pid, seconds):
    """OBS's figures over one phase: frame render time samples, lagged frames, CPU per thread kind."""
    time.sleep(3)  # the switch's own first frames are left out
    before, kinds_before, cpu_before, start = stats(obs), *cpu_by_thread(pid), time.monotonic()
    times = []
    while time.monotonic() - start < seconds:
        time.sleep(1)
        times.append(stats(obs)["averageFrameRenderTime"])
    after, kinds_after, cpu_after = stats(obs), *cpu_by_thread(pid)
    wall = time.monotonic() - start
    kinds = {k: (v - kinds_before.get(k, 0.0)) / wall for k, v in kinds_after.items()}
    return {"render_ms": sum(times) / len(times), "lagged": after["renderSkippedFrames"] - before["renderSkippedFrames"],
            "rendered": after["renderTotalFrames"] - before["renderTotalFrames"], "fps": after["activeFps"],
            "cores": (cpu_after - cpu_before) / wall, "kinds": kinds}


def describe(name, p):
    top = sorted(p["kinds"].items(), key=lambda kv: -kv[1])[:6]
    return (f"{name}: average frame render time {p['render_ms']:.1f} ms, {p['lagged']} of {p['rendered'] + p['lagged']}"
            f" frames lagged, fps {p['fps']:.1f}, CPU {p['cores']:.2f} cores ("
            + ", ".join(f"{k} {v:.2f}" for k, v in top) + ")")


def small_picture(obs, source):
    import base64
    data = obs.request("GetSourceScreenshot", {"sourceName": source, "imageFormat": "png", "imageWidth": 320})
    return read_png(base64.b64decode(data["imageData"].split(",", 1)[1]))


def changed_share(obs, source):
    """The share of a small picture of the source the filter changes (by more than 2 levels)."""
    width, height, channels, on = small_picture(obs, source)
    set_filter(obs, source, False)
    time.sleep(1)
    off = small_picture(obs, source)[3]
    set_filter(obs, source, True)
    return 100.0 * differing(on, off, channels) / (width * height)


def cost(obs, pid, folder, seconds, looks, live_mode):
    source = "photo"
    for item in looks:
        look, _, size = item.partition("@")
        if size:
            # The canvas and the photo both at that size: the filter works at its source's size.
            w, h = (int(v) for v in size.split("x"))
            obs.request("SetVideoSettings", {"baseWidth": w, "baseHeight": h, "outputWidth": w, "outputHeight": h})
            still = os.path.join(folder, f"still-{w}x{h}.png")
            if os.path.exists(still):
                obs.request("SetInputSettings", {"inputName": source, "inputSettings": {"file": still}})
        set_look(obs, source, look, live_mode)
        set_filter(obs, source, False)
        off = phase(obs, pid, seconds)
        set_filter(obs, source, True)
        time.sleep(5)  # the workers find the face
        on = phase(obs, pid, seconds)
        changed = changed_share(obs, source)
        print(describe(f"cost {item} off", off))
        print(describe(f"cost {item} on ", on))
        ratio = on["render_ms"] / off["render_ms"] if off["render_ms"] else float("inf")
        workers = sum(v for k, v in on["kinds"].items() if k not in off["kinds"] or v > 2 * off["kinds"][k] + 0.05)
        print(f"cost {item}: frame render time {ratio:.1f}x the filter off; lagged {on['lagged']} against "
              f"{off['lagged']}; CPU {on['cores']:.2f} against {off['cores']:.2f} cores "
              f"(+{on['cores'] - off['cores']:.2f}; the kinds that grew: {workers:.2f} cores of "
              f"{os.cpu_count()}); the filter changed {changed:.1f}% of the picture", flush=True)


ARENA_HEAP = 64 << 20  # glibc reserves a thread arena's heaps 64 MB at a time, aligned to 64 MB


def mapping_kind(name, start):
    """What a mapping of OBS's address space holds, by its name (and, for anonymous ones, where it starts)."""
    base = os.path.basename(name)
    if name == "[heap]":
        return "main heap"
    if name.startswith("[stack"):
        return "stacks"
    if not name:
        # A thread arena's heap starts on a 64 MB boundary; the C library's large blocks, the
        # renderer's textures and the threads' stacks are mapped anywhere.
        return "thread arenas" if start % ARENA_HEAP == 0 else "other anonymous"
    for part, kind in (("libLLVM", "GL driver (LLVM)"), ("dri", "GL driver"), ("libgallium", "GL driver"),
                       ("onnxruntime", "ONNX Runtime"), ("/dev/shm", "shared memory"), ("memfd", "shared memory"),
                       ("SYSV", "shared memory")):
        if part in base or part in name:
            return kind
    return "other files"


def resident_by_kind(pid):
    """Resident MB per kind of mapping (mapping_kind), from /proc/PID/smaps."""
    kinds = {}
    name, start = "", 0
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if "-" in fields[0] and not fields[0].endswith(":"):
                name = " ".join(fields[5:]) if len(fields) > 5 else ""
                start = int(fields[0].split("-")[0], 16)
            elif fields[0] == "Rss:":
                kind = mapping_kind(name, start)
                kinds[kind] = kinds.get(kind, 0.0) + int(fields[1]) / 1024
    return kinds


def describe_kinds(kinds):
    return ", ".join(f"{k} {v:.0f}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]) if v >= 1)


def memory(obs, pid, seconds):
    """With MEMORY_OFF_SECONDS, the filter is first off that long (the baseline), then on."""
    off_seconds = float(os.environ.get("MEMORY_OFF_SECONDS", "0"))
    phases = [("off", off_seconds), ("on", seconds)] if off_seconds > 0 else [("as set", seconds)]
    for label, length in phases:
        if label != "as set":
            set_filter(obs, "photo", label == "on")
        start = time.monotonic()
        while True:
            at = time.monotonic() - start
            s = stats(obs)
            print(f"memory {label} +{at:5.0f}s resident {resident_mb(pid):7.1f} MB, OBS's fps {s['activeFps']:.1f}, "
                  f"lagged {s['renderSkippedFrames']} of {s['renderTotalFrames']}", flush=True)
            if at >= length:
                break
            time.sleep(10)
        print(f"memory {label} by mapping (MB):", describe_kinds(resident_by_kind(pid)), flush=True)
    with open(f"/proc/{pid}/smaps_rollup") as f:
        print("memory summary:", " ".join(line.split()[0] + line.split()[1] for line in f if "kB" in line))
    kinds, total = cpu_by_thread(pid)
    print("memory threads (CPU s):", ", ".join(f"{k} {v:.0f}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])[:12]))
    if os.environ.get("MEMORY_HOLD_FILE"):
        # Lets a caller look into the process (gdb, smaps) before OBS is stopped.
        open(os.environ["MEMORY_HOLD_FILE"], "w").close()
        time.sleep(float(os.environ.get("MEMORY_HOLD_SECONDS", "60")))


def main():
    args = sys.argv[1:]
    live_mode = os.environ.get("TRIAL_LIVE_MODE", "solo")
    if len(args) >= 5 and args[0] == "moving":
        moving(Obs(int(args[1])), args[2], float(args[3]), args[4:], live_mode)
    elif len(args) >= 5 and args[0] == "cost":
        cost(Obs(int(args[1])), int(args[2]), os.environ.get("TRIAL_FOLDER", "."), float(args[3]), args[4:], live_mode)
    elif len(args) == 4 and args[0] == "memory":
        memory(Obs(int(args[1])), int(args[2]), float(args[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

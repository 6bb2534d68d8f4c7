#!/usr/bin/env bash
# Tries the filter in Debian's own OBS application, installed exactly as the README says, inside a
# virtual X server and a temporary home: a scene with one photo and the filter with skin smoothing,
# the filtered picture taken through OBS's websocket with the filter on and off, and OBS's log.
# Needs a build made with the real face models beside the project (../shared/models) and a photo.
# Pictures go to out/obs/ (or OUT_DIR). Each run has an X server and a websocket port of its own, so
# several copies can run at once.
#
#   scripts/try-obs.sh [PHOTO]                          skin smoothing on PHOTO
#   scripts/try-obs.sh --switch [ENROLLED] [SHOWN] [STRANGER]   automatic profile switching: a streamer
#       profile whose makeup cream and filter colour the whole picture is enrolled from a screenshot
#       of ENROLLED (default obama.jpg) through the screenshot import (build orvane-try-enrol),
#       automatic switching is on and the filter runs in solo live mode with skin smoothing as the
#       user's own look over SHOWN (default obama2.jpg, another photo of the same man); the script
#       waits for the profile to be applied, and before-switch.png shows the user's own look. With
#       STRANGER (a photo of somebody not enrolled) the source then shows that photo, and the script
#       waits for the rules' switch away from the streamer's look ("认不出是谁时：换成默认档案"; no
#       default profile here, so the neutral one) and prints how long it took; after-stranger.png is
#       the picture then.
#   scripts/try-obs.sh --pair [--body]                  two streamers on one camera: the canvas
#       obama2.jpg | biden_portrait.jpg (build orvane-try-canvas, which also finds each face's
#       regions on it), profile A enrolled from obama.jpg and obama2.jpg (his frontal screenshot
#       and the turned face the canvas shows; PAIR_A_ONLY_FRONTAL=1 leaves the second out) with lip
#       colour 100 and profile B from biden_portrait.jpg with skin smoothing 100 and waist shaping 100
#       through the screenshot import, automatic switching on, the filter's own look neutral in
#       group live mode (with --body its own body slimming on at 50) and OV_LINEB_FORCE_LOG=1; the
#       filtered picture is taken every 2 s for 60 s and each sample prints each man's face-region
#       mean difference against the filter-off picture (A's lips, both bodies), then a verdict
#       line. PAIR_HEIGHT sets the canvas's height (default 450, 800x450; 1080 makes it 1920x1080,
#       and every frame slow). OBS's log lines of the person layer ("[orvane pair_b",
#       "[orvane body_multi]") follow.
#   scripts/try-obs.sh --look LOOK [--mode solo|group] [PHOTO]   a still photo (default obama2.jpg)
#       under a whole look as the user's own: LOOK "all" is skin smoothing 100, lip colour 100,
#       blush 100, face shaping (thin 100, big eyes 100, mouth -60) and body slimming 100; "slim" is
#       body slimming 100 alone. The live mode is solo unless --mode group. After 25 s the filtered
#       source is taken ten times 1.5 s apart at its own size; each sample prints the share of pixels
#       that differ from the first and the share of the lower half the filter changed, then a
#       verdict (LOOK_SAMPLES sets how many samples); OBS's "[orvane slim_e]" and "[orvane body]"
#       lines follow.
#   scripts/try-obs.sh --moving MOTION [--mode solo|group] [PHOTO]   a moving face: PHOTO (default
#       model_face.jpg; laos.jpg in group mode) made into a 30 fps 1280x720 video that moves as MOTION
#       says (sway, fast, zoom, jump: scripts/obs_motion.py), played by a Media Source on a
#       1280x720 canvas; OBS records the program losslessly once with the filter off and once per
#       look of MOVING_LOOKS (default "lip smoothing whole"; "group" is lip colour with body
#       slimming; on a jump or in group mode a look that warps the bodies, whole or group, brings
#       a lip recording with it, whose colour alone is what may not stay where a face was and what
#       each person is judged on), each recording MOVING_LOOPS passes of
#       the video long (default 1; more gives a slow look more drawn frames) after MOVING_SETTLE
#       seconds with the look on (default 8; a slow look, such as the group whole look at 1-2 frames
#       a second, may need longer to hold steady on the still lead-in), and each recorded frame
#       is measured against the filter-off frame of the same source frame. Needs ffmpeg and
#       /usr/bin/python3 with numpy; the recordings and the worst frames' pictures stay in OUT_DIR.
#   scripts/try-obs.sh --cost [--mode solo|group] [PHOTO]   what the filter costs OBS: on a still
#       photo (default model_face.jpg) made into a 1280x720 frame as the moving trial makes it, per look of COST_LOOKS (default "smoothing lip
#       whole grade@640x360"; @WxH resizes the canvas first) the filter off, then on, COST_SECONDS
#       (default 12) each: the average frame render time, lagged frames and OBS's CPU by thread kind.
#   scripts/try-obs.sh --memory [--mode solo|group] [PHOTO]   the whole look on a still photo
#       (default laos.jpg, group mode) for MEMORY_SECONDS (default 180): OBS's resident memory
#       every 10 s, then its memory by kind of mapping, its memory summary and CPU by thread kind.
#       MEMORY_OFF_SECONDS first runs that long with the filter off (with TRY_FILTER_ENABLED=false
#       the filter is off from OBS's start, so the baseline has never drawn it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
shared="${ORVANE_SHARED_DIR:-$root/../shared}"
switch=""
pair=""
look=""
body=""
trial=""
canvas_w=640
canvas_h=360
# --mode solo|group after a trial's own option.
take_mode() {
  trial_mode="solo"
  if [ "${1:-}" = "--mode" ]; then
    trial_mode="${2:-solo}"
    mode_args=2
  else
    mode_args=0
  fi
  case "$trial_mode" in solo|group) ;; *) echo "try-obs: --mode takes solo or group" >&2; exit 1 ;; esac
}
if [ "${1:-}" = "--moving" ] || [ "${1:-}" = "--cost" ] || [ "${1:-}" = "--memory" ]; then
  trial="${1#--}"
  shift
  if [ "$trial" = "moving" ]; then
    motion="${1:-}"
    case "$motion" in sway|fast|zoom|jump) ;; *) echo "try-obs: --moving takes sway, fast, zoom or jump" >&2; exit 1 ;; esac
    shift
  fi
  [ "$trial" = "memory" ] && [ "${1:-}" != "--mode" ] && set -- --mode group "$@"
  take_mode "$@"
  shift "$mode_args"
  if [ "$trial_mode" = "group" ]; then photo="${1:-$shared/photos/laos.jpg}"; else photo="${1:-$shared/photos/model_face.jpg}"; fi
  canvas_w=1280
  canvas_h=720
  if [ "$trial" != "memory" ]; then
    command -v ffmpeg >/dev/null || { echo "try-obs: --$trial needs ffmpeg to make and read its pictures (apt-get install ffmpeg)" >&2; exit 1; }
    /usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "try-obs: --$trial needs /usr/bin/python3 with numpy (apt-get install python3-numpy)" >&2; exit 1; }
  fi
elif [ "${1:-}" = "--pair" ]; then
  pair=1
  [ "${2:-}" = "--body" ] && body=1
  photo=""  # the canvas, made once the payload is laid out
elif [ "${1:-}" = "--look" ]; then
  look="${2:-all}"
  look_mode="solo"
  shift 2 || shift $#
  if [ "${1:-}" = "--mode" ]; then
    look_mode="${2:-solo}"
    shift 2 || shift $#
  fi
  photo="${1:-$shared/photos/obama2.jpg}"
elif [ "${1:-}" = "--switch" ]; then
  switch=1
  enrolled="${2:-$shared/photos/obama.jpg}"
  photo="${3:-$shared/photos/obama2.jpg}"
  stranger="${4:-}"
else
  photo="${1:-$shared/photos/astronaut.png}"
fi
out="${OUT_DIR:-$root/out/obs}"
mkdir -p "$out"
[ -f "$build/payload/bin/64bit/orvane-prismo.so" ] || { echo "try-obs: build the payload first" >&2; exit 1; }
if [ -n "$pair" ]; then
  [ -x "$build/tools/orvane-try-canvas" ] || { echo "try-obs: build orvane-try-canvas first" >&2; exit 1; }
fi
if [ -n "$switch$pair" ]; then
  [ -x "$build/tools/orvane-try-enrol" ] || { echo "try-obs: build orvane-try-enrol first" >&2; exit 1; }
  [ -d "$build/payload/data/face/anchor_ruler" ] || { echo "try-obs: the payload has no recognition ruler" >&2; exit 1; }
fi

home="$(mktemp -d)"
obs_pid=""
xvfb_pid=""
# Stops the OBS and the X server this script started, by their own process ids.
stop_obs() {
  [ -n "$obs_pid" ] && kill "$obs_pid" 2>/dev/null && wait "$obs_pid" 2>/dev/null || true
  obs_pid=""
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
cleanup() {
  stop_obs
  # The panel's browser may still be writing its cache as OBS ends: a second try once it has.
  rm -rf "$home" 2>/dev/null || { sleep 2; rm -rf "$home"; }
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"

# The install, as the README says for those who build: the installer's payload, laid out as the
# installer lays it out, into OBS's per-user plug-in folder (models included when the build found
# them beside the project).
plugin="$HOME/.config/obs-studio/plugins/orvane-prismo"
mkdir -p "$plugin"
cp -r "$build/payload/." "$plugin/"
[ -f "$plugin/data/face/face_detector.onnx" ] || echo "try-obs: the build found no face models beside the project" >&2

# A streamer profile enrolled from a screenshot, as the panel's screenshot import would, in the
# profile store the filter reads (OV_ANCHOR_ROOT), and automatic switching on.
live_mode="group"
own='"uniform_enabled": true, "uniform_strength": 80'
if [ -n "$switch" ]; then
  export OV_ANCHOR_ROOT="$HOME/profiles"
  shot="$home/screenshot.${enrolled##*.}"
  cp "$enrolled" "$shot"
  "$build/tools/orvane-try-enrol" --root="$OV_ANCHOR_ROOT" --models="$plugin/data/face" \
    --runtime="$plugin/data/face/libonnxruntime.so.1" --name="试用主播" \
    --set=makeup_cream=100 --set=makeup_filter=100 --auto=1 "$shot"
  live_mode="solo"
fi
# Two streamers on one camera: the canvas of both men, each man's profile, the filter's own look
# neutral (body slimming on with --body) and the person layer's log lines on.
if [ -n "$pair" ]; then
  photo="$home/pair-canvas.png"
  "$build/tools/orvane-try-canvas" --models="$plugin/data/face" --runtime="$plugin/data/face/libonnxruntime.so.1" \
    --out="$photo" --height="${PAIR_HEIGHT:-450}" "$shared/photos/obama2.jpg" "$shared/photos/biden_portrait.jpg" \
    > "$out/pair-regions.txt"
  cp "$photo" "$out/pair-canvas.png"
  export OV_ANCHOR_ROOT="$HOME/profiles" OV_LINEB_FORCE_LOG=1
  # enrol NAME SETTING... -- SCREENSHOT...: a profile from one or more screenshots, as the panel's
  # screenshot import takes them (a frontal face first, then other poses).
  enrol() {
    local name="$1" shots=() settings=() i=0
    shift
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do settings+=("$1"); shift; done
    shift
    for from in "$@"; do
      i=$((i + 1))
      shots+=("$home/screenshot-$name-$i.${from##*.}")
      cp "$from" "${shots[-1]}"
    done
    "$build/tools/orvane-try-enrol" --root="$OV_ANCHOR_ROOT" --models="$plugin/data/face" \
      --runtime="$plugin/data/face/libonnxruntime.so.1" --name="$name" --auto=1 "${settings[@]}" "${shots[@]}"
  }
  # A's frontal screenshot is another photo of him; the turned face he shows on the canvas is added
  # as a second pose, as the import advises (PAIR_A_ONLY_FRONTAL=1 leaves it out).
  a_shots=("$shared/photos/obama.jpg")
  [ -n "${PAIR_A_ONLY_FRONTAL:-}" ] || a_shots+=("$shared/photos/obama2.jpg")
  enrol 甲 --set=makeup_lip=100 -- "${a_shots[@]}"
  enrol 乙 --set=uniform_enabled=1 --set=uniform_strength=100 --set=waist_enabled=1 --set=waist_strength=100 \
    -- "$shared/photos/biden_portrait.jpg"
  own='"uniform_enabled": false'
  [ -n "$body" ] && own="$own, \"body_slim_enabled\": true, \"body_slim_strength\": 50"
fi

# A whole look as the user's own, in the live mode asked for.
if [ -n "$look" ]; then
  case "$look" in
    all) own='"uniform_enabled": true, "uniform_strength": 100, "makeup_lip": 100, "makeup_blush": 100,
          "face_shape_thin_l": 100, "face_shape_thin_r": 100, "face_shape_bigeye_l": 100,
          "face_shape_bigeye_r": 100, "face_shape_mouthsize": -60,
          "body_slim_enabled": true, "body_slim_strength": 100' ;;
    slim) own='"uniform_enabled": false, "body_slim_enabled": true, "body_slim_strength": 100' ;;
    *) echo "try-obs: --look takes all or slim" >&2; exit 1 ;;
  esac
  case "$look_mode" in
    solo|group) live_mode="$look_mode" ;;
    *) echo "try-obs: --mode takes solo or group" >&2; exit 1 ;;
  esac
fi

if [ -n "$trial" ]; then
  live_mode="$trial_mode"
  own='"uniform_enabled": false'
  [ "$trial" = "memory" ] && own='"uniform_enabled": true, "uniform_strength": 100, "makeup_lip": 100, "makeup_blush": 100,
          "face_shape_thin_l": 100, "face_shape_thin_r": 100, "face_shape_bigeye_l": 100,
          "face_shape_bigeye_r": 100, "face_shape_mouthsize": -60,
          "body_slim_enabled": true, "body_slim_strength": 100'
fi
source_id="image_source"
source_name="photo"
source_settings="\"file\": \"$photo\""
if [ "$trial" = "cost" ]; then
  # The photo as a frame of the canvas's size (and of the smaller canvas's), since the filter works
  # at its source's size.
  group_flag=""
  [ "$trial_mode" = "group" ] && group_flag="--group"
  for size in 1280x720 640x360; do
    /usr/bin/python3 "$root/scripts/obs_motion.py" still "$photo" "$out/still-$size.png" "$size" $group_flag
  done
  source_settings="\"file\": \"$out/still-1280x720.png\""
fi
if [ "$trial" = "moving" ]; then
  video="$out/moving-$motion-$trial_mode.mkv"
  group_flag=""
  [ "$trial_mode" = "group" ] && group_flag="--group"
  /usr/bin/python3 "$root/scripts/obs_motion.py" make "$motion" "$photo" "$video" $group_flag
  source_id="ffmpeg_source"
  source_name="video"
  source_settings="\"local_file\": \"$video\", \"is_local_file\": true, \"looping\": true, \"hw_decode\": false,
     \"restart_on_activate\": true, \"close_when_inactive\": false, \"clear_on_media_end\": false"
fi

# OBS's settings: no first-run wizard, a 640x360 30 fps canvas (1280x720 for the trials), the websocket without a password
# on a port nobody listens on now, and a scene with the photo and the filter.
port="$(python3 "$root/scripts/obs_try_port.py" free)"
config="$HOME/.config/obs-studio"
mkdir -p "$config/basic/profiles/Try" "$config/basic/scenes"
cat > "$config/global.ini" <<INI
[General]
FirstRun=true
LastVersion=486539266
Language=zh-CN
[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AuthRequired=false
AlertsEnabled=false
[Basic]
Profile=Try
ProfileDir=Try
SceneCollection=Try
SceneCollectionFile=Try
INI
cat > "$config/basic/profiles/Try/basic.ini" <<INI
[General]
Name=Try
[Video]
BaseCX=$canvas_w
BaseCY=$canvas_h
OutputCX=$canvas_w
OutputCY=$canvas_h
FPSType=0
FPSCommon=30
ColorFormat=I444
[Output]
Mode=Simple
FilenameFormatting=trial-%hh%mm%ss
[SimpleOutput]
FilePath=$out
RecQuality=Lossless
INI
# TRY_FILTER_ENABLED=false adds the filter off; TRY_NO_FILTER=1 leaves it out (OBS's own baseline).
filters='{"id": "orvane_prismo_native_filter", "versioned_id": "orvane_prismo_native_filter",
                  "name": "Prismo", "enabled": '"${TRY_FILTER_ENABLED:-true}"',
                  "settings": {'"$own"', "ov_live_mode": "'"$live_mode"'"}}'
[ -n "${TRY_NO_FILTER:-}" ] && filters=""
cat > "$config/basic/scenes/Try.json" <<JSON
{
  "name": "Try",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {"id": "$source_id", "versioned_id": "$source_id", "name": "$source_name",
     "settings": {$source_settings},
     "filters": [$filters]},
    {"id": "scene", "versioned_id": "scene", "name": "Scene",
     "settings": {"id_counter": 1, "items": [{"name": "$source_name", "id": 1, "visible": true,
                  "bounds_type": 2, "bounds": {"x": $canvas_w.0, "y": $canvas_h.0}, "bounds_align": 0,
                  "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}}]}}
  ]
}
JSON

echo "try-obs: starting Debian's obs with the filter on $photo (websocket port $port)"
# The X server picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" >"$out/xvfb.txt" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$home/display" ] && break
  sleep 0.1
done
[ -s "$home/display" ] || { echo "try-obs: the virtual X server did not start ($out/xvfb.txt)" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$home/display")" obs --multi --collection Try --profile Try > "$out/obs-stdout.txt" 2>&1 &
obs_pid=$!
# Talks to the port only once this OBS listens on it: another program there would be another OBS.
listening=""
for _ in $(seq 1 60); do
  kill -0 "$obs_pid" 2>/dev/null || { echo "try-obs: OBS ended before it listened ($out/obs-stdout.txt)" >&2; exit 1; }
  owner=0
  python3 "$root/scripts/obs_try_port.py" owner "$port" "$obs_pid" || owner=$?
  if [ "$owner" = 0 ]; then
    listening=1
    break
  fi
  if [ "$owner" = 1 ]; then
    echo "try-obs: another program took port $port before OBS listened on it; run the script again" >&2
    exit 1
  fi
  sleep 1
done
[ -n "$listening" ] || { echo "try-obs: OBS's websocket did not listen on port $port within 60 s" >&2; exit 1; }
applied_pattern="\[Norlite anchor\] profile [0-9]* applied (auto)"
if [ -n "$switch" ]; then
  # The user's own look, taken as soon as OBS answers: recognition switches within seconds.
  sleep 1
  python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port" --shot=before-switch
  if grep -q "$applied_pattern" "$config"/logs/*.txt 2>/dev/null; then
    echo "try-obs: the profile was applied before that picture was taken: before-switch.png shows it too"
  fi
  echo "try-obs: waiting for the profile to be switched to"
  for _ in $(seq 1 120); do
    grep -q "$applied_pattern" "$config"/logs/*.txt 2>/dev/null && break
    sleep 1
  done
  if [ -n "$stranger" ]; then
    # Somebody nobody enrolled takes the streamer's place: the rules switch to the default.
    python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port" --file="$stranger"
    shown_at=$(date +%s.%N)
    decided=""
    for _ in $(seq 1 60); do
      decided="$(grep -a "\[Norlite anchor\] decide [0-9]* why=stranger" "$config"/logs/*.txt | tail -n 1 || true)"
      [ -n "$decided" ] && break
      sleep 0.5
    done
    if [ -n "$decided" ]; then
      echo "try-obs: $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $shown_at }") s or less after the stranger was shown: $decided"
    else
      echo "try-obs: no switch for the stranger within 30 s"
    fi
    sleep 2
    python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port" --shot=after-stranger
  fi
fi
if [ "$trial" = "moving" ]; then
  moving_looks="${MOVING_LOOKS:-lip smoothing whole}"
  # Only after a jump or between two people does the lip colour alone tell the look's colour apart.
  if [ "$motion" = "jump" ] || [ "$trial_mode" = "group" ]; then
    case " $moving_looks " in
      *" lip "*) ;;
      *" whole "*|*" group "*) moving_looks="lip $moving_looks"
        echo "try-obs: the lip colour is recorded alone too: colour left behind after a jump is judged on it" ;;
    esac
  fi
  seconds="$(/usr/bin/python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['transforms']) / 30 * int(sys.argv[2]) + 0.5)" "${video%.mkv}.json" "${MOVING_LOOPS:-1}")"
  TRIAL_LIVE_MODE="$trial_mode" TRIAL_PID="$obs_pid" python3 "$root/scripts/obs_trial_client.py" moving "$port" "$out" "$seconds" \
    $moving_looks | tee "$out/moving-recordings.txt" \
    || echo "try-obs: the recordings did not all finish (above); measuring those that did" >&2
elif [ "$trial" = "cost" ]; then
  sleep 8
  TRIAL_LIVE_MODE="$trial_mode" TRIAL_FOLDER="$out" python3 "$root/scripts/obs_trial_client.py" cost "$port" "$obs_pid" "${COST_SECONDS:-12}" \
    ${COST_LOOKS:-smoothing lip whole grade@640x360}
elif [ "$trial" = "memory" ]; then
  python3 "$root/scripts/obs_trial_client.py" memory "$port" "$obs_pid" "${MEMORY_SECONDS:-180}"
elif [ -n "$pair" ]; then
  python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port" --pair="$out/pair-regions.txt"
elif [ -n "$look" ]; then
  python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port" --steady --samples="${LOOK_SAMPLES:-10}"
else
  # Time for the face worker to find the face, and for a switched profile's cross-fade.
  sleep 5
  python3 "$root/scripts/obs_try_client.py" photo Prismo "$out" "$port"
fi
stop_obs
log="$(ls -t "$config"/logs/*.txt | head -n 1)"
cp "$log" "$out/obs-log.txt"
echo "try-obs: OBS's log lines of the filter ($out/obs-log.txt):"
if [ "$trial" = "moving" ]; then
  grep -aE "orvane|Orvane|error" "$log" | tail -n 15 || true
  # Measured once OBS has ended, so that measuring does not slow the recordings.
  off="$(awk '$1 == "recording" && $2 == "off" {print $3}' "$out/moving-recordings.txt")"
  # A look that warps the bodies too is judged for colour left behind on the lip colour alone.
  lip="$(awk '$1 == "recording" && $2 == "lip" && $3 != "-" && $0 !~ /stopped by itself/ {print $3}' \
           "$out/moving-recordings.txt")"
  measured=1
  while read -r one path; do
    colour=()
    case "$one" in whole|group) [ -n "$lip" ] && colour=("$lip") ;; esac
    # A recording is removed once measured (they are large; the lip one at the end); KEEP_RECORDINGS=1 keeps them.
    if /usr/bin/python3 "$root/scripts/obs_motion.py" measure "$one" "${video%.mkv}.json" "$off" "$path" "$out" \
      "${colour[@]}" < /dev/null | tee -a "$out/moving-figures.txt"; then
      [ -n "${KEEP_RECORDINGS:-}" ] || [ "$path" = "$lip" ] || rm -f "$path"
    else
      measured=""
      echo "try-obs: $path kept: its measure failed" >&2
    fi
  done < <(awk '$1 == "recording" && $2 != "off" && $3 != "-" && $0 !~ /stopped by itself/ {print $2, $3}' \
             "$out/moving-recordings.txt")
  # Where OBS's recording gave up, the filtered source's pictures, against filter-off pictures.
  awk '$1 == "pictures" && $2 !~ /^off-/ {print $2, $3, $4}' "$out/moving-recordings.txt" | while read -r one shots plain; do
    /usr/bin/python3 "$root/scripts/obs_motion.py" measure "$one" "${video%.mkv}.json" "$plain" "$shots" "$out" \
      < /dev/null | tee -a "$out/moving-figures.txt" || true
  done
  [ -n "${KEEP_RECORDINGS:-}" ] || [ -z "$measured" ] || [ -z "$off" ] || rm -f "$off" ${lip:+"$lip"}
elif [ -n "$trial" ]; then
  grep -aE "orvane|Orvane|error" "$log" | tail -n 15 || true
elif [ -n "$pair" ]; then
  grep -E "\[orvane (pair_b|body_multi)" "$log" | tail -n 40 || true
elif [ -n "$look" ]; then
  grep -aE "\[orvane (slim_e|body|body_multi|multi)\]|error" "$log" | tail -n 40 || true
else
  grep -E "orvane|Orvane|onnx|error" "$log" | grep -v "^$" | head -n 40 || true
fi
echo "try-obs: pictures in $out"

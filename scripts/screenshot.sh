#!/usr/bin/env bash
# Saves docs/screenshot.png: Gleanfold under Xvfb, started from a scratch
# portable folder, after harvesting a small gallery page served from
# 127.0.0.1, its pictures shown in the thumbnail view. The page and its
# pictures are made here from fixed seeds, so every run gives the same
# picture and nothing is fetched from beyond the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
command -v import >/dev/null || apt-get install -y -q --no-install-recommends imagemagick x11-utils
command -v xdotool >/dev/null || apt-get install -y -q --no-install-recommends xdotool
scripts/build.sh

work=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
site=$work/site portable=$work/portable
mkdir -p "$site" "$portable/pictures"

# An abstract landscape: a sky gradient with a sun behind two rows of hills
# cut from plasma. The plasma grows from a twelfth-size seed image and is
# tinted towards one colour, so it reads as haze and grass rather than noise.
hills() { # seed width height colour1 colour2 amplitude
  echo "( -seed $1 -size $(($2 / 12))x$(($3 / 12)) plasma:$4-$5 -resize $2x$3! -blur 0x6" \
    "-fill $5 -colorize 45% -background none -wave $6x$(($2 * (40 + $1 * 7 % 45) / 100))" \
    "-gravity south -geometry +0-$((2 * $6)) ) -composite"
}
pictures=()
scene() { # name width height seed sky horizon far near1 near2
  local w=$2 h=$3 s=$4 x=$(($2 * (15 + $4 * 13 % 70) / 100)) y=$(($3 * 3 / 10))
  # shellcheck disable=SC2046 # the hills are operators that must split into words
  convert -size "${w}x$h" "gradient:$5-$6" \
    -fill '#fff6d8' -draw "circle $x,$y $((x + h / 16)),$y" -blur "0x$((h / 150))" \
    $(hills "$s" "$w" $((h * 55 / 100)) "$7" "$7" $((h / 30))) \
    $(hills $((s + 1)) "$w" $((h * 35 / 100)) "$8" "$9" $((h / 18))) \
    -quality 85 "$site/$1.jpg"
  pictures+=("$1.jpg")
}
scene meadow 1600 1067 11 steelblue lightyellow cadetblue olivedrab darkgreen
scene dusk 1200 800 21 royalblue lightpink slateblue darkolivegreen sienna
scene valley 800 1200 31 skyblue white lightsteelblue seagreen darkslategray
scene lakeside 640 480 41 deepskyblue lavender lightblue teal darkslateblue
scene autumn 1024 768 51 cornflowerblue wheat rosybrown peru saddlebrown
scene ridge 1920 1080 61 midnightblue orange slategray darkslategray black
scene dunes 600 600 71 lightskyblue papayawhip burlywood tan chocolate
scene spring 960 640 81 dodgerblue honeydew lightgreen yellowgreen forestgreen
scene coast 500 750 91 steelblue mistyrose lightsteelblue cadetblue darkcyan

# Each picture links to itself, as galleries do, so the caption has links to
# count. Short rows keep the whole gallery inside the browser pane, and the
# empty icon spares the log a favicon 404.
{
  printf '<!DOCTYPE html>\n<html lang="zh-CN"><head><meta charset="utf-8"><title>山野相册</title>\n'
  printf '<link rel="icon" href="data:,"><style>body{font-family:sans-serif;margin:12px;background:#f6f4ef}'
  printf 'h1{font-size:20px;margin:4px 0 10px}img{height:90px;margin:0 6px 6px 0;border-radius:3px}</style>\n'
  printf '</head><body><h1>山野相册</h1>\n'
  for p in "${pictures[@]}"; do printf '<a href="%s"><img src="%s" alt=""></a>\n' "$p" "$p"; done
  printf '</body></html>\n'
} >"$site/index.html"

# Port 0 lets the kernel pick one that is free; loopback only.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >"$work/server.log" 2>&1 &
server=$!

cp build/src/gleanfold "$portable/"
printf '[SETUP]\r\nweb_home=1\r\ncj_1=0\r\ncj_2=1\r\ncj_3=1\r\ncj_4=0\r\npath=%s/pictures/\r\nthumbs=1\r\n' \
  "$portable" >"$portable/info.ini"
printf 'https://www.example.com/gallery/\r\nhttps://news.example.org/\r\n' >"$portable/myurl.ini"

export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking"
export APP="$portable/gleanfold" URL="http://127.0.0.1:$port/index.html"
export LOG="$work/server.log" SHOT="$work/shot" WANT=$((2 * ${#pictures[@]}))
# shellcheck disable=SC2016 # the inner shell expands these, from the exports
xvfb-run -a -s "-screen 0 1280x900x24" bash -euo pipefail -c '
  "$APP" &
  app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  win=""
  for _ in $(seq 1 60); do
    sleep 0.5
    win=$(xdotool search --name "^Gleanfold V1.0$" | head -1) && [ -n "$win" ] && break
  done
  [ -n "$win" ] || { echo "the window never came up" >&2; exit 1; }
  sleep 2
  # The window is laid out in fixed twips, so these places hold: the address
  # box, then the button that visits it, as Enter there does nothing.
  xdotool mousemove --window "$win" 270 27 click 1 key ctrl+a
  xdotool type --delay 20 "$URL"
  xdotool mousemove --window "$win" 512 28 click 1
  # Every picture is fetched twice: once by the page, once for its thumbnail.
  for _ in $(seq 1 60); do
    [ "$(grep -c "GET /[a-z]*\.jpg" "$LOG")" -ge "$WANT" ] && break
    sleep 1
  done
  [ "$(grep -c "GET /[a-z]*\.jpg" "$LOG")" -ge "$WANT" ] ||
    { echo "the thumbnails were never fetched" >&2; exit 1; }
  # The pointer leaves the window so no hover highlight or tooltip is caught.
  # A thumbnail is drawn a moment after it arrives, so wait until two
  # captures a second apart match (PPM: no date in the file to differ).
  xdotool mousemove 1275 895
  import -window "Gleanfold V1.0" "$SHOT.0.ppm"
  for i in $(seq 1 20); do
    sleep 1
    import -window "Gleanfold V1.0" "$SHOT.$i.ppm"
    cmp -s "$SHOT.$((i - 1)).ppm" "$SHOT.$i.ppm" && break
  done
  import -window "Gleanfold V1.0" docs/screenshot.png
'
echo "docs/screenshot.png"

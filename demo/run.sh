#!/usr/bin/env bash
# Runs the player on the bundled demo piece: in a window when a display is available,
# otherwise headless with a short script that writes screenshots to BUILD/demo-*.png:
# the ball rolling over the title at two times, the title, its movie at two later frames,
# the panel the Decision picked in the middle of its transition and at its end, the quiz
# stage revealed by the diagonal wipe (a transition Kitlet, put in the build's KITLETS
# folder) half way, the quiz
# (the question, after a wrong answer and the hint, the score with its Continue button),
# the bar chart a calculation draws, the colour question (the entry marker left of its
# field; its hint shown while the pointer, a custom cursor, is over it; a wrong entry
# typed, then a right one), the first page of
# the tour, its second page turned by the right arrow, the first again by the left arrow
# going back through the page history, and the About box over it, opened from the system
# menu; the first page again through the hot-text link on the second, the other piece
# (BUILD/extra.qpp) that the third page jumps to with the score, the tour coming back
# through that piece's return transition half way and at its end; the tour's menu open in
# the menu bar, its Facts page (system functions and variables shown in the text), its
# Gauge page (a DLL display object of the demo's user-code library) before and after Up
# moved the needle; the gauge page printed by Ctrl+P to BUILD/demo-print.pdf through a file
# printer named in the demo drive's WIN.INI; the Objects page (Ctrl+O) with two embedded
# objects, a swatch drawn by the in-process server of samples/ (registered in the demo
# drive's registry) and one whose server is not here, showing the metafile it cached; the
# swatch activated in place by a double click (BUILD/demo-objects-2.png), a click in it
# taking the server's next colour, left by a click beside it; then the Find window, opened
# by the "Find" in the tour's bar, with the page it found and the word highlighted on it,
# and the Objects page still there once it closed (BUILD/demo-after-find.png, checked);
# the tour's Movies page (Ctrl+M) at two times: a movie file played by the player's movie
# driver, and the picture of the video driver's file-backed player keyed into a magenta
# area (the devices are set up in the demo drive's settings file); and what it plays to
# BUILD/demo.wav. A second run, without a piece, shows the Open dialog
# (BUILD/demo-open.png) and ends with Esc.
set -euo pipefail
build=${1:-build}
player="$build/quillora-player"
# The diagonal wipe of the quiz stage is a transition Kitlet of samples/.
if [ -f "$build/samples/wipe.k32" ]; then
  mkdir -p "$build/KITLETS"
  cp "$build/samples/wipe.k32" "$build/KITLETS/"
fi
piece=()
[ -f "$build/demo.qpp" ] && piece=("$build/demo.qpp")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$player" "${piece[@]}"
fi
script="$build/demo-script.txt"
# The demo's Waits end on a key; a fresh drive C: keeps a saved run from resuming.
cat > "$script" <<SCRIPT
move 10 10
wait 250
screenshot $build/demo-ball-1.png
wait 250
screenshot $build/demo-1.png
wait 250
screenshot $build/demo-movie-1.png
wait 250
screenshot $build/demo-movie-2.png
wait 500
screenshot $build/demo-ball-2.png
key space
wait 250
screenshot $build/demo-transition.png
wait 750
screenshot $build/demo-2.png
key space
wait 200
screenshot $build/demo-wipe.png
wait 300
screenshot $build/demo-quiz-1.png
key 2
wait 300
key h
wait 500
screenshot $build/demo-quiz-2.png
key 1
wait 500
screenshot $build/demo-quiz-3.png
key space
wait 500
screenshot $build/demo-draw.png
key space
wait 500
move 732 316
wait 300
screenshot $build/demo-hint.png
move 10 10
wait 300
type green
key Enter
wait 500
screenshot $build/demo-colour-1.png
type Red
key Enter
wait 500
screenshot $build/demo-colour-2.png
key space
wait 500
screenshot $build/demo-3.png
click 802 605
wait 1500
screenshot $build/demo-tour-2.png
click 222 605
wait 1500
screenshot $build/demo-tour-back.png
key Alt+Space
key a
wait 500
screenshot $build/demo-about.png
key space
wait 250
click 802 605
wait 1500
click 292 360
wait 1500
screenshot $build/demo-tour-first.png
click 802 605
wait 1500
click 292 410
wait 1500
screenshot $build/demo-extra.png
key space
wait 400
screenshot $build/demo-return.png
wait 1500
screenshot $build/demo-returned.png
key Alt
key Right
key Down
wait 300
screenshot $build/demo-menu.png
key Esc
key Esc
key Ctrl+F
wait 1500
screenshot $build/demo-facts.png
key Ctrl+G
wait 1500
screenshot $build/demo-gauge-1.png
key Up
wait 200
key Up
wait 200
key Up
wait 300
screenshot $build/demo-gauge-2.png
key Ctrl+P
wait 500
key Enter
wait 1500
key Ctrl+O
wait 1500
screenshot $build/demo-objects-1.png
click 392 395
click 392 395
wait 500
screenshot $build/demo-objects-2.png
click 432 424
wait 500
screenshot $build/demo-objects-3.png
click 592 545
wait 500
click 512 595
wait 500
screenshot $build/demo-find.png
key Esc
wait 300
move 432 424
wait 300
screenshot $build/demo-after-find.png
key Ctrl+M
wait 1500
screenshot $build/demo-movies-1.png
wait 1000
screenshot $build/demo-movies-2.png
quit
SCRIPT
rm -f "$build"/demo-*.png
drive="$build/demo-drive"
rm -rf "$drive" "$build/demo-print.pdf"
# PrintScreen prints on the file printer that WIN.INI names.
mkdir -p "$drive/WINDOWS"
printf '[windows]\r\ndevice=Demo Printer,PDF,C:\\demo-print.pdf\r\n' > "$drive/WINDOWS/WIN.INI"
# The swatch of the Objects page is served by the in-process server of samples/.
if [ -f "$build/samples/swatch.dll" ]; then
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}\\InprocServer32]\r\n@="%s"\r\n' \
    "$(cd "$build/samples" && pwd)/swatch.dll" > "$drive/WINDOWS/REGISTRY.REG"
fi
# The video devices of the Movies page: the player's own video driver, whose player's disc
# is the demo's movie (drive Z: is the root of the file system).
disc="Z:$(cd "$build" && pwd | tr / '\\')\\demo-clip.avi"
printf '[Video]\r\nPort=Com1\r\nPlayer=File Video Player\r\nOverlay=Screen Overlay\r\nPlayerDriver32=qvideo.vdr\r\nOverlayDriver32=qvideo.vdr\r\nPlayerFile=%s\r\n' "$disc" > "$drive/WINDOWS/Q35W.INI"
QUILLORA_DRIVE_C="$drive" "$player" --headless --script "$script" --wave-out "$build/demo.wav" "${piece[@]}"
if [ ! -s "$drive/demo-print.pdf" ]; then
  echo "The demo printed nothing: $drive/demo-print.pdf is missing" >&2
  exit 1
fi
mv "$drive/demo-print.pdf" "$build/demo-print.pdf"
# The Find in the tour's bar keeps the reader on the page: after the Find window closed,
# the Objects page's heading (#117A65) is still where the stage shows it.
heading=$(python3 - "$build/demo-after-find.png" 280 270 <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
x, y = int(sys.argv[2]), int(sys.argv[3])
at, chunks, width = 8, b"", 0
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, _, depth, colour = struct.unpack(">IIBB", body[:10])
        channels = {2: 3, 6: 4}[colour]
    elif kind == b"IDAT":
        chunks += body
    at += 12 + length
raw, stride, previous, row = zlib.decompress(chunks), width * channels, bytearray(width * channels), None
for line in range(y + 1):
    start = line * (stride + 1)
    kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
    for i in range(stride):
        a = row[i - channels] if i >= channels else 0
        b, c = previous[i], previous[i - channels] if i >= channels else 0
        if kind == 1: row[i] = (row[i] + a) & 255
        elif kind == 2: row[i] = (row[i] + b) & 255
        elif kind == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    previous = row
print("#%02X%02X%02X" % tuple(row[x * channels:x * channels + 3]))
PY
)
if [ "$heading" != "#117A65" ]; then
  echo "After Find the tour left its page: $build/demo-after-find.png shows $heading where the Objects page's heading was" >&2
  exit 1
fi
printf 'wait 300\nscreenshot %s\nkey Esc\n' "$build/demo-open.png" > "$build/demo-open-script.txt"
QUILLORA_DRIVE_C="$drive" "$player" --headless --script "$build/demo-open-script.txt"
echo "No display: ran headless. Screenshots: $(ls "$build"/demo-*.png | tr '\n' ' ')"
echo "Printed: $build/demo-print.pdf"

#!/usr/bin/env bash
# Runs the player on the bundled demo piece: in a window when a display is available,
# otherwise headless with a short script that writes screenshots to BUILD/demo-*.png.
set -euo pipefail
build=${1:-build}
player="$build/quillora-player"
piece=()
[ -f "$build/demo.qpp" ] && piece=("$build/demo.qpp")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$player" "${piece[@]}"
fi
script="$build/demo-script.txt"
cat > "$script" <<SCRIPT
wait 500
screenshot $build/demo-1.png
wait 2000
screenshot $build/demo-2.png
quit
SCRIPT
"$player" --headless --script "$script" "${piece[@]}"
echo "No display: ran headless. Screenshots: $(ls "$build"/demo-*.png | tr '\n' ' ')"

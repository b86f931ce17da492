#!/usr/bin/env bash
# The seam check passes on the tree with its library and on planted seams with their rows, and
# fails on each planted fault: a weak link left undefined or a stand-in body without its row, a
# marker over nothing, and a row whose seam is gone.
#   check_seams_test.sh LIBRARY
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-seams"
library="${1:?usage: check_seams_test.sh LIBRARY}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
nm -D --undefined-only "$library" >"$tmp/nm.real"

fresh_copy() {
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree"
  for d in base Qelc Qeld Qelds zy docs; do cp -r "$root/$d" "$tmp/tree/"; done
  cp "$tmp/nm.real" "$tmp/nm"
}
expect() {  # expect WANTED_STATUS WHAT [TEXT THE OUTPUT NAMES]
  "$check" --nm "$tmp/nm" "$tmp/tree" >"$tmp/out" 2>&1
  local got=$?
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: $2: check-seams exited $got, expected $1"; cat "$tmp/out"; status=1
  elif [ -n "${3:-}" ] && ! grep -qF -- "$3" "$tmp/out"; then
    echo "FAIL: $2: the output does not name $3"; cat "$tmp/out"; status=1
  else
    echo "ok: $2"
  fi
}

# The test plants its own seams and rows in the copy: it does not hang on the library's open
# seams, which close as their subsystems land.
weak_row='| `QelcPlantedSeam` | weak | a planted link (nothing) | a planted subsystem |'
stand_in_row='| `plantedStandIn` | stand-in | a planted body (the identity) | a planted subsystem |'
plant_weak() { printf '                 w _Z15QelcPlantedSeami\n' >>"$tmp/nm"; }  # QelcPlantedSeam(int)
plant_stand_in() {  # plant_stand_in [MARKER LINE]
  printf '\n%s\nint plantedStandIn(int x) { return x; }\n' "${1:-// stand-in: a planted subsystem}" \
    >>"$tmp/tree/Qeld/src/body/QeldBody.cpp"
}
plant_row() {  # plant_row ROW: the row goes first in the table of seams
  awk -v row="$1" '{ print } /^\| seam \| kind \|/ { getline; print; print row }' "$root/docs/ARCHITECTURE.md" \
    >"$tmp/tree/docs/ARCHITECTURE.md"
  grep -qF -- "$1" "$tmp/tree/docs/ARCHITECTURE.md" || { echo "FAIL: no table of seams to plant a row in"; status=1; }
}

fresh_copy
expect 0 "the tree as it stands"

fresh_copy
plant_weak
expect 1 "an undefined weak link not in the table" "weak seam QelcPlantedSeam is not in the table"

fresh_copy
plant_stand_in
expect 1 "a stand-in body not in the table" "stand-in seam plantedStandIn"

fresh_copy
printf '\n// stand-in: a marker over nothing\n' >>"$tmp/tree/zy/src/part/ZyPart.cpp"
expect 1 "a stand-in marker without a definition" "stand-in marker without a function definition"

fresh_copy
plant_weak
plant_row "$weak_row"
expect 0 "a weak link left undefined with its row"

fresh_copy
plant_row "$weak_row"
expect 1 "a row whose weak link was filled" "QelcPlantedSeam is no longer open"

fresh_copy
plant_stand_in
plant_row "$stand_in_row"
expect 0 "a stand-in body with its row"

fresh_copy
plant_stand_in '// the real body'
plant_row "$stand_in_row"
expect 1 "a row whose stand-in was replaced" "plantedStandIn is no longer open"
exit $status

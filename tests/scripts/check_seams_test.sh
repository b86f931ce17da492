#!/usr/bin/env bash
# The seam check passes on the tree with its library and fails on each planted seam: a weak link
# left undefined, a stand-in body, a seam struck from the table and a row whose seam is gone.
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

fresh_copy
expect 0 "the tree as it stands"

fresh_copy
# QelcPlantedSeam(int), weak and undefined.
printf '                 w _Z15QelcPlantedSeami\n' >>"$tmp/nm"
expect 1 "an undefined weak link not in the table" "weak seam QelcPlantedSeam is not in the table"

fresh_copy
printf '\n// stand-in: a planted subsystem\nint plantedStandIn(int x) { return x; }\n' >>"$tmp/tree/Qeld/src/body/QeldBody.cpp"
expect 1 "a stand-in body not in the table" "stand-in seam plantedStandIn"

fresh_copy
printf '\n// stand-in: a marker over nothing\n' >>"$tmp/tree/zy/src/part/ZyPart.cpp"
expect 1 "a stand-in marker without a definition" "stand-in marker without a function definition"

fresh_copy
grep -v '^| `isAutoMergingDynamic` ' "$root/docs/ARCHITECTURE.md" >"$tmp/tree/docs/ARCHITECTURE.md"
expect 1 "a stand-in struck from the table" "stand-in seam isAutoMergingDynamic"

fresh_copy
grep -v '^| `QelcLineSegIntersectSubTest` ' "$root/docs/ARCHITECTURE.md" >"$tmp/tree/docs/ARCHITECTURE.md"
expect 1 "a weak link struck from the table" "weak seam QelcLineSegIntersectSubTest is not in the table"

fresh_copy
grep -v '_Z27QelcLineSegIntersectSubTest' "$tmp/nm.real" >"$tmp/nm"
expect 1 "a row whose weak link was filled" "QelcLineSegIntersectSubTest is no longer open"

fresh_copy
sed -i 's|^// stand-in: part merging$|// part merging|' "$tmp/tree/zy/src/response/ZyBridgeUpdate.cpp"
expect 1 "a row whose stand-in was replaced" "isAutoMergingDynamic is no longer open"
exit $status

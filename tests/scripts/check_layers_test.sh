#!/usr/bin/env bash
# The layer check passes on the tree and fails on each planted upward include.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check-layers"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0

fresh_copy() {
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree"
  for d in platform base Qelc Qeld Qelds zy; do cp -r "$root/$d" "$tmp/tree/"; done
}
expect() {  # expect WANTED_STATUS WHAT
  "$check" "$tmp/tree" >"$tmp/out" 2>&1
  local got=$?
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: $2: check-layers exited $got, expected $1"; cat "$tmp/out"; status=1
  else
    echo "ok: $2"
  fi
}

fresh_copy
expect 0 "the tree as it stands"
# Each line: file to plant in, include to plant.
while IFS='|' read -r file include; do
  fresh_copy
  printf '%s\n' "$include" >>"$tmp/tree/$file"
  expect 1 "$file includes $include"
done <<'PLANTS'
base/memory/QelPool.cpp|#include "QeldsUsesAVX.h"
base/math/QelVector3.h|#include "QeldWorld.h"
Qeld/src/world/QeldWorld.cpp|#include "QelcModel.h"
Qelc/src/model/QelcModel.cpp|#include "QeldBody.h"
Qelds/src/frame/QeldsParameters.cpp|#include <Zy/ZyModelOwner>
Qeld/src/world/QeldWorld.h|#include "QeldBaseConstraintInternal.h"
PLANTS
exit $status

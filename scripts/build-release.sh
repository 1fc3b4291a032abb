#!/usr/bin/env bash
# Installs what is missing and builds the microcosm program (Release) in build/release.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh" build
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DMICROCOSM_TESTS=OFF > /dev/null
cmake --build "$root/build/release" -j "$(nproc 2>/dev/null || echo 2)" --target microcosm

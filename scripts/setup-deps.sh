#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose, and nothing else:
#   setup-deps.sh build   what building the program needs (the default), and GNU parallel,
#                         which `microcosm sweep run --local` runs
#   setup-deps.sh test    that plus the test and benchmark tools (Chromium and Node for the
#                         browser test of the report)
# As root the missing packages are installed with apt-get. Anyone else is told which packages
# to install and gets a non-zero exit, so that no script asks for a password behind their back.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libboost-dev nlohmann-json3-dev libcli11-dev libnetcdf-dev
    libhdf5-dev libdeflate-dev librandom123-dev libcereal-dev zlib1g-dev libmimalloc-dev parallel)
# The browser test of report.html drives Chromium from Node through the DevTools protocol and
# needs no npm package; fonts-dejavu-core gives the headless browser a font to draw text with.
test_packages=("${build_packages[@]}" libgtest-dev libbenchmark-dev ccache python3-xarray python3-netcdf4
    chromium fonts-dejavu-core nodejs)

case "${1:-build}" in
    build) packages=("${build_packages[@]}") ;;
    test) packages=("${test_packages[@]}") ;;
    *)
        echo "usage: $0 [build|test]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    {
        echo "These Debian packages are needed and not installed: ${missing[*]}"
        echo "Install them, then run this command again:"
        echo
        echo "    sudo apt-get install ${missing[*]}"
    } >&2
    exit 1
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

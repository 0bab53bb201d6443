#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
# "setup.sh bench" adds SUNDIALS, the peer that one benchmark measures against.
set -eu
pkgs="g++ cmake make libblas-dev liblapack-dev libf2c2-dev libgtest-dev libbenchmark-dev
      python3 python3-numpy python3-scipy clang-format"
[ "${1:-}" = bench ] && pkgs="$pkgs libsundials-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing
else
  echo "Missing Debian packages:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi

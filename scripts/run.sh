#!/usr/bin/env bash
# Simulates the boiler in the folder run/: writes the model's template input
# file dsin.txt there where none exists (the model's own defaults), then
# simulates the boiler from the example experiment examples/boiler_dsin.txt
# (0 to 2000 s, LSODAR with Tolerance 1e-6, plant variables stored)
# and says where the result is.
set -eu
exe=$(realpath "$1")
example=$(realpath "$(dirname "$0")/../examples/boiler_dsin.txt")
mkdir -p run
cd run
if [ ! -f dsin.txt ]; then
  "$exe" -i
fi
status=0
"$exe" "$example" || status=$?
if [ "$status" -ne 0 ]; then
  echo "Simulation failed (exit code $status); see $(pwd)/dslog.txt" >&2
  exit "$status"
fi
echo "Result: $(pwd)/dsres.mat"

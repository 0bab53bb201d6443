#!/usr/bin/env bash
# Simulates the boiler in the folder run/: writes the model's template input
# file there where none exists, then runs the simulation.
set -eu
exe=$(realpath "$1")
mkdir -p run
cd run
if [ ! -f dsin.txt ]; then
  "$exe" -i
fi
"$exe"
echo "Result: $(pwd)/dsres.mat"

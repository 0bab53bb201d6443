#!/usr/bin/env bash
# The formatting check of scripts/format.sh in a scratch repository: a
# formatted file passes, an unformatted one fails, also when its name has
# a space. Argument: the source folder.
set -u
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/scripts"
cp "$src/.clang-format" "$dir/"
cp "$src/scripts/format.sh" "$dir/scripts/"
cd "$dir"
git init -q .
printf 'int f(int x) { return x; }\n' > good.cpp
git add good.cpp
if ! scripts/format.sh --check > out.txt 2>&1; then
  echo "a formatted file failed the check:"; cat out.txt; exit 1
fi
for name in bad.cpp 'bad name.cpp'; do
  printf 'int  f( int x ){return x;}\n' > "$name"
  git add "$name"
  if scripts/format.sh --check > out.txt 2>&1; then
    echo "the unformatted file '$name' passed the check"; exit 1
  fi
  grep -q "$name" out.txt || { echo "the report does not name '$name':"; cat out.txt; exit 1; }
  git rm -q -f "$name"
done
echo "format check: 3 passed, 0 failed"

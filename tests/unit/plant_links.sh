#!/bin/sh
# Plants the links of the hostile-package tests (hostile_test.cpp) below DIR, one folder a case:
# DIR/<case>/game is the install folder, DIR/<case>/outside the canary the links point to. Run by
# the host before either leg's tests, since a Windows program under Wine can neither make a Unix
# link nor move one.
set -eu
dir=$1
rm -rf "$dir"

# plant CASE NAME TARGET: a link game/NAME pointing to TARGET.
plant() {
  mkdir -p "$dir/$1/game" "$dir/$1/outside/dir"
  printf canary >"$dir/$1/outside/victim.dat"
  mkdir -p "$(dirname "$dir/$1/game/$2")"
  ln -s "$3" "$dir/$1/game/$2"
}
plant temporary-link b.dat.tmp ../outside/victim.dat
plant final-link b.dat ../outside/victim.dat
plant record-temporary-link uninst.lst.tmp ../outside/victim.dat
plant folder-link sub ../outside/dir
plant deep-folder-link sub/deep ../../outside/dir

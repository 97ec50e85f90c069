#!/bin/sh
# The copybook Kolvo writes, as a COBOL receiver compiles it: GnuCOBOL compiles a program that
# COPYs it, and the record the program displays is the one Kolvo's reader makes of the copybook.
# Usage: cobol_copybook_test.sh DRIVER SOURCE-DIRECTORY WORK-DIRECTORY; 77 (skipped) without cobc.
set -eu
driver=$1
source=$2
work=$3
if ! command -v cobc >/dev/null 2>&1; then
  echo "cobc (GnuCOBOL) is not installed: the written copybook is not compiled (apt-get install gnucobol3)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$driver" feed.cpy expected.txt
cobc -x -I . -o reads_feed "$source/reads_feed.cob"
./reads_feed > displayed.txt
if ! cmp expected.txt displayed.txt; then
  echo "expected:"; cat expected.txt
  echo "displayed:"; cat displayed.txt
  echo "copybook:"; cat feed.cpy
  exit 1
fi
echo "the written copybook compiles and holds the record as Kolvo reads it"

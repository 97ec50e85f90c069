#!/bin/sh
# Builds a release Kolvo and runs the benchmark; options are described in bench/README.md.
exec python3 "$(dirname "$0")/bench.py" "$@"

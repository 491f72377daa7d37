#!/usr/bin/env bash
# Fails when a C++ file git tracks is not laid out as .clang-format says;
# `clang-format -i FILE` lays it out.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

#!/bin/sh
# The suite in the sanitized tree build-asan: the same as
# "tools/test.sh --sanitized" (see there); arguments go to ctest.
exec "$(cd "$(dirname "$0")" && pwd)/test.sh" --sanitized "$@"

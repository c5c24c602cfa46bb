#!/usr/bin/env bash
# The README's first command, "build and run the tool on the sample
# profile", in a copy of the checkout: it must need nothing but a compiler
# and CMake, so it must not look for GoogleTest, and must run the tool.  A
# configure that asks for the tests without GoogleTest must say what is
# missing.
#
#   scripts/check-first-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-first-build: $*" >&2; exit 1; }

command=$(sed -n '/^# build and run the tool on the sample profile$/{n;p;q}' README.md)
[ -n "$command" ] || fail "the README has no first command"
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-first-XXXXXX")
trap 'rm -rf "$work"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$work"

(cd "$work" && eval "$command") > "$work/out" || fail "the first command failed"
grep -q '^selected ' "$work/out" || fail "the first command printed no selection line"
if grep -qi gtest "$work/build/CMakeCache.txt"; then
  fail "the first command looked for GoogleTest"
fi
for built in "$work"/build/*_test; do
  [ -e "$built" ] && fail "the first command built a test: $built"
done

if cmake -S "$work" -B "$work/with-tests" -DBUILD_TESTING=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE > "$work/log" 2>&1; then
  fail "configuring the tests without GoogleTest did not fail"
fi
grep -q "The tests need GoogleTest" "$work/log" || fail "no clear message without GoogleTest"
echo "first build ok: $command"

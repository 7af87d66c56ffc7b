#!/usr/bin/env bash
# Builds the R package's source tarball and runs R CMD check on it (offline, without the PDF
# manual), with its testthat tests against the commands of the given build, whose libraries it
# links. Fails on any error or warning, and when its documentation is not what roxygen2 writes.
# Usage: scripts/check-r.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:?usage: scripts/check-r.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The documentation and NAMESPACE as committed are what roxygen2 makes of the sources.
cp -r r "$work/docs"
(cd "$work/docs" && Rscript -e 'roxygen2::roxygenise(".", roclets = c("rd", "namespace"), load_code = roxygen2::load_source)' > /dev/null 2>&1)
if ! diff -r r/man "$work/docs/man" > /dev/null || ! diff r/NAMESPACE "$work/docs/NAMESPACE" > /dev/null; then
    echo "check-r: r/man or r/NAMESPACE differ from what roxygen2 writes: run roxygen2::roxygenise in r/" >&2
    exit 1
fi

cd "$work"
export TORVALE_SOURCE_DIR="$root" TORVALE_BUILD_DIR="$build"
R CMD build "$root/r" > build.log 2>&1 || { cat build.log >&2; echo "check-r: R CMD build failed" >&2; exit 1; }
mkdir library
export R_LIBS="$work/library" _R_CHECK_FORCE_SUGGESTS_=false
if ! R CMD check --no-manual torvale_*.tar.gz > check.log 2>&1 || grep -qE "^Status: .*(WARNING|ERROR)" check.log; then
    cat check.log >&2
    [ -f torvale.Rcheck/tests/testthat.Rout.fail ] && cat torvale.Rcheck/tests/testthat.Rout.fail >&2
    echo "check-r: R CMD check failed" >&2
    exit 1
fi
# Notes are allowed (the shared object's size is one): shown, not failed on.
grep -E "\.\.\. NOTE$" check.log | sed 's/^\* /check-r: note: /' || true
grep "^Status" check.log | sed 's/^/check-r: R CMD check: /'

#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, unpacks it into a temporary folder
# (nothing is installed on this machine) and checks what it holds: the unpacked commands run
# and show the project's version, the Python and R packages load, the menu entry and metainfo validate, the manual pages read
# cleanly, and lintian reports no error.
# Usage: scripts/check-package.sh [build folder (build)]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked" "$unpacked.log"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -f "$build"/torvale_*.deb "$build"/python3-torvale_*.deb "$build"/r-cran-torvale_*.deb
(cd "$build" && cpack -G DEB > "$unpacked.log" 2>&1) || { cat "$unpacked.log" >&2; exit 1; }
fail() { echo "check-package: $*" >&2; exit 1; }
deb="$build/torvale_${version}_amd64.deb"
pydeb="$build/python3-torvale_${version}_amd64.deb"
rdeb="$build/r-cran-torvale_${version}_amd64.deb"
packages=("$deb" "$pydeb")
# The R package where the build makes it (TORVALE_BUILD_R).
grep -q '^TORVALE_BUILD_R:BOOL=ON' "$build/CMakeCache.txt" && packages+=("$rdeb")
for package in "${packages[@]}"; do
    [ -f "$package" ] || fail "$package was not built"
    dpkg-deb -x "$package" "$unpacked"
done
usr="$unpacked/usr"
# A headless node installs the Python package without any window library.
for package in "${packages[@]:1}"; do
    dpkg-deb -f "$package" Depends | grep -qi -E 'qt|qcustomplot' \
        && fail "$(basename "$package") depends on a window library: $(dpkg-deb -f "$package" Depends)"
done
for command in torvale-sim torvale-fit; do
    [ "$("$usr/bin/$command" --version)" = "$command $version" ] || fail "$command --version is not $version"
done
[ -x "$usr/bin/Torvale" ] || fail "the window program is missing"
rows=$("$usr/bin/torvale-sim" --seed 1 --reactions 5 --csv | tail -n +2 | wc -l)
[ "$rows" -eq 5 ] || fail "the unpacked torvale-sim wrote $rows rows instead of 5"
"$usr/bin/torvale-sim" --seed 5 --series 2 --reactions 20 --csv \
    | "$usr/bin/torvale-fit" --seed 1 --csv > /dev/null || fail "the unpacked torvale-fit failed"

python="$usr/lib/python3/dist-packages"
if [ -d "$python/torvale" ]; then
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$python" /usr/bin/python3 -c \
        'import torvale; assert len(torvale.simulate(reactions=5, seed=1)) == 5' || fail "the unpacked Python package failed"
fi

if [ -d "$usr/lib/R/site-library/torvale" ]; then
    R_LIBS="$usr/lib/R/site-library" Rscript -e 'suppressPackageStartupMessages(library(torvale)); stopifnot(nrow(simulate(reactions = 5, seed = 1)) == 5)' \
        || fail "the unpacked R package failed"
fi

desktop-file-validate "$usr/share/applications/org.torvale.Torvale.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/org.torvale.Torvale.metainfo.xml" > /dev/null
for page in Torvale torvale-sim torvale-fit; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "the manual page of $page: $warnings"
    # A quote inside a heading's quotes garbles the heading.
    heading=$(zcat "$usr/share/man/man1/$page.1.gz" | grep -E '^\.S[SH] ".*".*"' || true)
    [ -z "$heading" ] || fail "the manual page of $page has a heading with quotes in it: $heading"
done
for icon in hicolor/scalable/apps/org.torvale.Torvale.svg hicolor/256x256/apps/org.torvale.Torvale.png; do
    [ -s "$usr/share/icons/$icon" ] || fail "the icon $icon is missing"
done

report=$(lintian "${packages[@]}" 2>/dev/null || true)
echo "$report" | grep -q '^E:' && fail "lintian: $report"
# The programs are built with Debian's hardening flags.
hardening=$(lintian -I "${packages[@]}" 2>/dev/null | grep hardening || true)
[ -z "$hardening" ] || fail "lintian: $hardening"
for doc in torvale python3-torvale $([ -d "$usr/share/doc/r-cran-torvale" ] && echo r-cran-torvale); do
    grep -q '^License: GPL-3.0-or-later' "$usr/share/doc/$doc/copyright" || fail "the copyright file of $doc names no licence"
done

# python3-torvale installed for real: byte-code is compiled on install, and removal leaves nothing.
# Skipped where the package is installed already, so that nothing of the machine's is touched.
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
site=/usr/lib/python3/dist-packages/torvale
if dpkg-query -W python3-torvale >/dev/null 2>&1 || [ -e "$site" ]; then
    echo "check-package: python3-torvale is installed on this machine: its install and removal were not tried"
else
    "${sudo[@]}" dpkg -i "$pydeb" > /dev/null
    (cd / && /usr/bin/python3 -c 'import torvale; assert len(torvale.simulate(reactions=3, seed=1)) == 3') \
        || { "${sudo[@]}" dpkg -P python3-torvale > /dev/null; fail "the installed Python package failed"; }
    [ -d "$site/__pycache__" ] || { "${sudo[@]}" dpkg -P python3-torvale > /dev/null; fail "no byte-code was compiled on install"; }
    "${sudo[@]}" dpkg -P python3-torvale > /dev/null
    [ ! -e "$site" ] || fail "removing python3-torvale left $(find "$site" | head -n 3)"
fi
echo "check-package: $(for p in "${packages[@]}"; do basename "$p"; done | paste -sd ' ') build, run unpacked and validate${report:+; lintian: $report}"

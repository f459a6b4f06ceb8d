#!/usr/bin/env bash
# The version has one source, the newest entry of debian/changelog, which the build reads: each
# entry's version is higher than the one below it (an upgrade from every earlier release is an
# upgrade for apt), and the man page, the AppStream metadata's newest release and, when given,
# the program's --version say the same.
#   version.sh CHANGELOG MANPAGE METAINFO [PLINTH]
set -euo pipefail
changelog=$1 manpage=$2 metainfo=$3 plinth=${4:-}
fail() { echo "version: $*" >&2; exit 1; }

versions=$(sed -n 's/^plinth (\([^)]*\)) .*/\1/p' "$changelog")
[ -n "$versions" ] || fail "$changelog: no entry"
newest=$(head -n 1 <<<"$versions")
previous=""
while read -r version; do
  if [ -n "$previous" ] && ! dpkg --compare-versions "$previous" gt "$version"; then
    fail "$changelog: $previous is not higher than the entry below it, $version"
  fi
  previous=$version
done <<<"$versions"
[ "$(wc -l <<<"$versions")" = "$(sort -u <<<"$versions" | wc -l)" ] || fail "$changelog: a version appears twice"

th=$(sed -n 's/^\.TH .*"Plinth \([^"]*\)".*/\1/p' "$manpage")
[ "$th" = "$newest" ] || fail "$manpage says Plinth $th, $changelog $newest"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$newest" ] || fail "$metainfo's newest release is $release, $changelog's $newest"
if [ -n "$plinth" ]; then
  said=$("$plinth" --version)
  [ "$said" = "plinth $newest" ] || fail "$plinth --version says \"$said\", $changelog $newest"
fi
echo "version: $newest"

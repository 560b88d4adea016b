#!/usr/bin/env bash
# update.sh [BUILD]: brings every catalogue of po/ up to the template the build made
# (BUILD/po/snapora.pot, build by default): new texts come in untranslated, texts gone from
# the code go. Run it after marking texts, then translate what is new.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pot=${1:-build}/po/snapora.pot
[ -f "$pot" ] || { echo "update.sh: no $pot; build first" >&2; exit 1; }
while read -r lang; do
  [ -n "$lang" ] || continue
  msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$here/$lang.po" "$pot"
  msgattrib --no-obsolete --no-wrap -o "$here/$lang.po" "$here/$lang.po"
done <"$here/LINGUAS"

#!/usr/bin/env bash
# update.sh [BUILD]: brings every catalogue of po/ up to the templates the build made
# (BUILD/po/snapora.pot for the program's texts, BUILD/po/man/snapora-man.pot for the man
# pages'; build by default): new texts come in untranslated, texts gone from the sources go.
# Run it after marking texts or editing a man page, then translate what is new.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
update() {  # update POT LINGUAS FOLDER
  [ -f "$1" ] || { echo "update.sh: no $1; build first" >&2; exit 1; }
  while read -r lang; do
    [ -n "$lang" ] || continue
    msgmerge --quiet --update --backup=none --no-wrap --no-fuzzy-matching "$3/$lang.po" "$1"
    msgattrib --no-obsolete --no-wrap -o "$3/$lang.po" "$3/$lang.po"
  done <"$2"
}
update "$build/po/snapora.pot" "$here/LINGUAS" "$here"
update "$build/po/man/snapora-man.pot" "$here/man/LINGUAS" "$here/man"

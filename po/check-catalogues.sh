#!/usr/bin/env bash
# check-catalogues.sh POT PO...: each catalogue translates every text of the template, with
# nothing left fuzzy, and printf formats that match their English (msgfmt --check). A text
# added to the code without its translation fails here, naming it; po/update.sh brings the
# catalogues up to the template, and the new texts then wait in them for their translation.
set -euo pipefail
pot=$1
shift
status=0
for po in "$@"; do
  merged=$(mktemp)
  trap 'rm -f "$merged"' EXIT
  msgmerge --quiet --no-wrap --no-fuzzy-matching "$po" "$pot" -o "$merged"
  missing=$(msgattrib --untranslated --no-wrap --no-obsolete "$merged" | grep -c '^msgid ' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-wrap --no-obsolete "$merged" | grep -c '^msgid ' || true)
  # The header is an entry of each list.
  if [ "$missing" -gt 1 ] || [ "$fuzzy" -gt 1 ]; then
    echo "$po: texts of the template without a translation:" >&2
    msgattrib --untranslated --only-fuzzy --no-wrap --no-obsolete "$merged" | grep '^msgid ' >&2 || true
    msgattrib --untranslated --no-wrap --no-obsolete "$merged" | grep '^msgid ' | tail -n +2 >&2
    status=1
  fi
  if ! msgfmt --check -o /dev/null "$merged"; then
    echo "$po: msgfmt --check fails" >&2
    status=1
  fi
  rm -f "$merged"
done
exit $status

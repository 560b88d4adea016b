#!/usr/bin/env bash
# Installs into a temporary prefix, moves the prefix, and uses it as a user would: from
# another folder, with only the system's folders on the path. The binaries must find their
# resources in the moved tree; the desktop files must validate and the man pages render.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/moved"
prefix=$tmp/moved
mkdir -p "$tmp/elsewhere" "$tmp/home"
cd "$tmp/elsewhere"
user() {
  env -i HOME="$tmp/home" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 \
    XDG_CONFIG_HOME="$tmp/home/config" XDG_DATA_HOME="$tmp/home/data" \
    XDG_CACHE_HOME="$tmp/home/cache" "$@"
}

# The binaries are installed stripped.
for binary in snapora snapora-image; do
  sections=$(readelf -S --wide "$prefix/bin/$binary")
  grep -Eq '\.(debug_info|symtab) ' <<<"$sections" \
    && fail "$binary is installed with its debug information or symbols"
done

# Both binaries say their version; snapora says where its resources are: in the moved tree.
[ "$(user snapora-image --version)" = "snapora-image $version" ] || fail "snapora-image --version"
out=$(user snapora --version)
[ "$(head -1 <<<"$out")" = "snapora $version" ] || fail "snapora --version: $out"
grep -qx "resources: $prefix/share/snapora" <<<"$out" || fail "resources not in the moved tree: $out"
# Not grep -q: it stops reading at the first line, and snapora, writing the rest of a help
# longer than its output buffer, would die of SIGPIPE (a failure under pipefail).
user snapora --help | grep -- "--camera SOURCE" >/dev/null || fail "snapora --help"
# The German catalogue is found in the moved tree's share/locale, beside the resources.
[ -f "$prefix/share/locale/de/LC_MESSAGES/snapora.mo" ] || fail "no German catalogue installed"
user env LANGUAGE=de snapora --help | grep -- "--camera QUELLE" >/dev/null \
  || fail "snapora --help is not German with LANGUAGE=de in the moved tree"

# A photo, then the roll with that photo in it, then the viewer.
cat >script.txt <<'SCRIPT'
wait 0.5
tap @exposeButton
wait 2
tap @rollButton
wait 1
dump roll.json
tap @photo:1
wait 1
screenshot viewer.png
key Escape
wait 1
dump back.json
quit
SCRIPT
user snapora --headless --camera synthetic --album "$tmp/album" --script script.txt \
  || fail "the headless script failed"
[ -s "$tmp/album/IMG_0001.JPG" ] || fail "no photo in the album"
grep -q '"photo:1"' roll.json || fail "the roll does not show the photo"
grep -q '"VXSlideshowViewController"' back.json && fail "Escape did not leave the viewer"
[ -s viewer.png ] || fail "no screenshot"
# snapora-image uses the installed watermark.
user snapora-image grey -o grey.jpg "$tmp/album/IMG_0001.JPG" || fail "snapora-image grey"
[ -s grey.jpg ] || fail "no grey picture"

# An installed tree whose share/snapora is gone says so, naming where it looked, and never
# borrows the build folder's resources.
mv "$prefix/share/snapora" "$tmp/share-aside"
set +e
out=$(user snapora --headless --camera synthetic --album "$tmp/album" --script script.txt 2>&1)
status=$?
set -e
mv "$tmp/share-aside" "$prefix/share/snapora"
[ "$status" -ne 0 ] || fail "ran without its resources"
grep -q "$prefix/share/snapora" <<<"$out" || fail "does not name its own share/snapora: $out"
grep -q "$build" <<<"$out" && fail "names the build folder: $out"

# The desktop's files.
desktop-file-validate "$prefix/share/applications/org.snapora.Snapora.desktop"
# With its network checks: every address in the metainfo must be reachable (there are none).
appstreamcli validate "$prefix/share/metainfo/org.snapora.Snapora.metainfo.xml" >"$tmp/validate" 2>&1 \
  || fail "appstreamcli validate: $(cat "$tmp/validate")"
for size in 48 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/org.snapora.Snapora.png
  python3 - "$icon" "$size" <<'PY' || fail "icon $size"
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
assert data[:8] == b'\x89PNG\r\n\x1a\n'
w, h = struct.unpack('>II', data[16:24])
assert (w, h) == (int(sys.argv[2]),) * 2, (w, h)
PY
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/org.snapora.Snapora.svg" || fail "svg icon"
for shot in camera settings roll viewer; do
  [ -s "$prefix/share/snapora/screenshots/$shot.png" ] || fail "screenshot $shot"
done
[ -s "$prefix/share/doc/snapora/copyright" ] || fail "licence"

# The man pages render, and name every key and option of --help.
for page in snapora snapora-image; do
  text=$(MANWIDTH=100 man -l "$prefix/share/man/man1/$page.1.gz" 2>&1) || fail "man -l $page.1.gz"
  grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME"
done
# The German pages, translated from the same source, render with their German headings and
# name the same options; man finds them for a German reader.
for page in snapora snapora-image; do
  text=$(MANWIDTH=100 man -l "$prefix/share/man/de/man1/$page.1.gz" 2>&1) \
    || fail "man -l de/man1/$page.1.gz"
  grep -q "^BEZEICHNUNG" <<<"$text" || fail "de/$page.1 has no BEZEICHNUNG: $text"
  grep -q "^OPTIONEN" <<<"$text" || fail "de/$page.1 has no OPTIONEN"
  [ "$(lexgrog "$prefix/share/man/de/man1/$page.1.gz" | grep -c " - ")" -eq 1 ] \
    || fail "de/$page.1 has no whatis line"
done
text=$(MANWIDTH=100 man -l "$prefix/share/man/de/man1/snapora.1.gz" 2>/dev/null)
grep -q "^KAMERAQUELLEN" <<<"$text" || fail "snapora.1 is not German in de/"
grep -qF -- "--camera QUELLE" <<<"$text" || fail "de/snapora.1 lacks --camera QUELLE"
found=$(env -i PATH=/usr/bin:/bin MANPATH="$prefix/share/man" man -L de -w snapora 2>&1) \
  || fail "man -L de -w snapora: $found"
[ "$found" = "$prefix/share/man/de/man1/snapora.1.gz" ] || fail "man finds $found for German"
text=$(MANWIDTH=100 man -l "$prefix/share/man/man1/snapora.1.gz" 2>/dev/null)
help=$(user snapora --help)
# Every option of the usage line, and every key the window knows (as --help names them for
# scripts), is in the man page and in the README.
readme=$(cat "$(dirname "$0")/../../README.md")
options=$(head -1 <<<"$help" | grep -o -- '--[a-z-]*' | sort -u)
keys=$(sed -n '/^KEY is a key/,/^$/p' <<<"$help" | sed 's/^KEY is a key of the window by its name://' \
  | tr ',.' '\n\n' | sed 's/^ *//; s/ *$//' | grep -v '^$')
[ -n "$keys" ] || fail "no key names in --help"
for item in $options $keys "key KEY"; do
  grep -qF -- "$item" <<<"$text" || fail "snapora.1 does not mention $item"
  grep -qF -- "$item" <<<"$readme" || fail "README.md does not mention $item"
done
echo "installed tree works from $prefix"

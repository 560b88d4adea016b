#!/usr/bin/env bash
# Builds the Debian package once, into a temporary folder, and reads it back.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$tmp"/snapora_*.deb)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
for dependency in libsdl2-2.0-0 libcairo2 libturbojpeg0 libglib2.0-0 fonts-dejavu-core; do
  grep -q "^ Depends:.*$dependency" <<<"$info" || fail "Depends lacks $dependency"
done
grep -q "^ Recommends:.*xclip | wl-clipboard" <<<"$info" || fail "Recommends lacks the clipboard tools"
grep -q "^ Depends:.*gstreamer1.0-plugins-good" <<<"$info" || fail "Depends lacks the video plugins"
grep -q "^ Recommends:.*libdecor-0-plugin-1-cairo" <<<"$info" \
  || fail "Recommends lacks the Wayland title bar's plugin"
for file in usr/bin/snapora usr/bin/snapora-image usr/share/snapora/layouts/MainWindow.json \
            usr/share/snapora/images/ratio_mask_04.png usr/share/snapora/images/watermark.png \
            usr/share/snapora/images/de/ratio_mask_08.png usr/share/snapora/images/de/ratio_thumb_08.png \
            usr/share/snapora/scripts/demo.txt \
            usr/share/applications/org.snapora.Snapora.desktop \
            usr/share/metainfo/org.snapora.Snapora.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/org.snapora.Snapora.svg \
            usr/share/man/man1/snapora.1.gz usr/share/man/man1/snapora-image.1.gz \
            usr/share/man/de/man1/snapora.1.gz usr/share/man/de/man1/snapora-image.1.gz \
            usr/share/doc/snapora/copyright usr/share/doc/snapora/changelog.gz; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package lacks $file"
done
# Nothing of the build tree or the tests goes in.
grep -Eq "test_|bench|make-resources|fixture" <<<"$contents" && fail "build tools in the package"
# Debian's checks find no error (warnings are shown).
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$tmp/lintian" 2>&1 || true
  grep -q "^E: " "$tmp/lintian" && fail "lintian: $(grep "^E: " "$tmp/lintian")"
  # The man pages, in every language, draw no warning either.
  grep -E "^W: .*(manpage|man/)" "$tmp/lintian" >&2 && fail "lintian warns about a man page"
  grep "^W: " "$tmp/lintian" >&2 || true
else
  echo "lintian is not installed: its checks are left out" >&2
fi
echo "package ok: $deb"

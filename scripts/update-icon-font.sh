#!/usr/bin/env bash
# Refreshes assets/fonts/MaterialIcons-Regular.ttf and its licence from the pinned npm package in
# scripts/icon-font/. The package ships the font as WOFF only; the window loads a plain TrueType
# file, so the WOFF tables are unpacked into one (the glyph data is not changed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/scripts/icon-font"
npm ci --no-audit --no-fund >/dev/null
pkg="$root/scripts/icon-font/node_modules/material-icons"
python3 - "$pkg/iconfont/material-icons.woff" "$root/assets/fonts/MaterialIcons-Regular.ttf" <<'PY'
import struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
sig, flavor, length, num_tables = struct.unpack('>4sIIH', data[:14])
if sig != b'wOFF':
    sys.exit('not a WOFF file: ' + src)
tables = []
for i in range(num_tables):
    tag, off, comp_len, orig_len, checksum = struct.unpack('>4sIIII', data[44 + 20 * i:64 + 20 * i])
    raw = data[off:off + comp_len]
    body = raw if comp_len == orig_len else zlib.decompress(raw)
    if len(body) != orig_len:
        sys.exit('table %s has the wrong size' % tag)
    tables.append((tag, checksum, body))
tables.sort(key=lambda t: t[0])
power = 1
while power * 2 <= num_tables:
    power *= 2
entry_selector = power.bit_length() - 1
search_range = power * 16
out = bytearray(struct.pack('>IHHHH', flavor, num_tables, search_range, entry_selector,
                            num_tables * 16 - search_range))
offset = 12 + 16 * num_tables
records, bodies = bytearray(), bytearray()
for tag, checksum, body in tables:
    records += struct.pack('>4sIII', tag, checksum, offset + len(bodies), len(body))
    bodies += body + b'\0' * (-len(body) % 4)
open(dst, 'wb').write(bytes(out + records + bodies))
PY
cp "$pkg/LICENSE" "$root/assets/fonts/MaterialIcons-LICENSE.txt"
echo "assets/fonts/MaterialIcons-Regular.ttf from material-icons $(node -p "require('$pkg/package.json').version")"

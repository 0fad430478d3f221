#!/usr/bin/env bash
# Installs the pinned npm emulators (s3rver, azurite) into scripts/npm/node_modules once, from the
# lock file; concurrent callers wait for the first one. Then, with arguments, starts one of them
# on loopback and prints "port N" (it stays in the foreground):
#   npm_servers.sh s3rver <dir>             S3 on http://127.0.0.1:N, access key S3RVER / S3RVER
#   npm_servers.sh azurite <dir> CERT KEY   Azure Blob on https://127.0.0.1:N with the emulator's
#                                           development account
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
npmdir="$(cd "$here/../npm" && pwd)"
(
  flock -w 900 9
  if [ ! -f "$npmdir/node_modules/.installed" ]; then
    (cd "$npmdir" && npm ci --no-audit --no-fund --loglevel=error >&2)
    touch "$npmdir/node_modules/.installed"
  fi
) 9>"$npmdir/.install.lock"
[ $# -gt 0 ] || exit 0
what="$1"; dir="$2"
mkdir -p "$dir"
port="$(python3 "$here/free_ports.py" 1)"
case "$what" in
  s3rver)
    echo "port $port"
    # The continuation tokens use a cipher that OpenSSL 3 keeps in its legacy provider.
    exec node --openssl-legacy-provider "$npmdir/node_modules/s3rver/bin/s3rver.js" --address 127.0.0.1 --port "$port" \
      --directory "$dir" --silent --no-vhost-buckets
    ;;
  azurite)
    echo "port $port"
    exec node "$npmdir/node_modules/azurite/dist/src/blob/main.js" --blobHost 127.0.0.1 --blobPort "$port" \
      --location "$dir" --cert "$3" --key "$4" --silent --skipApiVersionCheck --disableProductStyleUrl \
      --disableTelemetry
    ;;
esac
echo "unknown server: $what" >&2
exit 2

#!/usr/bin/env bash
# Makes the TLS material of the remote-source tests in <dir> with the openssl CLI: a test CA, a
# server certificate for 127.0.0.1 signed by it, a self-signed one, one for another host name and
# an expired one (both signed by the CA). Idempotent: an existing set is kept.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
[ -f done ] && exit 0
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Pelidorn Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
sign() { # name subject san [ca-args...]
  local name="$1" subject="$2" san="$3"; shift 3
  q openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  q openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" -days 825 \
    -extfile "$name.ext" "$@"
}
sign trusted "/CN=127.0.0.1" "IP:127.0.0.1,DNS:localhost"
sign wronghost "/CN=wrong.example" "DNS:wrong.example"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 825 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1"
# Expired: a throw-away CA database lets `openssl ca` write dates in the past.
mkdir -p expired-ca && : > expired-ca/index.txt && echo 1000 > expired-ca/serial
cat > expired-ca/ca.cnf <<CNF
[ ca ]
default_ca = test
[ test ]
dir = $dir/expired-ca
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[ any ]
commonName = supplied
CNF
q openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1"
q openssl ca -batch -config expired-ca/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200102000000Z -notext
touch done

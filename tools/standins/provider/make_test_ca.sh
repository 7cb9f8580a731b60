#!/usr/bin/env bash
# Makes a test CA and certificates for the stand-in provider servers in the folder $1:
#   ca.pem                      the CA to trust
#   server.pem, server.key      signed by it for 127.0.0.1 and localhost
#   wrong-host.pem, wrong-host.key  signed by it for another name only
#   other-ca.pem                a CA that signed none of them
# Keys are made fresh on every run and valid for two days.
set -euo pipefail
out=${1:?usage: make_test_ca.sh FOLDER}
mkdir -p "$out"
cd "$out"
quiet() { "$@" >/dev/null 2>&1; }
make_ca() {  # name
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=Tessari Test $1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
}
make_leaf() {  # name subjectAltName
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$2" > "$1.ext"
  quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out "$1.pem" -days 2 -extfile "$1.ext"
  rm -f "$1.csr" "$1.ext"
}
make_ca ca
make_ca other-ca
make_leaf server "IP:127.0.0.1,DNS:localhost"
make_leaf wrong-host "DNS:elsewhere.invalid"
rm -f other-ca.key

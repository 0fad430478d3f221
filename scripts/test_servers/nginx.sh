#!/usr/bin/env bash
# Starts nginx on loopback for the remote-source tests and prints one line
#   ports <trusted> <selfsigned> <wronghost> <expired> <plain>
# then stays in the foreground (the test stops it by its pid). Usage: nginx.sh <workdir> <docroot>
# The trusted port serves a certificate of the test CA (made by make_certs.sh in <workdir>/certs).
# Everything under /private/ needs "Authorization: Bearer t". Requests are logged to <workdir>/access.log.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$1"; docroot="$2"
mkdir -p "$work"
"$here/make_certs.sh" "$work/certs" 
read -r p1 p2 p3 p4 p5 < <(python3 "$here/free_ports.py" 5)
certs="$work/certs"
server() { # port cert
  cat <<CONF
  server {
    listen 127.0.0.1:$1 ssl;
    ssl_certificate $certs/$2.pem;
    ssl_certificate_key $certs/$2.key;
    root $docroot;
    location /private/ { if (\$http_authorization != "Bearer t") { return 401; } }
  }
CONF
}
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  default_type text/plain;
  sendfile on;
$(server "$p1" trusted)
$(server "$p2" selfsigned)
$(server "$p3" wronghost)
$(server "$p4" expired)
  server {
    listen 127.0.0.1:$p5;
    root $docroot;
    location /private/ { if (\$http_authorization != "Bearer t") { return 401; } }
  }
}
CONF
mkdir -p "$work/tmp"
echo "ports $p1 $p2 $p3 $p4 $p5"
exec nginx -c "$work/nginx.conf" -p "$work" -e "$work/error.log"

#!/usr/bin/env bash
# serve.sh SITE_DIR ADDRESS[,IMAGE_ADDRESS] [HTTP_PORT HTTPS_PORT]
# Serves a site made by make_site.py with nginx in the foreground: one root per host
# name, http and https (HTTP/2 offered) with a certificate for both hosts from a CA made
# here (SITE_DIR/.tls/ca.pem, for QUILLMERE_TEST_CA). Given a second address, the image
# host listens there alone, as the two hosts have addresses of their own in real use.
# Every request goes to SITE_DIR/.nginx/access.log, one line each (the combined format,
# then the time it ended, its seconds, the bytes sent with headers, and the host), for
# counting and for the timeline of a run. QM_KEEPALIVE_REQUESTS sets nginx's
# keepalive_requests (1000, its default: a GOAWAY every 1000 requests on a connection);
# QM_TLS_PROTOCOLS its ssl_protocols ("TLSv1.2 TLSv1.3").
set -euo pipefail
site="$(cd "$1" && pwd)"
address="${2%%,*}"
image_address="${2#*,}"
http_port="${3:-80}"
https_port="${4:-443}"
tls="$site/.tls"
run="$site/.nginx"
mkdir -p "$tls" "$run"
if [[ ! -f "$tls/server.pem" ]]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "/CN=Bench CA" \
        -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=bench site" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:pvp.qq.com,DNS:game.gtimg.cn\nextendedKeyUsage=serverAuth\n' > "$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 30 \
        -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
fi
: > "$run/access.log"
chmod 755 "$site" "$run"
server_block() {
    cat <<CONF
    server {
        listen $2:$http_port;
        listen $2:$https_port ssl http2;
        server_name $1;
        root $site/$1;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
    }
CONF
}
cat > "$run/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $run/nginx.pid;
error_log $run/error.log;
user root;
events { worker_connections 4096; }
http {
    # The combined format, then when the request ended and how long it took, the bytes
    # sent with headers, and the host asked for last.
    log_format withhost '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                        '"\$http_referer" "\$http_user_agent" \$msec \$request_time \$bytes_sent \$host';
    access_log $run/access.log withhost;
    client_body_temp_path $run/body;
    proxy_temp_path $run/proxy;
    fastcgi_temp_path $run/fastcgi;
    uwsgi_temp_path $run/uwsgi;
    scgi_temp_path $run/scgi;
    default_type application/octet-stream;
    types { text/html shtml html; application/json json; image/jpeg jpg; image/png png; audio/mpeg mp3; }
    sendfile on;
    tcp_nodelay on;
    keepalive_requests ${QM_KEEPALIVE_REQUESTS:-1000};
    # TLS 1.3, as the real hosts offer it: its handshake takes one round trip where 1.2's
    # takes two, as the wire floor counts it. nginx 1.22 leaves 1.3 out unless told.
    ssl_protocols ${QM_TLS_PROTOCOLS:-TLSv1.2 TLSv1.3};
    http2_max_concurrent_streams 128;
$(server_block pvp.qq.com "$address")
$(server_block game.gtimg.cn "$image_address")
}
CONF
exec nginx -c "$run/nginx.conf"

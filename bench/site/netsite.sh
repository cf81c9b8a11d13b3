# Sourced by the download benches: the synthetic site served by nginx inside the qm_srv
# namespace behind the netdelay relay, with the client in qm_cli. Expects $netdelay (the
# folder of up.sh/down.sh), $work (a scratch folder) and $site (made by make_site.py).
# Sets $routes and $log; start_site RTT MBIT brings it up, stop_site takes it down. With
# $server_cc set, the server's namespace uses that congestion control (a new namespace
# takes the machine's); it is set before nginx listens, as accepted sockets take their
# listener's.
# Each host has an address of its own, as in real use: libcurl groups connections by the
# address it connects to, so one address for both would make the hosts share connections.
# Both addresses sit behind the one relay, and share its round trip and rate cap.

nginx_pid=""
site_address=10.99.1.2
image_address=10.99.1.3
routes="pvp.qq.com:80:$site_address:80 pvp.qq.com:443:$site_address:443"
routes+=" game.gtimg.cn:80:$image_address:80 game.gtimg.cn:443:$image_address:443"
log="$site/.nginx/access.log"

start_site() {
    # The relay and the server share core 1; the client has core 0 to itself.
    taskset -c 1 bash "$netdelay/up.sh" "$1" "$2" >/dev/null
    ip -n qm_srv addr add "$image_address" dev qm_ts
    ip -n qm_cli route add "$image_address" dev qm_tc
    if [[ -n ${server_cc:-} ]]; then
        ip netns exec qm_srv sysctl -qw net.ipv4.tcp_congestion_control="$server_cc"
    fi
    ip netns exec qm_srv taskset -c 1 bash bench/site/serve.sh "$site" "$site_address,$image_address" \
        >"$work/nginx.out" 2>&1 &
    nginx_pid=$!
    for _ in $(seq 100); do
        if ip netns exec qm_cli curl -s -o /dev/null --cacert "$site/.tls/ca.pem" \
            --connect-to "pvp.qq.com:443:$site_address:443" https://pvp.qq.com/web201605/js/item.json 2>/dev/null; then
            return 0
        fi
        sleep 0.2
    done
    echo "bench: nginx did not answer" >&2
    cat "$work/nginx.out" >&2
    exit 1
}

stop_site() {
    if [[ -n "$nginx_pid" ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        nginx_pid=""
    fi
    bash "$netdelay/down.sh"
}

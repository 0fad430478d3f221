#!/usr/bin/env bash
# Starts and stops OpenSSH's sshd on 127.0.0.1 for the SSH/SFTP client tests.
#   sshd_test_server.sh start DIR PORT   host keys, sshd_config and log in DIR; DIR/extra_config
#                                        (optional) is appended to the configuration
#   sshd_test_server.sh stop DIR
# The test user (pelidorn-tester) is created when missing. Its password is random, made once per
# machine and kept readable by root only; start copies it to DIR/password (mode 0600). Keys that
# may log in are read from DIR/authorized_keys.
set -euo pipefail
user=pelidorn-tester
secret_dir=/var/lib/pelidorn-test-sshd
cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2; }

case "$cmd" in
stop)
  if [ -f "$dir/sshd.pid" ]; then
    pid="$(cat "$dir/sshd.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    rm -f "$dir/sshd.pid"
  fi
  exit 0 ;;
start) ;;
*) echo "unknown command $cmd" >&2; exit 2 ;;
esac

port="${3:?port}"
[ "$(id -u)" -eq 0 ] || { echo "the test sshd needs root (it creates the test user)" >&2; exit 3; }
[ -x /usr/sbin/sshd ] || { echo "openssh-server is not installed" >&2; exit 3; }
mkdir -p "$dir" /run/sshd "$secret_dir"
chmod 0755 /run/sshd
chmod 0700 "$secret_dir"

# One set-up at a time: several test programs may start their servers together.
exec 9>"$secret_dir/lock"
flock 9
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
fi
if [ ! -s "$secret_dir/password" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$secret_dir/password")
  printf '%s:%s\n' "$user" "$(cat "$secret_dir/password")" | chpasswd
fi
flock -u 9
(umask 077; cp "$secret_dir/password" "$dir/password")

for type in ed25519 rsa; do
  [ -f "$dir/host_$type" ] || ssh-keygen -q -t "$type" $([ "$type" = rsa ] && echo -b 2048) -N '' -f "$dir/host_$type" -C pelidorn-test-host
done
touch "$dir/authorized_keys"
# sshd reads the authorized keys as the test user.
chmod 0755 "$dir"
chmod 0644 "$dir/authorized_keys"

cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_ed25519
HostKey $dir/host_rsa
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $user
LogLevel VERBOSE
Subsystem sftp internal-sftp -l INFO
CONF
[ -f "$dir/extra_config" ] && cat "$dir/extra_config" >> "$dir/sshd_config"

rm -f "$dir/sshd.pid"
/usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
for _ in $(seq 1 200); do
  if [ -s "$dir/sshd.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    exit 0
  fi
  sleep 0.05
done
echo "sshd did not start; its log:" >&2
cat "$dir/sshd.log" >&2 || true
exit 1

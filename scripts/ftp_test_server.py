#!/usr/bin/python3
"""FTP servers on loopback for the FTP client's tests.

  ftp_test_server.py pyftpdlib --root DIR --user U --password P [--tls explicit|implicit]
                     [--cert C --key K] [--refuse-prot] [--no-mlsd]
  ftp_test_server.py vsftpd    --root DIR --user U --password P --cert C --key K [--work DIR]

Each prints "READY <port>" on its own line once it accepts connections and serves until it is
killed. pyftpdlib runs in this process; vsftpd (explicit TLS, LIST only) runs as a child and needs
root: it logs a system user in through PAM, so the user is created (or its password reset) first.
Only 127.0.0.1 is ever listened on.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ready(port):
    print(f"READY {port}", flush=True)


def run_pyftpdlib(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    if args.tls == "none":
        base = FTPHandler
    else:
        base = TLS_FTPHandler

    class Handler(base):
        pass

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    Handler.masquerade_address = None
    Handler.use_sendfile = False
    if args.tls != "none":
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = False
        Handler.tls_data_required = False
    if args.refuse_prot:
        def refuse(self, line):
            self.respond("536 PROT P refused by this server.")
        Handler.ftp_PROT = refuse
    if args.no_size:
        def no_size(self, path):
            self.respond("500 Command \"SIZE\" not understood.")
        Handler.ftp_SIZE = no_size
    if args.log_commands:
        log_path = args.log_commands
        original = Handler.pre_process_command

        def logged(self, line, cmd, arg):
            with open(log_path, "a") as f:
                f.write(cmd + "\n")
            return original(self, line, cmd, arg)
        Handler.pre_process_command = logged
    if args.no_mlsd:
        def no_mlsd(self, path):
            self.respond("500 Command \"MLSD\" not understood.")
        Handler.ftp_MLSD = no_mlsd

    port = args.port or free_port()
    if args.tls == "implicit":
        # Implicit TLS: the whole control connection is TLS from the first byte.
        import ssl
        from pyftpdlib.handlers import TLS_FTPHandler as _T
        Handler.tls_control_required = True

        class ImplicitHandler(Handler):
            def handle(self):
                self.secure_connection(self.ssl_context)

            def handle_ssl_established(self):
                _T.handle(self)

            def ftp_AUTH(self, line):
                self.respond("534 Already secure.")

        server_handler = ImplicitHandler
    else:
        server_handler = Handler
    server = FTPServer(("127.0.0.1", port), server_handler)
    ready(port)
    server.serve_forever(handle_exit=True)


VSFTPD_CONF = """listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=NO
local_root={root}
chroot_local_user=YES
allow_writeable_chroot=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port={pasv_min}
pasv_max_port={pasv_max}
ssl_enable=YES
allow_anon_ssl=NO
force_local_data_ssl=NO
force_local_logins_ssl=NO
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
require_ssl_reuse={reuse}
rsa_cert_file={cert}
rsa_private_key_file={key}
pam_service_name=vsftpd
secure_chroot_dir={empty}
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
utf8_filesystem=YES
xferlog_enable=NO
vsftpd_log_file={work}/vsftpd.log
dual_log_enable=NO
"""


def run_vsftpd(args):
    if os.geteuid() != 0:
        print("vsftpd needs root", file=sys.stderr)
        sys.exit(3)
    user = args.user
    # The user's home must exist at every later run too: vsftpd changes into it before it goes to
    # local_root, and a home left pointing at an earlier run's deleted folder refuses every login.
    if subprocess.run(["id", "-u", user], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--no-create-home", "--home-dir", "/", "--shell", "/bin/sh", user], check=True)
    else:
        subprocess.run(["usermod", "--home", "/", user], check=True)
    subprocess.run(["chpasswd"], input=f"{user}:{args.password}\n".encode(), check=True)
    work = args.work or os.path.dirname(args.root)
    empty = os.path.join(work, "vsftpd-empty")
    os.makedirs(empty, exist_ok=True)
    os.chmod(empty, 0o755)
    port = free_port()
    pasv = free_port()
    conf = os.path.join(work, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(VSFTPD_CONF.format(port=port, root=args.root, pasv_min=pasv, pasv_max=pasv + 20,
                                   cert=args.cert, key=args.key, empty=empty, work=work,
                                   reuse="YES" if args.require_reuse else "NO"))
    os.chmod(conf, 0o600)
    child = subprocess.Popen(["/usr/sbin/vsftpd", conf])
    # The tests end this script with SIGTERM; without a handler Python would exit at once and
    # leave vsftpd listening.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    deadline = time.time() + 20
    while time.time() < deadline:
        if child.poll() is not None:
            print(f"vsftpd ended with {child.returncode}", file=sys.stderr)
            sys.exit(4)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.recv(64)
            break
        except OSError:
            time.sleep(0.1)
    ready(port)
    try:
        child.wait()
    finally:
        child.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["pyftpdlib", "vsftpd"])
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--tls", choices=["none", "explicit", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--refuse-prot", action="store_true")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--log-commands")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--require-reuse", action="store_true")
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.kind == "pyftpdlib":
        run_pyftpdlib(args)
    else:
        run_vsftpd(args)


if __name__ == "__main__":
    main()

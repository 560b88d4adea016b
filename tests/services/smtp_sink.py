#!/usr/bin/env python3
"""A local SMTP server for tests: aiosmtpd on HOST, a free port written to PORT_FILE once it
listens, every message saved as JSON (envelope and data) into FOLDER. With PASSWORD_FILE, it
requires AUTH with user "snapora" and that password (over plain text: tests only)."""
import json
import logging
import os
import signal
import socket
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mailFrom": envelope.mail_from,
            "rcptTos": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
            "authenticated": bool(getattr(session, "authenticated", False)),
        }
        path = os.path.join(self.folder, "message-%d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


warnings.filterwarnings("ignore")
logging.disable(logging.CRITICAL)


def main():
    host, port_file, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    password = None
    if len(sys.argv) > 4:
        with open(sys.argv[4]) as f:
            password = f.read().strip()

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == b"snapora"
              and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False)

    kwargs = {}
    if password is not None:
        kwargs = dict(authenticator=authenticate, auth_required=True, auth_require_tls=False)
    controller = None
    for attempt in range(10):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind((host, 0))
        port = probe.getsockname()[1]
        probe.close()
        try:
            controller = Controller(Saver(folder), hostname=host, port=port, **kwargs)
            controller.start()
            break
        except Exception:
            controller = None
    if controller is None:
        sys.exit("no port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            signal.pause()
    finally:
        controller.stop()


main()

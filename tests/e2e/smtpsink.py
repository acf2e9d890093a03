"""An SMTP server on 127.0.0.1 that stores each mail it accepts as a JSON file.

Usage: smtpsink.py DIR. Prints the port it listens on, then serves until stdin closes.
"""
import errno
import json
import os
import socket
import sys

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    def record(self, session, envelope):
        return {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "data": envelope.original_content.decode("latin-1"),
        }

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        mail = self.record(session, envelope)
        path = os.path.join(self.directory, "mail%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(mail, f)
        os.replace(path + ".part", path)
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve(handler, **options):
    """Serves on a free port of 127.0.0.1, prints the port, and stops once stdin closes."""
    # A port found free can be taken by another process before the server binds it.
    for attempt in range(20):
        controller = Controller(handler, hostname="127.0.0.1", port=free_port(), **options)
        try:
            controller.start()
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or attempt == 19:
                raise
    print(controller.port, flush=True)
    sys.stdin.read()
    controller.stop()


def main():
    serve(Store(sys.argv[1]))


if __name__ == "__main__":
    main()

"""An SMTP submission server on 127.0.0.1 for the secure dialogue's tests.

Usage: securesmtpd.py DIR MODE CERT KEY USER PASSWORD [login] [echo=STEP:FORM]
MODE is starttls (STARTTLS required before MAIL and AUTH) or tls (TLS from the first byte);
tls-old offers TLS 1.0 only and tls-weak anonymous ciphers only, both from the first byte.
"login" offers AUTH LOGIN only; otherwise PLAIN and LOGIN are offered.
echo=STEP:FORM makes the server quote the client's credential back in a refusal, as a careless
server does: STEP is auth (the refused AUTH's 535), mail, rcpt or data (a 550 to MAIL, RCPT or
the mail text, after an AUTH that passed); FORM is command (the AUTH PLAIN line, or AUTH
LOGIN's password line), password (as sent), PASSWORD (in capitals) or base64 (of the password,
without its padding).
Each accepted mail is stored in DIR as mailN.json; every EHLO, AUTH, MAIL, RCPT and DATA is
appended to DIR/events as one line, with "tls" or "plain"; every QUIT to DIR/quits. Prints the port it listens on, then
serves until stdin closes.
"""
import base64
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import AuthResult

# The mail store and the serving are the end-to-end sink's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import smtpsink  # noqa: E402
from smtpsink import Store, serve  # noqa: E402


class PlainTrigger(smtpsink.Controller):
    """Starts without a TLS handshake of its own, which a legacy-only context would fail."""

    def _trigger_server(self):
        with socket.create_connection((self.hostname, self.port), 1.0) as s:
            s.recv(1)


def quoted(form, mechanism, login, password):
    """The credential as a careless server quotes it back."""
    if form == "command":
        if mechanism == "LOGIN":
            return base64.b64encode(password).decode()
        return "AUTH PLAIN " + base64.b64encode(b"\0" + login + b"\0" + password).decode()
    if form == "base64":
        return base64.b64encode(password).decode().rstrip("=")
    text = password.decode()
    return text.upper() if form == "PASSWORD" else text


class Handler(Store):
    echo_step = None
    echo_form = None

    def echoed(self, session, step):
        """The refusal that quotes the credential at this step, or None."""
        if self.echo_step != step or getattr(session, "echo", None) is None:
            return None
        return "550 5.7.1 not for " + session.echo

    def event(self, server, text):
        tls = server.transport.get_extra_info("ssl_object") is not None
        with open(os.path.join(self.directory, "events"), "a", encoding="utf-8") as f:
            f.write("%s %s\n" % (text, "tls" if tls else "plain"))

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.event(server, "EHLO " + hostname)
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.event(server, "MAIL " + address)
        refusal = self.echoed(session, "mail")
        if refusal:
            return refusal
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.event(server, "RCPT " + address)
        refusal = self.echoed(session, "rcpt")
        if refusal:
            return refusal
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    def record(self, session, envelope):
        mail = super().record(session, envelope)
        mail["user"] = session.auth_data.decode() if session.authenticated else None
        return mail

    async def handle_QUIT(self, server, session, envelope):
        tls = server.transport.get_extra_info("ssl_object") is not None
        with open(os.path.join(self.directory, "quits"), "a", encoding="utf-8") as f:
            f.write("tls\n" if tls else "plain\n")
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        self.event(server, "DATA")
        refusal = self.echoed(session, "data")
        if refusal:
            return refusal
        return await super().handle_DATA(server, session, envelope)


def main():
    directory, mode, cert, key, user, password = sys.argv[1:7]
    options = sys.argv[7:]
    exclude = ["PLAIN"] if "login" in options else []
    handler = Handler(directory)
    for option in options:
        if option.startswith("echo="):
            handler.echo_step, handler.echo_form = option[len("echo="):].split(":")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        handler.event(server, "AUTH %s %s" % (mechanism, "ok" if ok else "refused"))
        if handler.echo_form:
            session.echo = quoted(handler.echo_form, mechanism, auth_data.login,
                                  auth_data.password)
        if not ok and handler.echo_step == "auth":
            return AuthResult(success=False, handled=False,
                              message="535 5.7.8 refused: " + session.echo)
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    if mode == "tls-old":
        context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        smtpsink.Controller = PlainTrigger
    elif mode == "tls-weak":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers("aNULL:@SECLEVEL=0")
        smtpsink.Controller = PlainTrigger

    if mode != "starttls":
        # aiosmtpd 1.4 counts only STARTTLS as TLS for auth_require_tls; this connection is TLS
        # from its first byte.
        serve(handler, ssl_context=context, authenticator=authenticator, auth_require_tls=False)
    else:
        serve(handler, tls_context=context, require_starttls=True, authenticator=authenticator,
              auth_require_tls=True, auth_exclude_mechanism=exclude)


if __name__ == "__main__":
    main()

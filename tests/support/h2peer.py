"""A scripted HTTP/2 server over TLS (ALPN h2) on 127.0.0.1 for answers nginx never gives.

python3 h2peer.py CERT KEY MODE: prints "PORT n" once it listens, then answers every request of
every connection with a page of text as MODE says:
  whole     the page, with its length
  rst       its length, half the page, then RST_STREAM
  short     its length, half the page and END_STREAM
  halfgzip  gzip without a length, half the compressed stream and END_STREAM
"""

import gzip
import socket
import ssl
import sys
import threading

import h2.config
import h2.connection
import h2.events
import h2.exceptions

PAGE = b"".join(b"regel %d van de pagina\n" % i for i in range(2000))


def send(conn, stream, data, end):
    # The page fits the stream's first window; frames are at most the peer's frame size.
    step = conn.max_outbound_frame_size
    for i in range(0, len(data), step):
        conn.send_data(stream, data[i : i + step], end_stream=end and i + step >= len(data))


def answer(conn, stream, mode):
    body, headers = PAGE, [(":status", "200"), ("content-type", "text/plain")]
    if mode == "halfgzip":
        body = gzip.compress(PAGE)
        headers.append(("content-encoding", "gzip"))
    else:
        headers.append(("content-length", str(len(body))))
    conn.send_headers(stream, headers)
    if mode == "whole":
        send(conn, stream, body, True)
        return
    send(conn, stream, body[: len(body) // 2], mode != "rst")
    if mode == "rst":
        conn.reset_stream(stream, error_code=8)  # CANCEL


def serve(sock, mode):
    conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    answer(conn, event.stream_id, mode)
            sock.sendall(conn.data_to_send())
    except (OSError, h2.exceptions.ProtocolError):
        pass
    finally:
        sock.close()


def main():
    cert, key, mode = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    print("PORT", listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            tls = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(tls, mode), daemon=True).start()


if __name__ == "__main__":
    main()

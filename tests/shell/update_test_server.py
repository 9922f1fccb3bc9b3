"""HTTPS file server for the updater tests.

Serves DIRECTORY on 127.0.0.1 at a free port with the given certificate, prints the port on
standard output once it accepts connections, and runs until killed. A request for
/truncated/NAME announces the full length of NAME but sends only its first half.
"""
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        prefix = "/truncated/"
        if not self.path.startswith(prefix):
            return super().do_GET()
        with open(os.path.join(root, self.path[len(prefix):]), "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()

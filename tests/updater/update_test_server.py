"""HTTPS file server for the updater tests.

Serves DIRECTORY on 127.0.0.1 at a free port with the given certificate, prints the port on
standard output once it accepts connections, and runs until killed. A request for
/truncated/NAME announces the full length of NAME but sends only its first half; one for
/slow/NAME sends NAME one byte every 0.2 seconds.
"""
import http.server
import os
import ssl
import sys
import time

root, cert, key = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        for prefix, send in (("/truncated/", self.send_half), ("/slow/", self.send_slowly)):
            if self.path.startswith(prefix):
                with open(os.path.join(root, self.path[len(prefix):]), "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    send(data)
                except OSError:
                    pass  # the client gave up
                self.close_connection = True
                return
        return super().do_GET()

    def send_half(self, data):
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()

    def send_slowly(self, data):
        for i in range(len(data)):
            self.wfile.write(data[i : i + 1])
            self.wfile.flush()
            time.sleep(0.2)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()

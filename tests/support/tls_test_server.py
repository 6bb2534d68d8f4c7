"""A local HTTPS server for tests: serves the files of a folder over TLS on 127.0.0.1 with the
certificate and key it is given, honours single "bytes=N-" ranges, and logs each request line.
Prints its port on the first line of standard output, then serves until terminated.

Usage: tls_test_server.py CERT KEY FOLDER LOG
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_empty(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\t" + (self.headers.get("Range") or "") + "\n")
        relative = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.realpath(os.path.join(self.server.folder, relative))
        if not path.startswith(self.server.folder + os.sep) or not os.path.isfile(path):
            self.send_empty(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        start = 0
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[len("bytes="):-1])
        if start:
            if start >= len(data):
                self.send_empty(416)
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        self.wfile.write(data[start:])


class Server(http.server.HTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that stops reading (a cancelled or oversized transfer) is expected


def main():
    cert, key, folder, log_path = sys.argv[1:5]
    server = Server(("127.0.0.1", 0), Handler)
    server.folder = os.path.realpath(folder)
    server.log_path = log_path
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A loopback HTTPS server for the updater's tests and benchmark.

Usage: release_server.py FOLDER

Makes a test CA and a server certificate for 127.0.0.1 in FOLDER (ca.pem is what the
client trusts), listens on 127.0.0.1 on a free port, prints the port on one line and
serves until killed. Each request reads FOLDER/routes.json afresh:

  {"/path": {"status": 200, "file": "name in FOLDER" | "body": "text",
             "location": "...", "delay": seconds before answering,
             "gate": "name" (make FOLDER/name.asked, then answer once FOLDER/name
                     exists),
             "stall": true (send part of the body, then nothing),
             "no_length": true (no Content-Length; the body ends at close)}}

A path without a route answers 404.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import time


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Tidyloom test CA")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            with open(os.path.join(self.folder, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path.split("?")[0])
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("delay", 0))
        if "gate" in route:
            gate = os.path.join(self.folder, route["gate"])
            open(gate + ".asked", "w").close()
            while not os.path.exists(gate):
                time.sleep(0.01)
        if "file" in route:
            with open(os.path.join(self.folder, route["file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        if not route.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route.get("stall"):
            self.wfile.write(body[:16])
            self.wfile.flush()
            time.sleep(3600)
            return
        self.wfile.write(body)


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

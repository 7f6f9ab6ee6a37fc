#!/usr/bin/env python3
"""A local https server for the model download tests.

Usage: servidor_https.py FOLDER MODEL_FILE PLAIN_HTTP_URL
Makes a self-signed certificate for 127.0.0.1 in FOLDER (ca.pem), serves on a free port and writes
it to FOLDER/puerto once listening.
  /m           the model file
  /a-https     a redirect to /m
  /a-http      a redirect to PLAIN_HTTP_URL
"""
import http.server
import os
import ssl
import subprocess
import sys

carpeta, modelo, plano = sys.argv[1:4]
cert, clave = os.path.join(carpeta, "ca.pem"), os.path.join(carpeta, "clave.pem")
subprocess.run(
    ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
     "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", clave, "-out", cert],
    check=True, capture_output=True)


class Manejador(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        destinos = {"/a-https": "/m", "/a-http": plano}
        if self.path in destinos:
            self.send_response(302)
            self.send_header("Location", destinos[self.path])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(modelo, "rb") as f:
            datos = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        self.wfile.write(datos)

    def log_message(self, *_):
        pass


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(cert, clave)
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
with open(os.path.join(carpeta, "puerto.tmp"), "w") as f:
    f.write(str(servidor.server_address[1]))
os.rename(os.path.join(carpeta, "puerto.tmp"), os.path.join(carpeta, "puerto"))
servidor.serve_forever()

"""Certificates, PKCS#12 files and a local HTTPS stand-in of the portal,
made with the openssl command for each test run."""
import json
import os
import subprocess


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_pki(folder):
    """A signer's PKCS#12 file and a CA with a server certificate for 127.0.0.1.
    The signer's certificate is valid for a year: one ending within 30 days is
    announced in a message of its own once loaded."""
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-utf8", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365",
            "-keyout", "signer.key", "-out", "signer.pem",
            "-subj", "/CN=Jan Novák/organizationIdentifier=NTRCZ-12345678", cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tarnovel test CA", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName = IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "30", "-extfile", "san.ext", "-out", "server.pem",
            cwd=folder)


def make_facility(folder):
    """The portal's sealing facility, as the tests stand it in: a CA of its
    own and a certificate it issued to "the facility"."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-keyout", "facility-ca.key", "-out", "facility-ca.pem",
            "-subj", "/CN=Tarnovel test qualified CA", cwd=folder)
    openssl("req", "-utf8", "-newkey", "rsa:2048", "-nodes", "-keyout", "facility.key",
            "-out", "facility.csr", "-subj",
            "/CN=Společné technické zařízení správců daně/O=Česká republika", cwd=folder)
    openssl("x509", "-req", "-in", "facility.csr", "-CA", "facility-ca.pem",
            "-CAkey", "facility-ca.key", "-CAcreateserial", "-days", "30",
            "-out", "facility.pem", cwd=folder)


def receipt(folder, number, date, password):
    """A receipt as the portal returns it: DER signedData over <Pisemnost>,
    sealed by the facility, its certificate inside."""
    with open(os.path.join(folder, "receipt.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Pisemnost><Podani Cislo="%s" '
                'Datum="%s" Heslo="%s"/></Pisemnost>\n' % (number, date, password))
    openssl("cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-md", "sha256",
            "-signer", "facility.pem", "-inkey", "facility.key", "-in", "receipt.xml",
            "-out", "receipt.p7s", cwd=folder)
    with open(os.path.join(folder, "receipt.p7s"), "rb") as f:
        return f.read()


def export_pfx(folder, path, password):
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem",
            "-passout", "pass:" + password, "-out", path, cwd=folder)


class Portal:
    """tests/submit/https_server.py on 127.0.0.1: records requests, answers as told."""

    def __init__(self, server_script, pki_folder, workdir):
        os.makedirs(workdir, exist_ok=True)
        self.workdir = workdir
        self.answer(200, b"")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", server_script, os.path.join(pki_folder, "server.pem"),
             os.path.join(pki_folder, "server.key"), workdir],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.url = "https://127.0.0.1:%d/dpr/epo_podani" % self.port
        self.ca = os.path.join(pki_folder, "ca.pem")

    def answer(self, status, body, headers=(), **behaviour):
        """behaviour: how the server misbehaves (delay, declared_length,
        keep_alive, ...: see https_server.py)."""
        with open(os.path.join(self.workdir, "answer.json"), "w") as f:
            json.dump({"status": status, "body_hex": body.hex(), "headers": list(headers),
                       **behaviour}, f)

    def answer_at(self, segment, status, body):
        """The answer to requests whose path ends in segment ("epo_stav")."""
        with open(os.path.join(self.workdir, "answer-%s.json" % segment), "w") as f:
            json.dump({"status": status, "body_hex": body.hex()}, f)

    def requests(self):
        found = []
        n = 1
        while os.path.exists(os.path.join(self.workdir, "request-%d.head" % n)):
            base = os.path.join(self.workdir, "request-%d" % n)
            with open(base + ".head", encoding="latin-1") as f:
                head = f.read().split("\n")
            with open(base + ".body", "rb") as f:
                found.append((head[0], f.read()))
            n += 1
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()

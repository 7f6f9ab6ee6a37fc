#!/usr/bin/env python3
"""Turns what a test-mode gateway recorded (--record-inputs) into seed candidates for its fuzz targets.

    seeds_from_recording.py RECORDING OUT

RECORDING holds one folder per kind of input (query, json, frame, form, range, token, path); OUT gets
json_query/ and wire/, one file per distinct candidate, named by its SHA-1. Tokens are made harmless
first: every JSON Web Token keeps its header and claims but is signed again with the fuzz targets' own
secret (unsigned ones stay as they are), and passwords and refresh tokens in JSON become runs of 'x' of
the same length. Inputs longer
than --max-bytes are left out. scripts/fuzz-seeds then keeps the candidates that add coverage.
"""
import argparse
import base64
import hashlib
import hmac
import os
import re
import sys

# The secret the wire target verifies and signs with (wire_fuzz.cpp): recorded tokens signed with it
# pass verification there, so their claims reach the code behind it.
FUZZ_SECRET = b"fuzz-secret-at-least-32-bytes-long!!"

JWT = re.compile(rb"eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]*\.[A-Za-z0-9_-]*")
# JSON members whose text is a secret of its own (not a token, which is signed again instead).
SECRET_MEMBER = re.compile(
    rb'("(?:password|new_password|refresh_token|provider_token|provider_refresh_token|nonce|'
    rb'code_verifier|secret)"\s*:\s*")((?:[^"\\]|\\.)*)(")'
)

# The kinds each target reads, and how a recorded input becomes that target's input.
WIRE_SELECTOR = {"form": b"\x00", "range": b"\x01\xff", "token": b"\x02", "path": b"\x03"}
TARGET_OF = {"query": "json_query", "json": "json_query", "frame": "json_query",
             "form": "wire", "range": "wire", "token": "wire", "path": "wire"}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=")


def resign(token, secret=FUZZ_SECRET):
    """The same header and claims under a signature made with `secret`."""
    head, _, _ = token.rpartition(b".")
    return head + b"." + b64url(hmac.new(secret, head, hashlib.sha256).digest())


def redact(data):
    """`data` with every signed token signed again and every secret JSON member's text replaced.
    An unsigned token (an empty signature, as attacks send) holds no secret and keeps its shape."""
    def member(m):
        if JWT.fullmatch(m.group(2)):
            return m.group(0)
        return m.group(1) + b"x" * len(m.group(2)) + m.group(3)

    data = SECRET_MEMBER.sub(member, data)
    return JWT.sub(lambda m: m.group(0) if m.group(0).endswith(b".") else resign(m.group(0)), data)


def candidate(kind, data):
    """(target, bytes) for one recorded input of `kind`; None for kinds no target reads."""
    target = TARGET_OF.get(kind)
    if target is None:
        return None
    data = redact(data)
    return target, WIRE_SELECTOR.get(kind, b"") + data


def candidates(recording, max_bytes):
    """{target: set of bytes} from a recording folder (files being written, named '.…', are skipped)."""
    out = {"json_query": set(), "wire": set()}
    for kind in sorted(os.listdir(recording)):
        folder = os.path.join(recording, kind)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.startswith("."):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                made = candidate(kind, f.read())
            if made and 0 < len(made[1]) <= max_bytes:
                out[made[0]].add(made[1])
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording")
    parser.add_argument("out")
    parser.add_argument("--max-bytes", type=int, default=4096)
    args = parser.parse_args(argv)
    for target, inputs in candidates(args.recording, args.max_bytes).items():
        folder = os.path.join(args.out, target)
        os.makedirs(folder, exist_ok=True)
        for data in inputs:
            with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
                f.write(data)
        print(f"{target}: {len(inputs)} candidates")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

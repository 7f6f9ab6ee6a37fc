"""The seed script's redaction and formatting, and a guard over the seeds kept in the repository."""
import base64
import hashlib
import hmac
import json
import os
import tempfile
import unittest

import seeds_from_recording as s

HERE = os.path.dirname(os.path.abspath(__file__))


def token(claims, secret):
    enc = lambda o: base64.urlsafe_b64encode(json.dumps(o).encode()).rstrip(b"=")
    head = enc({"alg": "HS256", "typ": "JWT"}) + b"." + enc(claims)
    return head + b"." + base64.urlsafe_b64encode(hmac.new(secret, head, hashlib.sha256).digest()).rstrip(b"=")


def verifies(jwt, secret):
    return s.resign(jwt, secret) == jwt


REAL = b"a-backend-secret-that-must-never-leave-the-run-000"
ANA = token({"sub": "5a000000-0000-4000-8000-000000000001", "role": "authenticated", "exp": 1800000000}, REAL)


class Redaction(unittest.TestCase):
    def test_tokens_keep_their_claims_under_the_fuzz_secret(self):
        cases = [
            ("bare", ANA),
            ("bearer in a query", b"select=id&apikey=" + ANA + b"&vsn=2.0.0"),
            ("socket frame", b'["3","4","realtime:x","access_token",{"access_token":"' + ANA + b'"}]'),
            ("signed address", b"token=" + ANA),
        ]
        for name, data in cases:
            with self.subTest(name):
                out = s.redact(data)
                self.assertNotIn(ANA, out)
                (jwt,) = s.JWT.findall(out)
                self.assertTrue(verifies(jwt, s.FUZZ_SECRET))
                self.assertEqual(jwt.rsplit(b".", 1)[0], ANA.rsplit(b".", 1)[0])
                self.assertEqual(len(out), len(data))

    def test_secret_members_become_x_of_the_same_length_and_the_rest_stays(self):
        cases = [
            (b'{"email":"ana@velmo.test","password":"velmo-demo-2026"}',
             b'{"email":"ana@velmo.test","password":"xxxxxxxxxxxxxxx"}'),
            (b'{"refresh_token" : "r4nd0m\\"q"}', b'{"refresh_token" : "xxxxxxxxx"}'),
            (b'{"content":"password: hunter2","nonce":""}', b'{"content":"password: hunter2","nonce":""}'),
            (b"select=id,password&order=id", b"select=id,password&order=id"),
        ]
        for data, expected in cases:
            with self.subTest(data):
                self.assertEqual(s.redact(data), expected)

    def test_an_unsigned_token_keeps_its_empty_signature(self):
        unsigned = ANA.rsplit(b".", 1)[0] + b"."
        self.assertEqual(s.redact(b"Bearer " + unsigned), b"Bearer " + unsigned)

    def test_a_token_held_in_a_secret_member_is_signed_again_not_blanked(self):
        out = s.redact(b'{"refresh_token":"' + ANA + b'"}')
        self.assertTrue(verifies(s.JWT.findall(out)[0], s.FUZZ_SECRET))


class Candidates(unittest.TestCase):
    def test_each_kind_goes_to_its_target_with_the_wire_selector(self):
        cases = [
            ("query", b"a=eq.1", ("json_query", b"a=eq.1")),
            ("json", b"{}", ("json_query", b"{}")),
            ("frame", b"[]", ("json_query", b"[]")),
            ("form", b"multipart/form-data; boundary=b\n--b--", ("wire", b"\x00multipart/form-data; boundary=b\n--b--")),
            ("range", b"bytes=0-9", ("wire", b"\x01\xffbytes=0-9")),
            ("token", b"sb_publishable_x", ("wire", b"\x02sb_publishable_x")),
            ("path", b"/avatars/a.png", ("wire", b"\x03/avatars/a.png")),
            ("other", b"x", None),
        ]
        for kind, data, expected in cases:
            with self.subTest(kind):
                self.assertEqual(s.candidate(kind, data), expected)

    def test_a_recording_gives_distinct_capped_candidates(self):
        with tempfile.TemporaryDirectory() as rec:
            files = {
                "query/1": b"a=1",
                "query/.2.0": b"being written",
                "token/1": ANA,
                "token/2": b"x" * 5000,
                "frame/1": b"a=1",  # the same bytes as a query: one candidate
            }
            for name, data in files.items():
                os.makedirs(os.path.join(rec, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(rec, name), "wb") as f:
                    f.write(data)
            out = s.candidates(rec, max_bytes=4096)
        self.assertEqual(out["json_query"], {b"a=1"})
        self.assertEqual(out["wire"], {b"\x02" + s.redact(ANA)})


class KeptSeeds(unittest.TestCase):
    """What the repository keeps holds no token of a real backend and no password."""

    def test_every_signed_token_in_the_kept_seeds_is_signed_with_the_fuzz_secret(self):
        folder = os.path.join(HERE, "recorded")
        seen = 0
        for root, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                seen += 1
                self.assertNotIn(b"velmo-demo-2026", data, name)
                for jwt in s.JWT.findall(data):
                    if not jwt.endswith(b"."):
                        self.assertTrue(verifies(jwt, s.FUZZ_SECRET), f"{name}: {jwt[:40]!r}")
        self.assertGreater(seen, 0, "no recorded seeds kept")


if __name__ == "__main__":
    unittest.main()

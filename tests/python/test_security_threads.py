"""The security handler against qpdf; threads, reference counts and memory."""

import gc
import re
import subprocess
import sys
import threading
import time
import zlib

import pytest

import ombrel
from conftest import need_module, need_program, bilevel_page

ENCRYPTIONS = [  # qpdf --encrypt arguments after the two passwords
    ("R2", ["40"]), ("R3", ["128", "--use-aes=n"]), ("R4", ["128", "--use-aes=y"]), ("R6", ["256"]),
]


def qpdf_encrypted(tmp_path, args):
    qpdf = need_program("qpdf")
    pikepdf = need_module("pikepdf")
    plain = tmp_path / "plain.pdf"
    pdf = pikepdf.new()
    pdf.add_blank_page()
    pdf.save(plain)
    out = tmp_path / "enc.pdf"
    subprocess.run([qpdf, "--allow-weak-crypto", "--encrypt", "user pass", "owner", *args, "--",
                    str(plain), str(out)], check=True)
    shown = subprocess.run([qpdf, "--password=user pass", "--show-encryption-key",
                            "--show-encryption", str(out)], stdout=subprocess.PIPE, check=True,
                           text=True).stdout
    key = re.search(r"Encryption key = ([0-9a-f]+)", shown).group(1)
    trailer = subprocess.run([qpdf, "--password=user pass", "--show-object=trailer", str(out)],
                             stdout=subprocess.PIPE, check=True, text=True).stdout
    number = re.search(r"/Encrypt (\d+) 0 R", trailer).group(1)
    file_id = bytes.fromhex(re.search(r"/ID \[ <([0-9a-f]+)>", trailer).group(1))
    text = subprocess.run([qpdf, "--password=user pass", f"--show-object={number}", str(out)],
                          stdout=subprocess.PIPE, check=True).stdout
    return text, file_id, bytes.fromhex(key), out


@pytest.mark.parametrize("name,args", ENCRYPTIONS, ids=[e[0] for e in ENCRYPTIONS])
def test_file_key_matches_qpdf(tmp_path, name, args):
    text, file_id, want, path = qpdf_encrypted(tmp_path, args)
    dictionary = ombrel.security.read_dictionary(text)
    assert dictionary.R == int(name[1])
    key, which = ombrel.security.file_key(dictionary, file_id, "user pass")
    assert which == "user" and key.reveal() == want
    key, which = ombrel.security.file_key(text, file_id, "owner")
    assert which == "owner" and key.reveal() == want
    assert "reveal" not in repr(key) and want.hex() not in repr(key)
    with pytest.raises(ombrel.Error):
        ombrel.security.file_key(text, file_id, "wrong")
    # the same dictionary as a pikepdf Dictionary
    import pikepdf

    with pikepdf.open(path, password="user pass") as pdf:
        encrypt = pdf.trailer.Encrypt
        key2, _ = ombrel.security.file_key(encrypt, file_id, "user pass")
        assert key2.reveal() == want


@pytest.mark.parametrize("revision", [2, 3, 4, 6])
def test_new_encryption_round_trip(revision):
    file_id = bytes(range(16))
    dictionary, key = ombrel.security.new_encryption(file_id, "ü-user", "owner", revision=revision)
    text = str(dictionary)
    assert text.startswith("<<") and f"/R {revision}" in text
    again, which = ombrel.security.file_key(text, file_id, "owner")
    assert which == "owner" and again.reveal() == key.reveal()
    data = b"BT /F1 12 Tf (hello) Tj ET" * 50
    for kind in ("string", "stream"):
        coded = ombrel.security.encrypt(dictionary, key, 7, 0, data, kind)
        assert coded != data
        assert ombrel.security.decrypt(text, again, 7, 0, coded, kind) == data
    mapping = {"Filter": "/Standard", "V": dictionary.V, "R": dictionary.R,
               "Length": dictionary.Length, "P": dictionary.P, "O": dictionary.O, "U": dictionary.U}
    if revision >= 4:
        method = "/AESV3" if revision == 6 else "/AESV2"
        mapping.update(CF={"StdCF": {"CFM": method, "AuthEvent": "/DocOpen", "Length": dictionary.Length // 8}},
                       StmF="/StdCF", StrF="/StdCF")
    if revision == 6:
        mapping.update(OE=dictionary.OE, UE=dictionary.UE, Perms=dictionary.Perms)
    assert ombrel.security.file_key(mapping, file_id, "owner")[0].reveal() == key.reveal()


def test_damaged_aes_data_warn():
    dictionary, key = ombrel.security.new_encryption(b"id", "u", "o", revision=6)
    coded = ombrel.security.encrypt(dictionary, key, 1, 0, b"x" * 100)
    with pytest.warns(ombrel.DamagedDataWarning):
        ombrel.security.decrypt(dictionary, key, 1, 0, coded[:-5])


def test_four_threads_decode_at_once():
    """The GIL is released while a codec works: four decodes on four threads
    take clearly less than four in a row. Measured only where the process
    has four cores and the machine has room for them (a loaded two-core
    machine cannot show a speed-up); the decoded pages are checked always."""
    import os
    import random

    rng = random.Random(5)
    noise = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 48  # 1024 x 1024 RGB
    coded = ombrel.encode("DCT", noise, Width=1024, Height=1024, Colors=3, quality=95)
    decode = lambda: ombrel.decode("DCTDecode", coded)  # noqa: E731
    page = decode()
    assert len(page) == len(noise)

    rounds = 3

    def serial():
        start = time.perf_counter()
        for _ in range(4 * rounds):
            decode()
        return time.perf_counter() - start

    def parallel():
        results = []
        threads = [threading.Thread(target=lambda: results.extend(decode() for _ in range(rounds)))
                   for _ in range(4)]
        start = time.perf_counter()
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        assert len(results) == 4 * rounds and all(r == page for r in results)
        return time.perf_counter() - start

    best_parallel = min(parallel() for _ in range(3))
    cores = len(os.sched_getaffinity(0))
    if cores < 4 or os.getloadavg()[0] > cores - 4:
        return  # no room on this machine now to measure the speed-up
    best_serial = min(serial() for _ in range(2))
    assert best_parallel < best_serial * 0.75, (best_serial, best_parallel)


def test_reference_counts_and_memory_do_not_grow():
    data = zlib.compress(b"reference counts " * 1000)
    image_data = ombrel.encode("CCF", bilevel_page(203, 57).tobytes(), K=-1, Columns=203, Rows=57)
    refs = sys.getrefcount(data)

    def many():
        for _ in range(300):
            ombrel.decode("Fl", data)
            ombrel.decode("Fl", memoryview(data))
            image = ombrel.decode_image("CCF", image_data, K=-1, Columns=203, Rows=57)
            view = image.data
            del image, view
            d = ombrel.Decoder("Fl")
            d.feed(data)
            d.finish()
            try:
                ombrel.decode("Fl", b"bad data")
            except ombrel.Error:
                pass

    many()  # warm up caches and free lists
    gc.collect()
    tracemalloc = __import__("tracemalloc")
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    blocks = ombrel._ombrel.live_blocks()
    many()
    gc.collect()
    after = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    assert sys.getrefcount(data) == refs
    assert ombrel._ombrel.live_blocks() == blocks
    assert after - before < 64 * 1024, after - before
    rss = lambda: int(open("/proc/self/statm").read().split()[1]) * 4096  # noqa: E731
    start = rss()
    many()
    many()
    assert rss() - start < 16 << 20


def pdf_with_our_encryption(path, revision, content, title):
    """A small PDF written here, its content stream and a string encrypted by
    ours under a new dictionary of ours."""
    file_id = bytes(range(16))
    dictionary, key = ombrel.security.new_encryption(file_id, "user", "owner", revision=revision)
    stream = ombrel.security.encrypt(dictionary, key, 4, 0, content, "stream")
    string = ombrel.security.encrypt(dictionary, key, 6, 0, title, "string")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        str(dictionary).encode("latin-1"),
        b"<< /Title <" + string.hex().encode() + b"> >>",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Encrypt 5 0 R /Info 6 0 R /ID [<%s> <%s>] >>\n"
            % (len(objects) + 1, file_id.hex().encode(), file_id.hex().encode()))
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    path.write_bytes(bytes(out))


@pytest.mark.parametrize("revision", [2, 3, 4, 6])
def test_qpdf_decrypts_what_we_encrypt(tmp_path, revision):
    qpdf = need_program("qpdf")
    content = b"BT /F1 24 Tf 20 100 Td (encrypted by ombrel) Tj ET\n" * 20
    path = tmp_path / "ours.pdf"
    pdf_with_our_encryption(path, revision, content, b"A title")
    for password in ("user", "owner"):
        shown = subprocess.run([qpdf, f"--password={password}", "--show-object=4",
                                "--filtered-stream-data", str(path)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, check=True).stdout
        assert shown == content
    info = subprocess.run([qpdf, "--password=user", "--show-object=6", str(path)],
                          stdout=subprocess.PIPE, check=True).stdout
    assert b"(A title)" in info or b"<4120746974 6c65>".replace(b" ", b"") in info
    assert subprocess.run([qpdf, "--password=wrong", "--check", str(path)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0

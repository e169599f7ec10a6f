"""The Python package against its peers, side by side:

  - JBIG2 images of a PDF through pikepdf: ours (ombrel.pikepdf.install())
    against pikepdf's own jbig2dec decoder (one program run per image), in
    one thread and in four;
  - FlateDecode: ombrel.decode against Python's zlib.decompress;
  - DCTDecode: ombrel.decode against Pillow (open, decode, tobytes).

Run from the top folder after the build:
  PYTHONPATH=build/release/python /usr/bin/python3 bench/python/bench_python.py [--quick]
Each row is the best of several runs; the ratio is peer time / our time
(above 1: ours is faster). Note the machine load printed first.
"""

import io
import os
import random
import sys
import tempfile
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

import ombrel

QUICK = "--quick" in sys.argv
REPEAT = 3 if QUICK else 5


def best(call, repeat=REPEAT):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def row(name, ours, peer, peer_name):
    print(f"{name:<44} ombrel {ours * 1000:9.2f} ms   {peer_name} {peer * 1000:9.2f} ms   "
          f"ratio {peer / ours:6.2f}")


def scanned_page(width, height, seed):
    from PIL import Image, ImageDraw

    page = Image.new("1", (width, height), 1)
    draw = ImageDraw.Draw(page)
    rng = random.Random(seed)
    words = ["ombrel", "codec", "page", "stream", "filter", "symbol", "region", "PDF"]
    for y in range(60, height - 60, 28):
        x = 60
        while x < width - 200:
            word = rng.choice(words)
            draw.text((x, y), word, fill=0)
            x += 8 * len(word) + 10
    return page


def jbig2_pdf(path, count, size):
    import pikepdf

    pdf = pikepdf.new()
    for i in range(count):
        page = scanned_page(*size, seed=i)
        pdf.add_blank_page(page_size=size)
        image = pikepdf.Stream(pdf, ombrel.jbig2.encode(page, "symbols"))
        image.Type, image.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
        image.Width, image.Height = size
        image.ColorSpace, image.BitsPerComponent = pikepdf.Name.DeviceGray, 1
        image.Filter = pikepdf.Name.JBIG2Decode
        pdf.pages[-1].Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image))
    pdf.save(path)


def bench_pikepdf():
    try:
        import pikepdf
        from pikepdf import jbig2
    except ImportError:
        print("pikepdf is not installed: no JBIG2 rows")
        return
    import ombrel.pikepdf as bridge

    theirs = jbig2.get_decoder()
    if not theirs.available():
        print("jbig2dec is not installed: no JBIG2 rows")
        return
    count = 4 if QUICK else 12
    size = (1700, 2200)  # a letter page at 200 dpi
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "jbig2.pdf")
        jbig2_pdf(path, count, size)
        with pikepdf.open(path) as pdf:
            images = [page.Resources.XObject.Im0 for page in pdf.pages]
            raw = [image.read_raw_bytes() for image in images]

            def serial():  # pikepdf's own path, one image after another
                for image in images:
                    pikepdf.PdfImage(image).as_pil_image()

            def four(decoder):  # the decoders alone on four threads (qpdf is not thread-safe)
                with ThreadPoolExecutor(4) as pool:
                    return list(pool.map(lambda data: decoder.decode_jbig2(data, b""), raw))

            ours_decoder = bridge.install()
            want = [pikepdf.PdfImage(image).as_pil_image().tobytes() for image in images]
            ours = best(serial), best(lambda: four(ours_decoder))
            bridge.uninstall()
            got = [pikepdf.PdfImage(image).as_pil_image().tobytes() for image in images]
            assert got == want, "jbig2dec and ombrel disagree"
            from PIL import Image

            def unpadded(rows):  # the padding bits of each row may differ
                return [Image.frombytes("1", size, data).tobytes() for data in rows]

            assert unpadded(four(theirs)) == unpadded(four(ours_decoder))
            peer = best(serial), best(lambda: four(theirs))
    name = f"pikepdf JBIG2 {count} pages {size[0]}x{size[1]}"
    row(name + ", PdfImage", ours[0], peer[0], "jbig2dec")
    row(f"JBIG2 decoder alone, {count} pages, 4 threads", ours[1], peer[1], "jbig2dec")


def bench_flate():
    rng = random.Random(1)
    text = b"".join(b"BT /F1 12 Tf %d %d Td (%s) Tj ET\n" % (rng.randrange(600), rng.randrange(800),
                    bytes(rng.choice(b"abcdefghij klmnop") for _ in range(30)))
                    for _ in range(200000 if not QUICK else 50000))
    coded = zlib.compress(text, 6)
    assert ombrel.decode("Fl", coded) == zlib.decompress(coded)
    row(f"FlateDecode {len(text) >> 20} MiB of content streams", best(lambda: ombrel.decode("Fl", coded)),
        best(lambda: zlib.decompress(coded)), "zlib   ")
    row(f"Flate encode level 6, {len(text) >> 20} MiB", best(lambda: ombrel.encode("Fl", text, level=6)),
        best(lambda: zlib.compress(text, 6)), "zlib   ")


def bench_dct():
    try:
        from PIL import Image
    except ImportError:
        print("Pillow is not installed: no DCT rows")
        return
    side = 1024 if QUICK else 2048
    image = Image.radial_gradient("L").resize((side, side)).convert("RGB")
    noise = Image.effect_noise((side, side), 40).convert("RGB")
    image = Image.blend(image, noise, 0.3)
    out = io.BytesIO()
    image.save(out, "JPEG", quality=85)
    jpeg = out.getvalue()

    def pillow():
        with Image.open(io.BytesIO(jpeg)) as im:
            return im.tobytes()

    assert len(ombrel.decode("DCT", jpeg)) == len(pillow())
    row(f"DCTDecode {side}x{side} RGB", best(lambda: ombrel.decode("DCT", jpeg)), best(pillow), "Pillow ")
    rgb = image.tobytes()

    def pillow_encode():
        out = io.BytesIO()
        image.save(out, "JPEG", quality=85)

    row(f"DCT encode {side}x{side} RGB q85",
        best(lambda: ombrel.encode("DCT", rgb, Width=side, Height=side, Colors=3, quality=85)),
        best(pillow_encode), "Pillow ")


def main():
    print(f"ombrel {ombrel.version()}, Python {sys.version.split()[0]}, "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    bench_pikepdf()
    bench_flate()
    bench_dct()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes large fixed-position reports for the reading benchmark.

flat: one line per record, 99 characters and CR LF (about 101 MB for a million lines).
rich: header lines, record lines, continuation lines, DOS Hebrew (code page 862, visual
order), dates, integers, booleans and a command stretch with tags.

The layouts match the column definitions in BenchReadReport.cpp and pandas_read_fwf.py.
"""
import argparse
import random

DOS_LETTERS = [bytes([c]) for c in range(128, 155)]
WORDS = [b"BOLT", b"NUT", b"WASHER", b"SCREW", b"PIPE", b"VALVE", b"HINGE", b"CLAMP", b"SPRING", b"GEAR"]


def fit(text, width):
    return text[:width].ljust(width)


def flat_line(rng, n):
    item = b"I%08d" % n
    descr = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
    qty = b"%.2f" % (rng.randint(0, 999999) / 100)
    price = b"%.2f" % (rng.randint(0, 9999999) / 100)
    date = b"%02d/%02d/%04d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(1990, 2030))
    time = b"%02d:%02d:%02d" % (rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
    flag = rng.choice(b"yYnN ")
    code = b"C-%d" % rng.randint(0, 10**10)
    return b" ".join([fit(item, 10), fit(descr, 30), qty.rjust(10), price.rjust(10), date, time,
                      bytes([flag]), fit(code, 13)])


def hebrew_word(rng):
    return b"".join(rng.choice(DOS_LETTERS) for _ in range(rng.randint(2, 6)))


def rich_lines(rng, count):
    n = 0
    lines = 0
    while lines < count:
        if n % 50 == 0:
            yield b" " * 9 + fit(b"BRANCH %02d" % (n // 50 % 100), 12)
            lines += 1
        n += 1
        descr = b" ".join([hebrew_word(rng), b"%d" % rng.randint(1, 999), hebrew_word(rng)])
        qty = b"%.1f" % (rng.randint(-9999, 99999) / 10)
        date = b"%d/%d/%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.randint(0, 99))
        active = rng.choice(b"YyN\xeb")
        cmd = b"Q=%d P=%s N=%s." % (rng.randint(0, 500), rng.choice([b"Y", b"N"]), rng.choice(WORDS))
        yield b" ".join([fit(b"R%07d" % n, 8), b" " * 12, fit(descr, 30), qty.rjust(10), fit(date, 8),
                         bytes([active]), cmd])
        lines += 1
        if n % 3 == 0 and lines < count:
            # A continuation of the description, ending before the later fields.
            yield b" " * 22 + hebrew_word(rng) + b" " + hebrew_word(rng)
            lines += 1
        if n % 7 == 0 and lines < count:
            # A further command stretch: overwrites the tags it holds, blanks the fields before it.
            yield b" " * 75 + b"N=%s-%d." % (rng.choice(WORDS), rng.randint(1, 9))
            lines += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--rich", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    lines = rich_lines(rng, args.lines) if args.rich else (flat_line(rng, n) for n in range(args.lines))
    with open(args.output, "wb") as out:
        chunk = []
        for line in lines:
            chunk.append(line)
            if len(chunk) == 10000:
                out.write(b"\r\n".join(chunk) + b"\r\n")
                chunk = []
        if chunk:
            out.write(b"\r\n".join(chunk) + b"\r\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes stock.txt, the example report: what a DOS warehouse program prints, Hebrew in code
page 862 and in visual order, CR LF line ends and a Ctrl-Z at the end."""
from pathlib import Path

NEUTRAL = set(b',."\'/\\+- ')


def visual(logical: str) -> bytes:
    """Logical Hebrew to code page 862 in visual order: the text reversed, except that each
    run of other characters (digits, Latin letters) keeps its own order."""
    out = bytearray()
    run = 0
    for c in reversed(logical.encode('cp862')):
        if 128 <= c <= 154 or c in NEUTRAL:
            out.append(c)
            run = 0
        else:
            out.insert(len(out) - run, c)
            run += 1
    return bytes(out)


def at(columns):
    """A line with each text starting at its position (counted from 1)."""
    line = bytearray()
    for position, text in columns:
        line += b' ' * (position - 1 - len(line)) + text
    return bytes(line)


def record(item, descr, qty, date, remarks):
    d = visual(descr)
    assert len(d) <= 20, descr
    return at([(1, item.encode()), (8 + 20 - len(d), d), (29, str(qty).encode().rjust(5)),
               (35, date.encode()), (44, remarks.encode())])


def continuation(remarks):
    return at([(44, remarks.encode())])


def warehouse(code, name):
    return at([(8, b'WAREHOUSE: ' + code.encode()), (23, visual(name))])


lines = [
    at([(22, b'** STOCK REPORT - DAILY COUNT **'), (62, b'14/12/26  PAGE 1')]),
    b'',
    at([(1, b'ITEM'), (8, b'DESCRIPTION'), (31, b'QTY'), (35, b'COUNTED'), (44, b'REMARKS')]),
    at([(1, b'-' * 6), (8, b'-' * 20), (29, b'-' * 5), (35, b'-' * 8), (44, b'-' * 24)]),
    warehouse('01', 'מחסן ראשי'),
    record('A1001', 'כסא משרדי', 120, '12/12/26', 'MIN=50 ORD=N LOC=A-01;'),
    record('A1002', 'שולחן 160 ס"מ', 35, '12/12/26', 'MIN=40 ORD=Y LOC=A-02;'),
    continuation('MOVED: LOC=A-07;'),
    record('A1003', 'מנורת שולחן LED', 8, '13/12/26', 'MIN=10 ORD=Y LOC=B-11;'),
    b'',
    warehouse('02', 'מחסן צפון'),
    record('B2001', "עט ג'ל כחול", 480, '13/12/26', 'MIN=100 ORD=N LOC=K-03;'),
    record('B2002', 'ארון 2 דלתות', -3, '14/12/26', 'RETURNED ORD=N LOC=K-05;'),
    continuation('MIN=2'),
    record('B2003', 'נייר A4 500 דף', 260, '14/12/26', 'MIN=200 ORD=Y LOC=K-09;'),
]
Path(__file__).with_name('stock.txt').write_bytes(b'\r\n'.join(lines) + b'\r\n\x1a')

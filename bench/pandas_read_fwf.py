#!/usr/bin/python3
"""The comparison for the reading benchmark: pandas read_fwf over the flat report with the
conversions that step 2 makes for its column types (trimmed strings, numbers rounded to
integers, dates and times read and rewritten, yes/no flags). Run with Debian's python3
(python3-pandas)."""
import sys
import time

import numpy as np
import pandas as pd

COLSPECS = [(0, 10), (11, 41), (42, 52), (53, 63), (64, 74), (75, 83), (84, 85), (86, 99)]
NAMES = ["item", "descr", "qty", "price", "date", "time", "flag", "code"]


def main():
    start = time.perf_counter()
    frame = pd.read_fwf(sys.argv[1], colspecs=COLSPECS, names=NAMES, header=None, dtype=str,
                        encoding="latin-1", keep_default_na=False)
    frame["item"] = frame["item"].str.strip()
    frame["descr"] = frame["descr"].str.strip()
    qty = pd.to_numeric(frame["qty"], errors="coerce")
    frame["qty"] = np.round(qty).astype("Int64").astype(str).replace("<NA>", "")
    frame["date"] = pd.to_datetime(frame["date"], format="%d/%m/%Y", errors="coerce").dt.strftime("%Y-%m-%d").fillna("")
    frame["time"] = pd.to_datetime(frame["time"], format="%H:%M:%S", errors="coerce").dt.strftime("%H:%M:%S").fillna("")
    frame["flag"] = np.where(frame["flag"].isin(["y", "Y", "\xeb"]), "Y", "N")
    frame["code"] = frame["code"].str.strip()
    seconds = time.perf_counter() - start
    print(f"pandas read_fwf: {len(frame)} records in {seconds:.3f} s")
    print(frame.iloc[[0, 1, -1]].to_string())


if __name__ == "__main__":
    main()

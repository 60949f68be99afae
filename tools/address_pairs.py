#!/usr/bin/python3
"""Collects the known address pairs of the game's European and US builds.

The design documents (markdown) name many things of the game by both their
European-build and their US-build guest address. This script gathers every
such pair, the rows of the range table they give, and writes them as C++ data
for game/kernel/address_map.cpp:

    /usr/bin/python3 tools/address_pairs.py DOCS_FOLDER > game/kernel/address_pairs.inc

DOCS_FOLDER (or a list of .md files) is where the design documents live. The
script stops with an error when two pairs disagree or when a pair would not
translate exactly through the tables it writes; it lists European addresses it
found without a US address on standard error.
"""
import bisect
import os
import re
import sys

HEX = r"0x[0-9a-fA-F]{8}"
HEX_LIST = HEX + r"(?:(?:, | and | or |, and )" + HEX + r")*"
EUROPEAN = r"European(?: build)?(?: address(?:es)?)?"


def hexes(text):
    return [int(h, 16) for h in re.findall(HEX, text)]


class collector:
    def __init__(self):
        self.pairs = {}       # european -> (us, name, where)
        self.ranges = []      # (european, us, length, exact)
        self.anchor_rows = [] # (european, us) rows given as table rows
        self.unpaired = []    # (european, name, offset, where)
        self.conflicts = []

    def add(self, eu, us, name, where):
        old = self.pairs.get(eu)
        if old and old[0] != us:
            self.conflicts.append("%08x: %08x (%s) and %08x (%s)" % (eu, old[0], old[2], us, where))
            return
        if not old or (not old[1] and name):
            self.pairs[eu] = (us, name, where)

    def add_lists(self, eus, uss, name, where):
        if len(eus) == len(uss):
            for eu, us in zip(eus, uss):
                self.add(eu, us, name, where)
            return True
        return False


def nearest_name(text):
    names = re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)`", text)
    return names[-1] if names else ""


def scan_line(c, line, where):
    paired_spans = []

    # Range and anchor rows written as tuples next to the word European.
    if "European" in line:
        for m in re.finditer(r"\((%s), (%s), (0x[0-9a-fA-F]+), ([01])\)" % (HEX, HEX), line):
            c.ranges.append((int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4))))
            paired_spans.append(m.span())
        for m in re.finditer(r"\((%s), (%s)\)" % (HEX, HEX), line):
            c.anchor_rows.append((int(m.group(1), 16), int(m.group(2), 16)))
            paired_spans.append(m.span())

    # "US (European EU)" and "US; European EU", also with lists on both sides.
    for m in re.finditer(r"(%s)\s*(?:\(|; )(?:guest )?%s (%s)" % (HEX_LIST, EUROPEAN, HEX_LIST), line):
        if c.add_lists(hexes(m.group(2)), hexes(m.group(1)), nearest_name(line[: m.start()]), where):
            paired_spans.append(m.span())

    # "US ... (written for the European build as EU)".
    for m in re.finditer(r"written for the European build as (%s)" % HEX, line):
        before = hexes(line[: m.start()])
        if before:
            c.add(int(m.group(1), 16), before[-1], nearest_name(line[: m.start()]), where)
            paired_spans.append(m.span())

    # "EU -> US" after a "European -> US" heading in the same sentence.
    if re.search(r"European\s*->\s*US", line):
        for m in re.finditer(r"(%s) -> (%s)" % (HEX, HEX), line):
            c.add(int(m.group(1), 16), int(m.group(2), 16), "", where)
            paired_spans.append(m.span())

    # A list entry "- `name` (US...): ... (European EU)": the entry's own
    # address is the US one.
    head = re.match(r"\s*- `([A-Za-z_][A-Za-z0-9_]*)` \((?:guest )?(%s)" % HEX, line)
    for m in re.finditer(r"%s (%s)" % (EUROPEAN, HEX_LIST), line):
        if any(s <= m.start() < e for s, e in paired_spans):
            continue
        eus = hexes(m.group(1))
        if head and len(eus) == 1 and len(re.findall("European", line)) == 1:
            c.add(eus[0], int(head.group(2), 16), head.group(1), where)
            continue
        before = line[: m.start()]
        offset = re.search(r"\+(\d+)\s*[;,(]?\s*$", before)
        for eu in eus:
            c.unpaired.append((eu, nearest_name(before), int(offset.group(1)) if offset else 0, where))

    # "European-build address EU" names no US address beside it; keep it for
    # the check that every European address is accounted for.
    for m in re.finditer(r"European-build address (%s)" % HEX, line):
        c.unpaired.append((int(m.group(1), 16), "", 0, where))


def scan_table(c, header, rows, where):
    cells = [h.strip() for h in header]
    eu_col = us_col = both_col = None
    for i, h in enumerate(cells):
        if "this build / European" in h:
            both_col = i
        elif "European" in h:
            eu_col = i
        elif h in ("US", "US address", "this build"):
            us_col = i
    for row in rows:
        name = nearest_name(" ".join(row))
        if both_col is not None and both_col < len(row):
            sides = row[both_col].split(" / ")
            if len(sides) == 2:
                us, eu = hexes(sides[0]), hexes(sides[1])
                if not c.add_lists(eu, us, name, where) or not us:
                    for e in eu:
                        c.unpaired.append((e, name, 0, where))
        if eu_col is not None and us_col is not None and max(eu_col, us_col) < len(row):
            c.add_lists(hexes(row[eu_col]), hexes(row[us_col]), name, where)


def scan_file(c, path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    base = os.path.basename(path)
    i = 0
    while i < len(lines):
        line = lines[i]
        where = "%s:%d" % (base, i + 1)
        if line.startswith("|") and i + 1 < len(lines) and re.match(r"\|[-| :]+\|\s*$", lines[i + 1]):
            header = line.strip().strip("|").split("|")
            rows = []
            j = i + 2
            while j < len(lines) and lines[j].startswith("|"):
                rows.append([x.strip() for x in lines[j].strip().strip("|").split("|")])
                j += 1
            if any("European" in h for h in header):
                scan_table(c, header, rows, where)
            for k in range(i, j):
                scan_line(c, lines[k], "%s:%d" % (base, k + 1))
            i = j
            continue
        scan_line(c, line, where)
        i += 1


def us_of_name(texts, name):
    """US addresses the documents give for a named guest thing."""
    found = set()
    n = re.escape(name)
    for text in texts:
        for m in re.finditer(r"`%s` \((?:guest |record [^)]*?at guest )?(%s)(?: \+ (0x[0-9a-fA-F]+))?[);:]" % (n, HEX), text):
            found.add(int(m.group(1), 16) + (int(m.group(2), 16) if m.group(2) else 0))
        for m in re.finditer(r"`%s` at (%s)" % (n, HEX), text):
            found.add(int(m.group(1), 16))
    return found


def lookup(ranges, anchors, a):
    """The translation rules of address_map.cpp; returns (address, exact)."""
    if a < 0x80010000 or a > 0x801FFFFF:
        return a, True
    starts = [r[0] for r in ranges]
    k = bisect.bisect_right(starts, a) - 1
    if k >= 0:
        s, u, n, exact = ranges[k]
        if a < s + n:
            return u + (a - s), bool(exact) or a == s
    eus = [x[0] for x in anchors]
    k = bisect.bisect_right(eus, a) - 1
    p = anchors[k] if k >= 0 else None
    q = anchors[k + 1] if k + 1 < len(anchors) else None
    if p and p[0] == a:
        return p[1], True
    if p and q and p[1] - p[0] == q[1] - q[0]:
        return a + p[1] - p[0], True
    if p and a - p[0] < 1024:
        return a + p[1] - p[0], False
    if q:
        return a + q[1] - q[0], False
    return a, False


def main(argv):
    paths = []
    for arg in argv[1:]:
        if os.path.isdir(arg):
            paths += sorted(os.path.join(arg, f) for f in os.listdir(arg) if f.endswith(".md"))
        else:
            paths.append(arg)
    if not paths:
        sys.stderr.write(__doc__)
        return 2
    c = collector()
    texts = []
    for p in paths:
        scan_file(c, p)
        with open(p, encoding="utf-8") as f:
            texts.append(f.read())

    # European addresses given alone: find the US address of the same name
    # (plus the field offset the mention adds) elsewhere in the documents.
    unresolved = []
    for eu, name, offset, where in c.unpaired:
        if eu in c.pairs or any(r[0] == eu for r in c.ranges):
            continue
        found = us_of_name(texts, name) if name else set()
        if len(found) == 1:
            c.add(eu, found.pop() + offset, name + ("+%d" % offset if offset else ""), where)
        else:
            unresolved.append("%08x (%s) at %s" % (eu, name or "no name", where))
    if c.conflicts:
        sys.stderr.write("address pairs disagree:\n  " + "\n  ".join(c.conflicts) + "\n")
        return 1
    for u in unresolved:
        sys.stderr.write("no US address found for European %s\n" % u)

    ranges = sorted(set(c.ranges))
    anchors = sorted(set([(eu, v[0]) for eu, v in c.pairs.items()] + c.anchor_rows))
    bad = []
    for eu, (us, name, where) in sorted(c.pairs.items()):
        got, exact = lookup(ranges, anchors, eu)
        if got != us or not exact:
            bad.append("%08x -> %08x, tables give %08x%s (%s)" % (eu, us, got, "" if exact else " inexact", where))
    if bad:
        sys.stderr.write("pairs the tables would not translate exactly:\n  " + "\n  ".join(bad) + "\n")
        return 1

    out = []
    out.append("// Known address pairs of the game's European and US builds, and the rows")
    out.append("// of the range table known so far. Generated by tools/address_pairs.py from")
    out.append("// the design documents; do not edit by hand.")
    out.append("")
    out.append("// {European start, US start, length, exact}, sorted by European start.")
    out.append("constexpr region_range region_range_rows[] = {")
    for r in ranges:
        out.append("    {0x%08x, 0x%08x, 0x%x, %d}," % r)
    out.append("};")
    out.append("")
    out.append("// {European, US}, sorted by European address.")
    out.append("constexpr region_anchor region_anchor_rows[] = {")
    for eu, us in anchors:
        out.append("    {0x%08x, 0x%08x}," % (eu, us))
    out.append("};")
    out.append("")
    out.append("// Every pair named in the documents; each translates exactly.")
    out.append("const region_anchor known_address_pairs[] = {")
    for eu, (us, name, where) in sorted(c.pairs.items()):
        out.append("    {0x%08x, 0x%08x}," % (eu, us))
    out.append("};")
    sys.stdout.write("\n".join(out) + "\n")
    sys.stderr.write("%d pairs, %d range rows, %d anchor rows\n" % (len(c.pairs), len(ranges), len(anchors)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

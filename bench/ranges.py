#!/usr/bin/env python3
"""Merges tables printed by bench/run into one whose figures are ranges.

    bench/ranges.py TABLE TABLE [TABLE...]

Each TABLE is a file holding one table as bench/run prints it (other lines are skipped). A row is
matched across the tables by its group, its benchmark and its text with the numbers left out; where
the text differs, by its place among the rows of its group. Every number that differs between the
runs becomes "lowest–highest"; a bracketed spread "a-b" becomes the lowest a to the highest b. A row
that not every table has (its wording or its count of libraries, rounds and the like changed)
gives the range of the tables that hold it, marked with their number.
"""
import re
import sys

# A spread "5.37-5.45" or "2.9e+03-3.24e+03" first, then single numbers such as "3.82e+06", "2,630"
# or "-0.2", a time with its unit ("985 us", "1.02 ms") counting as one number: a figure may cross
# units.
NUMBER = r"\d+(?:\.\d+)?(?:e[+-]\d+)?"
TOKEN = re.compile(r"(?P<lo>%s)-(?P<hi>%s)(?![\d.])" % (NUMBER, NUMBER) +
                   r"|(?P<num>-?\d[\d,]*(?:\.\d+)?(?:e[+-]\d+)?)(?P<unit> (?:ns|us|ms|s)\b)?")
SCALE = {None: 1, " ns": 1, " us": 1e3, " ms": 1e6, " s": 1e9}


class Number:
    def __init__(self, text, unit=None):
        self.text, self.unit = text, unit
        self.value = float(text.replace(",", "")) * SCALE[unit]

    def __str__(self):
        return self.text + (self.unit or "")


def split(cell):
    """The cell's text around its numbers, and the numbers (a spread as a pair)."""
    parts, numbers, last = [], [], 0
    for m in TOKEN.finditer(cell):
        parts.append(cell[last:m.start()])
        if m["lo"]:
            numbers.append((Number(m["lo"]), Number(m["hi"])))
        else:
            numbers.append(Number(m["num"], m["unit"]))
        last = m.end()
    parts.append(cell[last:])
    return parts, numbers


def skeleton(cell):
    parts, numbers = split(cell)
    kinds = tuple("spread" if isinstance(n, tuple) else "time" if n.unit else "plain"
                  for n in numbers)
    return "#".join(parts), kinds


def span(numbers):
    lo, hi = min(numbers, key=lambda n: n.value), max(numbers, key=lambda n: n.value)
    if lo.value == hi.value:
        return str(lo)
    if lo.unit == hi.unit:
        return "%s–%s" % (lo.text, hi)
    return "%s–%s" % (lo, hi)


def merge_cell(cells):
    split_cells = [split(c) for c in cells]
    parts = split_cells[0][0]
    out = [parts[0]]
    for i in range(len(split_cells[0][1])):
        slot = [numbers[i] for _, numbers in split_cells]
        if isinstance(slot[0], tuple):
            lo = min((s[0] for s in slot), key=lambda n: n.value)
            hi = max((s[1] for s in slot), key=lambda n: n.value)
            out.append("%s-%s" % (lo, hi))
        else:
            out.append(span(slot))
        out.append(parts[i + 1])
    return "".join(out)


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("| ") or line.startswith("| group |"):
                continue
            cells = [c.strip() for c in line.strip("|").split(" | ")]
            if len(cells) == 4:
                rows.append(cells)
    return rows


def text_key(row, counts):
    """(group, benchmark, skeletons, the how-manieth row with these): soap has two thread counts."""
    key = (row[0], row[1], skeleton(row[2]), skeleton(row[3]))
    counts[key] = counts.get(key, 0) + 1
    return key + (counts[key],)


def keyed(rows):
    """Each row under its text key, and under (group, place in its group)."""
    by_text, by_place, counts, seen = {}, {}, {}, {}
    for row in rows:
        group = row[0]
        place = seen.get(group, 0)
        seen[group] = place + 1
        by_text[text_key(row, counts)] = row
        by_place[(group, place)] = row
    return by_text, by_place


def main(paths):
    tables = [read_table(p) for p in paths]
    if len(tables) < 2 or not all(tables):
        sys.exit("bench/ranges.py: give two or more files that hold a table of bench/run")
    indexes = [keyed(t) for t in tables]
    print("| group | benchmark | figure | peer ratio |")
    print("|---|---|---|---|")
    counts, seen = {}, {}
    for row in tables[-1]:  # the newest run's rows, in its order
        group = row[0]
        place = seen.get(group, 0)
        seen[group] = place + 1
        key = text_key(row, counts)
        matches = [by_text.get(key) for by_text, _ in indexes]
        if None in matches:
            by_place = [index[1].get((group, place)) for index in indexes]
            if all(m and m[:2] == row[:2] and skeleton(m[2])[1] == skeleton(row[2])[1]
                   and skeleton(m[3])[1] == skeleton(row[3])[1] for m in by_place):
                matches = by_place
            else:
                # A row some runs measured differently: the range of those that hold it as it is.
                held = [m for m in matches if m]
                print("| %s | %s | %s (%d of %d runs) | %s |" % (
                    group, row[1], merge_cell([m[2] for m in reversed(held)]), len(held),
                    len(tables), merge_cell([m[3] for m in reversed(held)])))
                continue
        # Where only the wording moved, the newest wording carries the merged numbers.
        figure = merge_cell([row[2]] + [m[2] for m in matches[:-1]])
        ratio = merge_cell([row[3]] + [m[3] for m in matches[:-1]])
        print("| %s | %s | %s | %s |" % (group, row[1], figure, ratio))


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""The summary of one bench/run: every figure the median of its runs, with the spread
(lowest to highest run, or the middle half for the start-up), set against its target."""
import json
import statistics
import sys
from collections import defaultdict
from pathlib import Path


def median(values):
    return statistics.median(values) if values else float("nan")


def spread(values, digits=2):
    if not values:
        return "-"
    return f"{min(values):.{digits}f}-{max(values):.{digits}f}"


def verdict(ok):
    return "met" if ok else "MISSED"


def load_lines(path):
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def micro(out):
    path = out / "micro.json"
    if not path.exists():
        return {}
    runs = defaultdict(list)
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            runs[b["run_name"].removesuffix("/manual_time")].append(b)
    return runs


def field(runs, name, key):
    """The counter `key` of every repetition of the benchmark `name` (with or without its
    argument, as in Dialogue/inMemory/1000)."""
    found = runs.get(name) or next((v for k, v in runs.items() if k.startswith(name + "/")), [])
    return [r[key] for r in found if key in r]


def main():
    out = Path(sys.argv[1])
    runs = micro(out)
    rows = []

    def pair(label, name, unit, target):
        ours, theirs, ratio = (field(runs, name, k) for k in ("ours_ns", "theirs_ns", "ratio"))
        if not ratio:
            rows.append((label, "-", "-", "-", "-", "not measured"))
            return
        r = median(ratio)
        rows.append((label + f" ({unit})", f"{median(ours):.1f}", f"{median(theirs):.1f}",
                     f"{r:.2f} ({spread(ratio)})", f"<= {target}", verdict(r <= target)))

    print("\n## In-process pairs: ours against the plain alternative, per unit")
    pair("convertNumber vs strtod, short prices", "Conversion/shortPrices", "ns/field", 1.5)
    pair("convertNumber vs strtod, long digit strings", "Conversion/longDigits", "ns/field", 1.5)
    pair("convertNumber vs strtod, exponents", "Conversion/exponents", "ns/field", 1.5)
    pair("money picture vs snprintf %8.2f, dialogue amounts", "Money/dialogueAmounts", "ns/value", 1.0)
    pair("money picture vs snprintf %8.2f, mixed values", "Money/mixed", "ns/value", 1.0)
    table(("figure", "ours", "plain", "ratio (spread)", "target", ""), rows)

    rows = []

    def screen(label, name, unit, extra):
        ours, theirs, ratio = (field(runs, name, k) for k in ("ours_ns", "theirs_ns", "ratio"))
        if not ratio:
            rows.append((label, "-", "-", "-", "not measured"))
            return
        rows.append((label + f" ({unit})", f"{median(ours):.1f}", f"{median(theirs):.1f}",
                     f"{median(ratio):.2f} ({spread(ratio)})", extra))

    def counter(name, key, digits=1):
        values = field(runs, name, key)
        return f"{median(values):.{digits}f}" if values else "-"

    print("\n## Screen and terminal encoding (time: ours against the plain alternative)")
    screen("printText of 80 characters, in-memory screen, vs storing 80 cells", "Screen/printText80",
           "ns/char", f"{counter('Screen/printText80', 'flushes_per_line')} flush per line")
    screen("80-character line encoded for the terminal vs its glyphs + CR LF", "Render/line80", "ns/line",
           f"{counter('Render/line80', 'bytes_per_line')} bytes vs "
           f"{counter('Render/line80', 'plain_bytes_per_line', 0)}, "
           f"{counter('Render/line80', 'sends_per_line')} send per line")
    screen("full screen, row by row, vs plain text", "Render/fullScreen", "ns/screen",
           f"{counter('Render/fullScreen', 'bytes_per_screen', 0)} bytes vs "
           f"{counter('Render/fullScreen', 'plain_bytes_per_screen', 0)}")
    screen("full screen redrawn from the model vs plain text", "Render/redraw", "ns/screen",
           f"{counter('Render/redraw', 'bytes_per_screen', 0)} bytes vs "
           f"{counter('Render/redraw', 'plain_bytes_per_screen', 0)}")
    table(("figure", "ours", "plain", "ratio (spread)", "bytes"), rows)
    print(f"clear screen: {counter('Render/clear', 'bytes_per_clear', 0)} bytes "
          f"(a plain program: {counter('Render/clear', 'plain_bytes_per_clear', 0)});  "
          f"echoed key: {counter('Render/echoKey', 'bytes_per_key', 0)} byte(s);  "
          f"console operations per item (in memory): {counter('Dialogue/inMemory', 'operations_per_item')}")

    dialogue(out, runs)
    echo(out)
    startup(out)


def dialogue(out, runs):
    entries = load_lines(out / "dialogue.jsonl")
    if not entries:
        return
    by = defaultdict(lambda: defaultdict(list))   # items -> "program"/"baseline" -> runs
    for e in entries:
        kind = "baseline" if "stdio" in e["program"] else "program"
        if e["exit"] != 0 or not e["farewell"] or e["totals"] != e["items"]:
            print(f"!! a run that did not finish its dialogue: {e}")
            continue
        by[e["items"]][kind].append(e)

    print("\n## Whole dialogue, typed ahead on a pseudo-terminal (per item)")
    rows = []
    operations = field(runs, "Dialogue/inMemory", "operations_per_item")
    for items in sorted(by):
        ours, theirs = by[items]["program"], by[items]["baseline"]
        ratio = [a["cpu_s"] / b["cpu_s"] for a, b in zip(ours, theirs) if b["cpu_s"] > 0]

        def per(runs_, key, scale=1.0):
            return [r[key] / r["items"] * scale for r in runs_]

        cpu_ours, cpu_theirs = per(ours, "cpu_s", 1e6), per(theirs, "cpu_s", 1e6)
        r = median(ratio)
        # The target is judged on the longest dialogue: a short one lasts a few dozen clock
        # ticks, and the kernel's CPU accounting is too coarse for it.
        judged = items == max(by)
        rows.append((f"{items} items: CPU us/item (user+sys)", f"{median(cpu_ours):.1f} ({spread(cpu_ours, 1)})",
                     f"{median(cpu_theirs):.1f} ({spread(cpu_theirs, 1)})", f"{r:.2f} ({spread(ratio)})",
                     "<= 2" if judged else "", verdict(r <= 2) if judged else ""))
        rows.append((f"{items} items: user / sys us/item",
                     f"{median(per(ours, 'user_s', 1e6)):.1f} / {median(per(ours, 'sys_s', 1e6)):.1f}",
                     f"{median(per(theirs, 'user_s', 1e6)):.1f} / {median(per(theirs, 'sys_s', 1e6)):.1f}",
                     "", "", ""))
        rows.append((f"{items} items: bytes to the terminal/item", f"{median(per(ours, 'terminal_bytes')):.0f}",
                     f"{median(per(theirs, 'terminal_bytes')):.0f}", "", "", ""))
        rows.append((f"{items} items: of them control sequences", f"{median(per(ours, 'control_bytes')):.0f}",
                     f"{median(per(theirs, 'control_bytes')):.0f}", "", "", ""))
        writes = per(ours, "syscw")
        w = median(writes)
        op = median(operations) if operations else float("nan")
        rows.append((f"{items} items: write calls/item", f"{w:.1f}", f"{median(per(theirs, 'syscw')):.1f}",
                     f"{w / op:.2f} per operation" if operations else "",
                     "<= 1 per op", verdict(w <= op) if operations else ""))
        rows.append((f"{items} items: read calls/item", f"{median(per(ours, 'syscr')):.3f}",
                     f"{median(per(theirs, 'syscr')):.3f}", "", "", ""))
        rows.append((f"{items} items: peak RSS, KiB (spread)", f"{median([r['maxrss_kb'] for r in ours]):.0f} "
                     f"({spread([r['maxrss_kb'] for r in ours], 0)})",
                     f"{median([r['maxrss_kb'] for r in theirs]):.0f} "
                     f"({spread([r['maxrss_kb'] for r in theirs], 0)})", "", "", ""))
        rows.append((f"{items} items: anonymous memory, KiB (spread)",
                     f"{median([r['anon_kb'] for r in ours]):.0f} ({spread([r['anon_kb'] for r in ours], 0)})",
                     f"{median([r['anon_kb'] for r in theirs]):.0f} ({spread([r['anon_kb'] for r in theirs], 0)})",
                     "", "", ""))
    table(("figure", "program (spread)", "stdio baseline (spread)", "ratio (spread)", "target", ""), rows)

    if len(by) > 1:
        # Growth is judged on the anonymous memory (heap, stack, data). The peak resident size
        # also counts shared library pages, which jitter by about 100 KiB from run to run.
        small, large = min(by), max(by)

        def of(items, key):
            return median([r[key] for r in by[items]["program"]])

        growth = of(large, "anon_kb") - of(small, "anon_kb")
        print(f"memory growth from {small} to {large} items: anonymous {growth:+.0f} KiB "
              f"({of(small, 'anon_kb'):.0f} -> {of(large, 'anon_kb'):.0f}), "
              f"peak RSS {of(large, 'maxrss_kb') - of(small, 'maxrss_kb'):+.0f} KiB -- "
              f"{verdict(growth <= 8)} (target: no growth; a page or two of slack)")
    sequences = defaultdict(list)
    for r in by[max(by)]["program"]:
        for final, count in r["sequences"].items():
            sequences[final].append(count / r["items"])
    if sequences:
        print("control sequences per item, by final byte: " +
              ", ".join(f"CSI..{k} {median(v):.1f}" for k, v in sorted(sequences.items())))


def echo(out):
    entries = load_lines(out / "echo.jsonl")
    if not entries:
        return
    print("\n## Echo of single keys at the opening prompt")
    rows = []
    for e in entries:
        kind = "stdio baseline (the terminal echoes)" if "stdio" in e["program"] else "program"
        b, w, t = e["bytes"], e["writes"], [x * 1e6 for x in e["latency_s"]]
        ok = kind != "program" or (median(b) == 1 and max(w) <= 1)
        rows.append((kind, f"{median(b):.0f} (max {max(b)})", f"{median(w):.0f} (max {max(w)})",
                     f"{median(t):.0f} ({spread(t, 0)})", f"{e['rubout_bytes']}: {e['rubout_response']}",
                     verdict(ok) if kind == "program" else ""))
    table(("", "bytes/key", "writes/key", "key to first byte, us", "rub-out bytes", "1 glyph, 1 write"), rows)


def startup(out):
    entries = load_lines(out / "startup.jsonl")
    if not entries:
        return
    print("\n## Start-up: exec to the opening screen's last text, on a pseudo-terminal")
    times = {e["program"]: sorted(x * 1e3 for x in e["seconds"]) for e in entries}
    reference = next((t for p, t in times.items() if p.endswith("/belvanter_one_line")), None)
    # The program is judged; the one line with the shared C++ runtime loaded shows what loading
    # that runtime alone would cost (the program links the little of it that it uses).
    roles = {"belvanter": "judged",
             "belvanter_one_line_cxx_runtime": "the shared C++ runtime alone", "belvanter_one_line": "reference"}
    rows = []
    for program, t in times.items():
        q1, q3 = t[len(t) // 4], t[(3 * len(t)) // 4]
        m = median(t)
        name = Path(program).name
        role = roles.get(name, "")
        ratio = m / median(reference) if reference else float("nan")
        judged = role == "judged"
        ok = verdict(ratio <= 1.5) if judged else role
        rows.append((name, f"{m:.3f}", f"{q1:.3f}-{q3:.3f}", f"{len(t)}", f"{ratio:.2f}",
                     "<= 1.5" if judged else "", ok))
    table(("", "median ms", "middle half", "runs", "ratio", "target", ""), rows)


def table(header, rows):
    widths = [max(len(str(x)) for x in column) for column in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()

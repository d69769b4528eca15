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
           "ns/char", "-")
    screen("80-character line encoded for the terminal vs its glyphs + CR LF", "Render/line80", "ns/line",
           f"{counter('Render/line80', 'bytes_per_line')} bytes vs "
           f"{counter('Render/line80', 'plain_bytes_per_line', 0)}, "
           f"{counter('Render/line80', 'sends_per_line', 4)} sends per line (the buffer's cap)")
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
          f"in memory: {counter('Dialogue/inMemory', 'waits_per_item', 2)} waits for a key per item "
          f"with the answers arriving one at a time ({counter('Dialogue/inMemory', 'answers_per_item', 2)} answers)")

    dialogue(out, runs)
    answers(out)
    keys(out)
    piped(out)
    instructions(out)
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
    for items in sorted(by):
        ours, theirs = by[items]["program"], by[items]["baseline"]
        # Each round runs the two programs back to back: the ratio is taken within a round.
        ratio = [a["run_s"] / b["run_s"] for a, b in zip(ours, theirs) if b["run_s"] > 0]

        def per(runs_, key, scale=1.0):
            return [r[key] / r["items"] * scale for r in runs_]

        cpu_ours, cpu_theirs = per(ours, "run_s", 1e6), per(theirs, "run_s", 1e6)
        r = median(ratio)
        # The targets are judged on the longest dialogue.
        judged = items == max(by)
        rows.append((f"{items} items: CPU us/item", f"{median(cpu_ours):.2f} ({spread(cpu_ours, 2)})",
                     f"{median(cpu_theirs):.1f} ({spread(cpu_theirs, 1)})", f"{r:.3f} ({spread(ratio, 3)})",
                     "<= 0.15 (aim 0.1)" if judged else "",
                     (verdict(r <= 0.15) + (", aim met" if r <= 0.1 else ", aim missed")) if judged else ""))
        rows.append((f"{items} items: user / sys us/item (ticks)",
                     f"{median(per(ours, 'user_s', 1e6)):.1f} / {median(per(ours, 'sys_s', 1e6)):.1f}",
                     f"{median(per(theirs, 'user_s', 1e6)):.1f} / {median(per(theirs, 'sys_s', 1e6)):.1f}",
                     "", "", ""))
        b_ours, b_theirs = median(per(ours, "terminal_bytes")), median(per(theirs, "terminal_bytes"))
        rows.append((f"{items} items: bytes to the terminal/item", f"{b_ours:.1f}", f"{b_theirs:.1f}",
                     f"{b_ours / b_theirs:.3f}", "<= 1.0" if judged else "",
                     verdict(b_ours <= b_theirs) if judged else ""))
        rows.append((f"{items} items: of them control sequences", f"{median(per(ours, 'control_bytes')):.1f}",
                     f"{median(per(theirs, 'control_bytes')):.1f}", "", "", ""))
        w = median(per(ours, "syscw"))
        rows.append((f"{items} items: write calls/item", f"{w:.4f}", f"{median(per(theirs, 'syscw')):.2f}",
                     "", "<= 0.05" if judged else "", verdict(w <= 0.05) if judged else ""))
        rows.append((f"{items} items: read calls/item", f"{median(per(ours, 'syscr')):.3f}",
                     f"{median(per(theirs, 'syscr')):.3f}", "", "", ""))
        rows.append((f"{items} items: peak RSS after exec, KiB (spread)",
                     f"{median([r['hwm_kb'] for r in ours]):.0f} ({spread([r['hwm_kb'] for r in ours], 0)})",
                     f"{median([r['hwm_kb'] for r in theirs]):.0f} ({spread([r['hwm_kb'] for r in theirs], 0)})",
                     "", "", ""))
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
              f"peak RSS after exec {of(large, 'hwm_kb') - of(small, 'hwm_kb'):+.0f} KiB -- "
              f"{verdict(growth <= 8)} (target: no growth; a page or two of slack)")
    sequences = defaultdict(list)
    for r in by[max(by)]["program"]:
        for final, count in r["sequences"].items():
            sequences[final].append(count / r["items"])
    if sequences:
        print("control sequences per item, by final byte: " +
              ", ".join(f"CSI..{k} {median(v):.1f}" for k, v in sorted(sequences.items())))


def pairs(entries):
    """The runs of the program and of the baseline, in the order of the rounds."""
    ours = [e for e in entries if "stdio" not in e["program"]]
    theirs = [e for e in entries if "stdio" in e["program"]]
    return ours, theirs


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p * len(v)))] if v else float("nan")


def answers(out):
    entries = load_lines(out / "answers.jsonl")
    if not entries:
        return
    ours, theirs = pairs(entries)
    print(f"\n## Answer by answer on a pseudo-terminal ({ours[0]['items']} items, "
          f"{ours[0]['answers']} answers; each answer sent whole once the prompt before it is there)")
    ratio = [a["run_s"] / b["run_s"] for a, b in zip(ours, theirs)]
    cpu = lambda runs_: [r["run_s"] / r["items"] * 1e6 for r in runs_]
    writes = lambda runs_: [w for r in runs_ for w in r["answer_writes"]]
    lat = lambda runs_: [x * 1e6 for r in runs_ for x in r["answer_latency_s"]]
    wo, wt = writes(ours), writes(theirs)
    rows = [("CPU us/item", f"{median(cpu(ours)):.1f} ({spread(cpu(ours), 1)})",
             f"{median(cpu(theirs)):.1f} ({spread(cpu(theirs), 1)})", f"{median(ratio):.2f} ({spread(ratio)})",
             "-", ""),
            ("write calls per answer, mean (max)", f"{sum(wo) / len(wo):.3f} ({max(wo):.0f})",
             f"{sum(wt) / len(wt):.3f} ({max(wt):.0f})", "", "<= 1", verdict(max(wo) <= 1)),
            ("answer to the next prompt, us: median / p99", f"{median(lat(ours)):.0f} / {percentile(lat(ours), 0.99):.0f}",
             f"{median(lat(theirs)):.0f} / {percentile(lat(theirs), 0.99):.0f}", "", "", "")]
    table(("figure", "program (spread)", "stdio baseline (spread)", "ratio (spread)", "target", ""), rows)


def keys(out):
    entries = load_lines(out / "keys.jsonl")
    if not entries:
        return
    ours, theirs = pairs(entries)
    lat = lambda runs_: [x * 1e6 for r in runs_ for x in r["key_latency_s"]]
    lo, lt = lat(ours), lat(theirs)
    print(f"\n## Key by key on a pseudo-terminal ({ours[0]['items']} items, {len(lo)} character keys in all "
          f"rounds; each key once the echo of the one before is there and the program sleeps)")
    # Per round, as the two programs ran back to back in it.
    p50 = [median(a) / median(b) for a, b in
           ((x["key_latency_s"], y["key_latency_s"]) for x, y in zip(ours, theirs))]
    p99 = [percentile(a, 0.99) / percentile(b, 0.99) for a, b in
           ((x["key_latency_s"], y["key_latency_s"]) for x, y in zip(ours, theirs))]
    kw = [w for r in ours for w in r["key_writes"]]
    kb = [w for r in ours for w in r["key_bytes"]]
    cpu = lambda runs_: [r["run_s"] / r["items"] * 1e6 for r in runs_]
    rows = [("key to its echo, median us", f"{median(lo):.1f}", f"{median(lt):.1f} (the terminal's echo)",
             f"{median(lo) / median(lt):.2f} (rounds {spread(p50)})", "-", ""),
            ("key to its echo, p99 us", f"{percentile(lo, 0.99):.1f}", f"{percentile(lt, 0.99):.1f}",
             f"{percentile(lo, 0.99) / percentile(lt, 0.99):.2f} (rounds {spread(p99)})", "<= 2",
             verdict(percentile(lo, 0.99) / percentile(lt, 0.99) <= 2)),
            ("write calls per key, mean (max)", f"{sum(kw) / len(kw):.3f} ({max(kw):.0f})", "0 (the terminal echoes)",
             "", "1", verdict(max(kw) <= 1)),
            ("bytes per key, median (max)", f"{median(kb):.0f} ({max(kb):.0f})", "1", "", "", ""),
            ("CPU us/item", f"{median(cpu(ours)):.1f}", f"{median(cpu(theirs)):.1f}",
             f"{median([a['run_s'] / b['run_s'] for a, b in zip(ours, theirs)]):.2f}", "-", "")]
    table(("figure", "program", "stdio baseline", "ratio", "target", ""), rows)


def piped(out):
    entries = load_lines(out / "piped.jsonl")
    if not entries:
        return
    for e in entries:
        if e["exit"] != 0 or not e["farewell"] or e["totals"] != e["items"]:
            print(f"!! a piped run that did not finish its dialogue: {e}")
    ours, theirs = pairs(entries)
    print(f"\n## Piped: the dialogue from a pipe, the output to a file ({ours[0]['items']} items)")
    ratio = [a["run_s"] / b["run_s"] for a, b in zip(ours, theirs)]
    cpu = lambda runs_, k="run_s": [r[k] / r["items"] * 1e6 for r in runs_]
    r = median(ratio)
    rows = [("CPU us/item", f"{median(cpu(ours)):.2f} ({spread(cpu(ours))})",
             f"{median(cpu(theirs)):.2f} ({spread(cpu(theirs))})", f"{r:.2f} ({spread(ratio)})", "<= 1.0",
             verdict(r <= 1.0)),
            ("user / sys us/item (ticks)", f"{median(cpu(ours, 'user_s')):.1f} / {median(cpu(ours, 'sys_s')):.1f}",
             f"{median(cpu(theirs, 'user_s')):.1f} / {median(cpu(theirs, 'sys_s')):.1f}", "", "", ""),
            ("write / read calls per item", f"{median([e['syscw'] / e['items'] for e in ours]):.4f} / "
             f"{median([e['syscr'] / e['items'] for e in ours]):.4f}",
             f"{median([e['syscw'] / e['items'] for e in theirs]):.2f} / "
             f"{median([e['syscr'] / e['items'] for e in theirs]):.4f}", "", "", ""),
            ("bytes in the file per item", f"{median([e['output_bytes'] / e['items'] for e in ours]):.1f}",
             f"{median([e['output_bytes'] / e['items'] for e in theirs]):.1f}", "", "", "")]
    table(("figure", "program (spread)", "stdio baseline (spread)", "ratio (spread)", "target", ""), rows)


def instructions(out):
    entries = load_lines(out / "instructions.jsonl")
    if not entries:
        return
    # The difference between two lengths, so that the start-up drops out.
    counts = defaultdict(dict)
    for e in entries:
        counts["baseline" if "stdio" in e["program"] else "program"][e["items"]] = e["instructions"]
    per = {}
    for kind, by_items in counts.items():
        small, large = min(by_items), max(by_items)
        per[kind] = (by_items[large] - by_items[small]) / (large - small)
    print("\n## Instructions in user space per item, piped (callgrind; the same in every run)")
    table(("", "program", "stdio baseline", "ratio"),
          [("instructions per item", f"{per['program']:.0f}", f"{per['baseline']:.0f}",
            f"{per['program'] / per['baseline']:.2f}")])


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
             "belvanter_static": "the program linked statically",
             "belvanter_libm_static": "the program with the maths calls linked in",
             "belvanter_one_line_libm": "the one line with the maths library loaded",
             "belvanter_one_line_cxx_runtime": "the one line with the shared C++ runtime",
             "belvanter_one_line": "reference"}
    rows = []
    for program, t in times.items():
        q1, q3 = t[len(t) // 4], t[(3 * len(t)) // 4]
        m = median(t)
        name = Path(program).name
        role = roles.get(name, "")
        ratio = m / median(reference) if reference else float("nan")
        judged = role == "judged"
        ok = verdict(ratio <= 1.1) if judged else role
        e = next(x for x in entries if x["program"] == program)
        cpu = f"{median(e['run_s']) * 1e3:.3f}" if e.get("run_s") else "-"
        faults = f"{median(e['faults']):.0f}" if e.get("faults") else "-"
        rows.append((name, f"{m:.3f}", f"{q1:.3f}-{q3:.3f}", f"{len(t)}", f"{ratio:.3f}", cpu, faults,
                     "<= 1.1" if judged else "", ok))
    table(("", "median ms", "middle half", "runs", "ratio", "CPU ms", "page faults", "target", ""), rows)
    print("CPU ms and page faults: the child's, from the fork to its first wait for a key (the one-line "
          "programs: to their end)")


def table(header, rows):
    widths = [max(len(str(x)) for x in column) for column in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()

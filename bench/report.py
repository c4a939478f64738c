#!/usr/bin/env python3
"""report.py: turns the benchmarks' JSON into the figures and the budget verdicts.

    report.py PLUGIN_JSON SIM_JSON [--doc FILE.md --svg FILE.svg]

Prints the per-state table, the simulator's figures and every budget, held or missed.
With --doc and --svg it also rewrites the generated part of the performance page
(between its two markers) and the per-frame cost picture, but only when every
benchmark ran and every budget was measured and held: a failed run leaves the page
as it was. Times are CPU time; of several repetitions, the one with the least CPU
time gives the figures (load on the machine only ever adds time), and the median is
shown beside it. Exit code 1 when a benchmark failed, a budget is missed, or the page
was not rewritten.
"""

import json
import platform
import statistics
import sys
from pathlib import Path

BEGIN_MARK = "<!-- figures: written by bench/report.py -->"
END_MARK = "<!-- end of figures -->"

# The states the time budgets are judged in.
IDLE_STATE = "idle"
MENU_STATE = "main_menu"


# ---------------------------------------------------------------------------
# Reading the benchmark output
# ---------------------------------------------------------------------------

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_runs(path):
    """Benchmark name -> one figure dict, and the context. Of several repetitions the
    one with the least CPU time gives the figures (its rate counters were computed from
    that time); the median CPU time is kept beside it, and the allocation count is the
    highest any repetition saw. Aggregates the library wrote (mean, median...) are
    left out: they are recomputed from the repetitions."""
    data = json.loads(Path(path).read_text())
    samples, failures = {}, []
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            failures.append(f"{name}: {b.get('error_message', 'failed')}")
            continue
        if b.get("run_type") == "aggregate":
            continue
        samples.setdefault(name, []).append(b)
    runs = {}
    for name, group in samples.items():
        scale = NS_PER_UNIT[group[0].get("time_unit", "ns")]
        best = min(group, key=lambda g: g["cpu_time"])
        figure = {"label": best.get("label", ""), "repetitions": len(group)}
        figure["cpu_ns"] = best["cpu_time"] * scale
        figure["real_ns"] = best["real_time"] * scale
        figure["median_cpu_ns"] = statistics.median(g["cpu_time"] * scale for g in group)
        for key in ("natives", "natives_required", "frames_per_s", "frames"):
            if key in best:
                figure[key] = best[key]
        if all("allocs" in g for g in group):
            figure["allocs"] = max(g["allocs"] for g in group)
        runs[name] = figure
    return runs, data.get("context", {}), failures


# ---------------------------------------------------------------------------
# Figures
# ---------------------------------------------------------------------------


def state_rows(plugin, sim):
    """One row per plug-in state, in the order the benchmarks ran."""
    trip = sim.get("sim/fiber_round_trip", {}).get("cpu_ns", 0.0)
    rows = []
    for name, f in plugin.items():
        if not name.startswith("plugin/"):
            continue
        state = name[len("plugin/"):]
        natives = sim.get(f"sim/natives/{state}", {})
        rows.append({
            "state": state,
            "label": f["label"] or state,
            "natives": f.get("natives"),
            "required": f.get("natives_required"),
            "allocs": f.get("allocs"),
            "frame_ns": f["cpu_ns"],
            "median_ns": f["median_cpu_ns"],
            "repetitions": f["repetitions"],
            "switch_ns": min(trip, f["cpu_ns"]),
            "plugin_ns": max(f["cpu_ns"] - trip, 0.0),
            "natives_ns": natives.get("cpu_ns"),
            "natives_allocs": natives.get("allocs"),
        })
    return rows


def budgets(rows, sim):
    """(budget, limit text, measured text, held, margin text) for every budget; held is
    None when the run left the budget's benchmark out (a filter)."""
    out = []
    by_state = {r["state"]: r for r in rows}
    allocating = [r["state"] for r in rows if r["allocs"] is None or r["allocs"] > 0]
    counted = all(r["allocs"] is not None for r in rows)
    out.append((
        "heap allocations per frame, every state",
        "0",
        "0 in all states" if not allocating else
        ("not counted (sanitizer build)" if not counted else
         ", ".join(f"{s}: {by_state[s]['allocs']:g}" for s in allocating)),
        counted and not allocating,
        "",
    ))

    def time_budget(what, state, limit_ns):
        r = by_state.get(state)
        if r is None:
            out.append((what, f"≤ {fmt_ns(limit_ns)}", "not measured", None, ""))
            return
        v = r["frame_ns"]
        held = v <= limit_ns
        margin = f"{(limit_ns - v) / limit_ns:.0%} to spare" if held else \
            f"over by {fmt_ns(v - limit_ns)} ({(v - limit_ns) / limit_ns:.0%})"
        measured = f"{fmt_ns(v)} ({fmt_ns(r['plugin_ns'])} without the fiber switch)"
        if r["repetitions"] > 1:
            measured += f"; median {fmt_ns(r['median_ns'])}"
        out.append((what, f"≤ {fmt_ns(limit_ns)}", measured, held, margin))

    time_budget("plug-in cost, idle frame", IDLE_STATE, 100.0)
    time_budget("plug-in cost, main menu open", MENU_STATE, 2000.0)

    def rate_budget(what, name, limit):
        f = sim.get(name)
        if f is None or "frames_per_s" not in f:
            out.append((what, f"≥ {fmt_rate(limit)}", "not measured", None, ""))
            return
        v = f["frames_per_s"]
        held = v >= limit
        margin = f"{v / limit:.1f}× the floor" if held else f"short by {fmt_rate(limit - v)}"
        measured = fmt_rate(v)
        if f["repetitions"] > 1:
            measured += f"; median {fmt_rate(v * f['cpu_ns'] / f['median_cpu_ns'])}"
        out.append((what, f"≥ {fmt_rate(limit)}", measured, held, margin))

    rate_budget("simulator, idle, trace off", "sim/frame/idle/trace_off", 1_000_000)
    rate_budget("simulator, main menu open, trace off", "sim/frame/main_menu/trace_off", 100_000)
    return out


def fmt_ns(ns):
    if ns is None:
        return "–"
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.0f} ns"


def fmt_rate(v):
    if v >= 1e6:
        return f"{v / 1e6:.2f} M frames/s"
    return f"{v / 1e3:.0f} k frames/s"


def fmt_count(v):
    return "–" if v is None else f"{v:g}"


# ---------------------------------------------------------------------------
# Tables (Markdown)
# ---------------------------------------------------------------------------


def state_table(rows):
    lines = [
        "| state | native calls per frame (design) | heap allocations per frame "
        "| plug-in frame, null host | of which fiber switch | natives in the simulated game |",
        "|---|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append(
            f"| {r['label']} | {fmt_count(r['natives'])} ({fmt_count(r['required'])}) "
            f"| {fmt_count(r['allocs'])} | {fmt_ns(r['frame_ns'])} | {fmt_ns(r['switch_ns'])} "
            f"| {fmt_ns(r['natives_ns'])} |")
    return "\n".join(lines)


def sim_table(sim):
    lines = ["| measure | time | rate | heap allocations |", "|---|---|---|---|"]
    for name, what in (
        ("sim/frame/idle/trace_off", "frame, idle, trace off"),
        ("sim/frame/idle/trace_on", "frame, idle, trace on (null stream)"),
        ("sim/frame/main_menu/trace_off", "frame, main menu open, trace off"),
        ("sim/frame/main_menu/trace_on", "frame, main menu open, trace on (null stream)"),
    ):
        f = sim.get(name)
        if f:
            lines.append(f"| {what} | {fmt_ns(f['cpu_ns'])} | {fmt_rate(f['frames_per_s'])} "
                         f"| {fmt_count(f.get('allocs'))} per frame |")
    f = sim.get("sim/fiber_round_trip")
    if f:
        lines.append(f"| script fiber round trip (resume, suspend) | {fmt_ns(f['cpu_ns'])} | – | – |")
    f = sim.get("sim/scenario/tour")
    if f:
        lines.append(
            f"| scenarios/tour.scenario, whole run ({f.get('frames', 0):.0f} frames, "
            f"load and unload included) | {fmt_ns(f['cpu_ns'])} "
            f"| {fmt_rate(f['frames_per_s'])} | – |")
    return "\n".join(lines)


def budget_table(rows):
    lines = ["| budget | limit | measured | verdict |", "|---|---|---|---|"]
    for what, limit, measured, held, margin in rows:
        verdict = {True: "held", False: "MISSED", None: "not measured"}[held]
        if margin:
            verdict += f", {margin}"
        lines.append(f"| {what} | {limit} | {measured} | {verdict} |")
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# Picture (SVG)
# ---------------------------------------------------------------------------

COLOURS = {"switch": "#9e9e9e", "plugin": "#c62828", "natives": "#1565c0"}


def svg_picture(rows):
    """Horizontal stacked bars: fiber switch, plug-in work, natives answered."""
    label_w, bar_w, right_w, row_h, top = 300, 520, 90, 26, 60
    height = top + row_h * len(rows) + 90
    width = label_w + bar_w + right_w
    total = max((r["frame_ns"] + (r["natives_ns"] or 0.0)) for r in rows) if rows else 1.0
    scale = bar_w / total
    esc = lambda s: s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="13">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        f'<text x="10" y="22" font-size="15" font-weight="bold">Cost of one frame, by state '
        f'(CPU time, release build)</text>',
    ]
    # legend
    x = 10
    for key, text in (("switch", "script fiber switch"), ("plugin", "plug-in work (null backend)"),
                      ("natives", "native calls answered by the simulated game")):
        out.append(f'<rect x="{x}" y="34" width="12" height="12" fill="{COLOURS[key]}"/>')
        out.append(f'<text x="{x + 16}" y="45">{esc(text)}</text>')
        x += 16 + 8 * len(text) + 20
    for i, r in enumerate(rows):
        y = top + i * row_h
        out.append(f'<text x="{label_w - 8}" y="{y + 16}" text-anchor="end">{esc(r["label"])}'
                   f'</text>')
        x = label_w
        for key, ns in (("switch", r["switch_ns"]), ("plugin", r["plugin_ns"]),
                        ("natives", r["natives_ns"] or 0.0)):
            w = ns * scale
            out.append(f'<rect x="{x:.1f}" y="{y + 4}" width="{w:.1f}" height="{row_h - 8}" '
                       f'fill="{COLOURS[key]}"><title>{esc(key)}: {esc(fmt_ns(ns))}</title></rect>')
            x += w
        whole = r["frame_ns"] + (r["natives_ns"] or 0.0)
        out.append(f'<text x="{x + 6:.1f}" y="{y + 16}">{esc(fmt_ns(whole))}</text>')
    # axis
    y = top + len(rows) * row_h + 6
    out.append(f'<line x1="{label_w}" y1="{y}" x2="{label_w + bar_w}" y2="{y}" stroke="#444"/>')
    step = nice_step(total / 4)
    t = 0.0
    while t <= total * 1.0001:
        tx = label_w + t * scale
        out.append(f'<line x1="{tx:.1f}" y1="{y}" x2="{tx:.1f}" y2="{y + 5}" stroke="#444"/>')
        out.append(f'<text x="{tx:.1f}" y="{y + 19}" text-anchor="middle">{esc(fmt_ns(t))}</text>')
        t += step
    for k, note in enumerate((
            "Each bar: one frame of the plug-in on the null host (fiber switch and plug-in work),",
            "then the same frame's native calls answered again by the simulated game.")):
        out.append(f'<text x="10" y="{y + 42 + 17 * k}" fill="#555">{esc(note)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def nice_step(raw):
    """1, 2 or 5 times a power of ten, at least raw."""
    power = 1.0
    while power * 10 <= raw:
        power *= 10
    while power > raw and power > 1e-3:
        power /= 10
    for m in (1, 2, 5, 10):
        if power * m >= raw:
            return power * m
    return power * 10


# ---------------------------------------------------------------------------
# The page
# ---------------------------------------------------------------------------


def machine(context):
    load = ", ".join(f"{v:.1f}" for v in context.get("load_avg", []))
    return (f"{context.get('date', '?')[:10]}, {platform.machine()}, "
            f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
            f"load average {load or '?'} when the benchmarks started")


def repetitions_note(rows):
    n = max((r["repetitions"] for r in rows), default=1)
    if n <= 1:
        return "One run of each benchmark, CPU time."
    return (f"Each time is the least CPU time of {n} repetitions; the budgets give the median "
            f"too.")


def figures_section(rows, sim, budget_rows, context, svg_name):
    return "\n\n".join([
        BEGIN_MARK,
        f"Measured {machine(context)}. {repetitions_note(rows)}",
        "### Budgets",
        budget_table(budget_rows),
        "### The plug-in, state by state",
        state_table(rows),
        f"![Cost of one frame, by state]({svg_name})",
        "### The simulator",
        sim_table(sim),
        END_MARK,
    ])


def rewrite_doc(doc_path, section):
    text = Path(doc_path).read_text()
    start, end = text.find(BEGIN_MARK), text.find(END_MARK)
    if start < 0 or end < start:
        sys.exit(f"{doc_path}: the markers of the generated part are missing")
    Path(doc_path).write_text(text[:start] + section + text[end + len(END_MARK):])


def main(argv):
    args, doc, svg = [], None, None
    it = iter(argv)
    for a in it:
        if a == "--doc":
            doc = next(it, None)
        elif a == "--svg":
            svg = next(it, None)
        else:
            args.append(a)
    if len(args) != 2 or (doc is None) != (svg is None):
        sys.exit(__doc__)
    plugin, context, failures = load_runs(args[0])
    sim, _, sim_failures = load_runs(args[1])
    failures += sim_failures

    rows = state_rows(plugin, sim)
    budget_rows = budgets(rows, sim)
    print(state_table(rows), sim_table(sim), budget_table(budget_rows), sep="\n\n")
    for f in failures:
        print(f"FAILED {f}", file=sys.stderr)
    missed = [b[0] for b in budget_rows if b[3] is False]
    for m in missed:
        print(f"BUDGET MISSED: {m}", file=sys.stderr)

    if doc:
        unmeasured = [b[0] for b in budget_rows if b[3] is None]
        if failures or missed or unmeasured:
            why = "a benchmark failed" if failures else \
                "a budget was missed" if missed else \
                "a budget was not measured (" + ", ".join(unmeasured) + ")"
            print(f"{doc} and {svg} left as they were: {why}", file=sys.stderr)
            return 1
        Path(svg).write_text(svg_picture(rows))
        rewrite_doc(doc, figures_section(rows, sim, budget_rows, context, Path(svg).name))
        print(f"wrote {doc} and {svg}")
    return 1 if failures or missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

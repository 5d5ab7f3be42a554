"""Runs the benchmarks of qn_bench one process each and prints their figures
as the markdown table the README carries: for each case the measures that
have a target (a time ratio and its target, or any counter NAME beside
NAME_atmost or NAME_atleast) with the median and the range of the turns, the
figures the case writes itself, and the load average while it ran.

usage: bench_table.py QN_BENCH [--filter REGEX] [--json-dir DIR]
QN_BENCH_TURNS and QN_BENCH_SCALE pass through the environment.
"""
import argparse
import datetime
import json
import os
import re
import subprocess
import sys


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def fmt(v):
    if v is None:
        return ""
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    return "%.2f" % v


def spread(c, name):
    text = fmt(c[name])
    if name + "_lo" in c and name + "_hi" in c:
        text += " (%s-%s)" % (fmt(c[name + "_lo"]), fmt(c[name + "_hi"]))
    return text


def checks(c):
    """(measure, median and range, target text, met) for each target."""
    out = []
    if "ratio" in c and c.get("target", 0) > 0:
        out.append(("time ratio", spread(c, "ratio"), "≤ " + fmt(c["target"]), c["ratio"] <= c["target"]))
    for key in sorted(c):
        for tail, sign, holds in (("_atmost", "≤", lambda v, t: v <= t), ("_atleast", "≥", lambda v, t: v >= t)):
            base = key[: -len(tail)]
            if key.endswith(tail) and base in c:
                out.append((base, spread(c, base), sign + " " + fmt(c[key]), holds(c[base], c[key])))
    return out


SKIP = re.compile(r"_(lo|hi|atmost|atleast)$")


def figures(run):
    """The case's own label, or else its counters."""
    if run.get("label") and not run["label"].startswith("medians of turns"):
        return run["label"]
    c = counters(run)
    parts = [k + " " + spread(c, k) for k in sorted(c) if not SKIP.search(k) and k not in ("target", "ratio")]
    text = "; ".join(parts)
    if run.get("label"):
        text = run["label"] + ("; " + text if text else "")
    return text


KNOWN = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
         "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "label",
         "error_occurred", "error_message", "skipped", "aggregate_name", "aggregate_unit"}


def counters(run):
    return {k: v for k, v in run.items() if k not in KNOWN and isinstance(v, (int, float))}


def cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--filter", default=".")
    ap.add_argument("--json-dir", default="")
    a = ap.parse_args()
    names = subprocess.run([a.program, "--benchmark_list_tests", "--benchmark_filter=" + a.filter],
                           check=True, capture_output=True, text=True).stdout.split()
    with open("/proc/loadavg") as f:
        start = " ".join(f.read().split()[:3])
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                            cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    print("Host: %d cores, load average %s at the start (1, 5, 15 min); %s; commit %s; turns %s%s." % (
        os.cpu_count(), start, datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), commit or "?",
        os.environ.get("QN_BENCH_TURNS", "as registered (at least 5)"),
        "; sizes scaled by " + os.environ["QN_BENCH_SCALE"] if os.environ.get("QN_BENCH_SCALE") else ""))
    print()
    print("| case | measure | median (range) | target | met | figures | load |")
    print("|---|---|---|---|---|---|---|")
    sys.stdout.flush()
    missed = 0
    for n, name in enumerate(names):
        out = os.path.join(a.json_dir or "/tmp", "qn_bench_%d_%d.json" % (os.getpid(), n))
        before = load()
        subprocess.run([a.program, "--benchmark_filter=^" + re.escape(name) + "$", "--benchmark_out=" + out,
                        "--benchmark_out_format=json"], stdout=subprocess.DEVNULL)
        after = load()
        where = "%.1f-%.1f" % (min(before, after), max(before, after))
        case = re.sub(r"/(iterations:\d+|manual_time)", "", name)
        try:
            with open(out) as f:
                runs = json.load(f)["benchmarks"]
        except (OSError, ValueError, KeyError):
            runs = []
        if not a.json_dir and os.path.exists(out):
            os.remove(out)
        if not runs:
            print("| `%s` | | | | no | the program ended without a result | %s |" % (case, where))
            missed += 1
            continue
        for run in runs:
            if run.get("error_occurred"):
                print("| `%s` | | | | no | skipped: %s | %s |" % (case, cell(run.get("error_message", "")), where))
                missed += 1
                continue
            c = counters(run)
            rows = checks(c) or [("", "", "", None)]
            for k, (measure, value, target, met) in enumerate(rows):
                if met is False:
                    missed += 1
                print("| %s | %s | %s | %s | %s | %s | %s |" % (
                    "`" + case + "`" if k == 0 else "", cell(measure), value, target,
                    "" if met is None else ("yes" if met else "no"), cell(figures(run)) if k == 0 else "",
                    where if k == 0 else ""))
        sys.stdout.flush()
    with open("/proc/loadavg") as f:
        end = " ".join(f.read().split()[:3])
    print()
    print("Load average %s at the end; %d measure(s) missed or skipped." % (end, missed))


if __name__ == "__main__":
    main()

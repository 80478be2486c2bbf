# SPDX-License-Identifier: MIT
"""The table of figures against their targets that the ratio scripts print, and the runs of a
Google Benchmark JSON output they read."""
import json


def medians(path):
    """The context of a Google Benchmark JSON output and its runs by name: a run repeated keeps
    the median of its repetitions."""
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b.get("run_name", b["name"])] = b  # a median overrides the single run of that name
    return data["context"], runs


def seconds(run):
    """A run's real time, in seconds."""
    return run["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[run["time_unit"]]


class TargetTable:
    def __init__(self):
        self.rows = []

    def row(self, what, value, target, met=None):
        """Adds a figure; `met` is None for a figure shown for scale only."""
        self.rows.append((what, value, target, "" if met is None else "met" if met else "NOT met"))

    def markdown(self, header=("figure", "measured", "target", "result")):
        """The table in Markdown, one line a row."""
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        return lines + ["| " + " | ".join(r) + " |" for r in self.rows]

    def print(self, context):
        """Prints the machine from a Google Benchmark run's context, then the table in Markdown."""
        print(f"machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz, "
              f"{context.get('host_name')}, {context.get('date')}")
        print("\n".join(self.markdown()))
